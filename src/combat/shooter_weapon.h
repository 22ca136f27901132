#pragma once
// The gun. With the gun in hand, the owner's fist button (or the second fire button) shoots a
// bullet every `hSliderValue` seconds while held, and the kick button holds a laser beam on.
// The owner shares its aim point (`RotateToTargetDirection`), so every copy points the muzzle
// and the beam the same way, and every client makes the bullets and the beam at its own copy of
// the muzzle. Bullets are moving particles whose contact rule is the bullet's (3 damage); the
// beam reaches along its line to the first thing it meets and burns a Defender there with the
// same rule, a few times a second.

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_components.h"

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class AttackController;
class AttackCollision;
class LaserFire;

class ShooterWeapon : public Component {
public:
    GameObject* FirePoint = nullptr;  // the muzzle
    Camera* Cam = nullptr;            // the camera of "TPCamera"
    /// 0: the bullet template, 1: the laser beam template.
    std::vector<std::string> EffectTemplates{"Bullet", "LaserBeam"};
    /// The gun's own bullet emitter at the muzzle: each shot plays it for one more bullet, so
    /// shooting makes no objects. Without it a shot makes a copy of EffectTemplates entry 0.
    ParticleSystem* bulletEmitter = nullptr;
    GameObject* currentLaser = nullptr;
    AttackController* attackCon = nullptr;
    bool weaponshooting = false;
    GameObject* Instance = nullptr;
    LaserFire* LaserScript = nullptr;
    bool laserFired = false;
    float hSliderValue = 0.1f;
    float fireCountdown = 0;
    bool rotateState = false;
    /// Where the owner's aim last met the arena (a world position).
    Vec3 targetDirection{};

    int bulletsFired = 0;  // bullets made on this client
    int beamsFired = 0;    // beams switched on on this client

    void Awake() override;
    void Start() override;
    void Update() override;

    // Remote-call handlers.
    void ShootBullets();
    void FireLaserBeam();
    void DisableLaserBeam();
    void RotateToTargetDirection(Vec3 destination);
    void RotateToTarget(float rotatingTime, Vec3 targetPoint);

private:
    bool Held(int button) const;
    void TurnToCamera();
    void Send(const char* call);
    void StampCaster(GameObject& effect);
    Sequence DestroyLater(GameObject* obj, double seconds);

    net::NetworkIdentity* identity_ = nullptr;
    bool owner_ = true;
    Vec3 lastAimSent_{};
    bool aimSent_ = false;
};

/// A beam that can be switched on, aimed and switched off. Its line runs from its object along
/// its forward axis to the first solid thing within `MaxLength`; a fighter met there counts as
/// a contact of the beam's AttackCollision every `burnInterval` seconds.
class LaserFire : public Component {
public:
    ShapeRenderer* Laser = nullptr;  // the drawn line, along the object's forward axis
    std::vector<ParticleSystem*> Effects;
    ParticleSystem* HitEffect = nullptr;
    bool LaserSaver = false;
    float MaxLength = 60;
    float burnInterval = 0.25f;
    float length = 0;  // how far the line reaches now

    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    /// Switches the line off and stops its effects.
    void DisablePrepare();

private:
    AttackCollision* rule_ = nullptr;
    double nextBurn_ = 0;
    bool switchedOn_ = false;
};

/// Plays the particle system on its object when it starts and removes the object `lifetime`
/// seconds later (bullets, blasts).
class TimedEffect : public Component {
public:
    float lifetime = 1;
    /// Grows the object's shape from `startSize` to `endSize` over the lifetime (a blast).
    bool grow = false;
    Vec3 startSize{}, endSize{};

    void Start() override;
    void Update() override;

private:
    Sequence RemoveLater();
    double startedAt_ = 0;
};

}  // namespace vantrel::game
