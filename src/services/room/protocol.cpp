/*
 * Turns typed room messages into packets and back, a packet being one type byte followed by the
 * message's fields. Each message has one Body overload listing its fields, and the same code runs
 * with a ByteWriter or a ByteReader, so order and limits cannot differ between the two directions.
 * Encoding goes from EncodeMessage through EncodePacket to Body; decoding goes from DecodeAny
 * through DecodeAlternative to Body. Errors are kept in the reader or writer and turned into a
 * WireError at the end. The text checks at the end serve the name fields and callers that need a
 * reason in words.
 */
#include "services/room/protocol.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vantrel::room {

using platform::NetValue;

namespace {

// Field rules, shared by the writer and the reader. Each function reads the value when writing
// and fills it in when reading; the range checks run on both sides.

enum class TextRule : std::uint8_t {
    Any,           // any bytes
    Name,          // 1..max bytes, no control characters
    OptionalName,  // empty, or a Name
};

// A 16-bit byte count followed by the bytes, so "abc" travels as the count 3 and three bytes. The
// writer checks the text before anything is written. The reader checks the count before it takes
// the bytes, and the rule once it has them; after a failure the string may hold refused text, so
// callers must look at Ok first.
template <class Ar>
void Text(Ar& ar, std::string& s, std::size_t maxBytes, TextRule rule, const char* field) {
    if (!ar.Ok()) return;
    auto ruleHolds = [&] {
        if (rule == TextRule::Any || (rule == TextRule::OptionalName && s.empty())) return true;
        return IsValidName(s, maxBytes);
    };
    if constexpr (!Ar::kReading) {
        if (s.size() > maxBytes) return ar.Fail(WireError::TooLong, field);
        if (!ruleHolds()) return ar.Fail(WireError::BadText, field);
        // The size is at most maxBytes here, so the cast loses nothing as long as a field's limit
        // fits in 16 bits.
        auto length = static_cast<std::uint16_t>(s.size());
        ar.U16(length);
        ar.Raw(s, length);
    } else {
        std::uint16_t length = 0;
        ar.U16(length);
        // Without this a failed read would go on with a length that did not come from the packet.
        if (!ar.Ok()) return;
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
        // Only 0 and 1 are accepted, so each value has one encoding. A 2 fails with BadBool and
        // leaves the bool false.
        if (ar.Ok() && v > 1) ar.Fail(WireError::BadBool, field);
        b = v == 1;
    }
}

// The value is written or read first and checked afterwards. When writing, an out-of-range value
// is therefore already in the buffer, but EncodePacket discards the packet on any error.
template <class Ar>
void Int(Ar& ar, std::int32_t& v, std::int32_t lo, std::int32_t hi, const char* field) {
    ar.I32(v);
    if (ar.Ok() && (v < lo || v > hi)) ar.Fail(WireError::OutOfRange, field);
}

/// An int field that travels as one byte.
template <class Ar>
void SmallInt(Ar& ar, int& v, int lo, int hi, const char* field) {
    // Checked before the cast to a byte, which would hide the mistake: 260 would be sent as 4.
    // Both limits must lie within 0 to 255.
    if constexpr (!Ar::kReading) {
        if (v < lo || v > hi) return ar.Fail(WireError::OutOfRange, field);
    }
    auto b = static_cast<std::uint8_t>(v);
    ar.U8(b);
    if constexpr (Ar::kReading) {
        v = b;
        if (ar.Ok() && (v < lo || v > hi)) ar.Fail(WireError::OutOfRange, field);
    }
}

// `valid` judges the raw byte before the cast to the enum. When reading, the enum is assigned even
// if the byte was refused, so it may be used only while the reader is Ok.
template <class Ar, class E>
void EnumU8(Ar& ar, E& e, bool (*valid)(std::uint8_t), const char* field) {
    auto v = static_cast<std::uint8_t>(e);
    ar.U8(v);
    if (ar.Ok() && !valid(v)) ar.Fail(WireError::BadEnum, field);
    if constexpr (Ar::kReading) e = static_cast<E>(v);
}

/// Returns the item count: the container's size when writing, the checked count when reading.
/// Every item takes at least one byte, so a count above the remaining bytes is a truncation.
template <class Count, class Ar>
std::size_t Items(Ar& ar, std::size_t size, std::size_t max, const char* field) {
    // After an earlier failure the count is 0, so the callers' loops do nothing.
    if (!ar.Ok()) return 0;
    if constexpr (!Ar::kReading) {
        if (size > max) {
            ar.Fail(WireError::TooLong, field);
            return 0;
        }
        // The size has passed the check against max, so max must fit in Count: a list counted in
        // one byte can allow 255 items at most.
        auto n = static_cast<Count>(size);
        if constexpr (sizeof(Count) == 1)
            ar.U8(n);
        else
            ar.U16(n);
        return size;
    } else {
        Count n = 0;
        if constexpr (sizeof(Count) == 1)
            ar.U8(n);
        else
            ar.U16(n);
        if (!ar.Ok()) return 0;
        if (n > max) {
            ar.Fail(WireError::TooLong, field);
            return 0;
        }
        // Comes before the callers resize their containers, so a short packet cannot make them
        // allocate for items it does not carry: with 10 bytes left, a count of 12 ends here.
        if (n > ar.Remaining()) {
            ar.Fail(WireError::Truncated, field);
            return 0;
        }
        return n;
    }
}

template <class Ar>
void Vec3(Ar& ar, platform::NetVec3& v) {
    ar.F32(v.x);
    ar.F32(v.y);
    ar.F32(v.z);
}

template <class Ar>
void Quat(Ar& ar, platform::NetQuat& q) {
    ar.F32(q.x);
    ar.F32(q.y);
    ar.F32(q.z);
    ar.F32(q.w);
}

// One tag byte and then the value. The tag written is the index of the alternative in NetValue and
// the reader's cases name the same numbers, so the order of the variant's alternatives is part of
// the wire format: reordering them changes what every stored tag means.
template <class Ar>
void Value(Ar& ar, NetValue& value) {
    auto tag = static_cast<std::uint8_t>(value.index());
    ar.U8(tag);
    if (!ar.Ok()) return;
    if constexpr (Ar::kReading) {
        // Straight into the alternative the tag names (a call or a state holds a dozen values).
        switch (tag) {
            case 0:
                return Bool(ar, value.emplace<bool>(), "value");
            case 1:
                return ar.I32(value.emplace<std::int32_t>());
            case 2:
                return ar.F32(value.emplace<float>());
            case 3:
                return Text(ar, value.emplace<std::string>(), kMaxStringValueBytes, TextRule::Any, "string value");
            case 4:
                return Vec3(ar, value.emplace<platform::NetVec3>());
            default:
                return ar.Fail(WireError::BadTag, "value");
        }
    }
    // Reached only when writing, since the reader has returned from every case of the switch
    // above.
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                Bool(ar, v, "value");
            else if constexpr (std::is_same_v<T, std::int32_t>)
                ar.I32(v);
            else if constexpr (std::is_same_v<T, float>)
                ar.F32(v);
            else if constexpr (std::is_same_v<T, std::string>)
                Text(ar, v, kMaxStringValueBytes, TextRule::Any, "string value");
            else
                Vec3(ar, v);
        },
        value);
}

