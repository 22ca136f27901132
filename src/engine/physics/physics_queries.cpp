// Ray casts, sphere overlaps and the state hash.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/physics_impl.h"

namespace vantrel::physics {
namespace {

bool IsTriggerObject(const btCollisionObject* o) {
    return o->getUserIndex2() != kSolidObject;
}

// Filters by trigger flag per object and by layer per collider; keeps the nearest or every hit.
struct RayCallback : btCollisionWorld::RayResultCallback {
    const PhysicsWorld::Impl& m;
    btVector3 from, to;
    uint32_t layerMask;
    bool hitTriggers;
    bool all;
    std::vector<RaycastHit> hits;
    btScalar nearestFraction = 1;  // of the hits kept, also when keeping them all

    RayCallback(const PhysicsWorld::Impl& impl, btVector3 f, btVector3 t, uint32_t mask,
                bool triggers, bool keepAll)
        : m(impl), from(f), to(t), layerMask(mask), hitTriggers(triggers), all(keepAll) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!hitTriggers && IsTriggerObject(o)) return false;
        // Whatever lies wholly beyond the nearest hit so far cannot be nearer: its shape is
        // inside its box, and the ray enters the box later (a little slack for rounding).
        return all || hits.empty() || EntryFraction(proxy->m_aabbMin, proxy->m_aabbMax) <= m_closestHitFraction + 1e-4f;
    }

    // Where the ray enters the box, as a fraction of its length (0 when it starts inside).
    btScalar EntryFraction(const btVector3& lo, const btVector3& hi) const {
        btScalar enter = 0;
        for (int k = 0; k < 3; ++k) {
            btScalar d = to[k] - from[k];
            if (d == 0) {
                if (from[k] < lo[k] || from[k] > hi[k]) return BT_LARGE_FLOAT;
                continue;
            }
            btScalar t0 = (lo[k] - from[k]) / d, t1 = (hi[k] - from[k]) / d;
            enter = std::max(enter, std::min(t0, t1));
        }
        return enter;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
        int collider = m.ResolveCollider(r.m_collisionObject, child);
        if (collider < 0) return m_closestHitFraction;
        const ColliderSlot& c = m.colliders[static_cast<uint32_t>(collider)];
        if ((layerMask & (1u << c.desc.layer)) == 0) return m_closestHitFraction;
        RaycastHit hit;
        uint32_t body = static_cast<uint32_t>(r.m_collisionObject->getUserIndex());
        hit.body = m.BodyHandle(body);
        hit.collider = m.ColliderHandle(static_cast<uint32_t>(collider));
        hit.userData = m.bodies[body].userData;
        btVector3 normal = normalInWorld ? r.m_hitNormalLocal
                                         : r.m_collisionObject->getWorldTransform().getBasis() *
                                               r.m_hitNormalLocal;
        hit.normal = FromBt(normal.normalized());
        hit.point = FromBt(from.lerp(to, r.m_hitFraction));
        hit.distance = static_cast<float>((to - from).length() * r.m_hitFraction);
        m_collisionObject = r.m_collisionObject;
        nearestFraction = std::min(nearestFraction, r.m_hitFraction);
        if (all) {
            hits.push_back(hit);
            return m_closestHitFraction;  // stays 1: nothing is culled
        }
        // Nearest wins; an equal distance keeps the lower handle, whatever the visiting order.
        if (hits.empty() || r.m_hitFraction < m_closestHitFraction ||
            (r.m_hitFraction == m_closestHitFraction && hit.collider < hits[0].collider)) {
            hits.assign(1, hit);
            m_closestHitFraction = r.m_hitFraction;
        }
        return m_closestHitFraction;
    }
};

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const PhysicsWorld::Impl& m;
    const btCollisionObject* probe;
    uint32_t layerMask;
    bool hitTriggers;
    std::vector<uint32_t> bodies;

    OverlapCallback(const PhysicsWorld::Impl& impl, const btCollisionObject* p, uint32_t mask,
                    bool triggers)
        : m(impl), probe(p), layerMask(mask), hitTriggers(triggers) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return hitTriggers || !IsTriggerObject(o);
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int,
                             int index0, const btCollisionObjectWrapper* w1, int,
                             int index1) override {
        if (cp.getDistance() > 0) return 0;  // true overlap only
        bool otherIs1 = w0->getCollisionObject() == probe;
        const btCollisionObject* other =
            otherIs1 ? w1->getCollisionObject() : w0->getCollisionObject();
        int collider = m.ResolveCollider(other, otherIs1 ? index1 : index0);
        if (collider < 0) return 0;
        if ((layerMask & (1u << m.colliders[static_cast<uint32_t>(collider)].desc.layer)) == 0) {
            return 0;
        }
        bodies.push_back(static_cast<uint32_t>(other->getUserIndex()));
        return 0;
    }
};

