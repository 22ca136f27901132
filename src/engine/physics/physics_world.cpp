// Bodies, colliders and their settings.

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_impl.h"

namespace vantrel::physics {
namespace {

// The type read here is that of the object's whole shape, so a ball or box wrapped in a compound
// answers false and takes the ordinary path. The order of the two does not matter.
bool IsBallAndBox(const btCollisionObject* a, const btCollisionObject* b) {
    const int ta = a->getCollisionShape()->getShapeType(), tb = b->getCollisionShape()->getShapeType();
    return (ta == SPHERE_SHAPE_PROXYTYPE && tb == BOX_SHAPE_PROXYTYPE) ||
           (ta == BOX_SHAPE_PROXYTYPE && tb == SPHERE_SHAPE_PROXYTYPE);
}

// Static and kinematic bodies move only when teleported or moved, which marks them changed.
bool StillSinceLastPass(const BodySlot& b) {
    // The caller has already turned away pairs with changedSinceDetection set, so a body that was
    // teleported or moved does not get this far.
    return b.type != BodyType::Dynamic || b.stillSincePass;
}

// Triggers and bodies without solid colliders must never reach the solver's narrowphase.
void SolidOnlyNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                           const btDispatcherInfo& info) {
    // Bullet keeps the collision object behind each broadphase proxy in m_clientObject.
    auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // Trigger objects carry CF_NO_CONTACT_RESPONSE from Rebuild. Leaving before the default
    // callback means that no algorithm, and so no contact manifold, is made for them.
    if (!a->hasContactResponse() || !b->hasContactResponse()) return;
    // The cast holds because Impl's constructor installs this callback on its own dispatcher.
    auto& d = static_cast<Dispatcher&>(dispatcher);
    // A pair without an algorithm has no earlier result to keep, so it must go to the default
    // callback, which creates one.
    if (pair.m_algorithm) {
        // The user index is the body's slot, set by CreateBody for the rigid body and by Rebuild
        // for trigger objects.
        const BodySlot& bodyA = (*d.bodies)[static_cast<uint32_t>(a->getUserIndex())];
        const BodySlot& bodyB = (*d.bodies)[static_cast<uint32_t>(b->getUserIndex())];
        if (!bodyA.changedSinceDetection && !bodyB.changedSinceDetection) {
            if (d.keepUnchangedPairs) return;
            // A ball and a box that both stand where the last pass found them, to the bit: the
            // closed-form test would find the very point the manifold holds and put it back in its
            // place, impulses kept; the refresh after it would work out the same numbers again.
            if (IsBallAndBox(a, b) && StillSinceLastPass(bodyA) && StillSinceLastPass(bodyB)) return;
        }
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// NaN already fails the comparison with 0; the finite test is what turns away infinity.
bool PositiveFinite(float v) {
    return std::isfinite(v) && v > 0;
}

// Builds the bare shape without its offset, which LocalTransform supplies separately. Sizes that
// cannot form a solid give null, and AddCollider answers that with a null handle.
std::unique_ptr<btCollisionShape> MakeShape(const ColliderDesc& d) {
    switch (d.shape) {
        case ShapeType::Box:
            if (!PositiveFinite(d.size.x) || !PositiveFinite(d.size.y) ||
                !PositiveFinite(d.size.z)) {
                return nullptr;
            }
            // Bullet takes half extents: the default size of 1, 1, 1 is passed on as 0.5, 0.5,
            // 0.5.
            return std::make_unique<btBoxShape>(ToBt(d.size * 0.5f));
        case ShapeType::Sphere:
            if (!PositiveFinite(d.radius)) return nullptr;
            return std::make_unique<btSphereShape>(d.radius);
        case ShapeType::Capsule: {
            // The height need only be finite, because one too small for the radius is clamped
            // below.
            if (!PositiveFinite(d.radius) || !std::isfinite(d.height)) return nullptr;
            // The game gives the full height; Bullet wants the straight part between the caps.
            float straight = std::max(0.0f, d.height - 2 * d.radius);
            // Radius 0.5 and height 2 leave a straight part of 1. Radius 0.5 and height 0.8 would
            // leave -0.2, which becomes 0, so the capsule shrinks to a ball.
            switch (d.axis) {
                case Axis::X:
                    return std::make_unique<btCapsuleShapeX>(d.radius, straight);
                case Axis::Y:
                    return std::make_unique<btCapsuleShape>(d.radius, straight);
                case Axis::Z:
                    return std::make_unique<btCapsuleShapeZ>(d.radius, straight);
            }
            return nullptr;
        }
    }
    return nullptr;
}

// A quaternion of all zeros has no direction to normalize; AddCollider rejects it before it can be
// stored in a description.
btTransform LocalTransform(const ColliderDesc& d) {
    return btTransform(ToBt(d.rotation.Normalized()), ToBt(d.center));
}

// Gives the factors that velocities and forces are multiplied by, 0 for a locked axis and 1 for a
// free one. With just the second axis locked the result is 1, 0, 1.
btVector3 AxisFactors(Lock locks, Lock x, Lock y, Lock z) {
    return {HasLock(locks, x) ? 0.0f : 1.0f, HasLock(locks, y) ? 0.0f : 1.0f,
            HasLock(locks, z) ? 0.0f : 1.0f};
}

}  // namespace

// ---- Impl ----------------------------------------------------------------------------------

PhysicsWorld::Impl::Impl() {
    dispatcher.setNearCallback(&SolidOnlyNearCallback);
    // Bullet looks an algorithm up by the ordered pair of shape types, so ball and box are
    // registered both ways round. The swapped flag tells the second one that the box comes first.
    boxSphere.m_swapped = true;
    dispatcher.registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &sphereBox);
    dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, &boxSphere);
    // This points at the container itself and not at its elements, so it stays good when
    // CreateBody makes the container grow.
    dispatcher.bodies = &bodies;
    world.setGravity(ToBt(gravity));
}

