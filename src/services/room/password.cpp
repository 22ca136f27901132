/*
 * Turns a room's password into a salted digest and checks candidates against it: Of draws a new
 * salt and hashes with it, and Matches repeats the hash with the stored salt, so both calls must
 * keep the same sizes and argument order.
 */
#include "services/room/password.h"

#include <sodium.h>

namespace vantrel::room {

namespace {

void EnsureSodium() {
    // sodium_init is idempotent and thread-safe; a failure leaves randombytes on its fallback.
    static const int ready = sodium_init();
    (void)ready;
}

}  // namespace

PasswordDigest PasswordDigest::Of(std::string_view password) {
    PasswordDigest d;
    if (password.empty()) return d;
    EnsureSodium();
    randombytes_buf(d.salt_.data(), d.salt_.size());
    // The salt goes in as the BLAKE2b key, so two rooms with one password hold different digests.
    crypto_generichash(d.digest_.data(), d.digest_.size(),
                       reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       d.salt_.data(), d.salt_.size());
    d.empty_ = false;
    return d;
}

bool PasswordDigest::Matches(std::string_view candidate) const {
    if (empty_) return false;
    std::array<std::uint8_t, kDigestBytes> other{};
    crypto_generichash(other.data(), other.size(),
                       reinterpret_cast<const unsigned char*>(candidate.data()), candidate.size(),
                       salt_.data(), salt_.size());
    return sodium_memcmp(other.data(), digest_.data(), other.size()) == 0;
}

}  // namespace vantrel::room
