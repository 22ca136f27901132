#include "fighter/tp_camera_controller.h"

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
constexpr float kTouchSensitivity = 0.2f;
constexpr float kFocusRaise = 0.25f;
}  // namespace

void TPCameraController::SetTarget(Transform* t) {
    target = t;
    targetObject_ = t ? &t->gameObject() : nullptr;
}

bool TPCameraController::TargetAlive() {
    if (target && !world().IsAlive(targetObject_)) SetTarget(nullptr);
    return target != nullptr;
}

void TPCameraController::Start() {
    if (enableMobileInputs) RotationSensitivity = kTouchSensitivity;
    if (!touchField)
        if (auto* f = world().Find("TouchField")) touchField = f->GetComponent<TouchField>();
}

void TPCameraController::Update() {
    if (setCamPos || !TargetAlive()) return;
    target->SetPosition(target->position() + Vec3{0, kFocusRaise, 0});
    setCamPos = true;
}

void TPCameraController::LateUpdate() {
    Vec2 drag = enableMobileInputs ? (touchField ? touchField->touchDist : Vec2{})
                                   : Vec2{world().input().GetAxis("Mouse X"), world().input().GetAxis("Mouse Y")};
    Yaxis += drag.x * RotationSensitivity;
    Xaxis -= drag.y * RotationSensitivity;
    Xaxis = mathf::Clamp(Xaxis, RotationMin, RotationMax);
    float dt = world().time().deltaTime;
    targetRotation = mathf::SmoothDampAngles(targetRotation, {Xaxis, Yaxis, 0}, currentVelocity, smoothTime, dt);
    transform().SetEulerAngles(targetRotation);
    if (!TargetAlive()) return;
    Vec3 behind = target->position() - transform().forward() * kDistance;
    transform().SetPosition(SlerpVec(transform().position(), behind, smoothFactor));
}

}  // namespace vantrel::game