// The world holds plain pointers to the rigid bodies and trigger objects, so live bodies are taken
// out before the slots that own these are destroyed.
PhysicsWorld::Impl::~Impl() {
    for (uint32_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i].alive) RemoveFromWorld(i);
    }
}

// Resolves a handle to its slot, or to null if the handle is null, out of range or stale. The
// pointer leads into storage that CreateBody may grow, so it must not be kept across that call.
BodySlot* PhysicsWorld::Impl::Body(BodyId id) {
    uint32_t index = HandleIndex(id.value);
    if (id.IsNull() || index >= bodies.size()) return nullptr;
    BodySlot& b = bodies[index];
    // A slot that was freed and used again is alive but has a newer generation, so an old handle
    // fails here.
    return b.alive && b.generation == HandleGeneration(id.value) ? &b : nullptr;
}

const BodySlot* PhysicsWorld::Impl::Body(BodyId id) const {
    // The lookup changes nothing, so sharing the non-const version keeps the handle rules in one
    // place.
    return const_cast<Impl*>(this)->Body(id);
}

// Follows the same rules as Body: null, out of range, freed and reused slots all give null.
ColliderSlot* PhysicsWorld::Impl::Collider(ColliderId id) {
    uint32_t index = HandleIndex(id.value);
    if (id.IsNull() || index >= colliders.size()) return nullptr;
    ColliderSlot& c = colliders[index];
    return c.alive && c.generation == HandleGeneration(id.value) ? &c : nullptr;
}

const ColliderSlot* PhysicsWorld::Impl::Collider(ColliderId id) const {
    return const_cast<Impl*>(this)->Collider(id);
}

// Expects shape, type and childColliders to be settled, since the collision group and mask are
// chosen from them. Rebuild and SetBodyType therefore call it last.
void PhysicsWorld::Impl::AddToWorld(uint32_t index) {
    BodySlot& b = bodies[index];
    if (b.inWorld) return;
    world.PosesChanged();
    // Makes the near callback test this body's pairs in full instead of keeping an earlier result.
    b.changedSinceDetection = true;
    b.boxesCurrent = false;
    b.passPoseValid = false;
    // The counter is raised for each new stamp, so a body that left and came back can be told from
    // one that stayed.
    b.stamp = ++stamps;
    // Kinematic bodies share the static group and mask.
    int group = b.type == BodyType::Dynamic ? kGroupDynamic : kGroupStatic;
    int mask = b.type == BodyType::Dynamic ? kMaskAll : kMaskStatic;
    // Without solid colliders the body still moves but must pair with nothing.
    if (b.childColliders.empty()) group = mask = 0;
    world.addRigidBody(b.rigid.get(), group, mask);
    // addRigidBody resets the gravity of bodies that use the world's; ours is set per body.
    ApplyGravity(b);
    b.inWorld = true;
    // A trigger object fresh from Rebuild has no pose yet. It must be placed before it is added
    // below, because Bullet works out its bounding box on adding.
    SyncTriggers(b);
    for (uint32_t c : b.colliders) {
        ColliderSlot& col = colliders[c];
        // A disabled trigger keeps its object but stays out of the world. Triggers are added even
        // when the body has no solid collider.
        if (col.triggerObject && col.desc.enabled && !col.triggerInWorld) {
            world.addCollisionObject(col.triggerObject.get(), kGroupTrigger, kMaskAll);
            col.triggerInWorld = true;
        }
    }
}

// May be called on a body that is already out, as each object is guarded by its own flag. It frees
// nothing, and it must run before a trigger object or rigid body is destroyed, or the world would
// keep a dangling pointer.
void PhysicsWorld::Impl::RemoveFromWorld(uint32_t index) {
    BodySlot& b = bodies[index];
    world.PosesChanged();
    b.stamp = ++stamps;
    for (uint32_t c : b.colliders) {
        ColliderSlot& col = colliders[c];
        if (col.triggerInWorld) {
            world.removeCollisionObject(col.triggerObject.get());
            col.triggerInWorld = false;
        }
    }
    if (b.inWorld) {
        world.removeRigidBody(b.rigid.get());
        b.inWorld = false;
    }
}

// Setting zero matters as much as setting the gravity, since it overwrites the value given
// earlier. Bullet also derives a force from the mass at this moment, so the mass must be set
// first, as ApplyType does.
void PhysicsWorld::Impl::ApplyGravity(BodySlot& b) {
    b.rigid->setGravity(b.useGravity ? ToBt(gravity) : btVector3(0, 0, 0));
}

