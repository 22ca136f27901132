#pragma once
// Throwing the axe or the hammer. With either in hand, the owner's roll button throws: the
// fighter turns to the aim (the camera's centre, found by a ray from the throw point), sends
// `ThrowWeaponAction`, and every client winds up for 0.85 s, launches its own flying copy of the
// weapon on the physics and removes it 0.75 s later; `spinObject` stays raised for those 1.6 s,
// during which the flying copy and the hand model deal thrown-weapon damage. A throw lock of
// 1.6 s spaces the throws; the weapon in the hand is never removed.
//
// A single-object variant, where the hand model itself flies and is recalled, is kept for
// animation events (`Grab`) and is never started by the per-frame work.

#include <array>
#include <string>
#include <vector>

#include "engine/animator_component.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_components.h"

namespace vantrel {
class Rigidbody;
}

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class AttackController;
class PlayerStats;

class ThrowWeapon : public Component {
public:
    AnimatorComponent* anim = nullptr;
    AttackController* attackControl = nullptr;
    PlayerStats* playerStats = nullptr;
    Camera* AimCam = nullptr;
    std::array<GameObject*, 2> ObjectToThrow{};  // the hand models: 0 axe, 1 hammer
    std::array<std::string, 2> ObjectToSpawn{};  // templates of the flying copies
    std::vector<GameObject*> weaponTrails;
    Transform* spawnPoint = nullptr;
    AudioSource* throwGrunt = nullptr;
    AudioSource* throwSound = nullptr;
    bool single = false;
    float force = 15;
    int state = 0;
    int typeThrow = 0;
    Rigidbody* objectRb = nullptr;
    Vec3 startPos{};
    Quat startRot{};
    Vec3 targetDirection{};  // the current aim point (a world position)
    Transform* startParent = nullptr;
    GameObject* curInstance = nullptr;
    bool weaponActive = false;
    bool initializeState = false;
    bool rotateState = false;
    bool spinObject = false;
    bool clickOnce = false;

    int throwsLaunched = 0;  // flying copies made on this client

    void Awake() override;
    void Start() override;
    void Update() override;

    void ThrowWeaponAction();
    void RotateToTarget(float rotatingTime, Vec3 targetPoint);

    // Single-object variant.
    void InitiateState();
    void Grab();

private:
    Sequence OptimizeClick(float time);
    Sequence ThrowWeaponSpawned();
    Sequence Throw(Vec3 direction);
    Sequence GrabTime();
    void BackToHand();
    Sequence MoveToHandLerp();
    Sequence WaitToSpawn();

    net::NetworkIdentity* identity_ = nullptr;
    bool owner_ = true;
};

}  // namespace vantrel::game
