#include "services/room/enet_server.h"

#include <enet/enet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/device/worker_pool.h"
#include "services/room/enet_support.h"
#include "services/room/error_log.h"

namespace vantrel::room {

namespace {

/// How long one wait for network events may block, in milliseconds. Short, so that stopping and
/// the core's timers stay prompt.
constexpr enet_uint32 kServiceWaitMs = 1;
constexpr std::size_t kEnetMaxPeers = 4095;
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;

void* PeerData(ConnectionId id) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}
ConnectionId PeerId(const ENetPeer* peer) {
    return static_cast<ConnectionId>(reinterpret_cast<std::uintptr_t>(peer->data));
}

/// Binds `address` without sharing and lets it go again: the port it got (the one asked for, or
/// a free one for 0); nullopt when it cannot be bound.
std::optional<std::uint16_t> FreePort(const ENetAddress& address) {
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (probe == ENET_SOCKET_NULL) return std::nullopt;
    std::optional<std::uint16_t> port;
    ENetAddress bound{};
    if (enet_socket_bind(probe, &address) == 0 && enet_socket_get_address(probe, &bound) == 0)
        port = bound.port;
    enet_socket_destroy(probe);
    return port;
}

void Add(RoomCoreStats& sum, const RoomCoreStats& s) {
    sum.packetsIn += s.packetsIn;
    sum.bytesIn += s.bytesIn;
    sum.packetsOut += s.packetsOut;
    sum.bytesOut += s.bytesOut;
    sum.droppedPackets += s.droppedPackets;
    sum.refusedRequests += s.refusedRequests;
    sum.ignoredSyncs += s.ignoredSyncs;
    sum.uncachedCalls += s.uncachedCalls;
    sum.replacedCalls += s.replacedCalls;
    sum.clampedOptions += s.clampedOptions;
    sum.refusedLogins += s.refusedLogins;
    sum.keptResults += s.keptResults;
    sum.deliveredKeptResults += s.deliveredKeptResults;
    sum.connections += s.connections;
    sum.rooms += s.rooms;
    sum.cacheEntries += s.cacheEntries;
    sum.cacheBytes += s.cacheBytes;
}

}  // namespace

/// One worker: an ENet host, its core and its thread. Only its thread touches the host and core.
struct Worker {
    Worker(const RoomEnetServerConfig& c, std::size_t i) : config(c), index(i) {}

    void Log(LogLevel level, const std::string& line) const {
        if (config.log)
            config.log(level, "room server" +
                                  (config.workers > 1 ? " worker " + std::to_string(index) : "") +
                                  ": " + line);
    }

    /// Makes an ENet host on `address`; with `shared`, on a port that every worker binds
    /// (SO_REUSEPORT: the system spreads the clients over the workers by their address). Null
    /// when it cannot.
    ENetHost* MakeHost(const ENetAddress& address, bool shared) {
        std::size_t peerCount = std::clamp<std::size_t>(config.maxPeers, 1, kEnetMaxPeers);
        // Made unbound, so that the port can be shared before it is bound.
        ENetHost* made = enet_host_create(nullptr, peerCount, kChannelCount, 0, 0);
        if (made == nullptr) return nullptr;
        int on = 1;
        if ((shared && setsockopt(made->socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) ||
            enet_socket_bind(made->socket, &address) != 0) {
            enet_host_destroy(made);
            return nullptr;
        }
        // Refuse oversized packets before ENet buffers their fragments.
        made->maximumPacketSize = kMaxPacketBytes;
        // Room for a burst of a few milliseconds at full load while the thread is busy (the
        // system's own limit applies).
        enet_socket_set_option(made->socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
        enet_socket_set_option(made->socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
        enet_socket_get_address(made->socket, &made->address);
        return made;
    }

    /// Binds the worker's own host on `address` (its port may be 0: any), and with a `front`
    /// port the host on the port all workers share. False when either cannot be bound.
    bool Bind(ENetAddress address, std::optional<std::uint16_t> front) {
        host = MakeHost(address, false);
        if (host == nullptr) return false;
        port = host->address.port;
        hosts.push_back(host);
        if (front) {
            address.port = *front;
            frontHost = MakeHost(address, true);
            if (frontHost == nullptr) return false;
            frontPort = frontHost->address.port;
            hosts.push_back(frontHost);
        }
        return true;
    }

    void Begin(RoomCoreConfig coreConfig) {
        core = std::make_unique<RoomCore>(std::move(coreConfig), config.log, config.clock);
        errors = std::make_unique<RateLimitedLog>(
            [this](LogLevel level, std::string_view line) { Log(level, std::string(line)); },
            config.clock, LogLevel::Error);
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "room-worker");
            Run();
        });
    }

