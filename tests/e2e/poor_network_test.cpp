// A whole match of four players in two programs through a real vantrel-server, with the room
// traffic going through a relay that delays and drops datagrams; every fall lands in the last
// second of its round, where the falls and the master's clock race each other. Every program
// must end every round once and agree on every player's result.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bots/local_match.h"
#include "bots/scripted_deaths.h"
#include "common/server_logins.h"
#include "common/server_process.h"
#include "common/udp_relay.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "services/room/enet_client.h"

#ifndef VANTREL_SERVER_BINARY
#error "VANTREL_SERVER_BINARY must name the vantrel-server program"
#endif

namespace vantrel {
namespace {

constexpr int kRoundSeconds = 6;

class PoorNetwork : public ::testing::TestWithParam<testing::NetworkConditions> {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("vantrel-poor-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // One room worker: a server of several sends joiners on to its other workers' ports,
        // around the relay.
        std::filesystem::copy(VANTREL_DATA_DIR, dir / "data", std::filesystem::copy_options::recursive);
        std::ofstream(dir / "data" / "room" / "settings.json") << R"({"workers": 1})";
        server = std::make_unique<testing::ServerProcess>(
            VANTREL_SERVER_BINARY,
            std::vector<std::string>{"--bind", "127.0.0.1", "--backend-port", "0", "--room-port", "0", "--chat-port", "0",
                                     "--db", "sqlite:" + (dir / "backend.db").string(), "--data", (dir / "data").string(),
                                     "--identity-key", (dir / "identity.key").string()});
        ASSERT_TRUE(server->started());
        auto backend = server->WaitFor("backend listening on http://127\\.0\\.0\\.1:([0-9]+)");
        auto port = server->WaitFor("room listening on 127\\.0\\.0\\.1:([0-9]+)");
        ASSERT_TRUE(port && backend) << server->output();
        backendPort = std::stoi(*backend);
        ASSERT_TRUE(server->WaitFor("vantrel-server ready")) << server->output();
        relay = std::make_unique<testing::UdpRelay>(static_cast<std::uint16_t>(std::stoi(*port)), GetParam());
    }
    void TearDown() override {
        relay.reset();
        if (server) {
            EXPECT_EQ(server->Stop(), 0) << server->output();
        }
        std::filesystem::remove_all(dir);
    }
    bots::LocalMatchOptions Program(const char* prefix) {
        bots::LocalMatchOptions o;
        o.players = 2;
        o.matchSeconds = kRoundSeconds;
        // Four frames of game time per frame of wall time: the relay's delay weighs four times
        // as much in game seconds, and the match takes a quarter of its length.
        o.realTimePerFrameMs = 5;
        o.roomName = "Poor Network Room";
        o.namePrefix = prefix;
        std::uint16_t port = relay->port();
        o.makeClient = [port] { return std::make_unique<room::EnetRoomClient>("127.0.0.1", port); };
        o.makeServices = testing::ServerLogins(backendPort, dir / "identity.key", std::string("poor-") + prefix);
        return o;
    }
    std::filesystem::path dir;
    std::unique_ptr<testing::ServerProcess> server;
    std::unique_ptr<testing::UdpRelay> relay;
    int backendPort = 0;
};

TEST_P(PoorNetwork, FourPlayersInTwoProgramsAgreeOnEveryRound) {
    bots::LocalMatch a(Program("A")), b(Program("B"));
    // Through the relay a handshake takes several slow round trips, some of them lost.
    bool connected = false;
    for (int k = 0; k < 10 && !connected; ++k) connected = a.ConnectAll() && b.ConnectAll();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(a.JoinOrCreateRoom(8, 20));
    ASSERT_TRUE(b.JoinOrCreateRoom(8, 20));
    bool inArena = false;
    for (int k = 0; k < 400 && !inArena; ++k) {
        bool ia = a.AwaitArena(4, "Map2", 0.05), ib = b.AwaitArena(4, "Map2", 0.05);
        inArena = ia && ib;
    }
    ASSERT_TRUE(inArena);
    std::vector<std::pair<bots::LocalMatch*, int>> players = {{&a, 0}, {&a, 1}, {&b, 0}, {&b, 1}};
    for (auto [m, i] : players) {
        auto* d = m->world(i).CreateObject("ScriptedDeaths")->AddComponent<bots::ScriptedDeaths>();
        d->earliestFall = kRoundSeconds - 1.0f;  // in the last second, racing the clock
        d->latestFall = kRoundSeconds - 0.02f;
        d->surviveChance = 0.2f;
    }
    auto gm = [](std::pair<bots::LocalMatch*, int> p) { return p.first->manager(p.second); };
    auto allOver = [&] {
        for (auto p : players)
            if (!gm(p) || !gm(p)->final_round) return false;
        return true;
    };
    double elapsed = 0;
    std::vector<int> lastRound(4, 1);
    while (elapsed < 16 + 4 * (kRoundSeconds + 30) && !allOver()) {
        a.Step();
        b.Step();
        elapsed += 0.02;
        for (std::size_t k = 0; k < players.size(); ++k) {
            if (!gm(players[k])) continue;
            int r = gm(players[k])->roundNumber;
            EXPECT_LE(r, lastRound[k] + 1) << "player " << k << " ended a round twice";
            lastRound[k] = r;
        }
    }
    ASSERT_TRUE(allOver());
    // The last round's scores are still on their way (a lost datagram waits for its resend).
    auto copiesAgree = [&] {
        for (auto viewer : players)
            for (auto owner : players) {
                game::PlayerStats* own = owner.first->ownFighter(owner.second);
                for (GameObject* g : viewer.first->world(viewer.second).FindGameObjectsWithTag("Player"))
                    if (auto* s = g->GetComponent<game::PlayerStats>(); s && s->playerName == own->playerName &&
                        (s->winscore != gm(owner)->matchWinScore || s->losescore != gm(owner)->matchLostScore))
                        return false;
            }
        return true;
    };
    for (int k = 0; k < 1000 && !copiesAgree(); ++k) {
        a.Step();
        b.Step();
    }
    // Every player scored four rounds, and every copy of every fighter shows what its owner has.
    for (auto p : players) {
        EXPECT_EQ(gm(p)->matchWinScore + gm(p)->matchLostScore, 4);
        EXPECT_EQ(gm(p)->roundNumber, 4);
    }
    for (auto viewer : players)
        for (auto owner : players) {
            game::PlayerStats* own = owner.first->ownFighter(owner.second);
            game::PlayerStats* seen = nullptr;
            for (GameObject* g : viewer.first->world(viewer.second).FindGameObjectsWithTag("Player"))
                if (auto* s = g->GetComponent<game::PlayerStats>(); s && s->playerName == own->playerName) seen = s;
            ASSERT_NE(seen, nullptr);
            EXPECT_EQ(seen->winscore, gm(owner)->matchWinScore) << own->playerName;
            EXPECT_EQ(seen->losescore, gm(owner)->matchLostScore) << own->playerName;
        }
    // All the room traffic went through the relay, and it lost some.
    EXPECT_GT(relay->forwarded(), 5000u);
    EXPECT_GT(relay->dropped(), 0u);
    std::cout << "relay forwarded " << relay->forwarded() << " datagrams and dropped " << relay->dropped() << "\n";
}

// The suite runs one setting; the harder one is listed for a longer run by hand
// (--gtest_also_run_disabled_tests).
INSTANTIATE_TEST_SUITE_P(At100Ms30Jitter3Loss, PoorNetwork, ::testing::Values(testing::NetworkConditions{100, 30, 3.0}));
INSTANTIATE_TEST_SUITE_P(DISABLED_At150Ms50Jitter5Loss, PoorNetwork,
                         ::testing::Values(testing::NetworkConditions{150, 50, 5.0}));

}  // namespace
}  // namespace vantrel
