/*
 * Runs a RoomCore in memory and carries bytes between it and its clients. A client's call enters
 * the core under the hub's lock, Route then moves the core's output into one queue per connection,
 * and a client's poll takes from its own queue what is due. Ticket lookups are collected under the
 * lock but started after it is released, because their answers take the same lock. Clients hold
 * the hub's state weakly, so it ends with the hub and not with the last client.
 */
#include "services/room/in_process_hub.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "services/room/client_session.h"

namespace vantrel::room {

namespace {

struct Pending {
    SharedBytes bytes;          // null: the server closed the connection
    std::uint64_t readyAt = 0;  // the client's Service() count from which it may be delivered
};

struct Endpoint {
    std::deque<Pending> pending;
    int delay = 0;
    bool held = false;
    // Set together with queueing the close marker. Nothing is queued behind that marker and
    // packets from the client are dropped, but the entry stays until the client closes its
    // transport.
    bool closed = false;
    bool timedOut = false;  // closed by DropConnection: the client sees a timeout
    std::uint64_t serviceCount = 0;
};

}  // namespace

struct InProcessRoomHub::State {
    explicit State(const InProcessRoomHubConfig& config)
        : core(config.core, config.log, config.clock),
          sessions(config.sessions),
          now(config.clock ? config.clock : SteadyClockMs()) {}

    /// The ticket lookups the core asked for. Call with the lock held; hand them to Check
    /// after letting it go.
    std::vector<RoomCore::TicketCheck> TakeChecks() {
        std::vector<RoomCore::TicketCheck> checks;
        core.TakeTicketChecks(checks);
        return checks;
    }

    /// Asks the backend about each ticket; the answers reach the core under the lock. Call
    /// without the lock: a lookup may answer inside the call.
    static void Check(const std::shared_ptr<State>& self, std::vector<RoomCore::TicketCheck> checks) {
        for (RoomCore::TicketCheck& check : checks) {
            // The callback holds the state weakly, so a lookup still running does not keep the
            // core alive, and an answer that comes after the hub is gone is dropped.
            auto done = [weak = std::weak_ptr<State>(self), id = check.connection,
                         serial = check.serial](backend::SessionOwner owner) {
                auto state = weak.lock();
                if (!state) return;
                std::lock_guard lock(state->mutex);
                state->core.OnTicketChecked(id, serial, owner);
                // The answer may have made the core put out messages; without this they would wait
                // for the next call that routes.
                state->Route();
            };
            if (self->sessions)
                self->sessions(check.ticket, std::move(done));
            else
                done({false, {}, {}, "this room service has no backend to check session tickets with"});
        }
    }

    /// Moves the core's outputs into the endpoints' inboxes. Call with the lock held.
    void Route() {
        // A store that waits for a database is asked here, in the hub's own step.
        core.TakeKeptResultsFetches(fetches);
        // Comes before TakeOutputs, so that anything the core puts out for these results leaves in
        // this same pass.
        for (RoomCore::KeptResultsFetch& f : fetches)
            core.OnKeptResultsFetched(f.connection, f.playerId, core.KeptResults()->Take(f.playerId, now()));
        fetches.clear();
        core.TakeOutputs(outputs);
        for (Output& out : outputs) {
            auto it = endpoints.find(out.connection);
            // The client may have closed, or been sent a close, before this output was taken; it
            // is then dropped.
            if (it == endpoints.end() || it->second.closed) continue;
            Endpoint& e = it->second;
            // A poll raises serviceCount before it compares. With serviceCount 7 and delay 2 the
            // packet is due at 10, so the third poll from now delivers it; with delay 0 the next
            // one does.
            std::uint64_t readyAt = e.serviceCount + 1 + static_cast<std::uint64_t>(e.delay);
            if (out.close != CloseReason::None) {
                // The close waits in the same queue as the packets, so the client still receives
                // everything sent before it.
                e.pending.push_back({nullptr, readyAt});
                e.closed = true;
            } else {
                e.pending.push_back({std::move(out.bytes), readyAt});
            }
        }
        outputs.clear();
    }

    mutable std::mutex mutex;
    RoomCore core;
    backend::SessionLookup sessions;
    std::unordered_map<ConnectionId, Endpoint> endpoints;
    // Starts at 1 because 0 stands for no connection in HubClient. Each open takes the next
    // number, so a client that connects again gets a new id.
    ConnectionId nextId = 1;
    std::vector<Output> outputs;
    std::vector<RoomCore::KeptResultsFetch> fetches;
    ClockFn now;
    bool reachable = true;
};

namespace {

class HubClient final : public SessionClient {
  public:
    HubClient(std::weak_ptr<InProcessRoomHub::State> hub, LogFn log)
        : SessionClient(std::move(log)), hub_(std::move(hub)) {}
    // Has to happen here: once the base destructor runs, this class's override can no longer be
    // reached, and the core would not learn that the client left.
    ~HubClient() override { TransportClose(); }

