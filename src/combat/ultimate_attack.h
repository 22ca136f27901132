#pragma once
// The Attacker's charged special attack, by weapon type: the sword, axe and hammer cast an aimed
// area (a first tap of the special button aims with a marker where the camera points, a second
// releases it there; the axe's cast also leaves a water patch 3 s later), the daggers whirl, the
// gun throws a grenade. Each attack needs a charge (`PlayerStats.powerCounter`) and a completed
// recharge (`recharged`, set again by the match's recharge bar); practice rooms spend nothing.
// The caster sends the target point and the start calls (`AssignVFXPosition`, `WeaponCast`,
// `WeaponAttack`, in that order); every copy then plays the same effects, and the effects'
// `AttackCollision` volumes do the harm. Aiming and the per-frame work run on the owned copy.
//
// Effect numbers index the effect arrays: the button uses the weapon type (0 to 4), the
// keyboard shortcuts of practice rooms also 5 to 7. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "engine/animator_component.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_components.h"

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class AttackController;
class AttackFixedButton;
class CombatHost;
class PlayerStats;

class SpecialAttack : public Component {
public:
    AnimatorComponent* anim = nullptr;
    float Speed = 0;  // the turn toward the target turns only while this is 0
    Camera* cam = nullptr;
    GameObject* TargetMarker = nullptr;
    GameObject* TargetMarker2 = nullptr;
    std::vector<GameObject*> EffectTemplates;  // per effect number: played on the fighter
    std::vector<GameObject*> CastTemplates;    // per effect number: placed at the target
    std::string waterSurface;                  // template of the axe's water patch
    ParticleSystem* LevelUp = nullptr;
    ParticleSystem* currEffect = nullptr;
    ParticleSystem* Effect = nullptr;
    std::vector<float> castingTime;  // seconds per effect number; 0 repeats until the cast ends
    bool casting = false;
    Transform* parentObject = nullptr;
    std::uint32_t collidingLayer = 0xffffffffu;
    bool fastSkillrefresh = false;
    GameObject* aim = nullptr;  // the HUD crosshair, "Aim"
    bool rotateState = false;
    AudioSource* soundComponent = nullptr;
    std::string clip;
    AudioSource* soundComponentCast = nullptr;
    std::vector<AudioSource*> UltimatePlayerSound;
    CameraShake* cameraShaker = nullptr;
    CombatHost* MGM = nullptr;
    AttackController* attackController = nullptr;
    /// The gun's special: throws one grenade (set by the fighter's grenade launcher).
    std::function<void()> throwGrenade;
    PlayerStats* playerStats = nullptr;
    int attacknum = 0;
    struct AimHit {
        Vec3 point{};
        Vec3 normal{0, 1, 0};
    } hit;
    bool recharged = true;
    Vec3 daggerAngles1{}, daggerAngles2{};
    int daggerType = 0;

    int castsReleased = 0;  // aimed casts released on this copy

    void Awake() override;
    void Start() override;
    void Update() override;

    // Remote-call handlers.
    void AssignVFXPosition(Vec3 pos);
    void WeaponCast();
    void WeaponAttack();

    void StopCasting(int EffectNumber);
    void MainSoundPlay();
    void CastSoundPlay();
    void RotateToTarget(float rotatingTime, Vec3 targetPoint);
    /// Whether an aiming sequence is running (the marker follows the camera).
    bool aiming() const { return aiming_; }

private:
    Sequence PreCast(int EffectNumber);
    Sequence OnCast(int EffectNumber);
    Sequence Attack(int EffectNumber);
    Sequence CreateWaterPatch(Vec3 pos);
    Sequence DisableCastAnimation();
    Sequence FastPlay(int EffectNumber);
    void Shortcuts();
    void AimOnce();
    void Shake(float amplitude, float frequency, float duration, float delay);
    ParticleSystem* ParticlesOf(const std::vector<GameObject*>& list, int n) const;
    AudioSource* SoundOf(const std::vector<GameObject*>& list, int n) const;
    GameObject* Entry(const std::vector<GameObject*>& list, int n) const;
    float CastingTime(int n) const;
    AttackFixedButton* Button() const;
    bool Practice() const;

    net::NetworkIdentity* identity_ = nullptr;
    bool owner_ = true;
    bool aiming_ = false;
};

}  // namespace vantrel::game
