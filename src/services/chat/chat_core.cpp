/*
 * Keeps the chat state in maps keyed by connection id, user name and channel name, and turns
 * events into entries on two queues, so nothing here touches a socket or the backend. OnPacket
 * decodes a packet, checks phase and rate, and passes it to the matching Handle overload; a Hello
 * skips the rate check and queues a ticket lookup, which OnAuthenticated completes. Replies are
 * encoded by Pack and queued by Send until the owner drains them with TakeOutputs. Closing goes
 * through Close, whose Forget erases the Connection, so a reference to it must not be used
 * afterwards.
 */
#include "services/chat/chat_core.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

namespace vantrel::chat {

using platform::ChatNotice;
namespace Status = platform::ChatUserStatus;

// The steady clock never runs backwards, so changing the system time cannot disturb the login
// timeout, the token refill or the flood window.
ClockFn SteadyClockMs() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
}

ChatCore::ChatCore(ChatCoreConfig config, LogFn log, ClockFn clock)
    : config_(std::move(config)), log_(std::move(log)), clock_(clock ? std::move(clock) : SteadyClockMs()) {}

ChatCore::~ChatCore() = default;

void ChatCore::OnConnected(ConnectionId id) {
    if (id == 0 || connections_.count(id)) return;
    Connection c;
    c.id = id;
    c.connectedAt = clock_();
    c.tokens = config_.messageBurst;
    c.refilledAt = c.connectedAt;
    c.floodWindowStart = c.connectedAt;
    connections_.emplace(id, std::move(c));
    stats_.connections = connections_.size();
}

void ChatCore::OnPacket(ConnectionId id, std::span<const std::uint8_t> packet) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    ++stats_.packetsIn;
    stats_.bytesIn += packet.size();
    auto decoded = DecodeClientMessage(packet);
    if (!decoded.Ok()) {
        ++stats_.badPackets;
        std::string why = "cannot read the message: " + std::string(room::ToString(decoded.error));
        if (decoded.field[0]) why += std::string(" in ") + decoded.field;
        Log(LogLevel::Warning, Describe(c) + " sent a bad packet (" + why + "); closing");
        return Close(c, CloseReason::ProtocolViolation, why);
    }
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, msg::Hello>) {
                Handle(c, m);
            } else {
                // Hello is exempt because it is what starts a login. The other requests rely on
                // c.user, which is set only in OnAuthenticated.
                if (c.phase != Phase::LoggedIn) {
                    Log(LogLevel::Warning, Describe(c) + " sent " + std::string(ToString(M::kType)) +
                                               " before logging in; closing");
                    return Close(c, CloseReason::ProtocolViolation, "log in first");
                }
                // The token is spent before the request runs, so one that is refused later, for
                // example for its length, still counts against the rate.
                if (!TakeToken(c, M::kType)) return;
                Handle(c, m);
            }
        },
        decoded.message);
}

void ChatCore::OnDisconnected(ConnectionId id) {
    Forget(id);
}

void ChatCore::OnAuthenticated(ConnectionId id, const AuthAnswer& answer) {
    auto it = connections_.find(id);
    // An answer can arrive after the login timeout has closed the connection, and a repeated
    // answer finds the phase already LoggedIn; both are dropped here.
    if (it == connections_.end() || it->second.phase != Phase::Authenticating) return;
    Connection& c = it->second;
    if (!answer.ok || !IsValidName(answer.userId, kMaxUserIdBytes)) {
        ++stats_.refusedLogins;
        std::string why = answer.ok ? "the player has no usable display name" : answer.error;
        Log(LogLevel::Warning, Describe(c) + " refused: " + why);
        return Close(c, CloseReason::NotAuthenticated, why);
    }
    // A user holds one connection and the newest login wins. The older one is closed before users_
    // is written below, so its Forget can remove the user's entry and announce the departure
    // before the new login registers.
    if (auto old = users_.find(answer.userId); old != users_.end()) {
        auto oldConnection = connections_.find(old->second);
        if (oldConnection != connections_.end()) {
            ++stats_.kicked;
            Log(LogLevel::Info, Describe(oldConnection->second) + " replaced by a new login");
            Close(oldConnection->second, CloseReason::LoggedInElsewhere,
                  "the same player connected from another client");
        }
    }
    it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& me = it->second;
    me.phase = Phase::LoggedIn;
    me.user = answer.userId;
    users_[me.user] = id;
    stats_.users = users_.size();
    Log(LogLevel::Info, Describe(me) + " logged in");
    msg::Welcome welcome;
    welcome.userId = me.user;
    SendTo(id, welcome);
}

