#pragma once
// Inside of PhysicsWorld, shared by its source files only. Bullet types live here.
//
// Layout on Bullet: every body is one btRigidBody whose shape is a btCompoundShape of its
// enabled solid colliders (or that collider's own shape when it is the only one and centred). Every
// enabled trigger collider is its own btCollisionObject that follows its body and never takes part
// in the solver. Contact events are computed after each step, on the final poses: solid pairs from
// Bullet's contact manifolds refreshed by a collision pass, trigger pairs from fresh closest-point
// tests on the broadphase pairs.

#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "engine/physics/physics_world.h"

namespace vantrel::physics {

// Handle values: low 20 bits slot index, high 12 bits generation (1..4095, never 0).
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxGeneration = 0xFFFu;

constexpr uint32_t MakeHandle(uint32_t index, uint32_t generation) {
    return (generation << kIndexBits) | index;
}
constexpr uint32_t HandleIndex(uint32_t value) {
    return value & kIndexMask;
}
static_assert(HandleSlot(0xFFFFFFFFu) == kIndexMask);
constexpr uint32_t HandleGeneration(uint32_t value) {
    return value >> kIndexBits;
}
constexpr uint32_t NextGeneration(uint32_t g) {
    return g >= kMaxGeneration ? 1 : g + 1;
}

// Broadphase groups: dynamic solids meet everything; static and kinematic solids meet dynamic
// solids and triggers; triggers meet everything, statics included.
constexpr int kGroupDynamic = btBroadphaseProxy::DefaultFilter;
constexpr int kGroupStatic = btBroadphaseProxy::StaticFilter;
constexpr int kGroupTrigger = btBroadphaseProxy::SensorTrigger;
constexpr int kMaskAll = btBroadphaseProxy::AllFilter;
constexpr int kMaskStatic = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;

// userIndex2 of a body's rigid body, which carries its solid colliders; trigger objects carry
// their collider slot instead.
constexpr int kSolidObject = -1;

// A collision object as the trigger pairs of the last collection saw it: its pose and its body's
// stamp, and whether either differed from the collection before (worked out once a collection).
struct SeenObject {
    uint64_t collection = 0;  // when last looked at (0: never)
    uint64_t stamp = 0;
    bool moved = true;
    btTransform pose;
};

struct ColliderSlot {
    uint32_t generation = 1;
    bool alive = false;
    uint32_t body = 0;  // slot index of the owning body
    ColliderDesc desc;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> triggerObject;  // only while a trigger
    bool triggerInWorld = false;
    bool triggerStays = true, contactStays = true;  // see SetStayEvents
    SeenObject seen;  // of the trigger object
};

// The velocity Bullet last worked out for a kinematic body that stood still over the step (its
// pose before and after the same): while it goes on standing at that pose, with the same step,
// the same sums give the same numbers again.
struct KeptKinematicVelocity {
    bool valid = false;
    btScalar step = 0;
    btTransform pose;
    btVector3 linear{0, 0, 0}, angular{0, 0, 0};
};

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct BodySlot {
    uint32_t generation = 1;
    bool alive = false;
    BodyType type = BodyType::Dynamic;
    float mass = 1;
    bool useGravity = true;
    Lock locks = Lock::None;
    float drag = 0, angularDrag = 0;
    bool enabled = true;
    uint64_t userData = 0;
    std::unique_ptr<btCompoundShape> compound;  // the rigid body's shape unless one centred solid
    std::unique_ptr<btRigidBody> rigid;
    bool inWorld = false;
    std::vector<uint32_t> colliders;       // collider slots, in the order they were added
    std::vector<uint32_t> childColliders;  // compound child index -> collider slot
    btVector3 pendingAngularAcceleration{0, 0, 0};
    // Teleported, reshaped, given a new material or put into the world since the collision
    // pass that ended the last step.
    mutable bool changedSinceDetection = true;
    // The broadphase holds the boxes Bullet's own refresh would give the body's objects at
    // their present poses (false from being put into the world until a refresh).
    mutable bool boxesCurrent = false;
    mutable KeptKinematicVelocity keptVelocity;
    // A dynamic body's pose on the last collision pass, and whether it stands there still, to
    // the bit, on the present one (updateAabbs works it out).
    mutable bool passPoseValid = false, stillSincePass = false;
    mutable btTransform passPose;
    // Renewed (from Impl::stamps, never reused) whenever the body enters or leaves the world or
    // gets a new material or user value: whatever a touch record of it holds, but for its pose.
    uint64_t stamp = 0;
    SeenObject seen;  // of the rigid body
};

// The events' collision pass ends each step on its final poses. The next step's own pass runs
// before anything is integrated, so a solid pair of which neither body was changed in between
// would find exactly the contacts its manifold already holds: that pair is left as it is.
class Dispatcher : public btCollisionDispatcher {
  public:
    using btCollisionDispatcher::btCollisionDispatcher;
    const std::vector<BodySlot>* bodies = nullptr;
    bool keepUnchangedPairs = false;
};

// A pair of colliders found touching at the end of a step, kept until the next one.
struct Touch {
    uint64_t key = 0;  // colliderA.value << 32 | colliderB.value, A < B
    ContactKind kind = ContactKind::Trigger;
    BodyId bodyA, bodyB;
    ColliderId colliderA, colliderB;
    uint64_t userDataA = 0, userDataB = 0;
    bool triggerA = false, triggerB = false;
    float distance = 0;
    Vec3 point, normal;
};

// A touch's place in the order events come in: by collider pair, the deepest first, then the
// order found.
struct TouchOrder {
    uint64_t key = 0;
    float distance = 0;
    uint32_t found = 0;
};

// What a trigger pair's test found on the last collection. The test has no memory: the same two
// objects at the very same poses, with nothing else of their bodies changed (stamps), give the
// same touches, so those are used again.
struct KeptTriggerPair {
    const btCollisionObject* a = nullptr;
    const btCollisionObject* b = nullptr;
    uint32_t first = 0, count = 0;  // range in keptTouches
};


// One touching point of a collider pair, as seen from `first` (the pair's A side).
struct PairPoint {
    int colliderFirst = -1, colliderSecond = -1;
    float distance = 0;
    btVector3 pointOnSecond{0, 0, 0};
    btVector3 normalOnSecond{0, 0, 0};  // points from the second collider towards the first
};

// The events need a collision pass after each step. When nothing was teleported or rebuilt
// since, the next step reuses that pass instead of detecting the same poses again.
class DynamicsWorld : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void performDiscreteCollisionDetection() override {
        ++boxesVersion;
        if (detectionCurrent_) {
            detectionCurrent_ = false;
            return;
        }
        auto* pairs = static_cast<Dispatcher*>(getDispatcher());
        pairs->keepUnchangedPairs = afterStepDone_;
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        pairs->keepUnchangedPairs = false;
    }
    // Bullet refreshes every object's box on each pass. Static and kinematic bodies never move
    // in a step, and every teleport or kinematic move refreshes their boxes at once, so those
    // keep the boxes they have. The broadphase must still see them refreshed: a box left alone
    // for two passes moves to its tree of resting objects, which changes the order pairs are
    // found in (and with it how the solver meets them).
    void updateAabbs() override {
        const std::vector<BodySlot>& slots = *static_cast<Dispatcher*>(getDispatcher())->bodies;
        auto* bp = static_cast<btDbvtBroadphase*>(getBroadphase());
        for (int i = 0; i < m_collisionObjects.size(); ++i) {
            btCollisionObject* o = m_collisionObjects[i];
            const BodySlot& body = slots[static_cast<uint32_t>(o->getUserIndex())];
            auto* proxy = static_cast<btDbvtProxy*>(o->getBroadphaseHandle());
            if (body.type != BodyType::Dynamic && body.boxesCurrent && proxy) {
                RefreshUnchanged(*bp, proxy);
            } else {
                updateSingleAabb(o);
            }
            if (body.type == BodyType::Dynamic && o->getUserIndex2() == kSolidObject) {
                body.stillSincePass = body.passPoseValid && SameBits(body.passPose, o->getWorldTransform());
                body.passPose = o->getWorldTransform();
                body.passPoseValid = true;
            }
        }
        for (const BodySlot& body : slots)
            if (body.inWorld) body.boxesCurrent = true;
    }
    // The broadphase's own refresh with the box a proxy already has: its tree leaf holds that
    // box, so the tree is left as it is and only the proxy's stage is renewed. Anything else
    // (a proxy at rest, a leaf that no longer holds the box) goes through the full refresh.
    void RefreshUnchanged(btDbvtBroadphase& bp, btDbvtProxy* proxy) {
        if (proxy->stage == btDbvtBroadphase::STAGECOUNT || !proxy->leaf ||
            !proxy->leaf->volume.Contain(btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax))) {
            bp.setAabb(proxy, proxy->m_aabbMin, proxy->m_aabbMax, getDispatcher());
            return;
        }
        ++bp.m_updates_call;
        // Out of its stage's list and onto the front of the current one.
        btDbvtProxy*& from = bp.m_stageRoots[proxy->stage];
        if (proxy->links[0]) proxy->links[0]->links[1] = proxy->links[1];
        else from = proxy->links[1];
        if (proxy->links[1]) proxy->links[1]->links[0] = proxy->links[0];
        proxy->stage = bp.m_stageCurrent;
        btDbvtProxy*& to = bp.m_stageRoots[bp.m_stageCurrent];
        proxy->links[0] = nullptr;
        proxy->links[1] = to;
        if (to) to->links[0] = proxy;
        to = proxy;
    }
    // Bullet works out every kinematic body's velocity from its last two poses on each step. A
    // body still at the pose it had when it was last worked out, standing still then too, would
    // get the very numbers it holds: it keeps them. Any other body goes through Bullet's own.
    void saveKinematicState(btScalar timeStep) override {
        // Every object is looked at, as Bullet does: a kinematic body has no mass, which Bullet
        // also marks static, so it is not among the world's moving bodies.
        const std::vector<BodySlot>& slots = *static_cast<Dispatcher*>(getDispatcher())->bodies;
        for (int i = 0; i < m_collisionObjects.size(); ++i) {
            btRigidBody* body = btRigidBody::upcast(m_collisionObjects[i]);
            if (!body || body->getActivationState() == ISLAND_SLEEPING || !body->isKinematicObject()) continue;
            KeptKinematicVelocity& kept = slots[static_cast<uint32_t>(body->getUserIndex())].keptVelocity;
            const bool still = SameBits(body->getInterpolationWorldTransform(), body->getWorldTransform());
            if (still && kept.valid && kept.step == timeStep && !body->getMotionState() &&
                SameBits(kept.pose, body->getWorldTransform()) && SameBits(kept.linear, body->getLinearVelocity()) &&
                SameBits(kept.angular, body->getAngularVelocity()) &&
                SameBits(kept.linear, body->getInterpolationLinearVelocity()) &&
                SameBits(kept.angular, body->getInterpolationAngularVelocity()))
                continue;
            body->saveKinematicState(timeStep);
            kept.valid = still && timeStep != 0 && !body->getMotionState();
            if (!kept.valid) continue;
            kept.step = timeStep;
            kept.pose = body->getWorldTransform();
            kept.linear = body->getLinearVelocity();
            kept.angular = body->getAngularVelocity();
        }
    }
    // Bullet's own, less the damping it works out as (1 - damping)^dt: for an undamped body (ours
    // all are: the step applies their drag, and none has Bullet's additional damping) that is
    // exactly 1, a power worked out twice per body for nothing.
    void predictUnconstraintMotion(btScalar timeStep) override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->isStaticOrKinematicObject()) continue;
            if (body->getLinearDamping() != 0 || body->getAngularDamping() != 0) body->applyDamping(timeStep);
            body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
        }
    }
    // Bullet predicts every moving body's pose once more to look for fast movers, which only a
    // body with a swept-sphere threshold is tested as; ours have none, so nothing comes of it but
    // the reset of each body's hit fraction.
    void createPredictiveContacts(btScalar timeStep) override {
        bool swept = m_predictiveManifolds.size() > 0;
        for (int i = 0; i < m_nonStaticRigidBodies.size() && !swept; ++i)
            swept = m_nonStaticRigidBodies[i]->getCcdSquareMotionThreshold() != 0;
        if (swept) {
            btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
            return;
        }
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) m_nonStaticRigidBodies[i]->setHitFraction(1);
    }
    void DetectAfterStep() {
        ++boxesVersion;
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        detectionCurrent_ = true;
        afterStepDone_ = true;
    }
    void PosesChanged() {
        detectionCurrent_ = false;
        ++boxesVersion;
    }
    // Counts every chance the broadphase had to change a box: passes, teleports, additions
    // and removals.
    uint64_t boxesVersion = 0;

  private:
    bool detectionCurrent_ = false;
    bool afterStepDone_ = false;  // a pass on the last step's final poses has run
};

