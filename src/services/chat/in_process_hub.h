#pragma once
// The chat service inside one process: a ChatCore and any number of clients, with no network.
// Used by tests and by the embedded game with bots. Every message in both directions is encoded
// and decoded with the same protocol bytes as the network.
//
// Client requests reach the core at once, inside the client's call; the core's answers wait in
// the client's inbox until its Service(). A client whose inbox grows past `maxInboxBytes` (it
// stopped calling Service) is dropped as too slow, as the network server drops a slow socket.
//
// Lifetime: clients may outlive the hub; they then report OnDisconnected(ServerShutdown) at
// their next Service(). Destroying a client drops its connection.
// Threading: one lock guards the core; the ticket resolver's answer may come from any thread.
// Listener callbacks run only inside each client's own Service().

#include <cstddef>
#include <memory>

#include "platform/chat.h"
#include "services/chat/chat_core.h"

namespace vantrel::chat {

struct InProcessChatHubConfig {
    ChatCoreConfig core;
    /// Who a session ticket belongs to. Required: without it every login is refused.
    TicketResolver resolver;
    LogFn log;
    ClockFn clock;
    std::size_t maxInboxBytes = 4u * 1024u * 1024u;
};

class InProcessChatHub {
  public:
    explicit InProcessChatHub(InProcessChatHubConfig config);
    /// Says goodbye to every client (ServerShutdown).
    ~InProcessChatHub();
    InProcessChatHub(const InProcessChatHub&) = delete;
    InProcessChatHub& operator=(const InProcessChatHub&) = delete;

    std::unique_ptr<platform::ChatClient> CreateClient(LogFn log = {});

    /// Test door: raw bytes into the core as if `client` had sent them.
    void SendRawFromClient(const platform::ChatClient& client, Bytes packet);
    /// Runs the core's timers.
    void Tick();
    ChatCoreStats Stats() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

/// Makes clients of one hub for the game (platform::ChatClientFactory). The hub must outlive
/// the factory's clients' use (they report ServerShutdown after it is gone).
class InProcessChatClientFactory final : public platform::ChatClientFactory {
  public:
    explicit InProcessChatClientFactory(InProcessChatHub& hub) : hub_(hub) {}
    std::unique_ptr<platform::ChatClient> CreateClient() override { return hub_.CreateClient(); }

  private:
    InProcessChatHub& hub_;
};

}  // namespace vantrel::chat
