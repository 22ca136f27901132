/*
 * Checks how the player's profile turns tallies, upgrade levels and backend values into its own
 * fields. Each test gets a fresh world with a backend manager and a profile, changes one of them,
 * calls the profile and reads the result from it, the world's settings or the backend. Only the
 * last test steps a frame; the others call the methods directly.
 */
#include "profile/game_system.h"

#include <gtest/gtest.h>

#include "backend/backend_manager.h"
#include "engine/world.h"

namespace vantrel::game {
namespace {

class GameSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is made before the profile. Both pointers only refer to components of
        // objects created in the world.
        backend = world.CreateObject("BackendManager")->AddComponent<BackendManager>();
        gs = world.CreateObject("GameSystem")->AddComponent<GameSystem>();
    }
    World world;
    BackendManager* backend = nullptr;
    GameSystem* gs = nullptr;
};

// Each level whose threshold is met sends once. With no kills only entry 0 qualifies, giving level
// 0 and one send; 12 kills meet 0, 5 and 10, giving level 2 and three sends.
TEST_F(GameSystemTest, PlayerLevelSendsOncePerQualifyingLevel) {
    gs->killCount = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
    gs->survivalCount = {1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
    gs->UpdatePlayerLevel();
    EXPECT_EQ(gs->playerLevel, 0);
    EXPECT_EQ(gs->statsSends, 1);
    gs->playerKills = 12;
    // Set back so that the 3 below counts the second call alone.
    gs->statsSends = 0;
    gs->UpdatePlayerLevel();
    EXPECT_EQ(gs->playerLevel, 2);
    EXPECT_EQ(gs->statsSends, 3);
    EXPECT_EQ(backend->player_level, 2);
}

TEST_F(GameSystemTest, MatchDataAddsTalliesStoresTotalsAndSends) {
    // The arguments are wins, losses, kills and survivals, and they add up over the calls: kills
    // are 1 + 1 + 0 = 2.
    gs->UpdateMatchData(2, 0, 1, 0);
    gs->UpdateMatchData(0, 1, 1, 0);
    gs->UpdateMatchData(0, 0, 0, 1);
    EXPECT_EQ(gs->MatchWins, 2);
    EXPECT_EQ(gs->MatchLose, 1);
    EXPECT_EQ(gs->playerKills, 2);
    EXPECT_EQ(gs->playerSurvives, 1);
    EXPECT_EQ(world.settings().GetInt("match_won_"), 2);
    EXPECT_EQ(world.settings().GetInt("match_lost_"), 1);
    EXPECT_EQ(world.settings().GetInt("player_kill_score"), 2);
    EXPECT_EQ(world.settings().GetInt("player_survival_score"), 1);
    EXPECT_EQ(backend->player_wins, 2);
    EXPECT_EQ(gs->TotalMatches, 0);  // only copied and sent back
}

TEST_F(GameSystemTest, UpgradeLevelsOutsideTheirRangeLeaveValues) {
    gs->healthFactor = {100, 110, 120, 130, 140, 150, 160, 170, 180, 190};
    gs->damageFactor = {10, 12, 14, 16, 18, 20, 22, 24, 26, 28};
    gs->speed = {6, 6.5f, 7, 7.5f, 8, 8.5f, 9, 9.5f, 10, 10.5f};
    gs->rechargeFactor = {40, 36, 32, 28, 24, 20, 16, 12, 8, 4};
    gs->ultimateFactor = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Levels count from one: health level 3 reads entry 2, which is 120. Levels 0 and 11 lie
    // outside the ten entries and change nothing.
    gs->UpdatePlayerUpgrades(3, 0, 11);
    EXPECT_FLOAT_EQ(gs->playerHealth, 120);
    EXPECT_EQ(gs->playerDamage, 10);  // the starting value
    EXPECT_FLOAT_EQ(gs->playerSpeed, 6);
    struct Case {
        int time, count;
        float recharge;
        int power;
    };
    // The two levels are judged separately: time 0 keeps the recharge at 40 while count 9 still
    // sets the power to 9. A count of 10 leaves the power at 3.
    for (Case c : {Case{1, 3, 40, 3}, Case{10, 4, 4, 4}, Case{0, 9, 40, 9}, Case{11, 10, 40, 3}}) {
        // Both values are reset in each round, or the 4 set by the second case would still be
        // there in the third.
        gs->rechargeTime = 40;
        gs->powerCount = 3;
        gs->UpdateWeaponUpgrades(c.time, c.count);
        EXPECT_FLOAT_EQ(gs->rechargeTime, c.recharge) << c.time;
        EXPECT_EQ(gs->powerCount, c.power) << c.count;
    }
    // An absent power level becomes 3, stored.
    gs->GetWeaponStats();
    EXPECT_EQ(world.settings().GetInt("weapon_power_count"), 3);
}

TEST_F(GameSystemTest, VersionCheckShowsHidesOrLeavesTheUpdatePanel) {
    GameObject* panel = world.CreateObject("UpdateGame_Panel");
    gs->updateGamePanel = panel;
    struct Case {
        float published;
        bool before, after;
    };
    // This build is version 1.0.
    for (Case c : {Case{1.5f, false, true}, Case{1.0f, true, false}, Case{0.5f, true, true}, Case{0.5f, false, false}}) {
        // For 1.5 and 1.0 the panel starts in the opposite state, so the call must change it; the
        // older 0.5 is tried from both states and must leave each.
        panel->SetActive(c.before);
        backend->gameVersion = c.published;
        gs->GetVersionCode();
        EXPECT_EQ(panel->activeSelf(), c.after) << c.published;
    }
}

TEST_F(GameSystemTest, StartCopiesTheBackendValues) {
    backend->player_wins = 7;
    backend->player_coins = 420;
    backend->matchTimer = 90;
    // The backend values are set before this second profile exists, and the frame after it lets
    // the profile start and copy them.
    auto* fresh = world.CreateObject("GameSystem2")->AddComponent<GameSystem>();
    world.Frame(0.02f);
    EXPECT_EQ(world.Instance<GameSystem>(), fresh);  // the newer profile replaced the older
    EXPECT_EQ(fresh->MatchWins, 7);
    EXPECT_EQ(fresh->playerCoins, 420);
    EXPECT_EQ(fresh->game_match_timer, 90);
}

}  // namespace
}  // namespace vantrel::game
