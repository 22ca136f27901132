// Contact events of PhysicsWorld::Step.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/physics_world.h"
#include "physics_test_scene.h"

namespace vantrel::physics {
namespace {

using testing::AddBody;
using testing::AddGround;
using testing::kDt;
using testing::StepFor;

struct Seen {
    int enter = 0, stay = 0, exit = 0;
};

Seen Count(const std::vector<ContactEvent>& events, ColliderId a, ColliderId b) {
    Seen s;
    for (const ContactEvent& e : events) {
        bool match =
            (e.colliderA == a && e.colliderB == b) || (e.colliderA == b && e.colliderB == a);
        if (!match) continue;
        if (e.phase == ContactPhase::Enter) ++s.enter;
        if (e.phase == ContactPhase::Stay) ++s.stay;
        if (e.phase == ContactPhase::Exit) ++s.exit;
    }
    return s;
}

class PhysicsWorldContacts : public ::testing::Test {
  protected:
    PhysicsWorld world;
    BodyId zone;
    ColliderId zoneCollider;

    void SetUp() override {
        zone = world.CreateBody({.type = BodyType::Static, .userData = 100});
        zoneCollider = world.AddCollider(zone, ColliderDesc::Box({2, 2, 2}).Trigger());
    }

    ColliderId Only(BodyId body) { return world.Colliders(body).at(0); }
};

TEST_F(PhysicsWorldContacts, KinematicTeleportEntersStaysAndLeavesOnTheExactStep) {
    BodyId remote =
        AddBody(world, BodyType::Kinematic, {10, 0, 0}, ColliderDesc::Capsule(0.4f, 1.8f), 7);
    ColliderId body = Only(remote);
    EXPECT_TRUE(world.Step(kDt).empty());

    world.SetPosition(remote, {0.5f, 0, 0});
    const std::vector<ContactEvent>& entered = world.Step(kDt);
    ASSERT_EQ(entered.size(), 1u);
    const ContactEvent& e = entered[0];
    EXPECT_EQ(e.phase, ContactPhase::Enter);
    EXPECT_EQ(e.kind, ContactKind::Trigger);
    bool zoneIsA = e.bodyA == zone;
    EXPECT_EQ(zoneIsA ? e.bodyB : e.bodyA, remote);
    EXPECT_EQ(zoneIsA ? e.colliderA : e.colliderB, zoneCollider);
    EXPECT_EQ(zoneIsA ? e.userDataB : e.userDataA, 7u);
    EXPECT_TRUE(zoneIsA ? e.triggerA : e.triggerB);
    EXPECT_FALSE(zoneIsA ? e.triggerB : e.triggerA);

    for (int i = 0; i < 3; ++i) {
        Seen s = Count(world.Step(kDt), zoneCollider, body);
        EXPECT_EQ(s.enter, 0);
        EXPECT_EQ(s.stay, 1);
    }
    world.SetPosition(remote, {0.3f, 0.2f, 0});  // moving inside is still a stay
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, body).stay, 1);

    world.SetPosition(remote, {-10, 0, 0});
    Seen left = Count(world.Step(kDt), zoneCollider, body);
    EXPECT_EQ(left.exit, 1);
    EXPECT_EQ(left.stay, 0);
    EXPECT_TRUE(world.Step(kDt).empty());
}

