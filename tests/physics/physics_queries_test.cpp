// Ray casts and sphere overlaps of PhysicsWorld.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "engine/physics/physics_world.h"
#include "physics_test_scene.h"

namespace vantrel::physics {
namespace {

using testing::AddBody;
using testing::AddGround;

// Along +z at height 3: a trigger at z = 2, a layer-1 box at z = 4, a layer-2 box at z = 8.
class PhysicsWorldQueries : public ::testing::Test {
  protected:
    PhysicsWorld world;
    BodyId ground, trigger, near, far;

    void SetUp() override {
        ground = AddGround(world, 1);
        trigger = world.CreateBody({.type = BodyType::Static, .position = {0, 3, 2}});
        world.AddCollider(trigger, ColliderDesc::Box({1, 1, 1}).Trigger().OnLayer(1));
        near = world.CreateBody({.type = BodyType::Static, .position = {0, 3, 4}, .userData = 4});
        world.AddCollider(near, ColliderDesc::Box({1, 1, 1}).OnLayer(1));
        far = world.CreateBody(
            {.type = BodyType::Dynamic, .position = {0, 3, 8}, .useGravity = false});
        world.AddCollider(far, ColliderDesc::Sphere(0.5f).OnLayer(2));
    }
};

TEST_F(PhysicsWorldQueries, RayReportsDistancePointAndNormal) {
    std::optional<RaycastHit> hit = world.Raycast({3, 10, -5}, {0, -2, 0}, 20);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->body, ground);
    EXPECT_EQ(hit->userData, 1u);
    EXPECT_NEAR(hit->distance, 10.0f, 1e-3f);
    EXPECT_NEAR(hit->point.x, 3.0f, 1e-4f);
    EXPECT_NEAR(hit->point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);
    EXPECT_FALSE(world.Raycast({3, 10, -5}, {0, -1, 0}, 9.9f).has_value());
}

struct MaskCase {
    uint32_t mask;
    bool hitTriggers;
    int expected;  // 0 none, 1 trigger, 2 near, 3 far
    float distance;
};

class PhysicsWorldRayMask : public PhysicsWorldQueries,
                            public ::testing::WithParamInterface<MaskCase> {};

TEST_P(PhysicsWorldRayMask, NearestHitOnTheMaskedLayers) {
    const MaskCase& c = GetParam();
    std::optional<RaycastHit> hit = world.Raycast({0, 3, 0}, {0, 0, 1}, 50, c.mask, c.hitTriggers);
    BodyId expected[] = {BodyId{}, trigger, near, far};
    if (c.expected == 0) {
        EXPECT_FALSE(hit.has_value());
        return;
    }
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->body, expected[c.expected]);
    EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, PhysicsWorldRayMask,
    ::testing::Values(MaskCase{kAllLayers, false, 2, 3.5f},  // triggers are skipped by default
                      MaskCase{kAllLayers, true, 1, 1.5f}, MaskCase{1u << 1, false, 2, 3.5f},
                      MaskCase{1u << 2, false, 3, 7.5f}, MaskCase{1u << 2, true, 3, 7.5f},
                      MaskCase{1u << 5, true, 0, 0}, MaskCase{0, true, 0, 0}));

TEST_F(PhysicsWorldQueries, RaycastAllListsEveryHitNearestFirst) {
    std::vector<RaycastHit> hits = world.RaycastAll({0, 3, 0}, {0, 0, 1}, 50, kAllLayers, true);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].body, trigger);
    EXPECT_EQ(hits[1].body, near);
    EXPECT_EQ(hits[2].body, far);
    EXPECT_EQ(world.RaycastAll({0, 3, 0}, {0, 0, 1}, 5).size(), 1u);
}

