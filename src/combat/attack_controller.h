#pragma once
// The Attacker's melee and weapon state on every fighter: the weapon type and whether it is in
// the hand or on the back, the punch and kick windows that the hit volumes read, the sword's
// ground smash, the weapon models shown on every client, the blow sounds of the animation
// events and, in practice rooms, the instruction labels. Per-frame work runs only on the owned
// copy and only while the fighter is the Attacker; remote copies follow the weapon calls
// (`UpdateWeapon`, `UpdateWeaponStatus`, `DisableWeapons`, ...), all sent to all, buffered.
//
// Weapon types: 0 sword, 1 axe, 2 hammer, 3 daggers, 4 gun; any other number is ignored by the
// models, the triggers and the labels (only `weaponType` keeps it). Main thread only.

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

class AttackFixedButton;
class FighterPose;
class CombatHost;
class HitBox;
class PlayerController;
class PlayerStats;
class SpecialAttack;
class WeaponHolder;
class WeaponManagement;

class AttackController : public Component {
public:
    AnimatorComponent* attackAnim = nullptr;
    Camera* AimCam = nullptr;
    bool attackcontrollerset = false;
    CombatHost* gameManager = nullptr;
    PlayerStats* roleType = nullptr;
    AttackFixedButton* FistBtn = nullptr;
    AttackFixedButton* KickBtn = nullptr;
    AttackFixedButton* LeftFireBtn = nullptr;
    AttackFixedButton* AttackBtn = nullptr;
    AttackFixedButton* SwitchMode = nullptr;
    AttackFixedButton* AttackType = nullptr;
    Transform* VFXParent = nullptr;
    ParticleSystem* SwordSpikes = nullptr;
    bool combatActive = false;   // the punch / weapon-swing window is open
    bool ultimateCombat = false;  // a kick (or jab) is in progress
    int weaponType = 0;
    AudioSource* audioSource = nullptr;
    GameObject* weaponHolder = nullptr;  // the holster on the back, with its trigger volume
    WeaponHolder* handWeapon = nullptr;
    AudioSource* smash = nullptr;
    /// The limb volumes: 0 right fist, 1 left fist, 2 right foot, 3 left foot.
    std::vector<HitBox*> hitbox;
    bool clickOnce = false;
    bool rotateState = false;

    void Awake() override;
    void Start() override;
    void Update() override;

    /// The fighter changed hands (its player dropped and the master's stand-in plays it, or the
    /// player came back): this copy fights, and its volumes open, only while it is owned here.
    void RefreshControl();
    void AttachAttackControl(AttackFixedButton* AFist, AttackFixedButton* Akick, AttackFixedButton* AfireL,
                             AttackFixedButton* Abtn, AttackFixedButton* Attackpow, AttackFixedButton* mode);
    void EnableWeapons(int wpntype);
    void DisableHandWeapons();
    void InstructionSet(int type, bool inHand);
    /// The turn toward a point shared by the attacks (see turn_to_target.h).
    void RotateToTarget(float rotatingTime, Vec3 targetPoint);

    // Remote-call handlers.
    void UpdateWeapon(int wpntyp);
    void UpdateWeaponStatus(bool stat);
    void SyncWeaponType(int weapon_type);
    void DisableWeapons();
    void PlaySwordSpikes();
    void ResetSwordSpikes();

    /// One of this fighter's own hit volumes touched the holster on its back.
    void HolsterTouched();
    /// The back holder (the one on `weaponHolder`).
    WeaponHolder* backWeapon() const;
    /// The five hand models' hit components, for the damage the match writes at round start.
    std::vector<WeaponManagement*> handWeaponHits() const;
    /// What the report calls the weapon of `type` ("the sword", "the axe", ...).
    static std::string WeaponName(int type);

    int blowsStarted = 0;  // punches and swings started on this copy (for bots and tests)

private:
    void RegisterCalls(net::NetworkIdentity& id);
    void PlaySfx(const std::vector<std::string>& clips, std::size_t entry);
    void OpenVolumes();
    bool IsAttacker() const;
    bool Practice() const;
    Sequence PunchWindow(float hitTime);
    Sequence KickWindow(float hitTime);
    Sequence WeaponChange();
    Sequence SwordSmash();

    net::NetworkIdentity* identity_ = nullptr;
    PlayerController* controller_ = nullptr;
    SpecialAttack* special_ = nullptr;
    bool owner_ = true;
    // What OpenVolumes works on, found once.
    FighterPose* pose_ = nullptr;
    std::vector<WeaponManagement*> weaponHits_;
    bool hitsKnown_ = false;
    bool volumesOpen_ = true;  // some volume may be open: close them on the next pass
};

}  // namespace vantrel::game