// A dynamic body floating still inside the zone stands at the very same pose step after step:
// its touch goes on, but what else changes about it must show in the next step's events.
TEST_F(PhysicsWorldContacts, ABodyStandingStillInsideShowsEachChangeOnTheNextStep) {
    BodyId floater = world.CreateBody({.position = {0.5f, 0, 0}, .useGravity = false, .userData = 5});
    ColliderId ball = world.AddCollider(floater, ColliderDesc::Sphere(0.3f));
    auto stayOf = [&](const std::vector<ContactEvent>& events, ColliderId c) -> const ContactEvent* {
        for (const ContactEvent& e : events)
            if (e.phase == ContactPhase::Stay && (e.colliderA == c || e.colliderB == c)) return &e;
        return nullptr;
    };
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, ball).enter, 1);
    StepFor(world, 3);

    world.SetUserData(floater, 6);
    const ContactEvent* stay = stayOf(world.Step(kDt), ball);
    ASSERT_NE(stay, nullptr);
    EXPECT_EQ(stay->bodyA == floater ? stay->userDataA : stay->userDataB, 6u);

    // The same shape in the same place, but another collider: the old one leaves, the new one comes.
    world.RemoveCollider(ball);
    ColliderId again = world.AddCollider(floater, ColliderDesc::Sphere(0.3f));
    const std::vector<ContactEvent>& swapped = world.Step(kDt);
    EXPECT_EQ(Count(swapped, zoneCollider, ball).exit, 1);
    EXPECT_EQ(Count(swapped, zoneCollider, again).enter, 1);
    StepFor(world, 2);

    // Drifting out: the exit comes on the step whose end pose is clear of the zone.
    world.SetLinearVelocity(floater, {30, 0, 0});
    int steps = 0;
    for (; steps < 20 && Count(world.Step(kDt), zoneCollider, again).exit == 0; ++steps) {
        EXPECT_LT(world.GetPosition(floater).x, 1.0f + 0.3f + kContactOffset);
    }
    EXPECT_GT(world.GetPosition(floater).x, 1.0f + 0.3f);
    EXPECT_LT(steps, 20);
}

TEST_F(PhysicsWorldContacts, FallingBodyEventsMatchItsPoseAtTheEndOfEachStep) {
    // The zone spans y in [-1, 1]; a ball of radius 0.5 falls through it from above.
    BodyId ball = AddBody(world, BodyType::Dynamic, {0, 4, 0}, ColliderDesc::Sphere(0.5f));
    bool wasInside = false;
    int enters = 0, exits = 0;
    for (int i = 0; i < 100; ++i) {
        Seen s = Count(world.Step(kDt), zoneCollider, Only(ball));
        float y = world.GetPosition(ball).y;
        bool inside = y - 0.5f < 1 + kContactOffset && y + 0.5f > -1 - kContactOffset;
        EXPECT_EQ(s.enter, inside && !wasInside ? 1 : 0) << "step " << i << " y " << y;
        EXPECT_EQ(s.exit, !inside && wasInside ? 1 : 0) << "step " << i << " y " << y;
        EXPECT_EQ(s.stay, inside && wasInside ? 1 : 0) << "step " << i << " y " << y;
        enters += s.enter;
        exits += s.exit;
        wasInside = inside;
    }
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
}

// Balls and boxes just off the trigger zone touch it within the contact offset of its surface
// and not farther off, so a pair let go early must really be apart. Bullet rounds a box's edges
// and corners by its margin of 0.04; two boxes also touch while their sharp shapes overlap, which
// a box turned edge-on does up to the rounding's depth at the edge.
TEST_F(PhysicsWorldContacts, ShapesJustOffATriggerTouchWithinTheContactOffsetOnly) {
    const float margin = 0.04f, sharpEdge = 0.5f * std::sqrt(2.0f), edge = (0.5f - margin) * std::sqrt(2.0f) + margin;
    const float corner = (1 - margin) * std::sqrt(2.0f) + margin;  // of the zone, in x and y
    struct Near {
        const char* name;
        ColliderDesc shape;
        Quat rotation;
        Vec3 along;          // from the zone's centre, unit
        float reach;         // from the centre to the zone's rounded surface plus the shape's own
        float touchesBelow;  // gap
    };
    const Near cases[] = {
        {"ball off a face", ColliderDesc::Sphere(0.5f), Quat{}, {1, 0, 0}, 1 + 0.5f, kContactOffset},
        {"ball off a corner", ColliderDesc::Sphere(0.5f), Quat{}, Vec3{1, 1, 0}.Normalized(), corner + 0.5f, kContactOffset},
        {"box off a face", ColliderDesc::Box({1, 1, 1}), Quat{}, {0, 0, -1}, 1 + 0.5f, kContactOffset},
        {"box edge-on", ColliderDesc::Box({1, 1, 1}), Quat::Euler(0, 0, 45), {1, 0, 0}, 1 + edge, sharpEdge - edge},
        {"box edge-on above", ColliderDesc::Box({1, 1, 1}), Quat::Euler(45, 0, 0), {0, 1, 0}, 1 + edge, sharpEdge - edge},
    };
    for (const Near& c : cases) {
        for (float gap : {0.003f, 0.007f, 0.014f, 0.032f, 0.09f, 0.6f}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << gap);
            BodyId body = world.CreateBody({.type = BodyType::Kinematic, .position = c.along * (c.reach + gap), .rotation = c.rotation});
            world.AddCollider(body, c.shape);
            bool touches = gap < c.touchesBelow;
            EXPECT_EQ(Count(world.Step(kDt), zoneCollider, Only(body)).enter, touches ? 1 : 0);
            EXPECT_EQ(Count(world.Step(kDt), zoneCollider, Only(body)).stay, touches ? 1 : 0);
            world.DestroyBody(body);
            world.Step(kDt);
        }
    }
}