struct PhysicsWorld::Impl {
    // Bullet's parts before the world that uses them. The destructor takes every object out of
    // the world before the slots that own them go.
    btDefaultCollisionConfiguration config;
    // Spheres meet boxes (a grenade on the floor) in closed form rather than by the general
    // convex search, which costs many times more for the same contact.
    btSphereBoxCollisionAlgorithm::CreateFunc sphereBox, boxSphere;
    Dispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    DynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::vector<BodySlot> bodies;
    std::deque<uint32_t> freeBodies;  // FIFO, so a slot's generation wraps as late as possible
    std::vector<ColliderSlot> colliders;
    std::deque<uint32_t> freeColliders;
    int bodyCount = 0;
    Vec3 gravity{0, -9.81f, 0};

    std::vector<Touch> touching;  // sorted by key
    std::vector<Touch> scratch;
    std::vector<TouchOrder> touchOrder;  // reused by CollectTouching
    std::vector<Touch> sortedTouches;    // reused by CollectTouching
    std::vector<ContactEvent> events;
    std::vector<ContactEvent> enters, stays;  // reused buffers of EmitEvents
    std::vector<PairPoint> pairPoints;        // reused buffer of CollectTouching
    // Every trigger pair of the last collection and where its touches are. Swapped with the next.
    std::vector<KeptTriggerPair> keptPairs, nextKeptPairs;  // in the order the pairs were met
    size_t nextKept = 0;                // where FindKeptPair looks first
    std::vector<uint32_t> keptOrder;    // keptPairs by object pair, made on a first miss
    std::vector<Touch> keptTouches;  // scratch of the last collection, before sorting
    uint64_t stamps = 0;       // the last BodySlot::stamp given out
    uint64_t collections = 0;  // CollectTouching calls so far
    btSphereShape probeSphere{1};             // reused by OverlapSphere
    btCollisionObject probe;
    // Every solid object's broadphase volume as of `probeBoxesVersion`, for OverlapSpheres.
    struct ProbeTarget {
        btDbvtVolume volume;
        btCollisionObject* object;
        bool trigger;
    };
    std::vector<ProbeTarget> probeTargets;
    uint64_t probeBoxesVersion = ~uint64_t{0};
    // Bodies whose boxes were refreshed one by one (teleports, kinematic moves) since
    // `probeBoxesVersion`, while nothing else changed any box: only their volumes are read again.
    std::vector<uint32_t> probeMoved;
    std::vector<const ProbeTarget*> probeCandidates;  // reused by OverlapSpheres
    std::vector<std::pair<btScalar, btCollisionObject*>> rayCandidates;  // reused by Raycast