// Resizes first when reading and then fills the elements in place. The loop stops at the first bad
// value, and the elements after it keep their defaults.
template <class Ar>
void Values(Ar& ar, platform::NetArgs& values, std::size_t max, const char* field) {
    std::size_t n = Items<std::uint8_t>(ar, values.size(), max, field);
    if constexpr (Ar::kReading) values.resize(n);
    for (std::size_t i = 0; i < n && ar.Ok(); ++i) Value(ar, values[i]);
}

// A count byte, then key and value in turn. Keys follow the Name rule; values may hold any bytes
// up to their limit.
template <class Ar>
void Props(Ar& ar, platform::Properties& props, std::size_t max, const char* field) {
    std::size_t n = Items<std::uint8_t>(ar, props.size(), max, field);
    if constexpr (!Ar::kReading) {
        for (auto& [key, value] : props) {
            // The writer only reads, so the const key can be passed through.
            Text(ar, const_cast<std::string&>(key), kMaxPropertyKeyBytes, TextRule::Name,
                 "property key");
            Text(ar, value, kMaxPropertyValueBytes, TextRule::Any, "property value");
        }
    } else {
        for (std::size_t i = 0; i < n && ar.Ok(); ++i) {
            std::string key, value;
            Text(ar, key, kMaxPropertyKeyBytes, TextRule::Name, "property key");
            Text(ar, value, kMaxPropertyValueBytes, TextRule::Any, "property value");
            // The emplace fails when the key is already there, so a packet naming a key twice is
            // refused instead of one value quietly winning. `props` must be empty before reading
            // for the same reason, which holds for the freshly built messages of
            // DecodeAlternative.
            if (ar.Ok() && !props.emplace(std::move(key), std::move(value)).second)
                ar.Fail(WireError::Duplicate, field);
        }
    }
}

// A plain list of property keys. Unlike Props, it does not look for repeated keys.
template <class Ar>
void Keys(Ar& ar, std::vector<std::string>& keys, std::size_t max, const char* field) {
    std::size_t n = Items<std::uint8_t>(ar, keys.size(), max, field);
    if constexpr (Ar::kReading) keys.resize(n);
    for (std::size_t i = 0; i < n && ar.Ok(); ++i)
        Text(ar, keys[i], kMaxPropertyKeyBytes, TextRule::Name, field);
}

// Room id 0 is refused in both directions. MatchResult reads its id without this function because
// 0 has a meaning there.
template <class Ar>
void RoomIdField(Ar& ar, RoomId& id) {
    ar.U32(id);
    if (ar.Ok() && id == 0) ar.Fail(WireError::OutOfRange, "room id");
}

// `lo` is 1 where the field must name a player, and 0 where it may also name none, as for the
// master actor.
template <class Ar>
void Actor(Ar& ar, std::int32_t& actor, std::int32_t lo, const char* field) {
    Int(ar, actor, lo, kMaxActorNumber, field);
}

bool IsDelivery(std::uint8_t v) {
    return v <= 2;
}
bool IsCloseReason(std::uint8_t v) {
    // The upper bound is the last reason accepted, so a reason added after it needs this line
    // changed.
    return v <= static_cast<std::uint8_t>(CloseReason::NotAuthenticated);
}
bool IsClientType(std::uint8_t v) {
    return IsClientMessageType(v);
}

// Composite parts --------------------------------------------------------------------------------

template <class Ar>
void Player(Ar& ar, platform::PlayerInfo& p) {
    Actor(ar, p.actorNumber, 1, "actor number");
    Text(ar, p.nickname, kMaxNicknameBytes, TextRule::OptionalName, "nickname");
    Text(ar, p.userId, kMaxUserIdBytes, TextRule::OptionalName, "user id");
}