TEST_F(PhysicsWorldContacts, DestroyingABodyInsideGivesItsPartnerAnExit) {
    BodyId visitor = AddBody(world, BodyType::Kinematic, {0, 0, 0}, ColliderDesc::Sphere(0.5f), 42);
    ColliderId visitorCollider = Only(visitor);
    ASSERT_EQ(Count(world.Step(kDt), zoneCollider, visitorCollider).enter, 1);
    world.DestroyBody(visitor);
    const std::vector<ContactEvent>& events = world.Step(kDt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, ContactPhase::Exit);
    EXPECT_EQ(events[0].bodyA == zone ? events[0].userDataB : events[0].userDataA, 42u);
    EXPECT_TRUE(world.Step(kDt).empty());
}

TEST_F(PhysicsWorldContacts, DisablingEndsContactsAndEnablingStartsThemAgain) {
    BodyId visitor = AddBody(world, BodyType::Kinematic, {0, 0, 0}, ColliderDesc::Sphere(0.5f));
    ColliderId c = Only(visitor);
    world.Step(kDt);

    world.SetColliderEnabled(c, false);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, c).exit, 1);
    world.SetColliderEnabled(c, true);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, c).enter, 1);

    world.SetEnabled(visitor, false);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, c).exit, 1);
    world.SetEnabled(visitor, true);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, c).enter, 1);

    world.RemoveCollider(c);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, c).exit, 1);
    ColliderId again = world.AddCollider(visitor, ColliderDesc::Sphere(0.5f));
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, again).enter, 1);

    world.SetColliderEnabled(zoneCollider, false);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, again).exit, 1);
}

TEST_F(PhysicsWorldContacts, TwoTriggersMeet) {
    BodyId hand = world.CreateBody({.type = BodyType::Kinematic, .position = {0.9f, 0, 0}});
    ColliderId blade = world.AddCollider(hand, ColliderDesc::Box({0.2f, 1, 0.2f}).Trigger());
    const std::vector<ContactEvent>& events = world.Step(kDt);
    ASSERT_EQ(Count(events, zoneCollider, blade).enter, 1);
    EXPECT_TRUE(events[0].triggerA);
    EXPECT_TRUE(events[0].triggerB);
    EXPECT_EQ(events[0].kind, ContactKind::Trigger);
}

TEST_F(PhysicsWorldContacts, SwitchingASolidToATriggerEndsTheCollision) {
    BodyId ball = world.CreateBody({.position = {10, 0, 0}, .useGravity = false});
    ColliderId c = world.AddCollider(ball, ColliderDesc::Sphere(0.5f));
    BodyId floor = AddBody(world, BodyType::Static, {10, -0.99f, 0}, ColliderDesc::Box({2, 1, 2}));
    const std::vector<ContactEvent>& first = world.Step(kDt);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].kind, ContactKind::Collision);
    world.SetColliderTrigger(c, true);
    const std::vector<ContactEvent>& second = world.Step(kDt);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].phase, ContactPhase::Exit);
    EXPECT_EQ(second[0].kind, ContactKind::Collision);
    EXPECT_EQ(second[1].phase, ContactPhase::Enter);
    EXPECT_EQ(second[1].kind, ContactKind::Trigger);
    EXPECT_EQ(Count(second, c, Only(floor)).enter, 1);
}