// A sphere against one shape, worked out directly where the answer is plain; near the surface
// (within kSure) the general contact test decides, as it always did.
enum class Verdict { Apart, Overlap, Unsure };
constexpr btScalar kSure = 1e-3f;

Verdict Judge(btScalar distance) {
    return distance > kSure ? Verdict::Apart : (distance < -kSure ? Verdict::Overlap : Verdict::Unsure);
}

btScalar DistanceToBox(const btVector3& p, const btVector3& half) {
    btVector3 out(std::max(std::abs(p.x()) - half.x(), btScalar(0)), std::max(std::abs(p.y()) - half.y(), btScalar(0)),
                  std::max(std::abs(p.z()) - half.z(), btScalar(0)));
    return out.length();
}

Verdict JudgeSphere(const btCollisionShape* shape, const btTransform& at, const btVector3& center, btScalar radius) {
    btVector3 local = at.invXform(center);
    switch (shape->getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE:
            return Judge(local.length() - radius - static_cast<const btSphereShape*>(shape)->getRadius());
        case BOX_SHAPE_PROXYTYPE: {
            // Bullet's box is its inner box rounded by the margin, inside the full box: apart
            // from the full box or into the rounded one is plain either way.
            auto* box = static_cast<const btBoxShape*>(shape);
            if (DistanceToBox(local, box->getHalfExtentsWithMargin()) - radius > kSure) return Verdict::Apart;
            if (DistanceToBox(local, box->getHalfExtentsWithoutMargin()) - box->getMargin() - radius < -kSure)
                return Verdict::Overlap;
            return Verdict::Unsure;
        }
        case CAPSULE_SHAPE_PROXYTYPE: {
            auto* capsule = static_cast<const btCapsuleShape*>(shape);
            int up = capsule->getUpAxis();
            btVector3 onAxis(0, 0, 0);
            onAxis[up] = std::clamp(local[up], -capsule->getHalfHeight(), capsule->getHalfHeight());
            return Judge((local - onAxis).length() - radius - capsule->getRadius());
        }
        case COMPOUND_SHAPE_PROXYTYPE: {
            auto* compound = static_cast<const btCompoundShape*>(shape);
            Verdict all = Verdict::Apart;
            for (int i = 0; i < compound->getNumChildShapes(); ++i) {
                Verdict v = JudgeSphere(compound->getChildShape(i), at * compound->getChildTransform(i), center, radius);
                if (v == Verdict::Overlap) return v;
                if (v == Verdict::Unsure) all = v;
            }
            return all;
        }
        default:
            return Verdict::Unsure;
    }
}

// Every object whose broadphase volume the ray crosses, with where it enters the object's box:
// what a ray test would go on to test, in any order.
struct RayCandidates : btBroadphaseRayCallback {
    const RayCallback& ray;
    std::vector<std::pair<btScalar, btCollisionObject*>>& out;
    RayCandidates(const RayCallback& r, std::vector<std::pair<btScalar, btCollisionObject*>>& candidates)
        : ray(r), out(candidates) {
        // As Bullet's own ray test sets them up.
        btVector3 dir = (r.to - r.from).normalized();
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = dir.dot(r.to - r.from);
    }
    bool process(const btBroadphaseProxy* proxy) override {
        auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (ray.hitTriggers || !IsTriggerObject(o)) out.emplace_back(ray.EntryFraction(proxy->m_aabbMin, proxy->m_aabbMax), o);
        return true;
    }
};

// Every object whose box the ray crosses, by where the ray enters the box (ties by proxy).
const std::vector<std::pair<btScalar, btCollisionObject*>>& NearestBoxesFirst(PhysicsWorld::Impl& m, const RayCallback& ray) {
    std::vector<std::pair<btScalar, btCollisionObject*>>& candidates = m.rayCandidates;
    candidates.clear();
    RayCandidates collect(ray, candidates);
    m.broadphase.rayTest(ray.from, ray.to, collect);
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->getBroadphaseHandle()->m_uniqueId < b.second->getBroadphaseHandle()->m_uniqueId;
    });
    return candidates;
}

