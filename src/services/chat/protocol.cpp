/*
 * Turns chat messages into packets and back with one field list per message, so the two directions
 * can't drift apart. Each Body() overload runs with a ByteWriter from EncodeMessage or a
 * ByteReader from DecodeAny, and Ar::kReading picks the branch where the two must differ. The
 * archive carries the first-failure state: helpers test Ok() before they trust a value, and loops
 * stop on it. Encoding writes the type byte, then the body, then checks the total size. Decoding
 * checks the size and type byte first, lets the type choose the variant alternative and its
 * Body(), and finally checks for leftover bytes.
 */
#include "services/chat/protocol.h"

#include <type_traits>

namespace vantrel::chat {

namespace {

// The content check Text() applies after the length check. An empty string passes Utf8 but fails
// Name and Ticket.
enum class TextRule : std::uint8_t {
    Utf8,     // any well-formed UTF-8
    Name,     // 1..max bytes, UTF-8, no control characters
    Ticket,   // 1..max bytes of printable ASCII
};

// Accepts bytes 0x21 to 0x7e, so a space is refused as well. The cast to unsigned makes bytes from
// 0x80 up compare as large values on platforms where char is signed.
bool IsTicketText(std::string_view s, std::size_t maxBytes) {
    if (s.empty() || s.size() > maxBytes) return false;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7f) return false;
    }
    return true;
}

// Field rules, shared by the writer and the reader: each reads the value when writing and fills
// it in when reading; the range checks run on both sides.
template <class Ar>
void Text(Ar& ar, std::string& s, std::size_t maxBytes, TextRule rule, const char* field) {
    if (!ar.Ok()) return;
    // Captures s by reference because the reader calls it only after Raw has filled the string.
    auto ruleHolds = [&] {
        switch (rule) {
            case TextRule::Utf8:
                return IsValidUtf8(s);
            case TextRule::Name:
                return IsValidName(s, maxBytes);
            case TextRule::Ticket:
                return IsTicketText(s, maxBytes);
        }
        return false;
    };
    if constexpr (!Ar::kReading) {
        // Length goes before content so that an overlong text reports TooLong, not BadText. It
        // also makes the cast to 16 bits lossless: the largest limit passed in is kMaxTextBytes,
        // 8192.
        if (s.size() > maxBytes) return ar.Fail(WireError::TooLong, field);
        if (!ruleHolds()) return ar.Fail(WireError::BadText, field);
        auto length = static_cast<std::uint16_t>(s.size());
        ar.U16(length);
        ar.Raw(s, length);
    } else {
        std::uint16_t length = 0;
        ar.U16(length);
        if (!ar.Ok()) return;
        // Refuses the announced length before any text is read. A status message announcing 300
        // bytes fails here against its limit of 256, however many bytes follow.
        if (length > maxBytes) return ar.Fail(WireError::TooLong, field);
        ar.Raw(s, length);
        if (ar.Ok() && !ruleHolds()) ar.Fail(WireError::BadText, field);
    }
}

template <class Ar>
void Bool(Ar& ar, bool& b, const char* field) {
    std::uint8_t v = b ? 1 : 0;
    ar.U8(v);
    if constexpr (Ar::kReading) {
        // Only 0 and 1 are accepted, so each value has exactly one encoding. A byte such as 2
        // fails and leaves b false.
        if (ar.Ok() && v > 1) ar.Fail(WireError::BadBool, field);
        b = v == 1;
    }
}

template <class Ar>
void Byte(Ar& ar, std::uint8_t& v, std::uint8_t lo, std::uint8_t hi, const char* field) {
    // The writer checks before U8 so that a bad value is not put in the buffer. The reader has no
    // value to judge until U8 has run, which is what the second check is for.
    if constexpr (!Ar::kReading) {
        if (v < lo || v > hi) return ar.Fail(WireError::OutOfRange, field);
    }
    ar.U8(v);
    if (ar.Ok() && (v < lo || v > hi)) ar.Fail(WireError::OutOfRange, field);
}

