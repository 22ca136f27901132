/*
 * Drives one fighter in a hand-stepped SoloArena and checks how stick, button, wall and ground
 * input turn into speed, animator state and position. Each test builds its own arena, sets input
 * first and then steps, because the controller reacts to input while a frame runs. Speeds are
 * checked a frame late on purpose: a frame moves the body with the MoveSpeed left by the one
 * before. The jump tests share Jump, which records a whole jump so that states, take-off time and
 * peak can be judged afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fighter/ground_trigger.h"
#include "fighter/wall_barrier.h"
#include "solo_arena.h"

namespace vantrel::game {
namespace {

using testing::SoloArena;

// The body has engine gravity switched off, yet after the arena's first steps it must rest within
// 0.02 of the ground at y 0.
TEST(PlayerController, StartsOnTheGroundWithASimulatedBodyAndLockedRotation) {
    SoloArena a;
    EXPECT_TRUE(a.pc->isGrounded());
    EXPECT_FALSE(a.pc->rd->isKinematic);
    EXPECT_FALSE(a.pc->rd->useGravity);
    EXPECT_EQ(a.pc->rd->constraints, Lock::Rotation);
    EXPECT_NEAR(a.body().position().y, 0, 0.02f);
    EXPECT_TRUE(a.body().gameObject().CompareTag("Player"));
}

// A stick at 0.75 belongs to neither gait, so MoveSpeed and the animator flag stay as the last
// gait left them, while the stick still scales the velocity: 3 x 0.75 = 2.25 after a walk, 6 x
// 0.75 = 4.5 after a run. Both cases are needed, since the same stick gives two different speeds
// depending on history.
TEST(PlayerController, StickAtExactlyThreeQuartersKeepsSpeedAndAnimator) {
    struct Case {
        float before;
        float speed;  // MoveSpeed the previous stick left
        const char* gait;
    };
    for (Case c : {Case{0.5f, 3, "Walk"}, Case{1.0f, 6, "Run"}}) {
        SoloArena a;
        a.stick->SetInput(0, c.before);
        a.Step(20);
        ASSERT_FLOAT_EQ(a.pc->MoveSpeed, c.speed) << c.gait;
        a.stick->SetInput(0, 0.75f);
        for (int i = 0; i < 10; ++i) {
            a.Step();
            EXPECT_FLOAT_EQ(a.pc->MoveSpeed, c.speed) << c.gait;
            EXPECT_TRUE(a.anim().GetBool(c.gait)) << c.gait;
            EXPECT_NEAR(a.HorizontalSpeed(), c.speed * 0.75f, 1e-4f) << c.gait;
        }
    }
}

// Pins the order inside a frame: velocity is set from the old MoveSpeed before the gait updates
// it. Half stick at walk speed gives 0.5 x 3 = 1.5, the first full-stick frame gives 1 x 3, and
// the next one gives the run's 6. Swapping the two steps would break the middle value.
TEST(PlayerController, FirstRunFrameMovesAtThePreviousFramesWalkSpeed) {
    SoloArena a;
    a.stick->SetInput(0, 0.5f);
    a.Step(20);
    EXPECT_NEAR(a.HorizontalSpeed(), 1.5f, 1e-4f);
    a.stick->SetInput(0, 1);
    a.Step();
    EXPECT_NEAR(a.HorizontalSpeed(), 3.0f, 1e-4f);  // the walk's MoveSpeed, full stick
    EXPECT_FLOAT_EQ(a.pc->MoveSpeed, a.profile->playerSpeed);
    EXPECT_TRUE(a.anim().GetBool("Run"));
    a.Step();
    EXPECT_NEAR(a.HorizontalSpeed(), a.profile->playerSpeed, 1e-4f);
}

TEST(PlayerController, WalkRunAndIdleRowsSetTheirGaitAndSpeed) {
    SoloArena a;
    a.stick->SetInput(0, 0.3f);
    a.Step(30);
    EXPECT_TRUE(a.anim().IsInState(0, "Walk"));
    EXPECT_FALSE(a.anim().GetBool("Idle"));
    a.pc->TrailEffectState();  // fast move: run at 8, animator at 3
    a.stick->SetInput(0, 1);
    a.Step(2);
    EXPECT_FLOAT_EQ(a.pc->MoveSpeed, 8);
    EXPECT_FLOAT_EQ(a.anim().speed(), 3);
    EXPECT_TRUE(a.anim().IsInState(0, "Run"));
    a.stick->SetInput(0, 0);
    // Two frames are needed to stop: the first still runs with the old MoveSpeed, the second uses
    // the idle row's.
    a.Step(2);
    EXPECT_TRUE(a.anim().IsInState(0, "Idle"));
    EXPECT_NEAR(a.HorizontalSpeed(), 0, 1e-5f);
}

// Freezing stops movement but not turning. The position is sampled two frames after the freeze so
// the leftover walking step does not count as drift. In the following second the fighter must turn
// more than 60 of the 90 degrees towards the stick, which leaves room for a smoothed turn.
TEST(PlayerController, FrozenDefenderTurnsWithTheStickButDoesNotMove) {
    SoloArena a;
    a.stick->SetInput(0, 0.5f);
    a.Step(10);
    a.pc->FreezePlayer();
    a.Step(2);  // the frame after the freeze still moves at the speed the walk left
    Vec3 at = a.body().position();
    float yaw = a.body().eulerAngles().y;
    a.stick->SetInput(1, 0);  // hard right
    a.Step(50);
    EXPECT_NEAR(Distance(a.body().position(), at), 0, 1e-4f);
    EXPECT_FLOAT_EQ(a.pc->MoveSpeed, 0);
    EXPECT_GT(mathf::DeltaAngle(yaw, a.body().eulerAngles().y), 60);
}

// Holding the button must repeat the roll at the pace of a 1.5 s lock. In 3.4 s that allows rolls
// at about 0, 1.5 and 3.0 s, so three.
TEST(PlayerController, HeldRollButtonRollsOnceThenAgainAfterTheLock) {
    SoloArena a;
    a.stick->SetInput(0, 0.5f);
    a.Step(10);
    a.Press(a.roll(), true);
    std::vector<double> rolls;
    for (int i = 0; i < 170; ++i) {  // 3.4 s
        a.Step();
        // Counts frames, not rolls, so the size check also proves that the flag is up for a single
        // frame per roll.
        if (a.anim().GetBool("Roll")) rolls.push_back(a.w->time().time);
    }
    ASSERT_EQ(rolls.size(), 3u);
    for (std::size_t i = 1; i < rolls.size(); ++i) {
        EXPECT_GE(rolls[i] - rolls[i - 1], 1.5 - 1e-6);
        EXPECT_LE(rolls[i] - rolls[i - 1], 1.5 + 2 * SoloArena::kFrame);
    }
    EXPECT_TRUE(a.pc->RollOnce);
    a.Press(a.roll(), false);
}

TEST(PlayerController, StandingStillTheRollButtonDoesNotRoll) {
    SoloArena a;
    a.Press(a.roll(), true);
    a.Step(20);
    EXPECT_FALSE(a.pc->RollOnce);
    EXPECT_FALSE(a.anim().GetBool("Roll"));
}

// With no buttons bound the stick neither moves nor turns the body, though MoveSpeed still reads
// 3, so that field alone does not tell whether the fighter is moving. Binding the buttons again
// brings movement back without touching the stick.
TEST(PlayerController, WithoutBoundButtonsTheFighterDoesNotMoveOrTurn) {
    SoloArena a;
    a.pc->ChangeController(nullptr, nullptr);
    Vec3 at = a.body().position();
    Quat facing = a.body().rotation();
    a.stick->SetInput(0.6f, 0.6f);
    a.Step(50);
    EXPECT_NEAR(Distance(a.body().position(), at), 0, 1e-5f);
    EXPECT_EQ(a.body().rotation(), facing);
    EXPECT_FLOAT_EQ(a.pc->MoveSpeed, 3);
    a.BindButtons();
    a.Step(20);
    EXPECT_GT(Distance(a.body().position(), at), 0.3f);
}

// The knockdown lasts 13 s, so it is checked at 12.9 s and again at 13.4 s. The stick is held
// throughout, which shows that the held input takes effect by itself once the fall ends.
TEST(PlayerController, KnockedDownFighterIgnoresTheStickForThirteenSeconds) {
    SoloArena a;
    a.pc->HammerFall();
    EXPECT_TRUE(a.anim().IsInState(2, "FallDown"));
    a.stick->SetInput(0, 1);
    Vec3 at = a.body().position();
    a.Seconds(12.9);
    EXPECT_TRUE(a.pc->smashFall);
    EXPECT_NEAR(Distance(a.body().position(), at), 0, 1e-4f);
    a.Seconds(0.5);
    EXPECT_FALSE(a.pc->smashFall);
    a.Seconds(0.5);
    EXPECT_GT(Distance(a.body().position(), at), 0.5f);
}

// Follows one jump frame by frame: which states the animator went through, when the body left
// the ground and how high it got.
struct JumpTrace {
    // Consecutive repeats are collapsed, so this holds the order of states and not how long each
    // lasted.
    std::vector<std::string> states;
    // Times are world seconds; leftGroundAt stays -1 if the body never rose.
    double pressedAt = 0, leftGroundAt = -1;
    float peak = 0;
};

// Presses jump, steps the given number of frames and records what happened. Heights are relative
// to where the body stands at the call, so the fighter must be on the ground when it starts. The
// frame count has to cover the landing too if the caller checks the flags afterwards.
JumpTrace Jump(SoloArena& a, int frames) {
    JumpTrace t;
    float ground = a.body().position().y;
    a.Press(a.jump(), true);
    t.pressedAt = a.w->time().time;
    for (int i = 0; i < frames; ++i) {
        a.Step();
        // Let go after the third frame, so the button is down long enough to be seen but not held
        // through the landing, where it could start another jump.
        if (i == 2) a.Press(a.jump(), false);
        std::string s = a.anim().CurrentState(0);
        if (t.states.empty() || t.states.back() != s) t.states.push_back(s);
        float h = a.body().position().y - ground;
        // The 0.05 threshold keeps small settling movements from counting as take-off, and the
        // sign test keeps the first crossing only.
        if (h > 0.05f && t.leftGroundAt < 0) t.leftGroundAt = a.w->time().time;
        t.peak = std::max(t.peak, h);
    }
    return t;
}

// Compares whole names, so "RunLanded" does not pass for "Landed" and the standing and running
// jumps can be told apart.
bool Contains(const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(PlayerController, StandingJumpPushesAfterTheDelayLandsAndClearsItsFlags) {
    SoloArena a;
    JumpTrace t = Jump(a, 100);
    EXPECT_TRUE(Contains(t.states, "StartJump"));
    EXPECT_TRUE(Contains(t.states, "MidAir"));
    EXPECT_TRUE(Contains(t.states, "Landed"));
    EXPECT_FALSE(Contains(t.states, "RunStartJump"));
    // Pressed, then the animator takes a frame to reach the start, then the 0.25 s delay.
    EXPECT_NEAR(t.leftGroundAt - t.pressedAt, 0.25 + 3 * SoloArena::kFrame, 2 * SoloArena::kFrame);
    // JumpForce2 x JumpHeight newtons for one 0.02 s step on a 1 kg body: 50 m/s for one step.
    EXPECT_NEAR(t.peak, 1.0f, 0.1f);
    EXPECT_FALSE(a.pc->JumpStarted || a.pc->RunJumpStarted || a.pc->Force_Applied || a.pc->Landed);
    EXPECT_FALSE(a.anim().GetBool("Landed"));
    EXPECT_FLOAT_EQ(a.pc->gravityMultiplier, 4);  // reset at the landing
    EXPECT_TRUE(a.pc->isGrounded());
}

// A running jump has no 0.25 s delay: the body must be up within four frames, 0.08 s. The second
// jump repeats the check from the state the first one left, so a flag that stayed set would show
// up there.
TEST(PlayerController, RunningJumpPushesAtOnceAndLandsThroughTheRunStates) {
    SoloArena a;
    a.stick->SetInput(0, 1);
    a.Step(20);
    JumpTrace t = Jump(a, 100);
    EXPECT_TRUE(Contains(t.states, "RunStartJump"));
    EXPECT_TRUE(Contains(t.states, "RunMidAir"));
    EXPECT_TRUE(Contains(t.states, "RunLanded"));
    EXPECT_LE(t.leftGroundAt - t.pressedAt, 4 * SoloArena::kFrame);
    EXPECT_NEAR(t.peak, 1.0f, 0.1f);
    EXPECT_FALSE(a.pc->JumpStarted || a.pc->RunJumpStarted || a.pc->Force_Applied || a.pc->Landed);
    // A second jump works the same way.
    JumpTrace again = Jump(a, 100);
    EXPECT_NEAR(again.peak, 1.0f, 0.1f);
}

// The push is ten times as strong for the same single 0.02 s step, so the peak goes from 1 to 10
// units. The flight is longer, hence 250 frames instead of 100.
TEST(PlayerController, HighJumpGoesTenTimesAsHigh) {
    SoloArena a;
    a.pc->HighJumpActivate();
    JumpTrace t = Jump(a, 250);
    EXPECT_NEAR(t.peak, 10.0f, 0.5f);
    EXPECT_TRUE(a.pc->isGrounded());
    EXPECT_FALSE(a.pc->Force_Applied);
}

// "Block" replaces the jump's animator state in mid-air, so the landing states cannot be relied on
// to clear the flags. Touching the ground has to do it, or the next jump would not start. The
// block comes about 0.39 s after the press, past the standing jump's delay.
TEST(PlayerController, JumpInterruptedByABlockEndsOnceBackOnTheGround) {
    SoloArena a;
    a.Press(a.jump(), true);
    a.Step(2);
    a.Press(a.jump(), false);
    a.Seconds(0.35);  // pushed, in the air
    a.pc->SheildStart();  // plays "Block" over the jump
    a.Seconds(2);
    EXPECT_FALSE(a.pc->Force_Applied || a.pc->JumpStarted);
    JumpTrace t = Jump(a, 100);
    EXPECT_NEAR(t.peak, 1.0f, 0.1f);
}

// Tells two kinds of stop apart by the step lengths: the barrier costs one frame, after which
// walking resumes, while the wall ends movement for good. From x 26 to 29.65 takes about 122
// frames at 0.03, so 150 are enough to see both.
TEST(PlayerController, WallBarrierStopsTheFighterForOneFrame) {
    SoloArena a({26, 0, 0});
    a.body().SetRotation(Quat::Euler(0, 90, 0));  // facing the east wall
    a.stick->SetInput(0.5f, 0);
    std::vector<float> steps;
    float last = a.body().position().x;
    for (int i = 0; i < 150; ++i) {
        a.Step();
        float x = a.body().position().x;
        steps.push_back(x - last);
        last = x;
    }
    // Walking at 1.5 units/s, 0.03 a frame, until the wall itself holds the fighter.
    int held = 0, heldAt = -1;
    int wallAt = -1;
    // Skips the first 20 frames, where the fighter is still getting under way and short steps mean
    // nothing.
    for (int i = 20; i < static_cast<int>(steps.size()); ++i) {
        if (steps[static_cast<std::size_t>(i)] < 0.01f && wallAt < 0) {
            // A short step followed by a full one is the barrier; a short step with no full step
            // after it, the last sample included, is the wall, and counting ends there.
            bool resumes = i + 1 < static_cast<int>(steps.size()) && steps[static_cast<std::size_t>(i) + 1] > 0.02f;
            if (resumes) {
                ++held;
                heldAt = i;
            } else {
                wallAt = i;
            }
        }
    }
    EXPECT_EQ(held, 1);
    ASSERT_GE(heldAt, 0);
    EXPECT_GT(wallAt, heldAt);
    EXPECT_NEAR(a.body().position().x, 30 - 0.35f, 0.05f);  // against the wall's inner face
}

TEST(PlayerController, EveryArenaHoldsTheFighterOnItsGroundWithinItsWalls) {
    for (int map = 1; map <= 6; ++map) {
        std::string scene = "Map" + std::to_string(map);
        SoloArena a({0, 0, 20}, scene);
        EXPECT_TRUE(a.pc->isGrounded()) << scene;
        EXPECT_EQ(a.w->FindObjectsOfType<WallBarrier>().size(), 4u) << scene;
        EXPECT_GE(a.w->FindGameObjectsWithTag("telepoints").size(), 3u) << scene;
        // From z 20 the wall stops the fighter after 9.65 units, about 1.6 s at run speed 6, so 3
        // s leaves time to press against it.
        a.stick->SetInput(0, 1);  // run north into the wall
        a.Seconds(3);
        EXPECT_NEAR(a.body().position().z, 30 - 0.35f, 0.05f) << scene;
        EXPECT_TRUE(a.pc->isGrounded()) << scene;
    }
}

// The sensor must react to ground alone: standing on a prop two units up counts as being off the
// ground. Three frames after each placement give its overlap state time to update.
TEST(PlayerController, GroundSensorLeavesAndFindsOnlyGround) {
    SoloArena a({-8, 0, 3});  // beside a prop of the training ground
    auto* sensor = a.pc->GroundChecker->GetComponent<GroundTrigger>();
    EXPECT_TRUE(sensor->isGrounded);
    a.pc->PlaceAt({-8, 2.0f, 0});  // on top of the prop, which is not ground
    a.Step(3);
    EXPECT_FALSE(sensor->isGrounded);
    a.pc->PlaceAt({0, 0, 3});
    a.Step(3);
    EXPECT_TRUE(sensor->isGrounded);
}

// PlaceAt moves the body more than 14 units without adding to the distance, so only movement by
// walking is counted.
TEST(PlayerController, DistanceWalkedCountsWalkingNotPlacements) {
    SoloArena a;
    float before = a.pc->distanceWalked;
    a.pc->PlaceAt({10, 0, 10});
    a.Step(5);
    EXPECT_NEAR(a.pc->distanceWalked, before, 1e-4f);
    a.stick->SetInput(0, 0.5f);
    a.Seconds(2);
    EXPECT_NEAR(a.pc->distanceWalked - before, 3.0f, 0.2f);  // 1.5 units/s after the first frame
}

// The push lasts one step: 15 units/s x 0.02 s = 0.3 units. With the stick at rest the next frame
// sets the velocity back to zero, so five more frames must add nothing.
TEST(PlayerController, KnockbackIsAnImpulseOnTheBody) {
    SoloArena a;
    Vec3 at = a.body().position();
    a.stats->ApplyForcePush({1, 0, 0});
    a.Step();
    // 15 N s on 1 kg for one step, then the movement rows set the velocity again.
    EXPECT_NEAR(a.body().position().x - at.x, 15 * SoloArena::kFrame, 0.02f);
    a.Step(5);
    EXPECT_NEAR(a.body().position().x - at.x, 15 * SoloArena::kFrame, 0.02f);
}

}  // namespace
}  // namespace vantrel::game
