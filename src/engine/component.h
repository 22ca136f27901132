#pragma once
// The base of every behaviour attached to a game object. The World calls the hooks in its frame
// order (see world.h). All hooks run on the main thread.

#include <cstdint>

#include "engine/math.h"
#include "engine/sequence.h"

namespace vantrel {

class GameObject;
class Transform;
class World;
class Collider;

/// What a solid contact reports to both objects' components.
struct Collision {
    GameObject* gameObject = nullptr;  // the other object
    Collider* collider = nullptr;      // the other object's collider
    Vec3 point{};
    Vec3 normal{};
};

class Component {
public:
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const { return *transform_; }
    World& world() const { return *world_; }

    bool enabled() const { return enabled_; }
    /// Disabling stops Update calls, not running sequences.
    void SetEnabled(bool on);
    bool isActiveAndEnabled() const;

    /// Starts a timed sequence owned by this component (see sequence.h).
    void StartSequence(Sequence sequence);
    /// Stops every sequence this component started.
    void StopAllSequences();

    // Lifecycle hooks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // The defaults do nothing; the first call notes that, so the World stops calling them.
    virtual void Update() { noUpdate_ = true; }
    virtual void LateUpdate() { noLateUpdate_ = true; }
    virtual void FixedUpdate() { noFixedUpdate_ = true; }
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    // Contact hooks, delivered to the components of both objects. The stays come every step
    // for every touching pair: their defaults note, like Update's, that there is nothing to call.
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerStay(Collider& other) { noTriggerStay_ = true; }
    virtual void OnTriggerExit(Collider& other) {}
    virtual void OnCollisionEnter(const Collision& c) {}
    virtual void OnCollisionStay(const Collision& c) { noCollisionStay_ = true; }
    virtual void OnCollisionExit(const Collision& c) {}
    /// A moving particle of a particle system touched this object (or this system's particle hit).
    virtual void OnParticleCollision(GameObject& other) {}

protected:
    Component() = default;
    /// For a component whose FixedUpdate has nothing to do until something it knows of happens:
    /// the fixed steps stop calling it until ResumeFixedUpdate.
    void SkipFixedUpdate() { noFixedUpdate_ = true; }
    void ResumeFixedUpdate();

private:
    friend class GameObject;
    friend class World;
    GameObject* gameObject_ = nullptr;
    // The object's transform and World, kept here for the hooks that ask for them all the time.
    Transform* transform_ = nullptr;
    World* world_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableNotified_ = false;  // OnEnable ran and OnDisable has not
    bool noUpdate_ = false, noLateUpdate_ = false, noFixedUpdate_ = false;  // hooks not overridden
    bool noTriggerStay_ = false, noCollisionStay_ = false;

    friend class PhysicsSystem;
};

}  // namespace vantrel