// A camera looks from its fighter's head past the fighter's own body: the ray that skips a body
// must give exactly the first hit RaycastAll lists off that body, wherever the ray starts
// (inside the skipped body, inside another, in the open) and whatever it passes first.
TEST_F(PhysicsWorldQueries, RaycastIgnoringGivesRaycastAllsFirstHitOffTheSkippedBody) {
    BodyId fighter = world.CreateBody({.type = BodyType::Kinematic, .position = {0, 2, 1}});
    world.AddCollider(fighter, ColliderDesc::Capsule(0.35f, 1.8f, Axis::Y, {0, 0.9f, 0}));
    world.AddCollider(fighter, ColliderDesc::Box({0.3f, 0.3f, 0.3f}, {0, 1.9f, 0.2f}));
    world.AddCollider(fighter, ColliderDesc::Sphere(0.6f, {0, 1, 0}).Trigger());
    BodyId turned = world.CreateBody({.type = BodyType::Static, .position = {1.5f, 3, 5}, .rotation = Quat::Euler(0, 30, 20)});
    world.AddCollider(turned, ColliderDesc::Box({0.8f, 2, 1.2f}));
    world.Step(0.02f);

    std::vector<std::pair<Vec3, Vec3>> rays;
    for (float x = -1.5f; x <= 1.5f; x += 0.5f)
        for (float y = 1.1f; y <= 4; y += 0.45f)
            for (Vec3 dir : {Vec3{0, 0, 1}, Vec3{0.3f, -0.2f, 1}, Vec3{0, -1, 0.05f}, Vec3{-0.4f, 0.1f, -1}, Vec3{1, 0, 0.2f}})
                rays.push_back({{x, y, 0.8f}, dir});
    for (BodyId skipped : {fighter, near, ground, BodyId{}}) {
        for (bool triggers : {false, true}) {
            int hits = 0;
            for (auto [origin, dir] : rays) {
                SCOPED_TRACE(::testing::Message() << "skipping " << skipped.value << " triggers " << triggers << " from ("
                                                  << origin.x << ", " << origin.y << ", " << origin.z << ") along (" << dir.x
                                                  << ", " << dir.y << ", " << dir.z << ")");
                std::optional<RaycastHit> expected;
                for (const RaycastHit& h : world.RaycastAll(origin, dir, 30, kAllLayers, triggers))
                    if (!(h.body == skipped)) {
                        expected = h;
                        break;
                    }
                std::optional<RaycastHit> got = world.RaycastIgnoring(skipped, origin, dir, 30, kAllLayers, triggers);
                ASSERT_EQ(got.has_value(), expected.has_value());
                if (!got) continue;
                ++hits;
                EXPECT_EQ(got->body, expected->body);
                EXPECT_EQ(got->collider, expected->collider);
                EXPECT_EQ(got->distance, expected->distance);
                EXPECT_EQ(got->point, expected->point);
                EXPECT_EQ(got->normal, expected->normal);
            }
            EXPECT_GT(hits, 0);
        }
    }
    EXPECT_FALSE(world.RaycastIgnoring(fighter, {0, 3, 0}, {0, 0, 0}, 50).has_value());
}

// A crate, a turned crate and a wall behind the first: rays meet a box where its faces are. One
// that passes just over the crate's edge (or its corner) goes on past it, one just under the edge
// stops on its side, a slanting one lands on the top face, and the turned crate is met on its
// turned face. Every kind of ray gives the same hit.
struct BoxRayCase {
    const char* name;
    Vec3 origin, direction;
    int expected;  // -1 nothing, 0 the crate, 1 the wall, 2 the turned crate
    Vec3 point, normal;
};

