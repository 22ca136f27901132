/*
 * Runs small scenes through World::Frame and checks what the physics system makes of them: where
 * bodies end up, which contact events reach which object, what ray and sphere queries find and
 * what particles hit. Logging components collect the events in order, and the tests compare those
 * lists with the expected ones. Frames are 0.02 s long, so the frame counts stand for simulated
 * time, and a position set on a transform is taken up by physics in the next frame.
 */
#include "engine/physics_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene_components.h"
#include "engine/world.h"

namespace vantrel {
namespace {

class ContactLog : public Component {
public:
    std::vector<std::string> events;
    void OnTriggerEnter(Collider& o) override { events.push_back("enter " + o.gameObject().name()); }
    void OnTriggerExit(Collider& o) override { events.push_back("exit " + o.gameObject().name()); }
    void OnCollisionEnter(const Collision& c) override { events.push_back("hit " + c.gameObject->name()); }
};

GameObject* Ground(World& w) {
    GameObject* g = w.CreateObject("Ground");
    // The box is 1 thick and centred at -0.5, which puts its top surface at y = 0. The resting
    // heights expected in the tests rely on this.
    g->transform().SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>()->size = {40, 1, 40};
    return g;
}

TEST(PhysicsSystem, DynamicBodyFallsLandsAndItsTransformFollows) {
    World w;
    Ground(w);
    GameObject* ball = w.CreateObject("Ball");
    ball->transform().SetPosition({0, 3, 0});
    ball->AddComponent<SphereCollider>()->radius = 0.5f;
    ball->AddComponent<Rigidbody>();
    auto* log = ball->AddComponent<ContactLog>();
    // 150 frames make 3 s, ample for a drop of 2.5 and for settling. The ball then rests with its
    // centre one radius above the ground, at 0.5.
    for (int i = 0; i < 150; ++i) w.Frame(0.02f);
    EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.05f);
    ASSERT_FALSE(log->events.empty());
    EXPECT_EQ(log->events.front(), "hit Ground");
}

TEST(PhysicsSystem, TeleportedKinematicBodyEntersAndLeavesATriggerOnBothSides) {
    World w;
    GameObject* zone = w.CreateObject("Zone");
    auto* box = zone->AddComponent<BoxCollider>();
    box->size = {2, 2, 2};
    box->isTrigger = true;
    auto* zoneLog = zone->AddComponent<ContactLog>();
    GameObject* mover = w.CreateObject("Mover");
    mover->transform().SetPosition({10, 0, 0});
    mover->AddComponent<CapsuleCollider>();
    mover->AddComponent<Rigidbody>()->isKinematic = true;
    auto* moverLog = mover->AddComponent<ContactLog>();
    // The zone reaches only from -1 to 1, so this frame sees the mover outside at x = 10. The jump
    // that follows is then a fresh entry, with no path through the space between.
    w.Frame(0.02f);
    mover->transform().SetPosition({0, 0, 0});
    w.Frame(0.02f);
    // The whole list is compared, so a repeated enter or an early exit would fail too.
    EXPECT_EQ(zoneLog->events, std::vector<std::string>{"enter Mover"});
    EXPECT_EQ(moverLog->events, std::vector<std::string>{"enter Zone"});
    mover->transform().SetPosition({10, 0, 0});
    w.Frame(0.02f);
    EXPECT_EQ(zoneLog->events, (std::vector<std::string>{"enter Mover", "exit Mover"}));
}

class StayLog : public Component {
public:
    int stays = 0;
    void OnTriggerStay(Collider&) override { ++stays; }
};

// Adds a stay listener to `target` when something enters its object.
class AddsAListener : public Component {
public:
    GameObject* target = nullptr;
    StayLog* added = nullptr;
    // Only the first entry adds a listener, so the stay count belongs to a single component.
    void OnTriggerEnter(Collider&) override {
        if (!added) added = target->AddComponent<StayLog>();
    }
};

// Stays nobody hears are not made, but a listener that comes while a step's events are being
// delivered hears the stays after it in that very step: a barrier resting against its wall, and
// a mover entering a zone whose hook gives the barrier a listener.
TEST(PhysicsSystem, AListenerAddedByAnEarlierEventHearsTheStaysOfTheSameStep) {
    World w;
    GameObject* wall = w.CreateObject("Wall");
    wall->AddComponent<BoxCollider>()->size = {1, 4, 20};
    GameObject* barrier = w.CreateObject("Barrier");
    // The wall ends at x = 0.5 and the barrier begins at 0.6 - 0.25 = 0.35, so they overlap by
    // 0.15 from the start. Neither has a Rigidbody, yet the trigger still reports the wall.
    barrier->transform().SetPosition({0.6f, 0, 0});
    auto* volume = barrier->AddComponent<BoxCollider>();
    volume->size = {0.5f, 4, 20};
    volume->isTrigger = true;
    auto* barrierLog = barrier->AddComponent<ContactLog>();
    GameObject* zone = w.CreateObject("Zone");
    // Wall and barrier end at z = 10 and this zone begins at 29, so the mover can meet only the
    // zone.
    zone->transform().SetPosition({0, 0, 30});
    auto* box = zone->AddComponent<BoxCollider>();
    box->size = {2, 2, 2};
    box->isTrigger = true;
    auto* adder = zone->AddComponent<AddsAListener>();
    adder->target = barrier;
    GameObject* mover = w.CreateObject("Mover");
    mover->transform().SetPosition({10, 0, 30});
    mover->AddComponent<CapsuleCollider>();
    mover->AddComponent<Rigidbody>()->isKinematic = true;
    for (int i = 0; i < 5; ++i) w.Frame(0.02f);  // the barrier rests on the wall, unheard
    EXPECT_EQ(barrierLog->events, std::vector<std::string>{"enter Wall"});

    mover->transform().SetPosition({0, 0, 30});
    w.Frame(0.02f);
    ASSERT_NE(adder->added, nullptr);
    // The listener was added while the mover's enter event was being delivered, and the barrier's
    // stay came later in the same step. The next frame adds exactly one more.
    EXPECT_EQ(adder->added->stays, 1);
    w.Frame(0.02f);
    EXPECT_EQ(adder->added->stays, 2);
}

TEST(PhysicsSystem, ChildColliderJoinsTheParentBodyAndReportsToItsOwnObject) {
    World w;
    Ground(w);
    GameObject* fighter = w.CreateObject("Fighter");
    fighter->transform().SetPosition({0, 1.5f, 0});
    fighter->AddComponent<CapsuleCollider>()->height = 2;
    auto* rb = fighter->AddComponent<Rigidbody>();
    // Keeps the capsule upright, so the sensor stays underneath it.
    rb->constraints = Lock::Rotation;
    GameObject* sensor = w.CreateObject("GroundChecker", fighter);
    // The capsule is 2 high, so this is its lowest point. The sensor's radius of 0.2 reaches below
    // the feet and overlaps the ground once the fighter stands.
    sensor->transform().SetLocalPosition({0, -1, 0});
    auto* s = sensor->AddComponent<SphereCollider>();
    s->radius = 0.2f;
    s->isTrigger = true;
    auto* sensorLog = sensor->AddComponent<ContactLog>();
    for (int i = 0; i < 60; ++i) w.Frame(0.02f);
    // The sensor adds no body of its own, yet its contacts go to the log on its own object, not to
    // the fighter's.
    EXPECT_EQ(w.GetSystem<PhysicsSystem>()->physicsWorld().BodyCount(), 2);  // ground + fighter
    ASSERT_FALSE(sensorLog->events.empty());
    EXPECT_EQ(sensorLog->events.front(), "enter Ground");
    EXPECT_NEAR(fighter->transform().position().y, 1.0f, 0.1f);
    // Velocity set by the game moves the body; the transform follows.
    rb->SetUseGravity(false);
    // 50 frames are 1 s, so a speed of 3 should carry the fighter to about x = 3. With gravity
    // off, nothing pulls it down on the way.
    rb->SetVelocity({3, 0, 0});
    for (int i = 0; i < 50; ++i) w.Frame(0.02f);
    EXPECT_NEAR(fighter->transform().position().x, 3.0f, 0.2f);
}

TEST(PhysicsSystem, QueriesSeeActiveCollidersOnly) {
    World w;
    GameObject* wall = w.CreateObject("Wall");
    wall->transform().SetPosition({0, 0, 5});
    wall->AddComponent<BoxCollider>()->size = {4, 4, 1};
    auto& ps = PhysicsSystem::Of(w);
    auto hit = ps.Raycast({0, 0, 0}, {0, 0, 1}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->collider->gameObject(), wall);
    // The wall is 1 deep and centred at z = 5, so its near face is at 4.5. That is why the next
    // ray, only 4 long, misses.
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_FALSE(ps.Raycast({0, 0, 0}, {0, 0, 1}, 4));
    EXPECT_EQ(ps.OverlapSphere({0, 0, 4.8f}, 1).size(), 1u);
    // No frame runs between the switch and the query, so activation has to show in queries at
    // once.
    wall->SetActive(false);
    EXPECT_FALSE(ps.Raycast({0, 0, 0}, {0, 0, 1}, 100));
    wall->SetActive(true);
    EXPECT_TRUE(ps.Raycast({0, 0, 0}, {0, 0, 1}, 100));
}

// Particles fly, and each one that meets a solid collider is reported once to both sides and
// dies; the ground does not stop them. A system that stepped as a purely visual one (no
// particles to emit) fires when it is given a count and played again.
TEST(PhysicsSystem, ParticlesHitWhatIsInTheirWayOnceEach) {
    class ParticleLog : public Component {
    public:
        std::vector<std::string> met;
        void OnParticleCollision(GameObject& other) override { met.push_back(other.name()); }
    };
    World w;
    GameObject* ground = Ground(w);
    ground->SetTag("Ground");
    GameObject* wall = w.CreateObject("Wall");
    wall->transform().SetPosition({0, 1, 6});
    wall->AddComponent<BoxCollider>()->size = {4, 2, 0.5f};
    auto* wallLog = wall->AddComponent<ParticleLog>();
    GameObject* gun = w.CreateObject("Gun");
    gun->transform().SetPosition({0, 0.1f, 0});  // low enough to touch the ground all the way
    auto* shots = gun->AddComponent<ParticleSystem>();
    auto* gunLog = gun->AddComponent<ParticleLog>();
    shots->emitVelocity = {0, 0, 20};
    // Particles start 0.1 s and 0.5 in x apart. Three of them span 1.0, well within the wall's
    // reach of 2 to either side, so each one hits it.
    shots->emitDelayStep = 0.1f;
    shots->emitOffsetStep = {0.5f, 0, 0};
    shots->particleLifetime = 2;
    shots->particleRadius = 0.1f;
    shots->Play();
    for (int i = 0; i < 10; ++i) w.Frame(0.02f);
    EXPECT_TRUE(shots->particles().empty());
    EXPECT_EQ(shots->contactsReported, 0);

    shots->emitCount = 3;
    shots->Play();
    w.Frame(0.02f);
    EXPECT_FALSE(shots->particles().empty());
    // At speed 20 the wall's face at 5.75 is under 0.3 s away, and the last particle starts about
    // 0.2 s after the first. These 1.2 s are enough for all three to hit, but shorter than the
    // lifetime of 2, so the wall and not age removes them.
    for (int i = 0; i < 60; ++i) w.Frame(0.02f);
    EXPECT_TRUE(shots->particles().empty());
    // One contact per particle, although both the gun and the wall are told of it.
    EXPECT_EQ(shots->contactsReported, 3);
    EXPECT_EQ(gunLog->met, (std::vector<std::string>{"Wall", "Wall", "Wall"}));
    EXPECT_EQ(wallLog->met, (std::vector<std::string>{"Gun", "Gun", "Gun"}));
}

}  // namespace
}  // namespace vantrel
