// The fixed step and its contact events.

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_impl.h"

namespace vantrel::physics {
namespace {

struct PairCallback : btCollisionWorld::ContactResultCallback {
    const PhysicsWorld::Impl& m;
    const btCollisionObject* first;
    std::vector<PairPoint>& out;

    PairCallback(const PhysicsWorld::Impl& impl, const btCollisionObject* a,
                 std::vector<PairPoint>& points)
        : m(impl), first(a), out(points) {
        m_closestDistanceThreshold = kContactOffset;
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int,
                             int index0, const btCollisionObjectWrapper* w1, int,
                             int index1) override {
        if (cp.getDistance() >= kContactOffset) return 0;
        int c0 = m.ResolveCollider(w0->getCollisionObject(), index0);
        int c1 = m.ResolveCollider(w1->getCollisionObject(), index1);
        if (c0 < 0 || c1 < 0) return 0;
        PairPoint p;
        p.distance = static_cast<float>(cp.getDistance());
        // Bullet gives the point on w1 and the normal from w1 towards w0.
        if (w0->getCollisionObject() == first) {
            p.colliderFirst = c0;
            p.colliderSecond = c1;
            p.pointOnSecond = cp.m_positionWorldOnB;
            p.normalOnSecond = cp.m_normalWorldOnB;
        } else {
            p.colliderFirst = c1;
            p.colliderSecond = c0;
            p.pointOnSecond = cp.m_positionWorldOnA;
            p.normalOnSecond = -cp.m_normalWorldOnB;
        }
        out.push_back(p);
        return 0;
    }
};

// Deepest point reported by a discrete detector.
struct DeepestPoint : btDiscreteCollisionDetectorInterface::Result {
    bool found = false;
    btScalar depth = 0;
    btVector3 point{0, 0, 0}, normal{0, 0, 0};
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld,
                         btScalar d) override {
        if (found && d >= depth) return;
        found = true;
        depth = d;
        point = pointInWorld;
        normal = normalOnBInWorld;
    }
};

bool PairBefore(const KeptTriggerPair& x, std::pair<const btCollisionObject*, const btCollisionObject*> y) {
    return std::less<>{}(x.a, y.first) || (x.a == y.first && std::less<>{}(x.b, y.second));
}

bool IsBox(const btCollisionObject* o) {
    return o->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
}

// Pairs at least this much farther apart than the contact offset are let go without the general
// test: it could never find them touching, whatever its rounding.
constexpr btScalar kClearlyApart = 0.02f;

// How far apart a box and a ball, or two boxes, are at least (0 when it cannot tell): each box
// is taken whole, which holds its rounded corners.
btScalar ApartAtLeast(const btCollisionObject* a, const btCollisionObject* b) {
    const int ta = a->getCollisionShape()->getShapeType(), tb = b->getCollisionShape()->getShapeType();
    if (ta == SPHERE_SHAPE_PROXYTYPE && tb == BOX_SHAPE_PROXYTYPE) std::swap(a, b);
    else if (ta != BOX_SHAPE_PROXYTYPE) return 0;
    const auto* box = static_cast<const btBoxShape*>(a->getCollisionShape());
    const btTransform& at = a->getWorldTransform();
    const btVector3 half = box->getHalfExtentsWithMargin();
    const btCollisionShape* other = b->getCollisionShape();
    if (other->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        btVector3 p = at.invXform(b->getWorldTransform().getOrigin());
        btVector3 out(std::max(std::abs(p.x()) - half.x(), btScalar(0)), std::max(std::abs(p.y()) - half.y(), btScalar(0)),
                      std::max(std::abs(p.z()) - half.z(), btScalar(0)));
        return out.length() - static_cast<const btSphereShape*>(other)->getRadius();
    }
    if (other->getShapeType() != BOX_SHAPE_PROXYTYPE) return 0;
    // The widest gap along the boxes' face normals.
    const btVector3 halfB = static_cast<const btBoxShape*>(other)->getHalfExtentsWithMargin();
    const btMatrix3x3& ra = at.getBasis();
    const btMatrix3x3& rb = b->getWorldTransform().getBasis();
    const btVector3 between = b->getWorldTransform().getOrigin() - at.getOrigin();
    btScalar gap = 0;
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 3; ++k) {
            const btVector3 axis = side == 0 ? ra.getColumn(k) : rb.getColumn(k);
            btScalar reach = 0;
            for (int i = 0; i < 3; ++i)
                reach += half[i] * std::abs(ra.getColumn(i).dot(axis)) + halfB[i] * std::abs(rb.getColumn(i).dot(axis));
            gap = std::max(gap, std::abs(between.dot(axis)) - reach);
        }
    }
    return gap;
}