void PhysicsWorld::Impl::ApplyLocks(BodySlot& b) {
    // Other types get free axes here, but their locks stay stored in the slot and take hold when
    // ApplyType makes the body dynamic.
    if (b.type != BodyType::Dynamic) {
        b.rigid->setLinearFactor(btVector3(1, 1, 1));
        b.rigid->setAngularFactor(btVector3(1, 1, 1));
        return;
    }
    btVector3 linear = AxisFactors(b.locks, Lock::PositionX, Lock::PositionY, Lock::PositionZ);
    btVector3 angular = AxisFactors(b.locks, Lock::RotationX, Lock::RotationY, Lock::RotationZ);
    b.rigid->setLinearFactor(linear);
    b.rigid->setAngularFactor(angular);
    // The factors scale later changes and leave present motion alone, so speed along a newly
    // locked axis is removed by hand. With the second axis locked, a velocity of 3, -2, 0 becomes
    // 3, 0, 0.
    b.rigid->setLinearVelocity(b.rigid->getLinearVelocity() * linear);
    b.rigid->setAngularVelocity(b.rigid->getAngularVelocity() * angular);
}

// Brings flags, mass, inertia, locks and gravity in line with the slot's type and current shape. A
// change of type needs the body out of the world; a mere change of mass does not. Forces and
// angular accelerations gathered for the next step are dropped, while a dynamic body keeps its
// velocity on free axes.
void PhysicsWorld::Impl::ApplyType(BodySlot& b) {
    btRigidBody& r = *b.rigid;
    // Both type bits are cleared first so that none lingers from the former type; the other flags
    // are kept.
    int flags = r.getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (b.type == BodyType::Dynamic) {
        btVector3 inertia(0, 0, 0);
        const btCollisionShape* shape = b.rigid->getCollisionShape();
        // The shape is either a single collider's own or the compound, and just an empty compound
        // has nothing to measure.
        if (shape != b.compound.get() || b.compound->getNumChildShapes() > 0) {
            shape->calculateLocalInertia(b.mass, inertia);
        } else {
            // No solid shape to measure: a solid ball of 0.5 m radius.
            float i = 0.4f * b.mass * 0.25f;
            // This is 2/5 * m * r^2 with r^2 = 0.25, so 2 kg gives 0.2. Bullet treats zero inertia
            // as an axis that cannot be turned, so torques would have no effect.
            inertia.setValue(i, i, i);
        }
        r.setCollisionFlags(flags);
        r.setMassProps(b.mass, inertia);
    } else {
        flags |= b.type == BodyType::Static ? btCollisionObject::CF_STATIC_OBJECT
                                            : btCollisionObject::CF_KINEMATIC_OBJECT;
        r.setCollisionFlags(flags);
        // Bullet takes mass 0 as immovable, so contacts cannot push the body. The slot keeps the
        // real mass for the day it becomes dynamic.
        r.setMassProps(0, btVector3(0, 0, 0));
        // Speed left from a time as a dynamic body would otherwise still be reported by the
        // velocity getters.
        r.setLinearVelocity(btVector3(0, 0, 0));
        r.setAngularVelocity(btVector3(0, 0, 0));
        // A kinematic body derives its velocity from the last pose it was given.
        r.setInterpolationWorldTransform(r.getWorldTransform());
    }
    // setMassProps stores the inertia in the body's own frame; the world-space tensor has to be
    // worked out again from it and the rotation.
    r.updateInertiaTensor();
    r.clearForces();
    b.pendingAngularAcceleration.setZero();
    ApplyLocks(b);
    ApplyGravity(b);
}

// Trigger objects are separate from the rigid body and do not follow it by themselves. With the
// body unrotated at 10, 0, 0, a trigger centred at 0, 1, 0 lands at 10, 1, 0. The broadphase boxes
// are left as they were; RefreshAabbs updates them.
void PhysicsWorld::Impl::SyncTriggers(const BodySlot& b) {
    const btTransform& body = b.rigid->getWorldTransform();
    for (uint32_t c : b.colliders) {
        ColliderSlot& col = colliders[c];
        if (col.triggerObject)
            col.triggerObject->setWorldTransform(body * LocalTransform(col.desc));
    }
}

// Must come after SyncTriggers, because the boxes are computed from the poses set there. The
// argument has to be an element of bodies, since its index is found from its address.
void PhysicsWorld::Impl::RefreshAabbs(const BodySlot& b) {
    // The count below matches when nothing but recorded refreshes came since the read: with
    // probeBoxesVersion 7 and two bodies recorded, boxesVersion must now be 10. Any other change
    // breaks the match, and recording stops at 64 entries.
    world.PosesChanged();
    // Still one step per body refreshed since the probe's volumes were read: keep count (a
    // long run of them is read again whole, like any other change).
    if (probeBoxesVersion + probeMoved.size() + 1 == world.boxesVersion && probeMoved.size() < 64)
        probeMoved.push_back(static_cast<uint32_t>(&b - bodies.data()));
    b.changedSinceDetection = true;
    // A body outside the world has no broadphase entry to update; adding it later computes its
    // box.
    if (b.inWorld) world.updateSingleAabb(b.rigid.get());
    for (uint32_t c : b.colliders) {
        const ColliderSlot& col = colliders[c];
        if (col.triggerInWorld) world.updateSingleAabb(col.triggerObject.get());
    }
}