TEST(PhysicsWorldRayBoxes, ARayMeetsABoxWhereItsFacesAre) {
    PhysicsWorld world;
    const Quat turn = Quat::Euler(0, 0, 30);
    const BodyId bodies[] = {
        AddBody(world, BodyType::Static, {0, 0, 0}, ColliderDesc::Box({2, 2, 2})),
        AddBody(world, BodyType::Static, {10, 0, 0}, ColliderDesc::Box({1, 10, 10})),
        world.CreateBody({.type = BodyType::Static, .position = {0, 0, 8}, .rotation = turn})};
    world.AddCollider(bodies[2], ColliderDesc::Box({2, 2, 2}));
    // Straight down onto the turned crate's top face: where the face's plane meets the ray.
    const Vec3 up = turn * Vec3{0, 1, 0};
    const Vec3 onTurned{0.3f, (1 - 0.3f * up.x) / up.y, 8};
    const BoxRayCase cases[] = {
        {"5 mm over the edge", {-3, 1.005f, 0}, {1, 0, 0}, 1, {9.5f, 1.005f, 0}, {-1, 0, 0}},
        {"5 mm over the corner", {-3, 1.005f, -3}, {1, 0, 1}, -1, {}, {}},
        {"5 mm under the edge", {-3, 0.995f, 0}, {1, 0, 0}, 0, {-1, 0.995f, 0}, {-1, 0, 0}},
        {"slanting onto the top", {-2.5f, 3, 0.3f}, {1, -1, 0}, 0, {-0.5f, 1, 0.3f}, {0, 1, 0}},
        {"down onto the turned top", {0.3f, 5, 8}, {0, -1, 0}, 2, onTurned, up},
    };
    for (const BoxRayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RaycastHit> hit = world.Raycast(c.origin, c.direction, 50);
        std::vector<RaycastHit> all = world.RaycastAll(c.origin, c.direction, 50);
        ASSERT_EQ(hit.has_value(), c.expected >= 0);
        ASSERT_EQ(all.empty(), c.expected < 0);
        if (!hit) continue;
        EXPECT_EQ(hit->body, bodies[c.expected]);
        EXPECT_NEAR(Distance(hit->point, c.point), 0.0f, 1e-4f);
        EXPECT_NEAR(Distance(hit->normal, c.normal), 0.0f, 1e-5f);
        EXPECT_NEAR(hit->distance, Distance(c.origin, c.point), 1e-4f);
        EXPECT_EQ(all[0].point, hit->point);
        EXPECT_EQ(all[0].normal, hit->normal);
    }
}

TEST_F(PhysicsWorldQueries, QueriesSeeATeleportAtOnce) {
    world.SetPosition(far, {0, 3, 2.5f});
    std::optional<RaycastHit> hit = world.Raycast({0, 3, 0}, {0, 0, 1}, 50);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->body, far);
    EXPECT_EQ(world.OverlapSphere({0, 3, 2.5f}, 0.1f), std::vector<BodyId>{far});
}

TEST_F(PhysicsWorldQueries, BadRaysFindNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(world.Raycast({0, 3, 0}, {0, 0, 0}, 50).has_value());
    EXPECT_FALSE(world.Raycast({0, 3, 0}, {0, 0, 1}, -1).has_value());
    EXPECT_FALSE(world.Raycast({nan, 1, 0}, {0, 0, 1}, 50).has_value());
    EXPECT_TRUE(world.RaycastAll({0, 3, 0}, {0, nan, 1}, 50).empty());
    EXPECT_TRUE(
        world.Raycast({0, 3, 0}, {0, 0, 1}, std::numeric_limits<float>::infinity()).has_value());
    EXPECT_TRUE(world.OverlapSphere({0, 3, 4}, -1).empty());
}

TEST_F(PhysicsWorldQueries, RayStartingInsideAColliderSkipsIt) {
    std::optional<RaycastHit> hit = world.Raycast({0, 3, 4}, {0, 0, 1}, 50);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->body, far);
}

TEST_F(PhysicsWorldQueries, OverlapSphereFindsBodiesOnceWithinReach) {
    // Around z = 6 with radius 2.1: reaches the near box (face at 4.5) and the ball (at 7.5).
    EXPECT_EQ(world.OverlapSphere({0, 3, 6}, 2.1f), (std::vector<BodyId>{near, far}));
    EXPECT_EQ(world.OverlapSphere({0, 3, 6}, 1.4f), std::vector<BodyId>{});
    EXPECT_EQ(world.OverlapSphere({0, 3, 6}, 2.1f, 1u << 2), std::vector<BodyId>{far});
    // Triggers only on request.
    EXPECT_EQ(world.OverlapSphere({0, 3, 2}, 0.2f), std::vector<BodyId>{});
    EXPECT_EQ(world.OverlapSphere({0, 3, 2}, 0.2f, kAllLayers, true), std::vector<BodyId>{trigger});

    BodyId two = world.CreateBody({.type = BodyType::Static, .position = {10, 1, 0}});
    world.AddCollider(two, ColliderDesc::Sphere(0.5f));
    world.AddCollider(two, ColliderDesc::Sphere(0.5f, {0.5f, 0, 0}));
    EXPECT_EQ(world.OverlapSphere({10.2f, 1, 0}, 0.3f), std::vector<BodyId>{two});
}