    /// A listing of another worker's room, queued for this worker's thread.
    void Queue(const DirectoryListing& listing) {
        std::lock_guard lock(listingsMutex);
        listings.push_back(listing);
    }

    struct TicketAnswer {
        ConnectionId connection = 0;
        std::uint64_t serial = 0;
        backend::SessionOwner owner;
    };

    /// Hands the core's ticket lookups to the session threads; their answers come back
    /// through `answers`.
    void CheckTickets() {
        core->TakeTicketChecks(checks);
        if (checks.empty()) return;
        if (!config.sessions || sessionPool == nullptr) {
            for (RoomCore::TicketCheck& check : checks)
                core->OnTicketChecked(check.connection, check.serial,
                                      {false, {}, {}, "this room server has no backend to check session tickets with"});
            checks.clear();
            return;
        }
        for (RoomCore::TicketCheck& check : checks) {
            sessionPool->Submit([this, check = std::move(check)](bool run) {
                if (!run) return;  // the server is stopping
                config.sessions(check.ticket, [this, id = check.connection, serial = check.serial](
                                                  backend::SessionOwner owner) {
                    std::lock_guard lock(answersMutex);
                    answers.push_back({id, serial, std::move(owner)});
                });
            });
        }
        checks.clear();
    }

    struct KeptAnswer {
        ConnectionId connection = 0;
        std::string playerId;
        std::vector<platform::SignedMatchResult> results;
    };

    /// Takes the kept results of players who just logged in from a store that waits for a
    /// database, on the session threads; they come back through `keptAnswers`.
    void FetchKeptResults() {
        core->TakeKeptResultsFetches(fetches);
        if (fetches.empty()) return;
        std::shared_ptr<KeptResultStore> store = core->KeptResults();
        for (RoomCore::KeptResultsFetch& fetch : fetches) {
            auto take = [this, store, fetch = std::move(fetch)](bool run) {
                if (!run) return;  // the server is stopping: the results stay kept
                auto results = store->Take(fetch.playerId, config.clock ? config.clock() : SteadyClockMs()());
                std::lock_guard lock(answersMutex);
                keptAnswers.push_back({fetch.connection, fetch.playerId, std::move(results)});
            };
            if (sessionPool != nullptr)
                sessionPool->Submit(std::move(take));
            else
                take(true);
        }
        fetches.clear();
    }

    void Run() {
        std::vector<DirectoryListing> arrived;
        std::vector<pollfd> sockets;
        for (ENetHost* h : hosts) sockets.push_back(pollfd{h->socket, POLLIN, 0});
        // A host with nothing to read is still serviced now and then, for ENet's own timers
        // (resends, pings, timeouts); servicing walks every peer slot of the host.
        constexpr auto kTimersEvery = std::chrono::milliseconds(5);
        auto nextTimers = std::chrono::steady_clock::now();
        auto workFrom = nextTimers;
        int wait = 0;
        while (!stopRequested) {
            // Wait for the next datagram on any host, briefly when nothing came last time, so
            // that stopping and the core's timers stay prompt.
            for (pollfd& p : sockets) p.revents = 0;
            auto waitFrom = std::chrono::steady_clock::now();
            busy += waitFrom - workFrom;
            int readable = poll(sockets.data(), sockets.size(), wait);
            auto now = std::chrono::steady_clock::now();
            workFrom = now;
            bool timers = now >= nextTimers;
            if (timers) nextTimers = now + kTimersEvery;
            bool any = false;
            for (std::size_t i = 0; i < hosts.size(); ++i) {
                if (!timers && (readable <= 0 || (sockets[i].revents & POLLIN) == 0)) continue;
                ENetHost* h = hosts[i];
                ENetEvent event;
                int result = enet_host_service(h, &event, 0);
                while (result > 0) {
                    any = true;
                    Handle(event);
                    result = enet_host_check_events(h, &event);
                }
                if (result < 0) {
                    // ENet does not say which datagram it choked on; the server goes on.
                    ++serviceErrors;
                    errors->Count("network service error",
                                  "a datagram ENet could not take (oversized, malformed, or a "
                                  "socket error); continuing");
                }
            }
            wait = any ? 0 : static_cast<int>(kServiceWaitMs);
            {
                std::lock_guard lock(listingsMutex);
                arrived.swap(listings);
            }
            for (const DirectoryListing& listing : arrived) core->OnDirectoryListing(listing);
            arrived.clear();
            {
                std::lock_guard lock(answersMutex);
                answered.swap(answers);
            }
            for (const TicketAnswer& a : answered) core->OnTicketChecked(a.connection, a.serial, a.owner);
            answered.clear();
            {
                std::lock_guard lock(answersMutex);
                keptAnswered.swap(keptAnswers);
            }
            for (KeptAnswer& a : keptAnswered)
                core->OnKeptResultsFetched(a.connection, a.playerId, std::move(a.results));
            keptAnswered.clear();
            CheckTickets();
            FetchKeptResults();
            errors->Flush();
            core->Tick();
            Flush();
            Publish();
        }
        Shutdown();
    }