void ChatCore::Kick(ConnectionId id, CloseReason reason, std::string text) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    ++stats_.kicked;
    Log(LogLevel::Warning, Describe(it->second) + " closed: " + text);
    Close(it->second, reason, std::move(text));
}

void ChatCore::Tick() {
    const std::int64_t now = clock_();
    // Close erases from connections_, which would break a loop over it, so the ids are collected
    // first. Authenticating counts as not logged in, so a slow ticket lookup is cut off too: with
    // the default 10000 ms, a connection made at 5000 is late from 15000 on.
    std::vector<ConnectionId> late;
    for (auto& [id, c] : connections_)
        if (c.phase != Phase::LoggedIn && now - c.connectedAt >= config_.loginTimeoutMs) late.push_back(id);
    for (auto id : late) {
        auto it = connections_.find(id);
        if (it == connections_.end()) continue;
        Log(LogLevel::Warning, Describe(it->second) + " did not log in in time; closing");
        Close(it->second, CloseReason::LoginTimeout, "no login in time");
    }
}

void ChatCore::CloseAll(CloseReason reason) {
    std::vector<ConnectionId> ids;
    ids.reserve(connections_.size());
    for (auto& [id, c] : connections_) ids.push_back(id);
    for (auto id : ids) {
        auto it = connections_.find(id);
        if (it != connections_.end()) Close(it->second, reason, "the chat service is stopping");
    }
}

void ChatCore::TakeOutputs(std::vector<Output>& out) {
    // Swapping hands over the whole queue at once and leaves the caller's empty buffer here for
    // reuse. Otherwise the entries are appended, which keeps them in the order they were produced.
    if (out.empty()) {
        out.swap(outputs_);
    } else {
        out.insert(out.end(), std::make_move_iterator(outputs_.begin()),
                   std::make_move_iterator(outputs_.end()));
    }
    outputs_.clear();
}

void ChatCore::TakeAuthRequests(std::vector<AuthRequest>& out) {
    for (auto& r : authRequests_) out.push_back(std::move(r));
    authRequests_.clear();
}

std::size_t ChatCore::HistorySize(std::string_view channel) const {
    auto it = channels_.find(std::string(channel));
    return it == channels_.end() ? 0 : it->second->history.size();
}

ConnectionId ChatCore::ConnectionOf(std::string_view user) const {
    auto it = users_.find(std::string(user));
    return it == users_.end() ? 0 : it->second;
}

// Requests -------------------------------------------------------------------------------------

void ChatCore::Handle(Connection& c, msg::Hello& m) {
    // The phase leaves AwaitingHello as soon as a ticket is queued, so a second Hello is refused
    // even while the first is still being looked up, and a connection causes at most one lookup.
    if (c.phase != Phase::AwaitingHello) {
        Log(LogLevel::Warning, Describe(c) + " sent a second Hello; closing");
        return Close(c, CloseReason::ProtocolViolation, "already logged in");
    }
    if (m.version != kProtocolVersion) {
        Log(LogLevel::Warning, Describe(c) + " speaks protocol version " + std::to_string(m.version) +
                                   ", this server " + std::to_string(kProtocolVersion));
        return Close(c, CloseReason::VersionMismatch,
                     "this server speaks chat protocol version " + std::to_string(kProtocolVersion));
    }
    if (!config_.appId.empty() && m.appId != config_.appId) {
        ++stats_.refusedLogins;
        Log(LogLevel::Warning, Describe(c) + " named an unknown chat application");
        return Close(c, CloseReason::NotAuthenticated, "unknown chat application id");
    }
    c.phase = Phase::Authenticating;
    authRequests_.push_back({c.id, std::move(m.ticket)});
}

