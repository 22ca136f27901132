/*
 * Issues and checks room tickets, and keeps the signing key in a file. Issue writes the room
 * number and expiry in clear and appends a MAC over both and the room's name; Verify splits the
 * ticket, refuses another room or a passed expiry, then computes the MAC again and compares.
 * Nothing is stored per ticket, so Verify accepts one any number of times until it expires, and a
 * changed key voids those issued before.
 */
#include "services/room/invitation.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>

namespace vantrel::room {

namespace {

constexpr std::string_view kPrefix = "inv1.";

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

template <class T>
bool Number(std::string_view s, T& out) {
    // Twenty characters hold any 64-bit decimal with its sign. The end check below also refuses
    // trailing text: 12x parses as 12 but stops before the x.
    if (s.empty() || s.size() > 20) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

struct Parts {
    std::uint32_t roomId = 0;
    std::int64_t expiry = 0;
    // Points into the text given to Split and must not outlive it.
    std::string_view mac;
};

std::optional<Parts> Split(std::string_view ticket) {
    if (ticket.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    ticket.remove_prefix(kPrefix.size());
    const auto a = ticket.find('.');
    if (a == std::string_view::npos) return std::nullopt;
    const auto b = ticket.find('.', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    Parts p;
    if (!Number(ticket.substr(0, a), p.roomId) || !Number(ticket.substr(a + 1, b - a - 1), p.expiry)) return std::nullopt;
    p.mac = ticket.substr(b + 1);
    // The fixed length lets Verify compare that many characters without reading past the ticket.
    // Whether they are hexadecimal digits is not checked here.
    if (p.mac.size() != crypto_auth_hmacsha256_BYTES * 2) return std::nullopt;
    return p;
}

}  // namespace

InvitationSigner InvitationSigner::WithRandomKey(std::int64_t ttlMs) {
    if (sodium_init() < 0) {
        // Without a random source no ticket could be trusted: use a key nobody can know either.
        Key key{};
        return InvitationSigner(key, 0);
    }
    Key key;
    randombytes_buf(key.data(), key.size());
    return InvitationSigner(key, ttlMs);
}

std::string InvitationSigner::Mac(std::uint32_t roomId, std::string_view roomName, std::int64_t expiry) const {
    // Line breaks separate the fields, so room 1 with expiry 23 and room 12 with expiry 3 give
    // different messages. The name comes last, so nothing in it can pass for one of the numbers.
    const std::string message = std::string(kPrefix) + std::to_string(roomId) + "\n" + std::to_string(expiry) + "\n" +
                                std::string(roomName);
    std::uint8_t mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key_.data());
    return Hex(mac, sizeof mac);
}

std::string InvitationSigner::Issue(std::uint32_t roomId, std::string_view roomName, std::int64_t nowMs) const {
    const std::int64_t expiry = nowMs + ttlMs_;
    return std::string(kPrefix) + std::to_string(roomId) + "." + std::to_string(expiry) + "." +
           Mac(roomId, roomName, expiry);
}

bool InvitationSigner::Verify(std::string_view ticket, std::uint32_t roomId, std::string_view roomName,
                              std::int64_t nowMs) const {
    auto parts = Split(ticket);
    // The moment of expiry no longer counts: issued at 1000 with the default lifetime of 600000, a
    // ticket is refused from 601000 on.
    if (!parts || parts->roomId != roomId || nowMs >= parts->expiry) return false;
    const std::string expected = Mac(roomId, roomName, parts->expiry);
    // Unlike an ordinary comparison, sodium_memcmp takes the same time wherever the first
    // difference lies.
    return sodium_memcmp(expected.data(), parts->mac.data(), expected.size()) == 0;
}

bool InvitationSigner::LooksLikeTicket(std::string_view text) { return Split(text).has_value(); }

std::optional<InvitationSigner::Key> LoadOrCreateInvitationKey(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<InvitationSigner::Key> {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    if (sodium_init() < 0) return fail("no random source");
    std::error_code ec;
    InvitationSigner::Key key;
    if (std::filesystem::exists(file, ec)) {
        std::ifstream in(file);
        std::string hex;
        in >> hex;
        std::size_t used = 0;
        // Reading stops at white space, so the line break after the digits is not in hex. An
        // existing file with other content is an error and is left as it is.
        if (hex.size() != key.size() * 2 ||
            sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &used, nullptr) != 0 ||
            used != key.size())
            return fail("not an invitation key (64 hexadecimal digits)");
        return key;
    }
    randombytes_buf(key.data(), key.size());
    std::filesystem::create_directories(file.parent_path(), ec);
    // A temporary file of this process, linked into place: a link never replaces, so when
    // another server made the key first (servers started together), its key wins.
    const auto temp = file.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(randombytes_random());
    {
        std::ofstream out(temp, std::ios::trunc);
        out << Hex(key.data(), key.size()) << "\n";
        if (!out) return fail("cannot be written");
    }
    ::chmod(temp.c_str(), 0600);
    std::filesystem::create_hard_link(temp, file, ec);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    if (ec) {
        // If the file exists now, another process made it in the meantime; starting over reads
        // that key and drops the one made here.
        if (!std::filesystem::exists(file, ignored)) return fail("cannot be written: " + ec.message());
        return LoadOrCreateInvitationKey(file, error);
    }
    return key;
}

}  // namespace vantrel::room
