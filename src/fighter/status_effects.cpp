// The timed status effects of a fighter and the round-end reset that clears them. Every start is
// a buffered remote call, so it runs on every client's copy and its end timer runs there too.
// Timers are never cancelled: a timer started before a reset still fires afterwards, and the
// first timer to fire after a flag was set ends the effect.

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/weapon_holder.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/fighter_host.h"

namespace vantrel::game {

namespace {
// Lengths of the effects in seconds. Each is read when its end timer starts, and the timers work
// independently of one another.
constexpr double kChainSeconds = 20;
constexpr double kFallFreezeSeconds = 5;
constexpr double kSlowSeconds = 20;
constexpr double kKnockDownSeconds = 13;
constexpr double kInjurySeconds = 10;
constexpr double kSpinSeconds = 12;
constexpr double kFastSeconds = 12;
constexpr double kShieldSeconds = 12;
constexpr double kHighJumpSeconds = 14;
constexpr double kTeleportStepSeconds = 0.1;
constexpr float kJumpHeightAfterHighJump = 60;
constexpr int kReactionLayer = 2;

// Null objects are skipped, so a fighter with no lock effect or shield object fitted still goes
// through the rest of the effect.
void Show(GameObject* obj, bool on) {
    if (obj) obj->SetActive(on);
}
}  // namespace

// Binds each call name to its handler. A sender has to use exactly these strings, "SheildStart"
// included, or the call finds no handler here.
void PlayerController::RegisterEffectCalls(net::NetworkIdentity& id) {
    id.RegisterRpc("FreezePlayer", this, &PlayerController::FreezePlayer);
    id.RegisterRpc("SlowPlayer", this, &PlayerController::SlowPlayer);
    id.RegisterRpc("DisableSlow", this, &PlayerController::DisableSlow);
    id.RegisterRpc("HammerFall", this, &PlayerController::HammerFall);
    id.RegisterRpc("PlayerInjured", this, &PlayerController::PlayerInjured);
    id.RegisterRpc("StartSpinning", this, &PlayerController::StartSpinning);
    id.RegisterRpc("TrailEffectState", this, &PlayerController::TrailEffectState);
    id.RegisterRpc("SheildStart", this, &PlayerController::SheildStart);
    id.RegisterRpc("HighJumpActivate", this, &PlayerController::HighJumpActivate);
    id.RegisterRpc("TeleportStart", this, &PlayerController::TeleportStart);
    id.RegisterRpc("MasterDisable", this, &PlayerController::MasterDisable);
}

// Freeze: the chain, the unused fall freeze and the freeze after a thrown hit share freezeMove.

void PlayerController::FreezePlayer() {
    // A freeze that arrives while another holds is dropped whole. A chain landing 2 s into a 5 s
    // hit freeze shows no lock, sets no "Chained" and starts no 20 s timer.
    if (freezeMove) return;
    freezeMove = true;
    Show(VFXLock, true);
    if (anim) anim->SetBool("Chained", true);
    StartSequence(DisableFreeze(kChainSeconds));
}

void PlayerController::FallFreezePlayer() {
    if (freezeMove) return;
    freezeMove = true;
    StartSequence(DisableFreeze(kFallFreezeSeconds));
}

void PlayerController::HitFallFreeze() {
    if (freezeMove) return;
    freezeMove = true;
    StartSequence(DisableHitFallFreeze(kFallFreezeSeconds));
}

Sequence PlayerController::DisableFreeze(double seconds) {
    co_await Seconds{seconds};
    // MasterDisable or another timer may have ended the freeze during the wait; then there is
    // nothing left to undo.
    if (!freezeMove) co_return;
    Show(VFXLock, false);
    freezeMove = false;
    if (anim) anim->SetBool("Chained", false);
}

// Clears the flag alone, because HitFallFreeze turns on neither the lock effect nor the "Chained"
// animation.
Sequence PlayerController::DisableHitFallFreeze(double seconds) {
    co_await Seconds{seconds};
    if (freezeMove) freezeMove = false;
}

// Slow: entering the ice starts it; leaving the ice only adds another end timer.

void PlayerController::SlowPlayer() {
    // Entering ice again while slowed adds no timer, so the count still runs from the first entry.
    if (slowMove) return;
    slowMove = true;
    // The animator has a single speed, written by both the slow (0.75) and the speed effect (3).
    // The last write wins, and the end timer of either puts it back to 1.
    if (anim) anim->SetSpeed(0.75f);
    StartSequence(SlowEndTimer());
}

// The slow is not lifted at once. Ice entered at 0 s and left at 5 s gives timers for 20 s and 25
// s; the one at 20 s clears the flag.
void PlayerController::DisableSlow() { StartSequence(SlowEndTimer()); }

Sequence PlayerController::SlowEndTimer() {
    co_await Seconds{kSlowSeconds};
    if (anim) anim->SetSpeed(1);
    slowMove = false;
}

// Knock-down: the owner's body is locked; every copy plays the fall.

void PlayerController::HammerFall() {
    if (owner_) {
        if (playerStat && playerStat->playerFall) playerStat->playerFall->Play();
        // A second hammer hit within the 13 s plays the sound and the fall again but does not
        // lengthen the lock, since only the first one starts a timer.
        if (!smashFall) {
            smashFall = true;
            StartSequence(DisableFall());
        }
    }
    if (anim) anim->Play("FallDown", kReactionLayer);
}

Sequence PlayerController::DisableFall() {
    co_await Seconds{kKnockDownSeconds};
    smashFall = false;
}

void PlayerController::PlayerInjured() {
    // Further injuries are ignored while one lasts, so the 10 s count from the first.
    if (injuredMove) return;
    injuredMove = true;
    StartSequence(DisableInjury());
}

Sequence PlayerController::DisableInjury() {
    co_await Seconds{kInjurySeconds};
    injuredMove = false;
}

// Spin, speed, shield, high jump and teleport start again on every call, each with its own timer.

void PlayerController::StartSpinning() {
    if (playerStat && playerStat->DaggerSpin) playerStat->DaggerSpin->Play();
    daggerSpin = true;
    // Counts every start, including one that comes while the daggers already spin.
    ++spins;
    // Starts at 0 s and 8 s leave timers for 12 s and 20 s. The spin stops at 12 s, and the later
    // timer runs EndSpin once more.
    StartSequence(DisableSpin());
}

// Writes the stored local angles back, relative to the parent, so the result does not depend on
// how the hand is posed at that moment.
void PlayerController::RestoreDaggers() {
    if (handDagger1) handDagger1->transform().SetLocalEulerAngles(daggerAngles1);
    if (handDagger2) handDagger2->transform().SetLocalEulerAngles(daggerAngles2);
}

// Common end for the timer and the round-end reset, so both leave the daggers, flag, animation and
// sound in the same state. It only writes end values, so a repeated run does no more than a single
// one.
void PlayerController::EndSpin() {
    RestoreDaggers();
    daggerSpin = false;
    if (anim) anim->SetBool("DaggerSpin", false);
    if (playerStat && playerStat->DaggerSpin) playerStat->DaggerSpin->Stop();
}

Sequence PlayerController::DisableSpin() {
    co_await Seconds{kSpinSeconds};
    EndSpin();
}

void PlayerController::TrailEffectState() {
    if (anim) anim->SetSpeed(3);
    if (trail) trail->trailOn = true;
    fastMove = true;
    StartSequence(DisableMove());
}

Sequence PlayerController::DisableMove() {
    co_await Seconds{kFastSeconds};
    if (trail) trail->trailOn = false;
    fastMove = false;
    if (anim) anim->SetSpeed(1);
}

void PlayerController::SheildStart() { StartSequence(SheildTime()); }

// The set-up stands before the wait inside the sequence, so a call during a running shield shows
// the collider and plays "Block" again before adding its own timer.
Sequence PlayerController::SheildTime() {
    Show(sheildCollider, true);
    invincible = true;
    if (anim) anim->Play("Block", 0);
    co_await Seconds{kShieldSeconds};
    Show(sheildCollider, false);
    invincible = false;
}

void PlayerController::HighJumpActivate() {
    // Must be read before the lines below overwrite it; the timer carries it as a parameter and
    // writes it back. JumpHeight is not carried: it ends at the fixed kJumpHeightAfterHighJump.
    float previous = jumpAnimSpeed;
    JumpHeight = SuperJumpHeight;
    jumpAnimSpeed = superJumpAnimSpeed;
    StartSequence(PowerJump(previous));
}

Sequence PlayerController::PowerJump(float speed) {
    co_await Seconds{kHighJumpSeconds};
    JumpHeight = kJumpHeightAfterHighJump;
    jumpAnimSpeed = speed;
}

void PlayerController::TeleportStart() { StartSequence(DelayTime()); }

// Runs in steps of 0.1 s. The body goes off at 0 s, on at 0.3, off at 0.4 and on at 0.6; the
// effect plays at 0.1, 0.2 and 0.5; the fighter is moved at 0.1 and again at 0.6. The point list
// and both lambdas live in the sequence's frame, so the reference to the list stays valid across
// the waits.
Sequence PlayerController::DelayTime() {
    std::vector<GameObject*> points = world().FindGameObjectsWithTag("telepoints");
    if (points.empty())
        world().log().Warning("fighter", "no object tagged 'telepoints' in this arena; the fighter blinks in place");
    // Every point but the last can be drawn; a single point is always drawn.
    auto jump = [this, &points] {
        if (points.empty()) return;
        // With four points this is Range(0, 3), which gives index 0, 1 or 2. Each jump draws
        // afresh, so the second may land on the same point as the first.
        GameObject* p = points[static_cast<std::size_t>(world().random().Range(0, static_cast<int>(points.size()) - 1))];
        // The list was gathered before the first wait, so a point can have been destroyed by now;
        // the fighter then stays where it is.
        if (world().IsAlive(p)) PlaceAt(p->transform().position());
    };
    auto playFx = [this] {
        if (teleportFX) teleportFX->Play();
    };
    BodyStatus(false);
    co_await Seconds{kTeleportStepSeconds};
    playFx();
    jump();
    co_await Seconds{kTeleportStepSeconds};
    playFx();
    co_await Seconds{kTeleportStepSeconds};
    BodyStatus(true);
    co_await Seconds{kTeleportStepSeconds};
    BodyStatus(false);
    co_await Seconds{kTeleportStepSeconds};
    playFx();
    co_await Seconds{kTeleportStepSeconds};
    BodyStatus(true);
    jump();
}

// Round end ---------------------------------------------------------------------------------

void PlayerController::MasterDisable() {
    // The lock effect and "Chained" are undone only when a freeze holds, the same condition
    // DisableFreeze uses.
    if (freezeMove) {
        Show(VFXLock, false);
        freezeMove = false;
        if (anim) anim->SetBool("Chained", false);
    }
    injuredMove = false;
    smashFall = false;
    slowMove = false;
    // Only a fighter marked dead gets "Revive"; one that survived the round keeps its animation
    // state.
    if (dead) {
        dead = false;
        if (anim) anim->SetBool("Revive", true);
    }
    // Goes through EndSpin rather than just clearing the flag, because the dagger angles and the
    // looping state of sound and animation have to be put back too.
    if (daggerSpin) EndSpin();
    if (fastMove) {
        if (trail) trail->trailOn = false;
        fastMove = false;
        if (anim) anim->SetSpeed(1);
    }
    if (anim) {
        anim->SetBool("RunShoot", false);
        anim->SetBool("IdleShoot", false);
    }
    Show(sheildCollider, false);
    weaponshooting = false;
    // Every copy gets the reset above. What follows touches HUD buttons and the drawn weapon,
    // which are handled on the owner's client alone.
    if (!owner_) return;
    if (buttonR) buttonR->rollover = false;
    if (buttonJ) buttonJ->jumping = false;
    if (handWeapon) handWeapon->weaponInHand = false;
    WeaponDeactivated();
    // A fighter whose role was never assigned still has the default "Defender" and skips this.
    if (playerStat && playerStat->playerRole == "Attacker" && gameManager) gameManager->ReleaseAttackButtons();
}

}  // namespace vantrel::game
