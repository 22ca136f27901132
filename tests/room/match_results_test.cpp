// The room's own count of a match from the calls it relays, and the results it signs.

#include "services/room/match_results.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/temp_folder.h"

namespace vantrel::room {
namespace {

using platform::RemoteCall;

/// Three players, actors 1 (the master), 2 and 3, each with a fighter 1001, 2001, 3001; the
/// arena's manager is scene object 1.
struct Room3 {
    std::vector<std::int32_t> seated{1, 2, 3};
    std::vector<std::int32_t> away;
    std::int32_t master = 1;
    MatchTally tally;

    MatchTally::Seats Seats() const {
        MatchTally::Seats s;
        s.master = master;
        s.ownerOf = [this](std::int32_t view) {
            const std::int32_t actor = view / 1000;
            return std::find(seated.begin(), seated.end(), actor) != seated.end() ? actor : 0;
        };
        s.isAway = [this](std::int32_t actor) { return std::find(away.begin(), away.end(), actor) != away.end(); };
        s.seated = seated;
        return s;
    }
    bool Call(std::int32_t sender, std::int32_t view, std::string name, platform::NetArgs args) {
        return tally.OnCall(RemoteCall{view, std::move(name), std::move(args), platform::Delivery::AllBuffered, sender},
                            sender, Seats());
    }
    void Sequence() {
        for (int a : {1, 2, 3}) Call(master, a * 1000 + 1, "SetSequence", {a - 1});
    }
    /// The master names the round's Attacker and the countdown reaches 0.
    void Start(int attacker) {
        for (int a : {1, 2, 3})
            Call(master, a * 1000 + 1, "SetPlayerRole", {std::string(a == attacker ? "Attacker" : "Defender")});
        Call(master, 1, "SetReadyTimer", {0});
    }
    void Fall(std::int32_t by, int round, int actor) { Call(by, 1, "UpdateLives", {1, round, actor * 1000 + 1}); }
    bool End(int round, std::string fallen, bool last, std::int32_t by = 0) {
        return Call(by ? by : master, 1, "EndRound", {round, 1, std::move(fallen), last});
    }
};

struct Expected {
    std::int32_t actor;
    int wins, losses, kills, survivals, place;
};

std::vector<Expected> Standings(const MatchOutcome& o) {
    std::vector<Expected> out;
    for (const auto& s : o.standings) out.push_back({s.actor, s.wins, s.losses, s.kills, s.survivals, s.place});
    return out;
}

bool operator==(const Expected& a, const Expected& b) {
    return a.actor == b.actor && a.wins == b.wins && a.losses == b.losses && a.kills == b.kills &&
           a.survivals == b.survivals && a.place == b.place;
}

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
    room.seated = {1, 3};             // 2 left
    room.Start(1);
    room.Fall(3, 2, 3);
    EXPECT_TRUE(room.End(2, "3001", true));
    EXPECT_EQ(Standings(room.tally.outcome()),
              (std::vector<Expected>{{1, 1, 1, 1, 0, 1}, {3, 0, 2, 0, 0, 2}}));
    EXPECT_EQ(room.tally.outcome().players, 2);
    room.Start(3);
    EXPECT_FALSE(room.End(3, "", true));
    EXPECT_EQ(room.tally.outcome().rounds, 2);
}

TEST(MatchResultSigner, SignsWhatTheRoomCountedAndPaysOnlyTheFirst) {
    EXPECT_FALSE(MatchResultSigner::Make({"not a key"}));
    EXPECT_FALSE(MatchResultSigner::Make({std::string(63, 'a')}));
    MatchResultSettings settings;
    settings.keyHex = std::string(64, 'c');
    settings.ttlMs = 1000;
    settings.wallClockMs = [] { return std::int64_t{5000}; };
    auto signer = MatchResultSigner::Make(settings);
    ASSERT_TRUE(signer);
    const std::string id = MatchResultSigner::NewMatchId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_NE(id, MatchResultSigner::NewMatchId());
    for (int place : {1, 2}) {
        SCOPED_TRACE(place);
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
        EXPECT_EQ(r.signature, signer->Signature(r.payload));
        EXPECT_EQ(r.signature.size(), 64u);
    }
}

TEST(MatchResultKey, IsMadeOnceAsAPrivateFileAndRefusedWhenItIsNotAKey) {
    vantrel::testing::ScopedTempFolder folder("vantrel-match-key-");
    const auto file = folder.path() / "keys" / "match-result.key";
    std::string error;
    const auto made = LoadOrCreateMatchResultKey(file, &error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(made->size(), 64u);
    EXPECT_TRUE(MatchResultSigner::Make({*made}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadOrCreateMatchResultKey(file, &error), made);
    std::ofstream(file) << "hello\n";
    EXPECT_FALSE(LoadOrCreateMatchResultKey(file, &error));
    EXPECT_NE(error.find("not a match-result key"), std::string::npos) << error;
}

}  // namespace
}  // namespace vantrel::room