    void Handle(ENetEvent& event) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                if (event.data != kProtocolVersion) {
                    ++refusedVersions;
                    event.peer->data = nullptr;
                    enet_peer_disconnect(event.peer,
                                         static_cast<enet_uint32>(CloseReason::VersionMismatch));
                    Log(LogLevel::Info,
                        "refused a peer speaking protocol version " + std::to_string(event.data));
                    return;
                }
                ConnectionId id = nextId++;
                if (nextId == 0) nextId = 1;
                event.peer->data = PeerData(id);
                enet_peer_timeout(event.peer, 0, config.peerTimeoutMinMs, config.peerTimeoutMaxMs);
                peers[id] = event.peer;
                core->OnConnected(id);
                return;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ConnectionId id = PeerId(event.peer);
                if (id != 0 && peers.count(id) != 0)
                    core->OnPacket(id, {event.packet->data, event.packet->dataLength});
                enet_packet_destroy(event.packet);
                return;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                ConnectionId id = PeerId(event.peer);
                event.peer->data = nullptr;
                if (id == 0) return;
                peers.erase(id);
                core->OnDisconnected(id);
                return;
            }
            case ENET_EVENT_TYPE_NONE:
                return;
        }
    }

    /// Sends the core's outputs in order. Runs of the same packet (a fan-out) share one ENet
    /// packet.
    void Flush() {
        core->TakeOutputs(outputs);
        if (outputs.empty()) return;
        bool ownSent = false, frontSent = false;
        ENetPacket* shared = nullptr;
        const Bytes* sharedBytes = nullptr;
        Channel sharedChannel = Channel::Reliable;
        auto release = [&] {
            // A packet no peer took is still ours to free.
            if (shared != nullptr && shared->referenceCount == 0) enet_packet_destroy(shared);
            shared = nullptr;
            sharedBytes = nullptr;
        };
        for (Output& out : outputs) {
            auto it = peers.find(out.connection);
            if (it == peers.end()) continue;
            ENetPeer* peer = it->second;
            if (out.close != CloseReason::None) {
                enet_peer_disconnect_later(peer, static_cast<enet_uint32>(out.close));
                (peer->host == host ? ownSent : frontSent) = true;
                // The core has forgotten it; its disconnect event needs no further handling.
                peer->data = nullptr;
                peers.erase(it);
                continue;
            }
            if (shared == nullptr || out.bytes.get() != sharedBytes ||
                out.channel != sharedChannel) {
                release();
                enet_uint32 flags =
                    out.channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
                shared = enet_packet_create(out.bytes->data(), out.bytes->size(), flags);
                if (shared == nullptr) {
                    Log(LogLevel::Error, "out of memory for a packet");
                    continue;
                }
                sharedBytes = out.bytes.get();
                sharedChannel = out.channel;
            }
            enet_peer_send(peer, static_cast<enet_uint8>(out.channel), shared);
            (peer->host == host ? ownSent : frontSent) = true;
        }
        release();
        outputs.clear();
        // Only hosts with something to send: a flush walks every peer slot of its host.
        if (ownSent) enet_host_flush(host);
        if (frontSent && frontHost != nullptr) enet_host_flush(frontHost);
    }

    void Publish() {
        std::lock_guard lock(statsMutex);
        stats.core = core->Stats();
        stats.refusedVersions = refusedVersions;
        stats.serviceErrors = serviceErrors;
        stats.peers = peers.size();
        busySeconds = std::chrono::duration<double>(busy).count();
    }

    void Shutdown() {
        core->CloseAll(CloseReason::ServerShutdown);
        Flush();
        Publish();
        // Let the goodbyes and disconnects go out; stop early once every peer is gone.
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(config.shutdownGraceMs);
        while (std::chrono::steady_clock::now() < deadline) {
            bool anyConnected = false;
            for (ENetHost* h : hosts)
                for (std::size_t i = 0; i < h->peerCount; ++i) {
                    ENetPeerState s = h->peers[i].state;
                    if (s != ENET_PEER_STATE_DISCONNECTED && s != ENET_PEER_STATE_ZOMBIE)
                        anyConnected = true;
                }
            if (!anyConnected) break;
            for (ENetHost* h : hosts) {
                ENetEvent event;
                while (enet_host_service(h, &event, 0) > 0) {
                    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kServiceWaitMs));
        }
        Close();
        Log(LogLevel::Info, "stopped");
    }

    /// Frees the hosts and the core (also for a worker that never ran).
    void Close() {
        for (ENetHost* h : hosts) {
            for (std::size_t i = 0; i < h->peerCount; ++i) {
                if (h->peers[i].state != ENET_PEER_STATE_DISCONNECTED) enet_peer_reset(&h->peers[i]);
            }
            enet_host_destroy(h);
        }
        hosts.clear();
        host = nullptr;
        frontHost = nullptr;
        peers.clear();
        core.reset();
    }

    const RoomEnetServerConfig& config;
    std::size_t index;
    std::string coreId;
    ENetHost* host = nullptr;       // on the worker's own port: where clients are sent to it
    ENetHost* frontHost = nullptr;  // on the port all workers share (more than one worker)
    std::vector<ENetHost*> hosts;   // both
    std::uint16_t port = 0;
    std::uint16_t frontPort = 0;
    std::unique_ptr<RoomCore> core;
    std::unique_ptr<RateLimitedLog> errors;
    std::unordered_map<ConnectionId, ENetPeer*> peers;
    ConnectionId nextId = 1;
    std::vector<Output> outputs;
    std::uint64_t refusedVersions = 0;
    std::uint64_t serviceErrors = 0;
    std::chrono::steady_clock::duration busy{};  // outside poll's waits
    std::thread thread;
    std::atomic<bool> stopRequested{false};

    std::mutex listingsMutex;
    std::vector<DirectoryListing> listings;

    device::WorkerPool* sessionPool = nullptr;  // the server's session threads
    std::vector<RoomCore::TicketCheck> checks;
    std::mutex answersMutex;
    std::vector<TicketAnswer> answers;   // from the session threads
    std::vector<TicketAnswer> answered;  // this thread's, being handed to the core
    std::vector<RoomCore::KeptResultsFetch> fetches;
    std::vector<KeptAnswer> keptAnswers;   // from the session threads, under answersMutex
    std::vector<KeptAnswer> keptAnswered;  // this thread's, being handed to the core

    mutable std::mutex statsMutex;
    RoomEnetServerStats stats;
    double busySeconds = 0;
};

