/*
 * Drives animators through small hand-made controllers and checks the state, time, events and log
 * lines that result. A controller is filled first, in an order that fixes the indices of its
 * parameters, layers and states, and is then shared with the Animator that plays it. Parameters
 * set from outside take effect at the next Update, which moves time on, fires the events passed
 * and takes at most one transition in each layer; Play changes the state without waiting for one.
 * Most tests use the jump controller through a fixture that collects events and log lines, while
 * the others build just the states they need.
 */
#include "engine/animator/animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::animation {
namespace {

// 50 frames a second. The frame counts expected below follow from this step.
constexpr float kFrame = 0.02f;

// A fighter-like controller. Layer 0: Idle (loop) -> StartJump on "StartJump" -> MidAir at exit
// time 0.9 -> Landed on "Landed" -> Idle at exit time 0.9; any state -> Hit when "Mood" == 3.
// Layer 1: Empty -> Jab on trigger "Punch" -> Empty when Jab ends.
std::shared_ptr<const AnimatorController> JumpController() {
    // The order of these five parameters gives them the indices 0 to 4, which the tests by index
    // and the export test rely on.
    auto c = std::make_shared<AnimatorController>();
    c->AddBool("StartJump");
    c->AddBool("Landed");
    c->AddTrigger("Punch");
    c->AddInt("Mood", 0);
    c->AddFloat("RunSpeed", 1.0f);
    int base = c->AddLayer("Base");
    // The first state added to a layer is the one it starts in. RunSpeed scales the playback of
    // this state.
    c->AddState(base, {.name = "Idle", .length = 1.0f, .loop = true, .speedParameter = "RunSpeed"});
    c->AddState(base, {.name = "StartJump", .length = 0.5f});
    c->AddState(base, {.name = "MidAir", .length = 1.0f, .loop = true});
    c->AddState(base, {.name = "Landed", .length = 0.4f});
    c->AddState(base, {.name = "Hit", .length = 0.3f});
    // No exit time, so the first update that finds the condition true takes it.
    c->AddTransition(
        base,
        {.from = "Idle", .to = "StartJump", .conditions = {{"StartJump", ConditionMode::If}}});
    // No condition, so time alone decides. The blend of 0.1 does not delay the change of state
    // that the tests see.
    c->AddTransition(base, {.from = "StartJump",
                            .to = "MidAir",
                            .hasExitTime = true,
                            .exitTime = 0.9f,
                            .duration = 0.1f});
    c->AddTransition(
        base, {.from = "MidAir", .to = "Landed", .conditions = {{"Landed", ConditionMode::If}}});
    c->AddTransition(base, {.from = "Landed", .to = "Idle", .hasExitTime = true, .exitTime = 0.9f});
    c->AddTransition(base, {.from = "Hit", .to = "Idle", .hasExitTime = true, .exitTime = 1.0f});
    // While Mood stays 3 the condition holds on each frame; without canTransitionToSelf = false,
    // Hit would start again each time and not reach its end.
    c->AddAnyStateTransition(base, {.to = "Hit",
                                    .conditions = {{"Mood", ConditionMode::Equals, 3}},
                                    .canTransitionToSelf = false});
    int upper = c->AddLayer("Upper", 0.5f);
    c->AddState(upper, {.name = "Empty"});
    // 0.49 s lies between two frames: 24 frames make 0.48 s and 25 make 0.50 s, so rounding cannot
    // shift the frame on which Jab ends.
    c->AddState(upper, {.name = "Jab", .length = 0.49f});
    c->AddTransition(upper,
                     {.from = "Empty", .to = "Jab", .conditions = {{"Punch", ConditionMode::If}}});
    c->AddTransition(upper, {.from = "Jab", .to = "Empty", .hasExitTime = true, .exitTime = 1.0f});
    // Inside the clip, so one Jab passes it once.
    c->AddEvent({.layer = upper,
                 .state = "Jab",
                 .time = 0.2f,
                 .receiver = "HitOn",
                 .argument = EventArgument::Int,
                 .intArgument = 5});
    c->AddEvent({.layer = base,
                 .state = "Idle",
                 .time = 0.5f,
                 .receiver = "Step",
                 .argument = EventArgument::String,
                 .stringArgument = "left"});
    // The two events at time 0 test the edge where a state is entered without time having passed
    // in it.
    c->AddEvent({.layer = base, .state = "Landed", .time = 0.0f, .receiver = "Dust"});
    c->AddEvent({.layer = base, .state = "MidAir", .time = 0.0f, .receiver = "Flap"});
    return c;
}

// Holds one animator on the jump controller and records what it reports. The lists are declared
// before anim, because members are built in that order and the Animator may already log while it
// is constructed.
class AnimatorTest : public ::testing::Test {
  protected:
    std::vector<std::string> logs;
    std::vector<AnimationEvent> events;
    Animator anim{JumpController(), [this](const std::string& line) { logs.push_back(line); }};