// Makes the Bullet objects anew from the body's collider list and puts the body back if it is
// enabled. It is the single path for changes to the list, to enabled flags and to trigger flags.
void PhysicsWorld::Impl::Rebuild(uint32_t index) {
    BodySlot& b = bodies[index];
    // Shapes, groups and trigger objects may all change below, and the world must not hold the old
    // ones meanwhile.
    RemoveFromWorld(index);
    auto compound = std::make_unique<btCompoundShape>();
    b.childColliders.clear();
    for (uint32_t c : b.colliders) {
        ColliderSlot& col = colliders[c];
        if (col.desc.isTrigger) {
            // An existing object is used again as it is, because a collider's shape and slots stay
            // the same for its whole life.
            if (!col.triggerObject) {
                col.triggerObject = std::make_unique<btCollisionObject>();
                col.triggerObject->setCollisionShape(col.shape.get());
                // The near callback relies on the no-response flag to keep triggers away from the
                // solver.
                col.triggerObject->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                                     btCollisionObject::CF_NO_CONTACT_RESPONSE);
                col.triggerObject->setActivationState(DISABLE_DEACTIVATION);
                col.triggerObject->setUserIndex(static_cast<int>(index));
                // For a trigger this is the collider's slot, where a rigid body carries
                // kSolidObject; ResolveCollider tells the two apart by it.
                col.triggerObject->setUserIndex2(static_cast<int>(c));
            }
        } else {
            // A collider that was a trigger until now loses its object, which the removal above
            // has already taken out of the world.
            col.triggerObject.reset();
            if (col.desc.enabled) {
                // Child shape and list entry are added together, so child n of the compound is
                // childColliders[n]. ResolveCollider depends on this order.
                compound->addChildShape(LocalTransform(col.desc), col.shape.get());
                b.childColliders.push_back(c);
            }
        }
    }
    // One centred collider needs no compound: cheaper contacts and its own exact inertia.
    const ColliderSlot* single =
        b.childColliders.size() == 1 ? &colliders[b.childColliders[0]] : nullptr;
    // A shape used directly has nowhere to hold an offset, so the collider must be neither shifted
    // nor turned. A lone ball centred at 0, 1, 0 still goes into the compound.
    if (single && single->desc.center == Vec3{} && single->desc.rotation.Normalized() == Quat{}) {
        b.rigid->setCollisionShape(single->shape.get());
    } else {
        b.rigid->setCollisionShape(compound.get());
    }
    // The old compound dies here, after the rigid body has been given its new shape. This must
    // precede ApplyType, which compares the body's shape with b.compound.
    b.compound = std::move(compound);
    ApplyType(b);
    if (b.enabled) AddToWorld(index);
}

// The body must be out of the world by now. The trigger object goes before the shape it points to,
// and the new generation makes existing handles stale.
void PhysicsWorld::Impl::FreeCollider(uint32_t index) {
    ColliderSlot& c = colliders[index];
    c.alive = false;
    c.triggerObject.reset();
    c.shape.reset();
    c.generation = NextGeneration(c.generation);
    // Freed slots join at the back and are taken from the front, so the one free for longest is
    // used first and generations advance slowly.
    freeColliders.push_back(index);
}

// Finds the collider slot behind a contact. Trigger objects name theirs directly, solid bodies
// need the child index, and -1 means that it cannot be told.
int PhysicsWorld::Impl::ResolveCollider(const btCollisionObject* object, int childIndex) const {
    int own = object->getUserIndex2();
    if (own != kSolidObject) return own;
    const BodySlot& b = bodies[static_cast<uint32_t>(object->getUserIndex())];
    if (childIndex < 0 || static_cast<size_t>(childIndex) >= b.childColliders.size()) {
        // A body whose shape is its single collider reports no child index.
        return b.childColliders.size() == 1 ? static_cast<int>(b.childColliders[0]) : -1;
    }
    return static_cast<int>(b.childColliders[static_cast<size_t>(childIndex)]);
}

// ---- PhysicsWorld: bodies --------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as destroying the owned pointer requires.
PhysicsWorld::~PhysicsWorld() = default;

