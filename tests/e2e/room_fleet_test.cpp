// A fleet of three vantrel-server processes behind one room directory in PostgreSQL, all on
// 127.0.0.1: rooms on every server, every lobby lists them all, a join by name reaches a room on
// another server, and a killed server's rooms leave the list while the others play on. And the
// directory's placement across servers: rooms one server sends to another's cores count there
// until that server's own figures do.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/backend_login.h"
#include "common/scratch_database.h"
#include "common/server_process.h"
#include "room/room_test_support.h"
#include "services/room/enet_client.h"
#include "services/room/pg_room_directory.h"

#ifndef VANTREL_SERVER_BINARY
#error "VANTREL_SERVER_BINARY must name the vantrel-server program"
#endif

namespace vantrel {
namespace {

using platform::Delivery;
using room::test::Call;
using room::test::PumpUntil;
using room::test::RecordingListener;

/// A fresh database on the server of VANTREL_TEST_PG, dropped afterwards, and what the fleet
/// wrote in it.
class FleetDatabase : public testing::ScratchDatabase {
  public:
    FleetDatabase() : ScratchDatabase("vt_fleet") {}

    /// Room name to the name of the server that hosts it ("server1" for cores "server1/0", ...).
    std::map<std::string, std::string> RoomServers() const {
        std::map<std::string, std::string> rooms;
        PGconn* conn = PQconnectdb(Address().c_str());
        PGresult* r = PQexec(conn, "SELECT name, core FROM room_listings");
        for (int i = 0; i < PQntuples(r); ++i) {
            std::string core = PQgetvalue(r, i, 1);
            rooms[PQgetvalue(r, i, 0)] = core.substr(0, core.find('/'));
        }
        PQclear(r);
        PQfinish(conn);
        return rooms;
    }

