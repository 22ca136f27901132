#pragma once
// The chat service as the game sees it: public channels with history, private channels between
// two users, publishing, private messages, online status and the status of friends. Two
// implementations share one core and one wire format: the in-process hub
// (services/chat/in_process_hub.h) and the WebSocket client (services/chat/websocket_client.h).
//
// Identity: a client connects with its backend session ticket; the service asks the backend who
// that is and the user id of the connection is that player's display name (UserId() once
// connected). No message ever carries a sender other than its connection's user.
//
// Private channels are named by the two user ids joined by ":", the local user first; the
// partner of a private channel is the part after the local user's id and the ":".
//
// Threading: every call and every listener callback happens on the game's main thread. Events
// are queued by the transport and delivered to the listener only inside Service(), which the
// game calls once per frame.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

/// Online status values.
namespace ChatUserStatus {
constexpr int Offline = 0;
constexpr int Invisible = 1;  // friends see Offline
constexpr int Online = 2;
constexpr int Away = 3;
constexpr int DND = 4;
constexpr int LFG = 5;
constexpr int Playing = 6;
constexpr int Max = 6;
}  // namespace ChatUserStatus

/// Names are shown to the player as the connection state.
enum class ChatState : std::uint8_t {
    Uninitialized,
    Connecting,      // opening the connection
    Authenticating,  // connection open, the service checks the session ticket
    ConnectedToFrontEnd,
    Disconnecting,
    Disconnected,
};
std::string_view ToString(ChatState state);

enum class ChatDisconnectCause : std::uint8_t {
    None,
    ClientRequest,         // Disconnect() was called
    ExceptionOnConnect,    // the service could not be reached
    ServerTimeout,         // the connection broke or stopped answering
    ServerShutdown,        // the service is stopping
    NotAuthenticated,      // the session ticket was refused (unknown, expired, no display name)
    LoggedInElsewhere,     // the same user connected again from another client
    VersionMismatch,       // client and service speak different protocol versions
    ProtocolViolation,     // the client sent something the service cannot read
    TooSlow,               // the client did not read its messages fast enough
    Flooding,              // the client kept sending far beyond the message rate
};
std::string_view ToString(ChatDisconnectCause cause);

/// Why a request was refused by the service (the listener's OnChatNotice). Values are part of
/// the wire format.
enum class ChatNotice : std::uint8_t {
    RateLimited = 1,       // more messages per second than allowed: the message was not sent
    MessageTooLong = 2,    // the text is over the size limit
    TooManyChannels = 3,   // subscribing beyond the channels a user may be in
    NotSubscribed = 4,     // publishing to a channel the user is not in
    InvalidName = 5,       // a channel or user name that is empty or malformed
    TooManyFriends = 6,    // more tracked friends than allowed
};
std::string_view ToString(ChatNotice notice);

enum class ChatLogLevel : std::uint8_t { Error, Warning, Info };

/// One message of a channel as the client keeps it.
struct ChatChannelMessage {
    std::string sender;
    std::string text;
    friend bool operator==(const ChatChannelMessage&, const ChatChannelMessage&) = default;
};

/// A channel the client is in, as the client keeps it: the messages received (and added
/// locally) since it was joined or cleared, oldest first, at most MessageLimit() of them.
class ChatChannel {
  public:
    ChatChannel(std::string name, bool isPrivate, std::string partner = {})
        : name_(std::move(name)), isPrivate_(isPrivate), partner_(std::move(partner)) {}

    const std::string& Name() const { return name_; }
    bool IsPrivate() const { return isPrivate_; }
    /// The other user of a private channel; empty for a public one.
    const std::string& Partner() const { return partner_; }
    const std::vector<ChatChannelMessage>& Messages() const { return messages_; }
    std::size_t MessageLimit() const { return limit_; }

    void Add(std::string sender, std::string text) {
        messages_.push_back({std::move(sender), std::move(text)});
        if (messages_.size() > limit_) messages_.erase(messages_.begin());
    }
    void ClearMessages() { messages_.clear(); }
    /// The messages as "sender: text" lines joined by line feeds, oldest first.
    std::string ToStringMessages() const {
        std::string out;
        for (const auto& m : messages_) {
            if (!out.empty()) out += '\n';
            out += m.sender + ": " + m.text;
        }
        return out;
    }

  private:
    std::string name_;
    bool isPrivate_ = false;
    std::string partner_;
    std::vector<ChatChannelMessage> messages_;
    std::size_t limit_ = 200;
};

