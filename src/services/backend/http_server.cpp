/*
 * Serves the backend API, a health check, metrics and push polling over HTTP. Network threads run
 * the sockets: an accepted connection is counted against the caps and becomes a Session, which
 * reads one request at a time. A whole request goes to a bounded pool of request threads, where
 * Serve picks the handler; the answer is posted back to the session's strand, written there, and
 * the session then waits for the next request or closes. Sessions live through the shared pointers
 * held by their pending handlers and jobs. Stopping ends the pool first and the network threads
 * after it, so that finished requests can still hand over their answers.
 */
#include "services/backend/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/backend/backend_protocol.h"
#include "services/backend/metrics.h"
#include "services/device/push_hub.h"

namespace vantrel::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";
// The most messages one poll takes from the hub.
constexpr std::size_t kMaxPushBatch = 64;
constexpr std::size_t kMaxRouteChars = 64;
// After an answer that ends a connection early (a body too large), what the client still sends
// is read and thrown away for a moment, so that it sees the answer rather than a reset.
constexpr std::size_t kMaxDrainBytes = 1 << 20;
// Covers the whole drain, not each read of it.
constexpr std::chrono::seconds kDrainTime{2};
constexpr std::chrono::milliseconds kAcceptRetry{50};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = kJson;
    bool close = false;  // end the connection after this answer
};

// Builds the protocol's error body with the same status in the body as on the HTTP line. `close`
// is for requests that were not read to their end, where the next request's start is unknown.
Answer ErrorAnswer(int status, BackendErrorCode code, const std::string& message,
                   bool close = false) {
    return Answer{status, protocol::ErrorBody(MakeError(code, message), status), kJson, close};
}

