#pragma once
// Small scene builders shared by the physics tests.

#include <ostream>

#include "engine/physics/physics_world.h"

namespace vantrel {
inline void PrintTo(const Vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
namespace physics {
inline void PrintTo(BodyId id, std::ostream* os) {
    *os << "body#" << std::hex << id.value;
}
inline void PrintTo(ColliderId id, std::ostream* os) {
    *os << "collider#" << std::hex << id.value;
}
}  // namespace physics
}  // namespace vantrel

namespace vantrel::physics::testing {

constexpr float kDt = 0.02f;

/// A static 40 x 1 x 40 box whose top face is at y = 0.
inline BodyId AddGround(PhysicsWorld& world, uint64_t userData = 0) {
    BodyId ground = world.CreateBody(
        {.type = BodyType::Static, .position = {0, -0.5f, 0}, .userData = userData});
    world.AddCollider(ground, ColliderDesc::Box({40, 1, 40}));
    return ground;
}

inline BodyId AddBody(PhysicsWorld& world, BodyType type, Vec3 position,
                      const ColliderDesc& collider, uint64_t userData = 0) {
    BodyId body = world.CreateBody({.type = type, .position = position, .userData = userData});
    world.AddCollider(body, collider);
    return body;
}

inline void StepFor(PhysicsWorld& world, int steps) {
    for (int i = 0; i < steps; ++i) world.Step(kDt);
}

}  // namespace vantrel::physics::testing
