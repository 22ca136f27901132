#pragma once
// The realtime room service as the game sees it: lobby and room list, rooms with options and
// custom properties, the player list and master client, networked objects, remote calls and
// object state sync. Two implementations share one core and one wire format: the in-process hub
// (services/room/in_process_hub.h) and the ENet client (services/room/enet_client.h).
//
// Threading: every call and every listener callback happens on the game's main thread. Events
// are queued by the transport and delivered to the listener only inside Service(), which the
// World calls once per frame before anything else.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/match_result.h"

namespace vantrel::platform {

struct NetVec3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const NetVec3&, const NetVec3&) = default;
};
struct NetQuat {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(const NetQuat&, const NetQuat&) = default;
};

/// The only argument types a remote call can carry. Index order is the wire type tag.
using NetValue = std::variant<bool, std::int32_t, float, std::string, NetVec3>;
using NetArgs = std::vector<NetValue>;

enum class Delivery : std::uint8_t {
    All = 0,                   // every client once; the sender runs it itself inside the send
    AllBuffered = 1,           // as All, and replayed in sending order to clients that join later
    AllBufferedViaServer = 2,  // goes to the server and back to everyone, sender included; buffered
};

/// Custom room properties: every key and value is text.
using Properties = std::map<std::string, std::string>;

struct RoomOptions {
    int maxPlayers = 8;                 // 1..16
    bool isVisible = true;              // listed in the lobby and reachable by random join
    bool isOpen = true;                 // joinable at all
    /// How long a player whose connection drops keeps its seat, objects and calls, so that it can
    /// come back with RejoinRoom, in milliseconds; 0: a dropped connection leaves the room at once.
    int playerTtlMs = 0;
    int emptyRoomTtlMs = 0;             // how long an empty room survives, in milliseconds
    bool cleanupCacheOnLeave = true;    // a leaver's buffered calls and objects are removed
    bool publishUserId = false;
    Properties customProperties;
    std::vector<std::string> lobbyProperties;  // keys of customProperties shown in the room list
    /// Checked by the service when a player joins by name; never listed, never sent to clients.
    /// Rooms with a password are never entered by random join. Empty: no password.
    std::string password;
    friend bool operator==(const RoomOptions&, const RoomOptions&) = default;
};

struct PlayerInfo {
    std::int32_t actorNumber = 0;  // 1, 2, ... unique within a room, never reused in it
    std::string nickname;
    std::string userId;
    friend bool operator==(const PlayerInfo&, const PlayerInfo&) = default;
};

/// One entry of the lobby's room list.
struct RoomInfo {
    std::string name;
    int playerCount = 0;
    int maxPlayers = 0;
    bool isOpen = true;
    bool hasPassword = false;
    Properties properties;  // only the room's lobby-listed keys
    bool removed = false;   // in an update: this room is gone from the list
    friend bool operator==(const RoomInfo&, const RoomInfo&) = default;
};

/// The room the client is in, as last told by the service.
struct CurrentRoom {
    std::string name;
    int maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    bool hasPassword = false;
    Properties customProperties;
    std::vector<PlayerInfo> players;  // in join order
    std::int32_t masterActor = 0;
    std::string scene;  // the level the master loaded for the room; empty before
    /// Players among `players` whose connection dropped: their seat, objects and calls are kept
    /// (the master runs their objects) until they come back with RejoinRoom.
    std::vector<std::int32_t> awayActors;
    friend bool operator==(const CurrentRoom&, const CurrentRoom&) = default;
};

/// Names are shown by the lobby ("Connection Status : JoinedLobby").
enum class ClientState : std::uint8_t {
    PeerCreated,
    ConnectingToMaster,
    ConnectedToMaster,
    JoiningLobby,
    JoinedLobby,
    Joining,
    Joined,
    Leaving,
    Disconnecting,
    Disconnected,
};
std::string_view ToString(ClientState state);

enum class DisconnectCause : std::uint8_t {
    None,
    ClientRequest,      // Disconnect() was called
    ServerTimeout,      // the server stopped answering
    ExceptionOnConnect, // the server could not be reached
    ServerClosed,       // the server closed the connection (shut down, or protocol violation)
    VersionMismatch,    // client and server speak different protocol versions
};
std::string_view ToString(DisconnectCause cause);

/// Why an operation was refused. Values are part of the wire format.
enum class RoomError : std::int32_t {
    Ok = 0,
    NotConnected = 1,
    InvalidRequest = 2,      // malformed name, options out of range, wrong state
    RoomExists = 3,          // CreateRoom: the name is taken
    RoomNotFound = 4,
    RoomFull = 5,
    RoomClosed = 6,
    WrongPassword = 7,
    NoMatchFound = 8,        // JoinRandomRoom: no open, visible, password-free room with space
    AlreadyInRoom = 9,
    NotMaster = 10,
    LimitReached = 11,       // a server limit: memory budget, room count, request rate
    SeatRefused = 12,        // RejoinRoom: no seat to come back to (the message says why)
    NotAuthenticated = 13,   // Hello: the session ticket is missing or the backend refused it
};
std::string_view ToString(RoomError error);

