#pragma once
// The physics world of one game World, on Bullet: bodies with colliders, fixed steps that report
// contact events, ray casts and sphere overlaps.
//
// Threads: a PhysicsWorld is used from one thread only (the World's main thread), and all worlds
// of a process from the same thread. Nothing here is global; many worlds live side by side.
// Determinism: two worlds given the same calls in the same order reach bit-identical states.
// Failure: every call on an invalid (null, stale or destroyed) handle does nothing; getters then
// return zero values and setters return false. Non-finite vectors or numbers are refused the
// same way, so bad remote data cannot poison the simulation.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/physics/physics_types.h"

namespace vantrel::physics {

class PhysicsWorld {
  public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // ---- bodies -------------------------------------------------------------------------

    /// Creates a body with no colliders. Never fails (bad numbers in `desc` fall back to the
    /// defaults of BodyDesc). The world owns it until DestroyBody or the world's end.
    BodyId CreateBody(const BodyDesc& desc);
    /// Destroys the body and its colliders. Partners it touched get exit events in the next Step.
    bool DestroyBody(BodyId body);
    bool IsValid(BodyId body) const;
    /// Bodies alive, enabled or not.
    int BodyCount() const;

    // ---- colliders ----------------------------------------------------------------------

    /// Adds a collider to a body; null if the body is invalid or the shape sizes are not
    /// positive and finite. Solid colliders add to the body's inertia; its centre of mass stays
    /// at the body's origin.
    ColliderId AddCollider(BodyId body, const ColliderDesc& desc);
    /// Removes the collider; partners get exit events in the next Step.
    bool RemoveCollider(ColliderId collider);
    bool IsValid(ColliderId collider) const;
    BodyId ColliderBody(ColliderId collider) const;
    /// The body's colliders in the order they were added.
    std::vector<ColliderId> Colliders(BodyId body) const;
    /// Colliders(body) added to the end of `out`, which a caller asking often keeps.
    void AppendColliders(BodyId body, std::vector<ColliderId>& out) const;
    bool SetColliderEnabled(ColliderId collider, bool enabled);
    bool IsColliderEnabled(ColliderId collider) const;
    bool SetColliderTrigger(ColliderId collider, bool isTrigger);
    bool IsTrigger(ColliderId collider) const;
    bool SetColliderLayer(ColliderId collider, int layer);  ///< 0..31, else refused
    int ColliderLayer(ColliderId collider) const;
    /// Whether Step reports the collider's pairs on the steps they go on touching, for touches
    /// of triggers and for solid contacts apart (both on when a collider is made). A pair that
    /// goes on touching is reported when either of its colliders wants it; entering and leaving
    /// are always reported. Most pairs touch for good and nobody listens (an arena's volumes
    /// against its walls): their stays need not be made on every step.
    bool SetStayEvents(ColliderId collider, bool triggerStays, bool contactStays);

    // ---- pose and motion ----------------------------------------------------------------

    Vec3 GetPosition(BodyId body) const;
    Quat GetRotation(BodyId body) const;
    /// Teleport: moves the body at once without giving it any velocity. Any body type; a
    /// kinematic body moved this way still enters and leaves triggers in the next Step.
    bool SetPosition(BodyId body, Vec3 position);
    bool SetRotation(BodyId body, Quat rotation);  ///< normalised; a zero quaternion is refused
    bool SetPose(BodyId body, Vec3 position, Quat rotation);
    /// Kinematic bodies only: moves to the pose during the next Step, with the velocity that
    /// takes it there, so dynamic bodies in the way are pushed rather than overlapped.
    bool MoveKinematic(BodyId body, Vec3 position, Quat rotation);

    /// Velocity of a dynamic body; a kinematic body reports the velocity of its last step.
    Vec3 GetLinearVelocity(BodyId body) const;
    Vec3 GetAngularVelocity(BodyId body) const;  ///< radians per second, world axes
    /// Dynamic bodies only. Components on locked axes are dropped.
    bool SetLinearVelocity(BodyId body, Vec3 velocity);
    bool SetAngularVelocity(BodyId body, Vec3 radiansPerSecond);

    /// Dynamic bodies only; see ForceMode for units. Locked axes take nothing.
    bool AddForce(BodyId body, Vec3 force, ForceMode mode = ForceMode::Force);
    /// Torque about the centre of mass: Force mode in N*m, Impulse in N*m*s, Acceleration and
    /// VelocityChange in rad/s^2 and rad/s.
    bool AddTorque(BodyId body, Vec3 torque, ForceMode mode = ForceMode::Force);
    /// Pushes the body away from `center` with `force` * (1 - d / radius), d being the distance
    /// from the centre to the body's origin; nothing beyond `radius` (a radius of 0 means no
    /// falloff). The direction is taken from a centre lowered by `upwardsModifier`, which lifts
    /// bodies. Applied at the centre of mass: no torque.
    bool AddExplosionForce(BodyId body, float force, Vec3 center, float radius,
                           float upwardsModifier = 0.0f, ForceMode mode = ForceMode::Force);