class ChatListener {
  public:
    virtual ~ChatListener() = default;
    /// The client's own diagnostics.
    virtual void DebugReturn(ChatLogLevel level, const std::string& message) {}
    virtual void OnChatStateChange(ChatState state) {}
    /// Logged in: UserId() now holds the service's name for this player.
    virtual void OnConnected() {}
    virtual void OnDisconnected(ChatDisconnectCause cause) {}
    /// Messages of a public channel, oldest first: its history right after a subscribe, then each
    /// new message as it is published.
    virtual void OnGetMessages(const std::string& channelName, const std::vector<std::string>& senders,
                               const std::vector<std::string>& messages) {}
    /// A private message, sent by `sender` (possibly this user itself, whose own messages come
    /// back too) in the private channel `channelName`.
    virtual void OnPrivateMessage(const std::string& sender, const std::string& message,
                                  const std::string& channelName) {}
    /// A subscribe request answered: one result per channel asked for, in order.
    virtual void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) {}
    virtual void OnUnsubscribed(const std::vector<std::string>& channels) {}
    /// A tracked friend's status changed (or was told once after AddFriends). `messages` are the
    /// friend's status messages; `gotMessage` is false when the friend set none.
    virtual void OnStatusUpdate(const std::string& user, int status, bool gotMessage,
                                const std::vector<std::string>& messages) {}
    virtual void OnUserSubscribed(const std::string& channel, const std::string& user) {}
    virtual void OnUserUnsubscribed(const std::string& channel, const std::string& user) {}
    /// The service refused a request (flood control, limits); `text` is meant for the player.
    virtual void OnChatNotice(ChatNotice notice, const std::string& text) {}
};

struct ChatConnectOptions {
    std::string appId;          // the chat application identifier; must match the service's
    std::string appVersion = "1.0";
    std::string sessionTicket;  // the backend session ticket of the logged-in player
};

class ChatClient {
  public:
    virtual ~ChatClient() = default;

    /// The listener must outlive the client or be replaced first.
    virtual void SetListener(ChatListener* listener) = 0;
    /// Delivers every queued event to the listener. Call once per frame.
    virtual void Service() = 0;

    /// Starts connecting; the outcome arrives as OnConnected or OnDisconnected.
    virtual void Connect(const ChatConnectOptions& options) = 0;
    /// Disconnects; OnDisconnected(ClientRequest) follows at a coming Service().
    virtual void Disconnect() = 0;
    virtual ChatState State() const = 0;
    /// Connected and logged in.
    virtual bool CanChat() const = 0;
    /// The service's user id for this connection (the display name); empty before OnConnected.
    virtual const std::string& UserId() const = 0;

    /// `messagesFromHistory`: past messages asked for per channel (0: none).
    virtual bool Subscribe(const std::vector<std::string>& channels, int messagesFromHistory = 0) = 0;
    virtual bool Unsubscribe(const std::vector<std::string>& channels) = 0;
    virtual bool PublishMessage(const std::string& channelName, const std::string& message) = 0;
    /// `forwardAsWebhook` is carried to the service; it changes nothing in delivery.
    virtual bool SendPrivateMessage(const std::string& target, const std::string& message,
                                    bool forwardAsWebhook = false) = 0;
    /// Status 0..6; with `messages` the friends also receive those status messages.
    virtual bool SetOnlineStatus(int status, std::optional<std::vector<std::string>> messages = std::nullopt) = 0;
    /// Users whose status this client follows (OnStatusUpdate).
    virtual bool AddFriends(const std::vector<std::string>& users) = 0;
    virtual bool RemoveFriends(const std::vector<std::string>& users) = 0;

    // Client-side channel state ----------------------------------------------------------
    /// A public or private channel by name; null when the client is not in it.
    virtual ChatChannel* FindChannel(const std::string& name) = 0;
    virtual ChatChannel* FindPublicChannel(const std::string& name) = 0;
    virtual const std::map<std::string, ChatChannel>& PublicChannels() const = 0;
    virtual const std::map<std::string, ChatChannel>& PrivateChannels() const = 0;
    /// Forgets a private channel here (the partner's next message opens it again).
    virtual bool RemovePrivateChannel(const std::string& name) = 0;
    /// The name of the private channel with `user`.
    virtual std::string PrivateChannelNameOf(const std::string& user) const = 0;
};

/// Makes chat clients for one game client: the game creates a client when its chat starts and a
/// new one on every reconnect. Installed in the World as a service.
class ChatClientFactory {
  public:
    virtual ~ChatClientFactory() = default;
    /// A new client, not yet connected.
    virtual std::unique_ptr<ChatClient> CreateClient() = 0;
};

}  // namespace vantrel::platform