// Where a ray from -> to enters a box, worked out exactly: the box is three slabs between pairs
// of face planes, and the ray is inside it where it is inside all three. Bullet's general ray test
// closes in on a shape step by step and stops once within a centimetre of it, so a ray that
// passed a box's edge by less than that was reported hitting its side, and a slanting ray hit
// short of the face. A ray that starts inside the box does not hit it, as before; the normal is
// the outward one of the face the ray comes in by.
bool RayEntersBox(const btBoxShape& box, const btTransform& at, const btVector3& from, const btVector3& to,
                  btScalar& fraction, btVector3& normal) {
    const btVector3 half = box.getHalfExtentsWithMargin();  // the shape's full box, corners sharp
    const btVector3 start = at.invXform(from);
    const btVector3 along = at.getBasis().transpose() * (to - from);
    btScalar enter = 0, leave = 1;
    int face = -1;
    for (int k = 0; k < 3; ++k) {
        if (along[k] == 0) {
            if (std::abs(start[k]) > half[k]) return false;
            continue;
        }
        btScalar t0 = (-half[k] - start[k]) / along[k], t1 = (half[k] - start[k]) / along[k];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) {
            enter = t0;
            face = k;
        }
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    if (face < 0) return false;  // starts inside (or on) the box
    fraction = enter;
    normal = at.getBasis().getColumn(face) * (along[face] > 0 ? btScalar(-1) : btScalar(1));
    return true;
}

// One object tested against the ray, its hits handed to the callback as Bullet's ray test would
// hand them: boxes exactly, other shapes by Bullet.
void TestRay(const btTransform& fromAt, const btTransform& toAt, btCollisionObject* o, btCollisionWorld::RayResultCallback& callback) {
    const btCollisionShape* shape = o->getCollisionShape();
    if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE) {
        btCollisionWorld::rayTestSingle(fromAt, toAt, o, shape, o->getWorldTransform(), callback);
        return;
    }
    btScalar fraction;
    btVector3 normal;
    if (!RayEntersBox(*static_cast<const btBoxShape*>(shape), o->getWorldTransform(), fromAt.getOrigin(), toAt.getOrigin(),
                      fraction, normal) ||
        fraction >= callback.m_closestHitFraction)
        return;
    btCollisionWorld::LocalRayResult hit(o, nullptr, normal, fraction);
    callback.addSingleResult(hit, true);
}

bool RayEnds(Vec3 origin, Vec3 direction, float maxDistance, btVector3& from, btVector3& to) {
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance) || maxDistance <= 0) {
        return false;
    }
    Vec3 d = direction.Normalized();
    if (d.SqrLength() == 0) return false;
    from = ToBt(origin);
    to = ToBt(origin + d * std::min(maxDistance, kMaxRayDistance));
    return true;
}

// FNV-1a over raw bytes.
struct Hasher {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        auto* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= c[i];
            h *= 1099511628211ull;
        }
    }
    void Float(btScalar v) { Bytes(&v, sizeof v); }
    void Vector(const btVector3& v) {
        Float(v.x());
        Float(v.y());
        Float(v.z());
    }
};

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                uint32_t layerMask, bool hitTriggers) const {
    btVector3 from, to;
    if (!RayEnds(origin, direction, maxDistance, from, to)) return std::nullopt;
    RayCallback callback(*impl_, from, to, layerMask, hitTriggers, false);
    // Nearest boxes first: once one starts beyond the nearest hit, so does every later one.
    const auto& candidates = NearestBoxesFirst(*impl_, callback);
    btTransform fromAt(btQuaternion::getIdentity(), from), toAt(btQuaternion::getIdentity(), to);
    for (const auto& [entry, o] : candidates) {
        if (callback.m_closestHitFraction == 0) break;
        if (!callback.needsCollision(o->getBroadphaseHandle())) {
            if (!callback.hits.empty()) break;
            continue;
        }
        TestRay(fromAt, toAt, o, callback);
    }
    if (callback.hits.empty()) return std::nullopt;
    return callback.hits[0];
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 uint32_t layerMask, bool hitTriggers) const {
    btVector3 from, to;
    if (!RayEnds(origin, direction, maxDistance, from, to)) return {};
    RayCallback callback(*impl_, from, to, layerMask, hitTriggers, true);
    // Every object whose box the ray crosses, as Bullet's own ray test visits them.
    btTransform fromAt(btQuaternion::getIdentity(), from), toAt(btQuaternion::getIdentity(), to);
    for (const auto& [entry, o] : NearestBoxesFirst(*impl_, callback)) TestRay(fromAt, toAt, o, callback);
    std::vector<RaycastHit>& hits = callback.hits;
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.collider < b.collider;
    });
    return hits;
}