ContactEvent ToEvent(const Touch& t, ContactPhase phase) {
    ContactEvent e;
    e.kind = t.kind;
    e.phase = phase;
    e.bodyA = t.bodyA;
    e.bodyB = t.bodyB;
    e.colliderA = t.colliderA;
    e.colliderB = t.colliderB;
    e.userDataA = t.userDataA;
    e.userDataB = t.userDataB;
    e.triggerA = t.triggerA;
    e.triggerB = t.triggerB;
    if (phase != ContactPhase::Exit) {
        e.point = t.point;
        e.normal = t.normal;
    }
    return e;
}

}  // namespace

void PhysicsWorld::Impl::AddTouch(uint32_t colliderFirst, uint32_t colliderSecond, float distance,
                                  const btVector3& pointOnSecond, const btVector3& normalOnSecond) {
    const ColliderSlot& ca = colliders[colliderFirst];
    const ColliderSlot& cb = colliders[colliderSecond];
    ColliderId ida = ColliderHandle(colliderFirst);
    ColliderId idb = ColliderHandle(colliderSecond);
    bool swap = idb < ida;
    Touch t;
    t.colliderA = swap ? idb : ida;
    t.colliderB = swap ? ida : idb;
    t.key = (static_cast<uint64_t>(t.colliderA.value) << 32) | t.colliderB.value;
    t.kind = ca.desc.isTrigger || cb.desc.isTrigger ? ContactKind::Trigger : ContactKind::Collision;
    uint32_t bodyA = swap ? cb.body : ca.body;
    uint32_t bodyB = swap ? ca.body : cb.body;
    t.bodyA = BodyHandle(bodyA);
    t.bodyB = BodyHandle(bodyB);
    t.userDataA = bodies[bodyA].userData;
    t.userDataB = bodies[bodyB].userData;
    t.triggerA = (swap ? cb : ca).desc.isTrigger;
    t.triggerB = (swap ? ca : cb).desc.isTrigger;
    t.distance = distance;
    if (!swap) {
        t.point = FromBt(pointOnSecond);
        t.normal = FromBt(normalOnSecond);
    } else {
        // Seen from the other side: the point on the new B and the normal reversed.
        t.point = FromBt(pointOnSecond + normalOnSecond * distance);
        t.normal = -FromBt(normalOnSecond);
    }
    scratch.push_back(t);
}

void PhysicsWorld::Impl::TestTriggerPair(const btCollisionObject* a, const btCollisionObject* b) {
    if (IsBox(a) && IsBox(b)) {
        // The box detector is far cheaper than the general test but sees overlaps only;
        // boxes apart by less than the contact offset still need the general test.
        btBoxBoxDetector detector(static_cast<const btBoxShape*>(a->getCollisionShape()),
                                  static_cast<const btBoxShape*>(b->getCollisionShape()));
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = a->getWorldTransform();
        input.m_transformB = b->getWorldTransform();
        DeepestPoint deepest;
        detector.getClosestPoints(input, deepest, nullptr);
        if (deepest.found && deepest.depth <= 0) {
            AddTouch(static_cast<uint32_t>(ResolveCollider(a, -1)),
                     static_cast<uint32_t>(ResolveCollider(b, -1)),
                     static_cast<float>(deepest.depth), deepest.point, deepest.normal);
            return;
        }
    }
    if (ApartAtLeast(a, b) > kContactOffset + kClearlyApart) return;
    pairPoints.clear();
    PairCallback callback(*this, a, pairPoints);
    world.contactPairTest(const_cast<btCollisionObject*>(a), const_cast<btCollisionObject*>(b),
                          callback);
    for (const PairPoint& p : pairPoints) {
        AddTouch(static_cast<uint32_t>(p.colliderFirst), static_cast<uint32_t>(p.colliderSecond),
                 p.distance, p.pointOnSecond, p.normalOnSecond);
    }
}