/// The item count: the container's size when writing, the checked count when reading. Every
/// item takes at least one byte, so a count above the remaining bytes is a truncation.
template <class Ar>
std::size_t Items(Ar& ar, std::size_t size, std::size_t min, std::size_t max, const char* field) {
    if (!ar.Ok()) return 0;
    // This may cut off high bits, but the writer uses n only after size has passed the max check,
    // and the largest max passed in is 1000.
    std::uint16_t n = static_cast<std::uint16_t>(size);
    if constexpr (!Ar::kReading) {
        if (size > max) {
            ar.Fail(WireError::TooLong, field);
            return 0;
        }
        if (size < min) {
            ar.Fail(WireError::OutOfRange, field);
            return 0;
        }
        ar.U16(n);
        return size;
    } else {
        ar.U16(n);
        if (!ar.Ok()) return 0;
        if (n > max) {
            ar.Fail(WireError::TooLong, field);
            return 0;
        }
        if (n < min) {
            ar.Fail(WireError::OutOfRange, field);
            return 0;
        }
        // Callers resize their container to the returned count, so this bounds the allocation by
        // the packet's real size. A count of 1000 with 10 bytes left fails as Truncated before
        // anything is resized.
        if (n > ar.Remaining()) {
            ar.Fail(WireError::Truncated, field);
            return 0;
        }
        return n;
    }
}

template <class Ar>
void Names(Ar& ar, std::vector<std::string>& names, std::size_t maxBytes, const char* field) {
    // The minimum of 1 makes an empty list an OutOfRange error in both directions.
    std::size_t n = Items(ar, names.size(), 1, kMaxNamesPerRequest, field);
    // A failed count comes back as 0, which leaves the list empty and skips the loop. If a later
    // name fails instead, the entries after it stay as empty strings, so the list is meaningful
    // only when decoding succeeds.
    if constexpr (Ar::kReading) names.resize(n);
    for (std::size_t i = 0; i < n && ar.Ok(); ++i) Text(ar, names[i], maxBytes, TextRule::Name, field);
}

template <class Ar>
void StatusMessages(Ar& ar, std::vector<std::string>& messages) {
    std::size_t n = Items(ar, messages.size(), 0, kMaxStatusMessages, "status messages");
    if constexpr (Ar::kReading) messages.resize(n);
    for (std::size_t i = 0; i < n && ar.Ok(); ++i)
        Text(ar, messages[i], kMaxStatusMessageBytes, TextRule::Utf8, "status message");
}

template <class Ar>
void User(Ar& ar, std::string& user, const char* field) {
    Text(ar, user, kMaxUserIdBytes, TextRule::Name, field);
}
template <class Ar>
void ChannelName(Ar& ar, std::string& channel) {
    Text(ar, channel, kMaxChannelNameBytes, TextRule::Name, "channel");
}
template <class Ar>
void MessageText(Ar& ar, std::string& text) {
    Text(ar, text, kMaxTextBytes, TextRule::Utf8, "text");
}

// Has to cover the values of platform::ChatNotice that may travel. A value of 7 would be refused
// with BadEnum by writer and reader alike until this range grows.
bool IsNotice(std::uint8_t v) { return v >= 1 && v <= 6; }

// Message bodies: one field list per message ---------------------------------------------------

