/*
 * Carries chat packets over a WebSocket on behalf of ChatSession. The Transport methods run on the
 * caller's side and post their work to a single io thread, which alone resolves, connects, reads,
 * writes and closes. Events travel back through inbox_, which TransportPoll empties; mutex_ guards
 * that queue and current_, the attempt whose events still count. An attempt runs from Start
 * through Handshake to a repeating Read, with Write active while packets are queued, and ends in
 * Fail or Shut.
 */
#include "services/chat/websocket_client.h"

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "services/chat/chat_session.h"

namespace vantrel::chat {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class ChatWebSocketClient final : public ChatSession {
  public:
    // The base is initialised first, so config.log is read before config_ moves from the
    // parameter.
    explicit ChatWebSocketClient(ChatWebSocketClientConfig config)
        : ChatSession(config.log), config_(std::move(config)), work_(net::make_work_guard(ioc_)) {
        // Started in the body, when every member exists. The work guard made earlier keeps run()
        // from returning while there is nothing to do.
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~ChatWebSocketClient() override {
        // The stop is posted behind the Shut queued by TransportClose, and it doesn't wait for the
        // server to answer a close. The join must finish before the members go, because handlers
        // use this.
        TransportClose();
        work_.reset();
        net::post(ioc_, [this] { ioc_.stop(); });
        thread_.join();
    }

  protected:
    /// One connection attempt; replaced on every reconnect, so that late events of an old one
    /// are recognised and dropped.
    struct Conn : std::enable_shared_from_this<Conn> {
        explicit Conn(net::io_context& ioc) : resolver(ioc), ws(ioc) {}
        tcp::resolver resolver;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        // The queue and flags have no lock: once the attempt is posted, only the io thread touches
        // them. The front packet stays queued until its write succeeds.
        std::deque<SharedBytes> queue;
        bool open = false;
        bool writing = false;
        bool closed = false;
    };

    OpenResult TransportOpen() override {
        auto conn = std::make_shared<Conn>(ioc_);
        {
            // Set before Start is posted, since Push drops events of any attempt that is not
            // current_.
            std::lock_guard lock(mutex_);
            current_ = conn;
        }
        net::post(ioc_, [this, conn] { Start(conn); });
        return OpenResult::Pending;
    }

    void TransportClose() override {
        std::shared_ptr<Conn> conn;
        {
            std::lock_guard lock(mutex_);
            // Detaching the attempt and clearing its events under one lock means nothing from it
            // can enter inbox_ afterwards.
            conn.swap(current_);
            inbox_.clear();
        }
        if (conn) net::post(ioc_, [this, conn] { Shut(conn); });
    }

    void TransportSend(SharedBytes bytes) override {
        std::shared_ptr<Conn> conn;
        {
            std::lock_guard lock(mutex_);
            conn = current_;
        }
        if (!conn) return;
        net::post(ioc_, [this, conn, bytes = std::move(bytes)] {
            if (conn->closed) return;
            conn->queue.push_back(bytes);
            // Packets sent before the connection opens wait in the queue until the handshake
            // handler starts writing. During a write, its completion handler picks up the next
            // one.
            if (conn->open && !conn->writing) Write(conn);
        });
    }

    void TransportPoll(std::deque<Inbound>& inbox) override {
        std::lock_guard lock(mutex_);
        for (auto& item : inbox_) inbox.push_back(std::move(item));
        inbox_.clear();
    }

  private:
    void Push(const std::shared_ptr<Conn>& conn, Inbound item) {
        std::lock_guard lock(mutex_);
        if (conn != current_) return;
        inbox_.push_back(std::move(item));
    }

    // Ends an attempt and reports it once; the closed flag stops a second report when read and
    // write both fail. Closing the socket makes pending operations complete, and their handlers
    // return on that flag.
    void Fail(const std::shared_ptr<Conn>& conn, platform::ChatDisconnectCause cause) {
        if (conn->closed) return;
        conn->closed = true;
        beast::error_code ignored;
        beast::get_lowest_layer(conn->ws).socket().close(ignored);
        Push(conn, {Inbound::Kind::Closed, nullptr, cause});
    }

    void Start(const std::shared_ptr<Conn>& conn) {
        if (conn->closed) return;
        conn->resolver.async_resolve(
            config_.host, std::to_string(config_.port),
            [this, conn](beast::error_code ec, tcp::resolver::results_type results) {
                if (conn->closed) return;
                if (ec) return Fail(conn, platform::ChatDisconnectCause::ExceptionOnConnect);
                // This limit covers the connect alone. The handshake gets its own, so with 5
                // seconds configured the two steps can take up to 10, plus the name lookup.
                beast::get_lowest_layer(conn->ws).expires_after(config_.connectTimeout);
                beast::get_lowest_layer(conn->ws).async_connect(
                    results, [this, conn](beast::error_code ec, const tcp::endpoint&) {
                        if (conn->closed) return;
                        if (ec) return Fail(conn, platform::ChatDisconnectCause::ExceptionOnConnect);
                        Handshake(conn);
                    });
            });
    }

    void Handshake(const std::shared_ptr<Conn>& conn) {
        // The WebSocket stream runs its own timers from here on; the connect deadline left in
        // place would later cut a healthy connection.
        beast::get_lowest_layer(conn->ws).expires_never();
        beast::error_code ignored;
        beast::get_lowest_layer(conn->ws).socket().set_option(tcp::no_delay(true), ignored);
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = config_.connectTimeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        conn->ws.set_option(timeouts);
        // A longer message makes the read fail, which ends the connection through Fail. DecodeAny
        // applies the same limit.
        conn->ws.read_message_max(kMaxPacketBytes);
        conn->ws.binary(true);
        conn->ws.async_handshake(config_.host + ":" + std::to_string(config_.port), config_.path,
                                 [this, conn](beast::error_code ec) {
                                     if (conn->closed) return;
                                     if (ec) return Fail(conn, platform::ChatDisconnectCause::ExceptionOnConnect);
                                     conn->open = true;
                                     // Pushed before the first Read so that Opened comes ahead of
                                     // any packet in the inbox.
                                     Push(conn, {Inbound::Kind::Opened, nullptr, platform::ChatDisconnectCause::None});
                                     Read(conn);
                                     if (!conn->queue.empty() && !conn->writing) Write(conn);
                                 });
    }

    void Read(const std::shared_ptr<Conn>& conn) {
        conn->ws.async_read(conn->buffer, [this, conn](beast::error_code ec, std::size_t) {
            if (conn->closed) return;
            if (ec) return Fail(conn, platform::ChatDisconnectCause::ServerTimeout);
            auto data = conn->buffer.cdata();
            auto bytes = std::make_shared<Bytes>(static_cast<const std::uint8_t*>(data.data()),
                                                 static_cast<const std::uint8_t*>(data.data()) + data.size());
            // Without this, the next message would be appended to the bytes already delivered.
            conn->buffer.consume(conn->buffer.size());
            Push(conn, {Inbound::Kind::Packet, std::move(bytes), platform::ChatDisconnectCause::None});
            Read(conn);
        });
    }

    void Write(const std::shared_ptr<Conn>& conn) {
        // Allows one write at a time. The handler holds its own reference to the bytes, which must
        // outlive the asynchronous write.
        conn->writing = true;
        auto bytes = conn->queue.front();
        conn->ws.async_write(net::buffer(*bytes), [this, conn, bytes](beast::error_code ec, std::size_t) {
            conn->writing = false;
            if (conn->closed) return;
            if (ec) return Fail(conn, platform::ChatDisconnectCause::ServerTimeout);
            conn->queue.pop_front();
            if (!conn->queue.empty()) Write(conn);
        });
    }

    // Ends an attempt on our own request, so unlike Fail it pushes no Closed event.
    void Shut(const std::shared_ptr<Conn>& conn) {
        if (conn->closed) return;
        conn->closed = true;
        conn->resolver.cancel();
        beast::error_code ignored;
        // When open is set and writing is clear, the queue is empty, so the polite close below
        // leaves no packet behind.
        if (!conn->open || conn->writing) {
            // Beast allows one write at a time and a close is a write: drop the socket instead.
            beast::get_lowest_layer(conn->ws).socket().close(ignored);
            return;
        }
        // A polite close; the socket goes when the server answers or the handshake time ends.
        conn->ws.async_close(websocket::close_code::normal, [conn](beast::error_code) {
            beast::error_code ignored2;
            beast::get_lowest_layer(conn->ws).socket().close(ignored2);
        });
    }

    ChatWebSocketClientConfig config_;
    // The hint of 1 matches the single thread that calls run(). work_ is built from ioc_ and so
    // must be declared after it.
    net::io_context ioc_{1};
    net::executor_work_guard<net::io_context::executor_type> work_;
    std::thread thread_;
    std::mutex mutex_;
    std::shared_ptr<Conn> current_;  // guarded by mutex_
    std::deque<Inbound> inbox_;      // guarded by mutex_
};

}  // namespace

// Creating the client starts its io thread, but nothing connects until TransportOpen is called.
std::unique_ptr<platform::ChatClient> MakeChatWebSocketClient(ChatWebSocketClientConfig config) {
    return std::make_unique<ChatWebSocketClient>(std::move(config));
}

}  // namespace vantrel::chat
