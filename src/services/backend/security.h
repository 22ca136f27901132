#pragma once
// The backend's secrets: password hashes (argon2id), session tickets, and the signatures of match
// results. Nothing here logs or keeps a secret in clear.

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

/// Whether `key` is a match-result key: 64 hex digits (32 bytes).
bool IsMatchResultKey(std::string_view keyHex);
/// The HMAC-SHA256 of `payload` under the match-result key, in hex. A room server signs the
/// result it reports for each player with it; empty when the key is not a key.
std::string SignMatchResult(std::string_view keyHex, std::string_view payload);
/// Constant-time check of `signatureHex` against SignMatchResult(keyHex, payload).
bool VerifyMatchResult(std::string_view keyHex, std::string_view payload,
                       std::string_view signatureHex);

}  // namespace vantrel::backend
