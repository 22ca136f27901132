/*
 * Exercises the gate between pressing a power button and the power starting. A small fixture binds
 * the arena's first defense button to a lone fighter's controller, picks a power and hands out
 * charges, then each test removes or restores one condition at a time: charge, cool-down, recharge
 * flag, role or the powerless block. Frames have to run between pressing and checking, since the
 * controller acts as the world steps. The last test repeats one press in a two-client match, where
 * the effect has to cross to the other client and the match's own bar restores the recharge.
 */
#include "combat/defender_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "combat/invisibility_cloak.h"
#include "common/match_fixture.h"
#include "engine/net/network_identity.h"
#include "fighter/solo_arena.h"

namespace vantrel::game {
namespace {

using testing::SoloArena;

// One Defender on its own, its power button bound, with charges.
struct Defender {
    // Binding, power and charges are all in place before the first frame runs, so a test starts
    // from a settled controller whose power has not been used.
    explicit Defender(int power, int charges = 3) {
        d = a.pc->gameObject().GetComponent<DefenderController>();
        d->AttachControl(button(), button());
        d->SyncDefenseType(power);
        a.stats->powerCounter = charges;
        a.Step();
    }
    DefenseFixedButton* button() { return a.gm->hud.defenseButtons[0]; }
    void Press(bool down) {
        auto* b = button()->gameObject().GetComponent<Button>();
        if (down) b->PointerDown();
        else b->PointerUp();
    }
    // One frame runs with the button down and one after its release, so code that polls once per
    // frame meets both states. Pressing and releasing without a frame between could pass unseen.
    void Tap() {
        Press(true);
        a.Step();
        Press(false);
        a.Step();
    }
    SoloArena a;
    DefenderController* d = nullptr;
};

TEST(DefenderController, EachPowerStartsItsEffectAndSpendsOneCharge) {
    struct Case {
        int power;
        std::function<bool(Defender&)> on;
    };
    // The power number also indexes `used`, so each predicate must look at the visible effect of
    // that same number: 0 cloak, 1 fast move with its trail, 2 shield, 3 hidden body, 4 raised
    // jump.
    const Case cases[] = {
        {0, [](Defender& f) { return f.a.pc->gameObject().GetComponent<Invisibility_Cloak>()->cloaked; }},
        {1, [](Defender& f) { return f.a.pc->fastMove && f.a.pc->trail->trailOn; }},
        {2, [](Defender& f) { return f.a.pc->invincible && f.a.pc->sheildCollider->activeSelf(); }},
        {3, [](Defender& f) { return !f.a.pc->bodyMesh[0]->activeSelf(); }},
        {4, [](Defender& f) { return f.a.pc->JumpHeight == f.a.pc->SuperJumpHeight; }},
    };
    for (const Case& c : cases) {
        Defender f(c.power);
        // Checked before the press as well, so that an effect already on at the start cannot pass
        // for one the press caused.
        EXPECT_FALSE(c.on(f)) << c.power;
        f.Press(true);
        f.a.Step();
        EXPECT_TRUE(c.on(f)) << DefenderController::PowerName(c.power);
        EXPECT_EQ(f.a.stats->powerCounter, 2) << c.power;
        EXPECT_EQ(f.d->count, 1);
        EXPECT_FALSE(f.d->recharged);
        EXPECT_EQ(f.d->used[c.power], 1);
    }
}

TEST(DefenderController, HoldingUsesOnceAndTheNextUseNeedsCoolDownAndRecharge) {
    Defender f(2);
    f.Press(true);
    f.a.Seconds(12);  // held through the cool-down: the recharge is still missing
    EXPECT_EQ(f.d->used[2], 1);
    EXPECT_EQ(f.d->count, 0);
    // The button is still down from the first press, so setting this flag alone is enough for a
    // second use: a held button fires again once both cool-down and recharge are satisfied.
    f.d->recharged = true;  // the match's bar has filled
    f.a.Step();
    EXPECT_EQ(f.d->used[2], 2);
    f.Press(false);
    f.a.Step();
    f.d->recharged = true;  // recharged, but the cool-down runs
    f.Tap();
    EXPECT_EQ(f.d->used[2], 2);
    EXPECT_TRUE(f.a.w->log().Contains("defense power not used: cooling down"));
    // Three charges less the two uses leaves 1, so the refused tap cost nothing.
    EXPECT_EQ(f.a.stats->powerCounter, 1);
}

TEST(DefenderController, WithoutChargesThePressDoesNothingAndNothingGoesNegative) {
    Defender f(1, 1);
    f.Tap();
    EXPECT_EQ(f.a.stats->powerCounter, 0);
    f.a.Seconds(11);
    // With the cool-down over and the recharge flag set, the empty charge counter is the only
    // thing left to refuse the next taps.
    f.d->recharged = true;
    f.Tap();
    f.Tap();
    EXPECT_EQ(f.d->used[1], 1);
    EXPECT_EQ(f.a.stats->powerCounter, 0);
    EXPECT_TRUE(f.a.w->log().Contains("defense power not used: no charge left"));
}

TEST(DefenderController, PracticeCoolsDownInThreeSecondsAndSpendsNothing) {
    Defender f(2, 0);
    f.a.profile->testmodeON = true;
    f.a.stats->playerRole = "Defender";
    f.Tap();
    EXPECT_EQ(f.d->used[2], 1);
    // At 0.02 s a frame, the second tap presses about 2.84 s after the first use and the third
    // about 3.18 s after it, one on each side of the three-second limit. The recharge flag is
    // never set by hand here.
    f.a.Seconds(2.8);
    f.Tap();
    EXPECT_EQ(f.d->used[2], 1);
    f.a.Seconds(0.3);
    f.Tap();
    EXPECT_EQ(f.d->used[2], 2);
    EXPECT_EQ(f.a.stats->powerCounter, 0);
}

TEST(DefenderController, OnlyADefenderUsesItsPower) {
    Defender f(0);
    // The three charges stay available, so only the role can explain the refusal.
    f.a.stats->playerRole = "Attacker";
    f.Tap();
    EXPECT_EQ(f.d->used[0], 0);
    EXPECT_EQ(f.a.stats->powerCounter, 3);
}

TEST(DefenderController, PowerlessBlocksTwentyFiveSecondsFromTheFirstHit) {
    Defender f(2);
    auto* id = f.a.pc->gameObject().GetComponent<net::NetworkIdentity>();
    id->RPC("DisablePlayerPower", net::Delivery::AllBuffered);
    EXPECT_TRUE(f.d->disablePowers);
    EXPECT_TRUE(f.d->VFXPowerless->activeSelf());
    f.a.Seconds(20);
    id->RPC("DisablePlayerPower", net::Delivery::AllBuffered);  // does not extend it
    f.Tap();
    EXPECT_EQ(f.d->used[2], 0);
    EXPECT_TRUE(f.a.w->log().Contains("defense power not used: powerless"));
    // The block began 20 s and one tap ago, so this wait ends just past 25 s. Had the second hit
    // restarted the time, the block would still hold for about another 20 s.
    f.a.Seconds(5.1);
    EXPECT_FALSE(f.d->disablePowers);
    EXPECT_FALSE(f.d->VFXPowerless->activeSelf());
    f.Tap();
    EXPECT_EQ(f.d->used[2], 1);

    // A fresh fixture, because the first one has already been through a block. The method is
    // called directly and has to turn an Attacker away itself.
    Defender attacker(2);
    attacker.a.stats->playerRole = "Attacker";
    attacker.d->DisablePlayerPower();
    EXPECT_FALSE(attacker.d->disablePowers);
}

TEST(DefenderController, PowerNumbersChoicesAndOrder) {
    Defender f(3);
    // Both numbers lie outside 0 to 4 and must leave the earlier choice of 3 in place.
    f.d->SyncDefenseType(7);
    f.d->SyncDefenseType(-1);
    EXPECT_TRUE(f.a.w->log().Contains("SyncDefenseType ignored: no defense power 7"));
    EXPECT_EQ(f.d->ActivePower(), 3);
    f.d->SyncDefenseType(1);  // both set: the earlier in the list wins
    // Syncing adds a power without clearing the one before, so 3 is still set here and 1 is picked
    // only for its place in the order.
    EXPECT_EQ(f.d->ActivePower(), 1);
    // The power-choice control overrides the synced power.
    f.button()->ActivateDefense("HighJump");
    f.a.Step();
    EXPECT_EQ(f.d->ActivePower(), 4);
    // The button's choice has to clear the older flags: with power 1 still set, it would win over
    // 4 by the same order.
    EXPECT_FALSE(f.d->dashMove || f.d->teleport);
    f.button()->ActivateDefense("Nonsense");
    f.a.Step();
    EXPECT_EQ(f.d->ActivePower(), 4);
}

// In a room: the Defender's press starts the power on every client, and the match's recharge
// bar gives the power back after the profile's recharge time.
TEST(DefenderControllerInMatch, PowerReachesEveryClientAndTheBarRechargesIt) {
    testing::MatchFixture f(2, 120);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    int attacker = f.AttackerClient();
    ASSERT_GE(attacker, 0);
    // Works only because the match has exactly two clients, numbered 0 and 1.
    int defender = 1 - attacker;
    auto* own = f.m().ownFighter(defender)->gameObject().GetComponent<DefenderController>();
    ASSERT_NE(own->Dbutton, nullptr) << "the match binds the power button";
    // The shield is chosen because it shows as `invincible` on the fighter's copy, which the other
    // client can be asked about.
    own->SelectOnly(2);
    int charges = f.m().ownFighter(defender)->powerCounter;
    ASSERT_GT(charges, 0);
    auto* b = own->Dbutton->gameObject().GetComponent<Button>();
    b->PointerDown();
    // Two frames give the press time to be read and the start of the power time to reach the other
    // client.
    f.m().Step(2);
    b->PointerUp();
    EXPECT_TRUE(f.m().fighterOf(attacker, defender)->playerCon->invincible) << "the shield shows on the other client";
    EXPECT_EQ(f.m().ownFighter(defender)->powerCounter, charges - 1);
    EXPECT_FALSE(own->recharged);
    float fill = f.gm(defender).fillTime;
    // The wait is bounded by the manager's own fill time plus a margin of 2, so a changed recharge
    // time needs no change here.
    f.m().RunUntil([&] { return own->recharged; }, fill + 2);
    EXPECT_TRUE(own->recharged);
    EXPECT_GE(f.m().elapsed(), 0);
}

}  // namespace
}  // namespace vantrel::game