// The limits for creating a room, also used by ValidateRoomOptions, so an options error is found
// by the same code before and after sending. A field added here changes the bytes of CreateRoom.
template <class Ar>
void Options(Ar& ar, platform::RoomOptions& o) {
    SmallInt(ar, o.maxPlayers, kMinPlayersPerRoom, kMaxPlayersPerRoom, "maxPlayers");
    Bool(ar, o.isVisible, "isVisible");
    Bool(ar, o.isOpen, "isOpen");
    Int(ar, o.playerTtlMs, 0, kMaxTtlMs, "playerTtlMs");
    Int(ar, o.emptyRoomTtlMs, 0, kMaxTtlMs, "emptyRoomTtlMs");
    Bool(ar, o.cleanupCacheOnLeave, "cleanupCacheOnLeave");
    Bool(ar, o.publishUserId, "publishUserId");
    Props(ar, o.customProperties, kMaxProperties, "customProperties");
    Keys(ar, o.lobbyProperties, kMaxLobbyProperties, "lobbyProperties");
    Text(ar, o.password, kMaxPasswordBytes, TextRule::Any, "password");
}

template <class Ar>
void Listing(Ar& ar, platform::RoomInfo& r) {
    Text(ar, r.name, kMaxRoomNameBytes, TextRule::Name, "room name");
    SmallInt(ar, r.playerCount, 0, kMaxPlayersPerRoom, "playerCount");
    // A listing may carry 0 here, while Options and RoomState ask for at least kMinPlayersPerRoom.
    SmallInt(ar, r.maxPlayers, 0, kMaxPlayersPerRoom, "maxPlayers");
    Bool(ar, r.isOpen, "isOpen");
    Bool(ar, r.hasPassword, "hasPassword");
    Bool(ar, r.removed, "removed");
    Props(ar, r.properties, kMaxLobbyProperties, "lobby properties");
}

// The full state a player receives on joining. Players and away actors are two separate lists with
// their own counts, each held to kMaxPlayersPerRoom. The master actor may be 0 and the scene
// empty.
template <class Ar>
void RoomState(Ar& ar, platform::CurrentRoom& r) {
    Text(ar, r.name, kMaxRoomNameBytes, TextRule::Name, "room name");
    SmallInt(ar, r.maxPlayers, kMinPlayersPerRoom, kMaxPlayersPerRoom, "maxPlayers");
    Bool(ar, r.isOpen, "isOpen");
    Bool(ar, r.isVisible, "isVisible");
    Bool(ar, r.hasPassword, "hasPassword");
    Props(ar, r.customProperties, kMaxProperties, "customProperties");
    std::size_t n = Items<std::uint8_t>(ar, r.players.size(), kMaxPlayersPerRoom, "players");
    if constexpr (Ar::kReading) r.players.resize(n);
    for (std::size_t i = 0; i < n && ar.Ok(); ++i) Player(ar, r.players[i]);
    Actor(ar, r.masterActor, 0, "master actor");
    Text(ar, r.scene, kMaxSceneNameBytes, TextRule::OptionalName, "scene");
    std::size_t away = Items<std::uint8_t>(ar, r.awayActors.size(), kMaxPlayersPerRoom, "away actors");
    if constexpr (Ar::kReading) r.awayActors.resize(away);
    for (std::size_t i = 0; i < away && ar.Ok(); ++i) Actor(ar, r.awayActors[i], 1, "away actor");
}

template <class Ar>
void Object(Ar& ar, platform::InstantiateInfo& info, bool withOwner) {
    Text(ar, info.resource, kMaxResourceNameBytes, TextRule::Name, "resource");
    ar.I32(info.viewId);
    // Present only in the server's Instantiated. The client's Instantiate leaves it out, so a
    // client cannot state an owner and the decoded field keeps its default.
    if (withOwner) Actor(ar, info.ownerActor, 1, "owner actor");
    Vec3(ar, info.position);
    Quat(ar, info.rotation);
    ar.I32(info.group);
}

template <class Ar>
void Call(Ar& ar, platform::RemoteCall& call, bool withSender) {
    ar.I32(call.viewId);
    Text(ar, call.name, kMaxCallNameBytes, TextRule::Name, "call name");
    EnumU8(ar, call.delivery, IsDelivery, "delivery");
    // As with the owner of an object: only RemoteCallFrom carries a sender, and a client's
    // RemoteCall has no field to claim one.
    if (withSender) Actor(ar, call.senderActor, 1, "sender actor");
    Values(ar, call.args, kMaxCallArgs, "args");
}

// Message bodies: one field list per message -----------------------------------------------------

