#pragma once
// The chat service's server logic, free of any transport: connections log in with a backend
// session ticket, join public channels with bounded history, publish, send private messages,
// set their online status and follow their friends' status.
//
// The transport feeds the core with connection events and raw packets and performs what the core
// produces: packets to send (Output), connections to close, and session tickets to look up
// (AuthRequest; the answer comes back through OnAuthenticated, from any lookup the transport
// chose). The core trusts no client:
// - the user of a connection is the backend's answer for its ticket, never a name it sends; a
//   message carries its connection's user as the sender, always;
// - a packet that does not decode, or a request before login, closes the connection with a
//   Goodbye saying why;
// - limits (text size, messages per second, channels per user, friends per user) refuse the
//   request with a Notice for the player; a client that keeps flooding is closed;
// - delivery keeps sending order: every recipient of a channel gets its messages in the order
//   the core accepted them.
//
// Threading: not thread-safe. One owner (the in-process hub or the WebSocket server's thread)
// calls it. It never blocks. The log callback runs inside the core's calls.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "services/chat/protocol.h"

namespace vantrel::chat {

/// Opaque id of one transport connection, chosen by the transport; never 0, never reused.
using ConnectionId = std::uint64_t;

enum class LogLevel : std::uint8_t { Info, Warning, Error };
using LogFn = std::function<void(LogLevel level, std::string_view line)>;
/// A monotonic clock in milliseconds.
using ClockFn = std::function<std::int64_t()>;
ClockFn SteadyClockMs();

/// The backend's answer for a session ticket.
struct AuthAnswer {
    bool ok = false;
    std::string userId;  // the player's display name when ok
    std::string error;   // why not, for the log and the Goodbye
};
/// Looks a ticket up and calls `done` exactly once, on any thread, possibly inside the call.
using TicketResolver =
    std::function<void(const std::string& ticket, std::function<void(AuthAnswer)> done)>;

struct Output {
    ConnectionId connection = 0;
    SharedBytes bytes;  // null for a close; shared by every recipient of a fan-out
    /// Not None: close this connection once the packets before it have gone out. The core has
    /// already forgotten the connection.
    CloseReason close = CloseReason::None;
};

struct AuthRequest {
    ConnectionId connection = 0;
    std::string ticket;
};

struct ChatCoreConfig {
    /// The application id clients must name; empty: any.
    std::string appId;
    /// Largest message text accepted, in bytes (the game's test payload is 2048).
    std::size_t maxTextBytes = 4096;
    /// Messages per second per user (publish, private, status, subscribe, friends), and the burst
    /// a quiet user may send at once.
    double messagesPerSecond = 10;
    double messageBurst = 20;
    /// Refused messages within floodWindowMs after which the user is disconnected.
    int floodRefusalsToDrop = 200;
    std::int64_t floodWindowMs = 10000;
    /// At most one rate notice per user this often.
    std::int64_t rateNoticeIntervalMs = 1000;
    std::size_t maxChannelsPerUser = 32;
    std::size_t historyPerChannel = 100;
    std::size_t maxFriendsPerUser = 500;
    /// A connection that has not logged in after this long is closed.
    std::int64_t loginTimeoutMs = 10000;
    /// Tell a channel's subscribers when another user joins or leaves it.
    bool publishSubscribers = true;
};

struct ChatCoreStats {
    std::uint64_t packetsIn = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t packetsOut = 0;  // per recipient
    std::uint64_t bytesOut = 0;
    std::uint64_t channelDeliveries = 0;  // channel messages handed to subscribers
    std::uint64_t privateDeliveries = 0;
    std::uint64_t badPackets = 0;       // did not decode: the connection was closed
    std::uint64_t notices = 0;          // requests refused with a Notice
    std::uint64_t rateLimited = 0;      // of those, for the message rate
    std::uint64_t refusedLogins = 0;
    std::uint64_t kicked = 0;           // closed for flooding, slowness or a second login
    std::size_t connections = 0;
    std::size_t users = 0;
    std::size_t channels = 0;
};

class ChatCore {
  public:
    explicit ChatCore(ChatCoreConfig config = {}, LogFn log = {}, ClockFn clock = {});
    ~ChatCore();
    ChatCore(const ChatCore&) = delete;
    ChatCore& operator=(const ChatCore&) = delete;

