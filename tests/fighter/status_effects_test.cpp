/*
 * Checks how long each status effect lasts, what it changes and how overlapping effects interfere.
 * Effects are started mostly by remote call on a SoloArena's fighter, and simulated seconds are
 * then stepped to just before and just after the expected end. The recurring rule is that an
 * effect's end timer is not cancelled: one started earlier still fires later and ends whatever
 * effect of its kind is active then. The teleport tests instead trim the arena's telepoints, so
 * the destination is known in advance.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/net/network_identity.h"
#include "solo_arena.h"

namespace vantrel::game {
namespace {

using testing::SoloArena;

// Effects start through their remote calls, as the weapons send them.
void Call(SoloArena& a, const char* name) {
    // Reaches the local fighter before returning, so callers may check the effect without stepping
    // a frame.
    a.pc->gameObject().GetComponent<net::NetworkIdentity>()->RPC(name, net::Delivery::AllBuffered);
}

// Checks each effect about 0.08 s before its time and 0.12 s after it. For 20 s that means 0.02 +
// 19.9 = 19.92 s, still on, then 20.12 s, over. A new arena per case keeps timers of one effect
// out of the next.
TEST(PlayerControllerEffects, EachEffectLastsItsTimeAndThenEnds) {
    struct Case {
        const char* call;
        // Tells whether the effect is fully on; for some this joins the flag with its visible
        // object, so both must end together.
        std::function<bool(PlayerController&)> on;
        double seconds;
    };
    const Case cases[] = {
        {"FreezePlayer", [](PlayerController& p) { return p.freezeMove && p.VFXLock->activeSelf(); }, 20},
        {"SlowPlayer", [](PlayerController& p) { return p.slowMove; }, 20},
        {"HammerFall", [](PlayerController& p) { return p.smashFall; }, 13},
        {"PlayerInjured", [](PlayerController& p) { return p.injuredMove; }, 10},
        {"StartSpinning", [](PlayerController& p) { return p.daggerSpin; }, 12},
        {"TrailEffectState", [](PlayerController& p) { return p.fastMove && p.trail->trailOn; }, 12},
        {"SheildStart", [](PlayerController& p) { return p.invincible && p.sheildCollider->activeSelf(); }, 12},
    };
    for (const Case& c : cases) {
        SoloArena a;
        Call(a, c.call);
        a.Step();
        EXPECT_TRUE(c.on(*a.pc)) << c.call;
        a.Seconds(c.seconds - 0.1);
        EXPECT_TRUE(c.on(*a.pc)) << c.call << " ended early";
        a.Seconds(0.2);
        EXPECT_FALSE(c.on(*a.pc)) << c.call << " did not end";
        EXPECT_FLOAT_EQ(a.anim().speed(), 1) << c.call;
    }
}

// The second chain comes at 5 s, while the first still holds, and is ignored. At 20.12 s the chain
// is over, where a restarted one would last until 25 s.
TEST(PlayerControllerEffects, ChainShowsAndClearsItsLookAndASecondChainDoesNotExtendIt) {
    SoloArena a;
    Call(a, "FreezePlayer");
    EXPECT_TRUE(a.anim().GetBool("Chained"));
    a.Step();
    EXPECT_TRUE(a.anim().IsInState(2, "Chained"));
    a.Seconds(5);
    Call(a, "FreezePlayer");
    a.Seconds(15.1);  // 20 s after the first
    EXPECT_FALSE(a.pc->freezeMove);
    EXPECT_FALSE(a.pc->VFXLock->activeSelf());
    EXPECT_FALSE(a.anim().GetBool("Chained"));
    a.Seconds(6);  // the second call left no timer of its own to spoil a later chain
    EXPECT_FALSE(a.pc->freezeMove);
}

// HitFallFreeze sets the same freezeMove flag for 5 s without the chain's look. A chain arriving
// meanwhile is dropped, so the freeze ends at 5 s and not at 20 s.
TEST(PlayerControllerEffects, FreezeAfterAThrownHitLeavesTheChainAlone) {
    SoloArena a;
    a.pc->HitFallFreeze();
    EXPECT_TRUE(a.pc->freezeMove);
    EXPECT_FALSE(a.pc->VFXLock->activeSelf());
    Call(a, "FreezePlayer");  // already frozen: no chain
    EXPECT_FALSE(a.anim().GetBool("Chained"));
    a.Seconds(5.1);
    EXPECT_FALSE(a.pc->freezeMove);
}

// Entering starts a 20 s timer and leaving starts another, with neither replacing the other.
// Entered at 0 and left at 5, they fire at 20 and 25 s. The second entry at 20.1 s is therefore
// cut off at 25 s after only 4.9 s.
TEST(PlayerControllerEffects, SlowEndsTwentySecondsAfterEnteringAndLeavingAddsATimer) {
    SoloArena a;
    Call(a, "SlowPlayer");
    EXPECT_FLOAT_EQ(a.anim().speed(), 0.75f);
    a.Seconds(5);
    Call(a, "DisableSlow");  // left the ice after 5 s
    a.Seconds(14.9);
    EXPECT_TRUE(a.pc->slowMove);
    a.Seconds(0.2);
    EXPECT_FALSE(a.pc->slowMove);  // 20 s after entering, not after leaving
    Call(a, "SlowPlayer");         // on the ice again at 20 s
    a.Seconds(4.9);
    EXPECT_FALSE(a.pc->slowMove);  // the timer of the exit at 5 s ended this one at 25 s
}

// Entering the slow sets the animator to 0.75, and moving under it sets 0.5. Full stick gives
// MoveSpeed 0.15 instead of the run's 6, and letting go brings it to 0.
TEST(PlayerControllerEffects, SlowedFighterWalksAtPointOneFiveWithHalfSpeedAnimation) {
    SoloArena a;
    Call(a, "SlowPlayer");
    a.stick->SetInput(0, 1);
    a.Step(3);
    EXPECT_FLOAT_EQ(a.pc->MoveSpeed, 0.15f);
    EXPECT_FLOAT_EQ(a.anim().speed(), 0.5f);
    EXPECT_NEAR(a.HorizontalSpeed(), 0.15f, 1e-4f);
    a.stick->SetInput(0, 0);
    a.Step(2);
    EXPECT_FLOAT_EQ(a.pc->MoveSpeed, 0);
}

// superJumpAnimSpeed is set before the call because the effect copies it into jumpAnimSpeed.
// Afterwards JumpHeight is set to the fixed value 60 and jumpAnimSpeed to 0.5.
TEST(PlayerControllerEffects, HighJumpEndsWithJumpHeightSixtyAndTheOldAnimationSpeed) {
    SoloArena a;
    a.pc->superJumpAnimSpeed = 0.8f;
    Call(a, "HighJumpActivate");
    EXPECT_FLOAT_EQ(a.pc->JumpHeight, 500);
    EXPECT_FLOAT_EQ(a.pc->jumpAnimSpeed, 0.8f);
    a.Seconds(14.1);
    EXPECT_FLOAT_EQ(a.pc->JumpHeight, 60);
    EXPECT_FLOAT_EQ(a.pc->jumpAnimSpeed, 0.5f);
}

// MasterDisable clears the flags at 5 s but leaves the running timers alone. The chain from 0 s
// still fires at 20 s and ends the one begun at 10 s, which would otherwise hold until 30 s.
TEST(PlayerControllerEffects, MasterDisableRevivesAndUnchainsButOlderTimersStillFire) {
    SoloArena a;
    Call(a, "FreezePlayer");
    Call(a, "PlayerInjured");
    Call(a, "TrailEffectState");
    a.pc->dead = true;
    a.Seconds(5);
    Call(a, "MasterDisable");
    EXPECT_FALSE(a.pc->freezeMove);
    EXPECT_FALSE(a.pc->VFXLock->activeSelf());
    EXPECT_FALSE(a.pc->injuredMove);
    EXPECT_FALSE(a.pc->fastMove);
    EXPECT_FALSE(a.pc->dead);
    EXPECT_TRUE(a.anim().GetBool("Revive"));
    EXPECT_FALSE(a.pc->sheildCollider->activeSelf());
    a.Seconds(5);
    Call(a, "FreezePlayer");  // a new chain at 10 s
    EXPECT_TRUE(a.pc->freezeMove);
    a.Seconds(10.1);  // the first chain's timer, due at 20 s, ends the new chain too
    EXPECT_FALSE(a.pc->freezeMove);
}

// Neither button gets a PointerUp here, so the cleared flags can only come from MasterDisable.
// Without that the fighter would go on rolling or jumping by itself after the reset.
TEST(PlayerControllerEffects, MasterDisableLetsGoOfTheOwnersButtons) {
    SoloArena a;
    a.Press(a.roll(), true);
    a.Press(a.jump(), true);
    a.Step();
    a.pc->WeaponActivated();
    a.pc->MasterDisable();
    EXPECT_FALSE(a.roll()->rollover);
    EXPECT_FALSE(a.jump()->jumping);
    EXPECT_TRUE(a.pc->UnArmed);
}

// Leaves only the first `keep` teleport points of the arena in play.
void KeepTelepoints(SoloArena& a, std::size_t keep) {
    auto points = a.w->FindGameObjectsWithTag("telepoints");
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_GE(points.size(), 3u);
    // Switched-off points drop out of the tag search, so a teleport can pick only from the first
    // `keep`.
    for (std::size_t i = keep; i < points.size(); ++i) points[i]->SetActive(false);
}

// Two hops make one teleport, and with a single point both land there. 35 frames, 0.7 s, cover the
// last reappearance at 0.6 s.
TEST(PlayerControllerEffects, TeleportWithOnePointBlinksInPlaceAtThatPoint) {
    SoloArena a;
    KeepTelepoints(a, 1);
    Vec3 point = a.w->FindWithTag("telepoints")->transform().position();
    Call(a, "TeleportStart");
    EXPECT_FALSE(a.pc->bodyMesh[0]->activeSelf());
    std::vector<bool> visible;
    for (int i = 0; i < 35; ++i) {
        a.Step();
        visible.push_back(a.pc->bodyMesh[0]->activeSelf());
    }
    EXPECT_NEAR(a.body().position().x, point.x, 0.05f);
    EXPECT_NEAR(a.body().position().z, point.z, 0.05f);
    EXPECT_TRUE(visible.back());
    EXPECT_EQ(a.pc->teleportFX->playCount, 3);
    // Hidden, shown at 0.3 s, hidden at 0.4 s, shown for good at 0.6 s.
    int changes = 0;
    // Each change of visibility adds 1. The first sample is already hidden, so shown, hidden,
    // shown gives 3.
    for (std::size_t i = 1; i < visible.size(); ++i) changes += visible[i] != visible[i - 1];
    EXPECT_EQ(changes, 3);
}

// With two points the draw can only yield the first one. Each run discards 0 to 3 random values
// beforehand to show that the result does not hang on the generator's state. The position is read
// after the first hop and again after the second.
TEST(PlayerControllerEffects, TeleportWithTwoPointsLandsOnTheFirstBothTimes) {
    for (int run = 0; run < 4; ++run) {
        SoloArena a;
        KeepTelepoints(a, 2);
        Vec3 first = a.w->FindGameObjectsWithTag("telepoints")[0]->transform().position();
        for (int r = 0; r < run; ++r) a.w->random().Value();  // other draws, same answer
        Call(a, "TeleportStart");
        a.Seconds(0.15);
        EXPECT_NEAR(a.body().position().x, first.x, 0.05f);
        a.Seconds(0.6);
        EXPECT_NEAR(a.body().position().x, first.x, 0.05f);
        EXPECT_NEAR(a.body().position().z, first.z, 0.05f);
    }
}

// With no destination the blink still plays out, the body stays put and is visible again by 0.8 s,
// and the log names the tag that found nothing.
TEST(PlayerControllerEffects, TeleportWithoutPointsBlinksWhereItStandsAndSaysSo) {
    SoloArena a;
    KeepTelepoints(a, 0);
    Vec3 at = a.body().position();
    Call(a, "TeleportStart");
    a.Seconds(0.8);
    EXPECT_NEAR(Distance(a.body().position(), at), 0, 0.01f);
    EXPECT_TRUE(a.pc->bodyMesh[0]->activeSelf());
    EXPECT_TRUE(a.w->log().Contains("telepoints"));
}

// The dagger starts at angles that differ from daggerAngles1, so ending at 0, 90 proves the pose
// was restored and not merely left alone.
TEST(PlayerControllerEffects, DaggerSpinEndsWithTheSoundStoppedAndTheDaggersAtRest) {
    SoloArena a;
    GameObject* dagger = a.w->CreateObject("HandDagger", &a.pc->gameObject());
    a.pc->handDagger1 = dagger;
    a.pc->daggerAngles1 = {0, 90, 0};
    dagger->transform().SetLocalEulerAngles({45, 10, 0});
    Call(a, "StartSpinning");
    EXPECT_TRUE(a.stats->DaggerSpin->isPlaying());
    a.Seconds(12.1);
    EXPECT_FALSE(a.pc->daggerSpin);
    EXPECT_FALSE(a.stats->DaggerSpin->isPlaying());
    EXPECT_NEAR(dagger->transform().localEulerAngles().y, 90, 0.01f);
    EXPECT_NEAR(dagger->transform().localEulerAngles().x, 0, 0.01f);
}

}  // namespace
}  // namespace vantrel::game
