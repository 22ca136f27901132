/*
 * Plays whole matches between bots through RunHeadlessMatch and checks two outputs against each
 * other: the returned HeadlessResult and the text report written to the stream. Quick supplies the
 * options, and Rounds cuts a report back into rounds so the last test can compare falls with the
 * way each round ended. Many checks search the report for exact phrases, so rewording it breaks
 * them even when play is unchanged. The seeds are fixed, which lets checks on what bots happen to
 * do, such as the weapons they use, give repeatable results.
 */
#include "client/headless_match.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace vantrel::client {
namespace {

HeadlessOptions Quick(int players, std::uint64_t seed) {
    HeadlessOptions o;
    o.players = players;
    o.seed = seed;
    o.roundSeconds = 30;
    return o;
}

TEST(HeadlessMatch, EveryBotAttacksOnceAndTheResultsAddUp) {
    for (int players : {2, 4, 8}) {
        std::ostringstream out;
        HeadlessResult r = RunHeadlessMatch(Quick(players, 3), out);
        ASSERT_TRUE(r.finished) << out.str();
        EXPECT_EQ(r.rounds, players);
        // The set drops repeats: if one of four bots attacked twice and another never, only three
        // names would remain.
        std::set<std::string> attackers(r.attackers.begin(), r.attackers.end());
        EXPECT_EQ(attackers.size(), static_cast<std::size_t>(players)) << out.str();
        int winners = 0;
        for (auto& p : r.players) {
            // Each round counts as either a win or a loss for every bot, and there are as many
            // rounds as players.
            EXPECT_EQ(p.wins + p.losses, players) << p.name;
            if (p.rank == 1) {
                ++winners;
                // Integer arithmetic, multiplied before dividing: four players give 4 * 50 * 70 /
                // 100 = 140, while 70 / 100 taken first would be 0.
                EXPECT_EQ(p.reward, players * 50 * 70 / 100);
            }
        }
        // No winner at all is allowed, since tied bots can share a lower rank, as the three in the
        // match without deaths share rank 3.
        EXPECT_LE(winners, 1);
    }
}

TEST(HeadlessMatch, AcrossAnEightPlayerMatchEveryWeaponAndEveryPowerIsUsed) {
    std::ostringstream out;
    HeadlessOptions o = Quick(8, 3);
    o.roundSeconds = 40;
    HeadlessResult r = RunHeadlessMatch(o, out);
    ASSERT_TRUE(r.finished) << out.str();
    // Whole sets are compared, so an index outside 0 to 4 fails as surely as an unused one.
    EXPECT_EQ(r.weaponsUsed, (std::set<int>{0, 1, 2, 3, 4})) << out.str();
    EXPECT_EQ(r.powersUsed, (std::set<int>{0, 1, 2, 3, 4})) << out.str();
    for (const char* deed : {"throws daggers", "fires bullets", "grenade", "turns invisible", "raises a shield",
                             "teleports", "takes a high jump", "runs at super speed"})
        EXPECT_NE(out.str().find(deed), std::string::npos) << deed;
}

TEST(HeadlessMatch, SameSeedPlaysTheSameMatch) {
    std::ostringstream a, b, c;
    RunHeadlessMatch(Quick(4, 11), a);
    RunHeadlessMatch(Quick(4, 11), b);
    // Differs only in its seed; without this run, a match that ignored the seed would pass too.
    RunHeadlessMatch(Quick(4, 12), c);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_NE(a.str(), c.str());
}

TEST(HeadlessMatch, WithoutDeathsEveryRoundRunsOutOfTime) {
    HeadlessOptions o = Quick(3, 1);
    o.deaths = "never";
    std::ostringstream out;
    HeadlessResult r = RunHeadlessMatch(o, out);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.rounds, 3);
    EXPECT_EQ(out.str().find(" falls\n"), std::string::npos);
    // Defenders all survive: each bot wins its two Defender rounds and loses its Attacker round.
    for (auto& p : r.players) {
        EXPECT_EQ(p.wins, 2) << p.name;
        EXPECT_EQ(p.losses, 1) << p.name;
        EXPECT_EQ(p.survivals, 2) << p.name;
        // The result line counts in words that agree with the numbers.
        EXPECT_NE(out.str().find("  " + p.name + ": 2 wins, 1 loss, 0 kills, 2 survivals, rank 3, 0 coins\n"),
                  std::string::npos)
            << out.str();
    }
}

}  // namespace
}  // namespace vantrel::client

namespace vantrel::client {
namespace {

// Each round's lines of the report: its falls and how it ended.
struct RoundLines {
    int falls = 0;
    // Stays empty if the report has no ending line for the round, which then fails the
    // early-or-clock check.
    std::string end;
};

// A line starting with "Round " opens an entry and later lines count towards the newest one;
// anything before the first such line is ignored.
std::vector<RoundLines> Rounds(const std::string& report) {
    std::vector<RoundLines> rounds;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Round ", 0) == 0) rounds.emplace_back();
        else if (!rounds.empty() && line.find(" fells ") != std::string::npos) ++rounds.back().falls;
        else if (!rounds.empty() && line.find(" ends after ") != std::string::npos) rounds.back().end = line;
    }
    return rounds;
}

TEST(HeadlessMatch, EveryFallIsABlowAndEachRoundNamesItsRealEnd) {
    int falls = 0;
    std::set<std::string> means;
    for (std::uint64_t seed : {1u, 2u}) {
        HeadlessOptions o = Quick(4, seed);
        // Tied to the "01:00:" looked for below: change both together.
        o.roundSeconds = 60;
        std::ostringstream out;
        HeadlessResult r = RunHeadlessMatch(o, out);
        ASSERT_TRUE(r.finished) << out.str();
        std::vector<RoundLines> rounds = Rounds(out.str());
        ASSERT_EQ(rounds.size(), 4u) << out.str();
        // Starts again for each seed, unlike falls and means, which add up over both matches.
        int kills = 0;
        for (auto& p : r.players) kills += p.kills;
        for (const RoundLines& round : rounds) {
            // Three Defenders: the round ends early exactly when all three fell.
            bool early = round.end.find("at most one fighter is left standing") != std::string::npos;
            bool clock = round.end.find("the clock ran out") != std::string::npos;
            EXPECT_TRUE(early || clock) << round.end;
            // A round the clock ended lasted the whole round's length.
            if (clock) EXPECT_NE(round.end.find(" ends after 01:00:"), std::string::npos) << round.end;
            // Compares two truths, so it fails both for three falls in a round the clock ended and
            // for an early end after only two.
            EXPECT_EQ(round.falls == 3, early) << round.end << "\n" << out.str();
            falls += round.falls;
        }
        EXPECT_EQ(r.falls, kills) << "every fall printed is a kill scored\n" << out.str();
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            if (auto at = line.find(" with "); line.find(" fells ") != std::string::npos && at != std::string::npos)
                means.insert(line.substr(at + 6));
    }
    // Eight rounds are played in all, so this asks for more than one fall per round on average.
    EXPECT_GT(falls, 8) << "over two matches most rounds see falls";
    EXPECT_GE(means.size(), 3u) << "several weapons and blows fell fighters";
}

}  // namespace
}  // namespace vantrel::client