template <class Ar>
void Body(Ar& ar, msg::Hello& m) {
    ar.U32(m.magic);
    // Checked before the version, so that bytes from another protocol are not taken for a mere
    // version mismatch.
    if (ar.Ok() && m.magic != kProtocolMagic) return ar.Fail(WireError::BadMagic, "magic");
    ar.U16(m.version);
    // Another version's fields may differ: the core refuses it from the version alone.
    if (m.version != kProtocolVersion) return;
    // The core checks the name rules and answers with the reason.
    Text(ar, m.nickname, kMaxNicknameBytes, TextRule::Any, "nickname");
    Text(ar, m.sessionTicket, kMaxSessionTicketBytes, TextRule::Any, "session ticket");
}
template <class Ar>
void Body(Ar& ar, msg::SetNickname& m) {
    Text(ar, m.nickname, kMaxNicknameBytes, TextRule::Any, "nickname");
}
// No fields: the packet is the type byte alone, and any byte after it is refused by DecodeAny as
// trailing.
template <class Ar>
void Body(Ar&, msg::JoinLobby&) {}
template <class Ar>
void Body(Ar&, msg::LeaveLobby&) {}
template <class Ar>
void Body(Ar& ar, msg::CreateRoom& m) {
    // TextRule::Any checks only the length, so a badly formed name still decodes and can be
    // answered with a reason. Whoever handles the message must apply the name rules;
    // RoomNameProblem gives the wording.
    Text(ar, m.name, kMaxRoomNameBytes, TextRule::Any, "room name");
    Options(ar, m.options);
    Bool(ar, m.placed, "placed");
}
template <class Ar>
void Body(Ar& ar, msg::JoinRoom& m) {
    Text(ar, m.name, kMaxRoomNameBytes, TextRule::Any, "room name");
    Text(ar, m.password, kMaxPasswordBytes, TextRule::Any, "password");
}
template <class Ar>
void Body(Ar&, msg::JoinRandomRoom&) {}
template <class Ar>
void Body(Ar&, msg::LeaveRoom&) {}
template <class Ar>
void Body(Ar& ar, msg::SetRoomOpen& m) {
    RoomIdField(ar, m.roomId);
    Bool(ar, m.open, "open");
}
template <class Ar>
void Body(Ar& ar, msg::SetRoomVisible& m) {
    RoomIdField(ar, m.roomId);
    Bool(ar, m.visible, "visible");
}
template <class Ar>
void Body(Ar& ar, msg::SetRoomProperties& m) {
    RoomIdField(ar, m.roomId);
    Props(ar, m.changed, kMaxProperties, "properties");
}
template <class Ar>
void Body(Ar& ar, msg::LoadScene& m) {
    RoomIdField(ar, m.roomId);
    // A request to load a scene must name one, while RoomState may have an empty scene.
    Text(ar, m.scene, kMaxSceneNameBytes, TextRule::Name, "scene");
}
template <class Ar>
void Body(Ar& ar, msg::Instantiate& m) {
    RoomIdField(ar, m.roomId);
    Object(ar, m.info, false);
}
template <class Ar>
void Body(Ar& ar, msg::Destroy& m) {
    RoomIdField(ar, m.roomId);
    ar.I32(m.viewId);
}
// EncodeRemoteCall writes the same packet without building this message, so a field added or moved
// here must be changed there too.
template <class Ar>
void Body(Ar& ar, msg::RemoteCall& m) {
    RoomIdField(ar, m.roomId);
    Call(ar, m.call, false);
}
// EncodeSync writes these same fields; keep the two in the same order.
template <class Ar>
void Body(Ar& ar, msg::Sync& m) {
    RoomIdField(ar, m.roomId);
    ar.I32(m.viewId);
    Values(ar, m.state, kMaxSyncValues, "state");
}

template <class Ar>
void Body(Ar& ar, msg::CheckPassword& m) {
    // The Name rule makes a malformed name a decoding error here, unlike in JoinRoom, where it
    // passes.
    Text(ar, m.name, kMaxRoomNameBytes, TextRule::Name, "room name");
    Text(ar, m.password, kMaxPasswordBytes, TextRule::Any, "password");
}
// The writer checks only that the key is not too long. The reader wants exactly kSeatKeyChars
// lowercase hex digits, so a shorter key is encoded but refused on arrival.
template <class Ar>
void SeatKeyText(Ar& ar, std::string& key) {
    Text(ar, key, kSeatKeyChars, TextRule::Any, "seat key");
    if constexpr (Ar::kReading) {
        bool hex = key.size() == kSeatKeyChars &&
                   key.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (ar.Ok() && !hex) ar.Fail(WireError::OutOfRange, "seat key");
    }
}
template <class Ar>
void Body(Ar& ar, msg::RejoinRoom& m) {
    Text(ar, m.name, kMaxRoomNameBytes, TextRule::Any, "room name");
    Actor(ar, m.actor, 1, "actor");
    SeatKeyText(ar, m.key);
}
template <class Ar>
void Body(Ar& ar, msg::CloseSeats& m) {
    RoomIdField(ar, m.roomId);
}
template <class Ar>
void Body(Ar& ar, msg::SeatKey& m) {
    RoomIdField(ar, m.roomId);
    SeatKeyText(ar, m.key);
}
template <class Ar>
void Body(Ar& ar, msg::PlayerAway& m) {
    Actor(ar, m.actor, 1, "actor");
    // The master after this player went away; 0 is allowed.
    Actor(ar, m.masterActor, 0, "master actor");
}
template <class Ar>
void Body(Ar& ar, msg::PlayerBack& m) {
    Actor(ar, m.actor, 1, "actor");
}

