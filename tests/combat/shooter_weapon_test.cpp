/*
 * Checks the gun's two modes as both clients see them: holding the fist button fires separate
 * bullets, holding the kick button keeps up one beam. The buttons are worked on the Attacker's
 * client, then its weapon is compared with the copy on the Defender's client. Damage is read from
 * the Defender's health.
 */
#include "combat/shooter_weapon.h"

#include <gtest/gtest.h>

#include "arsenal_fixture.h"
#include "combat/invisibility_cloak.h"

namespace vantrel::game {
namespace {

using testing::ArmedDuel;

TEST(ShooterWeapon, HeldFistFiresEveryTenthOnEveryClientAndBulletsHurtTheDefenderAhead) {
    ArmedDuel duel(4, 4);
    ASSERT_TRUE(duel.ok);
    auto* mine = duel.On<ShooterWeapon>(duel.a, duel.a);
    auto* theirs = duel.On<ShooterWeapon>(duel.d, duel.a);
    float before = duel.defender->health;
    duel.Hold(duel.f.gm(duel.a).hud.attackerButtons[0], 0.5);
    duel.Seconds(1);
    // Half a second at one bullet every 0.1 s gives five, or six when a shot falls on both ends of
    // the hold.
    EXPECT_GE(mine->bulletsFired, 5);
    EXPECT_LE(mine->bulletsFired, 6);
    EXPECT_EQ(theirs->bulletsFired, mine->bulletsFired);
    float lost = before - duel.defender->health;
    EXPECT_GT(lost, 0) << "bullets reach the Defender in the line of aim";
    // The remainder shows that whole bullets were counted without fixing how many of them hit.
    EXPECT_EQ(static_cast<int>(lost) % 3, 0) << "3 damage a bullet";
    EXPECT_EQ(duel.DefenderSeenBy(duel.a)->health, duel.defender->health) << "both clients agree";
    EXPECT_FALSE(mine->weaponshooting);
}

TEST(ShooterWeapon, KickHoldsOneBeamThatBurnsUntilLetGo) {
    ArmedDuel duel(4, 4);
    ASSERT_TRUE(duel.ok);
    auto* mine = duel.On<ShooterWeapon>(duel.a, duel.a);
    auto* theirs = duel.On<ShooterWeapon>(duel.d, duel.a);
    float before = duel.defender->health;
    auto* kick = duel.f.gm(duel.a).hud.attackerButtons[1]->gameObject().GetComponent<Button>();
    kick->PointerDown();
    duel.Seconds(1);
    EXPECT_EQ(mine->beamsFired, 1) << "one beam for the whole hold";
    EXPECT_TRUE(mine->laserFired);
    EXPECT_TRUE(theirs->laserFired);
    ASSERT_NE(mine->LaserScript, nullptr);
    EXPECT_GT(mine->LaserScript->length, 3);
    EXPECT_LT(duel.defender->health, before) << "the beam burns the Defender it meets";
    kick->PointerUp();
    // The release needs a moment to reach the other client, so both copies are checked two frames
    // later.
    duel.f.m().Step(2);
    EXPECT_FALSE(mine->laserFired);
    EXPECT_FALSE(theirs->laserFired);
    duel.Seconds(1.2);
    EXPECT_TRUE(duel.f.m().world(duel.d).FindObjectsOfType<LaserFire>().empty()) << "the beam is gone a second later";
}

TEST(ShooterWeapon, AShieldedDefenderTakesNoBulletsAndAnyOtherWeaponFiresNothing) {
    ArmedDuel duel(4, 4);
    ASSERT_TRUE(duel.ok);
    // Sent to all clients, so the shield is up on the Attacker's copy of the Defender too.
    duel.defender->identity()->RPC("SheildStart", net::Delivery::AllBuffered);
    duel.f.m().Step(2);
    float before = duel.defender->health;
    duel.Hold(duel.f.gm(duel.a).hud.attackerButtons[0], 0.5);
    duel.Seconds(1);
    EXPECT_EQ(duel.defender->health, before);

    // The same button held just as long, with weapon 0 in place of the gun, must leave the bullet
    // count at zero.
    ArmedDuel sword(0);
    ASSERT_TRUE(sword.ok);
    sword.Hold(sword.f.gm(sword.a).hud.attackerButtons[0], 0.5);
    EXPECT_EQ(sword.On<ShooterWeapon>(sword.a, sword.a)->bulletsFired, 0);
}

}  // namespace
}  // namespace vantrel::game