    void SetUp() override {
        anim.SetEventCallback([this](const AnimationEvent& e) { events.push_back(e); });
    }

    // Runs frames until the layer reaches `state`; returns the number of frames, or -1.
    int FramesUntil(int layer, const std::string& state, int limit = 500) {
        // Updates before it looks, so the result is the number of updates made. A layer that is
        // already in the state gives 1 if it is still there after a frame, not 0.
        for (int i = 1; i <= limit; ++i) {
            anim.Update(kFrame);
            if (anim.IsInState(layer, state)) return i;
        }
        return -1;
    }

    int Count(const std::string& receiver) const {
        int n = 0;
        // The comparison adds 1 when it is true and 0 when not.
        for (const AnimationEvent& e : events) n += e.receiver == receiver;
        return n;
    }
};

// No Update is run: the start states and values must be there once the animator is constructed.
TEST_F(AnimatorTest, StartsInDefaultStatesWithDefaultValues) {
    EXPECT_TRUE(anim.IsInState(0, "Idle"));
    EXPECT_EQ(anim.CurrentStateName(1), "Empty");
    EXPECT_EQ(anim.NormalizedTime(0), 0.0f);
    EXPECT_EQ(anim.GetFloat("RunSpeed"), 1.0f);
    EXPECT_EQ(anim.GetLayerWeight(1), 0.5f);
    EXPECT_TRUE(logs.empty());
}

TEST_F(AnimatorTest, JumpRunsThroughItsPhases) {
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "Idle"));
    anim.SetBool("StartJump", true);
    // The condition is tested and the new state entered within this one update.
    anim.Update(kFrame);
    ASSERT_TRUE(anim.IsInState(0, "StartJump"));
    // Cleared here, or Idle would leave for a second jump when the layer comes back to it.
    anim.SetBool("StartJump", false);

    // 0.9 of 0.5 s: MidAir on the frame that reaches 0.45 s, not before.
    int frames = FramesUntil(0, "MidAir");
    // 0.45 / 0.02 = 22.5, so the 23rd frame is the first to reach it. The count starts from 0
    // because the update that entered StartJump gave it no time.
    EXPECT_EQ(frames, 23);

    // MidAir loops until landing, whatever its exit time would be.
    for (int i = 0; i < 100; ++i) anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "MidAir"));
    // 100 frames are 2 s of a 1 s loop. The value counts whole passes too, instead of falling back
    // to 0 at each wrap; 1.9 leaves room for rounding.
    EXPECT_GT(anim.NormalizedTime(0), 1.9f);

    anim.SetBool("Landed", true);
    anim.Update(kFrame);
    ASSERT_TRUE(anim.IsInState(0, "Landed"));
    anim.SetBool("Landed", false);
    frames = FramesUntil(0, "Idle");
    EXPECT_NEAR(frames, 18, 1);  // 0.9 of 0.4 s, give or take the rounding of 0.02
}

TEST_F(AnimatorTest, AtMostOneTransitionPerLayerPerUpdate) {
    // Landed's exit time is reached at once by a long update, but it is entered in that update.
    anim.SetBool("StartJump", true);
    // If transitions were chained within an update, these 10 s would carry the layer past
    // StartJump, which lasts only 0.5 s.
    anim.Update(10.0f);
    EXPECT_TRUE(anim.IsInState(0, "StartJump"));
    anim.Update(10.0f);
    EXPECT_TRUE(anim.IsInState(0, "MidAir"));
}

