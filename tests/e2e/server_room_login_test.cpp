// The room service of a real vantrel-server on 127.0.0.1 logs players in with their backend
// session tickets: a forged or missing ticket is refused with the reason, a real one makes the
// connection that very player, and a player away when its match ended gets the signed result
// at its next login, which the backend then pays once.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/backend_login.h"
#include "common/server_process.h"
#include "room/room_test_support.h"
#include "services/room/enet_client.h"

#ifndef VANTREL_SERVER_BINARY
#error "VANTREL_SERVER_BINARY must name the vantrel-server program"
#endif

namespace vantrel {
namespace {

using room::test::RecordingListener;
namespace calls = room::test::match_calls;

// Runs a server for each test and keeps the clients that Connect adds. Connect only starts a
// login; nothing is received until Until pumps the clients, so each step of a test is a request
// followed by a wait.
class ServerRoomLogin : public ::testing::Test {
  protected:
    // The listener is built from the client's address and the client is given the listener's, so
    // the two are kept together for as long as the test runs.
    struct Player {
        std::unique_ptr<room::EnetRoomClient> client;
        std::unique_ptr<RecordingListener> events;
    };
    struct Refusals : RecordingListener {
        using RecordingListener::RecordingListener;
        std::vector<std::string> texts;
        void OnOperationRefused(platform::RoomError error, const std::string& text) override {
            // The override replaces the base method, so it passes the error on to be recorded
            // there; the tests check both the errors and the texts.
            RecordingListener::OnOperationRefused(error, text);
            texts.push_back(text);
        }
    };

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("vantrel-room-login-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        server = testing::StartLocalServer(VANTREL_SERVER_BINARY, dir);
        auto backend = server->WaitFor("backend listening on http://127\\.0\\.0\\.1:([0-9]+)");
        auto room = server->WaitFor("room listening on 127\\.0\\.0\\.1:([0-9]+)");
        // Checked before the ports are used below, since an empty result must not be dereferenced.
        ASSERT_TRUE(backend && room) << server->output();
        backendUrl = "http://127.0.0.1:" + *backend;
        roomPort = static_cast<std::uint16_t>(std::stoi(*room));
        ASSERT_TRUE(server->WaitFor("vantrel-server ready")) << server->output();
    }
    void TearDown() override {
        // The clients are destroyed while the server still runs, before it is told to stop.
        players.clear();
        if (server) EXPECT_EQ(server->Stop(), 0) << server->output();
        std::filesystem::remove_all(dir);
    }

    // Returns before the login is answered. The reference stays good until TearDown, because the
    // listener lives on the heap and is owned by players.
    Refusals& Connect(const std::string& nickname, const std::string& ticket) {
        auto& p = players.emplace_back();
        p.client = std::make_unique<room::EnetRoomClient>("127.0.0.1", roomPort);
        auto events = std::make_unique<Refusals>(p.client.get());
        // Taken before the move: p.events has the base type, through which texts could not be
        // reached.
        Refusals& r = *events;
        p.events = std::move(events);
        // Set before Connect, so that the listener is in place for the first event.
        p.client->SetListener(p.events.get());
        p.client->Connect(nickname, ticket);
        return r;
    }
    // Pumps all clients, not just the one waited for, since an event at one often depends on what
    // another sends. The limit is 10 s of real time.
    bool Until(const std::function<bool()>& done) {
        std::vector<platform::RoomClient*> all;
        for (auto& p : players) all.push_back(p.client.get());
        return room::test::PumpUntil(all, done, std::chrono::milliseconds(10000));
    }

