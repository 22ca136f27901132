#pragma once
// One fighter's identity in the match, its health and health bars, power counter and match score
// counters. The single entry for damage: the weapon code calls the damage operations on the
// client that detects a hit; they send buffered remote calls so every copy applies the same
// damage, and only the owner turns a health at or below zero into a death.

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

class FighterHost;
class PlayerController;
class GameSystem;

class WeaponHolder;

/// What last hurt a fighter, as the client that sent the damage saw it: who and with what
/// ("the sword", "a thrown axe", ...). Kept on that client's copy of the victim only; nothing
/// travels. The headless report reads it to say who felled whom.
struct BlowRecord {
    std::string by;
    std::string with;
    double at = -1;  // game time, seconds; < 0: never hit
};

class PlayerStats : public Component {
public:
    // Identity and match state.
    AnimatorComponent* damageAnim = nullptr;
    bool isMyself = false;
    int sequenceNum = 0;
    bool sequenceComplete = false;
    std::string playerName;
    std::string playerRole = "Defender";
    bool roleComplete = false;
    float hitForce = 15;
    float forceDelay = 3;  // seconds before the fighter can be pushed again
    bool forceReady = true;
    bool rotateState = false;
    WeaponHolder* backWeapons = nullptr;  // the holder on the fighter's back
    BlowRecord lastBlow;
    int falls = 0;  // deaths of this fighter in the match, counted by its owner
    int powerCounter = 0;
    int profilePic = 0;
    Component* attackCon = nullptr;  // the fighter's attack controller, once combat is fitted
    PlayerController* playerCon = nullptr;
    FighterHost* gameManager = nullptr;  // the match this fighter stands in
    bool final_settlement = false;
    // Sounds.
    std::vector<AudioSource*> DamageSFX;  // 0 ordinary, 1 heavy, 2 spare
    std::vector<std::string> FightSFX, SwingSFX, ThrowSFX;
    AudioSource* DaggerSpin = nullptr;
    AudioSource* playerFall = nullptr;
    AudioSource* GameOver = nullptr;
    AudioSource* Amazing = nullptr;
    AudioSource* MatchStart = nullptr;
    // Health.
    float startHealth = 100;
    float health = 100;
    Canvas* healthUI = nullptr;  // the world-space bar above the fighter
    Image* healthBar = nullptr;
    int winscore = 0, losescore = 0;
    GameObject* ScoreCam = nullptr;

    void Awake() override;
    void Start() override;
    void Update() override;

    // Damage entry points: each only sends buffered calls on this fighter.
    void DamagePlayer(int damage, Vec3 dir);
    void BulletDamagePlayer(int damage);
    void ThrowDamagePlayer(int damage, Vec3 dir);
    void UltimateDamage(int damage);
    void SwordGroundSpikes(int damage);
    void BombExplosion(Vec3 point);
    /// Notes on this client's copy who is about to hurt this fighter and how (see BlowRecord).
    void NoteBlow(const std::string& by, const std::string& with);

    // Remote-call handlers.
    void UpdateHealth(int blood);
    void UpdateHealthThrow(int blood);
    void UpdateHealthUlt(int blood);
    void UpdateSpikesDamage(int blood);
    void UpdateExplosionThrow(int blood);
    void ApplyForcePush(Vec3 dir);
    void ApplyHardForcePush(Vec3 dir);
    void SetPlayerRole(std::string warriorRole);
    void SetGameSystemData(std::string data);
    void SyncPlayerName(std::string name);
    void PlayerRoleComplete(bool roleStatus);
    void SetSequence(int num);
    void UpdateWinScore(int receivedscore);
    void UpdateLoseScore(int receivedscore);

    void HealthBarInitialize(float lives);
    void PlayerDie();
    void UpdatePowerCounter();
    void ResetPowerCounter();
    void SyncProfilePic(int pic) { profilePic = pic; }

    /// Turns the fighter towards `point` (height ignored) over at most `seconds`.
    Sequence RotateToTarget(float seconds, Vec3 point);

    net::NetworkIdentity* identity() const { return identity_; }
    /// The owning client's copy (true also for a fighter of a client without a room).
    bool isOwner() const;

private:
    enum class DamageKind { Ordinary, Heavy };
    void ApplyDamage(int blood, const char* reaction, bool skipWhenKnockedDown, bool effectEverywhere);
    void RedrawBars();
    Sequence ClearBoolLater(std::string name, double seconds);
    Sequence DamageEffect(DamageKind kind);
    Sequence MatchStartSound();
    Sequence ReviveThenUnarm();
    void Push(Vec3 dir, float force);
    GameSystem* Profile() const;
    Text* RoleCounter() const;

    net::NetworkIdentity* identity_ = nullptr;
    Sequence ForceReadyLater();
};

}  // namespace vantrel::game
