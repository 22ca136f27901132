#pragma once
// Physics for game objects: a Rigidbody makes its object a simulated body; Box, Sphere and
// Capsule colliders give bodies their shape (colliders on children join the nearest Rigidbody
// above them; a collider with no Rigidbody above it is a static body of its own). The
// PhysicsSystem, one per World, steps the physics world on each fixed step, writes simulated
// poses back to the transforms, notices teleports (a transform moved by the game), and delivers
// trigger and collision events to the components of both objects.

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/component.h"
#include "engine/physics/physics_world.h"
#include "engine/world.h"

namespace vantrel {

class PhysicsSystem;
class Rigidbody;

using physics::ForceMode;
using physics::Lock;

class Collider : public Component {
public:
    bool isTrigger = false;
    Vec3 center{};
    /// The body this collider belongs to (null for a static collider).
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    /// The collider's shape description (size in this object's local units).
    virtual physics::ColliderDesc Describe() const = 0;

private:
    friend class PhysicsSystem;
    physics::ColliderId id_;
    GameObject* bodyOwner_ = nullptr;
    // The stays the physics was last told this collider wants (bit 0 triggers, bit 1 contacts;
    // -1 not told since it got its id).
    std::int8_t staysTold_ = -1;
};

class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};
    physics::ColliderDesc Describe() const override;
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;
    physics::ColliderDesc Describe() const override;
};

class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2;
    physics::Axis direction = physics::Axis::Y;
    physics::ColliderDesc Describe() const override;
};

class Rigidbody : public Component {
public:
    /// Initial settings; after the body exists, change them through the setters.
    float mass = 1;
    bool useGravity = true;
    bool isKinematic = false;
    Lock constraints = Lock::None;
    float drag = 0;
    float angularDrag = 0.05f;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    Vec3 velocity() const;
    void SetVelocity(Vec3 v);
    Vec3 angularVelocity() const;
    void SetAngularVelocity(Vec3 radiansPerSecond);
    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddExplosionForce(float force, Vec3 center, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void SetUseGravity(bool on);
    void SetKinematic(bool on);
    void SetConstraints(Lock locks);
    /// Teleports the body (and its transform) at once.
    void MovePosition(Vec3 position);

    physics::BodyId body() const;

private:
    friend class PhysicsSystem;
    PhysicsSystem* System() const;
};

struct RaycastResult {
    Collider* collider = nullptr;
    Vec3 point{}, normal{};
    float distance = 0;
};

class PhysicsSystem : public WorldSystem {
public:
    explicit PhysicsSystem(World& world);
    ~PhysicsSystem() override;

    /// The World's physics system, created on first use.
    static PhysicsSystem& Of(World& world);

    physics::PhysicsWorld& physicsWorld() { return *physics_; }

    void FixedStep(float dt) override;
    void OnObjectDestroyed(GameObject& obj) override;

    /// Nearest hit along the ray within `maxDistance`; triggers only when asked.
    std::optional<RaycastResult> Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                         std::uint32_t layerMask = physics::kAllLayers,
                                         bool hitTriggers = false);
    std::vector<Collider*> OverlapSphere(Vec3 center, float radius,
                                         std::uint32_t layerMask = physics::kAllLayers);
    /// OverlapSphere for many centres of one radius at once: `out` is replaced by (centre index,
    /// collider), by centre, each centre's colliders as OverlapSphere would list them.
    void OverlapSpheres(const std::vector<Vec3>& centers, float radius,
                        std::vector<std::pair<std::uint32_t, Collider*>>& out,
                        std::uint32_t layerMask = physics::kAllLayers);

    // Used by the components.
    void MarkDirty(Collider& c);
    void MarkDirty(Rigidbody& rb);
    void Remove(Collider& c);
    void Remove(Rigidbody& rb);
    physics::BodyId BodyOf(const GameObject* owner) const;
    /// Builds bodies and colliders that changed since the last step.
    void Flush();

private:
    struct BodyRecord {
        GameObject* owner = nullptr;
        Rigidbody* rigidbody = nullptr;  // null: a static body
        physics::BodyId id;
        Vec3 lastPosition{};
        Quat lastRotation{};
        // The owner's chainVersion when lastPosition and lastRotation were read from it.
        std::uint64_t lastChain = ~std::uint64_t{0};
        // Whether the rigidbody was active and enabled, as of the World's structure version
        // `activeAt` (only a structural change can alter it).
        std::uint64_t activeAt = ~std::uint64_t{0};
        bool active = false;
    };
    bool Active(BodyRecord& rec) const;
    // The records in the order of bodies_, for the syncs that visit them all each step.
    const std::vector<BodyRecord*>& Records();
    BodyRecord& EnsureBody(GameObject* owner, Rigidbody* rb);
    void Attach(Collider& c);
    void Detach(Collider& c);
    void SyncTransformsIn();
    void SyncTransformsOut();
    void Dispatch(const physics::ContactEvent& e);
    // Whether a stay event of the kind (0 triggers, 1 contacts) would reach a hook of the
    // collider's object or of its body's.
    static bool HearsStays(const Collider& c, int kind);
    // Tells the physics which colliders' stays someone would hear, when that can have changed.
    void SyncStayEvents();
    // Delivers the rest of the step's events from `next` on with every stay, also those the
    // physics left out for having nobody to hear them.
    void DispatchWithEveryStay(std::size_t next);
    Collider* Find(physics::ColliderId id) const;

    World& world_;
    std::unique_ptr<physics::PhysicsWorld> physics_;
    std::map<std::uint64_t, BodyRecord> bodies_;  // by owner object id: deterministic order
    std::vector<BodyRecord*> records_;
    bool recordsStale_ = true;  // a body came or went since records_ was made
    std::unordered_map<std::uint32_t, Collider*> colliders_;
    // The same colliders by handle slot, for the lookups of every contact and query hit.
    std::vector<Collider*> colliderBySlot_;
    // Takes the collider out of both (its id_ still set).
    void Forget(Collider& c);
    std::vector<Collider*> dirtyColliders_;
    std::vector<Rigidbody*> dirtyBodies_;
    // The World's pose and structure versions when every body last matched its object's pose:
    // while neither moved, syncing the transforms in has nothing to do.
    std::vector<Component*> hookBuffer_;  // reused by Dispatch
    std::vector<physics::ContactEvent> stepEvents_;
    std::vector<physics::SphereOverlap> overlaps_;  // reused by OverlapSpheres
    std::vector<physics::ColliderId> overlapColliders_;  // reused by OverlapSpheres
    bool dispatching_ = false;
    std::vector<physics::ContactEvent> everyStay_;  // reused by DispatchWithEveryStay
    // The World's structure version when the physics was last told who hears stays, and
    // whether a delivered stay has since found an object with nobody to hear it.
    std::uint64_t staysSynced_ = ~std::uint64_t{0};
    bool staysSettled_ = false;
    std::uint64_t syncedPoses_ = ~std::uint64_t{0};
    std::uint64_t syncedStructure_ = ~std::uint64_t{0};
};

}  // namespace vantrel