    std::filesystem::path dir;
    std::unique_ptr<testing::ServerProcess> server;
    std::string backendUrl;
    std::uint16_t roomPort = 0;
    // A deque, because adding at its end leaves references to earlier players valid; a vector
    // could move them.
    std::deque<Player> players;
};

TEST_F(ServerRoomLogin, OnlyARealSessionLogsInAndTheUserIsTheBackendsPlayer) {
    struct Case {
        const char* what;
        std::string ticket;
        const char* says;
    };
    const Case cases[] = {
        {"no ticket", "", "no session ticket"},
        {"a made-up ticket", "not-a-real-ticket", "the session ticket was refused"},
    };
    for (const Case& c : cases) {
        // Each case adds a client of its own, which is the one players.back() finds below.
        Refusals& events = Connect("Mallory", c.ticket);
        ASSERT_TRUE(Until([&] { return !events.disconnects.empty(); })) << c.what;
        // Comparing with a list of one also rules out a second error.
        EXPECT_EQ(events.errors, std::vector<platform::RoomError>{platform::RoomError::NotAuthenticated}) << c.what;
        ASSERT_EQ(events.texts.size(), 1u) << c.what;
        EXPECT_NE(events.texts[0].find(c.says), std::string::npos) << c.what << ": " << events.texts[0];
        EXPECT_FALSE(players.back().client->IsConnected()) << c.what;
    }
    auto ann = testing::LogInAsGuest(backendUrl, "room-login-ann");
    // An empty ticket would repeat the first refused case, and the login below would fail for a
    // reason that has nothing to do with the session.
    ASSERT_FALSE(ann->ticket.empty());
    Connect("Ann", ann->ticket);
    room::EnetRoomClient& client = *players.back().client;
    ASSERT_TRUE(Until([&] { return client.IsConnected(); }));
    EXPECT_EQ(client.UserId(), ann->playerId) << "who the backend says, whatever the client claims";
}

TEST_F(ServerRoomLogin, AWinnerAwayAtTheEndGetsTheResultAtItsNextLoginAndIsPaidOnce) {
    auto annLogin = testing::LogInAsGuest(backendUrl, "kept-ann");
    auto bobLogin = testing::LogInAsGuest(backendUrl, "kept-bob");
    auto cyLogin = testing::LogInAsGuest(backendUrl, "kept-cy");
    // The order of these calls fixes the indices below: 0 is Ann, 1 is Bob, 2 is Cy.
    RecordingListener& ann = Connect("Ann", annLogin->ticket);
    RecordingListener& bob = Connect("Bob", bobLogin->ticket);
    RecordingListener& cy = Connect("Cy", cyLogin->ticket);
    room::EnetRoomClient& annClient = *players[0].client;
    room::EnetRoomClient& bobClient = *players[1].client;
    room::EnetRoomClient& cyClient = *players[2].client;
    ASSERT_TRUE(Until([&] { return annClient.IsConnected() && bobClient.IsConnected() && cyClient.IsConnected(); }));
    platform::RoomOptions options;
    // 60 s, well over the 10 s limit of a single wait, so that Bob's seat outlasts his absence.
    options.playerTtlMs = 60000;
    annClient.CreateRoom("Kept Arena", options);
    // Ann must be in before the others join: there has to be a room to find, and as the first she
    // is actor 1 and the master.
    ASSERT_TRUE(Until([&] { return annClient.InRoom(); }));
    // One after the other: Bob is actor 2, Cy actor 3.
    bobClient.JoinRoom("Kept Arena", "");
    ASSERT_TRUE(Until([&] { return bobClient.InRoom(); }));
    cyClient.JoinRoom("Kept Arena", "");
    ASSERT_TRUE(Until([&] { return cyClient.InRoom(); }));
    // The calls below name the players by actor number, so a different order of joining would make
    // them speak of the wrong fighters.
    ASSERT_EQ(bobClient.LocalActor(), 2);
    annClient.LoadRoomScene("Map2");
    for (room::EnetRoomClient* c : {&annClient, &bobClient, &cyClient}) calls::MakeFighter(*c);
    // With three fighters each client is told of the two it did not make. The round starts only
    // once Ann and Cy know them.
    ASSERT_TRUE(Until([&] { return ann.instantiated.size() == 2 && cy.instantiated.size() == 2; }));
    calls::StartRound(annClient, {1, 2, 3}, 2);
    // Ann and Cy each report their own fall, as actors 1 and 3.
    annClient.SendRemoteCall(calls::Fall(1, 1));
    cyClient.SendRemoteCall(calls::Fall(3, 1));
    ASSERT_TRUE(Until([&] { return !ann.calls.empty() && ann.calls.back().name == "UpdateLives"; }));

    // Bob has felled both, and goes before the master ends the round: his seat is kept.
    bobClient.Disconnect();
    // Ann's event shows that the server has noticed Bob's leaving. If the match ended sooner, he
    // might still get the result as a present player, and nothing would be kept.
    ASSERT_TRUE(Until([&] { return ann.Saw("PlayerAway 2"); }));
    annClient.SendRemoteCall(calls::EndMatch(1, "1001,3001"));
    ASSERT_TRUE(Until([&] { return ann.results.size() == 1 && cy.results.size() == 1; }));
    EXPECT_TRUE(bob.results.empty());

    // The payment is measured as a difference, so the test does not depend on what a new account
    // holds. The optional tells a missing answer from a balance of 0.
    std::optional<std::int64_t> before;
    bobLogin->client->GetUserInventory([&](const platform::GetUserInventoryResult& r) { before = r.virtualCurrency.at("CO"); },
                                       [&](const platform::BackendError& e) { ADD_FAILURE() << e.errorMessage; });
    ASSERT_TRUE(bobLogin->queue.RunUntil([&] { return before.has_value(); }));

    // The same client logs in again with the same ticket, which one login does not use up.
    bobClient.Connect("Bob", bobLogin->ticket);
    ASSERT_TRUE(Until([&] { return !bob.results.empty(); })) << server->output();
    EXPECT_TRUE(bob.results[0].second) << "kept while he was away";
    const auto payload = nlohmann::json::parse(bob.results[0].first.payload);
    EXPECT_EQ(payload["playerId"], bobLogin->playerId);
    EXPECT_EQ(payload["place"], 1);

    // The backend pays it, once.
    platform::AddUserVirtualCurrencyRequest claim;
    claim.amount = static_cast<std::int32_t>(payload["reward"].get<int>());
    claim.reason = platform::CurrencyAddReason::MatchReward;
    claim.matchResult = bob.results[0].first;
    // With an amount of 0 the balance check below would pass without any payment.
    ASSERT_GT(claim.amount, 0);
    int answers = 0;
    std::vector<std::int64_t> paid;
    // Both claims are sent before either answer is awaited, so the second does not wait for the
    // first to be paid.
    for (int i = 0; i < 2; ++i)
        bobLogin->client->AddUserVirtualCurrency(
            claim,
            [&](const platform::ModifyUserVirtualCurrencyResult& r) {
                paid.push_back(r.balanceChange);
                ++answers;
            },
            [&](const platform::BackendError&) { ++answers; });
    // Successes and failures both count, so the wait ends however the second claim is answered.
    ASSERT_TRUE(bobLogin->queue.RunUntil([&] { return answers == 2; }));
    std::optional<std::int64_t> after;
    bobLogin->client->GetUserInventory([&](const platform::GetUserInventoryResult& r) { after = r.virtualCurrency.at("CO"); },
                                       [&](const platform::BackendError& e) { ADD_FAILURE() << e.errorMessage; });
    ASSERT_TRUE(bobLogin->queue.RunUntil([&] { return after.has_value(); }));
    // Two payments would show here as twice the amount.
    EXPECT_EQ(*after - *before, claim.amount) << "paid once";

    // A second login finds nothing more kept.
    bobClient.Disconnect();
    // The old connection must be gone first, or the wait after Connect would be met by it at once.
    ASSERT_TRUE(Until([&] { return !bobClient.IsConnected(); }));
    bobClient.Connect("Bob", bobLogin->ticket);
    ASSERT_TRUE(Until([&] { return bobClient.IsConnected(); }));
    // That nothing comes cannot be waited for, so the client is pumped for a fixed 200 ms after
    // the login.
    room::test::PumpFor({&bobClient}, std::chrono::milliseconds(200));
    EXPECT_EQ(bob.results.size(), 1u);
}

}  // namespace
}  // namespace vantrel