    void OnConnected(ConnectionId id);
    void OnPacket(ConnectionId id, std::span<const std::uint8_t> packet);
    /// The connection is gone: it leaves its channels and its friends see it offline.
    void OnDisconnected(ConnectionId id);
    /// The answer to an AuthRequest. Ignored when the connection is gone.
    void OnAuthenticated(ConnectionId id, const AuthAnswer& answer);
    /// Closes one connection with a Goodbye (the transport found it too slow, say).
    void Kick(ConnectionId id, CloseReason reason, std::string text);
    /// Runs the timers (login timeouts).
    void Tick();
    /// Says Goodbye with `reason` to every connection and closes them all.
    void CloseAll(CloseReason reason);

    void TakeOutputs(std::vector<Output>& out);
    void TakeAuthRequests(std::vector<AuthRequest>& out);

    const ChatCoreStats& Stats() const { return stats_; }
    const ChatCoreConfig& Config() const { return config_; }
    /// Messages kept in a channel's history (0 for an unknown channel).
    std::size_t HistorySize(std::string_view channel) const;
    /// The connection of a logged-in user; 0 when none.
    ConnectionId ConnectionOf(std::string_view user) const;

  private:
    enum class Phase : std::uint8_t { AwaitingHello, Authenticating, LoggedIn };
    struct Connection {
        ConnectionId id = 0;
        Phase phase = Phase::AwaitingHello;
        std::int64_t connectedAt = 0;
        std::string user;
        std::vector<std::string> channels;  // join order
        std::unordered_set<std::string> friends;
        std::uint8_t status = platform::ChatUserStatus::Offline;
        bool hasStatusMessages = false;
        std::vector<std::string> statusMessages;
        double tokens = 0;
        std::int64_t refilledAt = 0;
        std::int64_t floodWindowStart = 0;
        int refusedInWindow = 0;
        std::int64_t lastRateNotice = -1;
    };
    struct Channel {
        std::string name;
        std::vector<ConnectionId> subscribers;  // join order
        std::deque<msg::ChannelMessage> history;
    };

    void Handle(Connection& c, msg::Hello& m);
    void Handle(Connection& c, msg::Subscribe& m);
    void Handle(Connection& c, msg::Unsubscribe& m);
    void Handle(Connection& c, msg::Publish& m);
    void Handle(Connection& c, msg::SendPrivate& m);
    void Handle(Connection& c, msg::SetStatus& m);
    void Handle(Connection& c, msg::AddFriends& m);
    void Handle(Connection& c, msg::RemoveFriends& m);

    /// Takes one message from the user's rate budget; refuses (and maybe closes) when empty.
    /// False: do not run the request (the connection may be gone).
    bool TakeToken(Connection& c, MessageType request);
    bool CheckText(Connection& c, const std::string& text, MessageType request);
    void Notify(Connection& c, platform::ChatNotice notice, MessageType request, std::string text);
    void LeaveChannel(Connection& c, const std::string& name, bool tellOthers);
    void SendStatusToWatchers(const Connection& c);
    msg::StatusUpdate VisibleStatusOf(const std::string& user) const;
    /// Forgets the connection everywhere; its user goes offline for the watchers.
    void Forget(ConnectionId id);
    void Close(Connection& c, CloseReason reason, std::string text);

    template <class M>
    SharedBytes Pack(const M& message);
    template <class M>
    void SendTo(ConnectionId to, const M& message);
    void Send(ConnectionId to, const SharedBytes& bytes);
    void Log(LogLevel level, std::string line) const;
    std::string Describe(const Connection& c) const;

    ChatCoreConfig config_;
    LogFn log_;
    ClockFn clock_;
    std::unordered_map<ConnectionId, Connection> connections_;
    std::unordered_map<std::string, ConnectionId> users_;
    std::unordered_map<std::string, std::unique_ptr<Channel>> channels_;
    /// user -> connections following that user's status
    std::unordered_map<std::string, std::unordered_set<ConnectionId>> watchers_;
    std::vector<Output> outputs_;
    std::vector<AuthRequest> authRequests_;
    ChatCoreStats stats_;
};

}  // namespace vantrel::chat
