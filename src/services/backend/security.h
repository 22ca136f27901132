#pragma once
// The backend's secrets: password hashes (argon2id), session tickets, and the limits on failed
// logins. Nothing here logs or keeps a secret in clear.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel::backend {

/// Cost of a password hash. Interactive (about 100 ms, 64 MiB) is the default; Min is for tests
/// only; Moderate is for servers that can afford it.
enum class PasswordCost { Min, Interactive, Moderate };

/// Thread-safe (no state but its cost).
class PasswordHasher {
  public:
    explicit PasswordHasher(PasswordCost cost);
    /// An argon2id hash in the standard encoded form ("$argon2id$v=19$..."), salt included.
    /// Empty when the machine lacks the memory for it.
    std::string Hash(std::string_view password) const;
    /// Constant-time check of a password against a hash made by Hash (at any cost).
    bool Verify(std::string_view password, const std::string& hash) const;

  private:
    unsigned long long opsLimit_;
    std::size_t memLimit_;
};

/// A new session ticket: 32 random bytes as URL-safe base64 (43 characters).
std::string NewSessionTicket();
/// What the store keeps of a ticket: its SHA-256, in hex.
std::string TicketHash(std::string_view ticket);
/// A new player id: 16 upper-case hex digits from 8 random bytes.
std::string NewPlayerId();

/// Counts failed logins per key (an account, an address) in a sliding window; a key with
/// `limit` failures in the window is blocked until the oldest one leaves it. Thread-safe; keeps
/// at most `maxKeys` keys (the least recently failed are forgotten first).
class LoginThrottle {
  public:
    LoginThrottle(int limit, std::chrono::milliseconds window, std::size_t maxKeys = 100000);
    bool IsBlocked(const std::string& key, std::int64_t nowMs);
    void RecordFailure(const std::string& key, std::int64_t nowMs);
    /// A successful login clears the key's failures.
    void Clear(const std::string& key);

  private:
    void Expire(std::deque<std::int64_t>& failures, std::int64_t nowMs) const;

    int limit_;
    std::int64_t windowMs_;
    std::size_t maxKeys_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::int64_t>> failures_;
};

}  // namespace vantrel::backend