    /// This client's connection in `hub`, or 0.
    ConnectionId ConnectionIn(const InProcessRoomHub::State* hub) const {
        auto state = hub_.lock();
        // A client whose hub is gone locks to null, which does not match the live hub passed in.
        return state.get() == hub ? id_.load() : 0;
    }

  protected:
    OpenResult TransportOpen() override {
        auto hub = hub_.lock();
        if (!hub) return OpenResult::Failed;
        std::lock_guard lock(hub->mutex);
        if (!hub->reachable) return OpenResult::Failed;
        ConnectionId id = hub->nextId++;
        // The endpoint has to exist before the next Route, which drops output for ids it does not
        // know. What OnConnected puts out stays in the core until then.
        hub->endpoints[id] = Endpoint{};
        hub->core.OnConnected(id);
        id_ = id;
        return OpenResult::Open;
    }

    void TransportClose() override {
        // Taking the id and zeroing it in one step makes a second close do nothing, such as the
        // destructor's after an explicit one.
        ConnectionId id = id_.exchange(0);
        if (id == 0) return;
        auto hub = hub_.lock();
        if (!hub) return;
        std::lock_guard lock(hub->mutex);
        // The endpoint goes before Route runs, so output still addressed to this connection is
        // dropped while the other clients get theirs.
        hub->endpoints.erase(id);
        hub->core.OnDisconnected(id);
        hub->Route();
    }

    void TransportSend(SharedBytes bytes, Channel) override {
        if (id_ == 0) return;
        auto hub = hub_.lock();
        if (!hub) return;
        std::vector<RoomCore::TicketCheck> checks;
        {
            std::lock_guard lock(hub->mutex);
            auto it = hub->endpoints.find(id_);
            // A connection closed by the server takes no more packets, even while the client has
            // not yet polled the close.
            if (it == hub->endpoints.end() || it->second.closed) return;
            hub->core.OnPacket(it->first, *bytes);
            hub->Route();
            checks = hub->TakeChecks();
        }
        // A lookup that answers inside this call locks the mutex on this same thread, so the block
        // above must have ended first or the thread would deadlock.
        InProcessRoomHub::State::Check(hub, std::move(checks));
    }

    void TransportPoll(std::deque<Inbound>& inbox) override {
        if (id_ == 0) return;
        auto hub = hub_.lock();
        if (!hub) {
            // Clearing the id makes the close reported once; later polls return at the top.
            id_ = 0;
            inbox.push_back(
                {Inbound::Kind::Closed, nullptr, platform::DisconnectCause::ServerClosed});
            return;
        }
        std::lock_guard lock(hub->mutex);
        hub->core.Tick();
        hub->Route();
        auto it = hub->endpoints.find(id_);
        if (it == hub->endpoints.end()) return;
        Endpoint& e = it->second;
        // Counted during a hold too, so delays keep running down and the first poll after the
        // release delivers everything that is due by then.
        ++e.serviceCount;
        if (e.held) return;
        // Only the front is tested, which keeps the order when the delay is lowered: a packet due
        // at 10 holds back one behind it that is due at 8.
        while (!e.pending.empty() && e.pending.front().readyAt <= e.serviceCount) {
            Pending p = std::move(e.pending.front());
            e.pending.pop_front();
            if (p.bytes) {
                inbox.push_back({Inbound::Kind::Packet, std::move(p.bytes), {}});
            } else {
                inbox.push_back({Inbound::Kind::Closed, nullptr,
                                 e.timedOut ? platform::DisconnectCause::ServerTimeout
                                            : platform::DisconnectCause::ServerClosed});
            }
        }
    }