// Accepts 1 to 64 ASCII letters, whatever the locale. A slash, digit or percent sign fails, so
// "push/Poll" is not a route name and such a path ends as a 404.
bool IsRouteName(std::string_view name) {
    if (name.empty() || name.size() > kMaxRouteChars) return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

/// A fixed set of threads running jobs from a bounded queue. Jobs still queued at Stop are
/// dropped (their connections close).
class RequestPool {
  public:
    // Zero is raised to one for both numbers: with no thread a queued job would never run, and
    // with no queue space TryPost would refuse everything.
    RequestPool(std::size_t threads, std::size_t maxQueued)
        : threads_(threads ? threads : 1), maxQueued_(maxQueued ? maxQueued : 1) {}
    ~RequestPool() { Stop(); }

    void Start() {
        for (std::size_t i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
    }

    /// False when the queue is full or the pool is stopping.
    bool TryPost(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            // Checked under the same lock as the push, so the queue never exceeds its limit and
            // nothing is added once Stop has emptied it. Refusing at once, rather than waiting,
            // keeps the calling network thread free.
            if (stopping_ || jobs_.size() >= maxQueued_) return false;
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
        return true;
    }

    // Lets running jobs finish, drops the waiting ones and joins the workers. It can be called
    // again, as the destructor does, because the second call finds no workers left. It must not be
    // called from a job, since a thread cannot join itself.
    void Stop() {
        // Declared outside the locked block so that the dropped jobs are destroyed after the lock
        // is released and the workers are joined. Destroying a job can release the last reference
        // to its session, whose destructor then runs on this thread.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(jobs_);
        }
        ready_.notify_all();
        for (auto& worker : workers_) worker.join();
        workers_.clear();
    }

  private:
    void Work() {
        for (;;) {
            // Local to one turn of the loop: the finished job, and the session it holds, is
            // released before the worker waits again.
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Tested before the queue is looked at, so a stopping worker leaves without taking
                // another job.
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, so the other workers can take jobs meanwhile.
            job();
        }
    }

    std::size_t threads_;
    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace

// Owns the listener, both sets of threads and the connection counts. Sessions keep a plain
// reference to it, so it must outlive them; the order of its members takes care of that at
// destruction.
class BackendHttpServer::Impl {
  public:
    Impl(BackendApi& api, device::PushHub* push, HttpServerOptions options)
        : api_(api),
          push_(push),
          options_(std::move(options)),
          metrics_(api.Core().GetMetrics()),
          pool_(options_.threads, options_.maxQueuedRequests),
          acceptor_(io_) {}

    ~Impl() { Stop(); }

    bool Start(std::string* error);
    void Stop();
    int Port() const { return port_; }

    const HttpServerOptions& Options() const { return options_; }
    Metrics& GetMetrics() { return metrics_; }
    RequestPool& Pool() { return pool_; }
    bool Stopping() const { return stopping_.load(); }

    /// Counts a new connection of `address`; false (with the metrics event) when over a cap.
    bool Admit(const std::string& address, std::string* event);
    void Leave(const std::string& address);

    /// Answers one whole request; runs on a request thread. `routeLabel` gets the metrics label.
    Answer Serve(const http::request<http::string_body>& request, const std::string& peer,
                 std::string* routeLabel);

    // The callback runs on the network threads, so with more than one of them it can be entered by
    // several sessions at once.
    void AccessLog(const std::string& line) {
        if (options_.accessLog) options_.accessLog(LogLevel::Info, "access", line);
    }

  private:
    void Accept();
    void OnAccept(tcp::socket socket);

    BackendApi& api_;
    // May be null; polls then get an empty list.
    device::PushHub* push_;
    HttpServerOptions options_;
    Metrics& metrics_;
    std::atomic<bool> stopping_{false};
    // The connection counts outlive io_: sessions still queued in it count down when it goes.
    std::mutex connectionsMutex_;
    // Holds an entry only for addresses with open connections. The counts add up to open_, and
    // both change together under connectionsMutex_.
    std::unordered_map<std::string, std::size_t> perAddress_;
    std::size_t open_ = 0;
    RequestPool pool_;
    // Declared before the acceptor and the retry timer, which are built on it and so must be
    // destroyed first.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::unique_ptr<asio::steady_timer> acceptRetry_;
    std::vector<std::thread> networkThreads_;
    // Zero until Start has bound the socket.
    int port_ = 0;
};

namespace {

/// One client connection: reads requests with their deadlines, hands each whole request to the
/// request threads and writes the answer. Lives as long as an operation of it is pending.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, BackendHttpServer::Impl& server, std::string peer,
            std::size_t maxBody)
        : stream_(std::move(socket)), server_(server), peer_(std::move(peer)), maxBody_(maxBody) {}
    // Gives back the place that Admit counted before the session was made, however the connection
    // ended.
    ~Session() { server_.Leave(peer_); }

    void Start() {
        // The first request must arrive whole within the deadline of the connection's opening.
        stream_.expires_after(server_.Options().requestDeadline);
        ReadRequest();
    }

  private:
    const HttpServerOptions& Options() const { return server_.Options(); }

    /// Waits (up to the idle timeout) for the first byte of the next request on a kept-alive
    /// connection, then gives the whole request its deadline.
    void WaitForNextRequest() {
        // The last read may have taken in the start of the next request too. Those bytes will not
        // arrive again, so waiting for new ones could stall a client that has already sent
        // everything; the request deadline starts at once instead.
        if (buffer_.size() > 0) {
            stream_.expires_after(Options().requestDeadline);
            return ReadRequest();
        }
        stream_.expires_after(Options().idleTimeout);
        stream_.async_read_some(
            buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                if (ec) return;  // idle too long or closed by the client: the session ends
                // Keeps the bytes just read in the buffer, where the parser will find them as the
                // start of the request.
                self->buffer_.commit(n);
                self->stream_.expires_after(self->Options().requestDeadline);
                self->ReadRequest();
            });
    }

    void ReadRequest() {
        // A parser serves a single message, so each request gets a fresh one. The limits have to
        // be set before reading begins.
        parser_.emplace();
        parser_->body_limit(static_cast<std::uint64_t>(maxBody_));
        parser_->header_limit(static_cast<std::uint32_t>(Options().maxHeaderBytes));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->OnRead(ec);
                         });
    }

    void OnRead(beast::error_code ec) {
        // The client closed or reset the connection, or the operation was cancelled. None of these
        // is counted or answered; returning drops the last handler, which ends the session.
        if (ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
            return;
        }
        // The stream closes its socket when a deadline passes, so an answer can no longer be sent.
        if (ec == beast::error::timeout) {
            server_.GetMetrics().CountConnectionEvent("timeouts");
            return;
        }
        if (ec == http::error::body_limit) {
            return Reply(ErrorAnswer(413, BackendErrorCode::RequestTooLarge,
                                     "The request is larger than " + std::to_string(maxBody_) +
                                         " bytes",
                                     true));
        }
        if (ec == http::error::header_limit) {
            return Reply(ErrorAnswer(431, BackendErrorCode::InvalidRequest,
                                     "The request's headers are too large", true));
        }
        if (ec) {
            // The HTTP parser's errors share one category; bad_method only serves to obtain it. A
            // partial message is left out because there the connection ended in the middle of a
            // request, which leaves nobody to answer.
            const bool malformed = ec.category() == http::make_error_code(http::error::bad_method).category() &&
                                   ec != http::error::partial_message;
            if (malformed) {
                server_.GetMetrics().CountConnectionEvent("bad_requests");
                return Reply(ErrorAnswer(400, BackendErrorCode::InvalidRequest,
                                         "The request is not valid HTTP", true));
            }
            return;  // the network failed: nobody to answer
        }
        request_ = parser_->release();
        ++served_;
        const auto header = request_.find("X-Request-Id");
        const std::string_view clientId =
            header == request_.end() ? std::string_view() : std::string_view(header->value().data(), header->value().size());
        requestId_ = IsUsableRequestId(clientId) ? std::string(clientId) : NewRequestId();
        // Taken once the request has arrived whole, so the measured time covers the wait in the
        // queue and the serving, but not the upload.
        readAt_ = std::chrono::steady_clock::now();
        // No read or write is pending while the job runs, so the request thread can use request_
        // without a lock. The captured pointer keeps the session alive until the answer is handed
        // over.
        const bool posted = server_.Pool().TryPost([self = shared_from_this()] {
            std::string route = "other";
            Answer answer;
            {
                RequestIdScope scope(self->requestId_);
                answer = self->server_.Serve(self->request_, self->peer_, &route);
            }
            // Back to the session's strand: Reply changes the stream and the response, which
            // belong to the network side.
            asio::post(self->stream_.get_executor(),
                       [self, answer = std::move(answer), route = std::move(route)]() mutable {
                           self->route_ = std::move(route);
                           self->Reply(std::move(answer));
                       });
        });
        // A full queue is answered right here on the strand. The request was read whole, so the
        // connection can stay open for another attempt.
        if (!posted) {
            server_.GetMetrics().CountConnectionEvent("overloaded");
            Reply(ErrorAnswer(503, BackendErrorCode::ServiceUnavailable,
                              "The service is busy; try again later"));
        }
    }

    // Builds, records and writes the answer. It is also reached for requests that failed while
    // being read; request_ then still holds the previous request or nothing, so wholeRequest
    // guards each use of it.
    void Reply(Answer answer) {
        const bool wholeRequest = parser_ && parser_->is_done();
        if (requestId_.empty()) requestId_ = NewRequestId();
        // served_ already includes this request: with a limit of 100, the hundredth answer sees
        // 100 < 100 fail and closes the connection.
        const bool keepAlive = !answer.close && wholeRequest && request_.keep_alive() &&
                               served_ < Options().maxRequestsPerConnection &&
                               !server_.Stopping();
        // Clears the fields left over from the previous answer on this connection.
        response_ = {};
        // Beast writes HTTP/1.1 as 11.
        response_.version(11);
        response_.result(static_cast<unsigned>(answer.status));
        response_.set(http::field::server, "vantrel-backend");
        response_.set(http::field::content_type, answer.contentType);
        response_.set("X-Request-Id", requestId_);
        response_.body() = std::move(answer.body);
        response_.keep_alive(keepAlive);
        // Derives Content-Length from the body, so it has to come after the body is set.
        response_.prepare_payload();

        // For a request that was cut short, readAt_ is unset or belongs to an earlier one, hence
        // zero.
        const double seconds =
            wholeRequest ? std::chrono::duration<double>(std::chrono::steady_clock::now() - readAt_)
                               .count()
                         : 0.0;
        server_.GetMetrics().ObserveRequest(route_, answer.status, seconds);
        {
            RequestIdScope scope(requestId_);
            const std::string method =
                wholeRequest ? std::string(request_.method_string()) : std::string("-");
            std::string target = wholeRequest ? std::string(request_.target()) : std::string("-");
            // The client chooses the target's length; this bounds the log line.
            if (target.size() > 200) target.resize(200);
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.3f", seconds * 1000);
            server_.AccessLog("peer=" + peer_ + " method=" + method + " target=" + target +
                              " status=" + std::to_string(answer.status) + " ms=" + ms +
                              " bytes=" + std::to_string(response_.body().size()));
        }

        stream_.expires_after(Options().writeTimeout);
        // Beast keeps only a reference to the response during the write, which is why it is a
        // member and not a local variable.
        http::async_write(stream_, response_,
                          [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                              if (ec) return;
                              // Reset for the next request: if that one fails before it is parsed,
                              // it must get a new id and the label "other", not those of this
                              // request.
                              self->requestId_.clear();
                              self->route_ = "other";
                              if (keepAlive) return self->WaitForNextRequest();
                              self->CloseAfterAnswer();
                          });
    }

    void CloseAfterAnswer() {
        beast::error_code ignored;
        // Closes the sending side only. The client sees the end of the answer while its remaining
        // bytes can still be read.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kDrainTime);
        Drain();
    }

    void Drain() {
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    // Returning without starting another read releases the
                                    // session, which closes the socket. The limit is 1048576
                                    // bytes; the deadline set before the first read is not renewed
                                    // here.
                                    if (ec || self->drained_ > kMaxDrainBytes) return;
                                    self->Drain();
                                });
    }

    beast::tcp_stream stream_;
    BackendHttpServer::Impl& server_;
    std::string peer_;
    std::size_t maxBody_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    std::string requestId_;
    std::string route_ = "other";
    std::chrono::steady_clock::time_point readAt_;
    std::size_t served_ = 0;
    std::array<char, 4096> drain_{};
    std::size_t drained_ = 0;
};

}  // namespace