template <class Ar>
void Body(Ar& ar, msg::Welcome& m) {
    ar.U16(m.version);
    Text(ar, m.userId, kMaxUserIdBytes, TextRule::Name, "user id");
}
template <class Ar>
void Body(Ar& ar, msg::Goodbye& m) {
    EnumU8(ar, m.reason, IsCloseReason, "close reason");
}
template <class Ar>
void Body(Ar& ar, msg::Refused& m) {
    // Names the request being answered, so it must be a type that clients send.
    EnumU8(ar, m.request, IsClientType, "request type");
    // An enum cannot be bound to the int32 reference that Int takes, so the code goes through a
    // local and is copied back only when reading. The bounds name two enumerators; an error code
    // outside them cannot be sent until they are widened.
    auto code = static_cast<std::int32_t>(m.error);
    Int(ar, code, static_cast<std::int32_t>(platform::RoomError::NotConnected),
        static_cast<std::int32_t>(platform::RoomError::NotAuthenticated), "error");
    if constexpr (Ar::kReading) m.error = static_cast<platform::RoomError>(code);
    Text(ar, m.message, kMaxMessageTextBytes, TextRule::Any, "message");
}
template <class Ar>
void Body(Ar&, msg::JoinedLobby&) {}
template <class Ar>
void Body(Ar&, msg::LeftLobby&) {}
template <class Ar>
void Body(Ar& ar, msg::RoomList& m) {
    Bool(ar, m.replace, "replace");
    Bool(ar, m.more, "more");
    // The one list with a 16-bit count. Besides kMaxRoomsPerList, the packet size limit applies:
    // EncodePacket returns TooLarge when the rooms together take too many bytes, even if their
    // number is allowed.
    std::size_t n = Items<std::uint16_t>(ar, m.rooms.size(), kMaxRoomsPerList, "rooms");
    if constexpr (Ar::kReading) m.rooms.resize(n);
    for (std::size_t i = 0; i < n && ar.Ok(); ++i) Listing(ar, m.rooms[i]);
}
template <class Ar>
void Body(Ar&, msg::CreatedRoom&) {}
template <class Ar>
void Body(Ar& ar, msg::JoinedRoom& m) {
    RoomIdField(ar, m.roomId);
    Actor(ar, m.localActor, 1, "local actor");
    RoomState(ar, m.room);
}
template <class Ar>
void Body(Ar&, msg::LeftRoom&) {}
template <class Ar>
void Body(Ar& ar, msg::PlayerEntered& m) {
    Player(ar, m.player);
}
template <class Ar>
void Body(Ar& ar, msg::PlayerLeft& m) {
    Actor(ar, m.actor, 1, "actor");
    Actor(ar, m.masterActor, 0, "master actor");
}
template <class Ar>
void Body(Ar& ar, msg::RoomFlags& m) {
    Bool(ar, m.open, "open");
    Bool(ar, m.visible, "visible");
}
template <class Ar>
void Body(Ar& ar, msg::RoomPropertiesChanged& m) {
    Props(ar, m.changed, kMaxProperties, "properties");
}
template <class Ar>
void Body(Ar& ar, msg::SceneChanged& m) {
    Text(ar, m.scene, kMaxSceneNameBytes, TextRule::Name, "scene");
}
template <class Ar>
void Body(Ar& ar, msg::Instantiated& m) {
    Object(ar, m.info, true);
}
template <class Ar>
void Body(Ar& ar, msg::Destroyed& m) {
    ar.I32(m.viewId);
}
template <class Ar>
void Body(Ar& ar, msg::RemoteCallFrom& m) {
    Call(ar, m.call, true);
}
// The fields of Sync with the sender placed between view id and state.
template <class Ar>
void Body(Ar& ar, msg::SyncFrom& m) {
    RoomIdField(ar, m.roomId);
    ar.I32(m.viewId);
    Actor(ar, m.senderActor, 1, "sender actor");
    Values(ar, m.state, kMaxSyncValues, "state");
}
template <class Ar>
void Body(Ar& ar, msg::RequestInvitation& m) {
    RoomIdField(ar, m.roomId);
}
template <class Ar>
void Body(Ar& ar, msg::InvitationTicket& m) {
    Text(ar, m.roomName, kMaxRoomNameBytes, TextRule::Name, "room name");
    Text(ar, m.ticket, kMaxPasswordBytes, TextRule::Name, "ticket");
}

template <class Ar>
void Body(Ar& ar, msg::MatchResult& m) {
    ar.U32(m.roomId);  // 0: a result kept while the player was away
    // The Name rule means non-empty, valid UTF-8 without control characters, so a payload
    // containing a line break would fail with BadText.
    Text(ar, m.payload, kMaxMatchResultBytes, TextRule::Name, "match result");
    Text(ar, m.signature, 64, TextRule::Name, "match result signature");
}

template <class Ar>
void Body(Ar& ar, msg::Redirect& m) {
    EnumU8(ar, m.request, IsClientType, "request type");
    // Narrower than IsClientType: only requests that lead into a room can be redirected.
    if (ar.Ok() && m.request != MessageType::CreateRoom && m.request != MessageType::JoinRoom &&
        m.request != MessageType::JoinRandomRoom)
        return ar.Fail(WireError::BadEnum, "request type");
    Text(ar, m.host, kMaxHostBytes, TextRule::Name, "host");
    ar.U16(m.port);
    if (ar.Ok() && m.port == 0) return ar.Fail(WireError::OutOfRange, "port");
    // Left empty when the redirect names no room.
    Text(ar, m.roomName, kMaxRoomNameBytes, TextRule::OptionalName, "room name");
}

template <class Ar>
void Body(Ar& ar, msg::PasswordChecked& m) {
    Text(ar, m.name, kMaxRoomNameBytes, TextRule::Name, "room name");
    auto code = static_cast<std::int32_t>(m.result);
    // LimitReached: too many wrong passwords for that room just now.
    Int(ar, code, static_cast<std::int32_t>(platform::RoomError::Ok),
        static_cast<std::int32_t>(platform::RoomError::LimitReached), "result");
    if constexpr (Ar::kReading) m.result = static_cast<platform::RoomError>(code);
}

// Walks the variant's alternatives at compile time, comparing each one's kType with the packet's
// type byte, and lets the matching Body fill a newly built message. On a failed read `out` holds
// that message partly filled. The last step is reached for a number inside the accepted range that
// no alternative carries.
template <class Variant, std::size_t I = 0>
void DecodeAlternative(std::uint8_t type, ByteReader& reader, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        using M = std::variant_alternative_t<I, Variant>;
        if (type == static_cast<std::uint8_t>(M::kType)) {
            Body(reader, out.template emplace<I>());
            return;
        }
        DecodeAlternative<Variant, I + 1>(type, reader, out);
    } else {
        reader.Fail(WireError::UnknownType, "type");
    }
}

