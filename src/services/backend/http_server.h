#pragma once
// The backend served over HTTP/1.1 + JSON (Boost.Beast on Asio):
//   POST /v1/<Route>     a call of the wire protocol (backend_protocol.h)
//   POST /v1/push/Poll   {"token": ...} -> {"messages": [...]}: the push relay for devices in
//                        other processes (push_standin.h)
//   GET  /health         {"status": "ok", "store": "sqlite"}; 503 when the store does not answer
//   GET  /metrics        the service's counters in the Prometheus text format (metrics.h)
// Bodies over the api's size limit get 413, unknown paths 404, broken requests 400, all as JSON
// errors.
//
// Slow and idle clients cost a socket and a small buffer, never a thread: a few network threads
// read and write every connection asynchronously, and only a request that has arrived whole is
// handed to the pool of request threads (which wait for the store). Each request must arrive whole
// within `requestDeadline` of its first byte (of the connection's opening, for the first request),
// whatever pace its bytes come at; a kept-alive connection may wait `idleTimeout` for its next
// request and serve at most `maxRequestsPerConnection`; one address may hold at most
// `maxConnectionsPerAddress` connections and the server `maxConnections`. Connections over a cap
// get a 503 and are closed. Every answer carries "X-Request-Id" (the client's, when it sent a
// usable one), which the service's log lines and the access log carry too.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "services/backend/backend_api.h"
#include "services/backend/log.h"

namespace vantrel::device {
class PushHub;
}

namespace vantrel::backend {

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 8470;          // 0: any free port (see Port())
    std::size_t threads = 8;  // request threads: the calls that wait for the store
    std::size_t networkThreads = 2;
    std::chrono::milliseconds requestDeadline{10000};
    std::chrono::milliseconds idleTimeout{60000};
    std::chrono::milliseconds writeTimeout{10000};
    std::size_t maxConnections = 20000;
    std::size_t maxConnectionsPerAddress = 256;
    std::size_t maxRequestsPerConnection = 1000;
    std::size_t maxHeaderBytes = 16 * 1024;
    /// Requests waiting for a request thread; more get 503 at once.
    std::size_t maxQueuedRequests = 4096;
    /// One line per answered request (category "access"); empty: no access log.
    LogSink accessLog;
};

/// 127.0.0.1, any free port, `threads` request threads, every other option at its default.
HttpServerOptions LoopbackHttpOptions(std::size_t threads);

class BackendHttpServer {
  public:
    /// `api` (and `pushRelay`, when given) must outlive the server.
    BackendHttpServer(BackendApi& api, device::PushHub* pushRelay, HttpServerOptions options);
    ~BackendHttpServer();
    BackendHttpServer(const BackendHttpServer&) = delete;
    BackendHttpServer& operator=(const BackendHttpServer&) = delete;

    /// Binds and serves on background threads. False, with `error` set, when the address cannot
    /// be bound.
    bool Start(std::string* error);
    /// The bound port (after Start).
    int Port() const;
    /// Stops accepting, lets the requests being served finish, closes every connection and joins
    /// the threads. Idempotent.
    void Stop();

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::backend