TEST_F(AnimatorTest, TriggerIsConsumedByTheTransitionThatUsesIt) {
    anim.SetTrigger("Punch");
    // Setting a trigger only marks it; it stays set until an update takes a transition that tests
    // it.
    EXPECT_TRUE(anim.GetTrigger("Punch"));
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(1, "Jab"));
    EXPECT_FALSE(anim.GetTrigger("Punch"));
    // Jab starts at 0 on the update that enters it, and 25 frames of 0.02 s are the first to pass
    // its 0.49 s.
    EXPECT_EQ(FramesUntil(1, "Empty"), 25);
    for (int i = 0; i < 50; ++i) anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(1, "Empty"));  // no second jab from one trigger

    // Set while no transition of the current state tests it: kept until one does.
    anim.SetTrigger("Punch");
    anim.Update(kFrame);
    anim.SetTrigger("Punch");
    // The second Punch came during Jab, whose only transition does not test it. The frame that
    // returns to Empty takes no further transition, so the trigger is still set and starts a jab
    // on the next one.
    EXPECT_EQ(FramesUntil(1, "Empty"), 25);
    EXPECT_TRUE(anim.GetTrigger("Punch"));
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(1, "Jab"));
    EXPECT_FALSE(anim.GetTrigger("Punch"));

    anim.SetTrigger("Punch");
    // Takes the trigger back before any update has seen it, so the layer stays in Empty when this
    // Jab ends.
    anim.ResetTrigger("Punch");
    FramesUntil(1, "Empty");
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(1, "Empty"));
}

TEST_F(AnimatorTest, AnyStateTransitionLeavesEveryStateButNotItself) {
    anim.SetBool("StartJump", true);
    FramesUntil(0, "MidAir");
    // MidAir has no transition of its own to Hit, so only the one from any state can lead there.
    anim.SetInteger("Mood", 3);
    anim.Update(kFrame);
    ASSERT_TRUE(anim.IsInState(0, "Hit"));
    anim.Update(kFrame);
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "Hit"));
    // Two frames after the entry: 0.04 / 0.3 is about 0.133. A restart on each frame would leave
    // 0.
    EXPECT_NEAR(anim.NormalizedTime(0), 2 * kFrame / 0.3f, 1e-5f);  // not restarted

    // Hit ends into Idle; the any-state transition still holds and takes it back at once.
    anim.SetBool("StartJump", false);
    // With StartJump cleared, the any-state transition is the only one open when Idle is reached.
    FramesUntil(0, "Idle");
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "Hit"));
}

TEST(AnimatorAnyState, TransitionToSelfRestartsTheState) {
    auto c = std::make_shared<AnimatorController>();
    c->AddBool("Stun");
    int l = c->AddLayer("Base");
    c->AddState(l, {.name = "Idle"});
    c->AddState(l, {.name = "Stunned", .length = 1});
    // canTransitionToSelf is left out, so this also shows that the default allows it.
    c->AddAnyStateTransition(l, {.to = "Stunned", .conditions = {{"Stun", ConditionMode::If}}});
    Animator anim(c);
    anim.SetBool("Stun", true);
    for (int i = 0; i < 10; ++i) anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "Stunned"));
    // The condition holds on all ten frames and each update enters the state anew, so its time is
    // 0 rather than 0.2.
    EXPECT_EQ(anim.NormalizedTime(0), 0.0f);
}

TEST_F(AnimatorTest, PlayJumpsAtOnceAndOverridesTransitions) {
    // No Update in between: Play changes the state by itself, though no transition leads from Idle
    // to Landed.
    ASSERT_TRUE(anim.Play("Landed", 0));
    EXPECT_TRUE(anim.IsInState(0, "Landed"));
    // The third argument is the normalized time to start from, here the middle of the clip.
    ASSERT_TRUE(anim.Play("MidAir", 0, 0.5f));
    EXPECT_FLOAT_EQ(anim.NormalizedTime(0), 0.5f);
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "MidAir"));  // no condition holds, so it stays

    // An unknown state and an unknown layer are each refused with a log line, and the state being
    // played is left alone.
    EXPECT_FALSE(anim.Play("Nowhere", 0));
    EXPECT_FALSE(anim.Play("Idle", 7));
    EXPECT_TRUE(anim.IsInState(0, "MidAir"));
    EXPECT_EQ(logs.size(), 2u);
}

