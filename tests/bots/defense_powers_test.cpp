#include "bots/defense_powers.h"

#include <gtest/gtest.h>

#include "combat/defender_controller.h"
#include "common/match_fixture.h"

namespace vantrel::bots {
namespace {

// A Defender bot spends its power only when the Attacker is within the power's threat range,
// and only when the power is ready.
TEST(DefensePowerUser, PressesThePowerWhenTheAttackerComesCloseAndTheGateAllows) {
    for (int power = 0; power < game::DefenderController::kPowers; ++power) {
        testing::MatchFixture f(2, 120);
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(f.RunToRoundStart());
        int attacker = f.AttackerClient();
        ASSERT_GE(attacker, 0);
        int defender = 1 - attacker;
        game::PlayerStats* me = f.m().ownFighter(defender);
        auto* d = me->gameObject().GetComponent<game::DefenderController>();
        d->SelectOnly(power);
        game::PlayerStats* hunter = f.m().fighterOf(defender, attacker);
        Vec3 at = me->transform().position();
        DefensePowerUser user;
        hunter->transform().SetPosition(at + Vec3{20, 0, 0});
        EXPECT_FALSE(user.Update(f.m().world(defender), f.gm(defender), *me, &hunter->gameObject())) << power;
        f.m().Step(6);  // the bot looks round ten times a second
        hunter->transform().SetPosition(at + Vec3{2, 0, 0});
        EXPECT_TRUE(user.Update(f.m().world(defender), f.gm(defender), *me, &hunter->gameObject())) << power;
        f.m().Step(2);
        user.Update(f.m().world(defender), f.gm(defender), *me, &hunter->gameObject());
        EXPECT_EQ(d->used[power], 1) << game::DefenderController::PowerName(power);
        EXPECT_EQ(user.wantsJump(), power == 4);
        // Cooling down now: the bot does not press again.
        f.m().Step(10);
        EXPECT_FALSE(user.Update(f.m().world(defender), f.gm(defender), *me, &hunter->gameObject()));
    }
}

}  // namespace
}  // namespace vantrel::bots