std::optional<RaycastHit> PhysicsWorld::RaycastIgnoring(BodyId ignored, Vec3 origin, Vec3 direction,
                                                        float maxDistance, uint32_t layerMask,
                                                        bool hitTriggers) const {
    btVector3 from, to;
    if (!RayEnds(origin, direction, maxDistance, from, to)) return std::nullopt;
    // Every hit of each object tested is kept and nothing is culled inside Bullet, exactly as
    // RaycastAll tests an object; only the objects tested differ.
    RayCallback callback(*impl_, from, to, layerMask, hitTriggers, true);
    const auto& candidates = NearestBoxesFirst(*impl_, callback);
    const BodySlot* skip = impl_->Body(ignored);
    const int skipIndex = skip ? static_cast<int>(skip - impl_->bodies.data()) : -1;
    btTransform fromAt(btQuaternion::getIdentity(), from), toAt(btQuaternion::getIdentity(), to);
    for (const auto& [entry, o] : candidates) {
        // Beyond the nearest hit so far (as Raycast culls, with its slack for rounding).
        if (!callback.hits.empty() && entry > callback.nearestFraction + 1e-4f) break;
        if (o->getUserIndex() == skipIndex) continue;
        TestRay(fromAt, toAt, o, callback);
    }
    if (callback.hits.empty()) return std::nullopt;
    // RaycastAll's order: by distance, ties by collider handle.
    return *std::min_element(callback.hits.begin(), callback.hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.collider < b.collider;
    });
}

std::vector<BodyId> PhysicsWorld::OverlapSphere(Vec3 center, float radius, uint32_t layerMask,
                                                bool hitTriggers) const {
    if (!IsFinite(center) || !std::isfinite(radius) || radius <= 0) return {};
    // One probe serves every query (bullets ask once per particle and step).
    btSphereShape& sphere = impl_->probeSphere;
    btCollisionObject& probe = impl_->probe;
    sphere.setUnscaledRadius(radius);
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    probe.setUserIndex(-1);
    OverlapCallback callback(*impl_, &probe, layerMask, hitTriggers);
    impl_->world.contactTest(&probe, callback);
    std::vector<uint32_t>& found = callback.bodies;
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<BodyId> out;
    out.reserve(found.size());
    for (uint32_t b : found) out.push_back(impl_->BodyHandle(b));
    std::sort(out.begin(), out.end());
    return out;
}