struct InstantiateInfo {
    std::string resource;        // a name every client resolves to the same template
    std::int32_t viewId = 0;     // allocated by the creator with AllocateViewId()
    std::int32_t ownerActor = 0; // filled by the service
    NetVec3 position;
    NetQuat rotation;
    std::int32_t group = 0;
    friend bool operator==(const InstantiateInfo&, const InstantiateInfo&) = default;
};

struct RemoteCall {
    std::int32_t viewId = 0;      // the networked object the call is sent on
    std::string name;             // the handler's exact name
    NetArgs args;
    Delivery delivery = Delivery::All;
    std::int32_t senderActor = 0; // filled by the service
    friend bool operator==(const RemoteCall&, const RemoteCall&) = default;
};

/// A seat in a room to come back to: the room, the actor and the secret the service gave this
/// client for it. The secret is never shown to other players.
struct RejoinTicket {
    std::string room;
    std::int32_t actor = 0;
    std::string key;
    friend bool operator==(const RejoinTicket&, const RejoinTicket&) = default;
};

/// Receives the service's events, always from inside RoomClient::Service().
class RoomListener {
public:
    virtual ~RoomListener() = default;
    virtual void OnConnectedToMaster() {}
    virtual void OnDisconnected(DisconnectCause cause) {}
    virtual void OnJoinedLobby() {}
    virtual void OnLeftLobby() {}
    /// The whole list after joining the lobby, then changes (entries with `removed` for gone rooms).
    virtual void OnRoomListUpdate(const std::vector<RoomInfo>& rooms) {}
    virtual void OnCreatedRoom() {}
    virtual void OnCreateRoomFailed(RoomError error, const std::string& message) {}
    /// The room state (Room()) is filled before this runs. Buffered calls and objects of the room
    /// follow as OnInstantiate / OnRemoteCall events, in their original order.
    virtual void OnJoinedRoom() {}
    virtual void OnJoinRoomFailed(RoomError error, const std::string& message) {}
    /// The room's replay after OnJoinedRoom (a join or a rejoin) is over: what follows is live.
    virtual void OnReplayDone() {}
    virtual void OnJoinRandomFailed(RoomError error, const std::string& message) {}
    /// The answer to CheckRoomPassword: Ok when a join by name with that password would be let
    /// in now, else WrongPassword, RoomNotFound, RoomClosed or RoomFull (NotConnected or
    /// InvalidRequest when the question could not be asked).
    virtual void OnRoomPasswordChecked(const std::string& room, RoomError result) {}
    virtual void OnLeftRoom() {}
    virtual void OnPlayerEnteredRoom(const PlayerInfo& player) {}
    /// Sent after the leaver's objects have been reported destroyed.
    virtual void OnPlayerLeftRoom(const PlayerInfo& player) {}
    virtual void OnMasterClientSwitched(const PlayerInfo& newMaster) {}
    /// A player's connection dropped in a room that keeps seats: it is still in the player list
    /// (Room()->awayActors names it), its objects stay and the master runs them. When it was
    /// the master, OnMasterClientSwitched follows.
    virtual void OnPlayerAway(const PlayerInfo& player) {}
    /// An away player came back with RejoinRoom: its objects are its own again.
    virtual void OnPlayerBack(const PlayerInfo& player) {}
    virtual void OnRoomPropertiesUpdate(const Properties& changed) {}
    /// Sent to everybody in the room except the master that loaded it. A client that joins later
    /// is not sent this: it finds the scene in Room()->scene when OnJoinedRoom runs.
    virtual void OnRoomSceneChanged(const std::string& scene) {}
    virtual void OnInstantiate(const InstantiateInfo& info) {}
    virtual void OnDestroy(std::int32_t viewId) {}
    virtual void OnRemoteCall(const RemoteCall& call) {}
    /// An object's state stream (position, rotation, animator values) from its owner.
    /// Unreliable but sequenced: old states are dropped, never delivered after newer ones.
    virtual void OnSync(std::int32_t viewId, std::int32_t senderActor, const NetArgs& state) {}
    /// The service (or the client itself, before sending) refused an operation that has no
    /// failure event of its own: room settings, scene load, objects, calls, lobby requests.
    virtual void OnOperationRefused(RoomError error, const std::string& message) {}
    /// The answer to RequestInvitation: a ticket that joins `roomName` in place of its password.
    virtual void OnInvitationTicket(const std::string& roomName, const std::string& ticket) {}
    /// The match in the current room is over: the room's signed result for this client's
    /// player (platform/match_result.h), to hand to the backend with the reward and statistics.
    /// `kept`: the player was away when that match ended; the service kept the result and hands
    /// it over at this login, outside any room.
    virtual void OnMatchResult(const SignedMatchResult& result, bool kept) {}
};

class RoomClient {
public:
    virtual ~RoomClient() = default;