template <class Ar>
void Body(Ar& ar, msg::Hello& m) {
    ar.U32(m.magic);
    // Checked before the version, since a wrong magic means the following bytes can't be taken for
    // a Hello at all.
    if (ar.Ok() && m.magic != kProtocolMagic) return ar.Fail(WireError::BadMagic, "magic");
    ar.U16(m.version);
    // Applies to writing too: a Hello with another version is encoded as 7 bytes, namely type,
    // magic and version. DecodeAny makes a matching exception for bytes after the version.
    if (m.version != kProtocolVersion) return;  // refused from the version alone
    Text(ar, m.appId, kMaxAppIdBytes, TextRule::Utf8, "app id");
    Text(ar, m.appVersion, kMaxAppVersionBytes, TextRule::Utf8, "app version");
    Text(ar, m.ticket, kMaxTicketBytes, TextRule::Ticket, "ticket");
}
template <class Ar>
void Body(Ar& ar, msg::Subscribe& m) {
    Names(ar, m.channels, kMaxChannelNameBytes, "channels");
    // Any value from 0 to 65535 passes; unlike the list above, it has no range check here.
    ar.U16(m.history);
}
template <class Ar>
void Body(Ar& ar, msg::Unsubscribe& m) {
    Names(ar, m.channels, kMaxChannelNameBytes, "channels");
}
template <class Ar>
void Body(Ar& ar, msg::Publish& m) {
    ChannelName(ar, m.channel);
    MessageText(ar, m.text);
}
template <class Ar>
void Body(Ar& ar, msg::SendPrivate& m) {
    User(ar, m.target, "target");
    MessageText(ar, m.text);
    Bool(ar, m.webhook, "webhook");
}
template <class Ar>
void Body(Ar& ar, msg::SetStatus& m) {
    Byte(ar, m.status, 0, platform::ChatUserStatus::Max, "status");
    // The flag and the list are coded independently. A false flag with a non-empty list is valid
    // on the wire, so code that uses the message has to decide which one counts.
    Bool(ar, m.hasMessages, "has messages");
    StatusMessages(ar, m.messages);
}
template <class Ar>
void Body(Ar& ar, msg::AddFriends& m) {
    Names(ar, m.users, kMaxUserIdBytes, "users");
}
template <class Ar>
void Body(Ar& ar, msg::RemoveFriends& m) {
    Names(ar, m.users, kMaxUserIdBytes, "users");
}
template <class Ar>
void Body(Ar& ar, msg::Welcome& m) {
    ar.U16(m.version);
    User(ar, m.userId, "user id");
}
template <class Ar>
void Body(Ar& ar, msg::Goodbye& m) {
    // Enums travel through a local byte so that the range check runs on the raw number. The cast
    // back happens only when reading, and the writer leaves the message's reason untouched.
    auto v = static_cast<std::uint8_t>(m.reason);
    Byte(ar, v, 0, kMaxCloseReason, "close reason");
    if constexpr (Ar::kReading) m.reason = static_cast<CloseReason>(v);
    Text(ar, m.text, kMaxNoticeBytes, TextRule::Utf8, "text");
}
template <class Ar>
void Body(Ar& ar, msg::Notice& m) {
    auto v = static_cast<std::uint8_t>(m.notice);
    ar.U8(v);
    if (ar.Ok() && !IsNotice(v)) ar.Fail(WireError::BadEnum, "notice");
    if constexpr (Ar::kReading) m.notice = static_cast<platform::ChatNotice>(v);
    auto request = static_cast<std::uint8_t>(m.request);
    ar.U8(request);
    // The request names the client message being answered, so server types such as 64 are refused
    // here.
    if (ar.Ok() && !IsClientMessageType(request)) ar.Fail(WireError::BadEnum, "request");
    if constexpr (Ar::kReading) m.request = static_cast<MessageType>(request);
    Text(ar, m.text, kMaxNoticeBytes, TextRule::Utf8, "text");
}
template <class Ar>
void Body(Ar& ar, msg::Subscribed& m) {
    Names(ar, m.channels, kMaxChannelNameBytes, "channels");
    // No separate count is sent for the results: the reader takes it from the channels, and the
    // writer must supply equally many. Three channels are followed by exactly three result bytes.
    if constexpr (Ar::kReading) m.results.resize(m.channels.size());
    if (ar.Ok() && m.results.size() != m.channels.size()) return ar.Fail(WireError::OutOfRange, "results");
    for (std::size_t i = 0; i < m.results.size() && ar.Ok(); ++i) {
        // vector<bool> hands out proxy objects, which can't bind to the bool& that Bool() takes,
        // hence the local copy.
        bool b = m.results[i];
        Bool(ar, b, "result");
        m.results[i] = b;
    }
}
template <class Ar>
void Body(Ar& ar, msg::Unsubscribed& m) {
    Names(ar, m.channels, kMaxChannelNameBytes, "channels");
}
template <class Ar>
void Body(Ar& ar, msg::ChannelMessages& m) {
    ChannelName(ar, m.channel);
    // The count limit doesn't ensure that the packet fits. Eight texts of 8192 bytes already make
    // 65536 bytes before names and lengths, so EncodeMessage checks the total as well.
    std::size_t n = Items(ar, m.messages.size(), 1, kMaxHistoryPerMessage, "messages");
    if constexpr (Ar::kReading) m.messages.resize(n);
    for (std::size_t i = 0; i < n && ar.Ok(); ++i) {
        User(ar, m.messages[i].sender, "sender");
        MessageText(ar, m.messages[i].text);
    }
}
template <class Ar>
void Body(Ar& ar, msg::PrivateFrom& m) {
    // Both user ids are sent instead of a private channel name, which could be up to 257 bytes and
    // exceed the 64 allowed by ChannelName().
    User(ar, m.sender, "sender");
    User(ar, m.target, "target");
    MessageText(ar, m.text);
}
template <class Ar>
void Body(Ar& ar, msg::StatusUpdate& m) {
    User(ar, m.user, "user");
    Byte(ar, m.status, 0, platform::ChatUserStatus::Max, "status");
    Bool(ar, m.gotMessage, "got message");
    StatusMessages(ar, m.messages);
}
template <class Ar>
void Body(Ar& ar, msg::UserSubscribed& m) {
    ChannelName(ar, m.channel);
    User(ar, m.user, "user");
}
template <class Ar>
void Body(Ar& ar, msg::UserUnsubscribed& m) {
    ChannelName(ar, m.channel);
    User(ar, m.user, "user");
}