TEST_F(AnimatorTest, EventsFireOncePerPassWithTheirArguments) {
    anim.SetTrigger("Punch");
    // Runs through a whole Jab, so its event at 0.2 s is passed once.
    FramesUntil(1, "Empty");
    ASSERT_EQ(Count("HitOn"), 1);
    for (const AnimationEvent& e : events) {
        // The base layer plays Idle over the same 26 frames, 0.52 s in all, and passes the Step
        // event at 0.5 s, so the list holds more than HitOn.
        if (e.receiver != "HitOn") continue;
        EXPECT_EQ(e.argument, EventArgument::Int);
        EXPECT_EQ(e.intArgument, 5);
        EXPECT_EQ(e.state, "Jab");
        EXPECT_EQ(e.layer, 1);
    }
    // An event at time 0 fires on the first update after the state is entered.
    anim.Play("Landed", 0);
    anim.Update(kFrame);
    anim.Update(kFrame);
    // The second update must not fire it again, although the state is still near its start.
    EXPECT_EQ(Count("Dust"), 1);
    // In a looping state, the start of each pass: 0 s and 1 s within 2 s of frames.
    anim.Play("MidAir", 0);
    for (int i = 0; i < 100; ++i) anim.Update(kFrame);
    EXPECT_EQ(Count("Flap"), 2);
}

// One row of the looping test: the time steps to feed in, one by one, and how many Step events
// they must give.
struct LoopCase {
    std::vector<float> updates;
    int expectedSteps;  // Idle (1 s, looping) has "Step" at 0.5 s
};

class AnimatorLoopEvents : public AnimatorTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(AnimatorLoopEvents, LoopingStatePassesItsEventEachWrap) {
    for (float dt : GetParam().updates) anim.Update(dt);
    EXPECT_EQ(Count("Step"), GetParam().expectedSteps);
    // A row that expects no step leaves the list empty, and events[0] would then be out of range.
    if (!events.empty()) {
        EXPECT_EQ(events[0].stringArgument, "left");
    }
}

// Step falls at 0.5, 1.5 and 2.5 s. The updates 0.7, 0.7 and 0.2 reach 0.7, 1.4 and 1.6 s, so the
// first and the third each fire one. A single 2 s update must fire both of its passes, while 1000
// s would pass 1000 and gives only 9.
INSTANTIATE_TEST_SUITE_P(
    Wraps, AnimatorLoopEvents,
    ::testing::Values(LoopCase{std::vector<float>(150, kFrame), 3},  // 3 s in frames
                      LoopCase{{0.49f}, 0}, LoopCase{{0.49f, 0.02f}, 1},
                      LoopCase{{0.7f, 0.7f, 0.2f}, 2},  // 1.5 s reached in the third update
                      LoopCase{{2.0f}, 2}, LoopCase{{1000.0f}, 9}));  // capped per update

TEST_F(AnimatorTest, SpeedZeroFreezesTimeButNotConditions) {
    anim.Update(0.2f);
    anim.speed = 0;
    for (int i = 0; i < 100; ++i) anim.Update(kFrame);
    // Still the 0.2 s from before: the 2 s of frames add nothing, so the Step at 0.5 s is not
    // reached either.
    EXPECT_FLOAT_EQ(anim.NormalizedTime(0), 0.2f);
    EXPECT_EQ(Count("Step"), 0);

    anim.SetBool("StartJump", true);
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "StartJump"));
    for (int i = 0; i < 100; ++i) anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "StartJump"));  // its exit time never comes

    anim.speed = 2;
    anim.Update(0.1f);
    // Speed 2 makes 0.2 s out of 0.1 s, which is 0.4 of the 0.5 s clip.
    EXPECT_FLOAT_EQ(anim.NormalizedTime(0), 0.4f);
    // A negative speed does not play backwards: the time stays at 0.4 instead of returning to 0.
    anim.speed = -1;
    anim.Update(0.1f);
    EXPECT_FLOAT_EQ(anim.NormalizedTime(0), 0.4f);
}

TEST_F(AnimatorTest, StateSpeedParameterScalesPlayback) {
    anim.SetFloat("RunSpeed", 0.5f);
    anim.Update(0.4f);
    // 0.4 s at half speed is 0.2 s of a 1 s clip.
    EXPECT_FLOAT_EQ(anim.NormalizedTime(0), 0.2f);
    anim.SetFloat("RunSpeed", std::numeric_limits<float>::quiet_NaN());
    anim.Update(0.4f);
    // A NaN speed holds the state where it is. The old speed of 0.5 would have brought it to 0.4,
    // and a NaN that reached the time would spoil it for good.
    EXPECT_FLOAT_EQ(anim.NormalizedTime(0), 0.2f);
}

