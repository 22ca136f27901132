/*
 * Runs axe and hammer throws, and holds a second set of steps that moves the hand model itself.
 * For a normal throw, the owner's Update picks the slot and the aim point, locks the button,
 * starts the turn and sends a call without arguments; ThrowWeaponSpawned then winds up, spawns,
 * pushes and removes a flying copy. The second set shares `state`, `objectRb` and the rest pose,
 * which InitiateState must have recorded before the model can be put back.
 */
#include "combat/throw_weapon.h"

#include "combat/attack_controller.h"
#include "combat/turn_to_target.h"
#include "combat/weapon_management.h"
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
// Equals wind-up plus flight, 0.85 + 0.75, so the owner's next throw does not begin while the last
// copy is still in the air. Change the three together.
constexpr float kThrowLock = 1.6f;
constexpr float kWindUp = 0.85f;
constexpr float kFlight = 0.75f;
constexpr float kAimRange = 300;
// Remote copies never learn the owner's aim point: they throw this far along the fighter's
// facing, which the owner has just turned toward its aim.
constexpr float kRemoteThrowReach = 15;

// Name for log lines: the player name, else the object's name, else "?" when there are no stats.
std::string NameOf(PlayerStats* s) {
    return s && !s->playerName.empty() ? s->playerName : (s ? s->gameObject().name() : "?");
}
}  // namespace

void ThrowWeapon::Awake() {
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    if (!attackControl) attackControl = gameObject().GetComponent<AttackController>();
    if (!playerStats) playerStats = gameObject().GetComponent<PlayerStats>();
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    if (identity_) identity_->RegisterRpc("ThrowWeaponAction", this, &ThrowWeapon::ThrowWeaponAction);
}

void ThrowWeapon::Start() {
    // Without a network identity the fighter counts as owned, so its input and aim still run.
    owner_ = !identity_ || identity_->isMine();
    if (owner_)
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
}

void ThrowWeapon::Update() {
    if (!owner_ || !attackControl) return;
    int weapon = attackControl->weaponType;
    // Maps weapon type 1 to slot 0 and type 2 to slot 1, the index into both ObjectToThrow and
    // ObjectToSpawn. Other weapons leave the last slot in place, so the index stays in range.
    if (weapon == 1) typeThrow = 0;
    else if (weapon == 2) typeThrow = 1;
    if (!AimCam) {
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
        // The throw below uses AimCam without a check, so a frame that had to look for the camera
        // ends here and the aim starts on the next one.
        return;
    }
    // Aim through the middle of the screen, from the point the weapon leaves.
    if (spawnPoint) {
        Vec3 origin, dir;
        AimCam->ViewportPointToRay({0.5f, 0.5f}, 16.0f / 9.0f, origin, dir);
        // The direction comes from the camera but the ray starts at the throw point; a miss keeps
        // the previous aim point.
        auto hit = PhysicsSystem::Of(world()).Raycast(spawnPoint->position(), dir, kAimRange);
        if (hit) {
            targetDirection = hit->point;
            spawnPoint->LookAt(hit->point);
        }
    }
    bool inHand = attackControl->handWeapon && attackControl->handWeapon->weaponInHand;
    auto* pc = playerStats ? playerStats->playerCon : nullptr;
    if (inHand && (weapon == 1 || weapon == 2) && playerStats && playerStats->playerRole == "Attacker") {
        weaponActive = true;
        if (pc && pc->buttonR && pc->buttonR->rollover && !clickOnce) {
            clickOnce = true;
            // The lock is timed from the press and starts before the `state` test, so a press
            // refused there also has to wait it out.
            StartSequence(OptimizeClick(kThrowLock));
            // Nonzero only after the single-object variant has released the hand model; the weapon
            // is then not in the hand to be thrown.
            if (state != 0) return;
            Vec3 ahead = AimCam->transform().forward();
            ahead.y = 0;
            if (!rotateState) RotateToTarget(1, transform().position() + ahead.Normalized() * 4);
            // Hidden for as long as the lock lasts; OptimizeClick shows them again.
            for (GameObject* t : weaponTrails)
                if (t) t->SetActive(false);
            if (identity_) identity_->RPC("ThrowWeaponAction", net::Delivery::AllBuffered);
        }
    } else {
        weaponActive = false;
        // Lets the next InitiateState record the rest pose afresh.
        initializeState = false;
    }
}