    Impl();
    ~Impl();

    BodySlot* Body(BodyId id);
    const BodySlot* Body(BodyId id) const;
    ColliderSlot* Collider(ColliderId id);
    const ColliderSlot* Collider(ColliderId id) const;
    BodyId BodyHandle(uint32_t index) const {
        return BodyId{MakeHandle(index, bodies[index].generation)};
    }
    ColliderId ColliderHandle(uint32_t index) const {
        return ColliderId{MakeHandle(index, colliders[index].generation)};
    }

    void AddToWorld(uint32_t body);
    void RemoveFromWorld(uint32_t body);
    // Rebuilds the compound from the enabled solid colliders, the trigger objects and the mass
    // properties, and puts the body back into the world if it is enabled.
    void Rebuild(uint32_t body);
    void ApplyType(BodySlot& b);
    void ApplyGravity(BodySlot& b);
    void ApplyLocks(BodySlot& b);
    void SyncTriggers(const BodySlot& b);
    void RefreshAabbs(const BodySlot& b);
    void FreeCollider(uint32_t collider);

    // Collider slot behind a collision object and a compound child index.
    int ResolveCollider(const btCollisionObject* object, int childIndex) const;

    void CollectTouching();
    // The last collection's entry for a trigger pair whose bodies stayed put (null if none).
    const KeptTriggerPair* FindKeptPair(const btCollisionObject* a, const btCollisionObject* b);
    // Whether an object of a trigger pair is not where the last collection saw it, to the bit, or
    // its body changed otherwise since.
    bool MovedSinceLastCollection(const btCollisionObject* o);
    // Tests one trigger pair afresh and appends what touches to scratch.
    void TestTriggerPair(const btCollisionObject* a, const btCollisionObject* b);
    void AddTouch(uint32_t colliderFirst, uint32_t colliderSecond, float distance,
                  const btVector3& pointOnSecond, const btVector3& normalOnSecond);
    void EmitEvents();
    // Whether a pair that goes on touching is reported (SetStayEvents).
    bool WantsStay(const Touch& t) const {
        const ColliderSlot& a = colliders[HandleIndex(t.colliderA.value)];
        const ColliderSlot& b = colliders[HandleIndex(t.colliderB.value)];
        return t.kind == ContactKind::Trigger ? a.triggerStays || b.triggerStays : a.contactStays || b.contactStays;
    }
};

inline btVector3 ToBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline Vec3 FromBt(const btVector3& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
inline btQuaternion ToBt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat FromBt(const btQuaternion& q) {
    return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
            static_cast<float>(q.w())};
}
inline bool IsFinite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFinite(Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace vantrel::physics