    virtual void SetListener(RoomListener* listener) = 0;
    /// Delivers queued events to the listener. Called once per frame on the main thread.
    virtual void Service() = 0;

    // Connection --------------------------------------------------------------------------
    /// Asynchronous: OnConnectedToMaster or OnDisconnected(ExceptionOnConnect) follows.
    /// `sessionTicket` is the player's backend session ticket: the service asks the backend
    /// whose it is, and that player is this connection's user (UserId()). A missing or refused
    /// ticket is answered OnOperationRefused(NotAuthenticated, why), then the disconnect.
    /// Called while already connected and outside a room, OnConnectedToMaster follows again
    /// (a freshly loaded lobby waits for it); inside a room it is ignored.
    virtual void Connect(const std::string& nickname, const std::string& sessionTicket) = 0;
    virtual void Disconnect() = 0;
    virtual ClientState State() const = 0;
    virtual bool IsConnected() const = 0;  // anything from ConnectedToMaster up to Leaving
    virtual void SetNickname(const std::string& nickname) = 0;  // used by the next Connect/join
    virtual const std::string& Nickname() const = 0;
    /// The user the service logged this client in as (the backend's player id for the ticket);
    /// empty until the first login succeeds, kept across disconnects.
    virtual const std::string& UserId() const = 0;
    /// The session ticket given to the last Connect (to connect again after a drop).
    virtual const std::string& SessionTicket() const = 0;

    // Lobby and rooms -----------------------------------------------------------------------
    virtual void JoinLobby() = 0;
    virtual void LeaveLobby() = 0;
    virtual bool InLobby() const = 0;
    virtual const std::vector<RoomInfo>& RoomList() const = 0;
    virtual void CreateRoom(const std::string& name, const RoomOptions& options) = 0;
    virtual void JoinRoom(const std::string& name, const std::string& password) = 0;
    virtual void JoinRandomRoom() = 0;
    /// Asks the service whether `password` opens the room `name` now, without joining it; the
    /// service alone compares passwords. OnRoomPasswordChecked follows. Works in and out of the
    /// lobby, outside a room.
    virtual void CheckRoomPassword(const std::string& name, const std::string& password) = 0;
    virtual void LeaveRoom() = 0;
    /// Comes back into the room `ticket` names after a dropped connection, as the same actor:
    /// OnJoinedRoom and the room's replay follow (the client's own objects and calls included),
    /// or OnJoinRoomFailed(SeatRefused, why) when the seat is not there to take.
    virtual void RejoinRoom(const RejoinTicket& ticket) = 0;
    /// What this client needs to come back into the room it is in or was last in (empty `room`
    /// before any room). Kept across disconnects.
    virtual const RejoinTicket& Ticket() const = 0;
    /// Master only: no dropped player may come back any more (the match is over); seats already
    /// away stay closed, later drops leave the room at once.
    virtual void CloseSeats() = 0;
    virtual bool InRoom() const = 0;
    /// Null outside a room (still set while Leaving). Valid until the next Service() or
    /// Disconnect().
    virtual const CurrentRoom* Room() const = 0;
    virtual std::int32_t LocalActor() const = 0;  // 0 outside a room
    virtual bool IsMasterClient() const = 0;
    /// Master only (others are refused): open/close, show/hide, merge properties, load a level
    /// for everybody in the room (scene synchronisation).
    virtual void SetRoomOpen(bool open) = 0;
    virtual void SetRoomVisible(bool visible) = 0;
    virtual void SetRoomProperties(const Properties& changed) = 0;
    /// The caller loads the scene itself; the others receive OnRoomSceneChanged.
    virtual void LoadRoomScene(const std::string& scene) = 0;
    /// Asks for a signed, expiring invitation ticket to the current room (OnInvitationTicket);
    /// a friend joins with it by JoinRoom(name, ticket), never needing the password.
    virtual void RequestInvitation() = 0;

    // Networked objects ----------------------------------------------------------------------
    /// A view id unique in the current room: actor number × 1000 + a counter from 1.
    /// Counters of this client's destroyed objects are used again after 999; 0 outside a room
    /// or when 999 of this client's objects are alive.
    virtual std::int32_t AllocateViewId() = 0;
    /// The creator builds its own copy itself; others receive OnInstantiate, late joiners too.
    virtual void SendInstantiate(const InstantiateInfo& info) = 0;
    /// By the owner or the master client. The sender removes its own copy itself; the others
    /// receive OnDestroy, and clients that join later never see the object.
    virtual void SendDestroy(std::int32_t viewId) = 0;
    /// All and AllBuffered are not echoed to the sender (it runs the call itself);
    /// AllBufferedViaServer comes back to the sender too. Calls from one client keep their order.
    virtual void SendRemoteCall(const RemoteCall& call) = 0;
    virtual void SendSync(std::int32_t viewId, const NetArgs& state) = 0;

    /// Incoming packets that failed to decode and were dropped.
    virtual std::uint64_t DroppedPackets() const = 0;
};

}  // namespace vantrel::platform
