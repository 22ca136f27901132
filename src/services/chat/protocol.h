#pragma once
// The chat service's wire protocol: every message, its fields and their ranges, in one place.
//
// A packet is one message (one binary WebSocket frame, or one in-process packet): a type byte
// followed by the message's fields, little-endian, with the byte writer and checked reader of
// the room protocol (services/room/wire.h). Texts are a u16 byte length and the bytes, and must
// be valid UTF-8; names also refuse control characters. Encoding refuses out-of-range data,
// decoding refuses it and every truncated, padded or oversized packet. Neither throws or asserts.
//
// Hello (the first client message) and Goodbye keep their layout in every version.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/chat.h"
#include "services/room/wire.h"

namespace vantrel::chat {

using room::ByteReader;
using room::Bytes;
using room::ByteWriter;
using room::SharedBytes;
using room::WireError;

constexpr std::uint16_t kProtocolVersion = 1;
/// First field of Hello: "VCH" and a format byte.
constexpr std::uint32_t kProtocolMagic = 0x01484356;

constexpr std::size_t kMaxPacketBytes = 64 * 1024;
constexpr std::size_t kMaxAppIdBytes = 64;
constexpr std::size_t kMaxAppVersionBytes = 32;
constexpr std::size_t kMaxTicketBytes = 512;
constexpr std::size_t kMaxUserIdBytes = 128;      // 1..128, a name
constexpr std::size_t kMaxChannelNameBytes = 64;  // 1..64, a name; private: two user ids and ":"
constexpr std::size_t kMaxPrivateChannelBytes = 2 * kMaxUserIdBytes + 1;
/// The wire's bound on one message text; the service's own limit is lower (ChatCoreConfig).
constexpr std::size_t kMaxTextBytes = 8 * 1024;
constexpr std::size_t kMaxNoticeBytes = 256;
constexpr std::size_t kMaxNamesPerRequest = 64;    // channels or friends in one request
constexpr std::size_t kMaxStatusMessages = 4;
constexpr std::size_t kMaxStatusMessageBytes = 256;
constexpr std::size_t kMaxHistoryPerMessage = 1000;

enum class MessageType : std::uint8_t {
    // Client to server.
    Hello = 1,           // log in: magic, version, app id, app version, session ticket
    Subscribe = 2,       // join public channels: Subscribed, then each channel's history
    Unsubscribe = 3,     // leave public channels: Unsubscribed
    Publish = 4,         // a message to a public channel the user is in
    SendPrivate = 5,     // a private message to another user (or oneself)
    SetStatus = 6,       // the user's online status, optionally with status messages
    AddFriends = 7,      // follow these users' status: a StatusUpdate for each follows at once
    RemoveFriends = 8,   // stop following them