// Unusable values in the description are replaced by defaults instead of failing the call. A null
// handle comes back only when no slot is left.
BodyId PhysicsWorld::CreateBody(const BodyDesc& desc) {
    Impl& m = *impl_;
    uint32_t index;
    if (!m.freeBodies.empty()) {
        index = m.freeBodies.front();
        m.freeBodies.pop_front();
    } else {
        index = static_cast<uint32_t>(m.bodies.size());
        // A larger index would not fit into the slot bits of a handle.
        if (index > kIndexMask) return {};
        m.bodies.emplace_back();
    }
    // A reused slot still holds its former body's settings, so they are overwritten here. The
    // generation is left alone, since DestroyBody has already advanced it.
    BodySlot& b = m.bodies[index];
    b.alive = true;
    b.type = desc.type;
    b.mass = PositiveFinite(desc.mass) ? desc.mass : 1.0f;
    b.useGravity = desc.useGravity;
    // Drops bits that stand for no lock.
    b.locks = desc.locks & Lock::All;
    b.drag = std::isfinite(desc.drag) ? std::max(0.0f, desc.drag) : 0.0f;
    // Negative drag becomes 0, while NaN and infinity fall back to the default of BodyDesc.
    b.angularDrag = std::isfinite(desc.angularDrag) ? std::max(0.0f, desc.angularDrag) : 0.05f;
    b.enabled = desc.enabled;
    b.userData = desc.userData;
    b.colliders.clear();
    b.childColliders.clear();
    b.pendingAngularAcceleration.setZero();
    b.compound = std::make_unique<btCompoundShape>();
    // The zero mass is a placeholder until Rebuild calls ApplyType, and the empty compound gives
    // the rigid body a shape to start with. Without a motion state, poses are read from and
    // written to the body itself.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, b.compound.get());
    info.m_friction = std::isfinite(desc.friction) ? std::max(0.0f, desc.friction) : 0.6f;
    info.m_restitution = std::isfinite(desc.restitution) ? desc.restitution : 0.0f;
    b.rigid = std::make_unique<btRigidBody>(info);
    // Gravity is kept per body; no gyroscopic term, so rotation locks hold exactly.
    b.rigid->setFlags(BT_DISABLE_WORLD_GRAVITY);
    // The body never falls asleep, so forces and new velocities need no call to wake it.
    b.rigid->setActivationState(DISABLE_DEACTIVATION);
    b.rigid->setUserIndex(static_cast<int>(index));
    b.rigid->setUserIndex2(kSolidObject);
    Vec3 position = IsFinite(desc.position) ? desc.position : Vec3{};
    Quat rotation = IsFinite(desc.rotation) ? desc.rotation.Normalized() : Quat{};
    // The pose is set before Rebuild so that the body enters the world, with its boxes, in the
    // right place.
    b.rigid->setCenterOfMassTransform(btTransform(ToBt(rotation), ToBt(position)));
    m.Rebuild(index);
    ++m.bodyCount;
    return m.BodyHandle(index);
}

// A stale or null handle gives false. The body's colliders are freed with it, so their handles
// become invalid too.
bool PhysicsWorld::DestroyBody(BodyId id) {
    Impl& m = *impl_;
    BodySlot* b = m.Body(id);
    if (!b) return false;
    uint32_t index = HandleIndex(id.value);
    m.RemoveFromWorld(index);
    for (uint32_t c : b->colliders) m.FreeCollider(c);
    b->colliders.clear();
    b->childColliders.clear();
    // The rigid body goes first because it points at the compound.
    b->rigid.reset();
    b->compound.reset();
    b->alive = false;
    b->generation = NextGeneration(b->generation);
    m.freeBodies.push_back(index);
    --m.bodyCount;
    return true;
}

bool PhysicsWorld::IsValid(BodyId id) const {
    return impl_->Body(id) != nullptr;
}
int PhysicsWorld::BodyCount() const {
    return impl_->bodyCount;
}

// ---- colliders -----------------------------------------------------------------------------

ColliderId PhysicsWorld::AddCollider(BodyId body, const ColliderDesc& desc) {
    Impl& m = *impl_;
    BodySlot* b = m.Body(body);
    if (!b || !IsFinite(desc.center) || !IsFinite(desc.rotation)) return {};
    if (desc.rotation.x == 0 && desc.rotation.y == 0 && desc.rotation.z == 0 &&
        desc.rotation.w == 0) {
        return {};
    }
    // The checks and the shape come before a slot is taken, so a rejected description uses none
    // up.
    std::unique_ptr<btCollisionShape> shape = MakeShape(desc);
    if (!shape) return {};
    uint32_t index;
    if (!m.freeColliders.empty()) {
        index = m.freeColliders.front();
        m.freeColliders.pop_front();
    } else {
        index = static_cast<uint32_t>(m.colliders.size());
        if (index > kIndexMask) return {};
        m.colliders.emplace_back();
    }
    ColliderSlot& c = m.colliders[index];
    c.alive = true;
    c.body = HandleIndex(body.value);
    c.desc = desc;
    // Layer 40 becomes 31 and -3 becomes 0, whereas SetColliderLayer refuses such values.
    c.desc.layer = std::clamp(desc.layer, 0, kLayerCount - 1);
    c.shape = std::move(shape);
    c.triggerObject.reset();
    c.triggerInWorld = false;
    c.triggerStays = c.contactStays = true;
    b->colliders.push_back(index);
    // Rebuild reads the list, so the new index must be in it by now. The body's inertia is
    // measured again with the new shape.
    m.Rebuild(c.body);
    return m.ColliderHandle(index);
}

bool PhysicsWorld::RemoveCollider(ColliderId id) {
    Impl& m = *impl_;
    ColliderSlot* c = m.Collider(id);
    if (!c) return false;
    uint32_t body = c->body;
    uint32_t index = HandleIndex(id.value);
    // Out of the world first, while the trigger object still exists.
    m.RemoveFromWorld(body);
    auto& list = m.bodies[body].colliders;
    list.erase(std::remove(list.begin(), list.end(), index), list.end());
    // The rigid body may still refer to the freed shape, so Rebuild must follow before the body
    // returns to the world.
    m.FreeCollider(index);
    m.Rebuild(body);
    return true;
}

bool PhysicsWorld::IsValid(ColliderId id) const {
    return impl_->Collider(id) != nullptr;
}

BodyId PhysicsWorld::ColliderBody(ColliderId id) const {
    const ColliderSlot* c = impl_->Collider(id);
    // A live collider implies a live body, because DestroyBody frees the colliders along with it.
    return c ? impl_->BodyHandle(c->body) : BodyId{};
}