bool BackendHttpServer::Impl::Admit(const std::string& address, std::string* event) {
    std::lock_guard lock(connectionsMutex_);
    // Tested before the address is looked up, so a refusal by the server cap leaves no entry
    // behind.
    if (open_ >= options_.maxConnections) {
        *event = "refused_server_cap";
        return false;
    }
    // Creates a zero count for an address not seen before. With a cap of 2, a third connection
    // finds 2 here and is refused, and the count stays 2.
    std::size_t& mine = perAddress_[address];
    if (mine >= options_.maxConnectionsPerAddress) {
        // Happens only with a cap of zero: the entry just created is removed so that refused
        // addresses do not pile up.
        if (mine == 0) perAddress_.erase(address);
        *event = "refused_address_cap";
        return false;
    }
    ++mine;
    ++open_;
    metrics_.SetOpenConnections(static_cast<std::int64_t>(open_));
    return true;
}

void BackendHttpServer::Impl::Leave(const std::string& address) {
    std::lock_guard lock(connectionsMutex_);
    const auto it = perAddress_.find(address);
    // The entry goes with the address's last connection, which keeps the map no larger than the
    // number of open connections.
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
    if (open_ > 0) --open_;
    metrics_.SetOpenConnections(static_cast<std::int64_t>(open_));
}

