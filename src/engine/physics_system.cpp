/*
 * Ties the Collider and Rigidbody components of a World to its PhysicsWorld. Components only queue
 * themselves when enabled; Flush later turns the queues into bodies and colliders, and runs before
 * queries and steps so that both see them. Each body belongs to one GameObject, recorded in
 * bodies_ by object id together with the pose last exchanged with its transform. A fixed step
 * flushes, copies moved transforms in, steps the simulation, copies dynamic bodies out, and then
 * delivers the contact events to component hooks. Stays that no component listens to are switched
 * off in the simulation, and fetched again when a hook changes the world's structure during
 * delivery.
 */
#include "engine/physics_system.h"

#include <algorithm>

#include "engine/game_object.h"

namespace vantrel {

namespace {
// Multiplies the local scales up the parent chain axis by axis and ignores the rotations between
// them: local (1, 2, 1) under a parent of (3, 1, 1) gives (3, 2, 1).
Vec3 LossyScale(const Transform& t) {
    Vec3 s = t.localScale();
    for (const Transform* p = t.parent(); p; p = p->parent()) s = Scale(s, p->localScale());
    return s;
}
}  // namespace

// Colliders -----------------------------------------------------------------------------------

Rigidbody* Collider::attachedRigidbody() const {
    return bodyOwner_ ? bodyOwner_->GetComponent<Rigidbody>() : nullptr;
}

// Only queues the collider. Its shape, layer and trigger flag are read in Attach, so values set
// between enabling and the next Flush still count.
void Collider::OnEnable() { PhysicsSystem::Of(world()).MarkDirty(*this); }

// Uses GetSystem rather than Of: without a system there is nothing to remove, and none should be
// created for it.
void Collider::OnDisable() {
    if (auto* sys = world().GetSystem<PhysicsSystem>()) sys->Remove(*this);
}

// After OnDisable has run this finds a null id_ and changes nothing; it also takes the pointer out
// of the dirty queue, which must not outlive the component.
void Collider::OnDestroy() {
    if (auto* sys = world().GetSystem<PhysicsSystem>()) sys->Remove(*this);
}

physics::ColliderDesc BoxCollider::Describe() const {
    Vec3 s = LossyScale(transform());
    return physics::ColliderDesc::Box(Scale(size, s), center);
}

// A sphere cannot be stretched, so the largest axis scale is used: radius 0.5 under scale (1, 3,
// 2) gives 1.5.
physics::ColliderDesc SphereCollider::Describe() const {
    Vec3 s = LossyScale(transform());
    return physics::ColliderDesc::Sphere(radius * std::max({s.x, s.y, s.z}), center);
}

// The height follows the scale along the capsule's axis, the radius the larger scale of the two
// other axes. The height is kept at 2 * r or more: direction Y, radius 0.5, height 2 and scale (2,
// 1, 3) give r = 1.5 and a height of max(2, 3) = 3.
physics::ColliderDesc CapsuleCollider::Describe() const {
    Vec3 s = LossyScale(transform());
    float along = direction == physics::Axis::X ? s.x : (direction == physics::Axis::Y ? s.y : s.z);
    float across = direction == physics::Axis::Y ? std::max(s.x, s.z) : std::max(s.y, direction == physics::Axis::X ? s.z : s.x);
    float r = radius * across;
    return physics::ColliderDesc::Capsule(r, std::max(height * along, 2 * r), direction, center);
}

// Rigidbody -----------------------------------------------------------------------------------

PhysicsSystem* Rigidbody::System() const { return world().GetSystem<PhysicsSystem>(); }

void Rigidbody::OnEnable() { PhysicsSystem::Of(world()).MarkDirty(*this); }

// The body is switched off but its record and colliders stay, so that Flush can switch the same
// body on again after OnEnable.
void Rigidbody::OnDisable() {
    if (auto* s = System(); s && s->BodyOf(&gameObject())) s->physicsWorld().SetEnabled(s->BodyOf(&gameObject()), false);
}

void Rigidbody::OnDestroy() {
    if (auto* s = System()) s->Remove(*this);
}

// Flushes first, so a Rigidbody enabled a moment ago already has its body when a script sets its
// velocity. The handle is null without a system or when no body was made yet; the methods below
// then do nothing or return zero.
physics::BodyId Rigidbody::body() const {
    auto* s = System();
    if (!s) return {};
    s->Flush();
    return s->BodyOf(&gameObject());
}

Vec3 Rigidbody::velocity() const {
    auto b = body();
    return b ? System()->physicsWorld().GetLinearVelocity(b) : Vec3{};
}
void Rigidbody::SetVelocity(Vec3 v) {
    if (auto b = body()) System()->physicsWorld().SetLinearVelocity(b, v);
}
Vec3 Rigidbody::angularVelocity() const {
    auto b = body();
    return b ? System()->physicsWorld().GetAngularVelocity(b) : Vec3{};
}
void Rigidbody::SetAngularVelocity(Vec3 w) {
    if (auto b = body()) System()->physicsWorld().SetAngularVelocity(b, w);
}
void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
    if (auto b = body()) System()->physicsWorld().AddForce(b, force, mode);
}
void Rigidbody::AddExplosionForce(float force, Vec3 center, float radius, float upwardsModifier, ForceMode mode) {
    if (auto b = body()) System()->physicsWorld().AddExplosionForce(b, force, center, radius, upwardsModifier, mode);
}
void Rigidbody::AddTorque(Vec3 torque, ForceMode mode) {
    if (auto b = body()) System()->physicsWorld().AddTorque(b, torque, mode);
}
// The field is stored even when there is no body: EnsureBody reads it when it makes one.
// SetKinematic and SetConstraints follow the same rule.
void Rigidbody::SetUseGravity(bool on) {
    useGravity = on;
    if (auto b = body()) System()->physicsWorld().SetUseGravity(b, on);
}
// The field and the body's type must agree, since both transform syncs read isKinematic to decide
// which side drives the pose.
void Rigidbody::SetKinematic(bool on) {
    isKinematic = on;
    if (auto b = body()) System()->physicsWorld().SetKinematic(b, on);
}
void Rigidbody::SetConstraints(Lock locks) {
    constraints = locks;
    if (auto b = body()) System()->physicsWorld().SetLocks(b, locks);
}
// Moves transform and body together, so a read of either gives the new position at once. The body
// is teleported and gains no velocity from it.
void Rigidbody::MovePosition(Vec3 position) {
    transform().SetPosition(position);
    if (auto b = body()) System()->physicsWorld().SetPosition(b, position);
}