    /// How long ago the freshest heartbeat of `server`'s cores was, in ms; nullopt once the
    /// directory has removed them all.
    std::optional<std::int64_t> NewestBeatAgeMs(const std::string& server) const {
        PGconn* conn = PQconnectdb(Address().c_str());
        std::string like = server + "/%";
        const char* params[] = {like.c_str()};
        PGresult* r = PQexecParams(conn,
                                   "SELECT (extract(epoch FROM (now() - max(heartbeat))) * "
                                   "1000)::bigint FROM room_cores WHERE core LIKE $1",
                                   1, nullptr, params, nullptr, nullptr, 0);
        std::optional<std::int64_t> age;
        if (PQntuples(r) == 1 && !PQgetisnull(r, 0, 0)) age = std::stoll(PQgetvalue(r, 0, 0));
        PQclear(r);
        PQfinish(conn);
        return age;
    }
};

struct Player {
    std::unique_ptr<room::EnetRoomClient> client;
    std::unique_ptr<RecordingListener> events;
};

class RoomFleetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("VANTREL_TEST_PG")) GTEST_SKIP() << "run under scripts/with-postgres.sh";
        database = std::make_unique<FleetDatabase>();
        dir = std::filesystem::temp_directory_path() / ("vantrel-fleet-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data" / "room");
        // Two workers each: rooms spread over the workers of one server and over the servers.
        std::ofstream(dir / "data" / "room" / "settings.json") << settings;
        for (int i = 0; i < serverCount; ++i) {
            std::string name = "server" + std::to_string(i);
            servers.push_back(std::make_unique<testing::ServerProcess>(
                VANTREL_SERVER_BINARY,
                std::vector<std::string>{
                    "--bind", "127.0.0.1", "--backend-port", "0", "--room-port", "0",
                    // One backend store for the fleet, as its players have one account each
                    // wherever their room is.
                    "--chat-port", "0", "--db", database->Address(),
                    "--identity-key", (dir / "identity.key").string(), "--data",
                    (dir / "data").string(), "--room-directory",
                    database->Address(), "--room-server-name", name}));
            auto port = servers.back()->WaitFor("room listening on 127\\.0\\.0\\.1:([0-9]+)");
            ASSERT_TRUE(port) << servers.back()->output();
            ports.push_back(static_cast<std::uint16_t>(std::stoi(*port)));
            if (backendUrl.empty()) {
                auto backendPort = servers.back()->WaitFor(R"(backend listening on http://127\.0\.0\.1:(\d+))");
                ASSERT_TRUE(backendPort) << servers.back()->output();
                backendUrl = "http://127.0.0.1:" + *backendPort;
            }
            ASSERT_TRUE(servers.back()->WaitFor("vantrel-server ready")) << servers.back()->output();
        }
    }
    void TearDown() override {
        players.clear();
        servers.clear();
        database.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    Player& Connect(int server, const std::string& name) {
        auto& p = players.emplace_back();
        p.client = std::make_unique<room::EnetRoomClient>("127.0.0.1", ports[static_cast<std::size_t>(server)]);
        p.events = std::make_unique<RecordingListener>(p.client.get());
        p.client->SetListener(p.events.get());
        p.client->Connect(name, testing::GuestTicket(backendUrl, "fleet-" + name));
        EXPECT_TRUE(Until([&] { return p.client->IsConnected(); })) << name;
        return p;
    }
    /// What a player heard and what the servers said, for a failure message.
    std::string Trace(const Player& p) {
        std::string text;
        for (const auto& line : p.events->log) text += line + "; ";
        for (auto& s : servers) {
            s->WaitFor("a line that never comes", 0.2);
            text += "\n--- server:\n" + s->output();
        }
        return text;
    }
    bool Until(const std::function<bool()>& done, int ms = 10000) {
        std::vector<platform::RoomClient*> all;
        for (auto& p : players) all.push_back(p.client.get());
        return PumpUntil(all, done, std::chrono::milliseconds(ms));
    }

    int serverCount = 3;
    std::string settings = R"({"workers": 2})";  // data/room/settings.json of every server
    std::unique_ptr<FleetDatabase> database;
    std::filesystem::path dir;
    std::vector<std::unique_ptr<testing::ServerProcess>> servers;
    std::vector<std::uint16_t> ports;
    std::string backendUrl;  // the first server's: its tickets hold on every server of the fleet
    std::deque<Player> players;
};