Answer BackendHttpServer::Impl::Serve(const http::request<http::string_body>& request,
                                      const std::string& peer, std::string* routeLabel) {
    // An exception leaving a request thread would end the process, so a failure in any handler
    // becomes a 500 answer instead.
    try {
        std::string_view target(request.target().data(), request.target().size());
        // Routing ignores the query: "/health?x=1" gives "/health". Without a question mark, find
        // returns npos and the whole target is kept.
        const std::string_view path = target.substr(0, target.find('?'));
        const bool get = request.method() == http::verb::get;
        const bool post = request.method() == http::verb::post;
        if (get && path == "/health") {
            *routeLabel = "health";
            Store& store = api_.Core().GetStore();
            // Asks the store on each health request, so a store that fails its ping turns the
            // answer into a 503.
            const auto ping = store.Ping();
            return Answer{ping ? 200 : 503,
                          json{{"status", ping ? "ok" : "store unavailable"},
                               {"store", std::string(store.Kind())},
                               {"protocol", protocol::kProtocolVersion}}
                              .dump()};
        }
        if (get && path == "/metrics") {
            *routeLabel = "metrics";
            return Answer{200, metrics_.Render(), kPrometheusText};
        }
        if (post && path == "/v1/push/Poll") {
            *routeLabel = "push";
            // Parsing with exceptions off yields a discarded value for bad JSON. It is not an
            // object, so the check below answers 400 for it as well.
            const json body = json::parse(request.body(), nullptr, false);
            const auto token = body.is_object() ? body.find("token") : body.end();
            if (!body.is_object() || token == body.end() || !token->is_string() ||
                !device::PushHub::IsWellFormedToken(token->get<std::string>())) {
                return ErrorAnswer(400, BackendErrorCode::InvalidRequest,
                                   "\"token\" must be a device token");
            }
            json messages = json::array();
            // Without a hub a valid token still gets a 200 with no messages, so pollers need no
            // special case.
            if (push_) {
                for (const auto& message : push_->Poll(token->get<std::string>(), kMaxPushBatch)) {
                    messages.push_back(device::PushMessageToJson(message));
                }
            }
            // Replaces invalid UTF-8 in a message; by default dump would throw, and messages
            // already taken from the hub would end in a 500.
            return Answer{
                200, json{{"messages", messages}}.dump(-1, ' ', false, json::error_handler_t::replace)};
        }
        constexpr std::string_view kCallPrefix = "/v1/";
        // rfind from position 0 is a test for the prefix, and it must pass before the rest of the
        // path is cut out.
        if (post && path.rfind(kCallPrefix, 0) == 0 && IsRouteName(path.substr(kCallPrefix.size()))) {
            ApiRequest call;
            // A well-formed name that is no known route still goes to the API, which decides the
            // answer. Its metrics label is the fixed "unknown", so invented names cannot add
            // labels without end.
            call.route = std::string(path.substr(kCallPrefix.size()));
            *routeLabel = protocol::RouteFromName(call.route) ? call.route : "unknown";
            call.body = request.body();
            const auto ticket = request.find(protocol::kTicketHeader);
            if (ticket != request.end()) call.sessionTicket = std::string(ticket->value());
            call.peerAddress = peer;
            const ApiResponse answer = api_.Handle(call);
            return Answer{answer.status, answer.body};
        }
        return ErrorAnswer(404, BackendErrorCode::InvalidRequest, "No such address");
    } catch (...) {
        return ErrorAnswer(500, BackendErrorCode::InternalError,
                           "The call failed inside the service");
    }
}