// Checks run from cheap to costly: size, emptiness, direction, then the fields. The caller may use
// d.message only when the error is None, since a failed field or trailing bytes leave a message
// behind. `field` is filled only for errors found by the reader.
template <class Variant>
Decoded<Variant> DecodeAny(std::span<const std::uint8_t> packet, std::size_t limit,
                           bool (*ownDirection)(std::uint8_t),
                           bool (*otherDirection)(std::uint8_t)) {
    Decoded<Variant> d;
    if (packet.size() > limit) {
        d.error = WireError::TooLarge;
        return d;
    }
    if (packet.empty()) {
        d.error = WireError::Truncated;
        return d;
    }
    std::uint8_t type = packet[0];
    if (!ownDirection(type)) {
        // Tells a known message sent by the wrong side from a number neither side uses.
        d.error = otherDirection(type) ? WireError::WrongDirection : WireError::UnknownType;
        return d;
    }
    // The reader starts after the type byte, so Remaining counts only bytes of the fields.
    ByteReader reader(packet.subspan(1));
    DecodeAlternative(type, reader, d.message);
    if (!reader.Ok()) {
        d.error = reader.Error();
        d.field = reader.FailedField();
        return d;
    }
    // The body of a Hello with another version stops after the version number and leaves the rest
    // unread. Those bytes must not count as trailing, or the core would see a damaged packet
    // instead of a version it can refuse.
    bool foreignHello = false;
    if constexpr (std::is_same_v<Variant, ClientMessage>) {
        const auto* hello = std::get_if<msg::Hello>(&d.message);
        foreignHello = hello != nullptr && hello->version != kProtocolVersion;
    }
    if (!foreignHello && reader.Remaining() != 0) d.error = WireError::TrailingBytes;
    return d;
}

}  // namespace

// There is no default case, so a compiler can warn when a new type is missing here. The last
// return serves values cast from a byte that names no type.
std::string_view ToString(MessageType type) {
    switch (type) {
        case MessageType::Hello:
            return "Hello";
        case MessageType::SetNickname:
            return "SetNickname";
        case MessageType::JoinLobby:
            return "JoinLobby";
        case MessageType::LeaveLobby:
            return "LeaveLobby";
        case MessageType::CreateRoom:
            return "CreateRoom";
        case MessageType::JoinRoom:
            return "JoinRoom";
        case MessageType::JoinRandomRoom:
            return "JoinRandomRoom";
        case MessageType::LeaveRoom:
            return "LeaveRoom";
        case MessageType::SetRoomOpen:
            return "SetRoomOpen";
        case MessageType::SetRoomVisible:
            return "SetRoomVisible";
        case MessageType::SetRoomProperties:
            return "SetRoomProperties";
        case MessageType::LoadScene:
            return "LoadScene";
        case MessageType::Instantiate:
            return "Instantiate";
        case MessageType::Destroy:
            return "Destroy";
        case MessageType::RemoteCall:
            return "RemoteCall";
        case MessageType::Sync:
            return "Sync";
        case MessageType::RequestInvitation:
            return "RequestInvitation";
        case MessageType::Welcome:
            return "Welcome";
        case MessageType::Goodbye:
            return "Goodbye";
        case MessageType::Refused:
            return "Refused";
        case MessageType::JoinedLobby:
            return "JoinedLobby";
        case MessageType::LeftLobby:
            return "LeftLobby";
        case MessageType::RoomList:
            return "RoomList";
        case MessageType::CreatedRoom:
            return "CreatedRoom";
        case MessageType::JoinedRoom:
            return "JoinedRoom";
        case MessageType::LeftRoom:
            return "LeftRoom";
        case MessageType::PlayerEntered:
            return "PlayerEntered";
        case MessageType::PlayerLeft:
            return "PlayerLeft";
        case MessageType::RoomFlags:
            return "RoomFlags";
        case MessageType::RoomPropertiesChanged:
            return "RoomPropertiesChanged";
        case MessageType::SceneChanged:
            return "SceneChanged";
        case MessageType::Instantiated:
            return "Instantiated";
        case MessageType::Destroyed:
            return "Destroyed";
        case MessageType::RemoteCallFrom:
            return "RemoteCallFrom";
        case MessageType::CheckPassword:
            return "CheckPassword";
        case MessageType::PasswordChecked:
            return "PasswordChecked";
        case MessageType::SyncFrom:
            return "SyncFrom";
        case MessageType::Redirect:
            return "Redirect";
        case MessageType::InvitationTicket:
            return "InvitationTicket";
        case MessageType::RejoinRoom:
            return "RejoinRoom";
        case MessageType::CloseSeats:
            return "CloseSeats";
        case MessageType::SeatKey:
            return "SeatKey";
        case MessageType::PlayerAway:
            return "PlayerAway";
        case MessageType::PlayerBack:
            return "PlayerBack";
        case MessageType::MatchResult:
            return "MatchResult";
    }
    return "Unknown";
}

// Relies on the client types being numbered without server types between Hello and CloseSeats. A
// client type added after CloseSeats needs the bound moved, or its packets are refused as unknown.
// Unused numbers inside the range pass here and are caught by DecodeAlternative.
bool IsClientMessageType(std::uint8_t type) {
    return type >= static_cast<std::uint8_t>(MessageType::Hello) &&
           type <= static_cast<std::uint8_t>(MessageType::CloseSeats);
}

// The same for the server's block, from Welcome to MatchResult.
bool IsServerMessageType(std::uint8_t type) {
    return type >= static_cast<std::uint8_t>(MessageType::Welcome) &&
           type <= static_cast<std::uint8_t>(MessageType::MatchResult);
}

// The type comes from the alternative held, not from a stored field, so it cannot disagree with
// the content.
MessageType TypeOf(const ClientMessage& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kType; }, message);
}

MessageType TypeOf(const ServerMessage& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kType; }, message);
}