struct RoomEnetServer::Impl {
    explicit Impl(RoomEnetServerConfig c) : config(std::move(c)) {}

    void Log(LogLevel level, const std::string& line) const {
        if (config.log) config.log(level, "room server: " + line);
    }

    bool Start() {
        if (running) {
            Log(LogLevel::Warning, "Start: already running");
            return false;
        }
        if (!EnsureEnetInitialized()) {
            Log(LogLevel::Error, "ENet could not be initialised");
            return false;
        }
        ENetAddress address{};
        if (enet_address_set_host(&address, config.bindAddress.c_str()) != 0) {
            Log(LogLevel::Error, "cannot resolve bind address '" + config.bindAddress + "'");
            return false;
        }
        std::size_t count = std::clamp<std::size_t>(config.workers, 1, 64);
        // One worker listens on the port itself. Several share it (each also listens on a port
        // of its own, for the clients sent to it); the port is first taken and let go without
        // sharing, so that a port another program holds is refused as it would be for one
        // worker, and nobody else can join in once the workers hold it.
        std::optional<std::uint16_t> front;
        if (count > 1) {
            address.port = config.port;
            front = FreePort(address);
            if (!front) {
                Log(LogLevel::Error, "cannot bind " + EndpointText(config.bindAddress, config.port));
                return false;
            }
        }
        workers.clear();
        for (std::size_t i = 0; i < count; ++i) {
            auto worker = std::make_unique<Worker>(config, i);
            address.port = count == 1 ? config.port : 0;
            if (!worker->Bind(address, front)) {
                Log(LogLevel::Error, "cannot bind " +
                                         EndpointText(config.bindAddress,
                                                      front ? *front : address.port));
                worker->Close();
                for (auto& w : workers) w->Close();
                workers.clear();
                return false;
            }
            worker->coreId = config.serverId + "/" + std::to_string(i);
            workers.push_back(std::move(worker));
        }

        directory = config.directory;
        if (!directory && count > 1) directory = std::make_shared<LocalRoomDirectory>();
        std::string advertised = config.advertiseHost;
        if (advertised.empty())
            advertised = config.bindAddress == "0.0.0.0" ? "127.0.0.1" : config.bindAddress;
        RoomCoreConfig coreConfig = config.core;
        if (!coreConfig.serverBudget)
            coreConfig.serverBudget = std::make_shared<MemoryBudget>(coreConfig.serverCacheBytes);
        // A player away at a match's end may log in again on any worker.
        if (!coreConfig.keptResults)
            coreConfig.keptResults = std::make_shared<KeptMatchResults>(coreConfig.limits.KeptRules());
        if (config.sessions)
            sessionPool = std::make_unique<device::WorkerPool>(std::clamp<std::size_t>(config.sessionThreads, 1, 16));
        coreConfig.directory = directory;
        if (directory) {
            for (auto& w : workers) {
                Worker* target = w.get();
                directory->Register(w->coreId, RoomEndpoint{advertised, w->port},
                                    [target](const DirectoryListing& l) { target->Queue(l); });
            }
        }
        for (auto& w : workers) {
            coreConfig.coreId = w->coreId;
            w->sessionPool = sessionPool.get();
            w->stopRequested = false;
            w->Begin(coreConfig);
        }
        port = front ? *front : workers.front()->port;
        running = true;
        std::string ports;
        for (auto& w : workers) ports += (ports.empty() ? "" : ",") + std::to_string(w->port);
        Log(LogLevel::Info, "listening on " + EndpointText(config.bindAddress, port.load()) +
                                (count > 1 ? " (" + std::to_string(count) +
                                                 " workers sharing it, each also on its own port: " +
                                                 ports + ")"
                                           : ""));
        return true;
    }