bool PhysicsWorld::Impl::MovedSinceLastCollection(const btCollisionObject* o) {
    BodySlot& body = bodies[static_cast<uint32_t>(o->getUserIndex())];
    const int own = o->getUserIndex2();
    SeenObject& seen = own == kSolidObject ? body.seen : colliders[static_cast<uint32_t>(own)].seen;
    if (seen.collection == collections) return seen.moved;
    seen.moved = seen.collection + 1 != collections || seen.stamp != body.stamp ||
                 !SameBits(seen.pose, o->getWorldTransform());
    if (seen.moved) {
        seen.stamp = body.stamp;
        seen.pose = o->getWorldTransform();
    }
    seen.collection = collections;
    return seen.moved;
}

const KeptTriggerPair* PhysicsWorld::Impl::FindKeptPair(const btCollisionObject* a, const btCollisionObject* b) {
    // The broadphase keeps its pairs in the same order from step to step (but for the few it
    // adds or drops): the one after the last found is tried first.
    if (nextKept < keptPairs.size() && keptPairs[nextKept].a == a && keptPairs[nextKept].b == b)
        return &keptPairs[nextKept++];
    if (keptOrder.empty() && !keptPairs.empty()) {
        for (uint32_t k = 0; k < keptPairs.size(); ++k) keptOrder.push_back(k);
        std::sort(keptOrder.begin(), keptOrder.end(), [this](uint32_t x, uint32_t y) {
            return PairBefore(keptPairs[x], std::make_pair(keptPairs[y].a, keptPairs[y].b));
        });
    }
    auto it = std::lower_bound(keptOrder.begin(), keptOrder.end(), std::make_pair(a, b),
                               [this](uint32_t k, std::pair<const btCollisionObject*, const btCollisionObject*> y) {
                                   return PairBefore(keptPairs[k], y);
                               });
    if (it == keptOrder.end() || keptPairs[*it].a != a || keptPairs[*it].b != b) return nullptr;
    nextKept = *it + 1;
    return &keptPairs[*it];
}

void PhysicsWorld::Impl::CollectTouching() {
    scratch.clear();
    ++collections;
    // AABBs, pairs and solid contact manifolds for the poses the step ended with.
    world.DetectAfterStep();
    nextKeptPairs.clear();

    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        const BodySlot& bodyA = bodies[static_cast<uint32_t>(a->getUserIndex())];
        const BodySlot& bodyB = bodies[static_cast<uint32_t>(b->getUserIndex())];
        if (bodyA.type != BodyType::Dynamic && bodyB.type != BodyType::Dynamic) continue;
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            const btManifoldPoint& p = manifold->getContactPoint(j);
            if (p.getDistance() >= kContactOffset) continue;
            int c0 = ResolveCollider(a, p.m_index0);
            int c1 = ResolveCollider(b, p.m_index1);
            if (c0 < 0 || c1 < 0) continue;
            AddTouch(static_cast<uint32_t>(c0), static_cast<uint32_t>(c1),
                     static_cast<float>(p.getDistance()), p.m_positionWorldOnB, p.m_normalWorldOnB);
        }
    }

    // Trigger pairs never get manifolds; each is tested afresh unless both of its objects are
    // where they were on the last collection, to the bit, and nothing else of their bodies changed.
    btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        auto* a = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
        auto* b = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
        if (a->getUserIndex2() == kSolidObject && b->getUserIndex2() == kSolidObject) {
            continue;
        }
        if (a->getUserIndex() == b->getUserIndex()) continue;  // a body never meets itself
        // Both are looked at, so that each keeps its pose of this collection.
        const bool movedA = MovedSinceLastCollection(a);
        const bool movedB = MovedSinceLastCollection(b);
        size_t before = scratch.size();
        // Mostly the pairs come in the same order as on the last collection.
        nextKept = nextKeptPairs.size();
        const KeptTriggerPair* kept = movedA || movedB ? nullptr : FindKeptPair(a, b);
        if (kept) {
            // Mostly one touch a pair: copied one by one, which costs less than a range insert.
            for (uint32_t k = 0; k < kept->count; ++k) scratch.push_back(keptTouches[kept->first + k]);
        } else {
            TestTriggerPair(a, b);
        }
        // The touches stay where they are in scratch, kept below as they were found.
        nextKeptPairs.push_back({a, b, static_cast<uint32_t>(before), static_cast<uint32_t>(scratch.size() - before)});
    }
    keptPairs.swap(nextKeptPairs);
    nextKept = 0;
    keptOrder.clear();
    for (BodySlot& body : bodies) body.changedSinceDetection = false;

    // Several points per pair: keep the deepest (ties to the first found, which is ordered).
    // The order found breaks ties, which keeps the sort stable without a stable sort's buffer.
    // Sorted by their keys alone, then gathered in that order: the touches are large to move.
    touchOrder.clear();
    for (size_t k = 0; k < scratch.size(); ++k)
        touchOrder.push_back({scratch[k].key, scratch[k].distance, static_cast<uint32_t>(k)});
    std::sort(touchOrder.begin(), touchOrder.end(), [](const TouchOrder& x, const TouchOrder& y) {
        if (x.key != y.key) return x.key < y.key;
        if (x.distance != y.distance) return x.distance < y.distance;
        return x.found < y.found;
    });
    sortedTouches.clear();
    for (size_t k = 0; k < touchOrder.size(); ++k) {
        if (k > 0 && touchOrder[k].key == touchOrder[k - 1].key) continue;
        sortedTouches.push_back(scratch[touchOrder[k].found]);
    }
    scratch.swap(sortedTouches);
    // The touches as found, which the kept pairs index, kept without a copy.
    keptTouches.swap(sortedTouches);
}

