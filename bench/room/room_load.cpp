// Load generator for the room server, and the same load against a bare single-thread ENet relay.
//
// Clients in rooms of 8 stream their fighter's state 20 times a second (unreliable) and send a
// buffered remote call 5 times a second (reliable). The clients are raw ENet peers spoken to
// directly in the room protocol, a few per ENet host (each host is one UDP socket, so the
// clients come from many addresses, as players do, and the server's workers share them out),
// every host of a load thread waited on at once, so that the generator adds no polling delay: a
// packet is timed the moment its host receives it. Each run holds the load for a window; only
// what was sent in the window counts, and the rate is the deliveries of those messages divided by
// the window alone.
//
//   vantrel_room_load [--target both|server|relay] [--clients N[,N...]] [--seconds S]
//                     [--workers W] [--threads T] [--sync-hz H] [--call-hz C]
//                     [--per-socket K] [--server-cores LIST] [--load-cores LIST]
//
// --server-cores and --load-cores (CPU lists such as 12-14 or 11,12) pin the server's (or the
// relay's) threads and the load threads to separate cores; --workers and --threads default to
// the number of cores given to each. bench/room/run_load.sh runs the usual measurement.
//
// For each client count it prints the deliveries per second, the share delivered, latency
// percentiles and the CPU seconds per second that the server's (or relay's) threads and the load
// threads used, then each target's best rate with a p99 at or under 5 ms and 99 % delivered.
// For the server it also prints each worker's peers after the window, packets sent and busy time
// per second over it, and says whether the spread is even (the busiest worker within 1.10x of
// the mean) or UNEVEN: one saturated worker holds back the whole server.
// "both" (the default) measures the relay and then the server in the same run, so that the
// ratio is taken on the same machine under the same conditions.

#include <enet/enet.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bare_relay.h"
#include "services/room/enet_server.h"
#include "services/room/protocol.h"
#include "load_tickets.h"

namespace {

using namespace vantrel;
using namespace vantrel::room;
using Clock = std::chrono::steady_clock;

struct Options {
    bool relay = false;
    bool both = true;
    std::vector<int> clients = {256, 512, 1024, 1536, 2048, 3072, 4096, 6144, 8192};
    double seconds = 5;
    int workers = 0;  // 0: one per server core (8 when not pinned)
    int threads = 0;  // 0: one per load core (4 when not pinned)
    int perSocket = 8;
    double syncHz = 20;
    double callHz = 5;
    std::vector<int> serverCores, loadCores;
};

/// "11", "12-14", "11,13-14": the CPUs listed; empty for a malformed list.
std::vector<int> ParseCpuList(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        auto dash = item.find('-');
        int lo = std::atoi(item.substr(0, dash).c_str());
        int hi = dash == std::string::npos ? lo : std::atoi(item.substr(dash + 1).c_str());
        if (item.empty() || lo < 0 || hi < lo || hi > 1023) return {};
        for (int c = lo; c <= hi; ++c) cpus.push_back(c);
    }
    return cpus;
}

std::string CpuListText(const std::vector<int>& cpus) {
    std::string text;
    for (int c : cpus) text += (text.empty() ? "" : ",") + std::to_string(c);
    return text;
}

/// Pins the calling thread (and the threads it starts from now on) to `cpus`; nothing when empty.
void PinTo(const std::vector<int>& cpus) {
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
        std::fprintf(stderr, "cannot pin to cores %s\n", CpuListText(cpus).c_str());
}

Clock::time_point gStart;
std::int32_t NowUs() {
    return static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - gStart).count());
}

enum class Phase { Connect, Create, Join, Run, Drain, Done };

struct Shared {
    Options o;
    int clients = 0;
    std::uint16_t port = 0;
    std::atomic<Phase> phase{Phase::Connect};
    std::atomic<int> ready{0};     // clients welcomed (or connected, for the relay)
    std::atomic<int> created{0};   // creators in their room
    std::atomic<int> inRoom{0};    // every client in its room
    std::atomic<std::int32_t> windowStartUs{0}, windowEndUs{0};
};

struct Result {
    std::uint64_t syncsSent = 0, callsSent = 0;
    std::vector<std::int32_t> syncUs, callUs;
};

