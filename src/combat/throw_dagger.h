#pragma once
// Throwing daggers. With the daggers in hand, the owner's roll button throws one: the aim point
// (where the camera's centre ray meets the arena, seen from the throw point) travels with the
// call `ThrowDaggerAction`, so every client launches its own flying dagger toward the same
// point 0.3 s later and removes it 0.5 s after launch. A flying dagger deals no damage: a
// Defender it touches (not shielded, not cloaked) is injured, slowed for 10 s. The throw lock
// is released 0.1 s after the launch, so holding the button throws about every 0.4 s.

#include <string>
#include <vector>

#include "engine/animator_component.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_components.h"

namespace vantrel {
class Collider;
}

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class AttackController;
class PlayerStats;

class ThrowDagger : public Component {
public:
    std::string dagger = "FlyingDagger";  // template of the flying dagger
    std::vector<GameObject*> weaponTrails;
    Transform* spawnPoint = nullptr;
    float speed = 2.5f, force = 60;  // the launch pushes by (target - dagger) x force x speed
    AttackController* attackCon = nullptr;
    PlayerStats* playerStats = nullptr;
    Camera* AimCam = nullptr;
    AnimatorComponent* anim = nullptr;
    bool spinObject = false;
    AudioSource* throwGrunt = nullptr;
    AudioSource* throwSound = nullptr;
    bool clickOnce = false;
    bool launched = false;
    bool weaponActive = false;
    bool rotateState = false;
    Vec3 targetDirection{};

    int daggersLaunched = 0;  // flying daggers made on this client
    int throwsSent = 0;       // throw calls sent by the owned copy

    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;

    void ThrowDaggerAction(Vec3 targetPos);
    void RotateToTarget(float rotatingTime, Vec3 targetPoint);

private:
    Sequence DaggerThrow(Vec3 target);
    Sequence OptimizeClick(float time);

    net::NetworkIdentity* identity_ = nullptr;
    bool owner_ = true;
};

/// On the flying dagger: injures the Defender it touches.
class DaggerShootDamage : public Component {
public:
    GameObject* parentBody = nullptr;  // the thrower
    PlayerStats* stats = nullptr;      // the fighter last touched
    int damageAmount = 0;              // a flying dagger hurts by the injury alone
    int injuriesSent = 0;

    void OnTriggerEnter(Collider& other) override;
};

}  // namespace vantrel::game
