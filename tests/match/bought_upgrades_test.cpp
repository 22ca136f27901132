// Upgrades bought in the menu are the fighter's values in the next match, on every client.

#include <gtest/gtest.h>

#include <map>

#include "bots/local_match.h"
#include "combat/attack_controller.h"
#include "combat/hit_box.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::testing {
namespace {

TEST(BoughtUpgrades, ReachTheFightersOfTheNextMatchThroughTheProfile) {
    bots::LocalMatchOptions o;
    o.players = 2;
    o.matchSeconds = 20;
    bots::LocalMatch m(o);
    ASSERT_TRUE(m.loggedIn(0));
    // Player 1 buys a health and a recharge step with the guest grant; player 2 buys nothing.
    ASSERT_TRUE(m.RunUntil([&] { return m.profile(0) && m.profile(0)->playerCoins >= 225; }, 10));
    game::GameSystem& gs = *m.profile(0);
    gs.IncrementBar("strength");
    gs.IncrementBar("recharge");
    gs.IncrementBar("damage");
    ASSERT_EQ(gs.upgradesBought, 3);
    EXPECT_FLOAT_EQ(gs.playerHealth, 110);
    EXPECT_FLOAT_EQ(gs.rechargeTime, 37);
    EXPECT_TRUE(m.world(0).settings().HasKey("upgrade_strength_"));

    ASSERT_TRUE(m.ConnectAll() && m.JoinRoom() && m.LoadArena("Map2"));
    ASSERT_TRUE(m.RunUntil([&] { return m.manager(0) && m.manager(0)->startmatch; }, 60));
    for (int viewer = 0; viewer < 2; ++viewer) {
        SCOPED_TRACE("as client " + std::to_string(viewer + 1) + " sees them");
        game::PlayerStats* bought = m.fighterOf(viewer, 0);
        game::PlayerStats* plain = m.fighterOf(viewer, 1);
        ASSERT_TRUE(bought && plain);
        EXPECT_FLOAT_EQ(bought->startHealth, 110);
        EXPECT_FLOAT_EQ(plain->startHealth, 100);
    }
    EXPECT_FLOAT_EQ(m.manager(0)->fillTime, 37);  // the power bar recharges faster
    EXPECT_FLOAT_EQ(m.manager(1)->fillTime, 40);
    // Used by this match: a later menu starts from the tuning again.
    EXPECT_FALSE(m.world(0).settings().HasKey("upgrade_strength_"));

    // Each player's blows deal its own profile's damage while it is the Attacker.
    std::map<int, int> blowDamage;
    m.RunUntil(
        [&] {
            for (int i = 0; i < 2; ++i) {
                game::PlayerStats* own = m.ownFighter(i);
                auto* attack = own ? own->gameObject().GetComponent<game::AttackController>() : nullptr;
                if (own && own->playerRole == "Attacker" && m.manager(i)->startmatch && attack && !attack->hitbox.empty() &&
                    attack->hitbox[0])
                    blowDamage[i] = attack->hitbox[0]->damageAmount;
            }
            return blowDamage.size() == 2 || m.manager(0)->final_round;
        },
        120);
    EXPECT_EQ(blowDamage, (std::map<int, int>{{0, 12}, {1, 10}}));
}

}  // namespace
}  // namespace vantrel::testing