namespace {

/// Encodes one packet of type `type` whose fields `body` writes. The bytes are written into a
/// buffer kept by the thread and then copied into `out` at their exact size: one allocation per
/// packet instead of one per doubling of a growing vector, and no spare capacity held by the
/// packets the replay cache keeps.
template <class BodyFn>
WireError EncodePacket(MessageType type, Bytes& out, BodyFn&& body) {
    // Kept up to this size between packets; a larger one (a long room list) is given back.
    constexpr std::size_t kKeptScratchBytes = 64 * 1024;
    // One buffer per thread, so `body` must not encode another packet itself: the inner call would
    // clear the bytes already written. Clearing keeps the capacity for the next packet.
    thread_local Bytes scratch;
    scratch.clear();
    ByteWriter writer(scratch);
    auto tag = static_cast<std::uint8_t>(type);
    writer.U8(tag);
    body(writer);
    WireError error = writer.Error();
    // The limit depends on which side sends the type and includes the type byte, as in DecodeAny,
    // so whatever is encoded here is within the size the receiver accepts.
    std::size_t limit = IsClientMessageType(tag) ? kMaxClientPacketBytes : kMaxPacketBytes;
    // A field error found earlier is kept, since it says more than the size does.
    if (error == WireError::None && scratch.size() > limit) error = WireError::TooLarge;
    if (error == WireError::None)
        out.assign(scratch.begin(), scratch.end());
    else
        out.clear();
    // Swapping with an empty buffer releases the memory, which clear would not do. After a list
    // that needed 100 KiB the thread holds nothing; after one of 10 KiB it keeps the buffer.
    if (scratch.capacity() > kKeptScratchBytes) Bytes().swap(scratch);
    return error;
}

}  // namespace

// The template is defined in this source file, so other files can use it only for the messages
// instantiated below. A new message needs its own line there, or its callers fail to link.
template <class M>
WireError EncodeMessage(const M& message, Bytes& out) {
    // The writer only reads the fields, so the one field list serves both directions.
    return EncodePacket(M::kType, out, [&](ByteWriter& writer) { Body(writer, const_cast<M&>(message)); });
}

// Produces the packet of msg::RemoteCall straight from the call, without copying its name and
// arguments into a message first. The receiver decodes it with the Body of msg::RemoteCall, so the
// fields must match that one exactly.
WireError EncodeRemoteCall(RoomId roomId, const platform::RemoteCall& call, Bytes& out) {
    return EncodePacket(MessageType::RemoteCall, out, [&](ByteWriter& writer) {
        RoomIdField(writer, roomId);
        Call(writer, const_cast<platform::RemoteCall&>(call), false);
    });
}

// The same shortcut for msg::Sync, whose Body reads these fields back in this order.
WireError EncodeSync(RoomId roomId, std::int32_t viewId, const platform::NetArgs& state, Bytes& out) {
    return EncodePacket(MessageType::Sync, out, [&](ByteWriter& writer) {
        RoomIdField(writer, roomId);
        writer.I32(viewId);
        Values(writer, const_cast<platform::NetArgs&>(state), kMaxSyncValues, "state");
    });
}

template WireError EncodeMessage(const msg::Hello&, Bytes&);
template WireError EncodeMessage(const msg::SetNickname&, Bytes&);
template WireError EncodeMessage(const msg::JoinLobby&, Bytes&);
template WireError EncodeMessage(const msg::LeaveLobby&, Bytes&);
template WireError EncodeMessage(const msg::CreateRoom&, Bytes&);
template WireError EncodeMessage(const msg::JoinRoom&, Bytes&);
template WireError EncodeMessage(const msg::JoinRandomRoom&, Bytes&);
template WireError EncodeMessage(const msg::LeaveRoom&, Bytes&);
template WireError EncodeMessage(const msg::SetRoomOpen&, Bytes&);
template WireError EncodeMessage(const msg::SetRoomVisible&, Bytes&);
template WireError EncodeMessage(const msg::SetRoomProperties&, Bytes&);
template WireError EncodeMessage(const msg::LoadScene&, Bytes&);
template WireError EncodeMessage(const msg::Instantiate&, Bytes&);
template WireError EncodeMessage(const msg::Destroy&, Bytes&);
template WireError EncodeMessage(const msg::RemoteCall&, Bytes&);
template WireError EncodeMessage(const msg::Sync&, Bytes&);
template WireError EncodeMessage(const msg::Welcome&, Bytes&);
template WireError EncodeMessage(const msg::Goodbye&, Bytes&);
template WireError EncodeMessage(const msg::Refused&, Bytes&);
template WireError EncodeMessage(const msg::JoinedLobby&, Bytes&);
template WireError EncodeMessage(const msg::LeftLobby&, Bytes&);
template WireError EncodeMessage(const msg::RoomList&, Bytes&);
template WireError EncodeMessage(const msg::CreatedRoom&, Bytes&);
template WireError EncodeMessage(const msg::JoinedRoom&, Bytes&);
template WireError EncodeMessage(const msg::LeftRoom&, Bytes&);
template WireError EncodeMessage(const msg::PlayerEntered&, Bytes&);
template WireError EncodeMessage(const msg::PlayerLeft&, Bytes&);
template WireError EncodeMessage(const msg::RoomFlags&, Bytes&);
template WireError EncodeMessage(const msg::RoomPropertiesChanged&, Bytes&);
template WireError EncodeMessage(const msg::SceneChanged&, Bytes&);
template WireError EncodeMessage(const msg::Instantiated&, Bytes&);
template WireError EncodeMessage(const msg::Destroyed&, Bytes&);
template WireError EncodeMessage(const msg::RemoteCallFrom&, Bytes&);
template WireError EncodeMessage(const msg::SyncFrom&, Bytes&);
template WireError EncodeMessage(const msg::Redirect&, Bytes&);
template WireError EncodeMessage(const msg::CheckPassword&, Bytes&);
template WireError EncodeMessage(const msg::PasswordChecked&, Bytes&);
template WireError EncodeMessage(const msg::RequestInvitation&, Bytes&);
template WireError EncodeMessage(const msg::InvitationTicket&, Bytes&);
template WireError EncodeMessage(const msg::RejoinRoom&, Bytes&);
template WireError EncodeMessage(const msg::CloseSeats&, Bytes&);
template WireError EncodeMessage(const msg::SeatKey&, Bytes&);
template WireError EncodeMessage(const msg::PlayerAway&, Bytes&);
template WireError EncodeMessage(const msg::PlayerBack&, Bytes&);
template WireError EncodeMessage(const msg::MatchResult&, Bytes&);