Bytes Encode(const auto& message) {
    Bytes b;
    EncodeMessage(message, b);
    return b;
}

/// The send time carried as the last argument of every timed state and call (an int32 value: its
/// tag, then four bytes), read without decoding the packet; nullopt for any other packet.
/// `bigEndian` says how the protocol writes numbers (found once by encoding a sample).
bool gBigEndian = false;
std::optional<std::int32_t> StampOf(std::span<const std::uint8_t> p, MessageType timed1,
                                    MessageType timed2) {
    if (p.size() < 6) return std::nullopt;
    auto type = static_cast<MessageType>(p[0]);
    if (type != timed1 && type != timed2) return std::nullopt;
    const std::uint8_t* b = p.data() + p.size() - 4;
    if (b[-1] != 1) return std::nullopt;  // the int32 tag
    std::uint32_t u = gBigEndian ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                    std::uint32_t{b[2]} << 8 | b[3])
                                 : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                                    std::uint32_t{b[1]} << 8 | b[0]);
    return static_cast<std::int32_t>(u);
}

platform::NetArgs StateAt(std::int32_t us) {
    return {platform::NetVec3{1, 0, 2}, platform::NetVec3{0, 90, 0}, 0.5f, true, us};
}

/// Finds the byte order from a sample and checks that the reader finds the stamp in both kinds
/// of timed packet; false when the protocol moved the stamp (the reader would lie).
bool CheckStampReader() {
    constexpr std::int32_t kSample = 0x01020304;
    Bytes b;
    EncodeMessage(msg::SyncFrom{1, 1001, 1, StateAt(kSample)}, b);
    gBigEndian = b.size() >= 4 && b[b.size() - 4] == 0x01;
    Bytes call;
    EncodeMessage(msg::RemoteCallFrom{{1001, "UpdateHealth", {kSample}, platform::Delivery::AllBuffered, 1}},
                  call);
    Bytes sync;
    EncodeMessage(msg::Sync{1, 1001, StateAt(kSample)}, sync);
    return StampOf(b, MessageType::SyncFrom, MessageType::SyncFrom) == kSample &&
           StampOf(call, MessageType::RemoteCallFrom, MessageType::RemoteCallFrom) == kSample &&
           StampOf(sync, MessageType::Sync, MessageType::Sync) == kSample;
}

void SendOn(ENetPeer* peer, const Bytes& b, Channel channel) {
    ENetPacket* p = enet_packet_create(b.data(), b.size(),
                                       channel == Channel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(peer, static_cast<enet_uint8>(channel), p) < 0) enet_packet_destroy(p);
}

struct LoadClient {
    int index = 0;
    bool creator = false;
    std::string roomName;
    ENetPeer* peer = nullptr;
    bool welcomed = false;
    bool inRoom = false;
    bool joinAsked = false;
    bool redirected = false;
    RoomId roomId = 1;
    std::int32_t viewId = 0;
    Clock::time_point nextSync, nextCall;
};

