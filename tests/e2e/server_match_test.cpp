// A real vantrel-server process on 127.0.0.1 and bot clients talking to it over ENet: a whole
// match, a late joiner, and garbage on the room port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "backend/backend_manager.h"
#include "bots/client_services.h"
#include "bots/local_match.h"
#include "bots/fighter_bot.h"
#include "fighter/player_stats.h"
#include "common/coin_balance.h"
#include "common/server_logins.h"
#include "common/server_process.h"
#include "match/mobile_game_manager.h"
#include "services/room/enet_client.h"

#ifndef VANTREL_SERVER_BINARY
#error "VANTREL_SERVER_BINARY must name the vantrel-server program"
#endif

namespace vantrel {
namespace {

// Gives each test a server process of its own and an empty directory for it. The ports are read
// from what the server prints, kept in roomPort and backendPort, and handed to the bots by
// Options.
class ServerMatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps apart two test programs that run at once; the removal below clears
        // what an earlier process with the same id left.
        dir = std::filesystem::temp_directory_path() / ("vantrel-e2e-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        server = testing::StartLocalServer(VANTREL_SERVER_BINARY, dir);
        ASSERT_TRUE(server->started());
        auto backend = server->WaitFor("backend listening on http://127\\.0\\.0\\.1:([0-9]+)");
        auto port = server->WaitFor("room listening on 127\\.0\\.0\\.1:([0-9]+)");
        ASSERT_TRUE(port && backend) << server->output();
        // Both ports are converted only after the assertion above, since an empty result must not
        // be dereferenced.
        roomPort = static_cast<std::uint16_t>(std::stoi(*port));
        backendPort = std::stoi(*backend);
        ASSERT_TRUE(server->WaitFor("vantrel-server ready")) << server->output();
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that failed early, so there may be no server to stop. A
        // status other than 0 fails the test, even when its own checks passed.
        if (server) {
            EXPECT_EQ(server->Stop(), 0) << server->output();
        }
        std::filesystem::remove_all(dir);
    }
    // Short matches against the fixture's server. A test may still change the result before it
    // builds its LocalMatch from it.
    bots::LocalMatchOptions Options(int players) {
        bots::LocalMatchOptions o;
        o.players = players;
        o.matchSeconds = 10;
        o.realTimePerFrameMs = 1;
        // A local copy lets the factory below capture the port by value, so it does not depend on
        // the fixture object.
        std::uint16_t port = roomPort;
        o.makeClient = [port] { return std::make_unique<room::EnetRoomClient>("127.0.0.1", port); };
        // Each player logs in to the server's backend: the room service knows it by that session.
        o.makeServices = testing::ServerLogins(backendPort, dir / "identity.key", "e2e-player-");
        return o;
    }
    std::filesystem::path dir;
    std::unique_ptr<testing::ServerProcess> server;
    std::uint16_t roomPort = 0;
    int backendPort = 0;
};

TEST_F(ServerMatchTest, ThreeBotsPlayAWholeMatchThroughTheServer) {
    bots::LocalMatch m(Options(3));
    ASSERT_TRUE(m.ConnectAll());
    ASSERT_TRUE(m.JoinRoom());
    ASSERT_TRUE(m.LoadArena("Map3"));
    // The seeds are 7, 8 and 9: different for each bot, the same on each run.
    for (int i = 0; i < m.size(); ++i)
        m.world(i).CreateObject("FighterBot")->AddComponent<bots::FighterBot>()->seed = 7 + static_cast<std::uint64_t>(i);
    bool finished = m.RunUntil(
        [&] {
            // A client without a manager yet counts as unfinished, which also guards the pointer.
            for (int i = 0; i < m.size(); ++i)
                if (!m.manager(i) || !m.manager(i)->final_round) return false;
            return true;
        },
        3 * 40 + 40);
    ASSERT_TRUE(finished);
    for (int i = 0; i < m.size(); ++i) {
        // Three players make three rounds, each won or lost, so the sum is 3 whoever wins. Each
        // client must also hold all three fighters, not just its own.
        EXPECT_EQ(m.manager(i)->matchWinScore + m.manager(i)->matchLostScore, 3) << i;
        EXPECT_EQ(m.manager(i)->warriors.size(), 3u) << i;
    }
}

TEST_F(ServerMatchTest, PlayersFromTwoProgramsMeetInOneRoomAndFinishTheMatch) {
    // Two harnesses stand for two copies of the game; each brings one player.
    auto optionsA = Options(1), optionsB = Options(1);
    // The shared name is what lets the second harness find the room of the first instead of
    // creating another.
    optionsA.roomName = optionsB.roomName = "Shared Room";
    optionsA.namePrefix = "A";
    optionsB.namePrefix = "B";
    bots::LocalMatch a(optionsA), b(optionsB);
    ASSERT_TRUE(a.ConnectAll() && b.ConnectAll());
    // The order matters: the first to come creates the room and so picks the level. With the two
    // calls swapped, Map1 would be the level.
    ASSERT_TRUE(a.JoinOrCreateRoom(8, 10));  // creates it
    ASSERT_TRUE(b.JoinOrCreateRoom(8, 10));  // finds it
    ASSERT_TRUE(a.AwaitArena(2, "Map6", 10));
    ASSERT_TRUE(b.AwaitArena(2, "Map1", 10));  // follows the master's level, not its own choice
    EXPECT_EQ(b.world(0).activeScene(), "Map6");
    double elapsed = 0;
    // The harnesses are stepped in turn, because each Step moves only its own player and the match
    // needs both. At 0.02 s a step the limit of 120 s is about 6000 turns.
    while (elapsed < 120 && !(a.manager(0)->final_round && b.manager(0)->final_round)) {
        a.Step();
        b.Step();
        elapsed += 0.02;
    }
    // The loop also ends on its time limit, so the condition is tested again.
    ASSERT_TRUE(a.manager(0)->final_round && b.manager(0)->final_round);
    EXPECT_EQ(a.manager(0)->matchWinScore + a.manager(0)->matchLostScore, 2);
    EXPECT_EQ(b.manager(0)->matchWinScore + b.manager(0)->matchLostScore, 2);
    std::set<std::string> names;
    // Read in B's world, so "A1" must have come through the server. The set merges equal names, so
    // two fighters with one name would fail the comparison too.
    for (GameObject* w : b.manager(0)->warriors) names.insert(w->GetComponent<game::PlayerStats>()->playerName);
    EXPECT_EQ(names, (std::set<std::string>{"A1", "B1"}));
}

// Text for failure messages: just the backend and match entries of a world's log.
std::string Lines(World& world) {
    std::string out;
    for (const auto& e : world.log().Entries())
        if (e.category == "backend" || e.category == "match") out += "[" + e.category + "] " + e.text + "\n";
    return out;
}

// Searches the log from its start, so an entry written before the call counts as well.
bool Logged(World& world, const std::string& part) {
    for (const auto& e : world.log().Entries())
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(ServerMatchTest, TheServersRoomSignsTheResultItsBackendPaysTheWinnerOnceFor) {
    auto o = Options(2);
    o.matchSeconds = 15;
    o.makeServices = testing::ServerLogins(backendPort, dir / "identity.key", "e2e-result-");
    bots::LocalMatch m(o);
    ASSERT_TRUE(m.loggedIn(0) && m.loggedIn(1));
    ASSERT_TRUE(m.ConnectAll() && m.JoinRoom() && m.LoadArena("Map2"));
    // Both clients run the round (a blow that lands before the victim's does counts for nothing).
    ASSERT_TRUE(m.RunUntil([&] { return m.manager(0) && m.manager(1) && m.manager(0)->startmatch && m.manager(1)->startmatch; }, 60));
    // Stays -1 when neither fighter is the Attacker; the assertion then stops the test before 1 -
    // winner gives the index 2.
    int winner = -1;
    for (int i : {0, 1})
        if (m.ownFighter(i) && m.ownFighter(i)->playerRole == "Attacker") winner = i;
    ASSERT_GE(winner, 0);
    const int loser = 1 - winner;
    // Round 1: the Attacker strikes the Defender down; round 2: the clock runs out on it.
    game::PlayerStats* target = m.fighterOf(winner, loser);
    ASSERT_NE(target, nullptr);
    // The cast drops a fraction and the 1 makes up for it: a health of 99.5 gives a blow of 100.
    target->DamagePlayer(static_cast<int>(target->health) + 1, {0, 0, 1});
    target->DamagePlayer(1, {0, 0, 1});
    // Round 1 must be scored before the test waits for the end, so that its win can be checked
    // apart from round 2.
    ASSERT_TRUE(m.RunUntil([&] { return m.manager(winner)->matchWinScore + m.manager(winner)->matchLostScore == 1; }, 60));
    ASSERT_EQ(m.manager(winner)->matchWinScore, 1) << Lines(m.world(winner));
    ASSERT_TRUE(m.RunUntil([&] { return m.manager(0)->final_round && m.manager(1)->final_round; }, 150));
    // The signed results are waited for separately from the final round. The loser's is needed
    // too, for the claim below that must be refused.
    ASSERT_TRUE(m.RunUntil([&] { return !m.session(0).MatchResult().Empty() && !m.session(1).MatchResult().Empty(); }, 5));
    // The answers come in real time over HTTP while the frames run faster: ask for the balance
    // every second of game time until it is what is expected (or a long wait ran out).
    const auto balanceBecomes = [&](int i, int coins) { return testing::BalanceBecomes(m, i, coins); };
    // 250 is the balance without a reward, as the loser's shows at the end, and 70 the reward.
    ASSERT_TRUE(balanceBecomes(winner, 250 + 70)) << m.backend(winner)->player_coins << "\n" << Lines(m.world(winner));

    // Two claims that must fail for different reasons: the loser's with its own result, and the
    // winner's second one with a result already paid.
    m.backend(loser)->MatchReward(70, m.session(loser).MatchResult());
    m.backend(winner)->MatchReward(70, m.session(winner).MatchResult());
    ASSERT_TRUE(m.RunUntil([&] { return Logged(m.world(loser), "not first in match") && Logged(m.world(winner), "was already paid"); }, 600));
    // Fresh balances after both refusals: nothing was paid.
    for (int i : {0, 1}) m.backend(i)->player_coins = -1;
    for (int i : {0, 1}) m.backend(i)->GetCoinBalance();
    // The -1 set above marks a balance not yet answered. Without it the old values would meet this
    // condition at once, and the checks below would prove nothing.
    ASSERT_TRUE(m.RunUntil([&] { return m.backend(0)->player_coins >= 0 && m.backend(1)->player_coins >= 0; }, 600));
    EXPECT_EQ(m.backend(winner)->player_coins, 320);
    EXPECT_EQ(m.backend(loser)->player_coins, 250);
}

// Sends raw UDP datagrams past the ENet client, then plays the part of two ordinary players to see
// that the room still serves them.
TEST_F(ServerMatchTest, GarbageOnTheRoomPortDoesNotStopTheServer) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(roomPort);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string junk(700, '\xff');
    for (int i = 0; i < 200; ++i) {
        // Each turn changes one more byte from the front, so no two datagrams have the same
        // content. The lengths below grow from 1 to 1 + 199 * 3 = 598, within the 700 bytes of
        // junk.
        junk[static_cast<std::size_t>(i % 700)] = static_cast<char>(i);
        sendto(s, junk.data(), static_cast<std::size_t>(1 + i * 3), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(s);
    bots::LocalMatch m(Options(2));
    ASSERT_TRUE(m.ConnectAll());
    ASSERT_TRUE(m.JoinRoom());
    // Asked of the second client, so the server must have told it about the other player as well.
    EXPECT_EQ(m.client(1).Room()->players.size(), 2u);
}

}  // namespace
}  // namespace vantrel