// The system ----------------------------------------------------------------------------------

PhysicsSystem::PhysicsSystem(World& world) : world_(world), physics_(std::make_unique<physics::PhysicsWorld>()) {}

PhysicsSystem::~PhysicsSystem() = default;

// Creates the system on first use, so a world without physics components never pays for one. Code
// that only cleans up asks GetSystem instead.
PhysicsSystem& PhysicsSystem::Of(World& world) {
    if (auto* s = world.GetSystem<PhysicsSystem>()) return *s;
    return *world.AddSystem(std::make_unique<PhysicsSystem>(world));
}

// Holds each collider once, in the order first marked. Flush works in that order, and equal order
// of calls is what keeps two simulations identical.
void PhysicsSystem::MarkDirty(Collider& c) {
    if (std::find(dirtyColliders_.begin(), dirtyColliders_.end(), &c) == dirtyColliders_.end())
        dirtyColliders_.push_back(&c);
}

void PhysicsSystem::MarkDirty(Rigidbody& rb) {
    if (std::find(dirtyBodies_.begin(), dirtyBodies_.end(), &rb) == dirtyBodies_.end()) dirtyBodies_.push_back(&rb);
}

// Does not flush: an object whose components are still queued gives a null handle, as does a null
// owner.
physics::BodyId PhysicsSystem::BodyOf(const GameObject* owner) const {
    if (!owner) return {};
    auto it = bodies_.find(owner->id());
    return it == bodies_.end() ? physics::BodyId{} : it->second.id;
}

// The slot gives the entry directly, and the comparison of the whole id refuses a stale handle
// whose slot now belongs to another collider.
Collider* PhysicsSystem::Find(physics::ColliderId id) const {
    std::uint32_t slot = physics::HandleSlot(id.value);
    Collider* c = slot < colliderBySlot_.size() ? colliderBySlot_[slot] : nullptr;
    return c && c->id_ == id ? c : nullptr;
}

