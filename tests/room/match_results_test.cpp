// The room's own count of a match from the calls it relays, and the results it signs.

#include "services/room/match_results.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/temp_folder.h"
#include "room_test_support.h"
#include "services/room/in_process_hub.h"

namespace vantrel::room {
namespace {

using platform::RemoteCall;

/// Three players, actors 1 (the master), 2 and 3, each with a fighter 1001, 2001, 3001; the
/// arena's manager is scene object 1.
struct Room3 {
    // Tests change these three fields in the middle of a match to make a player leave or go away;
    // the next call sees the change, because Seats() is built anew for each one.
    std::vector<std::int32_t> seated{1, 2, 3};
    std::vector<std::int32_t> away;
    std::int32_t master = 1;
    MatchTally tally;

    // Describes the room to the tally. The two functions read this object's fields through the
    // captured pointer, so the result must not outlive the Room3.
    MatchTally::Seats Seats() const {
        MatchTally::Seats s;
        s.master = master;
        s.ownerOf = [this](std::int32_t view) {
            // View ids hold the owner in the thousands: 2001 / 1000 is 2. The scene object 1 gives
            // 0, which is never seated, so it has no owner; a fighter whose player left also gets
            // 0.
            const std::int32_t actor = view / 1000;
            return std::find(seated.begin(), seated.end(), actor) != seated.end() ? actor : 0;
        };
        s.isAway = [this](std::int32_t actor) { return std::find(away.begin(), away.end(), actor) != away.end(); };
        s.seated = seated;
        return s;
    }
    // Feeds one relayed call to the tally and passes its answer on. The tests expect true for the
    // EndRound that finishes the match and false for one sent after that.
    bool Call(std::int32_t sender, std::int32_t view, std::string name, platform::NetArgs args) {
        return tally.OnCall(RemoteCall{view, std::move(name), std::move(args), platform::Delivery::AllBuffered, sender},
                            sender, Seats());
    }
    void Sequence() {
        // Gives fighters 1001, 2001 and 3001 the sequence numbers 0, 1 and 2, sent by the master
        // before the first round.
        for (int a : {1, 2, 3}) Call(master, a * 1000 + 1, "SetSequence", {a - 1});
    }
    /// The master names the round's Attacker and the countdown reaches 0.
    void Start(int attacker) {
        for (int a : {1, 2, 3})
            Call(master, a * 1000 + 1, "SetPlayerRole", {std::string(a == attacker ? "Attacker" : "Defender")});
        Call(master, 1, "SetReadyTimer", {0});
    }
    // Actor `by` reports that the fighter of `actor` fell. Fall(2, 1, 2) is 2's own report about
    // 2001 in round 1, while Fall(2, 1, 3) is 2 speaking about 3001, which the tally must not
    // believe.
    void Fall(std::int32_t by, int round, int actor) { Call(by, 1, "UpdateLives", {1, round, actor * 1000 + 1}); }
    // `fallen` is the master's own comma-separated list of fallen view ids, which the tally checks
    // against the reports it got. A `by` of 0 stands for the current master, as no actor has that
    // number; `last` ends the match.
    bool End(int round, std::string fallen, bool last, std::int32_t by = 0) {
        return Call(by ? by : master, 1, "EndRound", {round, 1, std::move(fallen), last});
    }
};

// One row of the final table in a form that can be written as a short braced list: actor, wins,
// losses, kills, survivals, place.
struct Expected {
    std::int32_t actor;
    int wins, losses, kills, survivals, place;
};

// Keeps the tally's own order, so comparing the vectors also checks that the rows come sorted by
// actor.
std::vector<Expected> Standings(const MatchOutcome& o) {
    std::vector<Expected> out;
    for (const auto& s : o.standings) out.push_back({s.actor, s.wins, s.losses, s.kills, s.survivals, s.place});
    return out;
}

bool operator==(const Expected& a, const Expected& b) {
    return a.actor == b.actor && a.wins == b.wins && a.losses == b.losses && a.kills == b.kills &&
           a.survivals == b.survivals && a.place == b.place;
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// failed comparison would print the raw bytes of the struct.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << "actor " << e.actor << ": " << e.wins << " won, " << e.losses << " lost, " << e.kills << " kills, "
        << e.survivals << " survived, place " << e.place;
}

TEST(MatchTally, ScoresEachRoundByTheFallsTheFightersThemselvesReported) {
    struct Case {
        const char* what;
        std::function<void(Room3&)> play;
        std::vector<Expected> standings;
    };
    const std::vector<Case> cases = {
        {"three rounds, each player attacks once",
         [](Room3& r) {
             // The Attacker wins a round when no seated Defender is left standing; otherwise the
             // Defenders still standing win and survive. Actor 1 takes rounds 1 and 2 and falls in
             // round 3: two wins, one loss, two kills. Its single survival is from round 2, as an
             // Attacker's win is not counted as one. Actors 2 and 3 have one win each and share
             // place 3, although 3 has a kill more.
             r.Start(1);  // 1 strikes down both: a won round with two kills
             r.Fall(2, 1, 2);
             r.Fall(3, 1, 3);
             r.End(1, "2001,3001", false);
             r.Start(2);  // nobody falls: the Defenders win
             r.End(2, "", false);
             r.Start(3);  // 3 strikes down 1 only: 2 survives, 3 loses
             r.Fall(1, 3, 1);
             r.End(3, "1001", true);
         },
         {{1, 2, 1, 2, 1, 1}, {2, 1, 2, 0, 1, 3}, {3, 1, 2, 1, 1, 3}}},
        {"a fall the master lists but the fighter never reported does not count",
         [](Room3& r) {
             // Actor 1 gets one kill for 2 but loses the round, and 3 gets a win and a survival.
             // With the two quiet rounds after it, 1 and 3 both end on two wins and share place 2.
             r.Start(1);
             r.Fall(2, 1, 2);
             r.End(1, "2001,3001", false);  // 3 is still standing: 1 did not win
             r.Start(2);
             r.End(2, "", false);
             r.Start(3);
             r.End(3, "", true);
         },
         {{1, 2, 1, 1, 2, 2}, {2, 1, 2, 0, 1, 3}, {3, 2, 1, 0, 2, 2}}},
        {"a fall reported by somebody else, or from another round, does not count",
         [](Room3& r) {
             // The table is the same as in the case above: neither 2's word about 3 nor 3's report
             // ahead of its round takes a survival from 3 or gives an Attacker a kill.
             r.Start(1);
             r.Fall(2, 1, 3);  // 2 says 3 fell
             r.Fall(3, 2, 3);  // for a round not played yet: kept for round 2 only
             r.Fall(2, 1, 2);
             r.End(1, "2001,3001", false);
             r.Start(2);
             r.End(2, "", false);
             r.Start(3);
             r.End(3, "", true);
         },
         {{1, 2, 1, 1, 2, 2}, {2, 1, 2, 0, 1, 3}, {3, 2, 1, 0, 2, 2}}},
        {"the master reports the falls of a fighter whose player is away",
         [](Room3& r) {
             // With 3 marked away, the master's report counts as 3's own, so 1 wins round 1 with
             // two kills. As a Defender 1 also survives rounds 2 and 3, which makes three wins and
             // no loss.
             r.away = {3};
             r.Start(1);
             r.Fall(2, 1, 2);
             r.Fall(1, 1, 3);  // the bot the master runs for 3 fell
             r.End(1, "2001,3001", false);
             r.Start(2);
             r.End(2, "", false);
             r.Start(3);
             r.End(3, "", true);
         },
         {{1, 3, 0, 2, 2, 1}, {2, 1, 2, 0, 1, 3}, {3, 1, 2, 0, 1, 3}}},
        {"only the master ends rounds; a round that never started scores nothing",
         [](Room3& r) {
             // Had the end sent by 2 been taken, round 1 would have closed with nobody fallen and
             // been lost by 1. Round 2 gets no Start(), so its end finishes the match without
             // adding a win or loss to anyone.
             r.Start(1);
             r.End(1, "", false, 2);  // from actor 2: ignored
             r.Fall(2, 1, 2);
             r.Fall(3, 1, 3);
             r.End(1, "2001,3001", false);
             r.End(2, "", true);  // everybody left between rounds: the match ends unplayed
         },
         {{1, 1, 0, 2, 0, 1}, {2, 0, 1, 0, 0, 3}, {3, 0, 1, 0, 0, 3}}},
        {"equal most wins: nobody is first",
         [](Room3& r) {
             // Places count how many players have at least as many wins. Actors 1 and 2 have one
             // win each, so both are at place 2 and place 1 stays empty; 3 has none and is at
             // place 3.
             r.Start(1);
             r.Fall(2, 1, 2);
             r.Fall(3, 1, 3);
             r.End(1, "2001,3001", false);
             r.Start(2);
             r.Fall(1, 2, 1);
             r.Fall(3, 2, 3);
             r.End(2, "1001,3001", true);
         },
         {{1, 1, 1, 2, 0, 2}, {2, 1, 1, 2, 0, 2}, {3, 0, 2, 0, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new room for each case, because a finished tally accepts no more calls. Sequence()
        // comes first, as before a real match.
        Room3 room;
        room.Sequence();
        c.play(room);
        ASSERT_TRUE(room.tally.finished());
        EXPECT_EQ(Standings(room.tally.outcome()), c.standings);
        EXPECT_EQ(room.tally.outcome().players, 3);
    }
}

TEST(MatchTally, APlayerWhoLeftIsNotRankedAndCallsAfterTheEndChangeNothing) {
    Room3 room;
    room.Sequence();
    room.Start(2);
    room.Fall(1, 1, 1);
    room.Fall(3, 1, 3);
    room.End(1, "1001,3001", false);  // 2 wins the round
    // From here on 2001 has no owner, so Start(1) still names it a Defender but it does not take
    // part. Once 3 falls no Defender is left, and 1 wins the round with one kill.
    room.seated = {1, 3};             // 2 left
    room.Start(1);
    room.Fall(3, 2, 3);
    EXPECT_TRUE(room.End(2, "3001", true));
    // The round that 2 won still counts as a loss for 1 and 3, but 2 has no row. Places run over
    // the two players left, so 3, with no win, is at place 2.
    EXPECT_EQ(Standings(room.tally.outcome()),
              (std::vector<Expected>{{1, 1, 1, 1, 0, 1}, {3, 0, 2, 0, 0, 2}}));
    EXPECT_EQ(room.tally.outcome().players, 2);
    room.Start(3);
    EXPECT_FALSE(room.End(3, "", true));
    EXPECT_EQ(room.tally.outcome().rounds, 2);
}

TEST(MatchResultSigner, SignsWhatTheRoomCountedAndPaysOnlyTheFirst) {
    EXPECT_FALSE(MatchResultSigner::Make({"not a key"}));
    // One digit short: a key is 64 hex digits, and Make() gives back nothing for a shorter one
    // even if its digits are valid.
    EXPECT_FALSE(MatchResultSigner::Make({std::string(63, 'a')}));
    MatchResultSettings settings;
    settings.keyHex = std::string(64, 'c');
    settings.ttlMs = 1000;
    // A fixed clock makes the expiry predictable: 5000 plus the 1000 ms lifetime is the 6000
    // expected in the payload.
    settings.wallClockMs = [] { return std::int64_t{5000}; };
    auto signer = MatchResultSigner::Make(settings);
    ASSERT_TRUE(signer);
    const std::string id = MatchResultSigner::NewMatchId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_NE(id, MatchResultSigner::NewMatchId());
    for (int place : {1, 2}) {
        SCOPED_TRACE(place);
        // The quotes in the room name show that the payload is escaped properly: they must come
        // back unchanged after parsing. Apart from the place, both passes of the loop use the same
        // facts, so the differing reward comes from the place alone.
        MatchResultFacts facts{id, "Room \"7\"", "PLAYER01", {2, 3, 1, 4, 0, place}, 4};
        const platform::SignedMatchResult r = signer->Sign(facts);
        const auto payload = nlohmann::json::parse(r.payload);
        EXPECT_EQ(payload["matchId"], id);
        EXPECT_EQ(payload["room"], "Room \"7\"");
        EXPECT_EQ(payload["playerId"], "PLAYER01");
        EXPECT_EQ(payload["Wins"], 3);
        EXPECT_EQ(payload["TotalKills"], 4);
        EXPECT_EQ(payload["place"], place);
        EXPECT_EQ(payload["reward"], place == 1 ? 140 : 0);
        EXPECT_EQ(payload["expires"], 6000);
        // The signature covers the payload's exact text, so a payload must be passed on as it is;
        // parsing it and writing it out again could change bytes and break the match.
        EXPECT_EQ(r.signature, signer->Signature(r.payload));
        EXPECT_EQ(r.signature.size(), 64u);
    }
}

TEST(MatchResultKey, IsMadeOnceAsAPrivateFileAndRefusedWhenItIsNotAKey) {
    vantrel::testing::ScopedTempFolder folder("vantrel-match-key-");
    // The test does not make the `keys` folder, so the loader has to create it along with the
    // file.
    const auto file = folder.path() / "keys" / "match-result.key";
    std::string error;
    const auto made = LoadOrCreateMatchResultKey(file, &error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(made->size(), 64u);
    EXPECT_TRUE(MatchResultSigner::Make({*made}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file-type bits that st_mode also holds; what remains must be read and
    // write for the owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadOrCreateMatchResultKey(file, &error), made);
    // Overwrites the good key. The loader must report this and not quietly replace the file, since
    // results signed under the old key would no longer match a new one.
    std::ofstream(file) << "hello\n";
    EXPECT_FALSE(LoadOrCreateMatchResultKey(file, &error));
    EXPECT_NE(error.find("not a match-result key"), std::string::npos) << error;
}


// Results kept for absent players --------------------------------------------------------------

TEST(KeptMatchResults, HoldsEachPlayersResultsWithinItsBoundsAndHandsThemOverAgainOnlyAfterAWhile) {
    // The signature is made up from the text, which is enough here because the store hands results
    // back without checking them.
    const auto result = [](const std::string& text) { return platform::SignedMatchResult{text, "sig-" + text}; };
    const auto payloads = [](const std::vector<platform::SignedMatchResult>& rs) {
        std::vector<std::string> out;
        for (const auto& r : rs) out.push_back(r.payload);
        return out;
    };
    using Texts = std::vector<std::string>;
    // 3 in all, 2 a player, handed over again 10 ms after the last hand-over, twice at most.
    KeptMatchResults kept(KeptResultRules{3, 2, 10, 2});
    // Keep() returns how many unexpired results had to be dropped to make room, so 0 means nothing
    // was lost.
    EXPECT_EQ(kept.Keep("a", result("a1"), 100, 0), 0u);
    EXPECT_EQ(kept.Keep("a", result("a2"), 100, 0), 0u);
    EXPECT_EQ(kept.Keep("a", result("a3"), 100, 0), 1u) << "a player's oldest makes room";
    // This first hand-over at 50 starts the 10 ms wait: 55 is too early, and 60 is exactly late
    // enough. The one at 60 is the second and last, so at 90 nothing is left.
    EXPECT_EQ(payloads(kept.Take("a", 50)), (Texts{"a2", "a3"}));
    EXPECT_TRUE(kept.Take("a", 55).empty()) << "a login right after the hand-over gets nothing";
    EXPECT_EQ(kept.Size(), 2u) << "kept: the program it went to may die before claiming it";
    EXPECT_EQ(payloads(kept.Take("a", 60)), (Texts{"a2", "a3"})) << "again once the while is over";
    EXPECT_TRUE(kept.Take("a", 90).empty()) << "handed over as often as allowed";
    EXPECT_EQ(kept.Size(), 0u);

    kept.Keep("b", result("b1"), 100, 0);
    kept.Keep("b", result("b2"), 110, 0);
    kept.Keep("c", result("c1"), 120, 0);
    // b1, b2 and c1 fill the three places. Their limits are 100, 110 and 120, so b1 makes way for
    // d1, although it belongs to another player.
    EXPECT_EQ(kept.Keep("d", result("d1"), 130, 0), 1u) << "full: the soonest to expire goes";
    EXPECT_EQ(kept.Size(), 3u);
    EXPECT_EQ(payloads(kept.Take("b", 0)), (Texts{"b2"}));
    EXPECT_EQ(kept.Keep("e", result("e1"), 121, 0), 1u) << "one handed over still counts: b2 goes";
    // The 10 ms wait since the hand-over at 0 is long past, so the empty answer shows that b2 was
    // really dropped.
    EXPECT_TRUE(kept.Take("b", 50).empty());
    EXPECT_TRUE(kept.Take("c", 120).empty()) << "expired by then";
    // By 125 both c1 (120) and e1 (121) have expired. Removing them makes room for f1, and expired
    // results are not counted as lost.
    EXPECT_EQ(kept.Keep("f", result("f1"), 200, 125), 0u) << "expired ones make room without loss";
    EXPECT_EQ(payloads(kept.Take("f", 125)), (Texts{"f1"}));
}

/// Three clients of one hub, stepped frame by frame, in a room that keeps a dropped player's seat.
TEST(KeptMatchResults, APlayerAwayAtTheMatchsEndGetsItsSignedResultWhenItLogsInAgain) {
    MatchResultSettings settings;
    settings.keyHex = std::string(64, 'd');
    auto signer = MatchResultSigner::Make(settings);
    ASSERT_TRUE(signer);
    InProcessRoomHubConfig config;
    // The hub gets its own copy of the signer; the local one, holding the same key, is used later
    // to check the signatures.
    config.core.matchResults = std::make_shared<const MatchResultSigner>(*signer);
    InProcessRoomHub hub(test::FakeLogins(config));
    struct Player {
        std::unique_ptr<platform::RoomClient> client;
        test::RecordingListener events;
    };
    // A deque keeps the references to Ann, Bob and Cy valid when Dee is added later.
    std::deque<Player> players;
    const auto step = [&](int frames = 2) {
        for (int i = 0; i < frames; ++i)
            for (auto& p : players)
                if (p.client) p.client->Service();
    };
    const auto add = [&](const std::string& name) -> Player& {
        Player& p = players.emplace_back();
        p.client = hub.CreateClient();
        p.client->SetListener(&p.events);
        p.client->Connect(name, vantrel::testing::TicketFor("id-" + name));
        step();
        return p;
    };
    Player& ann = add("Ann");
    Player& bob = add("Bob");
    Player& cy = add("Cy");
    platform::RoomOptions options;
    // Keeps a dropped player's seat for a minute. Bob therefore still counts as a player when the
    // match ends, and the room has a result to keep for him.
    options.playerTtlMs = 60000;
    ann.client->CreateRoom("Arena", options);
    step();
    bob.client->JoinRoom("Arena", "");
    cy.client->JoinRoom("Arena", "");
    step();
    ann.client->LoadRoomScene("Map2");  // seats are kept from the arena on
    step();
    for (Player* p : {&ann, &bob, &cy}) {
        ASSERT_TRUE(p->client->InRoom());
        test::match_calls::MakeFighter(*p->client);
    }
    step();
    test::match_calls::StartRound(*ann.client, {1, 2, 3}, 1);
    step();

    // Bob's connection breaks: his seat waits for him, and the master's program plays for him.
    hub.DropConnection(*bob.client);
    step();
    // Ann is the master and Bob is away, so her report of his fall counts as his own. Cy is
    // present and has to report his fall himself.
    ann.client->SendRemoteCall(test::match_calls::Fall(2, 1));
    cy.client->SendRemoteCall(test::match_calls::Fall(3, 1));
    ann.client->SendRemoteCall(test::match_calls::EndMatch(1, "2001,3001"));
    step();
    ASSERT_EQ(ann.events.results.size(), 1u);
    // The second member tells a result that was kept for a while from one delivered straight at
    // the end of the match, as it was to Ann.
    EXPECT_FALSE(ann.events.results[0].second);
    ASSERT_EQ(cy.events.results.size(), 1u);
    EXPECT_TRUE(bob.events.results.empty());
    EXPECT_EQ(hub.Stats().keptResults, 1u);

    // Someone else logging in gets nothing of his.
    Player& dee = add("Dee");
    EXPECT_TRUE(dee.events.results.empty());
    // Bob comes back, on a new connection: the room hands him his result, outside any room.
    bob.client->Connect("Bob", vantrel::testing::TicketFor("id-Bob"));
    step();
    ASSERT_EQ(bob.events.results.size(), 1u);
    EXPECT_TRUE(bob.events.results[0].second) << "kept while he was away";
    const auto payload = nlohmann::json::parse(bob.events.results[0].first.payload);
    EXPECT_EQ(payload["playerId"], "id-Bob");
    EXPECT_EQ(payload["actor"], 2);
    // Ann has the one win. Bob and Cy have none, so all three players have at least as many wins
    // as they do, and both are at place 3.
    EXPECT_EQ(payload["place"], 3) << "behind Ann, level with Cy";
    EXPECT_EQ(bob.events.results[0].first.signature, signer->Signature(bob.events.results[0].first.payload));
    EXPECT_EQ(payload["matchId"], nlohmann::json::parse(ann.events.results[0].first.payload)["matchId"]);
    // Once: the next login finds nothing more.
    bob.client->Disconnect();
    step();
    bob.client->Connect("Bob", vantrel::testing::TicketFor("id-Bob"));
    step();
    EXPECT_EQ(bob.events.results.size(), 1u);
    EXPECT_EQ(hub.Stats().deliveredKeptResults, 1u);
}

/// Two room servers of a fleet (two hubs, each its own core) sharing one store of kept results
/// that waits for its database as the fleet's does, on one clock; clients stepped frame by frame.
class KeptResultsAcrossServers : public ::testing::Test {
  protected:
    // Stands in for a store that may block: it reports Waits() as true but answers at once from
    // the in-memory store inside, which the tests can also inspect directly.
    struct DatabaseLike final : KeptResultStore {
        explicit DatabaseLike(KeptResultRules rules) : inner(rules) {}
        std::size_t Keep(const std::string& player, const std::string& match, platform::SignedMatchResult r,
                         std::int64_t ttl, std::int64_t now) override {
            return inner.Keep(player, match, std::move(r), ttl, now);
        }
        std::vector<platform::SignedMatchResult> Take(const std::string& player, std::int64_t now) override {
            ++takes;
            return inner.Take(player, now);
        }
        bool Waits() const override { return true; }
        KeptMatchResults inner;
        int takes = 0;
    };
    struct Player {
        std::unique_ptr<platform::RoomClient> client;
        test::RecordingListener events;
    };

    void SetUp() override {
        MatchResultSettings settings;
        settings.keyHex = std::string(64, 'e');
        auto made = MatchResultSigner::Make(settings);
        ASSERT_TRUE(made);
        signer = std::make_shared<const MatchResultSigner>(*made);
        // Room for 100 results, 8 a player, with 30000 ms between hand-overs and three hand-overs
        // at most. Both hubs get the same store object, so a result kept by one can be fetched
        // through the other.
        store = std::make_shared<DatabaseLike>(KeptResultRules{100, 8, 30000, 3});
        for (auto& hub : hubs) {
            InProcessRoomHubConfig config;
            config.core.matchResults = signer;
            config.core.keptResults = store;
            // Reads the fixture's `now` at each call, so a test moves the time of both servers by
            // changing one number.
            config.clock = [this] { return now; };
            hub = std::make_unique<InProcessRoomHub>(test::FakeLogins(config));
        }
    }
    void Step(int frames = 2) {
        for (int i = 0; i < frames; ++i)
            for (auto& p : players)
                if (p.client) p.client->Service();
    }
    /// A client of server `server` logs in as `name` (stepped at once unless `step` is false).
    Player& Add(int server, const std::string& name, bool step = true) {
        Player& p = players.emplace_back();
        p.client = hubs[server]->CreateClient();
        p.client->SetListener(&p.events);
        p.client->Connect(name, vantrel::testing::TicketFor("id-" + name));
        // Leaving out the steps lets a test queue two logins and then have both serviced in the
        // same frames.
        if (step) Step();
        return p;
    }
    /// Ann, Bob and Cy play on server 0; Bob's connection breaks and the master plays on for
    /// him; Bob wins the match (both others fell in the round he attacked). His result is kept.
    void PlayWhileBobIsAway() {
        Player& ann = Add(0, "Ann");
        Player& bob = Add(0, "Bob");
        Player& cy = Add(0, "Cy");
        platform::RoomOptions options;
        options.playerTtlMs = 60000;
        ann.client->CreateRoom("Arena", options);
        Step();
        bob.client->JoinRoom("Arena", "");
        cy.client->JoinRoom("Arena", "");
        Step();
        ann.client->LoadRoomScene("Map2");
        Step();
        for (Player* p : {&ann, &bob, &cy}) {
            ASSERT_TRUE(p->client->InRoom());
            test::match_calls::MakeFighter(*p->client);
        }
        Step();
        // Bob, actor 2, is the Attacker this time. He drops out after the round has begun, so his
        // role is already set, and the falls of Ann and Cy still win him the round.
        test::match_calls::StartRound(*ann.client, {1, 2, 3}, 2);
        Step();
        hubs[0]->DropConnection(*bob.client);
        Step();
        ann.client->SendRemoteCall(test::match_calls::Fall(1, 1));
        cy.client->SendRemoteCall(test::match_calls::Fall(3, 1));
        Step();
        ann.client->SendRemoteCall(test::match_calls::EndMatch(1, "1001,3001"));
        Step();
        ASSERT_EQ(ann.events.results.size(), 1u);
        ASSERT_TRUE(players[1].events.results.empty());
        ASSERT_EQ(hubs[0]->Stats().keptResults, 1u);
    }
    // Adds up both servers, since a result may be handed over by either of them.
    std::size_t Delivered() const { return hubs[0]->Stats().deliveredKeptResults + hubs[1]->Stats().deliveredKeptResults; }

    std::shared_ptr<const MatchResultSigner> signer;
    std::shared_ptr<DatabaseLike> store;
    std::unique_ptr<InProcessRoomHub> hubs[2];
    std::int64_t now = 1000;
    std::deque<Player> players;
};

TEST_F(KeptResultsAcrossServers, TheWinnerGetsItsResultOnTheOtherServerAndNoTwoLoginsGetItAtOnce) {
    PlayWhileBobIsAway();
    // A failed ASSERT in the helper leaves just the helper, not the test, so the test has to stop
    // by itself.
    if (HasFatalFailure()) return;
    // Bob's program comes back through the other server of the fleet.
    Player& bobAgain = Add(1, "Bob");
    Step();
    ASSERT_EQ(bobAgain.events.results.size(), 1u);
    EXPECT_TRUE(bobAgain.events.results[0].second);
    const auto payload = nlohmann::json::parse(bobAgain.events.results[0].first.payload);
    EXPECT_EQ(payload["playerId"], "id-Bob");
    EXPECT_EQ(payload["place"], 1);
    EXPECT_GT(payload["reward"].get<int>(), 0);
    EXPECT_EQ(hubs[1]->Stats().deliveredKeptResults, 1u);

    // Two more programs of Bob log in at once, one on each server, soon after: nothing for them.
    Player& onFirst = Add(0, "Bob", false);
    Player& onSecond = Add(1, "Bob", false);
    Step();
    EXPECT_TRUE(onFirst.events.results.empty());
    EXPECT_TRUE(onSecond.events.results.empty());

    // The program that got it died before claiming it: a while later the result goes again, to
    // one of two logins at the same frame, and after three hand-overs to nobody.
    for (int round = 0; round < 3; ++round) {
        // The first hand-over was at 1000. The rounds run at 31000 and 61000, each exactly the
        // 30000 ms wait after the last one, and give the second and third; at 91000 the limit of
        // three is used up.
        now += 30000;
        Player& a = Add(0, "Bob", false);
        Player& b = Add(1, "Bob", false);
        Step();
        // Which of the two logins wins is left open; the sum shows that the result went to one of
        // them and not to both.
        EXPECT_EQ(a.events.results.size() + b.events.results.size(), round < 2 ? 1u : 0u) << "round " << round;
    }
    EXPECT_EQ(Delivered(), 3u);
    EXPECT_EQ(store->inner.Size(), 0u);
}

TEST_F(KeptResultsAcrossServers, AResultKeptPastItsTimeGoesToNobody) {
    PlayWhileBobIsAway();
    if (HasFatalFailure()) return;
    // The result was kept at 1000, so the clock now stands exactly at the end of its lifetime,
    // where it already counts as expired.
    now += signer->TtlMs();
    Player& late = Add(1, "Bob");
    Step();
    EXPECT_TRUE(late.events.results.empty());
    EXPECT_EQ(Delivered(), 0u);
}

}  // namespace
}  // namespace vantrel::room