// The batch must answer each centre exactly as a call of its own: a grid through boxes (one
// turned), a ball, a capsule off its body's centre and a two-collider body, close enough that
// many centres graze a surface, plus centres far off and one that is not a number; again after
// bodies were teleported and moved between batches (their volumes alone are read again then).
TEST_F(PhysicsWorldQueries, OverlapSpheresAnswerEachCentreAsItsOwnCall) {
    BodyId turned = world.CreateBody({.type = BodyType::Static, .position = {2, 3, 4},
                                      .rotation = Quat::Euler(0, 30, 20)});
    world.AddCollider(turned, ColliderDesc::Box({0.8f, 0.6f, 1.2f}));
    BodyId fighter = world.CreateBody({.type = BodyType::Kinematic, .position = {-2, 2.5f, 6}});
    world.AddCollider(fighter, ColliderDesc::Capsule(0.35f, 1.8f, Axis::Y, {0, 0.9f, 0}));
    BodyId pair = world.CreateBody({.type = BodyType::Dynamic, .position = {2, 3, 8}, .useGravity = false});
    world.AddCollider(pair, ColliderDesc::Sphere(0.3f));
    world.AddCollider(pair, ColliderDesc::Box({0.4f, 0.4f, 0.4f}, {0, 0.5f, 0}).OnLayer(3));
    world.Step(0.02f);

    std::vector<Vec3> centers;
    for (float x = -3; x <= 3; x += 0.37f)
        for (float y = 0.1f; y <= 5; y += 0.41f)
            for (float z = 1; z <= 9.5f; z += 0.29f) centers.push_back({x, y, z});
    centers.push_back({400, 3, 400});
    centers.push_back({std::numeric_limits<float>::quiet_NaN(), 3, 4});
    struct Move {
        const char* name;
        std::function<void()> apply;
    };
    const Move moves[] = {
        {"as stepped", [] {}},
        {"capsule moved", [&] { world.MoveKinematic(fighter, {-1.2f, 2.6f, 5}, Quat::Euler(0, 40, 0)); }},
        {"box and pair teleported",
         [&] {
             world.SetPosition(turned, {1.5f, 2.5f, 3.5f});
             world.SetPose(pair, {1, 3.5f, 7}, Quat::Euler(10, 0, 0));
         }},
        {"capsule moved twice, then a step",
         [&] {
             world.MoveKinematic(fighter, {-2, 2.5f, 6.5f}, Quat{});
             world.MoveKinematic(fighter, {-2.2f, 2.5f, 6.2f}, Quat{});
             world.Step(0.02f);
         }},
    };
    for (const Move& move : moves) {
        move.apply();
        for (float radius : {0.15f, 0.5f}) {
            for (auto [mask, triggers] : {std::pair{kAllLayers, false}, std::pair{kAllLayers, true}, std::pair{1u << 3, false}}) {
                SCOPED_TRACE(::testing::Message() << move.name << ": radius " << radius << " mask " << mask << " triggers " << triggers);
                std::vector<SphereOverlap> batch;
                world.OverlapSpheres(centers, radius, batch, mask, triggers);
                std::vector<SphereOverlap> single;
                for (uint32_t i = 0; i < centers.size(); ++i)
                    for (BodyId b : world.OverlapSphere(centers[i], radius, mask, triggers)) single.push_back({i, b});
                ASSERT_EQ(batch.size(), single.size());
                for (size_t k = 0; k < batch.size(); ++k) {
                    EXPECT_EQ(batch[k].sphere, single[k].sphere) << "at " << k;
                    EXPECT_EQ(batch[k].body, single[k].body) << "at " << k;
                }
                EXPECT_FALSE(single.empty());
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::physics
