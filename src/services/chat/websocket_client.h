#pragma once
// The chat client over WebSocket (Boost.Beast): the game's ChatClient on a running vantrel-server.
// The connection, its reads and its writes run on the client's own network thread (the chat's
// background sender); packets are handed to the main thread in Service(), where every listener
// event happens.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/chat.h"
#include "services/chat/chat_core.h"

namespace vantrel::chat {

struct ChatWebSocketClientConfig {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8472;
    std::string path = "/chat";
    std::chrono::milliseconds connectTimeout{5000};
    LogFn log;
};

std::unique_ptr<platform::ChatClient> MakeChatWebSocketClient(ChatWebSocketClientConfig config);

/// Makes WebSocket clients of one server for the game (platform::ChatClientFactory).
class ChatWebSocketClientFactory final : public platform::ChatClientFactory {
  public:
    explicit ChatWebSocketClientFactory(ChatWebSocketClientConfig config) : config_(std::move(config)) {}
    std::unique_ptr<platform::ChatClient> CreateClient() override { return MakeChatWebSocketClient(config_); }

  private:
    ChatWebSocketClientConfig config_;
};

}  // namespace vantrel::chat