WireError Encode(const ClientMessage& message, Bytes& out) {
    return std::visit([&](const auto& m) { return EncodeMessage(m, out); }, message);
}

WireError Encode(const ServerMessage& message, Bytes& out) {
    return std::visit([&](const auto& m) { return EncodeMessage(m, out); }, message);
}

// The two decoders differ in the variant, the size limit and which range of types counts as their
// own, so the server uses this one for what clients send.
Decoded<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> packet) {
    return DecodeAny<ClientMessage>(packet, kMaxClientPacketBytes, IsClientMessageType,
                                    IsServerMessageType);
}

Decoded<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> packet) {
    return DecodeAny<ServerMessage>(packet, kMaxPacketBytes, IsServerMessageType,
                                    IsClientMessageType);
}

namespace {

/// Decodes the UTF-8 sequence at `text[i]`: its code point and length, or length 0 when the
/// bytes are not well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF too).
std::pair<char32_t, std::size_t> NextCodePoint(std::string_view text, std::size_t i) {
    // Goes through unsigned char because a plain char may be signed, and bytes from 0x80 up would
    // then compare as negative.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1};
    // The first byte gives the length. A byte from 0x80 to 0xBF can only continue a sequence, so
    // at the start it gives 0 and is refused, as is a sequence running past the end of the text.
    std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (length == 0 || b0 > 0xF4 || i + length > text.size()) return {0, 0};
    // Masks off the length bits and then adds six bits per following byte. For C3 A9 the length is
    // 2 and the mask 0x1F, leaving 3; then 3 << 6 | 0x29 gives 0xE9.
    char32_t cp = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point that needs each length, indexed by the length. C0 AF would decode to
    // 0x2F, below 0x80, so this longer spelling of a slash is refused.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, length};
}

/// What kind of unshowable character `cp` is, or null for a printable one.
const char* UnshowableKind(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return "control character";
    if (cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069))
        return "bidirectional control";
    if (cp == 0x2028 || cp == 0x2029) return "line or paragraph separator";
    if (cp == 0xFEFF) return "byte-order mark";
    // The mask matches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return "noncharacter";
    if (cp >= 0xFFF9 && cp <= 0xFFFB) return "annotation control";
    return nullptr;
}

std::string CodePointText(char32_t cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    // Puts digits in front until the value is used up and there are at least four: 7 becomes
    // U+0007 and 0x1F600 becomes U+1F600.
    for (char32_t v = cp; v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
    return "U+" + digits;
}

}  // namespace

// Returns the rest of a sentence, to be put after whatever the caller calls the text, or an empty
// string when nothing is wrong. Length is counted in code points, so an accented letter of two
// bytes counts once. Positions in the message start at 1.
std::string TextProblem(std::string_view text, std::size_t maxChars, bool allowEmpty) {
    if (text.empty()) return allowEmpty ? std::string() : "is empty";
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, length] = NextCodePoint(text, i);
        ++chars;
        // Must come before the index moves on: a length of 0 would leave the loop at the same byte
        // for ever.
        if (length == 0)
            return "is not valid UTF-8 (byte " + std::to_string(i + 1) + ")";
        if (const char* kind = UnshowableKind(cp))
            return "has a " + std::string(kind) + " (" + CodePointText(cp) + ") at character " +
                   std::to_string(chars);
        i += length;
    }
    // Checked after the loop, so a bad character is reported first even in a text that is also too
    // long.
    if (chars > maxChars)
        return "is " + std::to_string(chars) + " characters long, more than " +
               std::to_string(maxChars);
    return {};
}

bool IsValidName(std::string_view name, std::size_t maxBytes) {
    if (name.empty() || name.size() > maxBytes) return false;
    // Printable ASCII, the usual case (every call name), needs no decoding: each byte is one
    // character and none of them is unshowable.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return true;
    // maxBytes serves as the character limit too. That cannot refuse anything more, because a text
    // has no more characters than bytes; what counts here is the check of each character.
    return TextProblem(name, maxBytes, false).empty();
}

// The byte limit is the one the wire applies and the character limit the one shown to players, so
// both must hold. An empty nickname is accepted.
std::string NicknameProblem(std::string_view nickname) {
    if (nickname.size() > kMaxNicknameBytes)
        return "is longer than " + std::to_string(kMaxNicknameBytes) + " bytes";
    return TextProblem(nickname, kMaxNicknameChars, true);
}

// As for nicknames, except that an empty room name is a problem.
std::string RoomNameProblem(std::string_view name) {
    if (name.size() > kMaxRoomNameBytes)
        return "is longer than " + std::to_string(kMaxRoomNameBytes) + " bytes";
    return TextProblem(name, kMaxRoomNameChars, false);
}

std::string ValidateRoomOptions(const platform::RoomOptions& options) {
    // The wire's own field list is the one statement of the ranges: run it on a scratch buffer.
    Bytes scratch;
    ByteWriter writer(scratch);
    Options(writer, const_cast<platform::RoomOptions&>(options));
    if (writer.Ok()) return {};
    // Gives the error and the field it was found in, or an empty string when the options can be
    // sent.
    return std::string(ToString(writer.Error())) + " in " + writer.FailedField();
}

// The size of one room entry inside a RoomList, without the type byte, the two flags and the
// count. Errors are not looked at, so the number is meaningful only for a listing that would
// encode.
std::size_t ListingBytes(const platform::RoomInfo& listing) {
    Bytes scratch;
    ByteWriter writer(scratch);
    Listing(writer, const_cast<platform::RoomInfo&>(listing));
    return scratch.size();
}

}  // namespace vantrel::room
