#include "services/backend/security.h"

#include <sodium.h>

#include <algorithm>

namespace vantrel::backend {
namespace {

void EnsureSodium() {
    [[maybe_unused]] static const int ready = sodium_init();
}

std::string Hex(const unsigned char* data, std::size_t size) {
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
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), opsLimit_, memLimit_,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return out;
}

bool PasswordHasher::Verify(std::string_view password, const std::string& hash) const {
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

LoginThrottle::LoginThrottle(int limit, std::chrono::milliseconds window, std::size_t maxKeys)
    : limit_(std::max(limit, 1)),
      windowMs_(window.count()),
      maxKeys_(std::max<std::size_t>(maxKeys, 1)) {}

void LoginThrottle::Expire(std::deque<std::int64_t>& failures, std::int64_t nowMs) const {
    while (!failures.empty() && nowMs - failures.front() >= windowMs_) failures.pop_front();
}

bool LoginThrottle::IsBlocked(const std::string& key, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    const auto it = failures_.find(key);
    if (it == failures_.end()) return false;
    Expire(it->second, nowMs);
    if (it->second.empty()) {
        failures_.erase(it);
        return false;
    }
    return static_cast<int>(it->second.size()) >= limit_;
}

void LoginThrottle::RecordFailure(const std::string& key, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (failures_.size() >= maxKeys_ && !failures_.count(key)) {
        // Forget the key whose last failure is oldest; bounded memory matters more than it.
        auto oldest = failures_.begin();
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if (it->second.empty() ||
                (!oldest->second.empty() && it->second.back() < oldest->second.back())) {
                oldest = it;
            }
        }
        failures_.erase(oldest);
    }
    auto& failures = failures_[key];
    Expire(failures, nowMs);
    failures.push_back(nowMs);
    while (static_cast<int>(failures.size()) > limit_) failures.pop_front();
}

void LoginThrottle::Clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

}  // namespace vantrel::backend