TEST_F(RoomFleetTest, ThreeServersOneLobbyAJoinAcrossServersAndAKilledServersRoomsLeave) {
    // Two rooms of two on each server; each creator is connected to the server it creates on.
    std::vector<Player*> hosts;
    for (int s = 0; s < 3; ++s) {
        for (int r = 0; r < 2; ++r) {
            std::string room = "S" + std::to_string(s) + "R" + std::to_string(r);
            Player& host = Connect(s, "host" + room);
            host.client->CreateRoom(room, {});
            ASSERT_TRUE(Until([&] { return host.client->InRoom(); }))
                << room << ": " << Trace(host);
            hosts.push_back(&host);
            Player& guest = Connect(s, "guest" + room);
            guest.client->JoinRoom(room, "");
            ASSERT_TRUE(Until([&] { return guest.client->InRoom(); }))
                << room << ": " << Trace(guest);
        }
    }

    // A lobby on server 0 lists all six rooms.
    Player& lobby = Connect(0, "lobby");
    lobby.client->JoinLobby();
    ASSERT_TRUE(Until([&] { return lobby.client->RoomList().size() == 6; }))
        << lobby.client->RoomList().size() << " rooms listed";

    // A player on server 0 joins a room on server 2 by name and plays with its host.
    Player& traveller = Connect(0, "traveller");
    traveller.client->JoinRoom("S2R0", "");
    ASSERT_TRUE(Until([&] { return traveller.client->InRoom(); }));
    EXPECT_EQ(traveller.client->Room()->players.size(), 3u);
    traveller.client->SendRemoteCall(Call(1, "FromAfar", Delivery::AllBuffered, 7));
    Player& s2host = *hosts[4];
    ASSERT_TRUE(Until([&] {
        return !s2host.events->calls.empty() && s2host.events->calls.back().name == "FromAfar";
    }));

    // Where the fleet put each room, from the directory itself.
    std::map<std::string, std::string> serverOf = database->RoomServers();
    ASSERT_EQ(serverOf.size(), 6u);
    std::set<std::string> used;
    for (auto& [room, server] : serverOf) used.insert(server);
    EXPECT_EQ(used.size(), 3u) << "rooms on every server of the fleet";

    // Server 1 dies without a word. As soon as its heart is late, before it is given up, new
    // rooms already go elsewhere: each is made at the first try.
    servers[1]->Kill();
    const std::int64_t lateMs = room::PgRoomDirectoryConfig{}.lateAfterMs;
    ASSERT_TRUE(Until(
        [&] {
            auto age = database->NewestBeatAgeMs("server1");
            return !age || *age > lateMs + 300;
        },
        15000));
    std::vector<std::string> made;
    for (int i = 0; i < 4; ++i) {
        std::string name = "After" + std::to_string(i);
        Player& newcomer = Connect(2, "late" + std::to_string(i));
        newcomer.client->CreateRoom(name, {});
        ASSERT_TRUE(Until([&] { return newcomer.client->InRoom(); }, 8000))
            << name << ": " << Trace(newcomer);
        made.push_back(name);
    }
    std::map<std::string, std::string> now = database->RoomServers();
    for (const std::string& name : made) EXPECT_NE(now[name], "server1") << name;

    // Its rooms leave the list, the others play on.
    std::set<std::string> expected(made.begin(), made.end());
    for (auto& [room, server] : serverOf)
        if (server != "server1") expected.insert(room);
    ASSERT_TRUE(Until(
        [&] {
            std::set<std::string> listed;
            for (const auto& r : lobby.client->RoomList()) listed.insert(r.name);
            return listed == expected;
        },
        15000))
        << lobby.client->RoomList().size() << " rooms listed, " << expected.size() << " expected";
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        Player& host = *hosts[h];
        std::string room = host.client->Room()->name;
        if (serverOf[room] == "server1") continue;
        host.client->SendRemoteCall(Call(1, "StillPlaying", Delivery::All, static_cast<int>(h)));
        Player* guest = nullptr;
        for (auto& p : players)
            if (&p != &host && &p != &traveller && p.client->InRoom() &&
                p.client->Room()->name == room)
                guest = &p;
        ASSERT_NE(guest, nullptr) << room;
        ASSERT_TRUE(Until([&] {
            return !guest->events->calls.empty() && guest->events->calls.back().name == "StillPlaying";
        })) << room;
    }
}

TEST(RoomFleetPlacement, RoomsOneServerSendsToAnotherCountThereThroughEveryRefresh) {
    if (!std::getenv("VANTREL_TEST_PG")) GTEST_SKIP() << "run under scripts/with-postgres.sh";
    FleetDatabase database;
    auto open = [&] {
        room::PgRoomDirectoryConfig config;
        config.address = database.Address();
        // Long enough that only the refreshes, not the clock, decide what this test sees.
        config.remoteClaimMs = 60000;
        std::string error;
        auto directory = room::PgRoomDirectory::Open(config, &error);
        EXPECT_NE(directory, nullptr) << error;
        return directory;
    };
    auto busy = open(), idle = open();
    ASSERT_TRUE(busy && idle);
    auto ignore = [](const room::DirectoryListing&) {};
    busy->Register("busy/0", {"127.0.0.1", 7000}, ignore);
    idle->Register("idle/0", {"127.0.0.1", 7100}, ignore);
    idle->Register("idle/1", {"127.0.0.1", 7101}, ignore);
    busy->SetLoad("busy/0", 24);
    idle->Sync();
    busy->Sync();
    // A burst of new rooms on the busy server: the idle server's cores publish nothing new
    // meanwhile, and each refresh reads their loads of 0 again; the rooms already sent there
    // must still count, or every one would go to the same core.
    std::vector<std::string> sentTo;
    for (int i = 0; i < 7; ++i) {
        auto target = busy->Place("busy/0", 8, 2);
        sentTo.push_back(target.value_or("stays"));
        busy->Sync();
    }
    EXPECT_EQ(sentTo, (std::vector<std::string>{"idle/0", "idle/1", "idle/0", "idle/1", "idle/0",
                                                "idle/1", "stays"}));
}

