#pragma once
// The client half of the room protocol, shared by both transports: the client state machine, the
// room and lobby state as last told by the server, local checks before sending, and the decoding
// of every server packet into listener events.
//
// A transport derives from SessionClient and supplies four hooks: open, close, send and poll.
// Every packet in both directions goes through the protocol's encoder and decoder.
//
// Threading: every public call, every hook call and every listener callback happens on the
// thread that owns the client (the game's main thread). A transport that runs a network thread
// hands its packets over in TransportPoll. A client must not be destroyed inside its own
// listener callbacks.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/room.h"
#include "services/room/protocol.h"
#include "services/room/room_core.h"

namespace vantrel::room {

class SessionClient : public platform::RoomClient {
  public:
    ~SessionClient() override;

    void SetListener(platform::RoomListener* listener) override { listener_ = listener; }
    void Service() override;

    void Connect(const std::string& nickname, const std::string& userId) override;
    void Disconnect() override;
    platform::ClientState State() const override { return state_; }
    bool IsConnected() const override;
    void SetNickname(const std::string& nickname) override;
    const std::string& Nickname() const override { return nickname_; }
    const std::string& UserId() const override { return userId_; }
    const std::string& SessionTicket() const override { return sessionTicket_; }

    void JoinLobby() override;
    void LeaveLobby() override;
    bool InLobby() const override { return inLobby_; }
    const std::vector<platform::RoomInfo>& RoomList() const override { return roomList_; }
    void CreateRoom(const std::string& name, const platform::RoomOptions& options) override;
    void JoinRoom(const std::string& name, const std::string& password) override;
    void JoinRandomRoom() override;
    void CheckRoomPassword(const std::string& name, const std::string& password) override;
    void LeaveRoom() override;
    void RejoinRoom(const platform::RejoinTicket& ticket) override;
    const platform::RejoinTicket& Ticket() const override { return ticket_; }
    void CloseSeats() override;
    bool InRoom() const override { return state_ == platform::ClientState::Joined; }
    const platform::CurrentRoom* Room() const override;
    std::int32_t LocalActor() const override { return Room() ? localActor_ : 0; }
    bool IsMasterClient() const override;
    void SetRoomOpen(bool open) override;
    void SetRoomVisible(bool visible) override;
    void SetRoomProperties(const platform::Properties& changed) override;
    void LoadRoomScene(const std::string& scene) override;
    void RequestInvitation() override;

    std::int32_t AllocateViewId() override;
    void SendInstantiate(const platform::InstantiateInfo& info) override;
    void SendDestroy(std::int32_t viewId) override;
    void SendRemoteCall(const platform::RemoteCall& call) override;
    void SendSync(std::int32_t viewId, const platform::NetArgs& state) override;

    std::uint64_t DroppedPackets() const override { return dropped_; }

  protected:
    /// `log` may be empty. `helloVersion` is the protocol version this client announces.
    explicit SessionClient(LogFn log, std::uint16_t helloVersion = kProtocolVersion);

    /// What the transport hands to the session, in arrival order.
    struct Inbound {
        enum class Kind : std::uint8_t {
            Opened,  // the connection is up: the session logs in
            Packet,  // one packet from the server
            Closed,  // the connection is gone (no further packets follow)
        };
        Kind kind = Kind::Packet;
        SharedBytes bytes;
        platform::DisconnectCause cause = platform::DisconnectCause::None;
        /// Set by the session: the connection it came from (items of one closed for a redirect
        /// are dropped, its server's goodbye among them).
        std::uint64_t link = 0;
    };
    enum class OpenResult : std::uint8_t {
        Failed,   // cannot connect at all: the session reports ExceptionOnConnect
        Pending,  // connecting: an Opened or Closed item follows
        Open,     // connected at once: the session logs in right away
    };

    /// Starts connecting. Called only while disconnected.
    virtual OpenResult TransportOpen() = 0;
    /// Drops the connection at once; nothing more is polled from it. Safe to call when closed.
    virtual void TransportClose() = 0;
    /// Queues one packet for the server.
    virtual void TransportSend(SharedBytes bytes, Channel channel) = 0;
    /// Appends what has arrived since the last poll. Called at the start of every Service().
    virtual void TransportPoll(std::deque<Inbound>& inbox) = 0;
    /// The next TransportOpen goes to `host`:`port` instead (the server sent this client to
    /// another of its cores). False when this transport cannot go elsewhere.
    virtual bool TransportRetarget(const std::string& host, std::uint16_t port) { return false; }
    /// The next TransportOpen goes to the address the transport was made with.
    virtual void TransportResetTarget() {}

