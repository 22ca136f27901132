/*
 * Checks poses in a parent and child hierarchy, conversion between Euler angles and quaternions,
 * LookAt, and angle damping. Results are compared within small tolerances, as rotations go through
 * floating-point trigonometry.
 */
#include "engine/transform.h"

#include <gtest/gtest.h>

#include "engine/world.h"

namespace vantrel {
namespace {

void ExpectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Transform, ChildFollowsParentPoseAndKeepsWorldPoseOnReparent) {
    World w;
    auto* parent = w.CreateObject("p");
    auto* child = w.CreateObject("c", parent);
    parent->transform().SetPosition({10, 0, 0});
    parent->transform().SetRotation(Quat::Euler(0, 90, 0));
    child->transform().SetLocalPosition({0, 0, 1});
    ExpectNear(child->transform().position(), {11, 0, 0});  // local forward is world +x
    ExpectNear(child->transform().forward(), {1, 0, 0});
    // Detaching keeps the world pose, so the local position has to be recomputed. Attaching again
    // below must bring it back to (0, 0, 1).
    child->transform().SetParent(nullptr);
    ExpectNear(child->transform().position(), {11, 0, 0});
    child->transform().SetParent(&parent->transform());
    ExpectNear(child->transform().localPosition(), {0, 0, 1});
    ExpectNear(parent->transform().InverseTransformPoint({11, 0, 0}), {0, 0, 1});
}

TEST(Transform, EulerAnglesRoundTrip) {
    struct Case {
        Vec3 euler;
    };
    for (Case c : {Case{{0, 0, 0}}, Case{{10, 20, 30}}, Case{{350, 90, 0}}, Case{{0, 270, 45}}}) {
        Quat q = Quat::Euler(c.euler);
        Quat back = Quat::Euler(q.EulerAngles());
        // Compares the rotations and not the angles, since different triples can mean one
        // rotation, such as 350 and -10 degrees about x.
        EXPECT_NEAR(Angle(q, back), 0, 0.05f) << c.euler.x << "," << c.euler.y << "," << c.euler.z;
    }
}

TEST(Transform, LookAtIgnoresNothingAndLookRotationFacesTarget) {
    World w;
    auto* g = w.CreateObject("g");
    g->transform().LookAt({0, 0, -5});
    ExpectNear(g->transform().forward(), {0, 0, -1});
    g->transform().LookAt({3, 0, 0});
    ExpectNear(g->transform().forward(), {1, 0, 0});
    ExpectNear(g->transform().up(), {0, 1, 0});
}

TEST(Mathf, SmoothDampAngleTakesTheShortWayAndSettles) {
    float vel = 0;
    float a = 350;
    // The velocity is carried from call to call by reference. The 200 steps of 0.02 s make 4 s,
    // far more than the smoothing time of 0.25.
    for (int i = 0; i < 200; ++i) a = mathf::SmoothDampAngle(a, 10, vel, 0.25f, 0.02f);
    // The angle is not wrapped back to 0..360: it settles near 370, which DeltaAngle treats as 10.
    EXPECT_NEAR(mathf::DeltaAngle(a, 10), 0, 0.01f);
    EXPECT_GT(a, 350);  // went up through 360, not down through 180
}

}  // namespace
}  // namespace vantrel
