#pragma once
// Plain data of the physics world: handles, body and collider descriptions, contact events and
// query results. No Bullet types leak through this header.
//
// Units: metres, seconds, kilograms, radians per second for angular velocity. Axes as in
// engine/math.h: x right, y up, z forward.

#include <cstdint>

#include "engine/math.h"

namespace vantrel::physics {

/// Handle of a body. 0 is null. The value carries a slot and a generation, so a handle kept after
/// its body was destroyed is simply invalid (every call on it is a harmless no-op).
struct BodyId {
    uint32_t value = 0;
    constexpr bool IsNull() const { return value == 0; }
    constexpr explicit operator bool() const { return value != 0; }
    friend constexpr bool operator==(BodyId a, BodyId b) { return a.value == b.value; }
    friend constexpr bool operator<(BodyId a, BodyId b) { return a.value < b.value; }
};

/// The slot a body or collider handle names: slots are used again, and the rest of the value
/// (a generation) tells their uses apart.
constexpr uint32_t HandleSlot(uint32_t value) {
    return value & ((1u << 20) - 1);
}

/// Handle of one collider on a body; same rules as BodyId.
struct ColliderId {
    uint32_t value = 0;
    constexpr bool IsNull() const { return value == 0; }
    constexpr explicit operator bool() const { return value != 0; }
    friend constexpr bool operator==(ColliderId a, ColliderId b) { return a.value == b.value; }
    friend constexpr bool operator<(ColliderId a, ColliderId b) { return a.value < b.value; }
};

enum class BodyType : uint8_t {
    Static,     ///< never moves by itself; may be teleported
    Dynamic,    ///< moved by gravity, forces and contacts
    Kinematic,  ///< moved only by the owner (teleport or MoveKinematic); pushes dynamic bodies
};

/// How AddForce and AddTorque interpret their vector.
enum class ForceMode : uint8_t {
    Force,           ///< newtons, applied over the next step: dv = F / m * dt
    Acceleration,    ///< m/s^2, applied over the next step, mass ignored: dv = a * dt
    Impulse,         ///< newton-seconds, at once: dv = J / m
    VelocityChange,  ///< m/s, at once, mass ignored: dv = v
};

enum class ShapeType : uint8_t { Box, Sphere, Capsule };
enum class Axis : uint8_t { X, Y, Z };

/// Per-axis locks of a body, in world axes. A locked position axis neither moves by velocity,
/// forces nor contacts (a teleport still moves it); a locked rotation axis never turns.
enum class Lock : uint8_t {
    None = 0,
    PositionX = 1 << 0,
    PositionY = 1 << 1,
    PositionZ = 1 << 2,
    RotationX = 1 << 3,
    RotationY = 1 << 4,
    RotationZ = 1 << 5,
    Position = PositionX | PositionY | PositionZ,
    Rotation = RotationX | RotationY | RotationZ,
    All = Position | Rotation,
};
constexpr Lock operator|(Lock a, Lock b) {
    return static_cast<Lock>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr Lock operator&(Lock a, Lock b) {
    return static_cast<Lock>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr Lock operator~(Lock a) {
    return static_cast<Lock>(~static_cast<uint8_t>(a) & static_cast<uint8_t>(Lock::All));
}
constexpr bool HasLock(Lock set, Lock bit) {
    return (set & bit) == bit && bit != Lock::None;
}

/// Collision layers are 0..31; a layer mask has bit n set for layer n.
constexpr int kLayerCount = 32;
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

/// Skin within which two colliders count as touching (events and contacts), like a contact
/// offset: 1 cm. Overlap queries use true overlap instead.
constexpr float kContactOffset = 0.01f;

/// Longest ray the queries trace; longer (or infinite) distances are clamped to it.
constexpr float kMaxRayDistance = 100000.0f;

struct BodyDesc {
    BodyType type = BodyType::Dynamic;
    float mass = 1.0f;  ///< kg, dynamic bodies only; values <= 0 or not finite become 1
    Vec3 position{};
    Quat rotation{};
    bool useGravity = true;
    Lock locks = Lock::None;
    float drag = 0.0f;          ///< 1/s: each step v *= max(0, 1 - drag * dt)
    float angularDrag = 0.05f;  ///< 1/s, same rule for the angular velocity
    float friction = 0.6f;      ///< shared by all solid colliders of the body
    float restitution = 0.0f;   ///< bounciness 0..1
    bool enabled = true;        ///< a disabled body is out of the world: no contacts, no queries
    uint64_t userData = 0;      ///< owner's tag, returned in events and query results
};

struct ColliderDesc {
    ShapeType shape = ShapeType::Box;
    Vec3 center{};           ///< local to the body
    Quat rotation{};         ///< local to the body
    Vec3 size{1, 1, 1};      ///< box: full edge lengths
    float radius = 0.5f;     ///< sphere and capsule
    float height = 2.0f;     ///< capsule: full height including both caps (at least 2 * radius)
    Axis axis = Axis::Y;     ///< capsule: its long axis in the collider's frame
    bool isTrigger = false;  ///< triggers report overlaps and never push anything
    int layer = 0;  ///< 0..31 (others are clamped), matched by query masks; contacts ignore it
    bool enabled = true;

    static ColliderDesc Box(Vec3 size, Vec3 center = {}) {
        ColliderDesc d;
        d.shape = ShapeType::Box;
        d.size = size;
        d.center = center;
        return d;
    }
    static ColliderDesc Sphere(float radius, Vec3 center = {}) {
        ColliderDesc d;
        d.shape = ShapeType::Sphere;
        d.radius = radius;
        d.center = center;
        return d;
    }
    static ColliderDesc Capsule(float radius, float height, Axis axis = Axis::Y, Vec3 center = {}) {
        ColliderDesc d;
        d.shape = ShapeType::Capsule;
        d.radius = radius;
        d.height = height;
        d.axis = axis;
        d.center = center;
        return d;
    }
    ColliderDesc& Trigger(bool on = true) {
        isTrigger = on;
        return *this;
    }
    ColliderDesc& OnLayer(int l) {
        layer = l;
        return *this;
    }
};

enum class ContactKind : uint8_t {
    Trigger,    ///< at least one of the two colliders is a trigger
    Collision,  ///< two solid colliders, at least one on a dynamic body
};
enum class ContactPhase : uint8_t { Enter, Stay, Exit };

/// One pair of colliders that began, kept or stopped touching during a step. The pair is named
/// once; the owner delivers it to both sides. A and B are in a fixed order (by collider handle).
/// For an exit caused by destroying a body or collider, the handles are already invalid, but the
/// user data is the value the body had while it touched.
struct ContactEvent {
    ContactKind kind = ContactKind::Trigger;
    ContactPhase phase = ContactPhase::Enter;
    BodyId bodyA, bodyB;
    ColliderId colliderA, colliderB;
    uint64_t userDataA = 0, userDataB = 0;
    bool triggerA = false, triggerB = false;
    Vec3 point{};   ///< deepest contact point on B, world space (zero on exit)
    Vec3 normal{};  ///< unit normal on B pointing towards A (zero on exit)
};

/// One overlap found by OverlapSpheres: the index of the sphere's centre and a body it overlaps.
struct SphereOverlap {
    uint32_t sphere = 0;
    BodyId body;
};

struct RaycastHit {
    BodyId body;
    ColliderId collider;
    uint64_t userData = 0;
    Vec3 point{};        ///< world space
    Vec3 normal{};       ///< unit surface normal at the point
    float distance = 0;  ///< from the ray origin, metres
};

}  // namespace vantrel::physics