// Returns the owner's record, making the body if there is none. An existing record is kept when rb
// is null or already its Rigidbody; otherwise the body is rebuilt around rb. Every insertion or
// removal in bodies_ must set recordsStale_, because records_ holds pointers into it.
PhysicsSystem::BodyRecord& PhysicsSystem::EnsureBody(GameObject* owner, Rigidbody* rb) {
    auto it = bodies_.find(owner->id());
    if (it != bodies_.end()) {
        if (!rb || it->second.rigidbody == rb) return it->second;
        // A static body gains a Rigidbody: rebuild it as a simulated one with the same colliders.
        std::vector<Collider*> moved;
        // Collected first, because Forget erases from colliders_ and would break this loop.
        for (auto& [cid, c] : colliders_)
            if (c->bodyOwner_ == owner) moved.push_back(c);
        for (Collider* c : moved) {
            // Forget looks the collider up by id_, so it has to run before id_ is cleared.
            Forget(*c);
            c->id_ = {};
            c->bodyOwner_ = nullptr;
        }
        // Destroys the old colliders with the body, so they need no RemoveCollider of their own.
        physics_->DestroyBody(it->second.id);
        bodies_.erase(it);
        recordsStale_ = true;
        // Recurses once only: the entry is gone, so the call goes on to create a body. Attach then
        // finds that new record for each moved collider.
        BodyRecord& rec = EnsureBody(owner, rb);
        for (Collider* c : moved) Attach(*c);
        return rec;
    }
    physics::BodyDesc d;
    // No Rigidbody means a static body, which exists just to carry the object's colliders.
    d.type = rb ? (rb->isKinematic ? physics::BodyType::Kinematic : physics::BodyType::Dynamic)
                : physics::BodyType::Static;
    if (rb) {
        d.mass = rb->mass;
        d.useGravity = rb->useGravity;
        d.locks = rb->constraints;
        d.drag = rb->drag;
        d.angularDrag = rb->angularDrag;
    }
    d.position = owner->transform().position();
    d.rotation = owner->transform().rotation();
    d.userData = owner->id();
    BodyRecord rec;
    rec.owner = owner;
    rec.rigidbody = rb;
    rec.id = physics_->CreateBody(d);
    // Remembers the pose the body was made with, so SyncTransformsIn sends only later changes.
    rec.lastPosition = d.position;
    rec.lastRotation = d.rotation;
    rec.lastChain = owner->transform().chainVersion();
    recordsStale_ = true;
    return bodies_[owner->id()] = rec;
}

// Chooses the body that carries the collider, the nearest Rigidbody's or the object's own, and
// adds the shape to it in that body's space.
void PhysicsSystem::Attach(Collider& c) {
    // Attaching again would add a second shape and lose the handle of the first.
    if (c.id_ && physics_->IsValid(c.id_)) return;
    Rigidbody* rb = c.gameObject().GetComponentInParent<Rigidbody>();
    // A switched-off Rigidbody does not take the collider. It goes to its own object's body, which
    // is static unless that object already has a record with a Rigidbody.
    if (rb && !rb->isActiveAndEnabled()) rb = nullptr;
    GameObject* owner = rb ? &rb->gameObject() : &c.gameObject();
    BodyRecord& rec = EnsureBody(owner, rb);
    physics::ColliderDesc desc = c.Describe();
    // The body sits on another object, so the collider's world pose is turned into the owner's
    // frame, replacing the centre from Describe. With an unrotated owner at (10, 0, 0), a world
    // centre of (12, 1, 0) becomes (2, 1, 0).
    if (owner != &c.gameObject()) {
        Vec3 worldCenter = c.transform().TransformPoint(c.center);
        Quat ownerRot = owner->transform().rotation();
        desc.center = ownerRot.Conjugate() * (worldCenter - owner->transform().position());
        desc.rotation = ownerRot.Conjugate() * c.transform().rotation();
    }
    desc.isTrigger = c.isTrigger;
    desc.layer = c.gameObject().layer();
    physics::ColliderId id = physics_->AddCollider(rec.id, desc);
    // A refused collider keeps its null id_ and has left the queue, so it is tried again only once
    // something marks it dirty.
    if (!id) {
        world_.log().Warning("physics", "collider of '" + c.gameObject().name() + "' was refused");
        return;
    }
    c.id_ = id;
    c.bodyOwner_ = owner;
    // -1 equals none of the masks 0 to 3, so SyncStayEvents will tell the simulation about this
    // new handle. Until then both kinds of stay are reported, the default of a new collider.
    c.staysTold_ = -1;
    colliders_[id.value] = &c;
    std::uint32_t slot = physics::HandleSlot(id.value);
    if (slot >= colliderBySlot_.size()) colliderBySlot_.resize(slot + 1, nullptr);
    colliderBySlot_[slot] = &c;
}

