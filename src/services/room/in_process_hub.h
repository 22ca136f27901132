#pragma once
// The room service inside one process: a RoomCore and any number of clients, with no network.
// Used by tests, by the game with bots and for offline practice. Every message in both
// directions is encoded and decoded with the same protocol bytes as the network.
//
// Client requests reach the core at once, inside the client's call; the core's answers wait in
// the client's inbox until its Service(), where they become listener events. For tests the hub
// can delay a client's deliveries by a number of its Service() calls, or hold its inbox entirely
// until released.
//
// Lifetime: clients may outlive the hub; they then report OnDisconnected(ServerClosed) at their
// next Service(). Destroying a client drops its connection: the others see it leave.
// Threading: the hub and its clients may be used from different threads (one lock guards the
// core); listener callbacks run only inside each client's own Service(), outside the lock.
// Single-threaded use is the usual case.

#include <cstdint>
#include <memory>

#include "platform/room.h"
#include "services/room/room_core.h"

namespace vantrel::room {

struct InProcessRoomHubConfig {
    RoomCoreConfig core;
    /// The core's log; may be empty. Runs with the hub's lock held, on the thread of whichever
    /// client call caused the line.
    LogFn log;
    ClockFn clock;  // for empty-room time-to-live; steady clock when empty
    /// Who a client's session ticket belongs to (backend::MakeSessionLookup for the game's own
    /// backend; tests may fake it). Called inside the client's Connect, without the hub's lock;
    /// it may answer on another thread. Empty: every login is refused, there being no backend
    /// to ask.
    backend::SessionLookup sessions;
};

class InProcessRoomHub {
  public:
    explicit InProcessRoomHub(InProcessRoomHubConfig config = {});
    ~InProcessRoomHub();
    InProcessRoomHub(const InProcessRoomHub&) = delete;
    InProcessRoomHub& operator=(const InProcessRoomHub&) = delete;

    /// A new client of this hub, not yet connected. `log` receives the client's own log lines.
    std::unique_ptr<platform::RoomClient> CreateClient(LogFn log = {});

    /// Messages for `client` that arrive from now on are held back for `serviceCalls` more of its
    /// Service() calls (0: delivered at the next one). Order is always kept. Clients of another
    /// hub are ignored.
    void SetDeliveryDelay(const platform::RoomClient& client, int serviceCalls);
    /// The connection of `client` breaks as a network would break it: the service sees it gone
    /// at once, the client reports OnDisconnected(ServerTimeout) at its next Service() and may
    /// connect again.
    void DropConnection(const platform::RoomClient& client);
    /// While false, connecting fails as for a service out of reach (OnDisconnected
    /// (ExceptionOnConnect)); connections already made are not touched.
    void SetReachable(bool reachable);
    /// Nothing reaches `client` until ReleaseInbox; its messages keep queueing in order.
    void HoldInbox(const platform::RoomClient& client);
    void ReleaseInbox(const platform::RoomClient& client);
    /// Packets waiting for `client` (held, delayed or not yet serviced).
    std::size_t PendingPackets(const platform::RoomClient& client) const;

    /// Test doors for malformed traffic: raw bytes into the core as if `client` had sent them, or
    /// into `client`'s inbox as if the server had sent them. Ignored for unconnected clients.
    void SendRawFromClient(const platform::RoomClient& client, Bytes packet);
    void SendRawToClient(const platform::RoomClient& client, Bytes packet);

    /// Runs the core's timers; every client's Service() does this too.
    void Tick();
    RoomCoreStats Stats() const;
    /// Entries in the named room's replay cache.
    std::size_t CacheEntries(std::string_view roomName) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace vantrel::room