std::vector<ColliderId> PhysicsWorld::Colliders(BodyId body) const {
    std::vector<ColliderId> out;
    AppendColliders(body, out);
    return out;
}

// Appends in the order the colliders were added, disabled ones included, and keeps what the vector
// held. A stale handle adds nothing.
void PhysicsWorld::AppendColliders(BodyId body, std::vector<ColliderId>& out) const {
    if (const BodySlot* b = impl_->Body(body)) {
        for (uint32_t c : b->colliders) out.push_back(impl_->ColliderHandle(c));
    }
}

bool PhysicsWorld::SetColliderEnabled(ColliderId id, bool enabled) {
    ColliderSlot* c = impl_->Collider(id);
    if (!c) return false;
    // Setting the same value again skips the rebuild, which would also drop forces waiting for the
    // next step.
    if (c->desc.enabled != enabled) {
        c->desc.enabled = enabled;
        impl_->Rebuild(c->body);
    }
    return true;
}

bool PhysicsWorld::IsColliderEnabled(ColliderId id) const {
    const ColliderSlot* c = impl_->Collider(id);
    return c && c->desc.enabled;
}

bool PhysicsWorld::SetColliderTrigger(ColliderId id, bool isTrigger) {
    ColliderSlot* c = impl_->Collider(id);
    if (!c) return false;
    if (c->desc.isTrigger != isTrigger) {
        // Out of the world before the trigger object can go away.
        impl_->RemoveFromWorld(c->body);
        c->desc.isTrigger = isTrigger;
        impl_->Rebuild(c->body);
    }
    return true;
}

bool PhysicsWorld::IsTrigger(ColliderId id) const {
    const ColliderSlot* c = impl_->Collider(id);
    return c && c->desc.isTrigger;
}

bool PhysicsWorld::SetColliderLayer(ColliderId id, int layer) {
    ColliderSlot* c = impl_->Collider(id);
    if (!c || layer < 0 || layer >= kLayerCount) return false;
    // No rebuild is needed, as neither the shapes nor the broadphase groups depend on the layer.
    c->desc.layer = layer;
    return true;
}

int PhysicsWorld::ColliderLayer(ColliderId id) const {
    const ColliderSlot* c = impl_->Collider(id);
    // A stale handle gives 0, which is also a real layer, so use IsValid to tell them apart.
    return c ? c->desc.layer : 0;
}

bool PhysicsWorld::SetStayEvents(ColliderId id, bool triggerStays, bool contactStays) {
    ColliderSlot* c = impl_->Collider(id);
    if (!c) return false;
    c->triggerStays = triggerStays;
    c->contactStays = contactStays;
    return true;
}

// ---- pose and motion -----------------------------------------------------------------------

Vec3 PhysicsWorld::GetPosition(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? FromBt(b->rigid->getWorldTransform().getOrigin()) : Vec3{};
}

Quat PhysicsWorld::GetRotation(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? FromBt(b->rigid->getWorldTransform().getRotation()) : Quat{};
}

// Teleports a body of any type, enabled or not, and leaves its velocity as it was.
bool PhysicsWorld::SetPose(BodyId id, Vec3 position, Quat rotation) {
    BodySlot* b = impl_->Body(id);
    if (!b || !IsFinite(position) || !IsFinite(rotation)) return false;
    if (rotation.x == 0 && rotation.y == 0 && rotation.z == 0 && rotation.w == 0) return false;
    btTransform pose(ToBt(rotation.Normalized()), ToBt(position));
    // For a kinematic body Bullet stores the old pose as the interpolation pose in this call, so
    // the correction must come after it.
    b->rigid->setCenterOfMassTransform(pose);
    // A kinematic body derives its velocity from the interpolation pose: a teleport gives none.
    b->rigid->setInterpolationWorldTransform(pose);
    // Triggers take their new poses first, because the boxes are then computed from them.
    impl_->SyncTriggers(*b);
    impl_->RefreshAabbs(*b);
    return true;
}

bool PhysicsWorld::SetPosition(BodyId id, Vec3 position) {
    // With a stale handle GetRotation returns a default, and SetPose then rejects the handle
    // itself.
    return SetPose(id, position, GetRotation(id));
}

bool PhysicsWorld::SetRotation(BodyId id, Quat rotation) {
    return SetPose(id, GetPosition(id), rotation);
}

bool PhysicsWorld::MoveKinematic(BodyId id, Vec3 position, Quat rotation) {
    BodySlot* b = impl_->Body(id);
    if (!b || b->type != BodyType::Kinematic || !IsFinite(position) || !IsFinite(rotation)) {
        return false;
    }
    if (rotation.x == 0 && rotation.y == 0 && rotation.z == 0 && rotation.w == 0) return false;
    // The interpolation pose is left at the old place on purpose: the difference becomes the
    // velocity that pushes other bodies. A move of 0.1 m in a step of 0.02 s counts as 5 m/s.
    b->rigid->setWorldTransform(btTransform(ToBt(rotation.Normalized()), ToBt(position)));
    impl_->SyncTriggers(*b);
    impl_->RefreshAabbs(*b);
    return true;
}