template <class Variant, std::size_t I = 0>
void DecodeAlternative(std::uint8_t type, ByteReader& reader, Variant& out) {
    // Walks the variant's alternatives at compile time and compares each kType with the type byte.
    // The final branch is reached only if a type passes the caller's range check but has no
    // alternative, as when a range is widened without extending the variant.
    if constexpr (I < std::variant_size_v<Variant>) {
        using M = std::variant_alternative_t<I, Variant>;
        if (type == static_cast<std::uint8_t>(M::kType)) {
            // emplace starts from a default-constructed message, so fields the body doesn't reach
            // keep their defaults. The Body() overloads must be declared above this template: they
            // live outside the namespaces of their arguments, so a later one would not be found by
            // argument-dependent lookup.
            Body(reader, out.template emplace<I>());
            return;
        }
        DecodeAlternative<Variant, I + 1>(type, reader, out);
    } else {
        reader.Fail(WireError::UnknownType, "type");
    }
}

template <class Variant>
Decoded<Variant> DecodeAny(std::span<const std::uint8_t> packet, bool (*own)(std::uint8_t),
                           bool (*other)(std::uint8_t)) {
    Decoded<Variant> d;
    // The size tests come first because packet[0] needs at least one byte. These early exits leave
    // field empty, as no particular field is to blame.
    if (packet.size() > kMaxPacketBytes) {
        d.error = WireError::TooLarge;
        return d;
    }
    if (packet.empty()) {
        d.error = WireError::Truncated;
        return d;
    }
    std::uint8_t type = packet[0];
    if (!own(type)) {
        // Tells a known message sent the wrong way from an unknown one. When decoding for the
        // client, type 4 gives WrongDirection and type 200 gives UnknownType.
        d.error = other(type) ? WireError::WrongDirection : WireError::UnknownType;
        return d;
    }
    ByteReader reader(packet.subspan(1));
    DecodeAlternative(type, reader, d.message);
    if (!reader.Ok()) {
        d.error = reader.Error();
        d.field = reader.FailedField();
        return d;
    }
    bool foreignHello = false;
    if constexpr (std::is_same_v<Variant, ClientMessage>) {
        // A Hello of another version may carry fields this version doesn't know, so its remaining
        // bytes are not an error. The caller can then read the version and refuse the connection
        // for that reason.
        const auto* hello = std::get_if<msg::Hello>(&d.message);
        foreignHello = hello != nullptr && hello->version != kProtocolVersion;
    }
    // The message stays filled in even on this error, so callers must test Ok() before using it.
    if (!foreignHello && reader.Remaining() != 0) d.error = WireError::TrailingBytes;
    return d;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so the range begins
        // at 0xC2 and no later length check is needed for this case.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;  // a continuation byte first, an overlong lead, or beyond U+10FFFF
        }
        // The sequence needs extra + 1 bytes. With two bytes left and extra at 2, the text ends in
        // mid-character and is refused before the loop could read past the end.
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Lead bytes E0 and F0 still allow overlong forms, which only the decoded value reveals:
        // E0 80 80 gives 0, below 0x800. Likewise, ED A0 80 gives the surrogate 0xD800 and F4 90
        // 80 80 gives 0x110000, caught by the next two checks.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        if (cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

bool IsValidName(std::string_view name, std::size_t maxBytes) {
    if (name.empty() || name.size() > maxBytes) return false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass here and are judged by IsValidUtf8. Spaces are allowed,
        // unlike in a ticket.
        if (b < 0x20 || b == 0x7f) return false;
    }
    return IsValidUtf8(name);
}

// These ranges mirror MessageType and the two variants. A new message type needs its enum value,
// variant entry, Body() overload and encode instantiation as well as the wider range.
bool IsClientMessageType(std::uint8_t type) { return type >= 1 && type <= 8; }
bool IsServerMessageType(std::uint8_t type) { return type >= 64 && type <= 73; }

template <class M>
WireError EncodeMessage(const M& message, Bytes& out) {
    out.clear();
    out.push_back(static_cast<std::uint8_t>(M::kType));
    ByteWriter writer(out);
    // The writer only reads the fields; the field lists take non-const references.
    Body(writer, const_cast<M&>(message));
    // Clearing the buffer on failure keeps a half-written message from being taken for a packet. A
    // caller's earlier contents are gone as well.
    if (!writer.Ok()) {
        out.clear();
        return writer.Error();
    }
    if (out.size() > kMaxPacketBytes) {
        out.clear();
        return WireError::TooLarge;
    }
    return WireError::None;
}

