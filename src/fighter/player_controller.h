#pragma once
// Moves the local player's fighter under the stick and the jump and roll buttons, and holds the
// status-effect flags that block or change movement. Only the owning client moves a fighter: its
// body is simulated there (velocity set every frame, gravity only while airborne, rotation
// locked; the fighter turns by its transform's yaw). Other clients keep a kinematic body that
// follows the owner's synced pose (FighterSync), so its volumes still meet triggers.
//
// Threads: main thread only, like every component. Units: metres, seconds, degrees.

#include <string>
#include <string_view>
#include <vector>

#include "engine/animator_component.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/physics_system.h"
#include "engine/scene_components.h"
#include "engine/ui.h"

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class FixedButton;
class GroundTrigger;
class FighterHost;
class PlayerStats;
class TPCameraController;
class WeaponHolder;

class PlayerController : public Component {
public:
    // Movement.
    Joystick* joystick = nullptr;  // the HUD's "Fixed Joystick", looked up on the owner
    Vec2 input{};                  // this frame's stick, x right, y forward
    /// True: the stick comes from the touch joystick; false: the axes "Horizontal"/"Vertical".
    bool enableMobileInputs = true;
    FighterHost* gameManager = nullptr;  // the match this fighter stands in
    PlayerStats* playerStat = nullptr;
    Transform* cameraTransform = nullptr;  // "TPCamera"
    GameObject* bodyCam = nullptr;         // close-up camera of the entry shot
    bool adjustFocus = false;
    float MoveSpeed = 3;  // units per second used for the next frame
    float currentVelocity = 0;  // state of the heading smoothing, degrees per second
    float gravityMultiplier = 4;  // downward speed while falling, units per second
    float JumpHeight = 50;
    float JumpForce2 = 50;
    float SuperJumpHeight = 500;
    float jumpdelay = 0.25f;  // seconds before the standing jump's push
    float jumpAnimSpeed = 0.5f, superJumpAnimSpeed = 0.5f;
    bool Force_Applied = false, Landed = false, JumpStarted = false, RunJumpStarted = false;
    bool RollOnce = false;  // a roll started and the 1.5 s roll lock runs
    FixedButton* buttonJ = nullptr;
    FixedButton* buttonR = nullptr;
    GameObject* GroundChecker = nullptr;  // carries the GroundTrigger
    Rigidbody* rd = nullptr;              // the body; simulated on the owner only
    AnimatorComponent* anim = nullptr;
    bool UnArmed = true;
    /// The weapons in the hand (its in-hand flag is cleared when a round ends).
    WeaponHolder* handWeapon = nullptr;
    /// What the weapon side tells movement: the weapon type in hand (0 sword, 1 axe, 2 hammer,
    /// 3 daggers, 4 gun) and whether the gun is firing. Written by the attack controller and the
    /// gun; read every frame.
    int weaponType = 0;
    bool weaponshooting = false;
    bool justSpawned = true;
    std::vector<GameObject*> bodyMesh;

    // Status effects (see status_effects.cpp).
    bool freezeMove = false;
    bool slowMove = false;
    bool smashFall = false;
    bool injuredMove = false;
    bool daggerSpin = false;
    int spins = 0;  // dagger whirls started on this copy
    bool fastMove = false;
    bool invincible = false;
    bool dead = false;
    bool lockJoystick = false;
    GameObject* VFXLock = nullptr;
    GameObject* sheildCollider = nullptr;
    ParticleSystem* teleportFX = nullptr;
    MotionTrail* trail = nullptr;
    /// The two hand daggers and their rest orientations (Euler degrees), put back when a dagger
    /// spin ends. Set by the fighter's special attack; null when it has none.
    GameObject* handDagger1 = nullptr;
    GameObject* handDagger2 = nullptr;
    Vec3 daggerAngles1{}, daggerAngles2{};

    void Awake() override;
    void Start() override;
    void Update() override;

    /// Binds the role's jump and roll buttons.
    void ChangeController(FixedButton* jump, FixedButton* roll);
    void WeaponActivated();
    void WeaponDeactivated();
    void BodyStatus(bool visible);

    /// Puts the fighter at `position` at once (a teleport, not walking; the body follows).
    void PlaceAt(Vec3 position);
    /// Knockback: an impulse (newton-seconds) on the owner's body. No-op without a simulated body.
    void AddImpulse(Vec3 impulse);

    // Status effects: remote-call handlers, sent to all, buffered.
    void FreezePlayer();
    void SlowPlayer();
    /// Leaving an ice area: starts a further 20 s end timer of the slow.
    void DisableSlow();
    void HammerFall();
    void PlayerInjured();
    void StartSpinning();
    void TrailEffectState();
    void SheildStart();
    void HighJumpActivate();
    void TeleportStart();
    void MasterDisable();
    // Local effects.
    void FallFreezePlayer();
    void HitFallFreeze();

    /// The ground sensor's state (false without a sensor).
    bool isGrounded() const;
    /// The owning client's copy (true too for a fighter of a client without a room).
    bool isOwner() const;
    /// Who runs this copy changed (its player dropped and the master runs it, or it came back):
    /// a copy that is now run here moves under its own body and input; one that is not any more
    /// follows the synced pose again.
    void RefreshControl();

    /// The distance this fighter has walked (horizontal, teleports excluded), for the report.
    float distanceWalked = 0;

private:
    enum class Gait { Idle, Walk, Run, Hold };

    void RegisterEffectCalls(net::NetworkIdentity& id);
    // Movement phases, owner only (player_movement.cpp).
    void MoveOwned();
    Vec2 ReadStick() const;
    void Turn(float dt);
    void WeaponStance();
    bool JumpPush();
    void Land();
    void ClearJump();
    bool InJumpState() const;
    void UnarmedRows(Gait gait);
    void ArmedRows(Gait gait);
    void AirMove(Gait gait, float m, float dt);
    void SetGait(std::string_view on);
    // Bools the owner sets every frame: the gait bools of the locomotion rows (a row sets one and
    // clears the rest) and the weapon stance.
    static constexpr std::string_view kGaitBools[] = {"Walk", "Run", "Idle", "Roll", "Jump", "InjuredWalk", "InjuredIdle"};
    enum Stance : std::size_t { kSwordType, kDaggerType, kGunType, kUnarmed };
    static constexpr std::string_view kStanceBools[] = {"SwordType", "DaggerType", "GunType", "Unarmed"};
    AnimatorBools gaitBools_{kGaitBools};
    AnimatorBools stanceBools_{kStanceBools};
    void RunJump();
    void StandingJump(float gravity);
    float ProfileSpeed() const;
    float PlainRunSpeed() const;
    void PushUp();
    Sequence DelayedPush();
    Sequence RollLock();
    Sequence EntryShot();
    TPCameraController* TpCamera() const;
    void TrackDistance();

    // Effect timers (status_effects.cpp).
    Sequence DisableFreeze(double seconds);
    Sequence DisableHitFallFreeze(double seconds);
    Sequence SlowEndTimer();
    Sequence DisableFall();
    Sequence DisableInjury();
    Sequence DisableSpin();
    Sequence DisableMove();
    Sequence SheildTime();
    Sequence PowerJump(float speed);
    Sequence DelayTime();
    void RestoreDaggers();
    void EndSpin();

    GroundTrigger* ground_ = nullptr;
    Vec3 lastPosition_{};
    bool haveLast_ = false;
    bool owner_ = true;
};

}  // namespace vantrel::game