void PhysicsWorld::OverlapSpheres(const std::vector<Vec3>& centers, float radius,
                                  std::vector<SphereOverlap>& out, uint32_t layerMask,
                                  bool hitTriggers) const {
    out.clear();
    if (!std::isfinite(radius) || radius <= 0 || centers.empty()) return;
    Impl& m = *impl_;
    btSphereShape& sphere = m.probeSphere;
    btCollisionObject& probe = m.probe;
    sphere.setUnscaledRadius(radius);
    probe.setCollisionShape(&sphere);
    probe.setUserIndex(-1);
    // The proxies whose volumes meet the box round every sphere, found once (a look at each
    // is cheaper than a walk of the broadphase's trees in a world this size); each sphere then
    // meets those whose volumes meet its own box, as its own walk would have found them.
    // A sphere's box is its centre widened by its margin, which is its radius (as the shape's
    // own box works it out).
    const btScalar margin = sphere.getMargin();
    const btVector3 extent(margin, margin, margin);
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    bool any = false;
    for (Vec3 c : centers) {
        if (!IsFinite(c)) continue;
        const btVector3 at = ToBt(c);
        lo.setMin(at - extent);
        hi.setMax(at + extent);
        any = true;
    }
    if (!any) return;
    if (m.probeBoxesVersion != m.world.boxesVersion) {
        // Only some bodies' boxes were refreshed, each on its own: their volumes are read again.
        // (A refresh changes no other object's volume.)
        bool refreshed = m.probeBoxesVersion + m.probeMoved.size() == m.world.boxesVersion;
        for (size_t i = 0; refreshed && i < m.probeTargets.size(); ++i) {
            Impl::ProbeTarget& t = m.probeTargets[i];
            if (std::find(m.probeMoved.begin(), m.probeMoved.end(), static_cast<uint32_t>(t.object->getUserIndex())) ==
                m.probeMoved.end())
                continue;
            auto* proxy = static_cast<const btDbvtProxy*>(t.object->getBroadphaseHandle());
            if (proxy && proxy->leaf) t.volume = proxy->leaf->volume;
            else refreshed = false;
        }
        if (!refreshed) {
            // The volumes in one flat array: a stream of bullets per gun asks many times a step.
            m.probeTargets.clear();
            const btCollisionObjectArray& objects = m.world.getCollisionObjectArray();
            for (int i = 0; i < objects.size(); ++i) {
                btCollisionObject* o = objects[i];
                auto* proxy = static_cast<const btDbvtProxy*>(o->getBroadphaseHandle());
                if (proxy && proxy->leaf) m.probeTargets.push_back({proxy->leaf->volume, o, IsTriggerObject(o)});
            }
        }
        m.probeBoxesVersion = m.world.boxesVersion;
        m.probeMoved.clear();
    }
    const btDbvtVolume all = btDbvtVolume::FromMM(lo, hi);
    m.probeCandidates.clear();
    for (const Impl::ProbeTarget& t : m.probeTargets)
        if ((hitTriggers || !t.trigger) && Intersect(t.volume, all)) m.probeCandidates.push_back(&t);
    if (m.probeCandidates.empty()) return;
    OverlapCallback callback(m, &probe, layerMask, hitTriggers);
    for (size_t i = 0; i < centers.size(); ++i) {
        if (!IsFinite(centers[i])) continue;
        const btTransform at(btMatrix3x3::getIdentity(), ToBt(centers[i]));
        const btDbvtVolume box = btDbvtVolume::FromMM(at.getOrigin() - extent, at.getOrigin() + extent);
        callback.bodies.clear();
        for (const Impl::ProbeTarget* t : m.probeCandidates) {
            if (!Intersect(t->volume, box)) continue;
            // Layers are per collider, which only the general test tells apart.
            Verdict v = layerMask == kAllLayers ? JudgeSphere(t->object->getCollisionShape(), t->object->getWorldTransform(),
                                                              at.getOrigin(), radius)
                                                : Verdict::Unsure;
            if (v == Verdict::Apart) continue;
            if (v == Verdict::Overlap) {
                callback.bodies.push_back(static_cast<uint32_t>(t->object->getUserIndex()));
                continue;
            }
            probe.setWorldTransform(at);
            m.world.contactPairTest(&probe, t->object, callback);
        }
        std::vector<uint32_t>& found = callback.bodies;
        if (found.empty()) continue;
        std::sort(found.begin(), found.end(), [&m](uint32_t a, uint32_t b) {
            return m.BodyHandle(a) < m.BodyHandle(b);
        });
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (uint32_t b : found) out.push_back({static_cast<uint32_t>(i), m.BodyHandle(b)});
    }
}

uint64_t PhysicsWorld::StateHash() const {
    Hasher h;
    const Impl& m = *impl_;
    for (uint32_t i = 0; i < m.bodies.size(); ++i) {
        const BodySlot& b = m.bodies[i];
        if (!b.alive) continue;
        uint32_t handle = m.BodyHandle(i).value;
        h.Bytes(&handle, sizeof handle);
        const btTransform& t = b.rigid->getWorldTransform();
        h.Vector(t.getOrigin());
        btQuaternion q = t.getRotation();
        h.Float(q.x());
        h.Float(q.y());
        h.Float(q.z());
        h.Float(q.w());
        h.Vector(b.rigid->getLinearVelocity());
        h.Vector(b.rigid->getAngularVelocity());
    }
    return h.h;
}

}  // namespace vantrel::physics
