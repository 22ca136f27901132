/*
 * Drives PhysicsWorld through small scenes and checks what comes back: positions, velocities,
 * contact events, ray hits and the return values of refused calls. Time moves in fixed steps of
 * kDt, 0.02 s, so expected values can be worked out by hand. Setters and forces are queued or
 * applied between steps, and tests that look at a value before the next Step are checking that the
 * call took effect at once. The last part replays a longer scripted scene in two separate worlds
 * and compares hashes, which demands identical results and not merely close ones.
 */
#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics_test_scene.h"

namespace vantrel::physics {
namespace {

using testing::AddBody;
using testing::AddGround;
using testing::kDt;
using testing::StepFor;

// NaN makes every ordered comparison false, so a plain check such as x < 0 would let it through.
// That is why it is used as bad input below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// GoogleTest builds a new fixture object for each test, so the world starts empty and changes to
// gravity or body slots cannot leak between tests.
class PhysicsWorldBodies : public ::testing::Test {
  protected:
    PhysicsWorld world;

    // With gravity and angular drag off, the ball's velocity changes only by what a test applies.
    // The body type and linear drag are left at their defaults, and callers rely on these meaning
    // a dynamic body that keeps its speed.
    BodyId FloatingBall(Vec3 position, float mass = 1.0f) {
        BodyId b = world.CreateBody(
            {.mass = mass, .position = position, .useGravity = false, .angularDrag = 0});
        world.AddCollider(b, ColliderDesc::Sphere(0.5f));
        return b;
    }
};

TEST_F(PhysicsWorldBodies, FallingBoxLandsOnGroundAndRests) {
    BodyId ground = AddGround(world, 1);
    BodyId box = AddBody(world, BodyType::Dynamic, {0, 3, 0}, ColliderDesc::Box({1, 1, 1}), 2);
    int enters = 0, exits = 0, staysAtEnd = 0;
    // 250 steps are 5 s. The box falls 2.5 m, which takes about 0.71 s or 36 steps, so the rest of
    // the run is there for it to settle.
    for (int i = 0; i < 250; ++i) {
        for (const ContactEvent& e : world.Step(kDt)) {
            ASSERT_EQ(e.kind, ContactKind::Collision);
            EXPECT_TRUE((e.bodyA == ground && e.bodyB == box) ||
                        (e.bodyA == box && e.bodyB == ground));
            // A bounce that parted the two would add an Exit and a second Enter, so the counts of
            // 1 and 0 below also demand an unbroken contact.
            if (e.phase == ContactPhase::Enter) ++enters;
            if (e.phase == ContactPhase::Exit) ++exits;
            // Looks at the final step alone: a box at rest must still report its contact, and
            // exactly once for the pair.
            if (e.phase == ContactPhase::Stay && i == 249) ++staysAtEnd;
        }
    }
    // The ground's top is at y = 0 and the box is 1 high, so its centre rests at 0.5. The
    // tolerance leaves room for slight overlap.
    EXPECT_NEAR(world.GetPosition(box).y, 0.5f, 0.02f);
    EXPECT_NEAR(world.GetPosition(box).x, 0.0f, 1e-3f);
    EXPECT_LT(world.GetLinearVelocity(box).Length(), 0.05f);
    EXPECT_LT(Angle(world.GetRotation(box), Quat::Identity()), 0.5f);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(staysAtEnd, 1);
}

struct ForceCase {
    ForceMode mode;
    float expectedDeltaV;  // for a 10 N-ish push on 2 kg over one 0.02 s step
};

class PhysicsWorldForceModes : public PhysicsWorldBodies,
                               public ::testing::WithParamInterface<ForceCase> {};

TEST_P(PhysicsWorldForceModes, ChangeVelocityByTheRightAmountOnce) {
    const ForceCase& c = GetParam();
    BodyId b = FloatingBall({0, 0, 0}, 2.0f);
    ASSERT_TRUE(world.AddForce(b, {10, 0, 0}, c.mode));
    world.Step(kDt);
    EXPECT_NEAR(world.GetLinearVelocity(b).x, c.expectedDeltaV, 1e-4f);
    // Nothing is left over for the next step.
    world.Step(kDt);
    EXPECT_NEAR(world.GetLinearVelocity(b).x, c.expectedDeltaV, 1e-4f);
    EXPECT_EQ(world.GetLinearVelocity(b).y, 0.0f);
}

// Mass 2 keeps the four modes apart. Force gives 10 / 2 * 0.02 = 0.1, Acceleration ignores mass
// and gives 0.2, Impulse ignores time and gives 5, and VelocityChange ignores both and gives 10.
// With mass 1, the first two would be equal.
INSTANTIATE_TEST_SUITE_P(Modes, PhysicsWorldForceModes,
                         ::testing::Values(ForceCase{ForceMode::Force, 10.0f / 2 * kDt},
                                           ForceCase{ForceMode::Acceleration, 10.0f * kDt},
                                           ForceCase{ForceMode::Impulse, 10.0f / 2},
                                           ForceCase{ForceMode::VelocityChange, 10.0f}));

TEST_F(PhysicsWorldBodies, ContinuousForcesAddUpWithinAStep) {
    BodyId b = FloatingBall({0, 0, 0}, 1.0f);
    world.AddForce(b, {0, 0, 5});
    world.AddForce(b, {0, 0, 5});
    world.Step(kDt);
    // The two pushes sum to 10 on 1 kg, giving 0.2 after one step. If the second call replaced the
    // first, the result would be 0.1.
    EXPECT_NEAR(world.GetLinearVelocity(b).z, 10.0f * kDt, 1e-5f);
}

TEST_F(PhysicsWorldBodies, TorqueModesIndependentOfInertia) {
    BodyId b = FloatingBall({0, 0, 0}, 3.0f);
    world.AddTorque(b, {0, 2, 0}, ForceMode::VelocityChange);
    world.Step(kDt);
    EXPECT_NEAR(world.GetAngularVelocity(b).y, 2.0f, 1e-4f);
    // Adds 50 * 0.02 = 1 to the spin of 2 left by the first step, so 3 is expected. This needs the
    // ball's zero angular drag.
    world.AddTorque(b, {0, 50, 0}, ForceMode::Acceleration);
    world.Step(kDt);
    EXPECT_NEAR(world.GetAngularVelocity(b).y, 2.0f + 50 * kDt, 1e-4f);
    world.AddTorque(b, {0, 0, 1}, ForceMode::Impulse);
    world.Step(kDt);
    // An impulse does depend on inertia, which the test does not work out, so only the direction
    // of the spin is checked.
    EXPECT_GT(world.GetAngularVelocity(b).z, 0.0f);
}

TEST_F(PhysicsWorldBodies, ForcesOnlyMoveDynamicBodies) {
    BodyId kinematic = AddBody(world, BodyType::Kinematic, {0, 0, 0}, ColliderDesc::Sphere(0.5f));
    BodyId fixed = AddBody(world, BodyType::Static, {5, 0, 0}, ColliderDesc::Sphere(0.5f));
    for (BodyId b : {kinematic, fixed}) {
        EXPECT_FALSE(world.AddForce(b, {0, 100, 0}, ForceMode::Impulse));
        EXPECT_FALSE(world.SetLinearVelocity(b, {1, 0, 0}));
    }
    // Steps after the refusals, since a push that was refused but still stored would only show up
    // as movement here.
    StepFor(world, 10);
    EXPECT_EQ(world.GetPosition(kinematic), Vec3(0, 0, 0));
    EXPECT_EQ(world.GetPosition(fixed), Vec3(5, 0, 0));
}

TEST_F(PhysicsWorldBodies, LocksHoldAgainstForcesVelocityAndContacts) {
    AddGround(world);
    // The box's underside starts at 0.5, half a metre above the ground. Gravity is still on, so
    // the Y lock alone holds it up.
    BodyId locked =
        world.CreateBody({.position = {0, 1, 0}, .locks = Lock::PositionY | Lock::Rotation});
    world.AddCollider(locked, ColliderDesc::Box({1, 1, 1}));
    // A second box dropped on its corner would tip and lift an unlocked body.
    AddBody(world, BodyType::Dynamic, {0.45f, 3, 0.45f}, ColliderDesc::Box({1, 1, 1}));
    world.AddForce(locked, {3, 40, 0}, ForceMode::Impulse);
    world.AddTorque(locked, {5, 5, 5}, ForceMode::Impulse);
    world.SetLinearVelocity(locked, {1, 9, 1});
    // Read before any step: the setter itself must drop the locked part, turning the requested 9
    // into 0.
    EXPECT_EQ(world.GetLinearVelocity(locked).y, 0.0f);
    StepFor(world, 120);
    // Compared exactly, so even a tiny drift from gravity, the impulse or the falling box would
    // fail.
    EXPECT_EQ(world.GetPosition(locked).y, 1.0f);
    EXPECT_LT(Angle(world.GetRotation(locked), Quat::Identity()), 1e-3f);
    EXPECT_EQ(world.GetAngularVelocity(locked), Vec3(0, 0, 0));
    EXPECT_GT(world.GetPosition(locked).x, 0.5f);  // free axes still move

    world.SetLocks(locked, Lock::None);
    EXPECT_EQ(world.GetLocks(locked), Lock::None);
    // One second is ample for the half-metre drop, about 0.32 s. The centre then rests near 0.5,
    // below the limit of 0.6.
    StepFor(world, 50);
    EXPECT_LT(world.GetPosition(locked).y, 0.6f);  // falls to the ground once free
}

TEST_F(PhysicsWorldBodies, GravityOffFloatsAndCanBeSwitchedBack) {
    BodyId floating = FloatingBall({0, 10, 0});
    BodyId falling = AddBody(world, BodyType::Dynamic, {5, 10, 0}, ColliderDesc::Sphere(0.5f));
    StepFor(world, 50);
    EXPECT_EQ(world.GetPosition(floating).y, 10.0f);
    EXPECT_EQ(world.GetLinearVelocity(floating), Vec3(0, 0, 0));
    // 50 steps are 1 s, so the speed is -9.81. There is no ground in this scene to stop the fall,
    // and any default drag would break the match.
    EXPECT_NEAR(world.GetLinearVelocity(falling).y, -9.81f * 50 * kDt, 1e-3f);

    world.SetUseGravity(floating, true);
    world.Step(kDt);
    EXPECT_NEAR(world.GetLinearVelocity(floating).y, -9.81f * kDt, 1e-5f);

    // A new world gravity reaches bodies that use gravity, and only those.
    world.SetUseGravity(floating, false);
    // Clears the -0.196 gained in the step above, so that the exact zero below tests the new
    // gravity alone.
    world.SetLinearVelocity(floating, {});
    world.SetGravity({0, 0, 5});
    world.Step(kDt);
    EXPECT_EQ(world.GetLinearVelocity(floating), Vec3(0, 0, 0));
    EXPECT_NEAR(world.GetLinearVelocity(falling).z, 5 * kDt, 1e-5f);
}

TEST_F(PhysicsWorldBodies, KinematicSwitchStopsSimulationAndBack) {
    BodyId b = AddBody(world, BodyType::Dynamic, {0, 10, 0}, ColliderDesc::Sphere(0.5f));
    StepFor(world, 5);
    // Turning kinematic must also clear the falling speed. Otherwise the body could carry on with
    // it once it is dynamic again.
    ASSERT_TRUE(world.SetKinematic(b, true));
    EXPECT_TRUE(world.IsKinematic(b));
    EXPECT_EQ(world.GetLinearVelocity(b), Vec3(0, 0, 0));
    float y = world.GetPosition(b).y;
    StepFor(world, 20);
    EXPECT_EQ(world.GetPosition(b).y, y);

    ASSERT_TRUE(world.SetKinematic(b, false));
    EXPECT_EQ(world.GetBodyType(b), BodyType::Dynamic);
    world.Step(kDt);
    EXPECT_LT(world.GetPosition(b).y, y);

    BodyId fixed = AddBody(world, BodyType::Static, {}, ColliderDesc::Sphere(1));
    EXPECT_FALSE(world.SetKinematic(fixed, true));
}

TEST_F(PhysicsWorldBodies, KinematicTeleportHasNoVelocityButMoveKinematicDoes) {
    BodyId k = AddBody(world, BodyType::Kinematic, {0, 0, 0}, ColliderDesc::Sphere(0.5f));
    // A teleport of 4 m leaves no velocity behind. MoveKinematic below instead sets a target for
    // the next step and reports the speed needed to reach it: 1 m in 0.02 s is 50.
    world.SetPosition(k, {4, 0, 0});
    world.Step(kDt);
    EXPECT_EQ(world.GetLinearVelocity(k), Vec3(0, 0, 0));
    EXPECT_EQ(world.GetPosition(k), Vec3(4, 0, 0));

    ASSERT_TRUE(world.MoveKinematic(k, {5, 0, 0}, Quat::Identity()));
    world.Step(kDt);
    EXPECT_NEAR(world.GetLinearVelocity(k).x, 1.0f / kDt, 1e-2f);
    EXPECT_NEAR(world.GetPosition(k).x, 5.0f, 1e-5f);
}

TEST_F(PhysicsWorldBodies, DragSlowsEachStep) {
    BodyId b = FloatingBall({0, 0, 0});
    world.SetDrag(b, 5.0f);
    world.SetLinearVelocity(b, {10, 0, 0});
    world.Step(kDt);
    // Drag scales the speed by 1 - 5 * 0.02 = 0.9 per step, so 10 becomes 9. Exponential decay
    // would give about 9.05, outside the tolerance.
    EXPECT_NEAR(world.GetLinearVelocity(b).x, 10 * (1 - 5 * kDt), 1e-4f);
}

struct ExplosionCase {
    Vec3 position;
    float upwardsModifier;
    float expectedSpeed;  // 10 N*s on 1 kg within a 5 m radius: 10 * (1 - d / 5)
    bool expectLift;
};

class PhysicsWorldExplosion : public PhysicsWorldBodies,
                              public ::testing::WithParamInterface<ExplosionCase> {};

TEST_P(PhysicsWorldExplosion, PushesAwayWithLinearFalloff) {
    const ExplosionCase& c = GetParam();
    BodyId b = FloatingBall(c.position);
    // The call returns true even for the ball beyond the radius: a push of zero is not a refusal.
    // The velocity is read with no step between, so an impulse must act at once.
    ASSERT_TRUE(
        world.AddExplosionForce(b, 10, {0, 0, 0}, 5, c.upwardsModifier, ForceMode::Impulse));
    Vec3 v = world.GetLinearVelocity(b);
    EXPECT_NEAR(v.Length(), c.expectedSpeed, 1e-4f);
    // A ball that was not pushed has no direction to compare.
    if (c.expectedSpeed > 0) {
        Vec3 flat{v.x, 0, v.z};
        Vec3 outward{c.position.x, 0, c.position.z};
        EXPECT_GT(Dot(flat, outward), 0.0f);
        EXPECT_EQ(v.y > 1e-4f, c.expectLift);
    }
}

// Speed falls off with distance: at 3 m it is 10 * (1 - 3 / 5) = 4. At 6 m the formula would give
// -2, which must become 0 and not a pull. The last case keeps the speed of 4 despite its upwards
// modifier, so lift turns the push without changing its strength.
INSTANTIATE_TEST_SUITE_P(
    Falloff, PhysicsWorldExplosion,
    ::testing::Values(ExplosionCase{{1, 0, 0}, 0, 8, false}, ExplosionCase{{0, 0, 3}, 0, 4, false},
                      ExplosionCase{{-4, 0, 0}, 0, 2, false},
                      ExplosionCase{{6, 0, 0}, 0, 0, false},  // beyond the radius
                      ExplosionCase{{3, 0, 0}, 1.5f, 4, true}));

TEST_F(PhysicsWorldBodies, StaleHandlesAreHarmless) {
    BodyId a = AddBody(world, BodyType::Dynamic, {1, 2, 3}, ColliderDesc::Sphere(0.5f));
    ColliderId ca = world.Colliders(a).at(0);
    ASSERT_TRUE(world.DestroyBody(a));
    EXPECT_FALSE(world.IsValid(a));
    EXPECT_FALSE(world.IsValid(ca));
    EXPECT_FALSE(world.DestroyBody(a));
    EXPECT_FALSE(world.SetPosition(a, {5, 5, 5}));
    EXPECT_FALSE(world.AddForce(a, {1, 0, 0}));
    EXPECT_FALSE(world.SetColliderEnabled(ca, false));
    // Reading through a dead handle gives zeros. The body was at (1, 2, 3), so values left in the
    // slot would be noticed.
    EXPECT_EQ(world.GetPosition(a), Vec3(0, 0, 0));
    EXPECT_TRUE(world.Colliders(a).empty());

    // The slot is reused under a new generation; the old handle stays dead.
    BodyId b = AddBody(world, BodyType::Dynamic, {7, 0, 0}, ColliderDesc::Sphere(0.5f));
    EXPECT_NE(a, b);
    EXPECT_FALSE(world.IsValid(a));
    EXPECT_TRUE(world.IsValid(b));
    EXPECT_EQ(world.BodyCount(), 1);
    EXPECT_FALSE(world.IsValid(BodyId{}));
}

TEST_F(PhysicsWorldBodies, BadNumbersAreRefusedAndChangeNothing) {
    BodyId b = FloatingBall({1, 1, 1});
    EXPECT_FALSE(world.SetPosition(b, {kNaN, 0, 0}));
    // A zero quaternion has no length to normalise by and stands for no rotation.
    EXPECT_FALSE(world.SetRotation(b, Quat(0, 0, 0, 0)));
    EXPECT_FALSE(world.SetLinearVelocity(b, {0, kNaN, 0}));
    EXPECT_FALSE(world.AddForce(b, {std::numeric_limits<float>::infinity(), 0, 0}));
    EXPECT_FALSE(world.AddExplosionForce(b, 10, {kNaN, 0, 0}, 5));
    EXPECT_FALSE(world.SetMass(b, -1));
    EXPECT_FALSE(world.SetGravity({kNaN, 0, 0}));
    EXPECT_TRUE(world.Step(kNaN).empty());
    EXPECT_TRUE(world.Step(0).empty());
    // A proper step brings out anything a refused call had stored, such as an infinite force,
    // before the state is compared.
    world.Step(kDt);
    EXPECT_EQ(world.GetPosition(b), Vec3(1, 1, 1));
    EXPECT_EQ(world.GetLinearVelocity(b), Vec3(0, 0, 0));

    EXPECT_FALSE(world.AddCollider(b, ColliderDesc::Box({1, -1, 1})));
    EXPECT_FALSE(world.AddCollider(b, ColliderDesc::Sphere(kNaN)));
    EXPECT_FALSE(world.AddCollider(BodyId{}, ColliderDesc::Sphere(1)));
    // The one collider is the sphere added by FloatingBall.
    EXPECT_EQ(world.Colliders(b).size(), 1u);
}

TEST_F(PhysicsWorldBodies, DisabledBodyStopsAndResumes) {
    BodyId b = AddBody(world, BodyType::Dynamic, {0, 10, 0}, ColliderDesc::Sphere(0.5f));
    world.SetEnabled(b, false);
    StepFor(world, 20);
    EXPECT_EQ(world.GetPosition(b).y, 10.0f);
    EXPECT_FALSE(world.Raycast({0, 20, 0}, {0, -1, 0}, 50).has_value());
    world.SetEnabled(b, true);
    // Checked before the next step, so enabling a body must be visible to ray queries immediately.
    // The ray starts at y = 20 and meets the ball's top at 10.5.
    EXPECT_TRUE(world.Raycast({0, 20, 0}, {0, -1, 0}, 50).has_value());
    world.Step(kDt);
    EXPECT_LT(world.GetPosition(b).y, 10.0f);
}

// A scripted scene: ground, 8 capsules that are pushed around, 24 boxes, a kinematic sweeper.
uint64_t RunScripted(int steps, float firstImpulse, uint64_t* eventHash) {
    PhysicsWorld world;
    AddGround(world);
    std::vector<BodyId> capsules, boxes;
    for (int i = 0; i < 8; ++i) {
        BodyId c = world.CreateBody({.position = {i * 1.5f - 6, 1.0f, 0}, .locks = Lock::Rotation});
        world.AddCollider(c, ColliderDesc::Capsule(0.4f, 1.8f));
        // A trigger at the capsule's foot. At the start it spans y = 0 to 0.2, right at the
        // ground's surface, so trigger events join the event hash too.
        world.AddCollider(c, ColliderDesc::Box({0.3f, 0.2f, 0.3f}, {0, -0.9f, 0}).Trigger());
        capsules.push_back(c);
    }
    for (int i = 0; i < 24; ++i) {
        // Six columns and four layers: i = 13 is column 1, layer 2, at x = -1.8 and y = 2.6.
        // Layers start 0.05 apart and drop onto each other.
        boxes.push_back(AddBody(world, BodyType::Dynamic,
                                {(i % 6) * 1.2f - 3, 0.5f + (i / 6) * 1.05f, 4},
                                ColliderDesc::Box({1, 1, 1})));
    }
    BodyId sweeper =
        AddBody(world, BodyType::Kinematic, {-10, 0.5f, 4}, ColliderDesc::Box({0.5f, 1, 3}));
    uint64_t eh = 1469598103934665603ull;
    for (int s = 0; s < steps; ++s) {
        for (int i = 0; i < 8; ++i) {
            // The remainder is taken on integers, so the angle stays exact over long runs. For s =
            // 100 and i = 2, 726 % 360 gives 6 degrees.
            float a = static_cast<float>((s * 7 + i * 13) % 360) * kDeg2Rad;
            world.AddForce(capsules[i], {std::cos(a) * 20, 0, std::sin(a) * 20});
        }
        // The only place where firstImpulse enters, so runs of ten steps or fewer do not depend on
        // it.
        if (s == 10) world.AddForce(capsules[0], {firstImpulse, 3, 0}, ForceMode::Impulse);
        if (s % 50 == 0)
            world.AddExplosionForce(boxes[s % 24], 6, {0, 0, 4}, 8, 1.5f, ForceMode::Impulse);
        // Moves 0.04 per step, or 2 m/s, through the boxes at z = 4.
        world.MoveKinematic(sweeper, {-10 + s * 0.04f, 0.5f, 4}, Quat::Identity());
        for (const ContactEvent& e : world.Step(kDt)) {
            // The shift binds before the or, so collider A fills the high 32 bits and B the low
            // ones. Multiplying after each xor makes the result depend on the order of events, not
            // just on which occurred.
            eh = (eh ^ (static_cast<uint64_t>(e.colliderA.value) << 32 | e.colliderB.value)) *
                 1099511628211ull;
            eh = (eh ^ static_cast<uint64_t>(e.phase)) * 1099511628211ull;
        }
    }
    if (eventHash) *eventHash = eh;
    return world.StateHash();
}

TEST(PhysicsWorldDeterminism, SameScriptGivesSameStateHash) {
    uint64_t events1 = 0, events2 = 0;
    uint64_t first = RunScripted(500, 4.0f, &events1);
    uint64_t second = RunScripted(500, 4.0f, &events2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(events1, events2);
    // The hash does see a small change in the script.
    EXPECT_NE(RunScripted(500, 4.001f, nullptr), first);
}

}  // namespace
}  // namespace vantrel::physics