    void Stop() {
        if (!running) return;
        for (auto& w : workers) w->stopRequested = true;
        for (auto& w : workers)
            if (w->thread.joinable()) w->thread.join();
        // Lookups still running finish (their answers go nowhere); queued ones are dropped.
        sessionPool.reset();
        if (directory)
            for (auto& w : workers) directory->Unregister(w->coreId);
        workers.clear();
        directory.reset();
        running = false;
        port = 0;
    }

    RoomEnetServerStats Stats() const {
        RoomEnetServerStats sum;
        for (const auto& w : workers) {
            std::lock_guard lock(w->statsMutex);
            Add(sum.core, w->stats.core);
            sum.refusedVersions += w->stats.refusedVersions;
            sum.serviceErrors += w->stats.serviceErrors;
            sum.peers += w->stats.peers;
            sum.peersPerWorker.push_back(w->stats.peers);
            sum.workers.push_back({w->stats.peers, w->stats.core.rooms, w->stats.core.packetsOut,
                                   w->busySeconds});
        }
        return sum;
    }

    RoomEnetServerConfig config;
    std::unique_ptr<device::WorkerPool> sessionPool;
    std::vector<std::unique_ptr<Worker>> workers;
    std::shared_ptr<RoomDirectory> directory;
    std::mutex control;  // serialises Start and Stop
    std::atomic<bool> running{false};
    std::atomic<std::uint16_t> port{0};
};

RoomEnetServer::RoomEnetServer(RoomEnetServerConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

RoomEnetServer::~RoomEnetServer() {
    Stop();
}

bool RoomEnetServer::Start() {
    std::lock_guard lock(impl_->control);
    return impl_->Start();
}

std::uint16_t RoomEnetServer::Port() const {
    return impl_->port;
}

void RoomEnetServer::Stop() {
    std::lock_guard lock(impl_->control);
    impl_->Stop();
}

bool RoomEnetServer::Running() const {
    return impl_->running;
}

RoomEnetServerStats RoomEnetServer::Stats() const {
    std::lock_guard lock(impl_->control);
    return impl_->Stats();
}

std::vector<std::uint16_t> RoomEnetServer::WorkerPorts() const {
    std::lock_guard lock(impl_->control);
    std::vector<std::uint16_t> ports;
    for (const auto& w : impl_->workers) ports.push_back(w->port);
    return ports;
}

}  // namespace vantrel::room
