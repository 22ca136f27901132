// End to end against a real RoomEnetServer on 127.0.0.1.

#include "services/room/enet_server.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <random>
#include <thread>

#include "room_test_support.h"
#include "services/room/enet_client.h"

namespace vantrel::room {
namespace {

using platform::Delivery;
using platform::DisconnectCause;
using test::Call;
using test::PumpUntil;
using test::RecordingListener;

// Runs a real server in the test process and talks to it over loopback UDP, with the room client
// and, where broken or silent peers are needed, with bare ENet. A test adjusts the config, calls
// StartServer, adds clients through Connect or InRoom, and then waits in Until, which pumps the
// clients while it polls a condition. What a client was told is read from its RecordingListener,
// and what the server did from Stats and the captured log lines. The config has to be complete
// before StartServer, because the server is built from it there.
struct Peer {
    std::unique_ptr<EnetRoomClient> client;
    std::unique_ptr<RecordingListener> events;
};

class RoomEnetServerTest : public ::testing::Test {
  protected:
    // Only fills in the config and starts nothing, so a test can still set workers, timeouts or
    // the clock first.
    void SetUp() override {
        config.sessions = vantrel::testing::FakeSessions();
        // The server logs from its own thread while the test reads, so both sides take logMutex.
        // The line is a view and is copied into a string here.
        config.log = [this](LogLevel, std::string_view line) {
            std::lock_guard lock(logMutex);
            logs.emplace_back(line);
        };
    }
    void StartServer() {
        server = std::make_unique<RoomEnetServer>(config);
        ASSERT_TRUE(server->Start());
        // Port 0 stands for a server that is not bound, as the failed start in the last test
        // shows.
        ASSERT_NE(server->Port(), 0);
    }

    Peer& Connect(const std::string& nickname, EnetRoomClientConfig clientConfig = {}) {
        // A deque keeps references to its elements valid when it grows at the end. Tests hold
        // several Peer references while adding more, which a vector would break.
        auto& p = peers.emplace_back();
        p.client = std::make_unique<EnetRoomClient>("127.0.0.1", server->Port(), clientConfig);
        p.events = std::make_unique<RecordingListener>(p.client.get());
        // The listener is set before connecting so that no early event is missed.
        p.client->SetListener(p.events.get());
        p.client->Connect(nickname, vantrel::testing::TicketFor(nickname));
        return p;
    }

    // Brings a client into the room "R": the first peer creates it, later ones join. Connect has
    // already added the new entry, so a size of 1 means this is the first. In a test that has used
    // Connect before, the first call would try to join a room nobody made.
    Peer& InRoom(const std::string& nickname) {
        Peer& p = Connect(nickname);
        EXPECT_TRUE(Until([&] { return p.client->IsConnected(); }));
        if (peers.size() == 1) {
            p.client->CreateRoom("R", {});
        } else {
            p.client->JoinRoom("R", "");
        }
        EXPECT_TRUE(Until([&] { return p.client->InRoom(); })) << nickname;
        return p;
    }

    // Pumps all the clients, not just the one waited for, since a condition often needs one to
    // send and another to receive. The list is built anew on each call and so includes peers added
    // since. Returns whether the condition was met in time.
    bool Until(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        std::vector<platform::RoomClient*> all;
        for (auto& p : peers)
            if (p.client) all.push_back(p.client.get());
        return PumpUntil(all, done, timeout);
    }