Vec3 PhysicsWorld::GetLinearVelocity(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? FromBt(b->rigid->getLinearVelocity()) : Vec3{};
}

Vec3 PhysicsWorld::GetAngularVelocity(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? FromBt(b->rigid->getAngularVelocity()) : Vec3{};
}

bool PhysicsWorld::SetLinearVelocity(BodyId id, Vec3 velocity) {
    BodySlot* b = impl_->Body(id);
    if (!b || b->type != BodyType::Dynamic || !IsFinite(velocity)) return false;
    // Components on locked axes are zeroed: 2, 3, 0 with the first axis locked is stored as 0, 3,
    // 0. Unlike AddForce, this also accepts a disabled body.
    b->rigid->setLinearVelocity(ToBt(velocity) * b->rigid->getLinearFactor());
    return true;
}

bool PhysicsWorld::SetAngularVelocity(BodyId id, Vec3 radiansPerSecond) {
    BodySlot* b = impl_->Body(id);
    if (!b || b->type != BodyType::Dynamic || !IsFinite(radiansPerSecond)) return false;
    b->rigid->setAngularVelocity(ToBt(radiansPerSecond) * b->rigid->getAngularFactor());
    return true;
}

bool PhysicsWorld::AddForce(BodyId id, Vec3 force, ForceMode mode) {
    BodySlot* b = impl_->Body(id);
    if (!b || b->type != BodyType::Dynamic || !b->enabled || !IsFinite(force)) return false;
    btRigidBody& r = *b->rigid;
    btVector3 f = ToBt(force);
    // Bullet scales forces and impulses by the linear factor, which is how locks hold.
    switch (mode) {
        case ForceMode::Force:
            r.applyCentralForce(f);
            break;
        case ForceMode::Acceleration:
            // Multiplying by the mass cancels Bullet's later division: 3 m/s^2 on 4 kg is a force
            // of 12 N, which again gives 3 m/s^2.
            r.applyCentralForce(f * b->mass);
            break;
        case ForceMode::Impulse:
            r.applyCentralImpulse(f);
            break;
        case ForceMode::VelocityChange:
            // Writing the velocity bypasses Bullet's own scaling, so the linear factor is applied
            // by hand to keep the locks.
            r.setLinearVelocity(r.getLinearVelocity() + f * r.getLinearFactor());
            break;
    }
    return true;
}

bool PhysicsWorld::AddTorque(BodyId id, Vec3 torque, ForceMode mode) {
    BodySlot* b = impl_->Body(id);
    if (!b || b->type != BodyType::Dynamic || !b->enabled || !IsFinite(torque)) return false;
    btRigidBody& r = *b->rigid;
    btVector3 t = ToBt(torque);
    switch (mode) {
        case ForceMode::Force:
            r.applyTorque(t);
            break;
        case ForceMode::Acceleration:
            // Summed up apart from Bullet's torque, which would be divided by the inertia.
            // ApplyType clears the sum.
            b->pendingAngularAcceleration += t;
            break;
        case ForceMode::Impulse:
            r.applyTorqueImpulse(t);
            break;
        case ForceMode::VelocityChange:
            r.setAngularVelocity(r.getAngularVelocity() + t * r.getAngularFactor());
            break;
    }
    return true;
}

// Pushes the body away from the centre with a strength that falls linearly to zero at the radius.
// The distance is taken to the body's origin, not to its surface. A radius of 0 means full
// strength at any distance.
bool PhysicsWorld::AddExplosionForce(BodyId id, float force, Vec3 center, float radius,
                                     float upwardsModifier, ForceMode mode) {
    BodySlot* b = impl_->Body(id);
    if (!b || !std::isfinite(force) || !IsFinite(center) || !std::isfinite(radius) ||
        !std::isfinite(upwardsModifier) || radius < 0) {
        return false;
    }
    Vec3 position = FromBt(b->rigid->getWorldTransform().getOrigin());
    float distance = Distance(position, center);
    float falloff = 1.0f;
    if (radius > 0) {
        if (distance > radius) return true;  // out of reach: a valid call that pushes nothing
        // At 1 m from the centre with a radius of 4 m the factor is 0.75, so a force of 100 pushes
        // with 75.
        falloff = 1.0f - distance / radius;
    }
    // Lowering the centre tilts the push upwards without changing the falloff. For a body at 3, 0,
    // 0, a centre at the origin and a modifier of 4, the direction is 3, 4, 0, normalized to 0.6,
    // 0.8, 0.
    Vec3 away = (position - (center - Vec3::Up() * upwardsModifier)).Normalized();
    // A body exactly at the lowered centre has no direction to be pushed in.
    if (away.SqrLength() == 0) return true;
    // AddForce makes the remaining checks, so a body within reach that is disabled or not dynamic
    // gives false.
    return AddForce(id, away * (force * falloff), mode);
}

// ---- body settings -------------------------------------------------------------------------

BodyType PhysicsWorld::GetBodyType(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? b->type : BodyType::Static;
}

bool PhysicsWorld::SetBodyType(BodyId id, BodyType type) {
    BodySlot* b = impl_->Body(id);
    if (!b) return false;
    if (b->type != type) {
        uint32_t index = HandleIndex(id.value);
        // The dynamics world sorts bodies by type when they are added.
        impl_->RemoveFromWorld(index);
        b->type = type;
        // The shapes do not depend on the type, so ApplyType is enough and no Rebuild is needed.
        impl_->ApplyType(*b);
        if (b->enabled) impl_->AddToWorld(index);
    }
    return true;
}

