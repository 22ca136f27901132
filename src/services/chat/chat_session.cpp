/*
 * Turns the game's calls into encoded requests, and the server's packets into channel contents and
 * listener events. Connect opens the transport; once it is open, Process sends a Hello, and the
 * Welcome that answers it makes the session ready for requests. Service drives the incoming side:
 * it runs queued local events, then passes polled items to Process, which decodes packets and
 * picks an Apply overload. Endings meet in Finish, which clears the user id and channels before it
 * tells the listener.
 */
#include "services/chat/chat_session.h"

#include <algorithm>
#include <utility>

namespace vantrel::chat {

using platform::ChatDisconnectCause;
using platform::ChatState;

ChatSession::ChatSession(LogFn log) : log_(std::move(log)) {}

ChatSession::~ChatSession() = default;

// The log function gets the line with a prefix and the listener gets it bare; either may be
// absent. The listener is called synchronously, so it can run in the middle of whichever method is
// logging.
void ChatSession::LogLine(LogLevel level, const std::string& line) const {
    if (log_) log_(level, "chat client: " + line);
    if (listener_) {
        auto l = level == LogLevel::Error     ? platform::ChatLogLevel::Error
                 : level == LogLevel::Warning ? platform::ChatLogLevel::Warning
                                              : platform::ChatLogLevel::Info;
        listener_->DebugReturn(l, line);
    }
}

// Setting the current state again is silent. The field changes before the callback, so a listener
// that asks State() or CanChat() from inside it sees the new value.
void ChatSession::SetState(ChatState state) {
    if (state_ == state) return;
    state_ = state;
    if (listener_) listener_->OnChatStateChange(state);
}

void ChatSession::Service() {
    // Local events first (a disconnect asked for, a connection that could not open), then what
    // the transport has; only what is here now: events caused by the listener wait a frame.
    std::size_t localCount = localEvents_.size();
    // The count is taken before the loop. If the one queued event leads a listener to call Connect
    // with an empty ticket, the event this adds stays queued for the next call. The empty check
    // covers a nested Service() that has already drained the queue.
    for (std::size_t i = 0; i < localCount && !localEvents_.empty(); ++i) {
        // Taken off the queue before it runs, so a nested Service() call from a listener cannot
        // run the same event twice.
        auto run = std::move(localEvents_.front());
        localEvents_.pop_front();
        run();
    }
    // A local event may just have finished the session. If its listener reconnected at once, the
    // state is no longer Disconnected and polling goes on for the new connection.
    if (state_ == ChatState::Uninitialized || state_ == ChatState::Disconnected) return;
    TransportPoll(inbox_);
    while (!inbox_.empty()) {
        // Moved out first because a callback inside Process may call Disconnect or Connect, and
        // both clear inbox_, which would destroy an item still in use.
        Inbound item = std::move(inbox_.front());
        inbox_.pop_front();
        Process(item);
        // Items left behind a close belong to the ended connection and must not be applied. If a
        // listener has already reconnected, Connect has cleared them itself.
        if (state_ == ChatState::Disconnected) {
            inbox_.clear();
            return;
        }
    }
}

void ChatSession::Process(Inbound& item) {
    switch (item.kind) {
        case Inbound::Kind::Opened: {
            // An Opened item that arrives after Disconnect was called must not start a login.
            if (state_ != ChatState::Connecting) return;
            // The state moves before the Hello goes out, because Apply(Welcome) ignores a welcome
            // in any state but Authenticating.
            SetState(ChatState::Authenticating);
            msg::Hello hello;
            hello.appId = options_.appId;
            hello.appVersion = options_.appVersion;
            hello.ticket = options_.sessionTicket;
            Bytes bytes;
            if (EncodeMessage(hello, bytes) != WireError::None) {
                LogLine(LogLevel::Error, "the session ticket or application id is not valid to send");
                TransportClose();
                return Finish(ChatDisconnectCause::NotAuthenticated);
            }
            TransportSend(std::make_shared<Bytes>(std::move(bytes)));
            return;
        }
        case Inbound::Kind::Closed: {
            // Called even though the connection has ended, so that the transport lets go of its
            // own side before the listener can ask for a new connection.
            TransportClose();
            // A Goodbye packet comes ahead of the close and carries the server's reason, so its
            // stored cause wins; the cause in the item is the fallback when no Goodbye was
            // applied.
            auto cause = goodbyeCause_ != ChatDisconnectCause::None ? goodbyeCause_ : item.cause;
            return Finish(cause);
        }
        case Inbound::Kind::Packet:
            break;
    }
    if (!item.bytes) return;
    auto decoded = DecodeServerMessage(*item.bytes);
    // A packet that does not decode is counted and skipped; the connection stays up and the next
    // item is processed as usual.
    if (!decoded.Ok()) {
        ++dropped_;
        LogLine(LogLevel::Warning, "dropped a malformed packet: " + std::string(room::ToString(decoded.error)) +
                                       " " + decoded.field);
        return;
    }
    // The decoded type picks the overload at compile time, so a new message type without an Apply
    // does not build. The message is passed as non-const so that an Apply may move strings out of
    // it.
    std::visit([&](auto& m) { Apply(m); }, decoded.message);
}

// The first caller wins: a later close or queued event finds the state Disconnected and reports
// nothing. Channels are cleared before the callbacks, so pointers from FindChannel are invalid by
// the time OnDisconnected runs.
void ChatSession::Finish(ChatDisconnectCause cause) {
    if (state_ == ChatState::Disconnected) return;
    LogLine(LogLevel::Info, "disconnected: " + std::string(platform::ToString(cause)));
    goodbyeCause_ = ChatDisconnectCause::None;
    userId_.clear();
    public_.clear();
    private_.clear();
    SetState(ChatState::Disconnected);
    if (listener_) listener_->OnDisconnected(cause);
}

void ChatSession::Connect(const platform::ChatConnectOptions& options) {
    if (state_ != ChatState::Uninitialized && state_ != ChatState::Disconnected) {
        LogLine(LogLevel::Warning, "Connect ignored: already connecting or connected");
        return;
    }
    // Kept as a copy because a transport that opens later needs the ticket and application id when
    // its Opened item reaches Process.
    options_ = options;
    goodbyeCause_ = ChatDisconnectCause::None;
    inbox_.clear();
    SetState(ChatState::Connecting);
    if (options_.sessionTicket.empty()) {
        LogLine(LogLevel::Error, "no session ticket: log in to the backend first");
        // Queued, not called, so that OnDisconnected comes from Service() after Connect has
        // returned. Until then the state stays Connecting and a second Connect is ignored.
        localEvents_.push_back([this] { Finish(ChatDisconnectCause::NotAuthenticated); });
        return;
    }
    switch (TransportOpen()) {
        case OpenResult::Failed:
            localEvents_.push_back([this] { Finish(ChatDisconnectCause::ExceptionOnConnect); });
            return;
        case OpenResult::Open: {
            // Log in at once: the answer is there at the next Service().
            Inbound opened{Inbound::Kind::Opened, nullptr, ChatDisconnectCause::None};
            Process(opened);
            return;
        }
        // The login waits for an Opened item from TransportPoll.
        case OpenResult::Pending:
            return;
    }
}

void ChatSession::Disconnect() {
    if (state_ == ChatState::Uninitialized || state_ == ChatState::Disconnected ||
        state_ == ChatState::Disconnecting)
        return;
    // While Disconnecting, Ready refuses requests and Connect is ignored. The transport closes now
    // and unread items are dropped, but the end is reported by the event queued here, at the next
    // Service().
    SetState(ChatState::Disconnecting);
    TransportClose();
    inbox_.clear();
    localEvents_.push_back([this] { Finish(ChatDisconnectCause::ClientRequest); });
}

bool ChatSession::Ready(const char* what) {
    if (CanChat()) return true;
    LogLine(LogLevel::Warning, std::string(what) + " ignored: not connected to the chat");
    return false;
}

// Encoding doubles as the validity check, so an invalid message never reaches the transport. True
// means handed to the transport, not accepted: a refusal by the server comes later as a Notice.
template <class M>
bool ChatSession::Send(const M& message) {
    auto bytes = std::make_shared<Bytes>();
    WireError error = EncodeMessage(message, *bytes);
    if (error != WireError::None) {
        LogLine(LogLevel::Warning, "not sent: " + std::string(ToString(M::kType)) + " is invalid (" +
                                       std::string(room::ToString(error)) + ")");
        return false;
    }
    TransportSend(std::move(bytes));
    return true;
}

// Nothing is added to public_ yet; that happens in Apply(Subscribed) for the channels the server
// grants.
bool ChatSession::Subscribe(const std::vector<std::string>& channels, int messagesFromHistory) {
    if (!Ready("Subscribe") || channels.empty()) return false;
    msg::Subscribe m;
    m.channels = channels;
    // Clamped before narrowing: -5 becomes 0 and 70000 becomes 65535, where a bare cast would wrap
    // 70000 to 4464.
    m.history = static_cast<std::uint16_t>(std::clamp(messagesFromHistory, 0, 65535));
    return Send(m);
}

// The channels stay in public_, and go on collecting messages, until the server's Unsubscribed
// arrives.
bool ChatSession::Unsubscribe(const std::vector<std::string>& channels) {
    if (!Ready("Unsubscribe") || channels.empty()) return false;
    msg::Unsubscribe m;
    m.channels = channels;
    return Send(m);
}

// The message is not added to the local channel here; the channel grows when the server sends
// ChannelMessages.
bool ChatSession::PublishMessage(const std::string& channelName, const std::string& message) {
    if (!Ready("PublishMessage")) return false;
    return Send(msg::Publish{channelName, message});
}

// Leaves private_ untouched. Apply(PrivateFrom) records the message if the server reports it back,
// with this user as the sender.
bool ChatSession::SendPrivateMessage(const std::string& target, const std::string& message,
                                     bool forwardAsWebhook) {
    if (!Ready("SendPrivateMessage")) return false;
    return Send(msg::SendPrivate{target, message, forwardAsWebhook});
}

bool ChatSession::SetOnlineStatus(int status, std::optional<std::vector<std::string>> messages) {
    if (!Ready("SetOnlineStatus")) return false;
    // Checked before the cast to eight bits, which would turn 256 into 0.
    if (status < 0 || status > platform::ChatUserStatus::Max) {
        LogLine(LogLevel::Warning, "SetOnlineStatus ignored: status " + std::to_string(status) + " is not 0 to 6");
        return false;
    }
    msg::SetStatus m;
    m.status = static_cast<std::uint8_t>(status);
    // Keeps "no messages given" apart from "an empty list given": nullopt sends false, while an
    // empty vector sends true with no entries.
    m.hasMessages = messages.has_value();
    if (messages) m.messages = std::move(*messages);
    return Send(m);
}

bool ChatSession::AddFriends(const std::vector<std::string>& users) {
    if (!Ready("AddFriends") || users.empty()) return false;
    // Longer lists go out in parts of the most one request may carry.
    for (std::size_t i = 0; i < users.size(); i += kMaxNamesPerRequest) {
        msg::AddFriends m;
        m.users.assign(users.begin() + static_cast<std::ptrdiff_t>(i),
                       users.begin() + static_cast<std::ptrdiff_t>(std::min(users.size(), i + kMaxNamesPerRequest)));
        if (!Send(m)) return false;
    }
    return true;
}

bool ChatSession::RemoveFriends(const std::vector<std::string>& users) {
    if (!Ready("RemoveFriends") || users.empty()) return false;
    // Split as in AddFriends, with the same partial result when a later part fails to encode.
    for (std::size_t i = 0; i < users.size(); i += kMaxNamesPerRequest) {
        msg::RemoveFriends m;
        m.users.assign(users.begin() + static_cast<std::ptrdiff_t>(i),
                       users.begin() + static_cast<std::ptrdiff_t>(std::min(users.size(), i + kMaxNamesPerRequest)));
        if (!Send(m)) return false;
    }
    return true;
}

// A public channel hides a private one of the same name. The pointer survives changes to other
// channels, but not the removal of its own channel or a disconnect.
platform::ChatChannel* ChatSession::FindChannel(const std::string& name) {
    if (auto* c = FindPublicChannel(name)) return c;
    auto it = private_.find(name);
    return it == private_.end() ? nullptr : &it->second;
}

platform::ChatChannel* ChatSession::FindPublicChannel(const std::string& name) {
    auto it = public_.find(name);
    return it == public_.end() ? nullptr : &it->second;
}

// Local only: the server is not told, and the next private message with that partner creates the
// channel again without the old messages.
bool ChatSession::RemovePrivateChannel(const std::string& name) {
    return private_.erase(name) > 0;
}

// The own id comes first whoever wrote the message: for "ann" talking to "bob" it is "ann:bob".
// Before login and after a disconnect the own id is empty, which gives ":bob".
std::string ChatSession::PrivateChannelNameOf(const std::string& user) const {
    return userId_ + ":" + user;
}

// Server messages ------------------------------------------------------------------------------

void ChatSession::Apply(msg::Welcome& m) {
    if (state_ != ChatState::Authenticating) return;
    // Set before the state change, whose callback may already send messages or ask for private
    // channel names.
    userId_ = m.userId;
    LogLine(LogLevel::Info, "connected as '" + userId_ + "'");
    SetState(ChatState::ConnectedToFrontEnd);
    if (listener_) listener_->OnConnected();
}

// Stores the cause and leaves the state alone; the session ends when the Closed item is processed.
void ChatSession::Apply(msg::Goodbye& m) {
    goodbyeCause_ = CauseOf(m.reason);
    LogLine(m.reason == CloseReason::ServerShutdown ? LogLevel::Info : LogLevel::Warning,
            "the chat service closes the connection: " + std::string(ToString(m.reason)) +
                (m.text.empty() ? "" : " (" + m.text + ")"));
}

// A refused request does not change the connection state or the channels.
void ChatSession::Apply(msg::Notice& m) {
    LogLine(LogLevel::Warning, std::string(ToString(m.request)) + " refused: " + m.text);
    if (listener_) listener_->OnChatNotice(m.notice, m.text);
}

void ChatSession::Apply(msg::Subscribed& m) {
    // results[i] answers channels[i], so both lists must have the same length. A repeated
    // subscription keeps the existing channel and its messages, and refused names still reach the
    // listener.
    for (std::size_t i = 0; i < m.channels.size(); ++i)
        if (m.results[i]) public_.try_emplace(m.channels[i], m.channels[i], false);
    if (listener_) listener_->OnSubscribed(m.channels, m.results);
}

void ChatSession::Apply(msg::Unsubscribed& m) {
    // Erasing before the callback means the listener no longer finds these channels; unknown names
    // are harmless.
    for (auto& name : m.channels) public_.erase(name);
    if (listener_) listener_->OnUnsubscribed(m.channels);
}

void ChatSession::Apply(msg::ChannelMessages& m) {
    auto it = public_.find(m.channel);
    if (it == public_.end()) return;  // a channel left while its messages were on the way
    std::vector<std::string> senders, texts;
    senders.reserve(m.messages.size());
    texts.reserve(m.messages.size());
    for (auto& one : m.messages) {
        // The channel must read the strings before they are moved into the listener's lists; the
        // other way round it would store emptied text.
        it->second.Add(one.sender, one.text);
        senders.push_back(std::move(one.sender));
        texts.push_back(std::move(one.text));
    }
    if (listener_) listener_->OnGetMessages(m.channel, senders, texts);
}

void ChatSession::Apply(msg::PrivateFrom& m) {
    // For user "ann", a message from ann to bob and one from bob to ann both give partner "bob",
    // so the two sides of a talk share one channel.
    const std::string& partner = m.sender == userId_ ? m.target : m.sender;
    if (m.sender != userId_ && m.target != userId_) {
        ++dropped_;
        LogLine(LogLevel::Warning, "dropped a private message between other users");
        return;
    }
    const std::string name = PrivateChannelNameOf(partner);
    auto it = private_.try_emplace(name, name, true, partner).first;
    it->second.Add(m.sender, m.text);
    if (listener_) listener_->OnPrivateMessage(m.sender, m.text, name);
}

// Passed straight through: friends' statuses are not kept here, so an update that arrives with no
// listener is lost.
void ChatSession::Apply(msg::StatusUpdate& m) {
    if (listener_) listener_->OnStatusUpdate(m.user, m.status, m.gotMessage, m.messages);
}

void ChatSession::Apply(msg::UserSubscribed& m) {
    if (listener_) listener_->OnUserSubscribed(m.channel, m.user);
}

void ChatSession::Apply(msg::UserUnsubscribed& m) {
    if (listener_) listener_->OnUserUnsubscribed(m.channel, m.user);
}

}  // namespace vantrel::chat