// Drops the lookups by id and by slot, and leaves the simulation and c.id_ alone. The slot is
// cleared only while it still points to this collider, as it may have been given to another.
void PhysicsSystem::Forget(Collider& c) {
    colliders_.erase(c.id_.value);
    std::uint32_t slot = physics::HandleSlot(c.id_.value);
    if (slot < colliderBySlot_.size() && colliderBySlot_[slot] == &c) colliderBySlot_[slot] = nullptr;
}

void PhysicsSystem::Detach(Collider& c) {
    if (!c.id_) return;
    physics_->RemoveCollider(c.id_);
    Forget(c);
    GameObject* owner = c.bodyOwner_;
    c.id_ = {};
    c.bodyOwner_ = nullptr;
    if (!owner) return;
    auto it = bodies_.find(owner->id());
    // A static body without colliders has no further use. One with a Rigidbody stays, since it
    // goes on moving without any shape.
    if (it != bodies_.end() && !it->second.rigidbody && physics_->Colliders(it->second.id).empty()) {
        physics_->DestroyBody(it->second.id);
        bodies_.erase(it);
        recordsStale_ = true;
    }
}

void PhysicsSystem::Remove(Collider& c) {
    // A pointer left in the queue would be followed by the next Flush.
    dirtyColliders_.erase(std::remove(dirtyColliders_.begin(), dirtyColliders_.end(), &c), dirtyColliders_.end());
    Detach(c);
}

void PhysicsSystem::Remove(Rigidbody& rb) {
    dirtyBodies_.erase(std::remove(dirtyBodies_.begin(), dirtyBodies_.end(), &rb), dirtyBodies_.end());
    auto it = bodies_.find(rb.gameObject().id());
    // The object's record may be missing, static or held by a different Rigidbody; none of these
    // is this component's to destroy.
    if (it == bodies_.end() || it->second.rigidbody != &rb) return;
    std::vector<Collider*> orphans;
    for (auto& [cid, c] : colliders_)
        if (c->bodyOwner_ == &rb.gameObject()) orphans.push_back(c);
    for (Collider* c : orphans) {
        Forget(*c);
        c->id_ = {};
        c->bodyOwner_ = nullptr;
        // Queued again, so the next Flush attaches the collider to a Rigidbody further up or to a
        // static body. For an object being destroyed that would be wasted.
        if (!rb.gameObject().destroyed()) MarkDirty(*c);
    }
    physics_->DestroyBody(it->second.id);
    bodies_.erase(it);
    recordsStale_ = true;
}

// Caches the answer for one structure version, which saves asking the component on every sync. A
// record without a Rigidbody gives false, so callers test for static bodies first.
bool PhysicsSystem::Active(BodyRecord& rec) const {
    if (rec.activeAt != world_.structureVersion()) {
        rec.active = rec.rigidbody && rec.rigidbody->isActiveAndEnabled();
        rec.activeAt = world_.structureVersion();
    }
    return rec.active;
}

// A flat list of the records, rebuilt only after bodies_ has changed, because the syncs walk it on
// every step.
const std::vector<PhysicsSystem::BodyRecord*>& PhysicsSystem::Records() {
    if (recordsStale_) {
        records_.clear();
        for (auto& [id, rec] : bodies_) records_.push_back(&rec);
        recordsStale_ = false;
    }
    return records_;
}

void PhysicsSystem::Flush() {
    // Every query flushes first; mostly there is nothing to flush.
    if (dirtyBodies_.empty() && dirtyColliders_.empty()) return;
    // Taken into a local list, so anything marked during the loop lands in the emptied queue and
    // waits for the next Flush instead of disturbing this one.
    auto bodies = std::move(dirtyBodies_);
    dirtyBodies_.clear();
    for (Rigidbody* rb : bodies) {
        // Skipping loses nothing: OnEnable marks the Rigidbody again.
        if (!rb->isActiveAndEnabled()) continue;
        BodyRecord& rec = EnsureBody(&rb->gameObject(), rb);
        physics_->SetEnabled(rec.id, true);
        // SyncTransformsIn passes over switched-off bodies, so the object may have moved
        // meanwhile. The body is teleported there, and the pose noted as already sent.
        physics_->SetPose(rec.id, rb->transform().position(), rb->transform().rotation());
        rec.lastPosition = rb->transform().position();
        rec.lastRotation = rb->transform().rotation();
        rec.lastChain = rb->transform().chainVersion();
    }
    auto colliders = std::move(dirtyColliders_);
    dirtyColliders_.clear();
    for (Collider* c : colliders)
        if (c->isActiveAndEnabled()) Attach(*c);
}

