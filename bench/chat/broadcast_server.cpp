// The baseline: the plainest Boost.Beast WebSocket broadcast server, one thread. A client's
// first frame names its channel; every frame after it goes to everyone in that channel
// (the sender too), as the chat server delivers a channel message.
#include "broadcast_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace vantrel::bench {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;

struct Peer;
using Channels = std::map<std::string, std::set<Peer*>>;

// Each pending handler holds a shared_ptr to its peer, and that alone keeps it alive. The channel
// sets hold raw pointers, so a peer must leave its channel before its last handler is gone. One
// thread runs all handlers, so nothing here is locked.
struct Peer : std::enable_shared_from_this<Peer> {
    Peer(tcp::socket socket, Channels& channels) : stream(std::move(socket)), channels(channels) {}
    ws::stream<beast::tcp_stream> stream;
    Channels& channels;
    beast::flat_buffer buffer;
    std::string channel;
    bool joined = false;
    std::deque<std::shared_ptr<const std::string>> queue;

    void Start() {
        stream.binary(true);
        stream.async_accept([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->Read();
        });
    }
    void Read() {
        stream.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->Leave();
            // One immutable copy is shared by the queues of all receivers. The buffer is emptied
            // afterwards because the next read appends to it.
            auto frame = std::make_shared<const std::string>(beast::buffers_to_string(self->buffer.data()));
            self->buffer.consume(self->buffer.size());
            if (!self->joined) {
                self->channel = *frame;
                self->channels[self->channel].insert(self.get());
                self->joined = true;
            } else {
                // Send only queues or starts an asynchronous write, so the set does not change
                // during this loop.
                for (Peer* to : self->channels[self->channel]) to->Send(frame);
            }
            self->Read();
        });
    }
    // A WebSocket stream allows one write at a time. A size of 1 after the push means none is
    // running; if three frames arrive together, the first starts writing and the others wait.
    void Send(std::shared_ptr<const std::string> frame) {
        queue.push_back(std::move(frame));
        if (queue.size() == 1) Write();
    }
    void Write() {
        stream.async_write(net::buffer(*queue.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            // The frame stays in the queue until its write completes, since the write uses its
            // bytes.
            self->queue.pop_front();
            if (!self->queue.empty()) self->Write();
        });
    }
    void Leave() {
        if (joined) channels[channel].erase(this);
        joined = false;
    }
};

void Accept(tcp::acceptor& acceptor, Channels& channels) {
    acceptor.async_accept([&acceptor, &channels](beast::error_code ec, tcp::socket socket) {
        if (!ec) std::make_shared<Peer>(std::move(socket), channels)->Start();
        // Accepts again even after an error, so one failed connection does not stop the server.
        Accept(acceptor, channels);
    });
}

}  // namespace

int RunBroadcastServer() {
    net::io_context io;
    // Port 0 lets the system choose a free port, which is then printed for clients to use.
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    Channels channels;
    Accept(acceptor, channels);
    std::cout << "broadcast listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
    io.run();
    return 0;
}

}  // namespace vantrel::bench