/// One load thread: its clients, a few per ENet host, every host's socket waited on at once.
void LoadThread(Shared& s, int first, int count, Result& out) {
    pthread_setname_np(pthread_self(), "room-load");
    const int perHost = std::max(1, s.o.perSocket);
    std::vector<ENetHost*> hosts;
    for (int made = 0; made < count; made += perHost) {
        // Twice the peers: a client sent to another worker connects anew while its first
        // connection winds down.
        ENetHost* host = enet_host_create(nullptr, static_cast<std::size_t>(2 * perHost + 2),
                                          kChannelCount, 0, 0);
        if (host == nullptr) {
            std::fprintf(stderr, "cannot make a load host (open files?)\n");
            break;
        }
        enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 1024 * 1024);
        enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 1024 * 1024);
        hosts.push_back(host);
    }
    std::vector<pollfd> sockets;
    for (ENetHost* host : hosts) sockets.push_back(pollfd{host->socket, POLLIN, 0});
    std::vector<char> dirty(hosts.size(), 0);
    std::vector<LoadClient> clients(static_cast<std::size_t>(count));
    ENetAddress server{};
    enet_address_set_host(&server, "127.0.0.1");
    server.port = s.port;
    auto hostOf = [&](const LoadClient& c) {
        return static_cast<std::size_t>(c.index - first) / static_cast<std::size_t>(perHost);
    };
    auto connect = [&](LoadClient& c, std::uint16_t port) {
        ENetAddress a = server;
        a.port = port;
        if (hostOf(c) >= hosts.size()) return;
        c.peer = enet_host_connect(hosts[hostOf(c)], &a, kChannelCount, kProtocolVersion);
        if (c.peer == nullptr) {
            std::fprintf(stderr, "client %d: no free peer to connect with\n", c.index);
            return;
        }
        c.peer->data = &c;
        enet_peer_timeout(c.peer, 0, 20000, 60000);
        dirty[hostOf(c)] = 1;
    };
    for (int i = 0; i < count; ++i) {
        LoadClient& c = clients[static_cast<std::size_t>(i)];
        c.index = first + i;
        c.creator = c.index % 8 == 0;
        c.roomName = "load " + std::to_string(c.index / 8);
        connect(c, s.port);
    }
    auto send = [&](LoadClient& c, const Bytes& b, Channel channel) {
        SendOn(c.peer, b, channel);
        dirty[hostOf(c)] = 1;
    };
    auto askJoin = [&](LoadClient& c) {
        c.joinAsked = true;
        if (c.creator) {
            platform::RoomOptions ro;
            ro.maxPlayers = 8;
            // Asked again after a redirect: the room goes where it was sent.
            send(c, Encode(msg::CreateRoom{c.roomName, ro, c.redirected}), Channel::Reliable);
        } else {
            send(c, Encode(msg::JoinRoom{c.roomName, ""}), Channel::Reliable);
        }
    };
    auto record = [&](std::vector<std::int32_t>& v, std::int32_t sentUs) {
        if (sentUs >= s.windowStartUs && sentUs < s.windowEndUs) v.push_back(NowUs() - sentUs);
    };
    auto receive = [&](LoadClient& c, const ENetPacket* packet) {
        std::span<const std::uint8_t> bytes{packet->data, packet->dataLength};
        // The relay forwards what clients send, unchanged; the server its own messages.
        MessageType state = s.o.relay ? MessageType::Sync : MessageType::SyncFrom;
        MessageType call = s.o.relay ? MessageType::RemoteCall : MessageType::RemoteCallFrom;
        if (auto stamp = StampOf(bytes, state, call)) {
            record(static_cast<MessageType>(bytes[0]) == state ? out.syncUs : out.callUs, *stamp);
            return;
        }
        if (s.o.relay) return;
        auto d = DecodeServerMessage(bytes);
        if (!d.Ok()) return;
        std::visit(
            [&](auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, msg::Welcome>) {
                    if (!c.welcomed) ++s.ready;
                    if (c.welcomed && c.joinAsked) askJoin(c);  // after a redirect
                    c.welcomed = true;
                } else if constexpr (std::is_same_v<M, msg::Redirect>) {
                    // The server closes the first connection itself.
                    c.redirected = true;
                    c.peer->data = nullptr;
                    connect(c, m.port);
                } else if constexpr (std::is_same_v<M, msg::JoinedRoom>) {
                    c.inRoom = true;
                    c.roomId = m.roomId;
                    c.viewId = m.localActor * kViewIdsPerActor + 1;
                    send(c, Encode(msg::Instantiate{c.roomId, {"Hero", c.viewId, 0, {}, {}, 0}}),
                         Channel::Reliable);
                    if (c.creator) ++s.created;
                    ++s.inRoom;
                } else if constexpr (std::is_same_v<M, msg::Refused>) {
                    std::fprintf(stderr, "client %d refused: %s\n", c.index, m.message.c_str());
                }
            },
            d.message);
    };
    auto drain = [&](std::size_t h) {
        ENetHost* host = hosts[h];
        ENetEvent event;
        int r = enet_host_service(host, &event, 0);
        while (r > 0) {
            auto* c = static_cast<LoadClient*>(event.peer->data);
            if (event.type == ENET_EVENT_TYPE_CONNECT && c != nullptr) {
                if (s.o.relay) {
                    c->welcomed = c->inRoom = true;
                    c->viewId = c->index + 1000;
                    ++s.ready;
                    ++s.inRoom;
                } else {
                    send(*c, Encode(msg::Hello{kProtocolMagic, kProtocolVersion,
                                               "bot" + std::to_string(c->index), bench::LoadTicket(c->index)}),
                         Channel::Reliable);
                }
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                if (c != nullptr) receive(*c, event.packet);
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && c != nullptr) {
                std::fprintf(stderr, "client %d disconnected\n", c->index);
                c->peer = nullptr;
                c->inRoom = false;
                event.peer->data = nullptr;
            }
            r = enet_host_check_events(host, &event);
        }
    };

    const auto syncEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / s.o.syncHz));
    const auto callEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(s.o.callHz > 0 ? 1.0 / s.o.callHz : 1e6));
    // Every host is serviced now and then, for ENet's own timers (resends, pings) on quiet ones.
    const auto sweepEvery = std::chrono::milliseconds(50);
    auto nextSweep = Clock::now();
    bool timersSet = false;
    while (s.phase != Phase::Done) {
        int ready = poll(sockets.data(), sockets.size(), 1);
        auto now = Clock::now();
        bool sweep = now >= nextSweep;
        if (sweep) nextSweep = now + sweepEvery;
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            if (sweep || (ready > 0 && (sockets[h].revents & POLLIN) != 0)) drain(h);
            sockets[h].revents = 0;
        }
        Phase phase = s.phase;
        now = Clock::now();
        if (!s.o.relay) {
            for (LoadClient& c : clients) {
                if (!c.welcomed || c.joinAsked || c.peer == nullptr) continue;
                if ((phase == Phase::Create && c.creator) || (phase == Phase::Join && !c.creator))
                    askJoin(c);
            }
        }
        if (phase == Phase::Run) {
            if (!timersSet) {
                timersSet = true;
                for (LoadClient& c : clients) {
                    auto offset = std::chrono::duration_cast<Clock::duration>(
                        syncEvery * (static_cast<double>(c.index % 97) / 97.0));
                    c.nextSync = now + offset;
                    c.nextCall = now + offset;
                }
            }
            for (LoadClient& c : clients) {
                if (!c.inRoom || c.peer == nullptr) continue;
                if (now >= c.nextSync) {
                    send(c, Encode(msg::Sync{c.roomId, c.viewId, StateAt(NowUs())}),
                         Channel::Unreliable);
                    c.nextSync += syncEvery;
                    ++out.syncsSent;
                }
                if (s.o.callHz > 0 && now >= c.nextCall) {
                    send(c, Encode(msg::RemoteCall{c.roomId, {c.viewId, "UpdateHealth", {NowUs()},
                                                              platform::Delivery::AllBuffered, 0}}),
                         Channel::Reliable);
                    c.nextCall += callEvery;
                    ++out.callsSent;
                }
            }
        }
        for (std::size_t h = 0; h < hosts.size(); ++h)
            if (dirty[h]) {
                enet_host_flush(hosts[h]);
                dirty[h] = 0;
            }
    }
    // Whoever never got into a room: what it was waiting for.
    std::map<std::string, int> stuck;
    for (const LoadClient& c : clients) {
        if (c.inRoom) continue;
        std::string why = c.peer == nullptr ? "no connection"
                          : !c.welcomed     ? "no welcome (peer state " +
                                              std::to_string(static_cast<int>(c.peer->state)) + ")"
                          : !c.joinAsked    ? "never asked"
                                            : "no answer to its join";
        if (c.redirected) why += ", after a redirect";
        ++stuck[(c.creator ? "creator: " : "joiner: ") + why];
    }
    for (const auto& [why, n] : stuck) std::fprintf(stderr, "  %d clients not in a room: %s\n", n, why.c_str());
    for (ENetHost* host : hosts) enet_host_destroy(host);
}

