// The winner's reward and everybody's statistics, paid on the room's signed result: several
// clients in one process over the in-process room service and the embedded backend.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend/backend_manager.h"
#include "common/coin_balance.h"
#include "common/match_fixture.h"
#include "services/backend/backend_service.h"

namespace vantrel::testing {
namespace {

bool Logged(World& world, const std::string& part) {
    for (const auto& e : world.log().Entries())
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}

// Two players; round 1 is won by its Attacker, who kills the other, and the match goes on to
// its last round, where the clock runs out on a Defender still standing.
struct TwoPlayers {
    MatchFixture f{2, 20};
    int winner = -1, loser = -1;
    bool PlayToTheLastRound() {
        if (!f.ok || !f.RunToRoundStart() || (winner = f.AttackerClient()) < 0) return false;
        loser = 1 - winner;
        f.Kill(winner, loser);
        return f.RunToRoundEnd() && f.m().RunUntil([&] { return f.gm(0).final_round && f.gm(1).final_round; }, 120);
    }
};

TEST(MatchResults, TheRoomsWinnerIsPaidOnceAndAnotherPlayersClaimIsRefused) {
    TwoPlayers two;
    ASSERT_TRUE(two.PlayToTheLastRound());
    auto& f = two.f;
    const int winner = two.winner, loser = two.loser;
    auto& m = f.m();
    ASSERT_TRUE(m.RunUntil([&] { return !m.session(0).MatchResult().Empty() && !m.session(1).MatchResult().Empty(); }, 5));
    const auto balanceBecomes = [&](int i, int coins) { return BalanceBecomes(m, i, coins); };
    ASSERT_TRUE(balanceBecomes(winner, 250 + 70))
        << "the winner of two is paid 2 x 50 x 70 / 100: " << m.backend(winner)->player_coins;
    ASSERT_TRUE(balanceBecomes(loser, 250));
    EXPECT_EQ(f.gm(winner).rewardCoins, 70);

    // Statistics rose by what the room counted: two rounds won, one kill, one survival.
    using Stats = std::map<std::string, std::int64_t>;
    const auto statsOf = [&](int i) {
        auto stats = m.backendService()->GetStore().GetStatistics(m.backend(i)->backendID);
        return stats.Ok() ? stats.Value() : Stats{};
    };
    const Stats won{{"Wins", 2}, {"TotalKills", 1}, {"Survivals", 1}}, lost{{"Wins", 0}, {"TotalKills", 0}, {"Survivals", 0}};
    m.RunUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            return statsOf(winner) == won && statsOf(loser) == lost;
        },
        60);
    EXPECT_EQ(statsOf(winner), won);
    EXPECT_EQ(statsOf(loser), lost);
    for (int i : {0, 1})
        for (const auto& e : m.world(i).log().Entries())
            if (e.category == "backend" || e.category == "match") {
                EXPECT_EQ(e.level, LogLevel::Log) << "client " << i << ": [" << e.category << "] " << e.text;
            }

    // The loser claims the reward with its own result; the winner claims its match again.
    m.backend(loser)->MatchReward(70, m.session(loser).MatchResult());
    m.backend(winner)->MatchReward(70, m.session(winner).MatchResult());
    ASSERT_TRUE(m.RunUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            return Logged(m.world(loser), "not first in match") && Logged(m.world(winner), "was already paid");
        },
        600));
    for (int i : {0, 1}) m.backend(i)->player_coins = -1;
    EXPECT_TRUE(balanceBecomes(winner, 320));
    EXPECT_TRUE(balanceBecomes(loser, 250));
}

// A client that missed or reordered a call counts a different ranking than the room, which
// counted every call it relayed: the room's result is what the backend pays, so it is what the
// panel shows and what the client claims. Here each client's view is changed just before the
// final ranking: the winner believes it lost and the loser believes it won.
TEST(MatchResults, WhereAClientsOwnCountDiffersTheRoomsResultIsShownAndClaimed) {
    TwoPlayers two;
    ASSERT_TRUE(two.PlayToTheLastRound());
    auto& f = two.f;
    auto& m = f.m();
    const int winner = two.winner, loser = two.loser;
    m.RunUntil([] { return false; }, 1.0);  // every score call of the last round delivered
    ASSERT_EQ(f.gm(winner).rankposition, 0) << "the final ranking is drawn 2 s after the round";
    f.m().fighterOf(winner, loser)->winscore += 5;
    f.m().ownFighter(loser)->winscore += 5;

    ASSERT_TRUE(m.RunUntil([&] { return Logged(m.world(winner), "rank 1, reward 70 coins") &&
                                        Logged(m.world(loser), "rank 2, reward 0 coins"); }, 10));
    for (int i : {winner, loser})
        EXPECT_TRUE(Logged(m.world(i), "the room's signed result says rank")) << "client " << i;
    EXPECT_EQ(f.gm(winner).rankposition, 1);
    EXPECT_EQ(f.gm(winner).PlayerReward->text, "Reward Coins : 70");
    EXPECT_EQ(f.gm(loser).rankposition, 2);
    EXPECT_EQ(f.gm(loser).PlayerReward->text, "Reward Coins : 0");
    EXPECT_EQ(f.gm(loser).share_caption, "Just played a thrilling match very close to a win");

    // The winner claimed what the room said, although its own count said it lost; the loser
    // claimed nothing, although its own count said it won.
    EXPECT_TRUE(BalanceBecomes(m, winner, 320)) << m.backend(winner)->player_coins;
    EXPECT_TRUE(BalanceBecomes(m, loser, 250)) << m.backend(loser)->player_coins;
    EXPECT_FALSE(Logged(m.world(loser), "not first in match"));
}

}  // namespace
}  // namespace vantrel::testing
