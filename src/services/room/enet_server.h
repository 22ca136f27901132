#pragma once
// The room service over ENet (UDP): a RoomCore behind an ENet host, serviced on its own thread.
//
// Channels: 0 reliable ordered (everything but object states), 1 unreliable sequenced (states).
// A client announces its protocol version in the ENet connect data and again in Hello; another
// version is disconnected with CloseReason::VersionMismatch as the disconnect data. Peers that
// stop answering are dropped after the configured timeout (the others see them leave).
// Packets are limited to kMaxPacketBytes before ENet even reassembles them.
//
// Threading: Start, Port, Stop, Running and Stats may be called from any thread. The log
// callback runs on the server's own thread and must be thread-safe.

#include <cstdint>
#include <memory>
#include <string>

#include "services/room/room_core.h"

namespace vantrel::room {

struct RoomEnetServerConfig {
    std::string bindAddress = "127.0.0.1";  // a host name or IPv4 address; "0.0.0.0" = all
    std::uint16_t port = 0;                 // 0: any free port (see Port())
    std::size_t maxPeers = 1024;            // 1..4095 simultaneous connections
    /// A peer whose reliable packets stay unacknowledged this long is dropped, in milliseconds.
    std::uint32_t peerTimeoutMinMs = 5000;
    std::uint32_t peerTimeoutMaxMs = 15000;
    /// How long Stop() lets the goodbyes go out before closing, in milliseconds.
    std::uint32_t shutdownGraceMs = 200;
    RoomCoreConfig core;
    LogFn log;
    ClockFn clock;  // steady clock when empty
};

struct RoomEnetServerStats {
    RoomCoreStats core;
    std::uint64_t refusedVersions = 0;  // connections refused at connect for their version
    std::uint64_t serviceErrors = 0;    // datagrams ENet could not take (logged, rate-limited)
    std::size_t peers = 0;              // ENet peers connected now
};

class RoomEnetServer {
  public:
    explicit RoomEnetServer(RoomEnetServerConfig config = {});
    /// Stops the server if it runs.
    ~RoomEnetServer();
    RoomEnetServer(const RoomEnetServer&) = delete;
    RoomEnetServer& operator=(const RoomEnetServer&) = delete;

    /// Binds the address and starts the service thread. False (and logged) when the address
    /// cannot be resolved or bound, ENet cannot start, or the server already runs.
    bool Start();
    /// The bound UDP port once started (the real one when the config asked for 0); 0 before.
    std::uint16_t Port() const;
    /// Tells every client goodbye (ServerShutdown), closes the connections and joins the thread.
    /// Does nothing when not running. The server can be started again afterwards.
    void Stop();
    bool Running() const;
    /// A snapshot, refreshed by the service thread after every batch of events.
    RoomEnetServerStats Stats() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::room
