/*
 * Keeps the client's side of a connection to the room service: login, lobby, rooms and the traffic
 * inside a room. Requests check state_, then encode and send. Answers arrive only through Service,
 * which moves transport events into inbox_ and gives each decoded packet to the Apply overload for
 * its message; that updates state_, room_ and the lobby list and then tells listener_. Refusals
 * found locally go through inbox_ too, so they do not reach the listener from inside the refused
 * call. A create or join is remembered in pending_, to be repeated at another address after a
 * Redirect.
 */
#include "services/room/client_session.h"

#include <algorithm>
#include <utility>

namespace vantrel::room {

using platform::ClientState;
using platform::DisconnectCause;
using platform::RoomError;

namespace {

// Apply(Goodbye) stores this result until the connection closes. Every reason other than a version
// mismatch is reported as ServerClosed.
DisconnectCause CauseOf(CloseReason reason) {
    return reason == CloseReason::VersionMismatch ? DisconnectCause::VersionMismatch
                                                  : DisconnectCause::ServerClosed;
}

}  // namespace

SessionClient::SessionClient(LogFn log, std::uint16_t helloVersion)
    : log_(std::move(log)), helloVersion_(helloVersion) {}

SessionClient::~SessionClient() = default;

void SessionClient::LogLine(LogLevel level, const std::string& line) const {
    if (log_) log_(level, "room client: " + line);
}

// Delivery ---------------------------------------------------------------------------------------

void SessionClient::Service() {
    // Each event is stamped with the current link_ as it enters inbox_. A Redirect handled later
    // in the same round raises link_, and Process then drops whatever came from the connection
    // that was left. Closed events that this class puts into polled_ itself take the same way on
    // the next Service, behind anything already waiting in inbox_.
    TransportPoll(polled_);
    while (!polled_.empty()) {
        polled_.front().link = link_;
        inbox_.emplace_back(std::move(polled_.front()));
        polled_.pop_front();
    }
    // Only what is here now: events queued by the listener's own calls wait for the next frame.
    std::size_t n = inbox_.size();
    // The empty test is needed besides the count, because a listener may call Disconnect, which
    // clears inbox_ in the middle of this loop.
    for (std::size_t i = 0; i < n && !inbox_.empty(); ++i) {
        // The item is moved out before it runs, since its handler may append to inbox_ or clear
        // it.
        Item item = std::move(inbox_.front());
        inbox_.pop_front();
        if (auto* local = std::get_if<LocalEvent>(&item)) {
            local->run();
        } else {
            Process(std::get<Inbound>(item));
        }
    }
}

void SessionClient::Queue(std::function<void()> event) {
    inbox_.emplace_back(LocalEvent{std::move(event)});
}

void SessionClient::Process(Inbound& item) {
    if (item.link != link_) return;  // from a connection left for another address
    switch (item.kind) {
        case Inbound::Kind::Opened:
            // A fresh connection needs a login in two cases: a first Connect, and a redirected
            // join, during which state_ stays Joining.
            if (state_ == ClientState::ConnectingToMaster || (pending_ && pending_->redirecting))
                SendHello();
            return;
        case Inbound::Kind::Closed: {
            TransportClose();
            // The session has already ended here, so a late close must not be reported a second
            // time.
            if (state_ == ClientState::Disconnected || state_ == ClientState::PeerCreated) return;
            // A Goodbye that came before the close knows the cause better than the transport does:
            // after a version mismatch the listener gets VersionMismatch and not item.cause.
            DisconnectCause cause =
                goodbyeCause_ != DisconnectCause::None ? goodbyeCause_ : item.cause;
            LogLine(LogLevel::Info, "disconnected: " + std::string(platform::ToString(cause)));
            // The reset comes first so that the listener sees a finished session and can call
            // Connect from OnDisconnected; in a state such as Joined, Connect would be ignored.
            ResetSession();
            if (listener_) listener_->OnDisconnected(cause);
            return;
        }
        case Inbound::Kind::Packet:
            break;
    }
    if (!item.bytes) return;
    auto decoded = DecodeServerMessage(*item.bytes);
    if (!decoded.Ok()) {
        ++dropped_;
        LogLine(LogLevel::Warning,
                "dropped a malformed packet: " + std::string(ToString(decoded.error)) + " " +
                    decoded.field + " (" + std::to_string(item.bytes->size()) + " bytes)");
        return;
    }
    // The message is passed as a non-const reference, so a handler may move parts out of it, as
    // the ones for JoinedRoom and RoomList do.
    std::visit([&](auto& m) { Apply(m); }, decoded.message);
}

// Forgets the room but leaves ticket_ alone, as ResetSession does too, so the room name, actor and
// key of the last seat outlive a lost connection. Clearing warnedOutsideRoom_ allows one new
// warning after the next room.
void SessionClient::ResetRoom() {
    room_ = {};
    roomId_ = 0;
    localActor_ = 0;
    ownViews_.clear();
    nextViewCounter_ = 1;
    warnedOutsideRoom_ = false;
}

void SessionClient::ResetSession() {
    pending_.reset();
    state_ = ClientState::Disconnected;
    goodbyeCause_ = DisconnectCause::None;
    inLobby_ = false;
    roomList_.clear();
    pendingList_.clear();
    pendingReplace_ = false;
    ResetRoom();
}

// Connection -------------------------------------------------------------------------------------

bool SessionClient::IsConnected() const {
    // Relies on the order of ClientState: the lobby states, Joining, Joined and Leaving must lie
    // between these two bounds. Once this holds, the methods below read state_ >= Joining as being
    // on the way into a room, in it or on the way out, so a new state has to be placed with both
    // tests in mind.
    return state_ >= ClientState::ConnectedToMaster && state_ <= ClientState::Leaving;
}

// A login starts only from PeerCreated or Disconnected. When already connected outside a room, the
// old ticket is kept, the nickname is passed on and OnConnectedToMaster is queued again, so a
// caller that waits for that event still gets it. In the remaining states, Disconnecting among
// them, the call leaves only a log line.
void SessionClient::Connect(const std::string& nickname, const std::string& sessionTicket) {
    switch (state_) {
        case ClientState::PeerCreated:
        case ClientState::Disconnected:
            break;
        case ClientState::ConnectedToMaster:
        case ClientState::JoiningLobby:
        case ClientState::JoinedLobby:
            // The service keeps the user of the login: so does this client.
            if (sessionTicket != sessionTicket_)
                LogLine(LogLevel::Info, "already connected: the login's user stays in use");
            SetNickname(nickname);
            // The connection may end before this event runs, so IsConnected is asked again at that
            // point.
            Queue([this] {
                if (listener_ && IsConnected()) listener_->OnConnectedToMaster();
            });
            return;
        default:
            LogLine(LogLevel::Warning,
                    "Connect ignored while " + std::string(platform::ToString(state_)));
            return;
    }
    nickname_ = nickname;
    sessionTicket_ = sessionTicket;
    goodbyeCause_ = DisconnectCause::None;
    state_ = ClientState::ConnectingToMaster;
    TransportResetTarget();
    OpenTransport();
}

void SessionClient::OpenTransport() {
    switch (TransportOpen()) {
        case OpenResult::Open:
            SendHello();
            break;
        case OpenResult::Pending:
            break;
        case OpenResult::Failed:
            // A failed attempt is treated like a lost connection: Process handles the Closed event
            // on the next Service, resets the session and calls OnDisconnected, so the caller of
            // Connect is not called back before Connect returns.
            polled_.push_back(
                Inbound{Inbound::Kind::Closed, nullptr, DisconnectCause::ExceptionOnConnect});
            break;
    }
}

// The first problem found decides both text and error: a bad nickname gives InvalidRequest, a
// missing or overlong ticket NotAuthenticated. The refusal is queued in inbox_ and the close in
// polled_, so the listener learns the reason before it gets OnDisconnected.
void SessionClient::SendHello() {
    std::string problem = NicknameProblem(nickname_);
    if (!problem.empty()) problem = "the nickname " + problem;
    RoomError error = RoomError::InvalidRequest;
    if (problem.empty() && sessionTicket_.empty()) {
        // Without one the service cannot tell who this is and would only refuse.
        problem = "no session ticket: log in to the game first";
        error = RoomError::NotAuthenticated;
    }
    if (problem.empty() && sessionTicket_.size() > kMaxSessionTicketBytes) {
        problem = "the session ticket is too long";
        error = RoomError::NotAuthenticated;
    }
    if (problem.empty() && Send(msg::Hello{kProtocolMagic, helloVersion_, nickname_, sessionTicket_}))
        return;
    // A login the server would refuse: the connection cannot be used.
    if (problem.empty()) problem = "the nickname is too long";
    LogLine(LogLevel::Error, "cannot log in: " + problem);
    Queue([this, problem, error] {
        if (listener_) listener_->OnOperationRefused(error, problem);
    });
    TransportClose();
    polled_.push_back(Inbound{Inbound::Kind::Closed, nullptr, DisconnectCause::ExceptionOnConnect});
}

void SessionClient::Disconnect() {
    if (state_ == ClientState::PeerCreated || state_ == ClientState::Disconnected ||
        state_ == ClientState::Disconnecting)
        return;
    // Emptying both queues means that nothing received or queued before this call reaches the
    // listener any more, local refusals included. The session itself is reset only when the event
    // queued below runs; until then state_ is Disconnecting and a new Connect is ignored.
    TransportClose();
    inbox_.clear();
    polled_.clear();
    state_ = ClientState::Disconnecting;
    Queue([this] {
        if (state_ != ClientState::Disconnecting) return;
        ResetSession();
        if (listener_) listener_->OnDisconnected(DisconnectCause::ClientRequest);
    });
}

void SessionClient::SetNickname(const std::string& nickname) {
    if (std::string problem = NicknameProblem(nickname); !problem.empty()) {
        // Kept for the next Connect, whose login then says why it cannot go on.
        nickname_ = nickname;
        if (IsConnected()) RefuseLocally(RoomError::InvalidRequest, "the nickname " + problem);
        return;
    }
    // Without a connection the name is only stored, and the Hello of the next login carries it.
    nickname_ = nickname;
    if (IsConnected()) Send(msg::SetNickname{nickname_});
}

// Lobby and rooms --------------------------------------------------------------------------------

ClientState SessionClient::StateOutsideRoom() const {
    // inLobby_ is kept apart from state_ because a room request changes state_ to Joining while
    // the client is still in the lobby. If that request is refused, this leads back to JoinedLobby
    // without a new JoinLobby.
    return inLobby_ ? ClientState::JoinedLobby : ClientState::ConnectedToMaster;
}

void SessionClient::JoinLobby() {
    if (state_ == ClientState::JoinedLobby || state_ == ClientState::JoiningLobby) return;
    if (state_ != ClientState::ConnectedToMaster) {
        // Connected, but neither in ConnectedToMaster nor in a lobby state, leaves Joining, Joined
        // and Leaving, hence AlreadyInRoom.
        RefuseLocally(IsConnected() ? RoomError::AlreadyInRoom : RoomError::NotConnected,
                      "JoinLobby while " + std::string(platform::ToString(state_)));
        return;
    }
    state_ = ClientState::JoiningLobby;
    Send(msg::JoinLobby{});
}

void SessionClient::LeaveLobby() {
    // inLobby_ stays true until the server answers with LeftLobby, so room list updates are still
    // taken in the meantime.
    if (!inLobby_) return;
    Send(msg::LeaveLobby{});
}

void SessionClient::CreateRoom(const std::string& name, const platform::RoomOptions& options) {
    auto fail = [this](RoomError error, std::string text) {
        LogLine(LogLevel::Warning, "CreateRoom refused: " + text);
        Queue([this, error, text] {
            if (listener_) listener_->OnCreateRoomFailed(error, text);
        });
    };
    if (!IsConnected()) return fail(RoomError::NotConnected, "not connected");
    if (state_ >= ClientState::Joining) return fail(RoomError::AlreadyInRoom, "in a room");
    if (std::string problem = RoomNameProblem(name); !problem.empty())
        return fail(RoomError::InvalidRequest, "the room name " + problem);
    if (std::string problem = ValidateRoomOptions(options); !problem.empty())
        return fail(RoomError::InvalidRequest, "room options: " + problem);
    // state_ and pending_ change only after the request has been handed over, so a refused one
    // leaves the client where it was. The inLobby_ stored last in pending_ tells SendPendingJoin
    // and FailPendingJoin whether the lobby has to be restored after a redirect. JoinRoom follows
    // the same order.
    if (!Send(msg::CreateRoom{name, options})) return fail(RoomError::InvalidRequest, "too large");
    state_ = ClientState::Joining;
    pending_ = PendingJoin{MessageType::CreateRoom, {name, options}, {}, 0, false, inLobby_};
}

void SessionClient::JoinRoom(const std::string& name, const std::string& password) {
    auto fail = [this](RoomError error, std::string text) {
        LogLine(LogLevel::Warning, "JoinRoom refused: " + text);
        Queue([this, error, text] {
            if (listener_) listener_->OnJoinRoomFailed(error, text);
        });
    };
    if (!IsConnected()) return fail(RoomError::NotConnected, "not connected");
    if (state_ >= ClientState::Joining) return fail(RoomError::AlreadyInRoom, "in a room");
    if (std::string problem = RoomNameProblem(name); !problem.empty())
        return fail(RoomError::InvalidRequest, "the room name " + problem);
    if (password.size() > kMaxPasswordBytes) return fail(RoomError::InvalidRequest, "password");
    if (!Send(msg::JoinRoom{name, password})) return fail(RoomError::InvalidRequest, "request");
    state_ = ClientState::Joining;
    pending_ = PendingJoin{MessageType::JoinRoom, {}, {name, password}, 0, false, inLobby_};
}

// Works in any connected state, even inside a room, and changes neither state_ nor pending_. A
// local refusal gives the listener the room name and the error; the text goes to the log only.
void SessionClient::CheckRoomPassword(const std::string& name, const std::string& password) {
    auto fail = [this, name](RoomError error, std::string text) {
        LogLine(LogLevel::Warning, "CheckPassword refused: " + text);
        Queue([this, name, error] {
            if (listener_) listener_->OnRoomPasswordChecked(name, error);
        });
    };
    if (!IsConnected()) return fail(RoomError::NotConnected, "not connected");
    if (!IsValidName(name, kMaxRoomNameBytes)) return fail(RoomError::InvalidRequest, "room name");
    if (password.size() > kMaxPasswordBytes) return fail(RoomError::InvalidRequest, "password");
    if (!Send(msg::CheckPassword{name, password})) return fail(RoomError::InvalidRequest, "request");
}

void SessionClient::RejoinRoom(const platform::RejoinTicket& ticket) {
    auto fail = [this](RoomError error, std::string text) {
        LogLine(LogLevel::Warning, "RejoinRoom refused: " + text);
        Queue([this, error, text] {
            if (listener_) listener_->OnJoinRoomFailed(error, text);
        });
    };
    if (!IsConnected()) return fail(RoomError::NotConnected, "not connected");
    if (state_ >= ClientState::Joining) return fail(RoomError::AlreadyInRoom, "in a room");
    // A ticket becomes usable only when SeatKey has filled in its key. A ticket made by JoinedRoom
    // for a new seat has none yet and is refused here without asking the server.
    if (ticket.room.empty() || ticket.actor <= 0 || ticket.key.size() != kSeatKeyChars)
        return fail(RoomError::SeatRefused, "no seat to come back to");
    if (!Send(msg::RejoinRoom{ticket.room, ticket.actor, ticket.key}))
        return fail(RoomError::InvalidRequest, "request");
    state_ = ClientState::Joining;
}

void SessionClient::CloseSeats() {
    if (CheckedMaster("CloseSeats")) Send(msg::CloseSeats{roomId_});
}

void SessionClient::JoinRandomRoom() {
    auto fail = [this](RoomError error, std::string text) {
        LogLine(LogLevel::Warning, "JoinRandomRoom refused: " + text);
        Queue([this, error, text] {
            if (listener_) listener_->OnJoinRandomFailed(error, text);
        });
    };
    if (!IsConnected()) return fail(RoomError::NotConnected, "not connected");
    if (state_ >= ClientState::Joining) return fail(RoomError::AlreadyInRoom, "in a room");
    Send(msg::JoinRandomRoom{});
    state_ = ClientState::Joining;
    pending_ = PendingJoin{MessageType::JoinRandomRoom, {}, {}, 0, false, inLobby_};
}

void SessionClient::LeaveRoom() {
    if (state_ != ClientState::Joined) {
        LogLine(LogLevel::Warning,
                "LeaveRoom ignored while " + std::string(platform::ToString(state_)));
        return;
    }
    // Room() goes on returning the room while Leaving, so code that still reads it finds valid
    // data until the server's answer clears it.
    state_ = ClientState::Leaving;
    Send(msg::LeaveRoom{});
}

const platform::CurrentRoom* SessionClient::Room() const {
    bool inRoom = state_ == ClientState::Joined || state_ == ClientState::Leaving;
    return inRoom ? &room_ : nullptr;
}

bool SessionClient::IsMasterClient() const {
    // ResetRoom sets localActor_ to 0, and the handlers below treat a masterActor of 0 as no
    // master, so two zeros must not count as a match.
    return InRoom() && room_.masterActor == localActor_ && localActor_ != 0;
}

bool SessionClient::CheckedInRoom(const char* what) {
    if (state_ == ClientState::Joined) return true;
    // The arena may go on sending for a frame or two while leaving: say so once, not per frame.
    if (!warnedOutsideRoom_) {
        warnedOutsideRoom_ = true;
        LogLine(LogLevel::Warning, std::string(what) + " not sent: not in a room (" +
                                       std::string(platform::ToString(state_)) + ")");
    }
    return false;
}

bool SessionClient::CheckedMaster(const char* what) {
    // Order matters: outside a room this gives at most one warning, while a client in a room that
    // is not the master gets a refusal through the listener for each call.
    if (!CheckedInRoom(what)) return false;
    if (IsMasterClient()) return true;
    RefuseLocally(RoomError::NotMaster, std::string(what) + ": only the master client may do this");
    return false;
}

void SessionClient::RefuseLocally(RoomError error, const std::string& message) {
    LogLine(LogLevel::Warning, message);
    Queue([this, error, message] {
        if (listener_) listener_->OnOperationRefused(error, message);
    });
}

void SessionClient::SetRoomOpen(bool open) {
    // room_.isOpen is not changed here but when the server's RoomFlags arrives. Asking for the
    // value room_ already holds sends nothing.
    if (CheckedMaster("SetRoomOpen") && room_.isOpen != open) Send(msg::SetRoomOpen{roomId_, open});
}

void SessionClient::SetRoomVisible(bool visible) {
    if (CheckedMaster("SetRoomVisible") && room_.isVisible != visible)
        Send(msg::SetRoomVisible{roomId_, visible});
}

void SessionClient::SetRoomProperties(const platform::Properties& changed) {
    if (CheckedMaster("SetRoomProperties") && !changed.empty())
        Send(msg::SetRoomProperties{roomId_, changed});
}

void SessionClient::RequestInvitation() {
    if (!CheckedInRoom("RequestInvitation")) return;
    Send(msg::RequestInvitation{roomId_});
}

void SessionClient::Apply(msg::InvitationTicket& m) {
    if (listener_) listener_->OnInvitationTicket(m.roomName, m.ticket);
}

void SessionClient::LoadRoomScene(const std::string& scene) {
    if (!CheckedMaster("LoadRoomScene")) return;
    // Unlike the open and visible flags, the master's own copy changes at once. OnRoomSceneChanged
    // is not called from here; it follows a SceneChanged message.
    if (Send(msg::LoadScene{roomId_, scene})) room_.scene = scene;
}

// Networked objects ------------------------------------------------------------------------------

std::int32_t SessionClient::AllocateViewId() {
    if (!CheckedInRoom("AllocateViewId")) return 0;
    // Tries each counter once, starting after the last one given out, so a freed id is not reused
    // at once. With 1000 ids per actor, which the 999 in the message below fits, actor 3 gets
    // 3001, 3002 and so on to 3999; then 999 % 999 + 1 brings the counter back to 1. The result 0
    // means that no id was available.
    for (std::int32_t tries = 1; tries < kViewIdsPerActor; ++tries) {
        std::int32_t counter = nextViewCounter_;
        nextViewCounter_ = counter % (kViewIdsPerActor - 1) + 1;
        std::int32_t viewId = localActor_ * kViewIdsPerActor + counter;
        if (ownViews_.count(viewId) == 0) return viewId;
    }
    LogLine(LogLevel::Error, "no free view id: 999 objects of this client are alive");
    return 0;
}

void SessionClient::SendInstantiate(const platform::InstantiateInfo& info) {
    if (!CheckedInRoom("SendInstantiate")) return;
    // An id must lie in this actor's own range, and the first number of that range is refused too
    // because AllocateViewId starts counting at 1. With 1000 ids per actor, actor 3 may use 3001
    // but not 3000 or 4001.
    if (ActorOfViewId(info.viewId) != localActor_ || info.viewId % kViewIdsPerActor == 0) {
        RefuseLocally(RoomError::InvalidRequest, "SendInstantiate: view id " +
                                                     std::to_string(info.viewId) +
                                                     " was not allocated by this client");
        return;
    }
    // Only now does the id count as taken; AllocateViewId merely moves its counter on. SendDestroy
    // or a Destroyed message frees it again.
    if (Send(msg::Instantiate{roomId_, info})) ownViews_.insert(info.viewId);
}

void SessionClient::SendDestroy(std::int32_t viewId) {
    if (!CheckedInRoom("SendDestroy")) return;
    if (Send(msg::Destroy{roomId_, viewId})) ownViews_.erase(viewId);
}

void SessionClient::SendRemoteCall(const platform::RemoteCall& call) {
    if (!CheckedInRoom("SendRemoteCall")) return;
    // Remote calls and syncs are encoded straight from the caller's data, without a message struct
    // in between, and then share SendEncoded with all other requests.
    auto bytes = std::make_shared<Bytes>();
    WireError error = EncodeRemoteCall(roomId_, call, *bytes);
    SendEncoded(MessageType::RemoteCall, error, std::move(bytes));
}

void SessionClient::SendSync(std::int32_t viewId, const platform::NetArgs& state) {
    if (!CheckedInRoom("SendSync")) return;
    auto bytes = std::make_shared<Bytes>();
    WireError error = EncodeSync(roomId_, viewId, state, *bytes);
    SendEncoded(MessageType::Sync, error, std::move(bytes));
}

template <class M>
bool SessionClient::Send(const M& message) {
    auto bytes = std::make_shared<Bytes>();
    WireError error = EncodeMessage(message, *bytes);
    return SendEncoded(M::kType, error, std::move(bytes));
}

bool SessionClient::SendEncoded(MessageType type, WireError error, SharedBytes bytes) {
    // False means that nothing was sent and that an OnOperationRefused is queued. True means only
    // that the bytes were handed to the transport, on the channel chosen for this type, not that
    // the server has received them.
    if (error != WireError::None) {
        RefuseLocally(RoomError::InvalidRequest,
                      std::string(ToString(type)) + " not sent: " + std::string(ToString(error)));
        return false;
    }
    TransportSend(std::move(bytes), ChannelOf(type));
    return true;
}

// Server messages --------------------------------------------------------------------------------

void SessionClient::Apply(msg::Welcome& m) {
    userId_ = m.userId;
    // This login belongs to a join that moved to another address. state_ is still Joining and the
    // game was never told of a new connection, so the waiting request goes out and
    // OnConnectedToMaster is not called.
    if (pending_ && pending_->redirecting) {
        pending_->redirecting = false;
        SendPendingJoin();
        return;
    }
    if (state_ != ClientState::ConnectingToMaster) return;
    state_ = ClientState::ConnectedToMaster;
    if (listener_) listener_->OnConnectedToMaster();
}

void SessionClient::Apply(msg::Goodbye& m) {
    goodbyeCause_ = CauseOf(m.reason);
}

void SessionClient::Apply(msg::Refused& m) {
    LogLine(LogLevel::Warning, std::string(ToString(m.request)) + " refused by the server: " +
                                   std::string(platform::ToString(m.error)) + " (" + m.message +
                                   ")");
    if (m.request == MessageType::Hello && state_ == ClientState::ConnectingToMaster) {
        // The server will not log this client in: say why, then the connection ends.
        std::string reason = "login refused: " + m.message;
        if (listener_) listener_->OnOperationRefused(m.error, reason);
        // The Closed event is handled on the next Service, so OnDisconnected follows the refusal
        // reported above.
        TransportClose();
        polled_.push_back(
            Inbound{Inbound::Kind::Closed, nullptr, DisconnectCause::ExceptionOnConnect});
        return;
    }
    bool joinRequest = m.request == MessageType::CreateRoom || m.request == MessageType::JoinRoom ||
                       m.request == MessageType::JoinRandomRoom || m.request == MessageType::RejoinRoom;
    if (joinRequest && state_ == ClientState::Joining && pending_) {
        // After a redirect a random join is asked again as a join by name: report it as what the
        // game asked for.
        FailPendingJoin(m.error, m.message);
        return;
    }
    // Reached when no PendingJoin exists, as after RejoinRoom, which keeps none. The client goes
    // back to the lobby if it was in one, and the switch below reports OnJoinRoomFailed.
    if (joinRequest && state_ == ClientState::Joining) state_ = StateOutsideRoom();
    if (m.request == MessageType::JoinLobby && state_ == ClientState::JoiningLobby)
        state_ = ClientState::ConnectedToMaster;
    if (m.request == MessageType::LeaveRoom && state_ == ClientState::Leaving) {
        // The server has us in no room: leaving is done.
        ResetRoom();
        state_ = ClientState::ConnectedToMaster;
        if (listener_) listener_->OnLeftRoom();
        return;
    }
    if (!listener_) return;
    switch (m.request) {
        case MessageType::CreateRoom:
            listener_->OnCreateRoomFailed(m.error, m.message);
            break;
        case MessageType::JoinRoom:
        case MessageType::RejoinRoom:
            listener_->OnJoinRoomFailed(m.error, m.message);
            break;
        case MessageType::JoinRandomRoom:
            listener_->OnJoinRandomFailed(m.error, m.message);
            break;
        case MessageType::CheckPassword:
            listener_->OnRoomPasswordChecked("", m.error);
            break;
        default:
            listener_->OnOperationRefused(m.error, m.message);
            break;
    }
}

void SessionClient::Apply(msg::JoinedLobby&) {
    if (pending_ && state_ == ClientState::Joining && pending_->rejoinLobby) {
        // Back in the lobby at the new address, quietly: the game never left it.
        inLobby_ = true;
        return;
    }
    // An answer that arrives after the game has already asked for a room is ignored, so it cannot
    // overwrite Joining or Joined.
    if (!IsConnected() || state_ >= ClientState::Joining) return;
    inLobby_ = true;
    state_ = ClientState::JoinedLobby;
    if (listener_) listener_->OnJoinedLobby();
}

void SessionClient::Apply(msg::LeftLobby&) {
    if (!inLobby_) return;
    inLobby_ = false;
    roomList_.clear();
    pendingList_.clear();
    if (state_ == ClientState::JoinedLobby) state_ = ClientState::ConnectedToMaster;
    if (listener_) listener_->OnLeftLobby();
}

void SessionClient::Apply(msg::RoomList& m) {
    if (!inLobby_) return;
    // A list may come in several parts, which collect in pendingList_ until one arrives with more
    // unset. A part with replace discards what was collected so far, and pendingReplace_ remembers
    // it for the last part, so roomList_ does not change halfway through.
    if (m.replace) {
        pendingList_.clear();
        pendingReplace_ = true;
    }
    std::move(m.rooms.begin(), m.rooms.end(), std::back_inserter(pendingList_));
    if (m.more) return;
    if (pendingReplace_) roomList_.clear();
    // Applies the parts by room name. If the list holds A and B and the update removes A and adds
    // C, the result is B and C, while the listener receives just the two changes. Removing an
    // unknown room has no effect.
    for (const platform::RoomInfo& info : pendingList_) {
        auto it = std::find_if(roomList_.begin(), roomList_.end(),
                               [&](const platform::RoomInfo& r) { return r.name == info.name; });
        if (info.removed) {
            if (it != roomList_.end()) roomList_.erase(it);
        } else if (it != roomList_.end()) {
            *it = info;
        } else {
            roomList_.push_back(info);
        }
    }
    // The update is moved to a local and the members are put in order before the callback, so the
    // listener's calls cannot disturb the vector it is reading.
    std::vector<platform::RoomInfo> update = std::move(pendingList_);
    pendingList_.clear();
    pendingReplace_ = false;
    if (listener_) listener_->OnRoomListUpdate(update);
}

void SessionClient::Apply(msg::CreatedRoom&) {
    // state_ is still Joining at this point, so Room() returns null; the room's data comes with
    // JoinedRoom.
    if (state_ == ClientState::Joining && listener_) listener_->OnCreatedRoom();
}

void SessionClient::Apply(msg::JoinedRoom& m) {
    if (state_ != ClientState::Joining) {
        LogLine(LogLevel::Warning, "JoinedRoom while " + std::string(platform::ToString(state_)));
        return;
    }
    // Clears what a former room left, view ids included, before the new values are stored. All
    // fields and state_ are set before OnJoinedRoom, because the listener may query the room or
    // send into it from that callback.
    ResetRoom();
    inLobby_ = false;
    roomList_.clear();
    pendingList_.clear();
    roomId_ = m.roomId;
    localActor_ = m.localActor;
    room_ = std::move(m.room);
    state_ = ClientState::Joined;
    // A rejoin keeps its secret; a new seat's follows in SeatKey.
    if (ticket_.room != room_.name || ticket_.actor != localActor_) ticket_ = {room_.name, localActor_, {}};
    // The request has been met. A stale entry here would make a later refusal look like the
    // failure of this join.
    pending_.reset();
    if (listener_) listener_->OnJoinedRoom();
}

void SessionClient::Apply(msg::SeatKey& m) {
    if (!InRoom() || m.roomId != roomId_) return;
    // The key completes the ticket that JoinedRoom prepared, and its arrival also tells the
    // listener that the replay is over. A key for another room is dropped above, since it would
    // spoil the ticket of the present seat.
    ticket_.key = m.key;
    if (listener_) listener_->OnReplayDone();
}

// An unknown actor gives a record with just its number, so callers always have something to
// report.
platform::PlayerInfo SessionClient::PlayerOf(std::int32_t actor) const {
    auto it = std::find_if(room_.players.begin(), room_.players.end(),
                           [&](const platform::PlayerInfo& p) { return p.actorNumber == actor; });
    return it != room_.players.end() ? *it : platform::PlayerInfo{actor, {}, {}};
}

void SessionClient::Apply(msg::PlayerAway& m) {
    if (!InRoom()) return;
    // The player stays in room_.players while away and is only marked here, once even if the
    // message is repeated. PlayerLeft is what removes it.
    if (std::find(room_.awayActors.begin(), room_.awayActors.end(), m.actor) == room_.awayActors.end())
        room_.awayActors.push_back(m.actor);
    // The master may change when a player goes away. The new one is stored before either callback,
    // and the old number is kept to detect the change.
    std::int32_t oldMaster = room_.masterActor;
    room_.masterActor = m.masterActor;
    if (listener_) listener_->OnPlayerAway(PlayerOf(m.actor));
    // InRoom and listener_ are asked again because the callback just above may have ended the
    // session or replaced the listener.
    if (m.masterActor != oldMaster && m.masterActor != 0 && InRoom() && listener_)
        listener_->OnMasterClientSwitched(PlayerOf(m.masterActor));
}

void SessionClient::Apply(msg::PlayerBack& m) {
    if (!InRoom()) return;
    // The master is left as it is: a returning player does not get the role back through this
    // message.
    std::erase(room_.awayActors, m.actor);
    if (listener_) listener_->OnPlayerBack(PlayerOf(m.actor));
}

void SessionClient::Apply(msg::MatchResult& m) {
    if (m.roomId == 0) {
        // Kept for this player while it was away: whatever it does now, it is this player's.
        LogLine(LogLevel::Info, "received the result of a match that ended while this player was away");
        if (listener_) listener_->OnMatchResult({m.payload, m.signature}, true);
        return;
    }
    // Only the room this client is in: a result that overtook a leave is another room's.
    if (!InRoom() || m.roomId != roomId_) return;
    if (listener_) listener_->OnMatchResult({m.payload, m.signature}, false);
}

void SessionClient::Apply(msg::LeftRoom&) {
    // Accepted in Joined as well, so the server can end the stay without a LeaveRoom from this
    // client. The next state is always ConnectedToMaster, since joining the room had already ended
    // the lobby.
    if (state_ != ClientState::Joined && state_ != ClientState::Leaving) return;
    ResetRoom();
    state_ = ClientState::ConnectedToMaster;
    if (listener_) listener_->OnLeftRoom();
}

void SessionClient::Apply(msg::PlayerEntered& m) {
    if (!InRoom()) return;
    room_.players.push_back(m.player);
    if (listener_) listener_->OnPlayerEnteredRoom(m.player);
}

void SessionClient::Apply(msg::PlayerLeft& m) {
    if (!InRoom()) return;
    auto it = std::find_if(room_.players.begin(), room_.players.end(),
                           [&](const platform::PlayerInfo& p) { return p.actorNumber == m.actor; });
    // The record is copied before the entry is erased, so the listener still gets the player's
    // details; for an unknown actor it gets only the number.
    platform::PlayerInfo left{m.actor, {}, {}};
    if (it != room_.players.end()) {
        left = *it;
        room_.players.erase(it);
    }
    std::erase(room_.awayActors, m.actor);
    // If actor 1 was master and leaves, and the message names actor 2, the listener gets
    // OnPlayerLeftRoom for 1 and then OnMasterClientSwitched for 2. With the same master, or 0,
    // only the first call is made.
    std::int32_t oldMaster = room_.masterActor;
    // The new master is known before the leave is reported: handlers ask IsMasterClient().
    room_.masterActor = m.masterActor;
    if (listener_) listener_->OnPlayerLeftRoom(left);
    if (m.masterActor != oldMaster && m.masterActor != 0 && InRoom() && listener_) {
        auto master = std::find_if(
            room_.players.begin(), room_.players.end(),
            [&](const platform::PlayerInfo& p) { return p.actorNumber == m.masterActor; });
        platform::PlayerInfo info =
            master != room_.players.end() ? *master : platform::PlayerInfo{m.masterActor, {}, {}};
        listener_->OnMasterClientSwitched(info);
    }
}

void SessionClient::Apply(msg::RoomFlags& m) {
    if (!InRoom()) return;
    // The flags change without a callback; the game sees them when it next reads the room.
    room_.isOpen = m.open;
    room_.isVisible = m.visible;
}

void SessionClient::Apply(msg::RoomPropertiesChanged& m) {
    if (!InRoom()) return;
    // Only the keys in the message are touched and the rest keep their values. The listener
    // likewise receives the changed keys alone.
    for (auto& [key, value] : m.changed) room_.customProperties[key] = value;
    if (listener_) listener_->OnRoomPropertiesUpdate(m.changed);
}

void SessionClient::Apply(msg::SceneChanged& m) {
    if (!InRoom()) return;
    room_.scene = m.scene;
    if (listener_) listener_->OnRoomSceneChanged(m.scene);
}

void SessionClient::Apply(msg::Instantiated& m) {
    if (InRoom() && listener_) listener_->OnInstantiate(m.info);
}

void SessionClient::Apply(msg::Destroyed& m) {
    if (!InRoom()) return;
    // Frees the id for AllocateViewId if it was one of this client's; for objects of other actors
    // the erase does nothing.
    ownViews_.erase(m.viewId);
    if (listener_) listener_->OnDestroy(m.viewId);
}

void SessionClient::Apply(msg::RemoteCallFrom& m) {
    if (InRoom() && listener_) listener_->OnRemoteCall(m.call);
}

void SessionClient::Apply(msg::PasswordChecked& m) {
    if (listener_) listener_->OnRoomPasswordChecked(m.name, m.result);
}

void SessionClient::Apply(msg::SyncFrom& m) {
    // States travel apart from everything else and may belong to a room already left.
    if (InRoom() && m.roomId == roomId_ && listener_)
        listener_->OnSync(m.viewId, m.senderActor, m.state);
}

}  // namespace vantrel::room