void PhysicsSystem::SyncTransformsIn() {
    // Queries come in bursts (a particle sweep asks once per particle): skip when nothing moved.
    if (world_.poseVersion() == syncedPoses_ && world_.structureVersion() == syncedStructure_) return;
    // With no object under another parent since, an owner whose chain kept its versions is
    // where it was.
    const bool sameParents = world_.structureVersion() == syncedStructure_;
    for (BodyRecord* record : Records()) {
        BodyRecord& rec = *record;
        // A switched-off body is put where its object is when it is switched on again (Flush).
        if (rec.rigidbody && !Active(rec)) continue;
        const Transform& t = rec.owner->transform();
        std::uint64_t chain = t.chainVersion();
        if (sameParents && chain == rec.lastChain) continue;
        // Stored before the poses are compared, so a chain that changed without moving the owner
        // is skipped cheaply next time.
        rec.lastChain = chain;
        Vec3 p = t.position();
        Quat r = t.rotation();
        if (p == rec.lastPosition && r == rec.lastRotation) continue;
        // A kinematic body is moved with the velocity that takes it there and so pushes what is in
        // its way; other bodies are teleported.
        if (rec.rigidbody && rec.rigidbody->isKinematic) physics_->MoveKinematic(rec.id, p, r);
        else physics_->SetPose(rec.id, p, r);
        rec.lastPosition = p;
        rec.lastRotation = r;
    }
    // Noted only after the whole pass, so the early return above holds just for poses that really
    // were sent.
    syncedPoses_ = world_.poseVersion();
    syncedStructure_ = world_.structureVersion();
}

void PhysicsSystem::SyncTransformsOut() {
    for (BodyRecord* record : Records()) {
        BodyRecord& rec = *record;
        // Only enabled dynamic bodies drive their objects; static and kinematic ones follow
        // theirs.
        if (!rec.rigidbody || rec.rigidbody->isKinematic || !physics_->IsEnabled(rec.id)) continue;
        Vec3 p = physics_->GetPosition(rec.id);
        Quat r = physics_->GetRotation(rec.id);
        rec.owner->transform().SetPosition(p);
        rec.owner->transform().SetRotation(r);
        // Read back instead of storing p and r: under a parent the world pose is worked out from
        // local values and may differ in the last bits. Compared with p it would look like a move,
        // and the next step would teleport the body.
        rec.lastPosition = rec.owner->transform().position();
        rec.lastRotation = rec.owner->transform().rotation();
        rec.lastChain = rec.owner->transform().chainVersion();
    }
}

// The order matters: new bodies must exist before poses are sent, stay settings must be known
// before Step makes its events, and poses must be written back before hooks read transforms.
void PhysicsSystem::FixedStep(float dt) {
    Flush();
    SyncTransformsIn();
    SyncStayEvents();
    const std::uint64_t told = world_.structureVersion();
    // A copy: the hooks may query the physics world, which keeps its own events.
    stepEvents_ = physics_->Step(dt);
    SyncTransformsOut();
    std::size_t k = 0;
    // Stops right after the event whose hook changed the structure. If that was event 2, k is
    // already 3, the first event not yet delivered.
    for (; k < stepEvents_.size() && world_.structureVersion() == told; ++k) Dispatch(stepEvents_[k]);
    // A hook added a component (or changed the objects some other way): a stay left out for
    // having nobody to hear it may have a listener now, the last event's hook included.
    if (world_.structureVersion() != told) DispatchWithEveryStay(k);
}

// Tells whether a stay of this kind (0 trigger, 1 solid contact) has a listener on either object
// Dispatch would deliver to: the collider's own and its body's owner.
bool PhysicsSystem::HearsStays(const Collider& c, int kind) {
    // Not known yet (-1) counts as heard: the first stay delivered finds out.
    if (c.gameObject().wantsStay_[kind] != 0) return true;
    return c.bodyOwner_ && c.bodyOwner_ != &c.gameObject() && c.bodyOwner_->wantsStay_[kind] != 0;
}