TEST_F(AnimatorTest, UnknownNamesAndWrongTypesAreLoggedOnceAndIgnored) {
    anim.SetBool("Nope", true);
    anim.SetBool("Nope", true);
    EXPECT_FALSE(anim.GetBool("Nope"));
    EXPECT_FALSE(anim.HasParameter("Nope"));
    // The two identical calls give one line between them, so a mistake repeated on each frame does
    // not fill the log.
    EXPECT_EQ(logs.size(), 1u);
    // A name that exists with another type is treated like an unknown one: the value stays as it
    // was. These are two new mistakes, so the log grows from 1 line to 3.
    anim.SetInteger("Landed", 4);  // a bool
    anim.SetTrigger("Mood");       // an int
    EXPECT_FALSE(anim.GetBool("Landed"));
    EXPECT_EQ(anim.GetInteger("Mood"), 0);
    EXPECT_EQ(logs.size(), 3u);
    EXPECT_NE(logs[0].find("Nope"), std::string::npos);
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "Idle"));
    // Layers that do not exist read as an empty name and a time of 0, for an index too high as for
    // a negative one.
    EXPECT_EQ(anim.CurrentStateName(9), "");
    EXPECT_EQ(anim.NormalizedTime(-1), 0.0f);
}

TEST(AnimatorControllerProblems, ContentMistakesAreDroppedAndReported) {
    auto c = std::make_shared<AnimatorController>();
    // Adding returns the new index, or -1 when refused. Parameter names are shared by all types,
    // so an int cannot take the name of a bool.
    EXPECT_EQ(c->AddBool("Walk"), 0);
    EXPECT_EQ(c->AddInt("Walk"), -1);
    int l = c->AddLayer("Base");
    c->AddState(l, {.name = "Idle"});
    EXPECT_EQ(c->AddState(l, {.name = "Idle"}), -1);
    EXPECT_EQ(c->AddState(4, {.name = "Run"}), -1);
    EXPECT_FALSE(c->AddTransition(l, {.from = "Idle", .to = "Missing"}));
    EXPECT_FALSE(c->AddTransition(l, {.from = "Missing", .to = "Idle"}));
    c->AddState(l, {.name = "Walk", .length = 0});  // no clip: plays as 1 s
    // No parameter is called Speed; in the next call Walk exists but is a bool, which Greater
    // cannot compare. Either condition drops its whole transition.
    EXPECT_FALSE(c->AddTransition(
        l, {.from = "Idle", .to = "Walk", .conditions = {{"Speed", ConditionMode::Greater, 1}}}));
    EXPECT_FALSE(c->AddTransition(
        l, {.from = "Idle", .to = "Walk", .conditions = {{"Walk", ConditionMode::Greater, 1}}}));
    EXPECT_FALSE(c->AddEvent({.layer = l, .state = "Jump", .receiver = "X"}));
    // Two duplicate names, one unknown layer, two transitions with a missing state, two bad
    // conditions and one event on a missing state make 8. The zero length is not counted.
    EXPECT_EQ(c->Problems().size(), 8u);

    std::vector<std::string> logs;
    Animator anim(c, [&](const std::string& line) { logs.push_back(line); });
    // The animator passes the controller's problems on to its own log while it is constructed.
    EXPECT_EQ(logs.size(), 8u);
    anim.SetBool("Walk", true);
    anim.Update(kFrame);
    EXPECT_TRUE(anim.IsInState(0, "Idle"));  // the broken transition is gone, not unconditional
    anim.Play("Walk", 0);
    anim.Update(0.5f);
    // 0.5 s reads as 0.5, so the length of 0 was replaced by 1 s and there is no division by zero.
    EXPECT_FLOAT_EQ(anim.NormalizedTime(0), 0.5f);

    // Without a controller there are no layers, and setting and updating must still be accepted.
    Animator empty(nullptr);
    empty.SetBool("Walk", true);
    empty.Update(kFrame);
    EXPECT_EQ(empty.LayerCount(), 0);
}

