// The timed status effects of a fighter and the round-end reset that clears them.

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"

namespace vantrel::game {

void PlayerController::RegisterEffectCalls(net::NetworkIdentity& id) {
    id.RegisterRpc("MasterDisable", this, &PlayerController::MasterDisable);
}

void PlayerController::MasterDisable() {
    if (freezeMove) {
        if (VFXLock) VFXLock->SetActive(false);
        freezeMove = false;
        if (anim) anim->SetBool("Chained", false);
    }
    injuredMove = false;
    smashFall = false;
    slowMove = false;
    if (dead) {
        dead = false;
        if (anim) anim->SetBool("Revive", true);
    }
    if (daggerSpin) {
        daggerSpin = false;
        if (anim) anim->SetBool("DaggerSpin", false);
        if (playerStat && playerStat->DaggerSpin) playerStat->DaggerSpin->Stop();
    }
    if (fastMove) {
        if (trail) trail->trailOn = false;
        fastMove = false;
        if (anim) anim->SetSpeed(1);
    }
    if (anim) {
        anim->SetBool("RunShoot", false);
        anim->SetBool("IdleShoot", false);
    }
    if (sheildCollider) sheildCollider->SetActive(false);
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    if (!id || id->isMine()) {
        if (buttonR) buttonR->rollover = false;
        if (buttonJ) buttonJ->jumping = false;
        WeaponDeactivated();
    }
}

}  // namespace vantrel::game