// Results kept for a player away at its match's end, across the fleet -------------------------

class KeptResultsFleetTest : public RoomFleetTest {
  protected:
    KeptResultsFleetTest() {
        serverCount = 2;
        // However slowly the test runs, a result handed over is not handed over again in it.
        settings = R"({"workers": 2, "keptMatchResultRedeliverMs": 600000})";
    }

    /// What the backend holds for a player: coins and the statistics of the leaderboards.
    struct Account {
        std::int64_t coins = 0;
        std::map<std::string, std::int64_t> statistics;
    };
    static Account Read(testing::GuestLogin& login) {
        Account a;
        int answers = 0;
        login.client->GetUserInventory(
            [&](const platform::GetUserInventoryResult& r) {
                a.coins = r.virtualCurrency.at("CO");
                ++answers;
            },
            [&](const platform::BackendError& e) { ADD_FAILURE() << e.errorMessage; ++answers; });
        login.client->GetPlayerStatistics(
            [&](const platform::GetPlayerStatisticsResult& r) {
                for (const auto& s : r.statistics) a.statistics[s.statisticName] = s.value;
                ++answers;
            },
            [&](const platform::BackendError& e) { ADD_FAILURE() << e.errorMessage; ++answers; });
        EXPECT_TRUE(login.queue.RunUntil([&] { return answers == 2; }));
        return a;
    }
    /// Claims what the game claims with a kept result: the reward, and the statistics as totals
    /// (the backend's values plus what the result adds).
    static void Claim(testing::GuestLogin& login, const platform::SignedMatchResult& result) {
        const auto payload = nlohmann::json::parse(result.payload);
        const Account now = Read(login);
        int answers = 0;
        platform::AddUserVirtualCurrencyRequest reward;
        reward.amount = payload["reward"].get<std::int32_t>();
        reward.reason = platform::CurrencyAddReason::MatchReward;
        reward.matchResult = result;
        login.client->AddUserVirtualCurrency(
            reward, [&](const platform::ModifyUserVirtualCurrencyResult&) { ++answers; },
            [&](const platform::BackendError&) { ++answers; });
        nlohmann::json args{{"matchResult", {{"payload", result.payload}, {"signature", result.signature}}}};
        for (const char* name : {"Wins", "TotalKills", "Survivals"}) {
            const auto it = now.statistics.find(name);
            args[name] = (it == now.statistics.end() ? 0 : it->second) + payload[name].get<std::int64_t>();
        }
        platform::ExecuteCloudFunctionRequest statistics;
        statistics.functionName = "UpdatePlayerStats";
        statistics.functionParameterJson = args.dump();
        login.client->ExecuteCloudFunction(
            statistics, [&](const platform::ExecuteCloudFunctionResult&) { ++answers; },
            [&](const platform::BackendError&) { ++answers; });
        EXPECT_TRUE(login.queue.RunUntil([&] { return answers == 2; }));
    }
};