void PhysicsSystem::SyncStayEvents() {
    // Only a component coming (a structural change) makes a stay heard again, and only a
    // delivered stay makes it unheard.
    if (world_.structureVersion() == staysSynced_ && !staysSettled_) return;
    for (auto& [id, c] : colliders_) {
        // Bit 1 stands for trigger stays and bit 2 for contact stays, so a collider heard for
        // contacts alone gives 2. Only a changed mask is sent on.
        const std::int8_t wanted = static_cast<std::int8_t>((HearsStays(*c, 0) ? 1 : 0) | (HearsStays(*c, 1) ? 2 : 0));
        if (wanted == c->staysTold_) continue;
        physics_->SetStayEvents(c->id_, (wanted & 1) != 0, (wanted & 2) != 0);
        c->staysTold_ = wanted;
    }
    staysSynced_ = world_.structureVersion();
    staysSettled_ = false;
}

void PhysicsSystem::DispatchWithEveryStay(std::size_t next) {
    // Step lists exits, enters, then stays by collider pair: the exits and enters not yet
    // delivered, then every stay after the last one delivered.
    auto pairKey = [](const physics::ContactEvent& e) {
        // With colliderA in the upper half, comparing keys orders pairs by A and then by B, as
        // Step does: (2, 7) comes before (3, 1).
        return (static_cast<std::uint64_t>(e.colliderA.value) << 32) | e.colliderB.value;
    };
    // Stays come last in the list, so if the last delivered event was no stay, none has been
    // delivered and all of them are still due.
    const bool stayDelivered = next > 0 && stepEvents_[next - 1].phase == physics::ContactPhase::Stay;
    const std::uint64_t lastStay = stayDelivered ? pairKey(stepEvents_[next - 1]) : 0;
    std::vector<physics::ContactEvent> rest;
    for (std::size_t k = next; k < stepEvents_.size(); ++k)
        if (stepEvents_[k].phase != physics::ContactPhase::Stay) rest.push_back(stepEvents_[k]);
    // AppendEveryStay adds to the end, so the stays of an earlier call must go first.
    everyStay_.clear();
    physics_->AppendEveryStay(everyStay_);
    for (const physics::ContactEvent& e : everyStay_)
        if (!stayDelivered || pairKey(e) > lastStay) rest.push_back(e);
    // One pass is enough even if these hooks change the structure again: the list holds every
    // remaining stay, and Dispatch checks for listeners as each one's turn comes.
    for (const physics::ContactEvent& e : rest) Dispatch(e);
}

// Nothing to do here, as colliders and Rigidbodies take themselves out in their own OnDestroy.
void PhysicsSystem::OnObjectDestroyed(GameObject&) {}