void ChatCore::Handle(Connection& c, msg::Subscribe& m) {
    msg::Subscribed answer;
    std::vector<Channel*> joined;
    bool full = false;
    for (auto& name : m.channels) {
        answer.channels.push_back(name);
        // A channel already joined, or named twice in one request, is reported as a success but
        // gets no second subscriber entry.
        if (std::find(c.channels.begin(), c.channels.end(), name) != c.channels.end()) {
            answer.results.push_back(true);
            continue;
        }
        // Checked before channels_[name] below, which creates an entry: a refused join must not
        // leave behind an empty channel that no leave would remove.
        if (c.channels.size() >= config_.maxChannelsPerUser) {
            answer.results.push_back(false);
            full = true;
            continue;
        }
        auto& slot = channels_[name];
        if (!slot) {
            slot = std::make_unique<Channel>();
            slot->name = name;
            stats_.channels = channels_.size();
        }
        if (config_.publishSubscribers) {
            msg::UserSubscribed told{name, c.user};
            auto bytes = Pack(told);
            // The joiner is added after this loop, so only those already present are told.
            for (auto other : slot->subscribers) Send(other, bytes);
        }
        slot->subscribers.push_back(c.id);
        c.channels.push_back(name);
        answer.results.push_back(true);
        joined.push_back(slot.get());
    }
    SendTo(c.id, answer);
    if (full) {
        Notify(c, ChatNotice::TooManyChannels, MessageType::Subscribe,
               "You are in " + std::to_string(config_.maxChannelsPerUser) +
                   " channels, the most allowed: leave one first.");
    }
    // Only newly joined channels send history, after the Subscribed answer. Asking for 50 with 100
    // kept gives want = 50: a channel holding 12 messages sends all 12, one holding 80 sends its
    // newest 50, oldest first.
    const std::size_t want = std::min<std::size_t>(m.history, config_.historyPerChannel);
    if (want == 0) return;
    for (Channel* ch : joined) {
        if (ch->history.empty()) continue;
        msg::ChannelMessages past;
        past.channel = ch->name;
        const std::size_t n = std::min(want, ch->history.size());
        past.messages.assign(ch->history.end() - static_cast<std::ptrdiff_t>(n), ch->history.end());
        SendTo(c.id, past);
    }
}

void ChatCore::Handle(Connection& c, msg::Unsubscribe& m) {
    for (auto& name : m.channels) LeaveChannel(c, name, true);
    msg::Unsubscribed answer;
    answer.channels = m.channels;
    SendTo(c.id, answer);
}

void ChatCore::Handle(Connection& c, msg::Publish& m) {
    if (!CheckText(c, m.text, MessageType::Publish)) return;
    auto it = channels_.find(m.channel);
    if (it == channels_.end() ||
        std::find(c.channels.begin(), c.channels.end(), m.channel) == c.channels.end()) {
        return Notify(c, ChatNotice::NotSubscribed, MessageType::Publish,
                      "You are not in the channel '" + m.channel + "': join it first.");
    }
    Channel& ch = *it->second;
    msg::ChannelMessages out;
    out.channel = ch.name;
    out.messages.push_back({c.user, std::move(m.text)});
    // Encoded before it is stored, so a message that cannot be packed never enters the history.
    auto bytes = Pack(out);
    if (!bytes) return;
    ch.history.push_back(out.messages.front());
    while (ch.history.size() > config_.historyPerChannel) ch.history.pop_front();
    // The sender is a subscriber too and gets its own message back through this loop.
    for (auto to : ch.subscribers) Send(to, bytes);
    stats_.channelDeliveries += ch.subscribers.size();
}