void PhysicsWorld::Impl::EmitEvents() {
    events.clear();
    enters.clear();
    stays.clear();
    size_t i = 0, j = 0;
    while (i < touching.size() || j < scratch.size()) {
        if (j == scratch.size() || (i < touching.size() && touching[i].key < scratch[j].key)) {
            events.push_back(ToEvent(touching[i++], ContactPhase::Exit));
        } else if (i == touching.size() || scratch[j].key < touching[i].key) {
            enters.push_back(ToEvent(scratch[j++], ContactPhase::Enter));
        } else if (touching[i].kind != scratch[j].kind) {
            // A collider switched between trigger and solid: the old contact ends.
            events.push_back(ToEvent(touching[i++], ContactPhase::Exit));
            enters.push_back(ToEvent(scratch[j++], ContactPhase::Enter));
        } else {
            if (WantsStay(scratch[j])) stays.push_back(ToEvent(scratch[j], ContactPhase::Stay));
            ++j;
            ++i;
        }
    }
    // Exits first, so a sensor that moves from one surface onto another ends up touching.
    events.insert(events.end(), enters.begin(), enters.end());
    events.insert(events.end(), stays.begin(), stays.end());
    touching.swap(scratch);
}

void PhysicsWorld::AppendEveryStay(std::vector<ContactEvent>& out) const {
    // The pairs touching now against those touching before (left in scratch by the step), as
    // EmitEvents met them.
    const Impl& m = *impl_;
    const std::vector<Touch>& now = m.touching;
    const std::vector<Touch>& before = m.scratch;
    size_t i = 0, j = 0;
    while (i < before.size() && j < now.size()) {
        if (before[i].key < now[j].key) {
            ++i;
        } else if (now[j].key < before[i].key) {
            ++j;
        } else {
            if (before[i].kind == now[j].kind) out.push_back(ToEvent(now[j], ContactPhase::Stay));
            ++i;
            ++j;
        }
    }
}

const std::vector<ContactEvent>& PhysicsWorld::Step(float dt) {
    Impl& m = *impl_;
    if (!std::isfinite(dt) || dt <= 0) {
        m.events.clear();
        return m.events;
    }
    for (BodySlot& b : m.bodies) {
        if (!b.alive || !b.inWorld || b.type != BodyType::Dynamic) continue;
        btRigidBody& r = *b.rigid;
        r.setLinearVelocity(r.getLinearVelocity() * std::max(0.0f, 1.0f - b.drag * dt));
        btVector3 w = r.getAngularVelocity() +
                      b.pendingAngularAcceleration * r.getAngularFactor() * btScalar(dt);
        r.setAngularVelocity(w * std::max(0.0f, 1.0f - b.angularDrag * dt));
        b.pendingAngularAcceleration.setZero();
    }
    // One step of exactly dt: no interpolation, no catch-up substeps.
    m.world.stepSimulation(dt, 1, dt);
    for (BodySlot& b : m.bodies) {
        if (!b.alive || !b.inWorld) continue;
        if (b.type == BodyType::Dynamic) {
            // Solver corrections never leak onto locked axes.
            btRigidBody& r = *b.rigid;
            r.setLinearVelocity(r.getLinearVelocity() * r.getLinearFactor());
            r.setAngularVelocity(r.getAngularVelocity() * r.getAngularFactor());
        }
        if (b.type != BodyType::Static) m.SyncTriggers(b);
    }
    m.CollectTouching();
    m.EmitEvents();
    return m.events;
}

}  // namespace vantrel::physics
