/*
 * Small components that act from their own Start or Update and share no state: timed sequences, a
 * one-off permission request and a turn scaled by frame time.
 */
#include "lobby/startup_screens.h"

#include "engine/game_object.h"
#include "engine/world.h"
#include "platform/permission.h"

namespace vantrel::game {

void Splash::Start() {
    // Both waits count from this moment, so the jingle does not delay the hiding.
    StartSequence(HideAfter());
    StartSequence(JingleAfter());
}

Sequence Splash::HideAfter() {
    co_await Seconds{10};
    gameObject().SetActive(false);
}

Sequence Splash::JingleAfter() {
    co_await Seconds{1};
    if (splashBG) splashBG->Play();
}

void MicPermission::Start() {
    auto* permissions = world().Service<platform::PermissionService>();
    if (!permissions) return;
    if (!permissions->HasUserAuthorizedPermission(platform::kRecordAudioPermission)) {
        permissions->RequestUserPermission(platform::kRecordAudioPermission);
        requested = true;
        world().log().Log("startup", "asked for the microphone permission");
    }
}

void ObjectRotator::Update() {
    // A 0.05 s frame turns 1 degree, whatever the frame rate.
    Quat turn = Quat::Euler({0, 20.0f * world().time().deltaTime, 0});
    transform().SetLocalRotation(transform().localRotation() * turn);
}

}  // namespace vantrel::game