void ChatCore::Handle(Connection& c, msg::SendPrivate& m) {
    if (!CheckText(c, m.text, MessageType::SendPrivate)) return;
    msg::PrivateFrom out;
    out.sender = c.user;
    out.target = m.target;
    out.text = std::move(m.text);
    auto bytes = Pack(out);
    if (!bytes) return;
    // The sender gets a copy first, and a message to oneself ends there so that it is not
    // delivered twice. If the target is offline the copy is sent all the same, and the miss is
    // only logged.
    Send(c.id, bytes);
    ++stats_.privateDeliveries;
    if (m.target == c.user) return;
    auto target = users_.find(m.target);
    if (target == users_.end()) {
        Log(LogLevel::Info, Describe(c) + " wrote to '" + m.target + "', who is not connected");
        return;
    }
    Send(target->second, bytes);
    ++stats_.privateDeliveries;
}

void ChatCore::Handle(Connection& c, msg::SetStatus& m) {
    c.status = m.status;
    c.hasStatusMessages = m.hasMessages;
    c.statusMessages = m.hasMessages ? std::move(m.messages) : std::vector<std::string>{};
    SendStatusToWatchers(c);
}

void ChatCore::Handle(Connection& c, msg::AddFriends& m) {
    bool full = false;
    std::set<std::string> told;
    for (auto& user : m.users) {
        if (!told.insert(user).second) continue;
        if (c.friends.count(user)) {
            // Followed already: the asker (a new row of its friends list) learns where they are.
            SendTo(c.id, VisibleStatusOf(user));
            continue;
        }
        if (c.friends.size() >= config_.maxFriendsPerUser) {
            full = true;
            break;
        }
        c.friends.insert(user);
        // friends and watchers_ are two directions of the same relation and must change together:
        // RemoveFriends and Forget go through friends to clean up watchers_. The followed user
        // need not be online.
        watchers_[user].insert(c.id);
        SendTo(c.id, VisibleStatusOf(user));
    }
    if (full) {
        Notify(c, ChatNotice::TooManyFriends, MessageType::AddFriends,
               "You follow " + std::to_string(config_.maxFriendsPerUser) + " friends, the most allowed.");
    }
}

void ChatCore::Handle(Connection& c, msg::RemoveFriends& m) {
    for (auto& user : m.users) {
        if (!c.friends.erase(user)) continue;
        auto w = watchers_.find(user);
        if (w == watchers_.end()) continue;
        w->second.erase(c.id);
        if (w->second.empty()) watchers_.erase(w);
    }
}

// Rules ----------------------------------------------------------------------------------------

bool ChatCore::TakeToken(Connection& c, MessageType request) {
    const std::int64_t now = clock_();
    // The refill is proportional to the time passed and capped at the burst. At the default 10 a
    // second, 250 ms add 250 * 10 / 1000 = 2.5 tokens; fractions are kept, so frequent calls lose
    // nothing.
    if (now > c.refilledAt) {
        c.tokens = std::min(config_.messageBurst,
                            c.tokens + static_cast<double>(now - c.refilledAt) * config_.messagesPerSecond / 1000.0);
        c.refilledAt = now;
    }
    if (c.tokens >= 1.0) {
        c.tokens -= 1.0;
        return true;
    }
    ++stats_.rateLimited;
    // The window does not slide: it restarts at the first refusal that comes more than
    // floodWindowMs after its start. With the defaults the 200th refusal in one window closes the
    // connection, but after 199 a refusal 10001 ms from the start sets the count back to 1.
    if (now - c.floodWindowStart > config_.floodWindowMs) {
        c.floodWindowStart = now;
        c.refusedInWindow = 0;
    }
    if (++c.refusedInWindow >= config_.floodRefusalsToDrop) {
        ++stats_.kicked;
        Log(LogLevel::Warning, Describe(c) + " keeps flooding; closing");
        Close(c, CloseReason::Flooding, "too many messages");
        return false;
    }
    // A negative lastRateNotice means none was sent yet, so the first refusal is explained at
    // once. Those that follow within the interval are not sent to the client but still count as
    // notices.
    if (c.lastRateNotice < 0 || now - c.lastRateNotice >= config_.rateNoticeIntervalMs) {
        c.lastRateNotice = now;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", config_.messagesPerSecond);
        Notify(c, ChatNotice::RateLimited, request,
               std::string("You are sending messages too fast (at most ") + rate +
                   " a second): this one was not sent.");
    } else {
        ++stats_.notices;
    }
    return false;
}