namespace vantrel::room {

void SessionClient::Apply(msg::Redirect& m) {
    // A redirect makes sense only for a waiting request. While redirecting is set, the new address
    // has not yet confirmed the login, so a second one is ignored.
    if (state_ != ClientState::Joining || !pending_ || pending_->redirecting) {
        LogLine(LogLevel::Warning, "Redirect while " + std::string(platform::ToString(state_)));
        return;
    }
    // Each core sends on at most once per request; more means the cores disagree.
    constexpr int kMaxRedirects = 3;
    // The count is raised before the test, so redirects 1, 2 and 3 are followed and the 4th fails
    // the join.
    if (++pending_->redirects > kMaxRedirects) {
        FailPendingJoin(RoomError::RoomNotFound, "sent on too many times");
        return;
    }
    // A random join becomes a join by name, for the room the server picked. pending_->original
    // stays JoinRandomRoom, so a failure is still reported through OnJoinRandomFailed.
    if (m.request == MessageType::JoinRandomRoom || m.request == MessageType::JoinRoom)
        pending_->join.name = m.roomName;
    if (m.request == MessageType::JoinRandomRoom) pending_->join.password.clear();
    LogLine(LogLevel::Info, std::string(ToString(m.request)) + " goes on at " + m.host + ":" +
                                std::to_string(m.port));
    TransportClose();
    // What that connection still delivers (the server closes it once the Redirect is out)
    // is no longer news.
    ++link_;
    if (!TransportRetarget(m.host, m.port)) {
        FailPendingJoin(RoomError::RoomNotFound, "the room lives at another address");
        return;
    }
    // Process and Apply(Welcome) look at this flag to log in and to repeat the request, as state_
    // stays Joining throughout.
    pending_->redirecting = true;
    // Lobby membership ended with the old connection. rejoinLobby in pending_ still remembers it,
    // and the list is emptied because the new address sends its own.
    inLobby_ = false;
    roomList_.clear();
    pendingList_.clear();
    // If the new address cannot be reached, the Closed event resets the session, and the game gets
    // OnDisconnected and not a failed join.
    OpenTransport();
}

void SessionClient::SendPendingJoin() {
    // The lobby request goes first, so its answer normally arrives while the join is still
    // waiting, and Apply(JoinedLobby) can take it without telling the game.
    if (pending_->rejoinLobby) Send(msg::JoinLobby{});
    pending_->create.placed = true;
    // A create is repeated with its full options; both kinds of join use the name that Redirect
    // stored.
    bool sent = pending_->original == MessageType::CreateRoom ? Send(pending_->create)
                                                              : Send(pending_->join);
    if (!sent) FailPendingJoin(RoomError::InvalidRequest, "could not ask again");
}

void SessionClient::FailPendingJoin(RoomError error, const std::string& message) {
    // Copied before the reset, because pending_ must be empty when the listener is called: it may
    // start another create or join from the callback, and that one sets pending_ anew.
    MessageType original = pending_ ? pending_->original : MessageType::JoinRoom;
    bool wasInLobby = pending_ && pending_->rejoinLobby;
    pending_.reset();
    if (state_ == ClientState::Joining) {
        // Redirect cleared inLobby_, so it is restored here for StateOutsideRoom to give
        // JoinedLobby again. state_ leaves Joining before the callback, or a new attempt made
        // there would be refused as AlreadyInRoom.
        if (wasInLobby) inLobby_ = true;
        state_ = StateOutsideRoom();
    }
    if (!listener_) return;
    switch (original) {
        case MessageType::CreateRoom:
            listener_->OnCreateRoomFailed(error, message);
            break;
        case MessageType::JoinRandomRoom:
            listener_->OnJoinRandomFailed(error, message);
            break;
        default:
            listener_->OnJoinRoomFailed(error, message);
            break;
    }
}

}  // namespace vantrel::room
