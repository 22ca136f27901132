#pragma once
// The chat service over WebSocket on TCP: a ChatCore behind one acceptor, all connections served
// by one thread, each message one binary frame.
//
// Boost.Beast does the HTTP upgrade; the frames after it are the server's own (see
// websocket_frames.h), because a channel message goes out to every subscriber: its frame is
// encoded once and shared, and the frames for one connection gathered in one event-loop round go
// out in one write. No connection holds a read buffer while idle.
//
// Hostile clients: the upgrade must finish within handshakeTimeoutMs; a message over the
// protocol's packet size (closed with 1009), broken framing (1002), a text frame, or a frame that
// does not decode closes that connection (the core says why first); a connection that answers no
// ping for idleTimeoutMs is closed; a client that reads too slowly (more than maxQueuedBytes
// waiting for it) is dropped at once, so no client can grow the server's memory. Session tickets
// are looked up on worker threads through the resolver, never on the service thread.
//
// Threading: Start, Port, Stop, Running and Stats may be called from any thread. The log
// callback and the resolver run on the server's threads and must be thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "services/chat/chat_core.h"

namespace vantrel::chat {

struct ChatWebSocketServerConfig {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port (see Port())
    std::size_t maxConnections = 20000;
    std::uint32_t handshakeTimeoutMs = 5000;
    std::uint32_t idleTimeoutMs = 60000;
    /// Bytes waiting to be written to one client beyond which it is dropped as too slow.
    std::size_t maxQueuedBytes = 1u * 1024u * 1024u;
    std::uint32_t shutdownGraceMs = 200;
    /// After the server's close frame: how long the client has to answer it before the socket
    /// is closed anyway.
    std::uint32_t closeTimeoutMs = 2000;
    /// Worker threads for the ticket lookups.
    std::size_t resolverThreads = 2;
    ChatCoreConfig core;
    TicketResolver resolver;  // blocking calls are fine: it runs on a worker thread
    LogFn log;
    ClockFn clock;
};

struct ChatWebSocketServerStats {
    ChatCoreStats core;
    std::size_t connections = 0;       // open sockets now
    std::uint64_t refusedSockets = 0;  // over maxConnections
    std::uint64_t droppedSlow = 0;
    std::uint64_t badFrames = 0;       // text frames, oversized messages and broken framing
};

class ChatWebSocketServer {
  public:
    explicit ChatWebSocketServer(ChatWebSocketServerConfig config = {});
    ~ChatWebSocketServer();
    ChatWebSocketServer(const ChatWebSocketServer&) = delete;
    ChatWebSocketServer& operator=(const ChatWebSocketServer&) = delete;

    /// Binds and starts the service thread. False (and logged) when the address cannot be
    /// bound or the server already runs.
    bool Start();
    std::uint16_t Port() const;
    /// Says goodbye (ServerShutdown) to every client and joins the threads. Idempotent.
    void Stop();
    bool Running() const;
    ChatWebSocketServerStats Stats() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::chat