/// CPU seconds used so far by this process's threads whose name starts with `prefix`.
double ThreadCpuSeconds(const std::string& prefix) {
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    long ticks = sysconf(_SC_CLK_TCK);
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        std::ifstream stat(base + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::stol(f);
            if (i == 15) stime = std::stol(f);
        }
        total += static_cast<double>(utime + stime) / static_cast<double>(ticks);
    }
    closedir(dir);
    return total;
}

double Percentile(std::vector<std::int32_t>& v, double p) {
    if (v.empty()) return 0;
    auto k = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k] / 1000.0;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

struct RunFigures {
    int clients = 0;
    double deliveriesPerSecond = 0;
    double deliveredShare = 0;
    double p50 = 0, p99 = 0, max = 0;
    double syncP99 = 0, callP99 = 0;
    double serverCpu = 0;
    double loadCpu = 0;
    bool ok = false;
    /// The server's workers (empty for the relay): after the window, and over it.
    std::vector<std::size_t> peersPerWorker;
    std::vector<double> deliveriesPerWorker, busyPerWorker;  // per second of the window
    double busiestPeers = 0, busiestDeliveries = 0;           // the busiest worker / the mean
};

/// The largest value over the mean (1 for an even spread; 0 for none).
double BusiestOverMean(const std::vector<double>& values) {
    if (values.empty()) return 0;
    double sum = 0, most = 0;
    for (double v : values) {
        sum += v;
        most = std::max(most, v);
    }
    return sum > 0 ? most / (sum / static_cast<double>(values.size())) : 0;
}