  private:
    std::weak_ptr<InProcessRoomHub::State> hub_;
    // Read by the hub's test doors, possibly from another thread.
    std::atomic<ConnectionId> id_ = 0;
};

/// The endpoint of `client` in `state`, or null for clients of other hubs and closed clients.
Endpoint* EndpointOf(InProcessRoomHub::State& state, const platform::RoomClient& client,
                     ConnectionId* idOut = nullptr) {
    // A RoomClient of another implementation fails the cast and is treated like one that is not
    // connected.
    const auto* hubClient = dynamic_cast<const HubClient*>(&client);
    if (hubClient == nullptr) return nullptr;
    ConnectionId id = hubClient->ConnectionIn(&state);
    if (id == 0) return nullptr;
    auto it = state.endpoints.find(id);
    if (it == state.endpoints.end()) return nullptr;
    if (idOut) *idOut = id;
    return &it->second;
}

}  // namespace

InProcessRoomHub::InProcessRoomHub(InProcessRoomHubConfig config)
    : state_(std::make_shared<State>(config)) {}

InProcessRoomHub::~InProcessRoomHub() {
    // Clients still alive find the hub gone at their next Service() and report ServerClosed.
    std::lock_guard lock(state_->mutex);
    state_->core.CloseAll(CloseReason::ServerShutdown);
    // The shutdown's output is taken but not routed: clients learn of the end from the expired
    // state, not from a queued close.
    std::vector<Output> discard;
    state_->core.TakeOutputs(discard);
}

std::unique_ptr<platform::RoomClient> InProcessRoomHub::CreateClient(LogFn log) {
    return std::make_unique<HubClient>(state_, std::move(log));
}

void InProcessRoomHub::SetDeliveryDelay(const platform::RoomClient& client, int serviceCalls) {
    std::lock_guard lock(state_->mutex);
    // A negative count is taken as 0, since the delay is cast to unsigned when readyAt is worked
    // out.
    if (Endpoint* e = EndpointOf(*state_, client)) e->delay = std::max(0, serviceCalls);
}

void InProcessRoomHub::DropConnection(const platform::RoomClient& client) {
    std::lock_guard lock(state_->mutex);
    ConnectionId id = 0;
    Endpoint* e = EndpointOf(*state_, client, &id);
    if (e == nullptr || e->closed) return;
    // The service loses the connection now; what was on its way to the client is lost with it.
    e->pending.clear();
    e->closed = true;
    e->timedOut = true;
    // The delay is left out of readyAt here, and with the queue emptied first no older packet with
    // a later readyAt stands in front of the close.
    e->pending.push_back({nullptr, e->serviceCount + 1});
    // As the endpoint is already closed, Route drops anything the core still addresses to it and
    // queues only what goes to the others.
    state_->core.OnDisconnected(id);
    state_->Route();
}

void InProcessRoomHub::SetReachable(bool reachable) {
    std::lock_guard lock(state_->mutex);
    state_->reachable = reachable;
}

void InProcessRoomHub::HoldInbox(const platform::RoomClient& client) {
    std::lock_guard lock(state_->mutex);
    if (Endpoint* e = EndpointOf(*state_, client)) e->held = true;
}

void InProcessRoomHub::ReleaseInbox(const platform::RoomClient& client) {
    std::lock_guard lock(state_->mutex);
    if (Endpoint* e = EndpointOf(*state_, client)) e->held = false;
}

std::size_t InProcessRoomHub::PendingPackets(const platform::RoomClient& client) const {
    std::lock_guard lock(state_->mutex);
    Endpoint* e = EndpointOf(*state_, client);
    // A waiting close marker counts as one entry too.
    return e ? e->pending.size() : 0;
}

void InProcessRoomHub::SendRawFromClient(const platform::RoomClient& client, Bytes packet) {
    std::vector<RoomCore::TicketCheck> checks;
    {
        std::lock_guard lock(state_->mutex);
        ConnectionId id = 0;
        Endpoint* e = EndpointOf(*state_, client, &id);
        if (e == nullptr || e->closed) return;
        state_->core.OnPacket(id, packet);
        state_->Route();
        checks = state_->TakeChecks();
    }
    State::Check(state_, std::move(checks));
}

void InProcessRoomHub::SendRawToClient(const platform::RoomClient& client, Bytes packet) {
    std::lock_guard lock(state_->mutex);
    Endpoint* e = EndpointOf(*state_, client);
    if (e == nullptr || e->closed) return;
    // The same rule as in Route, so a raw packet takes its place in order among the core's own.
    std::uint64_t readyAt = e->serviceCount + 1 + static_cast<std::uint64_t>(e->delay);
    e->pending.push_back({std::make_shared<const Bytes>(std::move(packet)), readyAt});
}

void InProcessRoomHub::Tick() {
    std::lock_guard lock(state_->mutex);
    state_->core.Tick();
    state_->Route();
}

RoomCoreStats InProcessRoomHub::Stats() const {
    std::lock_guard lock(state_->mutex);
    return state_->core.Stats();
}

std::size_t InProcessRoomHub::CacheEntries(std::string_view roomName) const {
    std::lock_guard lock(state_->mutex);
    return state_->core.CacheEntries(roomName);
}

}  // namespace vantrel::room
