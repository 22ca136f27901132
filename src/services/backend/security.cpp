/*
 * Wraps libsodium for password hashing, random tickets and ids, and signed match results. Binary
 * values travel as text: tickets as base64, and digests, ids, keys and signatures as hex through
 * one shared helper. Signing and checking a match result decode the same hex key the same way, so
 * both ends need the same key and a byte-identical payload. Bad input or a failed hash gives an
 * empty string or false, not an exception.
 */
#include "services/backend/security.h"

#include <sodium.h>

#include <algorithm>

namespace vantrel::backend {
namespace {

void EnsureSodium() {
    // A function-local static is initialised once even when several threads arrive together, so
    // each caller can ask for it cheaply before using libsodium.
    [[maybe_unused]] static const int ready = sodium_init();
}

std::string Hex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a terminating NUL, so the buffer has one extra byte that is
    // dropped afterwards: 2 bytes need 5 characters and give 4.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

}  // namespace

PasswordHasher::PasswordHasher(PasswordCost cost) {
    EnsureSodium();
    switch (cost) {
        case PasswordCost::Min:
            opsLimit_ = crypto_pwhash_OPSLIMIT_MIN;
            memLimit_ = crypto_pwhash_MEMLIMIT_MIN;
            break;
        case PasswordCost::Moderate:
            opsLimit_ = crypto_pwhash_OPSLIMIT_MODERATE;
            memLimit_ = crypto_pwhash_MEMLIMIT_MODERATE;
            break;
        case PasswordCost::Interactive:
        default:
            opsLimit_ = crypto_pwhash_OPSLIMIT_INTERACTIVE;
            memLimit_ = crypto_pwhash_MEMLIMIT_INTERACTIVE;
            break;
    }
}

std::string PasswordHasher::Hash(std::string_view password) const {
    char out[crypto_pwhash_STRBYTES];
    // The encoded string carries the salt and both limits, which is why Verify needs none of the
    // members.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), opsLimit_, memLimit_,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return out;
}

bool PasswordHasher::Verify(std::string_view password, const std::string& hash) const {
    // STRBYTES counts the terminating NUL, so a valid hash is shorter than it. The empty string
    // that Hash returns on failure matches no password.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string NewSessionTicket() {
    EnsureSodium();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char out[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

// Unsalted on purpose of lookup: the same ticket gives the same digest, so a session can be found
// by equality.
std::string TicketHash(std::string_view ticket) {
    EnsureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(ticket.data()),
                       ticket.size());
    return Hex(digest, sizeof digest);
}

std::string NewPlayerId() {
    EnsureSodium();
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    std::string id = Hex(bytes, sizeof bytes);
    std::transform(id.begin(), id.end(), id.begin(), [](char c) {
        return static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    });
    return id;
}

namespace {

bool KeyBytes(std::string_view keyHex, unsigned char (&key)[crypto_auth_hmacsha256_KEYBYTES]) {
    // The length is checked first, and `used` then confirms that all the digits were decoded into
    // a full key.
    if (keyHex.size() != 2 * crypto_auth_hmacsha256_KEYBYTES) return false;
    std::size_t used = 0;
    return sodium_hex2bin(key, sizeof key, keyHex.data(), keyHex.size(), nullptr, &used,
                          nullptr) == 0 &&
           used == sizeof key;
}

}  // namespace

bool IsMatchResultKey(std::string_view keyHex) {
    unsigned char key[crypto_auth_hmacsha256_KEYBYTES];
    const bool ok = KeyBytes(keyHex, key);
    sodium_memzero(key, sizeof key);
    return ok;
}

std::string SignMatchResult(std::string_view keyHex, std::string_view payload) {
    EnsureSodium();
    unsigned char key[crypto_auth_hmacsha256_KEYBYTES];
    if (!KeyBytes(keyHex, key)) return {};
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(payload.data()),
                           payload.size(), key);
    sodium_memzero(key, sizeof key);
    return Hex(mac, sizeof mac);
}

bool VerifyMatchResult(std::string_view keyHex, std::string_view payload,
                       std::string_view signatureHex) {
    EnsureSodium();
    unsigned char key[crypto_auth_hmacsha256_KEYBYTES];
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    std::size_t used = 0;
    // The cheap length test comes first, and the key is decoded only once the signature has proved
    // to be well-formed hex.
    if (signatureHex.size() != 2 * sizeof mac ||
        sodium_hex2bin(mac, sizeof mac, signatureHex.data(), signatureHex.size(), nullptr, &used,
                       nullptr) != 0 ||
        used != sizeof mac || !KeyBytes(keyHex, key)) {
        return false;
    }
    const bool ok = crypto_auth_hmacsha256_verify(
                        mac, reinterpret_cast<const unsigned char*>(payload.data()),
                        payload.size(), key) == 0;
    sodium_memzero(key, sizeof key);
    return ok;
}

}  // namespace vantrel::backend
