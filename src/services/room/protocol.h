#pragma once
// The room service's wire protocol: every message, its fields and their ranges, in one place.
//
// A packet is one message: a type byte followed by the message's fields, little-endian.
// Texts are a u16 byte length and the bytes; lists and maps a count and their items; a value is
// a type tag (the index of platform::NetValue) and its payload. Every field has a declared range
// below; encoding refuses out-of-range data, decoding refuses it and every truncated, padded or
// oversized packet. Neither ever throws or asserts: the caller drops the packet and counts it.
//
// Hello (the first client message) and Goodbye keep their layout in every protocol version, so
// that peers of different versions can always tell each other apart and part cleanly.
//
// Channels: everything travels on the reliable ordered channel except Sync / SyncFrom, which use
// the unreliable sequenced channel (stale states are dropped, never delivered after newer ones).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/room.h"
#include "services/room/wire.h"

namespace vantrel::room {

// Version and limits -----------------------------------------------------------------------------

/// Bumped on every change of a message layout or meaning.
constexpr std::uint16_t kProtocolVersion = 5;
/// First field of Hello: "VRM" and a format byte, so stray traffic is told apart from a client.
constexpr std::uint32_t kProtocolMagic = 0x014D5256;

/// Largest packet either side sends or accepts, in bytes.
constexpr std::size_t kMaxPacketBytes = 32 * 1024;
/// Largest client packet: leaves room for the fields the server adds when it relays a message.
constexpr std::size_t kMaxClientPacketBytes = kMaxPacketBytes - 64;

// Names shown to other players are printable UTF-8 (see TextProblem) and limited in characters;
// the byte limits leave room for four bytes a character.
constexpr std::size_t kMaxNicknameChars = 32;
constexpr std::size_t kMaxNicknameBytes = 4 * kMaxNicknameChars;  // 0..32 characters
constexpr std::size_t kMaxUserIdBytes = 128;                      // 0..128, printable
constexpr std::size_t kMaxSessionTicketBytes = 128;               // a backend session ticket
constexpr std::size_t kMaxRoomNameChars = 32;
constexpr std::size_t kMaxRoomNameBytes = 4 * kMaxRoomNameChars;  // 1..32 characters
constexpr std::size_t kSeatKeyChars = 32;         // a rejoin secret: 128 random bits in hex
constexpr std::size_t kMaxPasswordBytes = 128;    // 0 = no password
constexpr std::size_t kMaxPropertyKeyBytes = 64;  // 1..64, no control characters
constexpr std::size_t kMaxPropertyValueBytes = 256;
constexpr std::size_t kMaxProperties = 32;         // custom properties of a room, after merging
constexpr std::size_t kMaxLobbyProperties = 16;    // keys listed in the lobby
constexpr std::size_t kMaxSceneNameBytes = 64;     // 1..64, no control characters
constexpr std::size_t kMaxResourceNameBytes = 64;  // 1..64, no control characters
constexpr std::size_t kMaxCallNameBytes = 64;      // 1..64, no control characters
constexpr std::size_t kMaxCallArgs = 16;
constexpr std::size_t kMaxSyncValues = 32;
constexpr std::size_t kMaxStringValueBytes = 1024;  // a string argument or state value
constexpr std::size_t kMaxMessageTextBytes = 256;   // the text of a refusal
constexpr std::size_t kMaxRoomsPerList = 4096;      // entries in one room list message
constexpr std::size_t kMaxHostBytes = 253;
constexpr std::size_t kMaxMatchResultBytes = 1024;  // a signed match result's payload          // a host name or address in a Redirect
constexpr int kMinPlayersPerRoom = 1;
constexpr int kMaxPlayersPerRoom = 16;
constexpr std::int32_t kMaxTtlMs = 300000;  // player and empty-room time-to-live, ms
/// View ids of an actor's own objects are actor × kViewIdsPerActor + 1 .. + kViewIdsPerActor - 1.
/// Smaller view ids belong to scene objects.
constexpr std::int32_t kViewIdsPerActor = 1000;
/// Actor numbers stop here so that every view id fits in an int32; a room that has used them all
/// takes no one new.
constexpr std::int32_t kMaxActorNumber =
    std::numeric_limits<std::int32_t>::max() / kViewIdsPerActor - 1;

/// The server's number for one room instance; 0 means no room. Never reused by a server.
using RoomId = std::uint32_t;

// Message types ----------------------------------------------------------------------------------

enum class MessageType : std::uint8_t {
    // Client to server.
    Hello = 1,               // log in: magic, version, nickname, session ticket; answered by Welcome
    SetNickname = 2,         // nickname for the rooms joined from now on
    JoinLobby = 3,           // enter the lobby: JoinedLobby, then the whole room list
    LeaveLobby = 4,          // leave the lobby: LeftLobby
    CreateRoom = 5,          // create and join: CreatedRoom, JoinedRoom; or Refused
    JoinRoom = 6,            // join by name with a password: JoinedRoom, cache replay; or Refused
    JoinRandomRoom = 7,      // join an open, visible, password-free room with space; or Refused
    LeaveRoom = 8,           // leave the current room: LeftRoom
    SetRoomOpen = 9,         // master only: open or close the room to joiners
    SetRoomVisible = 10,     // master only: list or hide the room
    SetRoomProperties = 11,  // master only: merge custom properties
    LoadScene = 12,          // master only: the room's scene, loaded by everybody else
    Instantiate = 13,        // create a networked object owned by the sender (cached)
    Destroy = 14,            // remove a networked object (its owner or the master)
    RemoteCall = 15,         // a call on a networked object, with its delivery
    Sync = 16,               // the owner's state stream of an object (unreliable channel)
    CheckPassword = 17,      // would this password let me into that room? PasswordChecked
    RequestInvitation = 18,  // a member asks for an invitation ticket to its room: InvitationTicket
    RejoinRoom = 19,         // back into a kept seat after a dropped connection: JoinedRoom, replay, SeatKey; or Refused
    CloseSeats = 20,         // master only: away players may not come back any more