bool PhysicsWorld::SetKinematic(BodyId id, bool kinematic) {
    const BodySlot* b = impl_->Body(id);
    // Static bodies are refused: this switches between the two movable types, and SetBodyType is
    // the way out of Static.
    if (!b || b->type == BodyType::Static) return false;
    return SetBodyType(id, kinematic ? BodyType::Kinematic : BodyType::Dynamic);
}

bool PhysicsWorld::IsKinematic(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b && b->type == BodyType::Kinematic;
}

float PhysicsWorld::GetMass(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? b->mass : 0.0f;
}

bool PhysicsWorld::SetMass(BodyId id, float kilograms) {
    BodySlot* b = impl_->Body(id);
    if (!b || !PositiveFinite(kilograms)) return false;
    // Kept for other types as well, and used once the body becomes dynamic.
    b->mass = kilograms;
    if (b->type == BodyType::Dynamic) {
        // The velocities are carried across, so a heavier body keeps its speed and gains momentum.
        // It can stay in the world because its type does not change.
        btVector3 v = b->rigid->getLinearVelocity(), w = b->rigid->getAngularVelocity();
        impl_->ApplyType(*b);
        b->rigid->setLinearVelocity(v);
        b->rigid->setAngularVelocity(w);
    }
    return true;
}

bool PhysicsWorld::GetUseGravity(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b && b->useGravity;
}

bool PhysicsWorld::SetUseGravity(BodyId id, bool useGravity) {
    BodySlot* b = impl_->Body(id);
    if (!b) return false;
    b->useGravity = useGravity;
    impl_->ApplyGravity(*b);
    return true;
}

Lock PhysicsWorld::GetLocks(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? b->locks : Lock::None;
}

bool PhysicsWorld::SetLocks(BodyId id, Lock locks) {
    BodySlot* b = impl_->Body(id);
    if (!b) return false;
    b->locks = locks & Lock::All;
    // Takes effect at once: a dynamic body loses its motion along newly locked axes.
    impl_->ApplyLocks(*b);
    return true;
}

bool PhysicsWorld::IsEnabled(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b && b->enabled;
}

// A disabled body keeps its slot, shapes, pose and settings and merely leaves the world, so its
// handle stays valid and enabling it needs no Rebuild.
bool PhysicsWorld::SetEnabled(BodyId id, bool enabled) {
    BodySlot* b = impl_->Body(id);
    if (!b) return false;
    if (b->enabled != enabled) {
        b->enabled = enabled;
        uint32_t index = HandleIndex(id.value);
        if (enabled) {
            impl_->AddToWorld(index);
        } else {
            impl_->RemoveFromWorld(index);
        }
    }
    return true;
}

float PhysicsWorld::GetDrag(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? b->drag : 0.0f;
}

bool PhysicsWorld::SetDrag(BodyId id, float drag) {
    BodySlot* b = impl_->Body(id);
    // Bad values are refused here and the old drag stays, while CreateBody replaces them.
    if (!b || !std::isfinite(drag) || drag < 0) return false;
    b->drag = drag;
    return true;
}

float PhysicsWorld::GetAngularDrag(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? b->angularDrag : 0.0f;
}

bool PhysicsWorld::SetAngularDrag(BodyId id, float angularDrag) {
    BodySlot* b = impl_->Body(id);
    if (!b || !std::isfinite(angularDrag) || angularDrag < 0) return false;
    b->angularDrag = angularDrag;
    return true;
}

bool PhysicsWorld::SetMaterial(BodyId id, float friction, float restitution) {
    BodySlot* b = impl_->Body(id);
    if (!b || !std::isfinite(friction) || !std::isfinite(restitution) || friction < 0) {
        return false;
    }
    b->rigid->setFriction(friction);
    b->rigid->setRestitution(restitution);
    // Without this the near callback could skip the body's pairs and keep contact points that were
    // made with the old material.
    b->changedSinceDetection = true;
    b->stamp = ++impl_->stamps;  // the next pass gives its contacts the new material
    return true;
}

uint64_t PhysicsWorld::GetUserData(BodyId id) const {
    const BodySlot* b = impl_->Body(id);
    return b ? b->userData : 0;
}

bool PhysicsWorld::SetUserData(BodyId id, uint64_t userData) {
    BodySlot* b = impl_->Body(id);
    if (!b) return false;
    b->userData = userData;
    b->changedSinceDetection = true;
    b->stamp = ++impl_->stamps;  // touches kept from the last step carry the old value
    return true;
}

bool PhysicsWorld::SetGravity(Vec3 gravity) {
    if (!IsFinite(gravity)) return false;
    Impl& m = *impl_;
    // Stored first, because ApplyGravity reads it from here for each body.
    m.gravity = gravity;
    m.world.setGravity(ToBt(gravity));
    for (BodySlot& b : m.bodies) {
        // Freed slots have no rigid body to set. Disabled ones do, and they are updated too.
        if (b.alive) m.ApplyGravity(b);
    }
    return true;
}

Vec3 PhysicsWorld::Gravity() const {
    return impl_->gravity;
}

}  // namespace vantrel::physics
