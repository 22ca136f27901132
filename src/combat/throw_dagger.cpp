/*
 * Takes a dagger throw from button press to injury. Update keeps the aim fresh and turns a press
 * into the `launched` request, FixedUpdate turns the fighter and sends the call, and the call
 * starts a timed sequence that spawns, pushes and removes the dagger. Two flags pace this:
 * `launched` falls as soon as the sequence starts, while `clickOnce` holds until shortly after the
 * launch. The flying dagger filters what it touches on its own, and only the thrower's client
 * passes the injury on.
 */
#include "combat/throw_dagger.h"

#include <cmath>

#include "combat/attack_controller.h"
#include "combat/invisibility_cloak.h"
#include "combat/turn_to_target.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/weapon_holder.h"

namespace vantrel::game {

namespace {
constexpr int kDaggers = 3;
constexpr float kAimRange = 300;
constexpr double kWindUp = 0.3;
constexpr double kFlight = 0.5;
constexpr float kLockRelease = 0.1f;
}  // namespace

void ThrowDagger::Awake() {
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    if (!attackCon) attackCon = gameObject().GetComponent<AttackController>();
    if (!playerStats) playerStats = gameObject().GetComponent<PlayerStats>();
    // A fighter without a network identity is allowed: it counts as owned in Start and its throws
    // run as plain local calls.
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    if (identity_) identity_->RegisterRpc("ThrowDaggerAction", this, &ThrowDagger::ThrowDaggerAction);
}

void ThrowDagger::Start() {
    owner_ = !identity_ || identity_->isMine();
    if (owner_)
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
}

void ThrowDagger::Update() {
    if (!owner_ || !attackCon) return;
    // The camera may appear after Start, so the lookup is repeated until it succeeds.
    if (!AimCam)
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
    bool inHand = attackCon->handWeapon && attackCon->handWeapon->weaponInHand;
    bool attacker = playerStats && playerStats->playerRole == "Attacker";
    bool daggers = inHand && attacker && attackCon->weaponType == kDaggers;
    // The aim only matters with the daggers drawn; the ray is not cast otherwise.
    if (daggers && AimCam && spawnPoint) {
        Vec3 origin, dir;
        // Only the direction is used; the ray itself starts at the throw point, so an obstacle
        // between the camera and the hand does not catch the aim.
        AimCam->ViewportPointToRay({0.5f, 0.5f}, 16.0f / 9.0f, origin, dir);
        if (auto hit = PhysicsSystem::Of(world()).Raycast(spawnPoint->position(), dir, kAimRange)) {
            // Written only on a hit: when the ray meets nothing within range, the previous aim
            // point stays in force.
            targetDirection = hit->point;
            spawnPoint->LookAt(hit->point);
        }
    }
    if (daggers) {
        weaponActive = true;
        // `daggers` implies a non-null playerStats, so no further check is needed here.
        auto* pc = playerStats->playerCon;
        // `clickOnce` turns a held button into single throws; OptimizeClick opens it again.
        if (pc && pc->buttonR && pc->buttonR->rollover && !clickOnce) {
            clickOnce = true;
            launched = true;
            spinObject = true;
        }
    } else {
        weaponActive = false;
    }
}

void ThrowDagger::FixedUpdate() {
    if (!owner_ || !launched) return;
    // With the height removed, a view straight up or down leaves almost no heading; the length
    // test below then skips the turn instead of normalising a near-zero vector.
    Vec3 ahead = AimCam ? AimCam->transform().forward() : transform().forward();
    ahead.y = 0;
    if (!rotateState && ahead.SqrLength() > 1e-6f) RotateToTarget(1, transform().position() + ahead.Normalized() * 4);
    for (GameObject* t : weaponTrails)
        if (t) t->SetActive(true);
    ++throwsSent;
    // The sender's own copy runs the call at once, which clears `launched`: one call per throw.
    if (identity_) identity_->RPC("ThrowDaggerAction", net::Delivery::AllBuffered, targetDirection);
    else ThrowDaggerAction(targetDirection);
}

void ThrowDagger::RotateToTarget(float rotatingTime, Vec3 targetPoint) {
    StartSequence(TurnToTarget(world(), transform(), rotateState, rotatingTime, targetPoint));
}

void ThrowDagger::ThrowDaggerAction(Vec3 targetPos) {
    if (!std::isfinite(targetPos.x) || !std::isfinite(targetPos.y) || !std::isfinite(targetPos.z)) {
        world().log().Warning("combat", "ThrowDaggerAction ignored: the aim point is not a number");
        // DaggerThrow normally clears this, but it is not started on this path; left raised, the
        // flag would make FixedUpdate send again on each physics step.
        launched = false;
        return;
    }
    if (throwGrunt) throwGrunt->Play();
    if (anim) anim->SetTrigger("ThrowDagger");
    if (throwSound && playerStats && !playerStats->ThrowSFX.empty()) throwSound->PlayOneShot(playerStats->ThrowSFX[0]);
    StartSequence(DaggerThrow(targetPos));
}

Sequence ThrowDagger::DaggerThrow(Vec3 target) {
    // Has to come before the first wait, or FixedUpdate would send further calls all through the
    // wind-up.
    launched = false;
    co_await Seconds{kWindUp};
    GameObject* copy = nullptr;
    if (spawnPoint) {
        // Read after the wind-up, so the dagger leaves from where the throw point is now, not from
        // where it was at the press.
        Vec3 at = spawnPoint->position();
        Vec3 along = target - at;
        // A target that coincides with the throw point gives no direction, so the dagger then
        // faces the way the throw point does.
        Quat facing = along.SqrLength() > 1e-6f ? Quat::LookRotation(along.Normalized()) : Quat::LookRotation(spawnPoint->forward());
        copy = world().Instantiate(dagger, at, facing, nullptr, [this](GameObject& g) {
            // DaggerShootDamage needs the thrower to spare its own body and to decide which client
            // reports; without it no injury is sent.
            for (auto* d : g.GetComponentsInChildren<DaggerShootDamage>(true)) d->parentBody = &gameObject();
        });
    }
    if (copy) {
        ++daggersLaunched;
        // The offset is not normalised, so the push grows with distance: at the default force 60
        // and speed 2.5, a target 10 units away gives 10 x 150 = 1500.
        if (auto* rb = copy->GetComponent<Rigidbody>())
            rb->AddForce((target - copy->transform().position()) * force * speed, ForceMode::Force);
    } else {
        world().log().Warning("combat", "a dagger is thrown, but no flying dagger '" + dagger + "' exists");
    }
    // Runs beside this sequence, so the lock opens while the dagger is still flying. It is also
    // started when no dagger could be made, so a missing template does not block later throws.
    StartSequence(OptimizeClick(kLockRelease));
    co_await Seconds{kFlight};
    // Something else may have removed the dagger during the flight, hence the check before
    // destroying it.
    if (copy && world().IsAlive(copy)) world().Destroy(copy);
}

Sequence ThrowDagger::OptimizeClick(float time) {
    co_await Seconds{time};
    clickOnce = false;
    spinObject = false;
    for (GameObject* t : weaponTrails)
        if (t) t->SetActive(true);
}

void DaggerShootDamage::OnTriggerEnter(Collider& other) {
    GameObject& body = other.gameObject();
    if (!body.CompareTag("Player") || &body == parentBody) return;
    // Stored before the remaining tests, so it names the last fighter touched even when no injury
    // follows.
    stats = body.GetComponent<PlayerStats>();
    if (!stats || stats->playerRole == "Attacker") return;
    if (stats->playerCon && stats->playerCon->invincible) return;
    if (auto* cloak = body.GetComponent<Invisibility_Cloak>(); cloak && cloak->cloaked) return;
    // A thrower who has left the room throws nothing more; its daggers in the air are spent.
    if (!parentBody || !world().IsAlive(parentBody)) return;
    // The thrower's own client reports, so the injury is sent once however many clients see it.
    auto* id = parentBody->GetComponent<net::NetworkIdentity>();
    // A thrower without an identity has no other client to leave the report to, so it goes on.
    if (id && !id->isMine()) return;
    if (stats->playerCon && stats->playerCon->injuredMove) return;  // already injured: nothing to add
    if (auto* victim = stats->identity()) victim->RPC("PlayerInjured", net::Delivery::AllBuffered);
    else if (stats->playerCon) stats->playerCon->PlayerInjured();
    ++injuriesSent;
}

}  // namespace vantrel::game