// Two states with the same transition, condition and exit time, which differ only in looping. For
// the loop the exit time is a moment to be crossed in each pass; for the other it is a threshold.
TEST(AnimatorExitTime, LoopingStateWaitsForTheNextCrossing) {
    auto c = std::make_shared<AnimatorController>();
    c->AddBool("Go");
    int l = c->AddLayer("Base");
    c->AddState(l, {.name = "Loop", .length = 1, .loop = true});
    c->AddState(l, {.name = "Once", .length = 1});
    c->AddState(l, {.name = "Next"});
    c->AddTransition(l, {.from = "Loop",
                         .to = "Next",
                         .conditions = {{"Go", ConditionMode::If}},
                         .hasExitTime = true,
                         .exitTime = 0.5f});
    c->AddTransition(l, {.from = "Once",
                         .to = "Next",
                         .conditions = {{"Go", ConditionMode::If}},
                         .hasExitTime = true,
                         .exitTime = 0.5f});
    Animator anim(c);
    anim.Update(0.7f);
    anim.SetBool("Go", true);
    anim.Update(0.5f);  // 0.7 -> 1.2: no crossing of 0.5 or 1.5
    EXPECT_TRUE(anim.IsInState(0, "Loop"));
    anim.Update(0.4f);  // -> 1.6 crosses 1.5
    EXPECT_TRUE(anim.IsInState(0, "Next"));

    // A state that does not loop may leave any time after its exit time.
    anim.SetBool("Go", false);
    // Go is off while Once plays to 0.7, past its exit time of 0.5, so the exit time alone does
    // not let it leave.
    anim.Play("Once", 0);
    anim.Update(0.7f);
    anim.SetBool("Go", true);
    // No time passes here, so only the condition that has just become true can cause the move.
    anim.Update(0.0f);
    EXPECT_TRUE(anim.IsInState(0, "Next"));
}

// Each comparison against an int and a float parameter, on both sides of its threshold: an int
// read as the float beside it (or the other way round) would see 0 and miss or take the move.
TEST(AnimatorConditions, NumericModesCompareTheParameterOfTheirType) {
    // One row serves both types, with a value for each and the same expected answer.
    struct Case {
        ConditionMode mode;
        float threshold;
        int32_t intValue;
        float floatValue;
        bool holds;
    };
    // The values sit on or close to the threshold. Equality must fail Greater and Less, and
    // fractions must count: cut to an int, 2.5 would not be greater than 2, -1.5 not less than -1,
    // and 4.25 would equal 4.
    const Case cases[] = {
        {ConditionMode::Greater, 2, 3, 2.5f, true},     {ConditionMode::Greater, 2, 2, 2.0f, false},
        {ConditionMode::Less, -1, -2, -1.5f, true},     {ConditionMode::Less, -1, -1, -0.5f, false},
        {ConditionMode::Equals, 4, 4, 4.0f, true},      {ConditionMode::Equals, 4, 5, 4.25f, false},
        {ConditionMode::NotEquals, 0, 7, 0.5f, true},   {ConditionMode::NotEquals, 7, 7, 7.0f, false},
    };
    for (const Case& k : cases) {
        for (bool isInt : {true, false}) {
            auto c = std::make_shared<AnimatorController>();
            // Takes index 0 and stays at 0, so that P is not the first parameter and a read of the
            // wrong one shows in the result.
            c->AddFloat("Other", 0);
            if (isInt) c->AddInt("P", 0);
            else c->AddFloat("P", 0);
            int l = c->AddLayer("Base");
            c->AddState(l, {.name = "From", .loop = true});
            c->AddState(l, {.name = "To"});
            ASSERT_TRUE(c->AddTransition(l, {.from = "From", .to = "To", .conditions = {{"P", k.mode, k.threshold}}}));
            Animator anim(c);
            if (isInt) anim.SetInteger("P", k.intValue);
            else anim.SetFloat("P", k.floatValue);
            anim.Update(kFrame);
            // Compared with the expected answer rather than just true, so a move that should not
            // happen fails as well.
            EXPECT_EQ(anim.IsInState(0, "To"), k.holds)
                << (isInt ? "int " : "float ") << static_cast<int>(k.mode) << " threshold " << k.threshold;
        }
    }
}

