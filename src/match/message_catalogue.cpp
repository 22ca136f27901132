/*
 * Holds the table of a match's remote calls as plain data; nothing here sends or registers a call.
 * Each row joins an object kind, a component, a call name, the argument types in order and a
 * delivery mode, and the rows stand grouped by object kind and then by component. The match
 * manager registers its handlers under the same strings in its Awake, so a row and its
 * registration meet only through equal text. A caller gets the one shared table, built at the
 * first request and unchanged after that.
 */
#include "match/message_catalogue.h"

namespace vantrel::game {

namespace {
using A = ArgType;
using D = platform::Delivery;
// Rows with this target belong to the arena's match object; their six names are the ones
// MobileGameManager::Awake registers.
constexpr CallTarget M = CallTarget::MatchManager;
// Several components share this one target, so the handler column is needed to tell which of them
// owns a call.
constexpr CallTarget F = CallTarget::Fighter;
constexpr CallTarget R = CallTarget::RoomCountdown;
}  // namespace

// A row reads left to right: UpdateLives goes to the match manager with three Ints, its count,
// round and fighterView, and is buffered. Keep names letter for letter, odd spellings such as
// SheildStart included, because they are matched as text. Two rows differ in delivery from the
// rest: PlayerRoleComplete uses All and TrailEffectState uses AllBufferedViaServer.
const std::vector<CallSpec>& MessageCatalogue() {
    // SetSequence is buffered at the first sequencing and plain after a leave; listed once.
    static const std::vector<CallSpec> calls = {
        {M, "MobileGameManager", "SequenceOtherPlayers", {A::Bool}, D::AllBuffered},
        {M, "MobileGameManager", "SetReadyTimer", {A::Int}, D::AllBuffered},
        {M, "MobileGameManager", "TimerFormat", {A::Float}, D::AllBuffered},
        {M, "MobileGameManager", "UpdateLives", {A::Int, A::Int, A::Int}, D::AllBuffered},
        {M, "MobileGameManager", "EndRound", {A::Int, A::Int, A::String}, D::AllBuffered},
        {M, "MobileGameManager", "UpdatePlayerCount", {}, D::AllBuffered},

        {F, "PlayerStats", "SetSequence", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "SetPlayerRole", {A::String}, D::AllBuffered},
        {F, "PlayerStats", "PlayerRoleComplete", {A::Bool}, D::All},
        {F, "PlayerStats", "SetGameSystemData", {A::String}, D::AllBuffered},
        {F, "PlayerStats", "SyncPlayerName", {A::String}, D::AllBuffered},
        {F, "PlayerStats", "UpdateWinScore", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "UpdateLoseScore", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "UpdateHealth", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "UpdateHealthThrow", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "UpdateHealthUlt", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "UpdateSpikesDamage", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "UpdateExplosionThrow", {A::Int}, D::AllBuffered},
        {F, "PlayerStats", "ApplyForcePush", {A::Vector3}, D::AllBuffered},
        {F, "PlayerStats", "ApplyHardForcePush", {A::Vector3}, D::AllBuffered},

        {F, "PlayerController", "MasterDisable", {}, D::AllBuffered},
        {F, "PlayerController", "FreezePlayer", {}, D::AllBuffered},
        {F, "PlayerController", "SlowPlayer", {}, D::AllBuffered},
        {F, "PlayerController", "DisableSlow", {}, D::AllBuffered},
        {F, "PlayerController", "HammerFall", {}, D::AllBuffered},
        {F, "PlayerController", "PlayerInjured", {}, D::AllBuffered},
        {F, "PlayerController", "StartSpinning", {}, D::AllBuffered},
        {F, "PlayerController", "SheildStart", {}, D::AllBuffered},
        {F, "PlayerController", "TeleportStart", {}, D::AllBuffered},
        {F, "PlayerController", "HighJumpActivate", {}, D::AllBuffered},
        {F, "PlayerController", "TrailEffectState", {}, D::AllBufferedViaServer},

        {F, "Invisibility_Cloak", "Cloak", {}, D::AllBuffered},
        {F, "Invisibility_Cloak", "DisablePlayerBody", {A::Bool}, D::AllBuffered},
        {F, "Invisibility_Cloak", "EnablePlayerBody", {}, D::AllBuffered},

        {F, "DefenderController", "SyncDefenseType", {A::Int}, D::AllBuffered},
        {F, "DefenderController", "DisablePlayerPower", {}, D::AllBuffered},

        {F, "AttackController", "DisableWeapons", {}, D::AllBuffered},
        {F, "AttackController", "UpdateWeaponStatus", {A::Bool}, D::AllBuffered},
        {F, "AttackController", "UpdateWeapon", {A::Int}, D::AllBuffered},
        {F, "AttackController", "SyncWeaponType", {A::Int}, D::AllBuffered},
        {F, "AttackController", "PlaySwordSpikes", {}, D::AllBuffered},
        {F, "AttackController", "ResetSwordSpikes", {}, D::AllBuffered},

        {F, "SpecialAttack", "WeaponCast", {}, D::AllBuffered},
        {F, "SpecialAttack", "WeaponAttack", {}, D::AllBuffered},
        {F, "SpecialAttack", "AssignVFXPosition", {A::Vector3}, D::AllBuffered},

        {F, "ShooterWeapon", "RotateToTargetDirection", {A::Vector3}, D::AllBuffered},
        {F, "ShooterWeapon", "ShootBullets", {}, D::AllBuffered},
        {F, "ShooterWeapon", "FireLaserBeam", {}, D::AllBuffered},
        {F, "ShooterWeapon", "DisableLaserBeam", {}, D::AllBuffered},

        {F, "ThrowDagger", "ThrowDaggerAction", {A::Vector3}, D::AllBuffered},
        {F, "ThrowWeapon", "ThrowWeaponAction", {}, D::AllBuffered},

        {R, "TimeCountDownManager", "SetTime", {A::Int}, D::AllBuffered},
        {R, "TimeCountDownManager", "StartMatch", {}, D::AllBuffered},
    };
    // The reference stays valid until the program ends, since the vector is a function-local
    // static and its string_views point at literals. Find rows by name, not by index: a row added
    // in the middle moves those after it.
    return calls;
}

}  // namespace vantrel::game
