#include "services/chat/websocket_server.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "services/device/worker_pool.h"

namespace vantrel::chat {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
/// WebSocket close codes 4000-4999 are the application's: 4000 + the close reason.
constexpr std::uint16_t kCloseCodeBase = 4000;
}  // namespace

struct ChatWebSocketServer::Impl {
    struct Session : std::enable_shared_from_this<Session> {
        Session(Impl& server, ConnectionId id, tcp::socket socket)
            : server(server), id(id), ws(std::move(socket)) {}
        Impl& server;
        ConnectionId id;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        std::deque<SharedBytes> queue;
        std::size_t queuedBytes = 0;
        bool writing = false;
        bool closing = false;  // the core has closed it: write what is queued, then close
        bool gone = false;
        CloseReason closeReason = CloseReason::None;
    };

    explicit Impl(ChatWebSocketServerConfig c)
        : config(std::move(c)), core(config.core, config.log, config.clock), acceptor(ioc), ticker(ioc) {}

    ChatWebSocketServerConfig config;
    net::io_context ioc{1};
    ChatCore core;
    tcp::acceptor acceptor;
    net::steady_timer ticker;
    std::thread thread;
    std::unique_ptr<device::WorkerPool> resolvers;
    std::unordered_map<ConnectionId, std::shared_ptr<Session>> sessions;
    ConnectionId nextId = 1;
    std::atomic<bool> running{false};
    std::atomic<std::uint16_t> port{0};
    std::vector<Output> outputs;

    mutable std::mutex statsMutex;
    ChatWebSocketServerStats stats;
    std::uint64_t refusedSockets = 0, droppedSlow = 0, badFrames = 0;

    void Log(LogLevel level, const std::string& line) {
        if (config.log) config.log(level, line);
    }

    void Accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) {
                if (sessions.size() >= config.maxConnections) {
                    ++refusedSockets;
                    beast::error_code ignored;
                    socket.close(ignored);
                } else {
                    StartSession(std::move(socket));
                }
            }
            Accept();
        });
    }

    void StartSession(tcp::socket socket) {
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto s = std::make_shared<Session>(*this, nextId++, std::move(socket));
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = std::chrono::milliseconds(config.handshakeTimeoutMs);
        timeouts.idle_timeout = std::chrono::milliseconds(config.idleTimeoutMs);
        timeouts.keep_alive_pings = true;
        s->ws.set_option(timeouts);
        s->ws.read_message_max(kMaxPacketBytes);
        s->ws.binary(true);
        s->ws.async_accept([this, s](beast::error_code ec) {
            if (ec) return;  // a failed handshake never reached the core
            sessions.emplace(s->id, s);
            core.OnConnected(s->id);
            Read(s);
            Flush();
        });
    }

    void Read(const std::shared_ptr<Session>& s) {
        s->ws.async_read(s->buffer, [this, s](beast::error_code ec, std::size_t) {
            if (s->gone) return;
            if (ec) {
                if (ec == websocket::error::message_too_big) {
                    ++badFrames;
                    Log(LogLevel::Warning, "chat connection " + std::to_string(s->id) +
                                               " sent a frame over the size limit; closed");
                }
                return Gone(s);
            }
            if (!s->ws.got_binary()) {
                ++badFrames;
                s->buffer.consume(s->buffer.size());
                core.Kick(s->id, CloseReason::ProtocolViolation, "text frames are not part of the chat protocol");
                return Flush();
            }
            auto data = s->buffer.cdata();
            core.OnPacket(s->id, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data.data()),
                                                                data.size()));
            s->buffer.consume(s->buffer.size());
            Flush();
            if (!s->gone && !s->closing) Read(s);
        });
    }

    void Gone(const std::shared_ptr<Session>& s) {
        if (s->gone) return;
        s->gone = true;
        sessions.erase(s->id);
        if (!s->closing) core.OnDisconnected(s->id);
        beast::error_code ignored;
        beast::get_lowest_layer(s->ws).socket().close(ignored);
        Flush();
    }

    void Flush() {
        for (int rounds = 0; rounds < 8; ++rounds) {
            core.TakeOutputs(outputs);
            if (outputs.empty()) break;
            for (auto& out : outputs) {
                auto it = sessions.find(out.connection);
                if (it == sessions.end()) continue;
                auto s = it->second;
                if (s->closing || s->gone) continue;
                if (!out.bytes) {
                    s->closing = true;
                    s->closeReason = out.close;
                    if (!s->writing) CloseSocket(s);
                    continue;
                }
                if (s->queuedBytes + out.bytes->size() > config.maxQueuedBytes) {
                    ++droppedSlow;
                    core.Kick(s->id, CloseReason::TooSlow, "the client does not read its messages");
                    // No goodbye: its queue is full. The socket goes now.
                    s->closing = true;
                    Gone(s);
                    continue;
                }
                s->queuedBytes += out.bytes->size();
                s->queue.push_back(out.bytes);
                if (!s->writing) Write(s);
            }
            outputs.clear();
        }
        std::vector<AuthRequest> auth;
        core.TakeAuthRequests(auth);
        for (auto& r : auth) Resolve(std::move(r));
    }

    void Write(const std::shared_ptr<Session>& s) {
        s->writing = true;
        auto bytes = s->queue.front();
        s->ws.async_write(net::buffer(*bytes), [this, s, bytes](beast::error_code ec, std::size_t) {
            s->writing = false;
            if (s->gone) return;
            if (ec) return Gone(s);
            s->queuedBytes -= bytes->size();
            s->queue.pop_front();
            if (!s->queue.empty()) return Write(s);
            if (s->closing) CloseSocket(s);
        });
    }

    void CloseSocket(const std::shared_ptr<Session>& s) {
        websocket::close_reason reason;
        reason.code = static_cast<std::uint16_t>(kCloseCodeBase + static_cast<int>(s->closeReason));
        reason.reason = std::string(ToString(s->closeReason));
        s->ws.async_close(reason, [this, s](beast::error_code) { Gone(s); });
    }

    void Resolve(AuthRequest request) {
        const ConnectionId id = request.connection;
        if (!config.resolver) {
            core.OnAuthenticated(id, AuthAnswer{false, {}, "this chat service has no backend to check tickets with"});
            return Flush();
        }
        auto ticket = std::make_shared<std::string>(std::move(request.ticket));
        resolvers->Submit([this, id, ticket](bool run) {
            if (!run) return;
            config.resolver(*ticket, [this, id](AuthAnswer answer) {
                net::post(ioc, [this, id, answer = std::move(answer)] {
                    core.OnAuthenticated(id, answer);
                    Flush();
                });
            });
        });
    }

    void Tick() {
        ticker.expires_after(std::chrono::milliseconds(250));
        ticker.async_wait([this](beast::error_code ec) {
            if (ec) return;
            core.Tick();
            Flush();
            PublishStats();
            Tick();
        });
    }

    void PublishStats() {
        std::lock_guard lock(statsMutex);
        stats.core = core.Stats();
        stats.connections = sessions.size();
        stats.refusedSockets = refusedSockets;
        stats.droppedSlow = droppedSlow;
        stats.badFrames = badFrames;
    }
};

