/*
 * Sets a fighter up according to who runs it and measures how far it moves. Awake gathers the
 * parts; Start asks again who owns the fighter, then makes a remote copy's body kinematic or gives
 * the owned one a moving body, the match host and the camera. From then on Update tracks distance
 * on every copy but moves only the owned one.
 */
#include "fighter/player_controller.h"

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "fighter/ground_trigger.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/tp_camera_controller.h"
#include "fighter/fighter_host.h"
#include "profile/game_system.h"

namespace vantrel::game {

void PlayerController::Awake() {
    gameObject().SetTag("Player");
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    if (!playerStat) playerStat = gameObject().GetComponent<PlayerStats>();
    if (!rd) rd = gameObject().GetComponent<Rigidbody>();
    if (GroundChecker) ground_ = GroundChecker->GetComponent<GroundTrigger>();
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    if (id) RegisterEffectCalls(*id);
    owner_ = !id || id->isMine();
    if (owner_ && !joystick)
        if (auto* js = world().Find("Fixed Joystick")) joystick = js->GetComponent<Joystick>();
}

bool PlayerController::isOwner() const { return owner_; }

bool PlayerController::isGrounded() const { return ground_ && ground_->isGrounded; }

TPCameraController* PlayerController::TpCamera() const {
    return cameraTransform ? cameraTransform->gameObject().GetComponent<TPCameraController>() : nullptr;
}

void PlayerController::Start() {
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    owner_ = !id || id->isMine();
    if (!owner_) {
        if (GroundChecker) GroundChecker->SetActive(false);
        // Other clients' copies follow the synced pose; the body only carries their volumes.
        if (rd) rd->SetKinematic(true);
        return;
    }
    // Tried again for a fighter that was not yet owned, or found no joystick, in Awake.
    if (!joystick)
        if (auto* js = world().Find("Fixed Joystick")) joystick = js->GetComponent<Joystick>();
    auto* profile = world().Instance<GameSystem>();
    bool testMode = profile && profile->testmodeON;
    // Started before cameraTransform is set below; the sequence asks for the camera only after its
    // six seconds of waiting.
    if (!testMode) StartSequence(EntryShot());
    if (rd) {
        rd->SetKinematic(false);
        rd->SetUseGravity(false);
        rd->SetConstraints(Lock::Rotation);
    }
    gameManager = FighterHost::Find(world());
    if (auto* cam = world().Find("TPCamera")) cameraTransform = &cam->transform();
    if (!testMode) {
        if (id) id->RPC("SyncPlayerName", net::Delivery::AllBuffered, world().settings().GetString("user_name"));
        return;
    }
    // Test mode plays no entry shot, so the camera gets its target here instead of at the end of
    // that sequence.
    if (auto* cam = TpCamera(); cam && transform().childCount() > 0) cam->SetTarget(transform().GetChild(0));
    justSpawned = false;
}

Sequence PlayerController::EntryShot() {
    co_await Seconds{2};
    if (bodyCam) bodyCam->SetActive(true);
    co_await Seconds{4};
    adjustFocus = true;
    if (bodyCam)
        if (auto* c = bodyCam->GetComponent<vantrel::Camera>()) c->fieldOfView = 60;
    if (auto* cam = TpCamera(); cam && transform().childCount() > 0) cam->SetTarget(transform().GetChild(0));
    if (bodyCam) bodyCam->SetActive(false);
}

void PlayerController::Update() {
    TrackDistance();
    if (owner_) MoveOwned();
}

// Height is dropped: a step of (3, 2, 4) adds 5. The first call only records the position, so the
// way from the origin to the spawn point is not counted.
void PlayerController::TrackDistance() {
    Vec3 p = transform().position();
    if (haveLast_) {
        Vec3 d = p - lastPosition_;
        d.y = 0;
        distanceWalked += d.Length();
    }
    lastPosition_ = p;
    haveLast_ = true;
}

void PlayerController::ChangeController(FixedButton* jump, FixedButton* roll) {
    buttonJ = jump;
    buttonR = roll;
}

void PlayerController::WeaponActivated() {
    if (anim) anim->SetBool("Unarmed", false);
    // FighterPose compares this flag with its last value each frame, so a change starts the hand's
    // reach over the shoulder.
    UnArmed = false;
}

void PlayerController::WeaponDeactivated() {
    if (anim) anim->SetBool("Unarmed", true);
    UnArmed = true;
}

void PlayerController::BodyStatus(bool visible) {
    for (GameObject* part : bodyMesh)
        if (part) part->SetActive(visible);
}

void PlayerController::PlaceAt(Vec3 position) {
    transform().SetPosition(position);
    // A placement is not walking.
    lastPosition_ = position;
}

void PlayerController::AddImpulse(Vec3 impulse) {
    // A remote copy takes its pose from the stream and its body is kinematic, so the push is
    // dropped there.
    if (owner_ && rd) rd->AddForce(impulse, ForceMode::Impulse);
}

}  // namespace vantrel::game