void ThrowWeapon::RotateToTarget(float rotatingTime, Vec3 targetPoint) {
    StartSequence(TurnToTarget(world(), transform(), rotateState, rotatingTime, targetPoint));
}

Sequence ThrowWeapon::OptimizeClick(float time) {
    co_await Seconds{time};
    clickOnce = false;
    for (GameObject* t : weaponTrails)
        if (t) t->SetActive(true);
}

void ThrowWeapon::ThrowWeaponAction() { StartSequence(ThrowWeaponSpawned()); }

Sequence ThrowWeapon::ThrowWeaponSpawned() {
    if (throwGrunt) throwGrunt->Play();
    // Raised for the wind-up only and lowered at the moment of launch.
    if (anim) anim->SetBool("Throw", true);
    spinObject = true;
    co_await Seconds{kWindUp};
    if (throwSound && playerStats && !playerStats->ThrowSFX.empty()) throwSound->PlayOneShot(playerStats->ThrowSFX[0]);
    if (anim) anim->SetBool("Throw", false);
    // The slot is read after the wind-up, not at the press.
    const std::string& name = ObjectToSpawn[static_cast<std::size_t>(typeThrow)];
    GameObject* copy = nullptr;
    if (spawnPoint && !name.empty()) {
        Vec3 at = spawnPoint->position();
        // The call carries no aim point, so a remote copy builds one level with the throw point:
        // from (0, 1.5, 0) facing +z it is (0, 1.5, 15).
        if (!owner_) {
            Vec3 ahead = transform().forward();
            ahead.y = 0;
            targetDirection = at + ahead.Normalized() * kRemoteThrowReach;
        }
        copy = world().Instantiate(name, at, Quat::LookRotation(spawnPoint->forward()), nullptr, [this](GameObject& g) {
            for (auto* w : g.GetComponentsInChildren<WeaponManagement>(true)) {
                // Tells the copy's damage parts who threw it and what to call it.
                w->parentBody = &gameObject();
                w->thrownName = typeThrow == 0 ? "a thrown axe" : "a thrown hammer";
            }
        });
    }
    if (copy) {
        ++throwsLaunched;
        if (auto* rb = copy->GetComponent<Rigidbody>()) {
            // The 0.7 lifts the aim a little above the target point. The push grows with distance:
            // at the default force 15, each unit of offset adds 15 x 10 = 150.
            Vec3 toward = targetDirection - copy->transform().position() + Vec3{0, 0.7f, 0};
            rb->AddForce(toward * force * 10, ForceMode::Force);
            // Turning about its own right axis makes the weapon tumble end over end.
            rb->AddTorque(copy->transform().right() * force, ForceMode::Impulse);
        }
    } else {
        // Also reached when the throw point is missing or the slot has no template name.
        world().log().Warning("combat", NameOf(playerStats) + " throws, but no flying weapon '" + name + "' exists");
    }
    co_await Seconds{kFlight};
    spinObject = false;
    // The copy may already have been removed during its flight.
    if (copy && world().IsAlive(copy)) world().Destroy(copy);
}

// Single-object variant -------------------------------------------------------------------------

void ThrowWeapon::InitiateState() {
    // The pose is recorded once; a second call while the model is away from the hand would store
    // the wrong parent and position.
    if (initializeState) return;
    GameObject* model = ObjectToThrow[static_cast<std::size_t>(typeThrow)];
    if (!model) return;
    initializeState = true;
    state = 0;
    model->SetActive(true);
    objectRb = model->GetComponent<Rigidbody>();
    // While held, the model must follow the hand and not the physics.
    if (objectRb) objectRb->SetKinematic(true);
    startParent = model->transform().parent();
    startPos = model->transform().localPosition();
    startRot = model->transform().localRotation();
}