ChatWebSocketServer::ChatWebSocketServer(ChatWebSocketServerConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

ChatWebSocketServer::~ChatWebSocketServer() { Stop(); }

bool ChatWebSocketServer::Start() {
    Impl& m = *impl_;
    if (m.running) return false;
    beast::error_code ec;
    auto address = net::ip::make_address(m.config.bindAddress, ec);
    if (ec) {
        tcp::resolver resolver(m.ioc);
        auto results = resolver.resolve(m.config.bindAddress, "", ec);
        if (ec || results.empty()) {
            m.Log(LogLevel::Error, "chat: cannot resolve " + m.config.bindAddress);
            return false;
        }
        address = results.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(address, m.config.port);
    m.acceptor.open(endpoint.protocol(), ec);
    if (!ec) m.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) m.acceptor.bind(endpoint, ec);
    if (!ec) m.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        m.Log(LogLevel::Error, "chat: cannot listen on " + m.config.bindAddress + ":" +
                                   std::to_string(m.config.port) + ": " + ec.message());
        beast::error_code ignored;
        m.acceptor.close(ignored);
        return false;
    }
    m.port = m.acceptor.local_endpoint().port();
    m.resolvers = std::make_unique<device::WorkerPool>(std::max<std::size_t>(1, m.config.resolverThreads));
    m.ioc.restart();
    m.Accept();
    m.Tick();
    m.running = true;
    m.thread = std::thread([&m] { m.ioc.run(); });
    return true;
}

std::uint16_t ChatWebSocketServer::Port() const { return impl_->port; }

bool ChatWebSocketServer::Running() const { return impl_->running; }

void ChatWebSocketServer::Stop() {
    Impl& m = *impl_;
    if (!m.running) return;
    net::post(m.ioc, [&m] {
        beast::error_code ignored;
        m.acceptor.close(ignored);
        m.core.CloseAll(CloseReason::ServerShutdown);
        m.Flush();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(m.config.shutdownGraceMs));
    m.resolvers.reset();  // queued lookups are dropped; running ones finish
    net::post(m.ioc, [&m] {
        m.ticker.cancel();
        m.PublishStats();
        m.ioc.stop();
    });
    m.thread.join();
    m.sessions.clear();
    m.running = false;
    m.port = 0;
}

ChatWebSocketServerStats ChatWebSocketServer::Stats() const {
    std::lock_guard lock(impl_->statsMutex);
    return impl_->stats;
}

}  // namespace vantrel::chat