    // Server to client.
    Welcome = 64,                // login accepted: the server's protocol version
    Goodbye = 65,                // the server closes the connection, and why
    Refused = 66,                // a request was refused: the request type, the reason, a text
    JoinedLobby = 67,            // now in the lobby
    LeftLobby = 68,              // no longer in the lobby
    RoomList = 69,               // the whole room list (replace) or changes, split if large
    CreatedRoom = 70,            // the room asked for was created; JoinedRoom follows
    JoinedRoom = 71,             // now in a room: its id, the local actor and the room's state
    LeftRoom = 72,               // no longer in a room
    PlayerEntered = 73,          // another player joined the room
    PlayerLeft = 74,             // a player left, with the master client after the leave
    RoomFlags = 75,              // the room's open and visible flags changed
    RoomPropertiesChanged = 76,  // custom properties changed (the changed keys only)
    SceneChanged = 77,           // the master loaded a scene for the room
    Instantiated = 78,           // a networked object was created (with its owner)
    Destroyed = 79,              // a networked object was removed
    RemoteCallFrom = 80,         // a remote call, with its sender
    SyncFrom = 81,               // an object's state, with its sender (unreliable channel)
    Redirect = 82,               // the room asked for lives at another address: go there and ask
                                 // again (a join at random becomes a join of the named room)
    PasswordChecked = 83,        // the answer to CheckPassword: Ok or why a join would fail
    InvitationTicket = 84,       // a signed, expiring ticket that joins the room without its password
    SeatKey = 85,                // after a join's replay, to the joiner alone: the secret to rejoin with
    PlayerAway = 86,             // a player's connection dropped; its seat is kept; the master after it
    PlayerBack = 87,             // an away player rejoined
    MatchResult = 88,            // to each player at a match's end: the room's signed result for it
};
std::string_view ToString(MessageType type);
bool IsClientMessageType(std::uint8_t type);
bool IsServerMessageType(std::uint8_t type);

/// Why the server closes a connection (Goodbye and the transport's disconnect code).
enum class CloseReason : std::uint8_t {
    None = 0,
    VersionMismatch = 1,  // the client speaks another protocol version
    ServerShutdown = 2,   // the server is stopping
    Redirected = 3,       // the client was sent to another address (Redirect) and goes there
    NotAuthenticated = 4, // the backend refused the Hello's session ticket (after a Refused saying why)
};

enum class Channel : std::uint8_t {
    Reliable = 0,    // reliable, ordered
    Unreliable = 1,  // unreliable, sequenced
};
constexpr std::size_t kChannelCount = 2;

// Messages ---------------------------------------------------------------------------------------

namespace msg {

struct Hello {
    static constexpr MessageType kType = MessageType::Hello;
    std::uint32_t magic = kProtocolMagic;
    std::uint16_t version = kProtocolVersion;  // when it differs, the fields after it are not read
    // Only the byte lengths are checked on the wire: the server answers a name that breaks the
    // name rules with a Refused that says why, not with silence.
    std::string nickname;                      // 0..kMaxNicknameBytes
    /// The player's backend session ticket (the field where older versions sent a user id the
    /// server took on the client's word). The server asks the backend whose it is; the player
    /// it names is the connection's user. Never logged.
    std::string sessionTicket;                 // 0..kMaxSessionTicketBytes
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct SetNickname {
    static constexpr MessageType kType = MessageType::SetNickname;
    std::string nickname;  // byte length checked on the wire, the name rules by the server
    friend bool operator==(const SetNickname&, const SetNickname&) = default;
};
struct JoinLobby {
    static constexpr MessageType kType = MessageType::JoinLobby;
    friend bool operator==(const JoinLobby&, const JoinLobby&) = default;
};
struct LeaveLobby {
    static constexpr MessageType kType = MessageType::LeaveLobby;
    friend bool operator==(const LeaveLobby&, const LeaveLobby&) = default;
};
struct CreateRoom {
    static constexpr MessageType kType = MessageType::CreateRoom;
    std::string name;  // byte length checked on the wire, the name rules by the server
    platform::RoomOptions options;  // ranges: see ValidateRoomOptions
    /// Asked again after a Redirect: the core that sent the client here has placed the room, so
    /// this one creates it and places nothing.
    bool placed = false;
    friend bool operator==(const CreateRoom&, const CreateRoom&) = default;
};
struct JoinRoom {
    static constexpr MessageType kType = MessageType::JoinRoom;
    std::string name;      // byte length checked on the wire, the name rules by the server
    std::string password;  // 0..kMaxPasswordBytes
    friend bool operator==(const JoinRoom&, const JoinRoom&) = default;
};
struct JoinRandomRoom {
    static constexpr MessageType kType = MessageType::JoinRandomRoom;
    friend bool operator==(const JoinRandomRoom&, const JoinRandomRoom&) = default;
};
struct LeaveRoom {
    static constexpr MessageType kType = MessageType::LeaveRoom;
    friend bool operator==(const LeaveRoom&, const LeaveRoom&) = default;
};
struct SetRoomOpen {
    static constexpr MessageType kType = MessageType::SetRoomOpen;
    RoomId roomId = 0;
    bool open = true;
    friend bool operator==(const SetRoomOpen&, const SetRoomOpen&) = default;
};
struct SetRoomVisible {
    static constexpr MessageType kType = MessageType::SetRoomVisible;
    RoomId roomId = 0;
    bool visible = true;
    friend bool operator==(const SetRoomVisible&, const SetRoomVisible&) = default;
};
struct SetRoomProperties {
    static constexpr MessageType kType = MessageType::SetRoomProperties;
    RoomId roomId = 0;
    platform::Properties changed;  // 0..kMaxProperties entries
    friend bool operator==(const SetRoomProperties&, const SetRoomProperties&) = default;
};
struct LoadScene {
    static constexpr MessageType kType = MessageType::LoadScene;
    RoomId roomId = 0;
    std::string scene;
    friend bool operator==(const LoadScene&, const LoadScene&) = default;
};
struct Instantiate {
    static constexpr MessageType kType = MessageType::Instantiate;
    RoomId roomId = 0;
    platform::InstantiateInfo info;  // ownerActor is not sent: the server fills it in
    friend bool operator==(const Instantiate&, const Instantiate&) = default;
};
struct Destroy {
    static constexpr MessageType kType = MessageType::Destroy;
    RoomId roomId = 0;
    std::int32_t viewId = 0;
    friend bool operator==(const Destroy&, const Destroy&) = default;
};
struct RemoteCall {
    static constexpr MessageType kType = MessageType::RemoteCall;
    RoomId roomId = 0;
    platform::RemoteCall call;  // senderActor is not sent: the server fills it in
    friend bool operator==(const RemoteCall&, const RemoteCall&) = default;
};
struct Sync {
    static constexpr MessageType kType = MessageType::Sync;
    RoomId roomId = 0;
    std::int32_t viewId = 0;
    platform::NetArgs state;  // 0..kMaxSyncValues values
    friend bool operator==(const Sync&, const Sync&) = default;
};

/// Asks whether a join by name with this password would be let in now, without joining. The
/// password is checked by the server alone; the answer is PasswordChecked.
struct CheckPassword {
    static constexpr MessageType kType = MessageType::CheckPassword;
    std::string name;
    std::string password;  // 0..kMaxPasswordBytes
    friend bool operator==(const CheckPassword&, const CheckPassword&) = default;
};
struct RejoinRoom {
    static constexpr MessageType kType = MessageType::RejoinRoom;
    std::string name;  // the room, 1..kMaxRoomNameBytes
    std::int32_t actor = 0;  // the seat's actor, 1..kMaxActorNumber
    std::string key;   // the seat's secret from SeatKey, kSeatKeyChars
    friend bool operator==(const RejoinRoom&, const RejoinRoom&) = default;
};
struct CloseSeats {
    static constexpr MessageType kType = MessageType::CloseSeats;
    RoomId roomId = 0;
    friend bool operator==(const CloseSeats&, const CloseSeats&) = default;
};

struct Welcome {
    static constexpr MessageType kType = MessageType::Welcome;
    std::uint16_t version = kProtocolVersion;
    std::string userId;  // the backend's player id for the Hello's ticket, 1..kMaxUserIdBytes
    friend bool operator==(const Welcome&, const Welcome&) = default;
};
struct Goodbye {
    static constexpr MessageType kType = MessageType::Goodbye;
    CloseReason reason = CloseReason::None;
    friend bool operator==(const Goodbye&, const Goodbye&) = default;
};
struct Refused {
    static constexpr MessageType kType = MessageType::Refused;
    MessageType request = MessageType::Hello;                         // a client message type
    platform::RoomError error = platform::RoomError::InvalidRequest;  // never Ok
    std::string message;                                              // 0..kMaxMessageTextBytes
    friend bool operator==(const Refused&, const Refused&) = default;
};
struct JoinedLobby {
    static constexpr MessageType kType = MessageType::JoinedLobby;
    friend bool operator==(const JoinedLobby&, const JoinedLobby&) = default;
};
struct LeftLobby {
    static constexpr MessageType kType = MessageType::LeftLobby;
    friend bool operator==(const LeftLobby&, const LeftLobby&) = default;
};
struct RoomList {
    static constexpr MessageType kType = MessageType::RoomList;
    bool replace = false;  // first part of a whole list: drop the previous list
    bool more = false;     // further parts of this list or update follow
    std::vector<platform::RoomInfo> rooms;
    friend bool operator==(const RoomList&, const RoomList&) = default;
};
struct CreatedRoom {
    static constexpr MessageType kType = MessageType::CreatedRoom;
    friend bool operator==(const CreatedRoom&, const CreatedRoom&) = default;
};
struct JoinedRoom {
    static constexpr MessageType kType = MessageType::JoinedRoom;
    RoomId roomId = 0;            // 1.. : sent back in every in-room request
    std::int32_t localActor = 0;  // 1..kMaxActorNumber
    platform::CurrentRoom room;   // players: 1..kMaxPlayersPerRoom, in join order
    friend bool operator==(const JoinedRoom&, const JoinedRoom&) = default;
};
struct LeftRoom {
    static constexpr MessageType kType = MessageType::LeftRoom;
    friend bool operator==(const LeftRoom&, const LeftRoom&) = default;
};
struct PlayerEntered {
    static constexpr MessageType kType = MessageType::PlayerEntered;
    platform::PlayerInfo player;
    friend bool operator==(const PlayerEntered&, const PlayerEntered&) = default;
};
struct PlayerLeft {
    static constexpr MessageType kType = MessageType::PlayerLeft;
    std::int32_t actor = 0;        // 1..kMaxActorNumber
    std::int32_t masterActor = 0;  // the master client after the leave; 0 when the room is empty
    friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
};
struct RoomFlags {
    static constexpr MessageType kType = MessageType::RoomFlags;
    bool open = true;
    bool visible = true;
    friend bool operator==(const RoomFlags&, const RoomFlags&) = default;
};
struct RoomPropertiesChanged {
    static constexpr MessageType kType = MessageType::RoomPropertiesChanged;
    platform::Properties changed;
    friend bool operator==(const RoomPropertiesChanged&, const RoomPropertiesChanged&) = default;
};
struct SceneChanged {
    static constexpr MessageType kType = MessageType::SceneChanged;
    std::string scene;
    friend bool operator==(const SceneChanged&, const SceneChanged&) = default;
};
struct Instantiated {
    static constexpr MessageType kType = MessageType::Instantiated;
    platform::InstantiateInfo info;
    friend bool operator==(const Instantiated&, const Instantiated&) = default;
};
struct Destroyed {
    static constexpr MessageType kType = MessageType::Destroyed;
    std::int32_t viewId = 0;
    friend bool operator==(const Destroyed&, const Destroyed&) = default;
};
struct RemoteCallFrom {
    static constexpr MessageType kType = MessageType::RemoteCallFrom;
    platform::RemoteCall call;
    friend bool operator==(const RemoteCallFrom&, const RemoteCallFrom&) = default;
};
/// `result` is Ok, WrongPassword, RoomNotFound, RoomClosed, RoomFull, or LimitReached (too many
/// wrong passwords for that room just now: nothing was compared).
struct PasswordChecked {
    static constexpr MessageType kType = MessageType::PasswordChecked;
    std::string name;
    platform::RoomError result = platform::RoomError::Ok;
    friend bool operator==(const PasswordChecked&, const PasswordChecked&) = default;
};
struct SyncFrom {
    static constexpr MessageType kType = MessageType::SyncFrom;
    RoomId roomId = 0;  // lets a client drop states of a room it has left
    std::int32_t viewId = 0;
    std::int32_t senderActor = 0;
    platform::NetArgs state;
    friend bool operator==(const SyncFrom&, const SyncFrom&) = default;
};

struct Redirect {
    static constexpr MessageType kType = MessageType::Redirect;
    MessageType request = MessageType::CreateRoom;  // CreateRoom, JoinRoom or JoinRandomRoom
    std::string host;                               // 1..kMaxHostBytes, printable
    std::uint16_t port = 0;                         // 1..65535
    std::string roomName;  // the room to join there (empty: repeat a CreateRoom as it was)
    friend bool operator==(const Redirect&, const Redirect&) = default;
};
struct SeatKey {
    static constexpr MessageType kType = MessageType::SeatKey;
    RoomId roomId = 0;
    std::string key;  // kSeatKeyChars lower-case hex digits
    friend bool operator==(const SeatKey&, const SeatKey&) = default;
};
struct PlayerAway {
    static constexpr MessageType kType = MessageType::PlayerAway;
    std::int32_t actor = 0;        // 1..kMaxActorNumber
    std::int32_t masterActor = 0;  // the master client after it; 0 when nobody is left connected
    friend bool operator==(const PlayerAway&, const PlayerAway&) = default;
};
struct PlayerBack {
    static constexpr MessageType kType = MessageType::PlayerBack;
    std::int32_t actor = 0;  // 1..kMaxActorNumber
    friend bool operator==(const PlayerBack&, const PlayerBack&) = default;
};

/// Invitations (services/room/invitation.h): the ticket goes in JoinRoom's password field.
struct RequestInvitation {
    static constexpr MessageType kType = MessageType::RequestInvitation;
    RoomId roomId = 0;
    friend bool operator==(const RequestInvitation&, const RequestInvitation&) = default;
};
struct InvitationTicket {
    static constexpr MessageType kType = MessageType::InvitationTicket;
    std::string roomName;
    std::string ticket;  // 1..kMaxPasswordBytes
    friend bool operator==(const InvitationTicket&, const InvitationTicket&) = default;
};

/// The room's signed result of the match just over, for the receiving player alone
/// (services/room/match_results.h). A player who was away when the match ended gets it at its
/// next login instead, outside any room, with room id 0.
struct MatchResult {
    static constexpr MessageType kType = MessageType::MatchResult;
    RoomId roomId = 0;      // the room it was won in; 0: kept for the player while it was away
    std::string payload;    // 1..kMaxMatchResultBytes, compact JSON
    std::string signature;  // 64 hex digits
    friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

}  // namespace msg

using ClientMessage =
    std::variant<msg::Hello, msg::SetNickname, msg::JoinLobby, msg::LeaveLobby, msg::CreateRoom,
                 msg::JoinRoom, msg::JoinRandomRoom, msg::LeaveRoom, msg::SetRoomOpen,
                 msg::SetRoomVisible, msg::SetRoomProperties, msg::LoadScene, msg::Instantiate,
                 msg::Destroy, msg::RemoteCall, msg::Sync, msg::CheckPassword,
                 msg::RequestInvitation, msg::RejoinRoom, msg::CloseSeats>;
using ServerMessage =
    std::variant<msg::Welcome, msg::Goodbye, msg::Refused, msg::JoinedLobby, msg::LeftLobby,
                 msg::RoomList, msg::CreatedRoom, msg::JoinedRoom, msg::LeftRoom,
                 msg::PlayerEntered, msg::PlayerLeft, msg::RoomFlags, msg::RoomPropertiesChanged,
                 msg::SceneChanged, msg::Instantiated, msg::Destroyed, msg::RemoteCallFrom,
                 msg::SyncFrom, msg::Redirect, msg::PasswordChecked, msg::InvitationTicket, msg::SeatKey,
                 msg::PlayerAway, msg::PlayerBack, msg::MatchResult>;

MessageType TypeOf(const ClientMessage& message);
MessageType TypeOf(const ServerMessage& message);

/// The channel a message travels on.
constexpr Channel ChannelOf(MessageType type) {
    return type == MessageType::Sync || type == MessageType::SyncFrom ? Channel::Unreliable
                                                                      : Channel::Reliable;
}

// Encoding and decoding --------------------------------------------------------------------------

/// Encodes one message of any msg:: type, replacing the contents of `out`. Returns None, or why
/// the message breaks a range (then `out` holds nothing usable and must not be sent).
template <class M>
WireError EncodeMessage(const M& message, Bytes& out);
WireError Encode(const ClientMessage& message, Bytes& out);
WireError Encode(const ServerMessage& message, Bytes& out);
/// The bytes of msg::RemoteCall{roomId, call} and msg::Sync{roomId, viewId, state}, encoded from
/// the caller's values without copying them into a message first (a client sends these every
/// frame).
WireError EncodeRemoteCall(RoomId roomId, const platform::RemoteCall& call, Bytes& out);
WireError EncodeSync(RoomId roomId, std::int32_t viewId, const platform::NetArgs& state, Bytes& out);

template <class M>
struct Decoded {
    WireError error = WireError::None;
    const char* field = "";  // the field that failed, for logs
    M message;
    bool Ok() const { return error == WireError::None; }
};
/// Decodes a packet received by the server. A Hello of another version decodes with only its
/// magic and version filled in.
Decoded<ClientMessage> DecodeClientMessage(std::span<const std::uint8_t> packet);
/// Decodes a packet received by a client.
Decoded<ServerMessage> DecodeServerMessage(std::span<const std::uint8_t> packet);

// Shared checks ----------------------------------------------------------------------------------

/// Why `text` cannot be shown to other players as a name, or empty when it can: it must be valid
/// UTF-8 of at most `maxChars` characters (code points), with no control characters (C0, DEL,
/// C1), no bidirectional controls or overrides (U+061C, U+200E/F, U+202A..E, U+2066..9), no line
/// or paragraph separators, no byte-order mark and no noncharacters. Empty text is allowed only
/// with `allowEmpty`. The reason names the character and its position, e.g.
/// "has a bidirectional control (U+202E) at character 4".
std::string TextProblem(std::string_view text, std::size_t maxChars, bool allowEmpty);
/// A room, scene, resource, call or property-key name: 1..maxBytes bytes of printable text as
/// TextProblem describes.
bool IsValidName(std::string_view name, std::size_t maxBytes);
/// The rules for a player's nickname and for a room name, with the reason when broken.
std::string NicknameProblem(std::string_view nickname);
std::string RoomNameProblem(std::string_view name);
/// Empty when the options are in range, else what is wrong (for logs and refusals). Checks
/// maxPlayers, the time-to-live values, the property and lobby-key limits and the password length.
std::string ValidateRoomOptions(const platform::RoomOptions& options);

/// Bytes one room list entry takes inside a RoomList message (for splitting long lists).
std::size_t ListingBytes(const platform::RoomInfo& listing);
/// Bytes of a RoomList message before its entries.
constexpr std::size_t kRoomListHeaderBytes = 1 + 1 + 1 + 2;

/// The actor whose own objects use this view id; 0 for a scene object's view id.
constexpr std::int32_t ActorOfViewId(std::int32_t viewId) {
    return viewId > 0 ? viewId / kViewIdsPerActor : 0;
}

}  // namespace vantrel::room
