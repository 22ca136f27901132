#pragma once
// The backend served over HTTP + JSON (cpp-httplib):
//   POST /v1/<Route>     a call of the wire protocol (backend_protocol.h)
//   POST /v1/push/Poll   {"token": ...} -> {"messages": [...]}: the push relay for devices in
//                        other processes (push_standin.h)
//   GET  /health         {"status": "ok", "store": "sqlite"}; 503 when the store does not answer
// Bodies over the api's size limit get 413, unknown paths 404, both as JSON errors. Requests
// are served by a pool of threads; answers never carry a secret other than the caller's own new
// session ticket.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "services/backend/backend_api.h"

namespace httplib {
class Server;
}

namespace vantrel::device {
class PushHub;
}

namespace vantrel::backend {

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 8470;  // 0: any free port (see Port())
    std::size_t threads = 8;
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds writeTimeout{10};
};

class BackendHttpServer {
  public:
    /// `api` (and `pushRelay`, when given) must outlive the server.
    BackendHttpServer(BackendApi& api, device::PushHub* pushRelay, HttpServerOptions options);
    ~BackendHttpServer();
    BackendHttpServer(const BackendHttpServer&) = delete;
    BackendHttpServer& operator=(const BackendHttpServer&) = delete;

    /// Binds and serves on a background thread. False, with `error` set, when the address
    /// cannot be bound.
    bool Start(std::string* error);
    /// The bound port (after Start).
    int Port() const { return port_; }
    /// Stops accepting, finishes requests in progress, joins the thread. Idempotent.
    void Stop();

  private:
    void Routes();

    BackendApi& api_;
    device::PushHub* push_;
    HttpServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace vantrel::backend