    // Declared before the server: its thread logs until the server is gone.
    std::mutex logMutex;
    std::vector<std::string> logs;
    RoomEnetServerConfig config;
    std::unique_ptr<RoomEnetServer> server;
    std::deque<Peer> peers;  // destroyed first: clients leave while the server still runs
};

// Three clients send 30 numbered calls each, and a fourth joins afterwards. It must receive all 90
// from the buffer, in the order the others saw them.
TEST_F(RoomEnetServerTest, ThreeClientsExchangeBufferedCallsAndALateJoinerCatchesUp) {
    StartServer();
    Peer& a = InRoom("A");
    Peer& b = InRoom("B");
    Peer& c = InRoom("C");
    constexpr int kEach = 30;
    for (int i = 0; i < kEach; ++i) {
        a.client->SendRemoteCall(Call(1, "FromA", Delivery::AllBuffered, i));
        b.client->SendRemoteCall(Call(1, "FromB", Delivery::AllBuffered, i));
        c.client->SendRemoteCall(Call(1, "FromC", Delivery::AllBufferedViaServer, i));
    }
    auto count = [](const RecordingListener& l, const std::string& name) {
        int n = 0;
        for (const auto& call : l.calls) n += call.name == name;
        return n;
    };
    // Waits until A has everything it will get, 30 calls from B and 30 from C, because its record
    // is compared with the late joiner's below.
    ASSERT_TRUE(Until([&] {
        return count(*a.events, "FromB") == kEach && count(*a.events, "FromC") == kEach &&
               count(*b.events, "FromA") == kEach && count(*c.events, "FromC") == kEach;
    }));
    // With AllBuffered the sender's own call does not come back over the network; with
    // AllBufferedViaServer it does, as the next line checks.
    EXPECT_EQ(count(*a.events, "FromA"), 0);
    EXPECT_EQ(count(*c.events, "FromC"), kEach) << "through the server: the sender gets it back";

    Peer& late = InRoom("Late");
    ASSERT_TRUE(Until([&] { return late.events->calls.size() == 3u * kEach; }));
    // The room must be reported before the buffered calls are delivered.
    EXPECT_EQ(late.events->log.at(1), "JoinedRoom");
    // Whatever interleaving the server saw, each sender's calls keep their order.
    std::map<std::string, int> next;
    for (const auto& call : late.events->calls) {
        // A new map entry starts at 0, so each sender's calls must carry 0, 1, 2 and so on without
        // a gap or a repeat.
        EXPECT_EQ(std::get<std::int32_t>(call.args[0]), next[call.name]++) << call.name;
    }
    // And the late joiner gets them in the same order as a client that was there all along.
    std::vector<std::string> aSaw, lateSaw;
    // A never records its own FromA calls, so they are left out of the late joiner's list too.
    // Both lists then hold 60 entries.
    for (const auto& call : a.events->calls)
        aSaw.push_back(call.name + std::to_string(std::get<std::int32_t>(call.args[0])));
    for (const auto& call : late.events->calls)
        if (call.name != "FromA")
            lateSaw.push_back(call.name + std::to_string(std::get<std::int32_t>(call.args[0])));
    EXPECT_EQ(lateSaw, aSaw);
}

/// Sends datagrams that are not ENet at all, and ENet packets that are not our protocol.
void SendGarbage(std::uint16_t port) {
    // The fixed seed makes each run send the same bytes, so a failure can be repeated.
    std::mt19937 rng(99);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;

    // A plain datagram socket puts the bytes on the wire without ENet's framing. Lengths run from
    // 1 to 1400.
    ENetSocket raw = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(raw, ENET_SOCKET_NULL);
    for (int i = 0; i < 500; ++i) {
        std::vector<std::uint8_t> junk(1 + rng() % 1400);
        for (auto& byte : junk) byte = static_cast<std::uint8_t>(rng());
        ENetBuffer buffer;
        buffer.data = junk.data();
        buffer.dataLength = junk.size();
        enet_socket_send(raw, &address, &buffer, 1);
    }
    enet_socket_destroy(raw);

    ENetHost* host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    ASSERT_NE(host, nullptr);
    // This connection uses the right protocol version, so the packets that follow get past the
    // handshake and reach the message decoder.
    ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, kProtocolVersion);
    ENetEvent event;
    bool connected = false;
    // At most 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !connected; ++i)
        if (enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            connected = true;
    ASSERT_TRUE(connected);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> junk(rng() % 200);
        for (auto& byte : junk) byte = static_cast<std::uint8_t>(rng());
        // Every third packet, unless it is empty, starts with a real message type, so the decoder
        // goes on to read fields from random bytes and does not stop at the type.
        if (i % 3 == 0 && !junk.empty())
            junk[0] = static_cast<std::uint8_t>(MessageType::CreateRoom);
        enet_peer_send(peer, static_cast<enet_uint8>(i % 2),
                       enet_packet_create(junk.data(), junk.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    // A packet above the limit is refused by ENet itself before it is reassembled.
    std::vector<std::uint8_t> huge(kMaxPacketBytes * 2, 0x0F);
    enet_peer_send(peer, 0,
                   enet_packet_create(huge.data(), huge.size(), ENET_PACKET_FLAG_RELIABLE));
    // enet_peer_send only queues; servicing the host is what sends the packets. Anything received
    // meanwhile belongs to the caller and has to be destroyed.
    for (int i = 0; i < 50; ++i)
        if (enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(host);
}

TEST_F(RoomEnetServerTest, GarbageDoesNotHurtTheServerOrItsClients) {
    StartServer();
    Peer& a = InRoom("A");
    Peer& b = InRoom("B");
    SendGarbage(server->Port());
    // 300 junk packets were sent over the connection, and at least 250 of them must be counted as
    // dropped. The condition does not depend on the fate of each one.
    ASSERT_TRUE(Until([&] { return server->Stats().core.droppedPackets >= 250; }));
    a.client->SendRemoteCall(Call(1, "StillHere", Delivery::All, 1));
    ASSERT_TRUE(Until([&] { return !b.events->calls.empty(); }));
    EXPECT_TRUE(server->Running());
    // Back to A and B alone: the connection that sent the junk is no longer counted.
    EXPECT_TRUE(Until([&] { return server->Stats().peers == 2; }));
}

TEST_F(RoomEnetServerTest, EveryOversizedDatagramIsCountedAndLoggedWithinAnInterval) {
    // The server reads this clock from its own thread while the test moves it, hence the atomic.
    // Time passes only when the test says so.
    std::atomic<std::int64_t> now{0};
    config.clock = [&] { return now.load(); };
    StartServer();
    Peer& a = InRoom("A");
    Peer& b = InRoom("B");
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = server->Port();
    // Sends the given number of datagrams of 9000 bytes each, from a socket made for the purpose.
    // The server counts each one as a service error.
    auto oversized = [&](int count) {
        ENetSocket raw = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ASSERT_NE(raw, ENET_SOCKET_NULL);
        std::vector<std::uint8_t> datagram(9000, 0xAB);
        ENetBuffer buffer;
        buffer.data = datagram.data();
        buffer.dataLength = datagram.size();
        for (int i = 0; i < count; ++i) enet_socket_send(raw, &address, &buffer, 1);
        enet_socket_destroy(raw);
    };
    auto serviceLines = [&] {
        std::lock_guard lock(logMutex);
        return std::count_if(logs.begin(), logs.end(), [](const std::string& l) {
            return l.find("network service error") != std::string::npos;
        });
    };
    oversized(1);
    ASSERT_TRUE(Until([&] { return server->Stats().serviceErrors >= 1; }));
    EXPECT_EQ(serviceLines(), 1);
    // One error before and twenty now make 21 in the statistics, while the log must still hold a
    // single line.
    oversized(20);
    ASSERT_TRUE(Until([&] { return server->Stats().serviceErrors >= 21; }));
    EXPECT_EQ(serviceLines(), 1) << "within the interval they are only counted";
    // No further datagram is sent here: moving the clock past the interval is enough for the
    // server to write the sum.
    now = 6000;
    ASSERT_TRUE(Until([&] { return serviceLines() == 2; })) << "and then summed up";
    {
        std::lock_guard lock(logMutex);
        // Searches from the end, so the newest of the two lines is found. It must name the twenty
        // that were held back, not all 21.
        auto it = std::find_if(logs.rbegin(), logs.rend(), [](const std::string& l) {
            return l.find("network service error") != std::string::npos;
        });
        EXPECT_NE(it->find("20 more"), std::string::npos) << *it;
    }
    // Much later, a single one is written at once: never silenced.
    now = 60000;
    oversized(1);
    ASSERT_TRUE(Until([&] { return serviceLines() == 3; }));
    // The players went on all along.
    a.client->SendRemoteCall(Call(1, "StillHere", Delivery::All, 1));
    ASSERT_TRUE(Until([&] { return !b.events->calls.empty(); }));
}

// Walks through what players must not notice when rooms live on different workers: the lobby's
// list, joining by name, a random join, a name already taken, and a room that ends.
TEST_F(RoomEnetServerTest, WorkersShareOneLobbyAndClientsAreSentToTheirRoomsWorker) {
    config.workers = 3;
    StartServer();
    ASSERT_EQ(server->WorkerPorts().size(), 3u);
    Peer& lobby = Connect("L");
    ASSERT_TRUE(Until([&] { return lobby.client->IsConnected(); }));
    lobby.client->JoinLobby();
    ASSERT_TRUE(Until([&] { return lobby.client->InLobby(); }));

    std::vector<Peer*> hosts;
    // The rooms are made one after another, each complete before the next client connects, so each
    // new room is placed with the earlier ones already counted.
    for (const char* name : {"A", "B", "C"}) {
        Peer& p = Connect(name);
        ASSERT_TRUE(Until([&] { return p.client->IsConnected(); }));
        p.client->CreateRoom(std::string("R") + name, {});
        ASSERT_TRUE(Until([&] { return p.client->InRoom(); })) << name;
        EXPECT_TRUE(p.events->Saw("CreatedRoom")) << name;
        hosts.push_back(&p);
    }
    auto perWorker = server->Stats().peersPerWorker;
    ASSERT_EQ(perWorker.size(), 3u);
    EXPECT_EQ(std::count_if(perWorker.begin(), perWorker.end(), [](std::size_t n) { return n > 0; }),
              3)
        << "new rooms went to the least loaded workers";
    auto workers = server->Stats().workers;
    ASSERT_EQ(workers.size(), 3u);
    for (const RoomWorkerStats& w : workers) {
        EXPECT_EQ(w.rooms, 1u) << "one room on each worker";
        EXPECT_GT(w.packetsOut, 0u) << "each told its creator about its room";
    }

    // The lobby lists all three rooms, wherever they live.
    ASSERT_TRUE(Until([&] { return lobby.client->RoomList().size() == 3; }));

    // Joining by name from whichever worker a client met first reaches each room on its own.
    for (Peer* host : hosts) {
        // The rooms are RA, RB and RC after their hosts. Each joiner makes the second player in
        // its room.
        std::string room = host->client->Room()->name;
        Peer& joiner = Connect("J" + room);
        ASSERT_TRUE(Until([&] { return joiner.client->IsConnected(); }));
        joiner.client->JoinRoom(room, "");
        // A long frame: the Redirect and then the close of the first connection both wait for
        // the next one, which must still follow the Redirect and not report a disconnect.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Until([&] { return joiner.client->InRoom(); })) << room;
        // Moving to another worker replaces the connection, but the listener must not hear of it
        // as a disconnect.
        EXPECT_TRUE(joiner.events->disconnects.empty()) << room;
        EXPECT_EQ(joiner.client->Room()->players.size(), 2u);
        joiner.client->SendRemoteCall(Call(1, "Hello" + room, Delivery::AllBuffered, 1));
        ASSERT_TRUE(Until([&] { return !host->events->calls.empty(); })) << room;
        EXPECT_EQ(host->events->calls.back().name, "Hello" + room);
    }
    ASSERT_TRUE(Until([&] {
        const auto& list = lobby.client->RoomList();
        return std::all_of(list.begin(), list.end(),
                           [](const platform::RoomInfo& r) { return r.playerCount == 2; });
    })) << "the lobby hears of rooms on other workers filling up";

    // A random join takes the oldest room with space, on whichever worker; a failed one says so.
    Peer& randomJoiner = Connect("Rnd");
    ASSERT_TRUE(Until([&] { return randomJoiner.client->IsConnected(); }));
    randomJoiner.client->JoinRandomRoom();
    ASSERT_TRUE(Until([&] { return randomJoiner.client->InRoom(); }));
    // All three rooms have space with two players each, and RA was made first.
    EXPECT_EQ(randomJoiner.client->Room()->name, "RA");

    // A name taken on another worker is taken for everyone.
    Peer& copycat = Connect("Copy");
    ASSERT_TRUE(Until([&] { return copycat.client->IsConnected(); }));
    copycat.client->CreateRoom("RC", {});
    ASSERT_TRUE(Until([&] { return !copycat.events->errors.empty(); }));
    EXPECT_EQ(copycat.events->errors[0], platform::RoomError::RoomExists);

    // A room that goes leaves every lobby.
    hosts[1]->client->LeaveRoom();
    // Peers stand in the order they connected: L, A, B, C, then the joiners of RA and RB, so index
    // 5 is in RB. With its host gone too, RB is empty and the list falls from 3 to 2.
    peers[5].client->LeaveRoom();  // B's joiner
    ASSERT_TRUE(Until([&] { return lobby.client->RoomList().size() == 2; }));
}

TEST_F(RoomEnetServerTest, EveryWorkerTakesNewcomersOnTheOnePort) {
    config.workers = 3;
    StartServer();
    std::vector<std::uint16_t> own = server->WorkerPorts();
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(std::count(own.begin(), own.end(), server->Port()), 0)
        << "the shared port is none of the workers' own";
    // Nobody else gets in on the port, neither a server of one worker nor one of several.
    for (std::size_t workers : {1u, 3u}) {
        // Everything but the port and the number of workers is copied from the running server, so
        // a refused start comes down to the port.
        RoomEnetServerConfig other = config;
        other.port = server->Port();
        other.workers = workers;
        RoomEnetServer second(other);
        EXPECT_FALSE(second.Start()) << workers << " workers";
    }
    // Forty clients, each from a socket of its own, as players are: the system shares them out,
    // so no single worker has to hold every newcomer (that all three get none of forty is a
    // chance of three in ten million).
    constexpr std::size_t kClients = 40;
    // The clients are started without waiting in between, so their connections are under way
    // together.
    for (std::size_t i = 0; i < kClients; ++i) Connect("N" + std::to_string(i));
    ASSERT_TRUE(Until([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const Peer& p) { return p.client->IsConnected(); });
    }));
    ASSERT_TRUE(Until([&] { return server->Stats().peers == kClients; }));
    auto perWorker = server->Stats().peersPerWorker;
    EXPECT_EQ(std::count(perWorker.begin(), perWorker.end(), 0u), 0)
        << perWorker[0] << "/" << perWorker[1] << "/" << perWorker[2];

    // Rooms made and joined across the workers: the first connection of every client sent on
    // is let go, so the server holds exactly one per client.
    for (std::size_t i = 0; i < kClients; i += 4) {
        peers[i].client->CreateRoom("Q" + std::to_string(i), {});
        ASSERT_TRUE(Until([&] { return peers[i].client->InRoom(); })) << i;
        for (std::size_t j = i + 1; j < i + 4; ++j) peers[j].client->JoinRoom("Q" + std::to_string(i), "");
    }
    ASSERT_TRUE(Until([&] {
        return std::all_of(peers.begin(), peers.end(), [](const Peer& p) { return p.client->InRoom(); });
    }));
    // A client sent on to another worker can be counted twice for a moment, so the test waits for
    // the number to come down to 40.
    ASSERT_TRUE(Until([&] { return server->Stats().peers == kClients; }))
        << server->Stats().peers << " connections held for " << kClients << " clients";
}

TEST_F(RoomEnetServerTest, AnotherProtocolVersionIsRefused) {
    StartServer();
    EnetRoomClientConfig old;
    // One above the server's own version: what is tested is that the two differ. The refusal must
    // come before the client reports being connected.
    old.protocolVersion = kProtocolVersion + 1;
    Peer& p = Connect("Old", old);
    ASSERT_TRUE(Until([&] { return !p.events->disconnects.empty(); }));
    EXPECT_EQ(p.events->disconnects[0], DisconnectCause::VersionMismatch);
    EXPECT_FALSE(p.events->Saw("ConnectedToMaster"));
    EXPECT_EQ(server->Stats().refusedVersions, 1u);
}

TEST_F(RoomEnetServerTest, StoppingTheServerDisconnectsItsClients) {
    StartServer();
    Peer& a = InRoom("A");
    server->Stop();
    EXPECT_FALSE(server->Running());
    // The client learns of the stop only while it is pumped. The cause has to be ServerClosed,
    // which tells a planned stop from a lost connection.
    ASSERT_TRUE(Until([&] { return !a.events->disconnects.empty(); }));
    EXPECT_EQ(a.events->disconnects[0], DisconnectCause::ServerClosed);
}

TEST_F(RoomEnetServerTest, NoServerMeansExceptionOnConnect) {
    StartServer();
    // Starting and stopping a server yields a port on which nobody listens any more. It is read
    // while the server still runs.
    std::uint16_t port = server->Port();
    server->Stop();
    auto client =
        std::make_unique<EnetRoomClient>("127.0.0.1", port, EnetRoomClientConfig{{}, 300});
    RecordingListener events;
    client->SetListener(&events);
    client->Connect("A", vantrel::testing::TicketFor("a"));
    // This client is not in peers, so Until would not pump it and PumpUntil is called directly.
    ASSERT_TRUE(PumpUntil({client.get()}, [&] { return !events.disconnects.empty(); }));
    EXPECT_EQ(events.disconnects[0], DisconnectCause::ExceptionOnConnect);
}

TEST_F(RoomEnetServerTest, APeerThatGoesSilentTimesOutAndLeaves) {
    // Short limits, set before the start, let the silent peer be given up well within the 5
    // seconds waited below.
    config.peerTimeoutMinMs = 200;
    config.peerTimeoutMaxMs = 400;
    StartServer();
    Peer& a = InRoom("A");

    // A bare ENet peer that logs in, joins and then vanishes without a word.
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = server->Port();
    ENetHost* host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, kProtocolVersion);
    ENetEvent event;
    bool connected = false;
    for (int i = 0; i < 500 && !connected; ++i)
        if (enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            connected = true;
    ASSERT_TRUE(connected);
    // The order is fixed: Hello first, then the join. Only Hello is followed by a wait for an
    // answer.
    for (const ClientMessage& m : std::vector<ClientMessage>{
             msg::Hello{kProtocolMagic, kProtocolVersion, "Ghost", testing::TicketFor("ghost")}, msg::JoinRoom{"R", ""}}) {
        Bytes b;
        ASSERT_EQ(Encode(m, b), WireError::None);
        enet_peer_send(peer, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        // The join waits for the Welcome: until the backend has answered, nothing else is taken.
        bool answered = false;
        for (int i = 0; i < 500 && !answered && std::holds_alternative<msg::Hello>(m); ++i)
            if (enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                answered = true;
                enet_packet_destroy(event.packet);
            }
    }
    // The bare host has no thread of its own, so the condition services it as well. Without that
    // the queued join would not be sent and A would never see Ghost enter.
    ASSERT_TRUE(Until([&] {
        if (enet_host_service(host, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        return !a.events->entered.empty();
    }));
    enet_peer_reset(peer);  // gone, without telling the server
    enet_host_destroy(host);

    // Ghost's host no longer exists, so nothing but the server's timeout can take it out of the
    // room.
    ASSERT_TRUE(Until([&] { return !a.events->left.empty(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(a.events->left[0].nickname, "Ghost");
}

TEST_F(RoomEnetServerTest, BindsOnlyWhereItIsTold) {
    // Names under .invalid are reserved and never resolve, so the start has to fail. The server is
    // built by hand because StartServer insists on success.
    config.bindAddress = "no-such-host.invalid";
    server = std::make_unique<RoomEnetServer>(config);
    EXPECT_FALSE(server->Start());
    EXPECT_EQ(server->Port(), 0);

    config.bindAddress = "127.0.0.1";
    // Replaces the server that failed with one that runs. The second server then asks for the same
    // address and port and must be turned away.
    StartServer();
    RoomEnetServerConfig same = config;
    same.port = server->Port();
    RoomEnetServer clash(same);
    EXPECT_FALSE(clash.Start()) << "the port is taken";
}

}  // namespace
}  // namespace vantrel::room
