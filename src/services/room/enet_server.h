#pragma once
// The room service over ENet (UDP): worker threads, each a RoomCore behind its own ENet hosts.
// One worker listens on the configured port. Several all listen on it (SO_REUSEPORT: the system
// hands each client's datagrams to one worker, chosen by the client's address, so connections
// spread over the workers and none of them has to hold every newcomer) and each also on a port
// of its own. The workers share a room directory, so every lobby lists every room; a client that
// joins a room of another worker is sent there (Redirect, to that worker's own port) and its
// first connection is closed; new rooms go to the least loaded worker.
//
// Channels: 0 reliable ordered (everything but object states), 1 unreliable sequenced (states).
// A client announces its protocol version in the ENet connect data and again in Hello; another
// version is disconnected with CloseReason::VersionMismatch as the disconnect data. Peers that
// stop answering are dropped after the configured timeout (the others see them leave).
// Packets are limited to kMaxPacketBytes before ENet even reassembles them.
//
// A Hello's session ticket is looked up on the server's session threads; the answer goes back to
// the connection's worker, which logs it in as the backend's player or refuses it.
//
// Threading: Start, Port, Stop, Running and Stats may be called from any thread. The log
// callback runs on the server's own thread and must be thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/room/room_core.h"

namespace vantrel::room {

struct RoomEnetServerConfig {
    std::string bindAddress = "127.0.0.1";  // a host name or IPv4 address; "0.0.0.0" = all
    std::uint16_t port = 0;                 // 0: any free port (see Port())
    std::size_t maxPeers = 1024;            // 1..4095 simultaneous connections per worker
    std::size_t workers = 1;                // worker threads (1..64)
    /// The address clients are sent to for the other workers; empty: the bind address, or
    /// 127.0.0.1 when binding every address.
    std::string advertiseHost;
    /// Shared with other servers of a fleet; null: one of this server's own (when it has more
    /// than one worker). Core names in it are `serverId` + "/" + the worker's number.
    std::shared_ptr<RoomDirectory> directory;
    std::string serverId = "room";
    /// A peer whose reliable packets stay unacknowledged this long is dropped, in milliseconds.
    std::uint32_t peerTimeoutMinMs = 5000;
    std::uint32_t peerTimeoutMaxMs = 15000;
    /// How long Stop() lets the goodbyes go out before closing, in milliseconds.
    std::uint32_t shutdownGraceMs = 200;
    RoomCoreConfig core;
    /// Who a client's session ticket belongs to (backend::MakeSessionLookup in vantrel-server).
    /// Runs on `sessionThreads` threads of the server's own, never on a worker's, once per
    /// connection. Empty: every login is refused, there being no backend to ask.
    backend::SessionLookup sessions;
    std::size_t sessionThreads = 2;
    LogFn log;
    ClockFn clock;  // steady clock when empty
};

/// One worker's share of the server's work, for seeing how evenly the rooms spread.
struct RoomWorkerStats {
    std::size_t peers = 0;             // ENet peers connected now
    std::size_t rooms = 0;             // now
    std::uint64_t packetsOut = 0;      // packets sent to peers so far (one per recipient)
    double busySeconds = 0;            // time its thread spent working, not waiting, so far
};

struct RoomEnetServerStats {
    RoomCoreStats core;                 // every worker's together
    std::uint64_t refusedVersions = 0;  // connections refused at connect for their version
    std::uint64_t serviceErrors = 0;    // datagrams ENet could not take (logged, rate-limited)
    std::size_t peers = 0;              // ENet peers connected now
    std::vector<std::size_t> peersPerWorker;
    std::vector<RoomWorkerStats> workers;  // worker 0 first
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
    /// The one clients connect to (with several workers, the port they share).
    std::uint16_t Port() const;
    /// Every worker's own port (where clients are sent to it), worker 0 first; empty before
    /// Start. With one worker, Port().
    std::vector<std::uint16_t> WorkerPorts() const;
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
