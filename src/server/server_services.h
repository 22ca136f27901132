#pragma once
// The one place where vantrel-server starts and stops its services. Each service is started
// in order and stopped in the reverse order; a service that cannot start stops the ones before
// it. The room and chat services join the backend here.

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "server/server_config.h"

namespace vantrel::backend {
class BackendService;
class BackendHttpServer;
}  // namespace vantrel::backend

namespace vantrel::room {
class RoomEnetServer;
}  // namespace vantrel::room

namespace vantrel::chat {
class ChatWebSocketServer;
}  // namespace vantrel::chat

namespace vantrel::server {

class ServerServices {
  public:
    ServerServices();
    ~ServerServices();
    ServerServices(const ServerServices&) = delete;
    ServerServices& operator=(const ServerServices&) = delete;

    /// Starts every service with `config`, printing one "<service> listening on ..." line per
    /// service to `out`. False, with `error` set, when one cannot start (nothing is left running).
    bool Start(const ServerConfig& config, std::ostream& out, std::string* error);
    /// Stops every running service; idempotent.
    void Stop();

    /// The backend's bound HTTP port; 0 before Start.
    int BackendPort() const;
    /// The room service's bound UDP port; 0 before Start.
    int RoomPort() const;
    /// The chat service's bound WebSocket port; 0 before Start.
    int ChatPort() const;
    /// The backend, for the services that authenticate its session tickets (chat). Null before
    /// Start.
    backend::BackendService* Backend() const { return backend_.get(); }

  private:
    std::unique_ptr<backend::BackendService> backend_;
    std::unique_ptr<backend::BackendHttpServer> backendHttp_;
    std::unique_ptr<room::RoomEnetServer> room_;
    std::unique_ptr<chat::ChatWebSocketServer> chat_;
    std::FILE* accessLogFile_ = nullptr;
};

}  // namespace vantrel::server