// Opens the listening socket, then starts the threads; returns true at once if they already run.
// The pool and network threads start only after listening has succeeded, so a failure just has to
// close the acceptor.
bool BackendHttpServer::Impl::Start(std::string* error) {
    if (!networkThreads_.empty()) return true;
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = "cannot listen on " + options_.bindAddress + ":" +
                     std::to_string(options_.port) + ": " + why;
        beast::error_code ignored;
        acceptor_.close(ignored);
        return false;
    };
    beast::error_code ec;
    tcp::endpoint endpoint;
    const auto address = asio::ip::make_address(options_.bindAddress, ec);
    if (!ec) {
        endpoint = tcp::endpoint(address, static_cast<unsigned short>(options_.port));
    } else {
        // Not a literal IP address, so it is looked up as a host name. The lookup blocks the
        // caller, and the first result is used.
        tcp::resolver resolver(io_);
        const auto found =
            resolver.resolve(options_.bindAddress, std::to_string(options_.port), ec);
        if (ec || found.empty()) return fail("unknown address");
        endpoint = *found.begin();
    }
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return fail(ec.message());
    // Reusing the address after a restart is wanted; sharing the port with a second server
    // (SO_REUSEPORT) is not.
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor_.bind(endpoint, ec);
    if (ec) return fail(ec.message());
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec.message());
    // With port 0 the system picks a free port, so the real one is read back from the socket.
    port_ = acceptor_.local_endpoint(ec).port();
    acceptRetry_ = std::make_unique<asio::steady_timer>(io_);
    pool_.Start();
    // Must come before the network threads start: io_.run() returns as soon as there is no work,
    // and the pending accept is what keeps it running.
    Accept();
    const std::size_t threads = options_.networkThreads ? options_.networkThreads : 1;
    for (std::size_t i = 0; i < threads; ++i) networkThreads_.emplace_back([this] { io_.run(); });
    return true;
}