bool ChatCore::CheckText(Connection& c, const std::string& text, MessageType request) {
    // The length is in bytes, not characters, and the limit itself is allowed: by default 4096
    // passes and 4097 is refused.
    if (text.size() <= config_.maxTextBytes) return true;
    Notify(c, ChatNotice::MessageTooLong, request,
           "The message is too long (" + std::to_string(text.size()) + " bytes, at most " +
               std::to_string(config_.maxTextBytes) + "): it was not sent.");
    return false;
}

void ChatCore::Notify(Connection& c, ChatNotice notice, MessageType request, std::string text) {
    ++stats_.notices;
    Log(LogLevel::Info, Describe(c) + ": " + text);
    msg::Notice out;
    out.notice = notice;
    out.request = request;
    out.text = std::move(text);
    if (out.text.size() > kMaxNoticeBytes) out.text.resize(kMaxNoticeBytes);
    SendTo(c.id, out);
}

void ChatCore::LeaveChannel(Connection& c, const std::string& name, bool tellOthers) {
    auto mine = std::find(c.channels.begin(), c.channels.end(), name);
    if (mine == c.channels.end()) return;
    c.channels.erase(mine);
    auto it = channels_.find(name);
    if (it == channels_.end()) return;
    Channel& ch = *it->second;
    ch.subscribers.erase(std::remove(ch.subscribers.begin(), ch.subscribers.end(), c.id),
                         ch.subscribers.end());
    if (tellOthers && config_.publishSubscribers && !ch.subscribers.empty()) {
        auto bytes = Pack(msg::UserUnsubscribed{name, c.user});
        for (auto other : ch.subscribers) Send(other, bytes);
    }
    // A channel keeps its history while anybody is in it; the last one out ends it.
    if (ch.subscribers.empty()) {
        // This destroys the Channel that ch refers to, history included, so ch must not be used
        // afterwards.
        channels_.erase(it);
        stats_.channels = channels_.size();
    }
}

msg::StatusUpdate ChatCore::VisibleStatusOf(const std::string& user) const {
    msg::StatusUpdate s;
    s.user = user;
    s.status = Status::Offline;
    auto it = users_.find(user);
    if (it == users_.end()) return s;
    auto c = connections_.find(it->second);
    // An invisible user gives the same answer as one who is not connected, without status
    // messages, so followers cannot tell the two apart.
    if (c == connections_.end() || c->second.status == Status::Invisible) return s;
    s.status = c->second.status;
    s.gotMessage = c->second.hasStatusMessages;
    s.messages = c->second.statusMessages;
    return s;
}

void ChatCore::SendStatusToWatchers(const Connection& c) {
    auto w = watchers_.find(c.user);
    if (w == watchers_.end() || w->second.empty()) return;
    // Encoded once and shared by the watchers. Going through VisibleStatusOf means that a switch
    // to Invisible reaches them as Offline.
    auto bytes = Pack(VisibleStatusOf(c.user));
    for (auto to : w->second) Send(to, bytes);
}

