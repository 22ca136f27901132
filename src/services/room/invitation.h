#pragma once
// Invitations to a room: a member asks the service for a ticket, hands it to a friend (over the
// chat), and the friend joins with the ticket in place of the room's password. The password
// itself never leaves the room's creator.
//
// A ticket is "inv1.<room id>.<expiry>.<mac>": the server's number of the room instance, the
// expiry on the core's clock in milliseconds, and HMAC-SHA-256 over both and the room's name
// with the server's invitation key, in hexadecimal (107 characters at most). It opens only that
// room instance (a new room of the same name is another instance), only until it expires.
//
// Thread-safe: the signer holds only its key.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::room {

class InvitationSigner {
  public:
    static constexpr std::size_t kKeyBytes = 32;
    using Key = std::array<std::uint8_t, kKeyBytes>;
    /// A signer with a fresh random key: tickets hold while this process runs.
    static InvitationSigner WithRandomKey(std::int64_t ttlMs = kDefaultTtlMs);

    static constexpr std::int64_t kDefaultTtlMs = 10 * 60 * 1000;

    explicit InvitationSigner(const Key& key, std::int64_t ttlMs = kDefaultTtlMs) : key_(key), ttlMs_(ttlMs) {}

    std::string Issue(std::uint32_t roomId, std::string_view roomName, std::int64_t nowMs) const;
    /// True when `ticket` was issued by this key for this room instance and has not expired.
    bool Verify(std::string_view ticket, std::uint32_t roomId, std::string_view roomName, std::int64_t nowMs) const;
    /// Whether a text has the form of a ticket at all (so a password is not mistaken for one).
    static bool LooksLikeTicket(std::string_view text);

  private:
    std::string Mac(std::uint32_t roomId, std::string_view roomName, std::int64_t expiry) const;
    Key key_;
    std::int64_t ttlMs_;
};

/// The invitation key in `file` (64 hexadecimal digits), made with random bytes and written
/// (mode 0600) when the file is missing. Nullopt with `error` set when it holds something else
/// or cannot be written.
std::optional<InvitationSigner::Key> LoadOrCreateInvitationKey(const std::filesystem::path& file, std::string* error);

}  // namespace vantrel::room