Sequence ThrowWeapon::Throw(Vec3 direction) {
    if (anim) anim->SetBool("Throw", true);
    co_await Seconds{0.75};
    GameObject* model = ObjectToThrow[static_cast<std::size_t>(typeThrow)];
    if (!model) co_return;
    state = 1;
    // The model leaves the hand before physics takes over, so the arm's movement no longer carries
    // it.
    model->transform().SetParent(nullptr, true);
    if (objectRb) {
        objectRb->SetKinematic(false);
        // A zero vector stands for "no aim": the model then flies along the fighter's facing with
        // a fixed push, 15 x 80 = 1200 at the default force, and spins.
        if (direction == Vec3{}) {
            objectRb->AddForce(transform().forward() * force * 80);
            objectRb->AddTorque(model->transform().forward() * force * 80);
        } else {
            direction.y -= 1.5f;
            objectRb->AddForce(direction * force * 10);
        }
    }
    spinObject = true;
    // With `single` set, the same model comes back through BackToHand, so no replacement is made.
    if (!single) StartSequence(WaitToSpawn());
}

void ThrowWeapon::Grab() { StartSequence(GrabTime()); }

Sequence ThrowWeapon::GrabTime() {
    co_await Seconds{2};
    BackToHand();
}

void ThrowWeapon::BackToHand() {
    if (anim) anim->SetBool("Throw", false);
    spinObject = false;
    // Without `single`, WaitToSpawn refills the hand, so there is nothing to bring back.
    if (!single) return;
    StartSequence(MoveToHandLerp());
    state = 0;
}

Sequence ThrowWeapon::MoveToHandLerp() {
    GameObject* model = ObjectToThrow[static_cast<std::size_t>(typeThrow)];
    if (!model) co_return;
    if (objectRb) {
        // Clears the leftover flight motion before the body is handed back to the hand.
        objectRb->SetVelocity({});
        objectRb->SetAngularVelocity({});
    }
    model->transform().SetParent(startParent, true);
    model->transform().SetLocalRotation(startRot);
    if (objectRb) objectRb->SetKinematic(true);
    float elapsed = 0;
    while (elapsed < 2.5f) {
        // The fraction applies to the distance still left and grows with time: at 1.1 s it is 1.1
        // / 5.5 = 0.2, a fifth of the rest in that frame. It ends near 0.45, so the loop only
        // approaches the rest position.
        model->transform().SetLocalPosition(Lerp(model->transform().localPosition(), startPos, elapsed / 5.5f));
        co_await NextFrame{};
        elapsed += world().time().deltaTime;
    }
    // Sets the exact rest pose that the blend above may not quite have reached.
    model->transform().SetParent(startParent, false);
    model->transform().SetLocalRotation(startRot);
    model->transform().SetLocalPosition(startPos);
}

Sequence ThrowWeapon::WaitToSpawn() {
    co_await Seconds{1};
    GameObject* model = ObjectToThrow[static_cast<std::size_t>(typeThrow)];
    // `startParent` comes from InitiateState; without it there is no hand to attach the
    // replacement to.
    if (!model || !startParent) co_return;
    const std::string& name = ObjectToSpawn[static_cast<std::size_t>(typeThrow)];
    if (name.empty()) co_return;
    curInstance = world().Instantiate(name, startParent->position(), startParent->rotation());
    if (curInstance) {
        // Kinematic, so that the replacement stays in the hand instead of falling.
        if (auto* rb = curInstance->GetComponent<Rigidbody>()) rb->SetKinematic(true);
        curInstance->transform().SetParent(startParent, false);
        curInstance->transform().SetLocalPosition(startPos);
        curInstance->transform().SetLocalRotation(startRot);
    }
    state = 0;
}

}  // namespace vantrel::game