void BackendHttpServer::Impl::Accept() {
    // Each socket gets its own strand, so the handlers of one session never overlap even with
    // several network threads. One accept is pending at a time; the next is started after this
    // connection has been dealt with.
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor_.is_open() || stopping_) return;
        if (ec) {
            // Out of file descriptors or a connection gone before it was taken: try again soon
            // rather than spinning.
            acceptRetry_->expires_after(kAcceptRetry);
            acceptRetry_->async_wait([this](beast::error_code) {
                // The timer's error is ignored because cancelling it also lands here; stopping_
                // tells the two cases apart.
                if (!stopping_) Accept();
            });
            return;
        }
        OnAccept(std::move(socket));
        Accept();
    });
}

void BackendHttpServer::Impl::OnAccept(tcp::socket socket) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // The client has already gone; the socket closes as it leaves scope.
    if (ec) return;
    const std::string peer = remote.address().to_string();
    std::string event;
    if (!Admit(peer, &event)) {
        metrics_.CountConnectionEvent(event);
        // A short answer fits any fresh socket's send buffer: written without waiting.
        const std::string body = protocol::ErrorBody(
            MakeError(BackendErrorCode::ServiceUnavailable,
                      "Too many connections; try again later"),
            503);
        const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " +
                                   std::string(kJson) + "\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                   body;
        // Without this a peer that does not read could hold up the accept loop. Whatever does not
        // fit at once is not sent.
        socket.non_blocking(true, ec);
        asio::write(socket, asio::buffer(answer), ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        return;
    }
    metrics_.CountConnectionEvent("accepted");
    socket.set_option(tcp::no_delay(true), ec);  // small JSON answers must not wait for an ACK
    // The session has to be owned by a shared pointer before Start, which calls shared_from_this.
    // From then on the pending read keeps it alive.
    std::make_shared<Session>(std::move(socket), *this, peer, api_.MaxRequestBytes())->Start();
}

// Only the first call does the work; later ones, such as those from the destructors, return at
// once. It joins the request and network threads, so it must not be called from either.
void BackendHttpServer::Impl::Stop() {
    if (stopping_.exchange(true)) return;
    if (networkThreads_.empty()) return;
    asio::post(io_, [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        if (acceptRetry_) acceptRetry_->cancel();
    });
    pool_.Stop();  // the requests being served finish; their answers are written if time allows
    // Handlers still queued are not run; they are destroyed with io_, and the sessions they hold
    // with them.
    io_.stop();
    for (auto& thread : networkThreads_) thread.join();
    networkThreads_.clear();
}

// Options for a server reachable from this machine only, on a port the system chooses; Port()
// tells which one after Start.
HttpServerOptions LoopbackHttpOptions(std::size_t threads) {
    HttpServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.threads = threads;
    return options;
}

BackendHttpServer::BackendHttpServer(BackendApi& api, device::PushHub* pushRelay,
                                     HttpServerOptions options)
    : impl_(std::make_unique<Impl>(api, pushRelay, std::move(options))) {}

BackendHttpServer::~BackendHttpServer() {
    Stop();
}

bool BackendHttpServer::Start(std::string* error) {
    return impl_->Start(error);
}

int BackendHttpServer::Port() const {
    return impl_->Port();
}

void BackendHttpServer::Stop() {
    impl_->Stop();
}

}  // namespace vantrel::backend
