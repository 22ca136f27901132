/*
 * Plays the Attacker's area special and the sword's ground spikes through the real buttons. A
 * special takes two taps of the same button, the first to arm and aim and the second to release,
 * and it costs one charge and starts a recharge. CastAtTheDefender wraps that sequence for the
 * SpecialAttack tests, which then look at the effect, the patch left behind or the recharge state.
 */
#include "combat/ultimate_attack.h"

#include <gtest/gtest.h>

#include "combat/attack_collision.h"
#include "combat_fixture.h"

namespace vantrel::game {
namespace {

using testing::Duel;

// Arms the special, lets the marker settle, puts the Defender under it and releases.
void CastAtTheDefender(Duel& duel) {
    duel.Tap(duel.AttackerButton(3));
    duel.Seconds(0.3);
    // The Defender is brought to the marker instead of the marker being steered, so the cast lands
    // on it wherever the aim happens to point.
    Vec3 mark = duel.Special().hit.point;
    duel.Place(duel.d, mark, 0);
    duel.Seconds(0.6);
    duel.Tap(duel.AttackerButton(3));
}

TEST(SpecialAttack, EachAreaCastStartsItsEffectOnTheDefender) {
    struct Case {
        int weapon;
        // A pointer to member lets each row name the flag its weapon must set; it is read below
        // with ->*.
        bool PlayerController::*effect;
    };
    for (Case c : {Case{0, &PlayerController::freezeMove}, Case{1, &PlayerController::slowMove},
                   Case{2, &PlayerController::smashFall}}) {
        Duel duel(2, c.weapon);
        ASSERT_TRUE(duel.ok);
        duel.Draw();
        duel.FaceOff(6);
        int charges = duel.Own(duel.a)->powerCounter;
        // With no charges the button does nothing, and the checks below would fail for the wrong
        // reason.
        ASSERT_GT(charges, 0);
        CastAtTheDefender(duel);
        duel.Seconds(0.5);
        EXPECT_EQ(duel.Special().castsReleased, 1);
        EXPECT_FALSE(duel.Special().recharged);
        EXPECT_EQ(duel.Own(duel.a)->powerCounter, charges - 1);
        // The effect's call reached the Defender's own client, which moves it.
        EXPECT_TRUE(duel.Own(duel.d)->playerCon->*c.effect) << "weapon " << c.weapon;
    }
}

TEST(SpecialAttack, TheAxeLeavesAWaterPatchOnEveryClientThreeSecondsLater) {
    Duel duel(2, 1);
    ASSERT_TRUE(duel.ok);
    duel.Draw();
    duel.FaceOff(6);
    CastAtTheDefender(duel);
    // Looking at 2.5 s and again at 3.5 s after the release brackets the three seconds.
    duel.Seconds(2.5);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(duel.f.m().world(i).Find("WaterPatch"), nullptr);
    duel.Seconds(1.0);
    for (int i = 0; i < 2; ++i) EXPECT_NE(duel.f.m().world(i).Find("WaterPatch"), nullptr) << i;
}

TEST(SpecialAttack, TheRechargeBarMarksItReadyAndWithoutChargesTheButtonIsInert) {
    Duel duel(2, 0);
    ASSERT_TRUE(duel.ok);
    duel.Draw();
    duel.FaceOff(6);
    auto& gm = duel.f.gm(duel.a);
    float fill = gm.fillTime;
    ASSERT_GT(fill, 0);
    EXPECT_TRUE(duel.Special().recharged);
    duel.Seconds(2);
    EXPECT_FLOAT_EQ(gm.leftTime, 0) << "the bar stays still until a special is used";
    CastAtTheDefender(duel);
    duel.Seconds(1);
    EXPECT_FALSE(duel.Special().recharged);
    // A tap while recharging is dropped.
    duel.Tap(duel.AttackerButton(3));
    duel.Seconds(1);
    EXPECT_FALSE(duel.Special().aiming());
    // A full fillTime on top of the 2 s already gone is sure to outlast the recharge.
    duel.Seconds(fill);
    EXPECT_TRUE(duel.Special().recharged);
    EXPECT_FLOAT_EQ(gm.leftTime, 0);

    // The special is recharged at this point, so only the missing charges can stop the two taps.
    // Had they worked, castsReleased would be 2; it stays at 1 from the cast above.
    duel.Own(duel.a)->powerCounter = 0;
    duel.Tap(duel.AttackerButton(3));
    duel.Seconds(0.5);
    duel.Tap(duel.AttackerButton(3));
    duel.Seconds(0.5);
    EXPECT_EQ(duel.Special().castsReleased, 1);
    EXPECT_FALSE(duel.Special().aiming());
}

TEST(SwordSmash, SpikesRunAheadAndHurtTheDefenderInTheirLineOnce) {
    Duel duel(3, 0);
    ASSERT_TRUE(duel.ok);
    duel.Draw();
    duel.FaceOff(2.2f);
    float before = duel.DefenderHealth();
    duel.Tap(duel.RollButton());
    duel.Seconds(1.5);
    float lost = before - duel.DefenderHealth();
    EXPECT_GT(lost, 0);
    // How many spikes connect is left open: two of them would take 10, and 10 % 5 is still 0.
    EXPECT_EQ(static_cast<int>(lost) % 5, 0) << "5 points a spike";
    EXPECT_EQ(duel.Copy(duel.a, duel.d)->lastBlow.with, "the sword's ground spikes");
    // Reported by the Attacker's client only.
    for (int i = 0; i < 3; ++i) {
        if (i == duel.a) continue;
        // If the watching clients reported contacts as well, one spike could be counted up to
        // three times here.
        for (auto* c : duel.Copy(i, duel.a)->gameObject().GetComponentsInChildren<AttackCollision>(true))
            EXPECT_EQ(c->contactsReported, 0) << "client " << i;
    }
}

}  // namespace
}  // namespace vantrel::game
