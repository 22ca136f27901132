// The winner's reward and everybody's statistics, paid on the room's signed result: several
// clients in one process over the in-process room service and the embedded backend.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend/backend_manager.h"
#include "common/match_fixture.h"
#include "services/backend/backend_service.h"

namespace vantrel::testing {
namespace {

bool Logged(World& world, const std::string& part) {
    for (const auto& e : world.log().Entries())
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}

TEST(MatchResults, TheRoomsWinnerIsPaidOnceAndAnotherPlayersClaimIsRefused) {
    MatchFixture f(2, 20);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    const int winner = f.AttackerClient();
    ASSERT_GE(winner, 0);
    const int loser = 1 - winner;
    f.Kill(winner, loser);  // round 1: the Attacker wins
    ASSERT_TRUE(f.RunToRoundEnd());
    // Round 2: the other attacks and the clock runs out on a Defender still standing.
    ASSERT_TRUE(f.m().RunUntil([&] { return f.gm(0).final_round && f.gm(1).final_round; }, 120));
    auto& m = f.m();
    ASSERT_TRUE(m.RunUntil([&] { return !m.session(0).MatchResult().Empty() && !m.session(1).MatchResult().Empty(); }, 5));
    // The backend answers on its own threads: ask for the balance now and then, giving it time.
    const auto balanceBecomes = [&](int i, int coins) {
        int frame = 0;
        return m.RunUntil(
            [&] {
                if (frame++ % 50 == 0) m.backend(i)->GetCoinBalance();
                if (m.backend(i)->player_coins == coins) return true;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                return false;
            },
            600);
    };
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
            if (e.category == "backend" || e.category == "match")
                EXPECT_EQ(e.level, LogLevel::Log) << "client " << i << ": [" << e.category << "] " << e.text;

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

}  // namespace
}  // namespace vantrel::testing