    // ---- body settings ------------------------------------------------------------------

    BodyType GetBodyType(BodyId body) const;
    /// Changes the type; velocities are cleared when a body stops being dynamic.
    bool SetBodyType(BodyId body, BodyType type);
    /// Kinematic on: a dynamic body becomes kinematic. Off: a kinematic body becomes dynamic.
    /// Static bodies are refused.
    bool SetKinematic(BodyId body, bool kinematic);
    bool IsKinematic(BodyId body) const;
    float GetMass(BodyId body) const;
    bool SetMass(BodyId body, float kilograms);  ///< > 0
    bool GetUseGravity(BodyId body) const;
    bool SetUseGravity(BodyId body, bool useGravity);
    Lock GetLocks(BodyId body) const;
    /// Replaces all locks; velocity on newly locked axes is dropped.
    bool SetLocks(BodyId body, Lock locks);
    bool IsEnabled(BodyId body) const;
    /// A disabled body keeps its pose and settings but leaves the world: it stops moving, is
    /// not found by queries, and its partners get exit events in the next Step.
    bool SetEnabled(BodyId body, bool enabled);
    float GetDrag(BodyId body) const;
    bool SetDrag(BodyId body, float drag);  ///< >= 0
    float GetAngularDrag(BodyId body) const;
    bool SetAngularDrag(BodyId body, float angularDrag);  ///< >= 0
    bool SetMaterial(BodyId body, float friction, float restitution);
    uint64_t GetUserData(BodyId body) const;
    bool SetUserData(BodyId body, uint64_t userData);

    // ---- world --------------------------------------------------------------------------

    /// Default (0, -9.81, 0). Non-finite vectors are refused.
    bool SetGravity(Vec3 gravity);
    Vec3 Gravity() const;

    /// Advances exactly one fixed step of `dt` seconds (typically 0.02) and returns the contact
    /// events of this step, comparing the touching pairs at its end with those at the end of the
    /// previous step (teleports in between count). Order: all exits, then enters, then stays;
    /// within each, by collider handles. The reference stays valid until the next Step. A `dt`
    /// that is not positive and finite advances nothing and returns no events.
    /// Pairs that report: a trigger with any collider of another body (static ones included);
    /// two solid colliders when at least one of their bodies is dynamic. Colliders of one body
    /// never meet. Touching means closer than kContactOffset.
    const std::vector<ContactEvent>& Step(float dt);
    /// Every stay of the last Step, those SetStayEvents left out included, in the order Step
    /// gives them, added to the end of `out`: for a listener that came while the step's events
    /// were being delivered.
    void AppendEveryStay(std::vector<ContactEvent>& out) const;

    // ---- queries (current poses; teleports are seen at once) ----------------------------

    /// Nearest collider hit along `direction` (any length but zero) within `maxDistance`, on a
    /// layer in `layerMask`; triggers only when `hitTriggers`. A ray starting inside a collider
    /// does not hit that collider.
    std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                      uint32_t layerMask = kAllLayers,
                                      bool hitTriggers = false) const;
    /// Every collider hit, nearest first (ties by collider handle).
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                       uint32_t layerMask = kAllLayers,
                                       bool hitTriggers = false) const;
    /// The first hit of RaycastAll's list that is not on `ignored`, found without testing
    /// `ignored` or anything that starts beyond the nearest hit (a camera looking past its own
    /// fighter).
    std::optional<RaycastHit> RaycastIgnoring(BodyId ignored, Vec3 origin, Vec3 direction,
                                              float maxDistance, uint32_t layerMask = kAllLayers,
                                              bool hitTriggers = false) const;
    /// Bodies with a collider on a layer in `layerMask` that overlaps the sphere, each once,
    /// sorted by handle.
    std::vector<BodyId> OverlapSphere(Vec3 center, float radius, uint32_t layerMask = kAllLayers,
                                      bool hitTriggers = false) const;

    /// OverlapSphere for many centres of one radius at once, each answered exactly as a call of
    /// its own would be: `out` is replaced by (centre index, body) for every overlap, by centre
    /// and then by body handle. Far cheaper than a call per centre when most of them are in the
    /// open (a stream of bullets). Non-finite centres overlap nothing.
    void OverlapSpheres(const std::vector<Vec3>& centers, float radius, std::vector<SphereOverlap>& out,
                        uint32_t layerMask = kAllLayers, bool hitTriggers = false) const;

    /// Hash of every body's handle, position, rotation and velocities, in slot order; equal
    /// for two worlds in bit-identical states.
    uint64_t StateHash() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::physics
