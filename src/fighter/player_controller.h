#pragma once
// Moves the local player's fighter under the stick and the jump and roll buttons, and holds the
// status-effect flags that block or change movement. Only the owning client moves a fighter;
// the others see it through object sync.

#include <string>
#include <vector>

#include "engine/animator_component.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_components.h"
#include "engine/ui.h"

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class FixedButton;
class MobileGameManager;
class PlayerStats;

class PlayerController : public Component {
public:
    // Movement.
    Joystick* joystick = nullptr;
    Vec2 input{};
    bool enableMobileInputs = true;
    MobileGameManager* gameManager = nullptr;
    PlayerStats* playerStat = nullptr;
    Transform* cameraTransform = nullptr;
    GameObject* bodyCam = nullptr;
    bool adjustFocus = false;
    float MoveSpeed = 3;
    float currentVelocity = 0;
    float gravityMultiplier = 4;
    float JumpHeight = 50;
    float JumpForce2 = 50;
    float SuperJumpHeight = 500;
    float jumpdelay = 0.25f;
    float jumpAnimSpeed = 0.5f, superJumpAnimSpeed = 0.5f;
    bool Force_Applied = false, Landed = false, JumpStarted = false, RunJumpStarted = false;
    bool RollOnce = false;
    FixedButton* buttonJ = nullptr;
    FixedButton* buttonR = nullptr;
    GameObject* GroundChecker = nullptr;
    AnimatorComponent* anim = nullptr;
    bool UnArmed = true;
    bool justSpawned = true;
    std::vector<GameObject*> bodyMesh;

    // Status effects.
    bool freezeMove = false;
    bool slowMove = false;
    bool smashFall = false;
    bool injuredMove = false;
    bool daggerSpin = false;
    bool fastMove = false;
    bool invincible = false;
    bool dead = false;
    bool lockJoystick = false;
    GameObject* VFXLock = nullptr;
    GameObject* sheildCollider = nullptr;
    ParticleSystem* teleportFX = nullptr;
    MotionTrail* trail = nullptr;

    void Awake() override;
    void Start() override;
    void Update() override;

    /// Binds the role's jump and roll buttons.
    void ChangeController(FixedButton* jump, FixedButton* roll);
    void WeaponActivated();
    void WeaponDeactivated();
    void BodyStatus(bool visible);

    /// Puts the fighter at `position` (teleport; the body follows).
    void PlaceAt(Vec3 position);
    /// Knockback push on the owner's body, continuous force mode off (an impulse).
    void AddImpulse(Vec3 impulse);

    // Status effects (remote-call handlers).
    void MasterDisable();

    /// The distance this fighter's owner has moved it, for the match report.
    float distanceWalked = 0;

private:
    void RegisterEffectCalls(net::NetworkIdentity& id);
    Vec3 lastPosition_{};
    bool haveLast_ = false;
};

}  // namespace vantrel::game