    // Server to client.
    Welcome = 64,          // login accepted: the user id of this connection
    Goodbye = 65,          // the server closes the connection, and why
    Notice = 66,           // a request was refused or limited: what and a text for the player
    Subscribed = 67,       // results of a Subscribe, one per channel asked for
    Unsubscribed = 68,     // the channels left
    ChannelMessages = 69,  // messages of a public channel: history or one new message
    PrivateFrom = 70,      // a private message between the user and another (or itself)
    StatusUpdate = 71,     // a followed user's status
    UserSubscribed = 72,   // another user joined a channel the user is in
    UserUnsubscribed = 73, // another user left it
};
std::string_view ToString(MessageType type);
bool IsClientMessageType(std::uint8_t type);
bool IsServerMessageType(std::uint8_t type);

/// Why the server closes a connection; the WebSocket close reason carries its name too.
enum class CloseReason : std::uint8_t {
    None = 0,
    VersionMismatch = 1,
    ServerShutdown = 2,
    NotAuthenticated = 3,
    LoggedInElsewhere = 4,
    ProtocolViolation = 5,
    TooSlow = 6,
    Flooding = 7,
    LoginTimeout = 8,
};
constexpr std::uint8_t kMaxCloseReason = 8;
std::string_view ToString(CloseReason reason);
platform::ChatDisconnectCause CauseOf(CloseReason reason);

namespace msg {

struct Hello {
    static constexpr MessageType kType = MessageType::Hello;
    std::uint32_t magic = kProtocolMagic;
    std::uint16_t version = kProtocolVersion;  // when it differs, the fields after it are not read
    std::string appId;                         // 0..kMaxAppIdBytes
    std::string appVersion;                    // 0..kMaxAppVersionBytes
    std::string ticket;                        // 1..kMaxTicketBytes, printable ASCII
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct Subscribe {
    static constexpr MessageType kType = MessageType::Subscribe;
    std::vector<std::string> channels;  // 1..kMaxNamesPerRequest names
    std::uint16_t history = 0;          // past messages asked for per channel
    friend bool operator==(const Subscribe&, const Subscribe&) = default;
};
struct Unsubscribe {
    static constexpr MessageType kType = MessageType::Unsubscribe;
    std::vector<std::string> channels;
    friend bool operator==(const Unsubscribe&, const Unsubscribe&) = default;
};
struct Publish {
    static constexpr MessageType kType = MessageType::Publish;
    std::string channel;
    std::string text;  // 0..kMaxTextBytes, UTF-8
    friend bool operator==(const Publish&, const Publish&) = default;
};
struct SendPrivate {
    static constexpr MessageType kType = MessageType::SendPrivate;
    std::string target;  // a user id
    std::string text;
    bool webhook = false;
    friend bool operator==(const SendPrivate&, const SendPrivate&) = default;
};
struct SetStatus {
    static constexpr MessageType kType = MessageType::SetStatus;
    std::uint8_t status = 2;            // 0..6
    bool hasMessages = false;
    std::vector<std::string> messages;  // 0..kMaxStatusMessages, each 0..kMaxStatusMessageBytes
    friend bool operator==(const SetStatus&, const SetStatus&) = default;
};
struct AddFriends {
    static constexpr MessageType kType = MessageType::AddFriends;
    std::vector<std::string> users;
    friend bool operator==(const AddFriends&, const AddFriends&) = default;
};
struct RemoveFriends {
    static constexpr MessageType kType = MessageType::RemoveFriends;
    std::vector<std::string> users;
    friend bool operator==(const RemoveFriends&, const RemoveFriends&) = default;
};

struct Welcome {
    static constexpr MessageType kType = MessageType::Welcome;
    std::uint16_t version = kProtocolVersion;
    std::string userId;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};
struct Goodbye {
    static constexpr MessageType kType = MessageType::Goodbye;
    CloseReason reason = CloseReason::None;
    std::string text;  // for the log
    friend bool operator==(const Goodbye&, const Goodbye&) = default;
};
struct Notice {
    static constexpr MessageType kType = MessageType::Notice;
    platform::ChatNotice notice = platform::ChatNotice::RateLimited;
    MessageType request = MessageType::Publish;  // the client message refused
    std::string text;                            // 0..kMaxNoticeBytes
    friend bool operator==(const Notice&, const Notice&) = default;
};
struct Subscribed {
    static constexpr MessageType kType = MessageType::Subscribed;
    std::vector<std::string> channels;
    std::vector<bool> results;  // as many as channels
    friend bool operator==(const Subscribed&, const Subscribed&) = default;
};
struct Unsubscribed {
    static constexpr MessageType kType = MessageType::Unsubscribed;
    std::vector<std::string> channels;
    friend bool operator==(const Unsubscribed&, const Unsubscribed&) = default;
};
struct ChannelMessage {
    std::string sender;
    std::string text;
    friend bool operator==(const ChannelMessage&, const ChannelMessage&) = default;
};
struct ChannelMessages {
    static constexpr MessageType kType = MessageType::ChannelMessages;
    std::string channel;
    std::vector<ChannelMessage> messages;  // 1..kMaxHistoryPerMessage, oldest first
    friend bool operator==(const ChannelMessages&, const ChannelMessages&) = default;
};
struct PrivateFrom {
    static constexpr MessageType kType = MessageType::PrivateFrom;
    std::string sender;  // the connection's user that sent it
    std::string target;  // the user it was sent to
    std::string text;
    friend bool operator==(const PrivateFrom&, const PrivateFrom&) = default;
};
struct StatusUpdate {
    static constexpr MessageType kType = MessageType::StatusUpdate;
    std::string user;
    std::uint8_t status = 0;
    bool gotMessage = false;
    std::vector<std::string> messages;
    friend bool operator==(const StatusUpdate&, const StatusUpdate&) = default;
};
struct UserSubscribed {
    static constexpr MessageType kType = MessageType::UserSubscribed;
    std::string channel;
    std::string user;
    friend bool operator==(const UserSubscribed&, const UserSubscribed&) = default;
};
struct UserUnsubscribed {
    static constexpr MessageType kType = MessageType::UserUnsubscribed;
    std::string channel;
    std::string user;
    friend bool operator==(const UserUnsubscribed&, const UserUnsubscribed&) = default;
};

}  // namespace msg

using ClientMessage = std::variant<msg::Hello, msg::Subscribe, msg::Unsubscribe, msg::Publish,
                                   msg::SendPrivate, msg::SetStatus, msg::AddFriends,
                                   msg::RemoveFriends>;
using ServerMessage =
    std::variant<msg::Welcome, msg::Goodbye, msg::Notice, msg::Subscribed, msg::Unsubscribed,
                 msg::ChannelMessages, msg::PrivateFrom, msg::StatusUpdate, msg::UserSubscribed,
                 msg::UserUnsubscribed>;

/// Encodes one message, replacing the contents of `out`. Returns None, or why the message breaks
/// a range (then `out` must not be sent).
template <class M>
WireError EncodeMessage(const M& message, Bytes& out);

template <class M>
struct Decoded {
    WireError error = WireError::None;
    const char* field = "";  // the field that failed, for logs
    M message;
    bool Ok() const { return error == WireError::None; }
};
/// A Hello of another version decodes with only its magic and version filled in.
Decoded<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> packet);
Decoded<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> packet);

/// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
/// 1..maxBytes bytes of UTF-8 without control characters (below U+0020, and U+007F).
bool IsValidName(std::string_view name, std::size_t maxBytes);

}  // namespace vantrel::chat
