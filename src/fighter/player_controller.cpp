#include "fighter/player_controller.h"

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

void PlayerController::Awake() {
    gameObject().SetTag("Player");
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    if (!playerStat) playerStat = gameObject().GetComponent<PlayerStats>();
    if (auto* id = gameObject().GetComponent<net::NetworkIdentity>()) RegisterEffectCalls(*id);
}

void PlayerController::Start() {
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    bool mine = !id || id->isMine();
    if (!mine) {
        if (GroundChecker) GroundChecker->SetActive(false);
        return;
    }
    if (auto* js = world().Find("Fixed Joystick")) joystick = js->GetComponent<Joystick>();
    if (auto* gm = world().Find("GameManager")) gameManager = gm->GetComponent<MobileGameManager>();
    if (auto* cam = world().Find("TPCamera")) cameraTransform = &cam->transform();
    auto* profile = world().Instance<GameSystem>();
    bool testMode = profile && profile->testmodeON;
    if (!testMode && id) id->RPC("SyncPlayerName", net::Delivery::AllBuffered, world().settings().GetString("user_name"));
    if (testMode) justSpawned = false;
}

void PlayerController::Update() {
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
    // Without a simulated body the push moves the fighter directly by one step's worth.
    transform().Translate(impulse * world().time().fixedDeltaTime);
}

}  // namespace vantrel::game