TEST_F(PhysicsWorldContacts, ExitsComeBeforeEntersAndOrderIsFixed) {
    BodyId other = world.CreateBody({.type = BodyType::Static, .position = {5, 0, 0}});
    ColliderId otherZone = world.AddCollider(other, ColliderDesc::Box({2, 2, 2}).Trigger());
    BodyId sensor = AddBody(world, BodyType::Kinematic, {0, 0, 0}, ColliderDesc::Sphere(0.3f));
    world.Step(kDt);

    // One step moves the sensor from the first zone into the second.
    world.SetPosition(sensor, {5, 0, 0});
    const std::vector<ContactEvent>& events = world.Step(kDt);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].phase, ContactPhase::Exit);
    EXPECT_EQ(Count({events[0]}, zoneCollider, Only(sensor)).exit, 1);
    EXPECT_EQ(events[1].phase, ContactPhase::Enter);
    EXPECT_EQ(Count({events[1]}, otherZone, Only(sensor)).enter, 1);
    for (const ContactEvent& e : events) EXPECT_LT(e.colliderA, e.colliderB);
}

TEST_F(PhysicsWorldContacts, EventsNameTheColliderThatTouches) {
    BodyId two = world.CreateBody({.type = BodyType::Kinematic, .position = {-3, 0, 0}});
    ColliderId left = world.AddCollider(two, ColliderDesc::Sphere(0.5f));
    ColliderId right = world.AddCollider(two, ColliderDesc::Sphere(0.5f, {3, 0, 0}));
    const std::vector<ContactEvent>& events = world.Step(kDt);
    EXPECT_EQ(Count(events, zoneCollider, right).enter, 1);
    EXPECT_EQ(Count(events, zoneCollider, left).enter, 0);
}

// A wall in the zone and a resting ball on a floor in it: with stays switched off on both
// colliders of a pair, the pair still enters and leaves but is not reported in between; one side
// that wants them is enough; AppendEveryStay lists every stay as Step would have without the
// switch, in Step's order.
TEST_F(PhysicsWorldContacts, StaysOfPairsNobodyWantsAreLeftOut) {
    BodyId wall = AddBody(world, BodyType::Static, {0.5f, 0, 0}, ColliderDesc::Box({1, 1, 1}));
    BodyId floor = AddBody(world, BodyType::Static, {0, -0.99f, 0}, ColliderDesc::Box({2, 1, 2}));
    BodyId ball = AddBody(world, BodyType::Dynamic, {0, 0, 0}, ColliderDesc::Sphere(0.5f));
    world.SetUseGravity(ball, false);
    const ColliderId w = Only(wall), f = Only(floor), b = Only(ball);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, w).enter, 1);
    const std::vector<ContactEvent> everything = world.Step(kDt);  // stays only, nothing switched off yet

    ASSERT_TRUE(world.SetStayEvents(zoneCollider, false, true));
    ASSERT_TRUE(world.SetStayEvents(w, false, false));
    ASSERT_TRUE(world.SetStayEvents(b, true, false));
    ASSERT_TRUE(world.SetStayEvents(f, true, false));
    const std::vector<ContactEvent> quiet = world.Step(kDt);
    EXPECT_EQ(Count(quiet, zoneCollider, w).stay, 0);   // a trigger pair, neither wants its stays
    EXPECT_EQ(Count(quiet, zoneCollider, b).stay, 1);   // the ball wants trigger stays
    EXPECT_EQ(Count(quiet, b, f).stay, 0);              // a contact, neither wants its stays
    std::vector<ContactEvent> every;
    world.AppendEveryStay(every);
    ASSERT_EQ(every.size(), everything.size());
    for (size_t i = 0; i < every.size(); ++i) {
        EXPECT_EQ(every[i].phase, ContactPhase::Stay);
        EXPECT_EQ(every[i].colliderA, everything[i].colliderA);
        EXPECT_EQ(every[i].colliderB, everything[i].colliderB);
        EXPECT_EQ(every[i].kind, everything[i].kind);
    }

    world.SetPosition(wall, {10, 0, 0});
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, w).exit, 1);
    world.SetPosition(wall, {0.5f, 0, 0});
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, w).enter, 1);
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, w).stay, 0);
    ASSERT_TRUE(world.SetStayEvents(w, true, false));
    EXPECT_EQ(Count(world.Step(kDt), zoneCollider, w).stay, 1);
    EXPECT_FALSE(world.SetStayEvents(ColliderId{}, true, true));
}