// An unknown id is ignored, so an OnDisconnected that arrives after the core closed the connection
// itself changes nothing.
void ChatCore::Forget(ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    // A copy, since LeaveChannel erases from c.channels while this loop runs.
    const auto channels = c.channels;
    for (auto& name : channels) LeaveChannel(c, name, true);
    // The connection stops watching others before the offline update below, so that update is not
    // addressed to it even if the user follows itself.
    for (auto& user : c.friends) {
        auto w = watchers_.find(user);
        if (w == watchers_.end()) continue;
        w->second.erase(id);
        if (w->second.empty()) watchers_.erase(w);
    }
    // Taken before the erase below, which destroys c. A user who never set a status, or was
    // Invisible, already looked offline, so the watchers need no update.
    const std::string user = c.user;
    const bool wasVisible = c.phase == Phase::LoggedIn && c.status != Status::Offline &&
                            c.status != Status::Invisible;
    bool ownsUser = false;
    if (!user.empty()) {
        auto u = users_.find(user);
        // The entry goes only if it still points at this connection, so forgetting one connection
        // cannot log out another of the same user.
        if (u != users_.end() && u->second == id) {
            users_.erase(u);
            ownsUser = true;
        }
    }
    connections_.erase(it);
    stats_.connections = connections_.size();
    stats_.users = users_.size();
    if (ownsUser && wasVisible) {
        auto w = watchers_.find(user);
        if (w != watchers_.end() && !w->second.empty()) {
            msg::StatusUpdate gone;
            gone.user = user;
            gone.status = Status::Offline;
            auto bytes = Pack(gone);
            for (auto to : w->second) Send(to, bytes);
        }
    }
}

void ChatCore::Close(Connection& c, CloseReason reason, std::string text) {
    // Forget destroys c, so the id is copied first. The queue order matters: the Goodbye comes
    // before the close entry, so the reason goes out before the transport closes the connection.
    const ConnectionId id = c.id;
    msg::Goodbye bye;
    bye.reason = reason;
    bye.text = std::move(text);
    if (bye.text.size() > kMaxNoticeBytes) bye.text.resize(kMaxNoticeBytes);
    // The cut above can split a multi-byte character; the text is then dropped, and the reason
    // code still tells the client why.
    if (!IsValidUtf8(bye.text)) bye.text.clear();
    SendTo(id, bye);
    Forget(id);
    outputs_.push_back({id, nullptr, reason});
}

// Output ---------------------------------------------------------------------------------------

template <class M>
SharedBytes ChatCore::Pack(const M& message) {
    auto bytes = std::make_shared<Bytes>();
    WireError error = EncodeMessage(message, *bytes);
    // Null stands for a failed encoding. Send ignores it, so callers need no check of their own
    // unless they also store or count the message.
    if (error != WireError::None) {
        Log(LogLevel::Error, "cannot encode " + std::string(ToString(M::kType)) + ": " +
                                 std::string(room::ToString(error)));
        return nullptr;
    }
    return bytes;
}

template <class M>
void ChatCore::SendTo(ConnectionId to, const M& message) {
    if (auto bytes = Pack(message)) Send(to, bytes);
}

void ChatCore::Send(ConnectionId to, const SharedBytes& bytes) {
    if (!bytes) return;
    // Counted per recipient although the buffer is shared: a 100-byte message to 5 subscribers
    // adds 5 packets and 500 bytes.
    ++stats_.packetsOut;
    stats_.bytesOut += bytes->size();
    outputs_.push_back({to, bytes, CloseReason::None});
}

void ChatCore::Log(LogLevel level, std::string line) const {
    if (log_) log_(level, line);
}

std::string ChatCore::Describe(const Connection& c) const {
    std::string s = "connection " + std::to_string(c.id);
    if (!c.user.empty()) s += " ('" + c.user + "')";
    return s;
}

}  // namespace vantrel::chat