/// A spread is uneven when its busiest worker carries more than this over the mean. Measured:
/// two workers at 1.20x the mean already took p99 from 4.2 to 6.4 ms at 2,048 clients.
constexpr double kUnevenOverMean = 1.10;

RunFigures RunOnce(const Options& o, int clients) {
    RunFigures f;
    f.clients = clients;
    Shared s;
    s.o = o;
    s.clients = clients;
    std::unique_ptr<RoomEnetServer> server;
    std::unique_ptr<bench::BareRelay> relay;
    std::string cpuPrefix;
    // The server's threads start pinned to its cores, the load threads to theirs.
    PinTo(o.serverCores);
    if (o.relay) {
        relay = std::make_unique<bench::BareRelay>(static_cast<std::size_t>(clients) + 8);
        s.port = relay->Port();
        cpuPrefix = "bare-relay";
    } else {
        RoomEnetServerConfig config;
        config.workers = static_cast<std::size_t>(o.workers);
        // Peer slots for every client on each host, as the relay's one host has: a room's
        // players all follow it to the worker that hosts it, so one worker may hold far more
        // than its share.
        config.maxPeers = std::min<std::size_t>(static_cast<std::size_t>(clients) + 64, 4095);
        config.peerTimeoutMinMs = 20000;
        config.peerTimeoutMaxMs = 60000;
        config.sessions = bench::LoadTickets();
        server = std::make_unique<RoomEnetServer>(config);
        if (!server->Start()) return f;
        s.port = server->Port();
        cpuPrefix = "room-worker";
    }
    PinTo(o.loadCores);
    if (s.port == 0) return f;

    std::vector<Result> results(static_cast<std::size_t>(o.threads));
    std::vector<std::thread> threads;
    int per = (clients + o.threads - 1) / o.threads;
    per = (per + 7) / 8 * 8;  // a room never spans two threads
    for (int t = 0, first = 0; t < o.threads && first < clients; ++t, first += per)
        threads.emplace_back(LoadThread, std::ref(s), first, std::min(per, clients - first),
                             std::ref(results[static_cast<std::size_t>(t)]));

    bool ready = WaitFor([&] { return s.ready == clients; }, 30);
    if (ready && !o.relay) {
        s.phase = Phase::Create;
        ready = WaitFor([&] { return s.created == (clients + 7) / 8; }, 30);
        s.phase = Phase::Join;
    }
    if (ready) ready = WaitFor([&] { return s.inRoom == clients; }, 30);
    if (!ready) {
        std::fprintf(stderr, "%d clients: only %d ready, %d in rooms\n", clients, s.ready.load(),
                     s.inRoom.load());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        double cpuBefore = ThreadCpuSeconds(cpuPrefix);
        double loadBefore = ThreadCpuSeconds("room-load");
        s.windowStartUs = NowUs() + 200000;  // after a settling fifth of a second
        s.windowEndUs = s.windowStartUs + static_cast<std::int32_t>(o.seconds * 1e6);
        s.phase = Phase::Run;
        while (NowUs() < s.windowStartUs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<RoomWorkerStats> workersBefore;
        if (server) workersBefore = server->Stats().workers;
        while (NowUs() < s.windowEndUs) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (server) {
            std::vector<RoomWorkerStats> workersAfter = server->Stats().workers;
            std::vector<double> peers;
            for (std::size_t w = 0; w < workersAfter.size() && w < workersBefore.size(); ++w) {
                const RoomWorkerStats &a = workersAfter[w], &b = workersBefore[w];
                f.peersPerWorker.push_back(a.peers);
                peers.push_back(static_cast<double>(a.peers));
                f.deliveriesPerWorker.push_back(static_cast<double>(a.packetsOut - b.packetsOut) / o.seconds);
                f.busyPerWorker.push_back((a.busySeconds - b.busySeconds) / o.seconds);
            }
            f.busiestPeers = BusiestOverMean(peers);
            f.busiestDeliveries = BusiestOverMean(f.deliveriesPerWorker);
        }
        double cpuAfter = ThreadCpuSeconds(cpuPrefix);
        f.loadCpu = ThreadCpuSeconds("room-load") - loadBefore;
        s.phase = Phase::Drain;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        f.serverCpu = cpuAfter - cpuBefore;
        f.ok = true;
    }
    s.phase = Phase::Done;
    for (auto& t : threads) t.join();
    if (server) server->Stop();
    relay.reset();
    if (!f.ok) return f;

    // Sent in the window: the senders' counts cover settling too, so count what was expected
    // from the window's length and the rates, and what arrived from messages sent in it.
    std::vector<std::int32_t> all, syncs, calls;
    for (auto& r : results) {
        syncs.insert(syncs.end(), r.syncUs.begin(), r.syncUs.end());
        calls.insert(calls.end(), r.callUs.begin(), r.callUs.end());
        all.insert(all.end(), r.syncUs.begin(), r.syncUs.end());
        all.insert(all.end(), r.callUs.begin(), r.callUs.end());
    }
    double expected = static_cast<double>(clients) * (o.syncHz + o.callHz) * o.seconds * 7.0;
    f.deliveriesPerSecond = static_cast<double>(all.size()) / o.seconds;
    f.deliveredShare = expected > 0 ? static_cast<double>(all.size()) / expected : 0;
    f.p50 = Percentile(all, 0.50);
    f.p99 = Percentile(all, 0.99);
    f.max = all.empty() ? 0 : *std::max_element(all.begin(), all.end()) / 1000.0;
    f.syncP99 = Percentile(syncs, 0.99);
    f.callP99 = Percentile(calls, 0.99);
    return f;
}

std::vector<int> ParseList(const char* text) {
    std::vector<int> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::max(8, std::atoi(item.c_str())));
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc % 2 == 0) {
        std::fprintf(stderr, "%s needs a value\n", argv[argc - 1]);
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--target") {
            o.relay = std::strcmp(value, "relay") == 0;
            o.both = std::strcmp(value, "both") == 0;
        } else if (flag == "--clients") {
            o.clients = ParseList(value);
        } else if (flag == "--seconds") {
            o.seconds = std::clamp(std::atof(value), 1.0, 600.0);
        } else if (flag == "--workers") {
            o.workers = std::clamp(std::atoi(value), 1, 64);
        } else if (flag == "--threads") {
            o.threads = std::clamp(std::atoi(value), 1, 64);
        } else if (flag == "--sync-hz") {
            o.syncHz = std::clamp(std::atof(value), 0.1, 1000.0);
        } else if (flag == "--call-hz") {
            o.callHz = std::clamp(std::atof(value), 0.0, 1000.0);
        } else if (flag == "--per-socket") {
            o.perSocket = std::clamp(std::atoi(value), 1, 1000);
        } else if (flag == "--server-cores" || flag == "--load-cores") {
            std::vector<int> cpus = ParseCpuList(value);
            if (cpus.empty()) {
                std::fprintf(stderr, "%s: not a CPU list: %s\n", flag.c_str(), value);
                return 2;
            }
            (flag == "--server-cores" ? o.serverCores : o.loadCores) = cpus;
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if (o.workers == 0)
        o.workers = o.serverCores.empty() ? 8 : static_cast<int>(o.serverCores.size());
    if (o.threads == 0) o.threads = o.loadCores.empty() ? 4 : static_cast<int>(o.loadCores.size());
    if (!CheckStampReader()) {
        std::fprintf(stderr, "the timed packets no longer end with their send time\n");
        return 1;
    }
    gStart = Clock::now();
    enet_initialize();
    std::vector<bool> targets = o.both ? std::vector<bool>{true, false} : std::vector<bool>{o.relay};
    std::vector<RunFigures> bests;
    for (bool relay : targets) {
        o.relay = relay;
        std::string target = o.relay ? "bare single-thread ENet relay"
                                     : "room server, " + std::to_string(o.workers) + " workers";
        std::printf("%s on cores %s; rooms of 8, state %g Hz, calls %g Hz per client; %d "
                    "load threads on cores %s, %d clients per socket; %.0f s windows\n",
                    target.c_str(), o.serverCores.empty() ? "any" : CpuListText(o.serverCores).c_str(),
                    o.syncHz, o.callHz, o.threads,
                    o.loadCores.empty() ? "any" : CpuListText(o.loadCores).c_str(), o.perSocket,
                    o.seconds);
        RunFigures best;
        for (int clients : o.clients) {
            RunFigures f = RunOnce(o, clients);
            if (!f.ok) {
                std::printf("%5d clients: could not be set up\n", clients);
                continue;
            }
            std::printf("%5d clients: %9.0f deliveries/s  delivered %6.2f%%  latency ms p50 %.2f  "
                        "p99 %.2f (states %.2f, calls %.2f)  max %.2f  server CPU %.2f s/s, load "
                        "%.2f s/s\n",
                        clients, f.deliveriesPerSecond, 100 * f.deliveredShare, f.p50, f.p99,
                        f.syncP99, f.callP99, f.max, f.serverCpu / o.seconds,
                        f.loadCpu / o.seconds);
            if (!f.peersPerWorker.empty()) {
                std::string peers, deliveries, busy;
                for (std::size_t w = 0; w < f.peersPerWorker.size(); ++w) {
                    const char* sep = w == 0 ? "" : " / ";
                    char text[64];
                    peers += sep + std::to_string(f.peersPerWorker[w]);
                    std::snprintf(text, sizeof text, "%s%.0f", sep, f.deliveriesPerWorker[w]);
                    deliveries += text;
                    std::snprintf(text, sizeof text, "%s%.2f", sep, f.busyPerWorker[w]);
                    busy += text;
                }
                bool uneven = f.busiestPeers > kUnevenOverMean || f.busiestDeliveries > kUnevenOverMean;
                std::printf("       per worker: peers %s; sent/s %s; busy %s s/s -> %s (busiest worker "
                            "%.2fx the mean in peers, %.2fx in packets sent)\n",
                            peers.c_str(), deliveries.c_str(), busy.c_str(),
                            uneven ? "UNEVEN spread" : "even spread", f.busiestPeers,
                            f.busiestDeliveries);
            }
            std::fflush(stdout);
            if (f.p99 <= 5.0 && f.deliveredShare >= 0.99 &&
                f.deliveriesPerSecond > best.deliveriesPerSecond)
                best = f;
        }
        if (best.clients > 0 && !best.peersPerWorker.empty())
            std::printf("  best with p99 <= 5 ms and >= 99%% delivered: %.0f deliveries/s at %d "
                        "clients (%s spread: busiest worker %.2fx the mean in peers, %.2fx in "
                        "packets sent)\n",
                        best.deliveriesPerSecond, best.clients,
                        best.busiestPeers > kUnevenOverMean || best.busiestDeliveries > kUnevenOverMean
                            ? "UNEVEN"
                            : "even",
                        best.busiestPeers, best.busiestDeliveries);
        else if (best.clients > 0)
            std::printf("  best with p99 <= 5 ms and >= 99%% delivered: %.0f deliveries/s at %d "
                        "clients\n",
                        best.deliveriesPerSecond, best.clients);
        else
            std::printf("  no run kept p99 <= 5 ms with >= 99%% delivered\n");
        bests.push_back(best);
    }
    if (bests.size() == 2 && bests[0].deliveriesPerSecond > 0 && bests[1].deliveriesPerSecond > 0)
        std::printf("room server / bare relay at p99 <= 5 ms: %.2fx (the goal: 3x or more)\n",
                    bests[1].deliveriesPerSecond / bests[0].deliveriesPerSecond);
    return 0;
}