TEST_F(KeptResultsFleetTest, AWinnerAwayAtTheEndLogsInToTheOtherServerAndIsPaidAndCountedOnce) {
    Player& ann = Connect(0, "Ann");
    Player& bob = Connect(0, "Bob");
    Player& cy = Connect(0, "Cy");
    platform::RoomOptions options;
    options.playerTtlMs = 60000;
    ann.client->CreateRoom("Kept Across", options);
    ASSERT_TRUE(Until([&] { return ann.client->InRoom(); })) << Trace(ann);
    // One after the other: Bob is actor 2, Cy actor 3.
    bob.client->JoinRoom("Kept Across", "");
    ASSERT_TRUE(Until([&] { return bob.client->InRoom(); })) << Trace(bob);
    cy.client->JoinRoom("Kept Across", "");
    ASSERT_TRUE(Until([&] { return cy.client->InRoom(); })) << Trace(cy);
    ASSERT_EQ(bob.client->LocalActor(), 2);
    const std::string host = database->RoomServers().at("Kept Across");
    const int other = host == "server0" ? 1 : 0;

    ann.client->LoadRoomScene("Map2");
    for (Player* p : {&ann, &bob, &cy}) room::test::match_calls::MakeFighter(*p->client);
    ASSERT_TRUE(Until([&] { return ann.events->instantiated.size() == 2 && cy.events->instantiated.size() == 2; }));
    room::test::match_calls::StartRound(*ann.client, {1, 2, 3}, 2);
    ann.client->SendRemoteCall(room::test::match_calls::Fall(1, 1));
    cy.client->SendRemoteCall(room::test::match_calls::Fall(3, 1));
    ASSERT_TRUE(Until([&] { return !ann.events->calls.empty() && ann.events->calls.back().name == "UpdateLives"; }));
    // Bob has felled both and goes before the master ends the match: his seat is kept.
    bob.client->Disconnect();
    ASSERT_TRUE(Until([&] { return ann.events->Saw("PlayerAway 2"); }));
    ann.client->SendRemoteCall(room::test::match_calls::EndMatch(1, "1001,3001"));
    ASSERT_TRUE(Until([&] { return ann.events->results.size() == 1 && cy.events->results.size() == 1; }));

    // Bob's next login goes to the server that did not host the room.
    auto bobAccount = testing::LogInAsGuest(backendUrl, "fleet-Bob");
    const Account before = Read(*bobAccount);
    Player& back = Connect(other, "Bob");
    ASSERT_TRUE(Until([&] { return !back.events->results.empty(); }, 20000)) << host << " hosted; " << Trace(back);
    ASSERT_EQ(back.events->results.size(), 1u);
    EXPECT_TRUE(back.events->results[0].second) << "kept while he was away";
    const platform::SignedMatchResult result = back.events->results[0].first;
    const auto payload = nlohmann::json::parse(result.payload);
    EXPECT_EQ(payload["playerId"], bobAccount->playerId);
    EXPECT_EQ(payload["place"], 1);
    const std::int64_t reward = payload["reward"].get<std::int64_t>();
    ASSERT_EQ(reward, 3 * 50 * 70 / 100);

    // The game claims it; a second claim of the same result pays and counts nothing more.
    Claim(*bobAccount, result);
    Claim(*bobAccount, result);
    const Account after = Read(*bobAccount);
    EXPECT_EQ(after.coins - before.coins, reward) << "paid once";
    const auto counted = [&](const Account& a, const char* name) {
        const auto it = a.statistics.find(name);
        return it == a.statistics.end() ? 0 : it->second;
    };
    EXPECT_EQ(counted(after, "Wins") - counted(before, "Wins"), 1) << "the match counted once";
    EXPECT_EQ(counted(after, "TotalKills") - counted(before, "TotalKills"), 2);
    EXPECT_EQ(counted(after, "Survivals") - counted(before, "Survivals"), 0);

    // Bob logs in again at once on both servers: nobody hands it over again, nothing more paid.
    Player& again0 = Connect(0, "Bob");
    Player& again1 = Connect(1, "Bob");
    room::test::PumpFor({again0.client.get(), again1.client.get()}, std::chrono::milliseconds(500));
    EXPECT_TRUE(again0.events->results.empty());
    EXPECT_TRUE(again1.events->results.empty());
    const Account later = Read(*bobAccount);
    EXPECT_EQ(later.coins, after.coins);
    EXPECT_EQ(later.statistics, after.statistics);
}

}  // namespace
}  // namespace vantrel