// EncodeMessage is defined only in this source file, so each message type must be instantiated
// here for callers elsewhere to link.
#define VANTREL_CHAT_ENCODE(M) template WireError EncodeMessage<msg::M>(const msg::M&, Bytes&);
VANTREL_CHAT_ENCODE(Hello)
VANTREL_CHAT_ENCODE(Subscribe)
VANTREL_CHAT_ENCODE(Unsubscribe)
VANTREL_CHAT_ENCODE(Publish)
VANTREL_CHAT_ENCODE(SendPrivate)
VANTREL_CHAT_ENCODE(SetStatus)
VANTREL_CHAT_ENCODE(AddFriends)
VANTREL_CHAT_ENCODE(RemoveFriends)
VANTREL_CHAT_ENCODE(Welcome)
VANTREL_CHAT_ENCODE(Goodbye)
VANTREL_CHAT_ENCODE(Notice)
VANTREL_CHAT_ENCODE(Subscribed)
VANTREL_CHAT_ENCODE(Unsubscribed)
VANTREL_CHAT_ENCODE(ChannelMessages)
VANTREL_CHAT_ENCODE(PrivateFrom)
VANTREL_CHAT_ENCODE(StatusUpdate)
VANTREL_CHAT_ENCODE(UserSubscribed)
VANTREL_CHAT_ENCODE(UserUnsubscribed)
#undef VANTREL_CHAT_ENCODE

Decoded<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> packet) {
    return DecodeAny<ClientMessage>(packet, IsClientMessageType, IsServerMessageType);
}
Decoded<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> packet) {
    return DecodeAny<ServerMessage>(packet, IsServerMessageType, IsClientMessageType);
}

std::string_view ToString(MessageType type) {
    // Without a default case, compilers can warn when a new enumerator is not handled. Values
    // outside the enum fall through to "Unknown".
    switch (type) {
        case MessageType::Hello: return "Hello";
        case MessageType::Subscribe: return "Subscribe";
        case MessageType::Unsubscribe: return "Unsubscribe";
        case MessageType::Publish: return "Publish";
        case MessageType::SendPrivate: return "SendPrivate";
        case MessageType::SetStatus: return "SetStatus";
        case MessageType::AddFriends: return "AddFriends";
        case MessageType::RemoveFriends: return "RemoveFriends";
        case MessageType::Welcome: return "Welcome";
        case MessageType::Goodbye: return "Goodbye";
        case MessageType::Notice: return "Notice";
        case MessageType::Subscribed: return "Subscribed";
        case MessageType::Unsubscribed: return "Unsubscribed";
        case MessageType::ChannelMessages: return "ChannelMessages";
        case MessageType::PrivateFrom: return "PrivateFrom";
        case MessageType::StatusUpdate: return "StatusUpdate";
        case MessageType::UserSubscribed: return "UserSubscribed";
        case MessageType::UserUnsubscribed: return "UserUnsubscribed";
    }
    return "Unknown";
}

std::string_view ToString(CloseReason reason) {
    switch (reason) {
        case CloseReason::None: return "None";
        case CloseReason::VersionMismatch: return "VersionMismatch";
        case CloseReason::ServerShutdown: return "ServerShutdown";
        case CloseReason::NotAuthenticated: return "NotAuthenticated";
        case CloseReason::LoggedInElsewhere: return "LoggedInElsewhere";
        case CloseReason::ProtocolViolation: return "ProtocolViolation";
        case CloseReason::TooSlow: return "TooSlow";
        case CloseReason::Flooding: return "Flooding";
        case CloseReason::LoginTimeout: return "LoginTimeout";
    }
    return "Unknown";
}

platform::ChatDisconnectCause CauseOf(CloseReason reason) {
    using C = platform::ChatDisconnectCause;
    // Two reasons have no cause of the same name: None maps to ServerTimeout, and LoginTimeout to
    // NotAuthenticated. A decoded Goodbye holds only 0 to 8, so the final return serves values
    // cast from elsewhere.
    switch (reason) {
        case CloseReason::None: return C::ServerTimeout;
        case CloseReason::VersionMismatch: return C::VersionMismatch;
        case CloseReason::ServerShutdown: return C::ServerShutdown;
        case CloseReason::NotAuthenticated: return C::NotAuthenticated;
        case CloseReason::LoggedInElsewhere: return C::LoggedInElsewhere;
        case CloseReason::ProtocolViolation: return C::ProtocolViolation;
        case CloseReason::TooSlow: return C::TooSlow;
        case CloseReason::Flooding: return C::Flooding;
        case CloseReason::LoginTimeout: return C::NotAuthenticated;
    }
    return C::ServerTimeout;
}

}  // namespace vantrel::chat