    void LogLine(LogLevel level, const std::string& line) const;

  private:
    struct LocalEvent {
        std::function<void()> run;
    };
    using Item = std::variant<Inbound, LocalEvent>;

    void Process(Inbound& item);
    /// Opens the transport and logs in once it is up (a failure arrives as a Closed item).
    void OpenTransport();
    void SendHello();
    void Queue(std::function<void()> event);
    void ResetRoom();
    void ResetSession();
    bool CheckedInRoom(const char* what);
    bool CheckedMaster(const char* what);
    void RefuseLocally(platform::RoomError error, const std::string& message);
    platform::ClientState StateOutsideRoom() const;

    template <class M>
    bool Send(const M& message);
    /// Sends the packet `bytes` of `type`, or refuses it locally when encoding it failed.
    bool SendEncoded(MessageType type, WireError error, SharedBytes bytes);

    void Apply(msg::Welcome& m);
    void Apply(msg::Goodbye& m);
    void Apply(msg::Refused& m);
    void Apply(msg::JoinedLobby& m);
    void Apply(msg::LeftLobby& m);
    void Apply(msg::RoomList& m);
    void Apply(msg::CreatedRoom& m);
    void Apply(msg::JoinedRoom& m);
    void Apply(msg::LeftRoom& m);
    void Apply(msg::PlayerEntered& m);
    void Apply(msg::PlayerLeft& m);
    void Apply(msg::RoomFlags& m);
    void Apply(msg::RoomPropertiesChanged& m);
    void Apply(msg::SceneChanged& m);
    void Apply(msg::Instantiated& m);
    void Apply(msg::Destroyed& m);
    void Apply(msg::RemoteCallFrom& m);
    void Apply(msg::SyncFrom& m);
    void Apply(msg::InvitationTicket& m);
    void Apply(msg::SeatKey& m);
    void Apply(msg::PlayerAway& m);
    void Apply(msg::PlayerBack& m);
    void Apply(msg::MatchResult& m);
    platform::PlayerInfo PlayerOf(std::int32_t actor) const;
    void Apply(msg::Redirect& m);
    /// Sends the join or create request being redirected, on the new connection.
    void SendPendingJoin();
    /// The join or create request failed: its own failure event, with the state outside a room.
    void FailPendingJoin(platform::RoomError error, const std::string& message);
    void Apply(msg::PasswordChecked& m);

    LogFn log_;
    std::uint16_t helloVersion_;
    platform::RoomListener* listener_ = nullptr;
    std::deque<Item> inbox_;
    std::deque<Inbound> polled_;
    std::uint64_t link_ = 0;  // the current connection's number, for Inbound::link

    platform::ClientState state_ = platform::ClientState::PeerCreated;
    platform::DisconnectCause goodbyeCause_ = platform::DisconnectCause::None;
    std::string nickname_;
    std::string userId_;         // the service's answer at the last login
    std::string sessionTicket_;  // given to the last Connect
    bool inLobby_ = false;
    std::vector<platform::RoomInfo> roomList_;
    std::vector<platform::RoomInfo> pendingList_;  // parts of a list still arriving
    bool pendingReplace_ = false;

    RoomId roomId_ = 0;
    std::int32_t localActor_ = 0;
    platform::CurrentRoom room_;
    std::set<std::int32_t> ownViews_;  // live objects this client created
    std::int32_t nextViewCounter_ = 1;
    bool warnedOutsideRoom_ = false;
    platform::RejoinTicket ticket_;  // kept across disconnects

    std::uint64_t dropped_ = 0;

    /// The room request under way, kept so that it can be asked again at another address.
    struct PendingJoin {
        MessageType original = MessageType::CreateRoom;
        msg::CreateRoom create;  // original CreateRoom
        msg::JoinRoom join;      // original JoinRoom, or the room a random join was sent to
        int redirects = 0;
        bool redirecting = false;  // connecting to the new address
        bool rejoinLobby = false;  // was in the lobby: stays in it there
    };
    std::optional<PendingJoin> pending_;
};

}  // namespace vantrel::room