// Delivers one event to both sides, and on each side to the collider's object and, if different,
// the object that owns its body.
void PhysicsSystem::Dispatch(const physics::ContactEvent& e) {
    Collider* a = Find(e.colliderA);
    Collider* b = Find(e.colliderB);
    // Drops events whose collider has been removed, be it before the step or by the hook of an
    // earlier event.
    if (!a || !b) return;
    // Most contacts go on touching from step to step without anything that wants to hear it.
    if (e.phase == physics::ContactPhase::Stay) {
        const int kind = e.kind == physics::ContactKind::Trigger ? 0 : 1;
        if (!HearsStays(*a, kind) && !HearsStays(*b, kind)) return;
    }
    // The hooks see the components the object had when the event came (a hook may add more).
    // One buffer serves every event; a hook that somehow delivers events itself gets its own.
    std::vector<Component*> own;
    std::vector<Component*>& comps = dispatching_ ? own : hookBuffer_;
    bool outer = !dispatching_;
    dispatching_ = true;
    auto deliver = [&](Collider* self, Collider* other, Vec3 normal) {
        GameObject* targets[2] = {&self->gameObject(), nullptr};
        // Added only when it is another object, so no component hears the same event twice from
        // one side.
        if (self->bodyOwner_ && self->bodyOwner_ != &self->gameObject()) targets[1] = self->bodyOwner_;
        const bool stay = e.phase == physics::ContactPhase::Stay;
        const bool trigger = e.kind == physics::ContactKind::Trigger;
        for (GameObject* g : targets) {
            if (!g) continue;
            std::int8_t& wantsStay = g->wantsStay_[trigger ? 0 : 1];
            if (stay && wantsStay == 0) continue;
            // The hooks run over this copy, because a hook that adds a component may reallocate
            // the object's own list.
            comps.clear();
            for (auto& c : g->components()) comps.push_back(c.get());
            for (Component* c : comps) {
                if (e.kind == physics::ContactKind::Trigger) {
                    switch (e.phase) {
                        case physics::ContactPhase::Enter: c->OnTriggerEnter(*other); break;
                        case physics::ContactPhase::Stay:
                            if (!c->noTriggerStay_) c->OnTriggerStay(*other);
                            break;
                        case physics::ContactPhase::Exit: c->OnTriggerExit(*other); break;
                    }
                } else {
                    Collision col{&other->gameObject(), other, e.point, normal};
                    switch (e.phase) {
                        case physics::ContactPhase::Enter: c->OnCollisionEnter(col); break;
                        case physics::ContactPhase::Stay:
                            if (!c->noCollisionStay_) c->OnCollisionStay(col);
                            break;
                        case physics::ContactPhase::Exit: c->OnCollisionExit(col); break;
                    }
                }
            }
            // After one stay delivered to them all, every component without the hook says so.
            if (stay && wantsStay < 0) {
                bool any = false;
                // Goes through the live list rather than comps, so a component added by one of
                // these hooks counts as well.
                for (auto& c : g->components()) any = any || !(trigger ? c->noTriggerStay_ : c->noCollisionStay_);
                wantsStay = any ? 1 : 0;
                // Makes the next SyncStayEvents run although the structure is unchanged, which is
                // how the simulation learns to leave these stays out.
                staysSettled_ = staysSettled_ || !any;
            }
        }
    };
    // Each side gets the normal from its own point of view, so the two are opposite.
    deliver(a, b, -e.normal);
    deliver(b, a, e.normal);
    // Only the outermost call frees hookBuffer_; a nested one ends while the outer loop is still
    // reading it.
    if (outer) dispatching_ = false;
}

std::optional<RaycastResult> PhysicsSystem::Raycast(Vec3 origin, Vec3 direction, float maxDistance,
                                                     std::uint32_t layerMask, bool hitTriggers) {
    // Brings in components enabled and transforms moved since the last step, so the ray meets the
    // scene as scripts see it now.
    Flush();
    SyncTransformsIn();
    auto hit = physics_->Raycast(origin, direction, maxDistance, layerMask, hitTriggers);
    if (!hit) return std::nullopt;
    Collider* c = Find(hit->collider);
    if (!c) return std::nullopt;
    return RaycastResult{c, hit->point, hit->normal, hit->distance};
}

std::vector<Collider*> PhysicsSystem::OverlapSphere(Vec3 center, float radius, std::uint32_t layerMask) {
    // The batch answers one centre exactly as the single query would, and works out most shapes
    // in closed form instead of by Bullet's contact test (a grenade's blast reaches far).
    std::vector<std::pair<std::uint32_t, Collider*>> found;
    // With a single centre every index in found is 0, so only the colliders are passed on.
    OverlapSpheres({center}, radius, found, layerMask);
    std::vector<Collider*> out;
    out.reserve(found.size());
    for (const auto& [sphere, c] : found) out.push_back(c);
    return out;
}

void PhysicsSystem::OverlapSpheres(const std::vector<Vec3>& centers, float radius,
                                   std::vector<std::pair<std::uint32_t, Collider*>>& out, std::uint32_t layerMask) {
    out.clear();
    Flush();
    SyncTransformsIn();
    physics_->OverlapSpheres(centers, radius, overlaps_, layerMask);
    for (const physics::SphereOverlap& o : overlaps_) {
        // Physics answers by body, and each body found is listed with all its colliders: one with
        // three colliders overlapped by sphere 4 gives three entries with index 4. Entries run by
        // centre, then body handle, then the order the colliders were added.
        overlapColliders_.clear();
        physics_->AppendColliders(o.body, overlapColliders_);
        for (physics::ColliderId cid : overlapColliders_)
            if (Collider* c = Find(cid)) out.emplace_back(o.sphere, c);
    }
}

}  // namespace vantrel