TEST_F(PhysicsWorldContacts, WhichPairsReport) {
    // Own colliders never meet; solids on two non-dynamic bodies never collide; a static
    // trigger still sees static solids.
    BodyId self =
        world.CreateBody({.type = BodyType::Dynamic, .position = {20, 0, 0}, .useGravity = false});
    world.AddCollider(self, ColliderDesc::Sphere(1));
    world.AddCollider(self, ColliderDesc::Sphere(1).Trigger());
    AddBody(world, BodyType::Kinematic, {40, 0, 0}, ColliderDesc::Box({1, 1, 1}));
    AddBody(world, BodyType::Static, {40.5f, 0, 0}, ColliderDesc::Box({1, 1, 1}));
    BodyId wall = AddBody(world, BodyType::Static, {0, 0, 1.5f}, ColliderDesc::Box({1, 1, 1}));
    const std::vector<ContactEvent>& events = world.Step(kDt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Count(events, zoneCollider, Only(wall)).enter, 1);
}

TEST(PhysicsWorldCollisions, DynamicBodyMeetingGroundReportsPointAndNormal) {
    PhysicsWorld world;
    BodyId ground = AddGround(world);
    BodyId ball = AddBody(world, BodyType::Dynamic, {2, 1, 0}, ColliderDesc::Sphere(0.5f));
    const ContactEvent* enter = nullptr;
    std::vector<ContactEvent> kept;
    for (int i = 0; i < 60 && kept.empty(); ++i) {
        for (const ContactEvent& e : world.Step(kDt)) {
            if (e.phase == ContactPhase::Enter) kept.push_back(e);
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    enter = &kept[0];
    EXPECT_EQ(enter->kind, ContactKind::Collision);
    Vec3 fromBToA = world.GetPosition(enter->bodyA) - world.GetPosition(enter->bodyB);
    EXPECT_GT(Dot(enter->normal, fromBToA), 0.0f);
    EXPECT_NEAR(std::fabs(enter->normal.y), 1.0f, 1e-3f);
    EXPECT_NEAR(enter->point.x, 2.0f, 0.05f);
    EXPECT_NEAR(enter->point.y, enter->bodyB == ground ? 0.0f : world.GetPosition(ball).y - 0.5f,
                0.05f);
}

// Balls that come to rest on a box, or lie on it still from the start: a world that leaves
// their contacts alone while they stand still must move exactly as one that looks at them again
// on every pass (a new material, even the same one, makes the pass look again).
TEST(PhysicsWorldCollisions, BallsAtRestOnABoxMoveAsIfEveryPassLookedAgain) {
    PhysicsWorld lazy, eager;
    std::vector<BodyId> balls;
    for (PhysicsWorld* world : {&lazy, &eager}) {
        AddGround(*world);
        balls.push_back(AddBody(*world, BodyType::Dynamic, {0, 1.5f, 0}, ColliderDesc::Sphere(0.5f)));
        balls.push_back(world->CreateBody({.position = {0, 0.5f, 3}, .useGravity = false}));
        world->AddCollider(balls.back(), ColliderDesc::Sphere(0.5f));
    }
    for (int i = 0; i < 240; ++i) {
        for (size_t b = 2; b < 4; ++b) eager.SetMaterial(balls[b], 0.6f, 0.0f);
        const std::vector<ContactEvent> seen = lazy.Step(kDt);
        const std::vector<ContactEvent>& looked = eager.Step(kDt);
        ASSERT_EQ(seen.size(), looked.size()) << "step " << i;
        for (size_t e = 0; e < seen.size(); ++e) {
            EXPECT_EQ(seen[e].phase, looked[e].phase) << "step " << i;
            EXPECT_EQ(seen[e].point, looked[e].point) << "step " << i;
            EXPECT_EQ(seen[e].normal, looked[e].normal) << "step " << i;
        }
        ASSERT_EQ(lazy.StateHash(), eager.StateHash()) << "step " << i;
    }
    EXPECT_EQ(lazy.GetPosition(balls[1]), (Vec3{0, 0.5f, 3}));  // the floating one stood still
    EXPECT_NEAR(lazy.GetPosition(balls[0]).y, 0.5f, 0.02f);  // the dropped one came to rest
}

TEST(PhysicsWorldCollisions, EventsNameTheSolidColliderThatTouches) {
    PhysicsWorld world;
    BodyId wall = AddBody(world, BodyType::Static, {3, 0, 0}, ColliderDesc::Box({1, 4, 4}));
    BodyId two = world.CreateBody({.position = {0, 0, 0}, .useGravity = false});
    ColliderId centre = world.AddCollider(two, ColliderDesc::Sphere(0.5f));
    ColliderId side = world.AddCollider(two, ColliderDesc::Sphere(0.5f, {2.0f, 0, 0}));
    ColliderId wallCollider = world.Colliders(wall).at(0);
    world.SetLinearVelocity(two, {1, 0, 0});
    int sideEnters = 0, centreEvents = 0;
    for (int i = 0; i < 20; ++i) {
        const std::vector<ContactEvent>& events = world.Step(kDt);
        sideEnters += Count(events, wallCollider, side).enter;
        Seen c = Count(events, wallCollider, centre);
        centreEvents += c.enter + c.stay + c.exit;
    }
    EXPECT_EQ(sideEnters, 1);
    EXPECT_EQ(centreEvents, 0);
    EXPECT_LT(world.GetPosition(two).x, 0.02f);  // stopped by the wall
}

TEST(PhysicsWorldCollisions, TeleportRightAfterRestingIsSeenByTheNextStep) {
    PhysicsWorld world;
    AddGround(world);
    BodyId ball = AddBody(world, BodyType::Dynamic, {0, 0.5f, 0}, ColliderDesc::Sphere(0.5f));
    StepFor(world, 30);
    ASSERT_NEAR(world.GetPosition(ball).y, 0.5f, 0.02f);
    // A metre up: nothing holds it any more.
    world.SetPosition(ball, {0, 1.5f, 0});
    world.SetLinearVelocity(ball, {});
    world.Step(kDt);
    EXPECT_NEAR(world.GetLinearVelocity(ball).y, -9.81f * kDt, 1e-3f);
}

TEST(PhysicsWorldCollisions, KinematicMovePushesDynamicBodies) {
    PhysicsWorld world;
    AddGround(world);
    BodyId box = AddBody(world, BodyType::Dynamic, {2, 0.5f, 0}, ColliderDesc::Box({1, 1, 1}));
    BodyId pusher = AddBody(world, BodyType::Kinematic, {0, 0.5f, 0}, ColliderDesc::Box({1, 1, 1}));
    for (int i = 1; i <= 50; ++i) {
        world.MoveKinematic(pusher, {i * 0.05f, 0.5f, 0}, Quat{});
        world.Step(kDt);
    }
    EXPECT_GT(world.GetPosition(box).x, 3.0f);
    EXPECT_NEAR(world.GetPosition(pusher).x, 2.5f, 1e-5f);
}

TEST(PhysicsWorldCollisions, ThrownBodyLeavingGroundExits) {
    PhysicsWorld world;
    AddGround(world);
    BodyId ball = AddBody(world, BodyType::Dynamic, {0, 0.5f, 0}, ColliderDesc::Sphere(0.5f));
    ColliderId c = world.Colliders(ball).at(0);
    StepFor(world, 5);
    world.AddForce(ball, {0, 8, 0}, ForceMode::VelocityChange);
    int exits = 0;
    for (int i = 0; i < 5; ++i) {
        for (const ContactEvent& e : world.Step(kDt)) {
            if (e.phase == ContactPhase::Exit && (e.colliderA == c || e.colliderB == c)) ++exits;
        }
    }
    EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace vantrel::physics
