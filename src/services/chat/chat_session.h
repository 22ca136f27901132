#pragma once
// The client half of the chat protocol, shared by both transports: the connection state, the
// channels as this client keeps them, local checks before sending, and the decoding of every
// server packet into listener events.
//
// A transport derives from ChatSession and supplies four hooks: open, close, send and poll.
//
// Threading: every public call, hook call and listener callback happens on the thread that owns
// the client (the game's main thread). A transport with a network thread hands its packets over
// in TransportPoll. A client must not be destroyed inside its own listener callbacks.

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/chat.h"
#include "services/chat/chat_core.h"
#include "services/chat/protocol.h"

namespace vantrel::chat {

class ChatSession : public platform::ChatClient {
  public:
    ~ChatSession() override;

    void SetListener(platform::ChatListener* listener) override { listener_ = listener; }
    void Service() override;

    void Connect(const platform::ChatConnectOptions& options) override;
    void Disconnect() override;
    platform::ChatState State() const override { return state_; }
    bool CanChat() const override { return state_ == platform::ChatState::ConnectedToFrontEnd; }
    const std::string& UserId() const override { return userId_; }

    bool Subscribe(const std::vector<std::string>& channels, int messagesFromHistory = 0) override;
    bool Unsubscribe(const std::vector<std::string>& channels) override;
    bool PublishMessage(const std::string& channelName, const std::string& message) override;
    bool SendPrivateMessage(const std::string& target, const std::string& message,
                            bool forwardAsWebhook = false) override;
    bool SetOnlineStatus(int status, std::optional<std::vector<std::string>> messages = std::nullopt) override;
    bool AddFriends(const std::vector<std::string>& users) override;
    bool RemoveFriends(const std::vector<std::string>& users) override;

    platform::ChatChannel* FindChannel(const std::string& name) override;
    platform::ChatChannel* FindPublicChannel(const std::string& name) override;
    const std::map<std::string, platform::ChatChannel>& PublicChannels() const override { return public_; }
    const std::map<std::string, platform::ChatChannel>& PrivateChannels() const override { return private_; }
    bool RemovePrivateChannel(const std::string& name) override;
    std::string PrivateChannelNameOf(const std::string& user) const override;

    /// Packets from the server that did not decode (dropped).
    std::uint64_t DroppedPackets() const { return dropped_; }

    /// What a transport hands to the session, in arrival order.
    struct Inbound {
        enum class Kind : std::uint8_t { Opened, Packet, Closed };
        Kind kind = Kind::Packet;
        SharedBytes bytes;
        platform::ChatDisconnectCause cause = platform::ChatDisconnectCause::None;
    };

  protected:
    explicit ChatSession(LogFn log);

    enum class OpenResult : std::uint8_t { Failed, Pending, Open };

    virtual OpenResult TransportOpen() = 0;
    virtual void TransportClose() = 0;
    virtual void TransportSend(SharedBytes bytes) = 0;
    virtual void TransportPoll(std::deque<Inbound>& inbox) = 0;

    void LogLine(LogLevel level, const std::string& line) const;

  private:
    void Process(Inbound& item);
    void SetState(platform::ChatState state);
    void Finish(platform::ChatDisconnectCause cause);
    bool Ready(const char* what);
    template <class M>
    bool Send(const M& message);

    void Apply(msg::Welcome& m);
    void Apply(msg::Goodbye& m);
    void Apply(msg::Notice& m);
    void Apply(msg::Subscribed& m);
    void Apply(msg::Unsubscribed& m);
    void Apply(msg::ChannelMessages& m);
    void Apply(msg::PrivateFrom& m);
    void Apply(msg::StatusUpdate& m);
    void Apply(msg::UserSubscribed& m);
    void Apply(msg::UserUnsubscribed& m);

    LogFn log_;
    platform::ChatListener* listener_ = nullptr;
    std::deque<Inbound> inbox_;
    std::deque<std::function<void()>> localEvents_;
    platform::ChatState state_ = platform::ChatState::Uninitialized;
    platform::ChatDisconnectCause goodbyeCause_ = platform::ChatDisconnectCause::None;
    platform::ChatConnectOptions options_;
    std::string userId_;
    std::map<std::string, platform::ChatChannel> public_;
    std::map<std::string, platform::ChatChannel> private_;
    std::uint64_t dropped_ = 0;
};

}  // namespace vantrel::chat