// Object sync reads and sets parameters by index: the same values as by name, and an index
// that is out of range or of another type neither reads a neighbour's value nor writes it.
TEST_F(AnimatorTest, ParametersByIndexAreTheNamedOnesAndRefuseOtherTypes) {
    // JumpController: 0 StartJump, 1 Landed (bools), 2 Punch (trigger), 3 Mood (int), 4 RunSpeed.
    anim.SetIntAt(3, -4);
    anim.SetFloatAt(4, 0.75f);
    anim.SetBoolAt(1, true);
    EXPECT_EQ(anim.GetInteger("Mood"), -4);
    EXPECT_EQ(anim.GetFloat("RunSpeed"), 0.75f);
    EXPECT_TRUE(anim.GetBool("Landed"));
    EXPECT_TRUE(anim.BoolAt(1));
    EXPECT_FALSE(anim.BoolAt(0));
    EXPECT_EQ(anim.IntAt(3), -4);
    EXPECT_EQ(anim.FloatAt(4), 0.75f);

    // Each write uses a valid index with a setter of another type; the checks after the loop show
    // that the values have not changed.
    anim.SetBoolAt(2, true);   // the trigger
    anim.SetBoolAt(3, true);   // an int
    anim.SetIntAt(4, 9);       // a float
    anim.SetFloatAt(3, 2.0f);  // an int
    // The type is right here, but a NaN is refused too and RunSpeed keeps its 0.75.
    anim.SetFloatAt(4, std::numeric_limits<float>::quiet_NaN());
    // 5 is the first index past the five parameters; -1 and 1000 lie further out on either side.
    for (int outside : {-1, 5, 1000}) {
        anim.SetBoolAt(outside, true);
        anim.SetIntAt(outside, 1);
        anim.SetFloatAt(outside, 1);
        EXPECT_FALSE(anim.BoolAt(outside));
        EXPECT_EQ(anim.IntAt(outside), 0);
        EXPECT_EQ(anim.FloatAt(outside), 0.0f);
    }
    EXPECT_FALSE(anim.GetTrigger("Punch"));
    EXPECT_EQ(anim.GetInteger("Mood"), -4);
    EXPECT_EQ(anim.GetFloat("RunSpeed"), 0.75f);
    // A read of another type gives that type's zero and converts nothing: Mood is -4, yet it does
    // not read as true.
    EXPECT_FALSE(anim.BoolAt(3));
    EXPECT_EQ(anim.IntAt(4), 0);
    EXPECT_EQ(anim.FloatAt(3), 0.0f);
}

TEST_F(AnimatorTest, ParametersSurviveAnExportImportRoundTrip) {
    anim.SetBool("Landed", true);
    anim.SetInteger("Mood", -7);
    anim.SetFloat("RunSpeed", 2.5f);
    // Set on purpose, so that its absence from the samples comes from its type and not from its
    // being unset.
    anim.SetTrigger("Punch");
    std::vector<ParameterSample> samples = anim.ExportParameters();
    ASSERT_EQ(samples.size(), 4u);  // the trigger is not synced
    for (const ParameterSample& s : samples) EXPECT_NE(s.index, 2);

    std::vector<std::string> remoteLogs;
    // A second controller built by the same function. Samples carry only an index and a value, so
    // both sides must list their parameters in the same order.
    Animator remote(JumpController(), [&](const std::string& l) { remoteLogs.push_back(l); });
    // Returns how many samples were applied, which here is all four.
    EXPECT_EQ(remote.ImportParameters(samples), 4);
    EXPECT_EQ(remote.ExportParameters(), samples);
    EXPECT_TRUE(remote.GetBool("Landed"));
    EXPECT_EQ(remote.GetInteger("Mood"), -7);
    EXPECT_FALSE(remote.GetTrigger("Punch"));
    EXPECT_TRUE(remoteLogs.empty());

    // The good sample comes last, so it is applied only if the refused ones before it do not end
    // the import. One is taken and the other four are each logged.
    std::vector<ParameterSample> bad = {
        {99, true},                                   // no such index
        {2, true},                                    // a trigger
        {0, 1.0f},                                    // float for a bool
        {4, std::numeric_limits<float>::infinity()},  // not finite
        {3, int32_t{3}},                              // fine
    };
    EXPECT_EQ(remote.ImportParameters(bad), 1);
    EXPECT_EQ(remote.GetInteger("Mood"), 3);
    // The infinite value was meant for this parameter, which keeps what the first import gave it.
    EXPECT_EQ(remote.GetFloat("RunSpeed"), 2.5f);
    EXPECT_EQ(remoteLogs.size(), 4u);
}

}  // namespace
}  // namespace vantrel::animation
