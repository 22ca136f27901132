/*
 * Orbits the camera around a followed point. Each LateUpdate adds the drag to the wanted yaw and
 * pitch, smooths the angles, places the camera behind the target and last moves it forward if
 * something blocks the view. The target's object is remembered beside its transform, so its life
 * can be checked without touching a destroyed transform.
 */
#include "fighter/tp_camera_controller.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/physics_system.h"
#include "engine/scene_components.h"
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
    // Replaces whatever sensitivity was set before; tune touch input through sensitivityScale
    // instead.
    if (enableMobileInputs) RotationSensitivity = kTouchSensitivity;
    if (!touchField)
        if (auto* f = world().Find("TouchField")) touchField = f->GetComponent<TouchField>();
}

void TPCameraController::Update() {
    if (setCamPos || !TargetAlive()) return;
    // Lifts the followed point itself, so it must happen once: repeated each frame, the point
    // would climb away from the fighter. Until a live target exists, setCamPos stays false and
    // this is tried again.
    target->SetPosition(target->position() + Vec3{0, kFocusRaise, 0});
    setCamPos = true;
}

void TPCameraController::LateUpdate() {
    Vec2 drag = enableMobileInputs ? (touchField ? touchField->touchDist : Vec2{})
                                   : Vec2{world().input().GetAxis("Mouse X"), world().input().GetAxis("Mouse Y")};
    Yaxis += drag.x * RotationSensitivity * sensitivityScale;
    Xaxis -= drag.y * RotationSensitivity * sensitivityScale;
    // At pitch 79, a drag of -20 with sensitivity 0.2 and scale 1 asks for 83 and is held at 80.
    Xaxis = mathf::Clamp(Xaxis, RotationMin, RotationMax);
    float dt = world().time().deltaTime;
    targetRotation = mathf::SmoothDampAngles(targetRotation, {Xaxis, Yaxis, 0}, currentVelocity, smoothTime, dt);
    transform().SetEulerAngles(targetRotation);
    if (!TargetAlive()) return;
    Vec3 behind = target->position() - transform().forward() * kDistance;
    transform().SetPosition(SlerpVec(transform().position(), behind, smoothFactor));
    KeepInFrontOfWalls();
}

void TPCameraController::KeepInFrontOfWalls() {
    Camera* lens = gameObject().GetComponentInChildren<Camera>();
    if (!lens || &lens->gameObject() == &gameObject()) return;
    Vec3 focus = target->position();
    Vec3 lensAt = lens->transform().position();
    Vec3 toLens = lensAt - focus;
    float full = toLens.Length();
    // Lens and focus practically coincide: there is no direction to cast along, and the division
    // below would blow up.
    if (full < 1e-3f) return;
    Vec3 dir = toLens / full;
    // The followed fighter's own body does not block its camera. The query reads the bodies as
    // the last physics step left them and leaves the physics world untouched.
    const Transform* fighter = target->parent() ? target->parent() : target;
    auto& physics = PhysicsSystem::Of(world());
    physics::BodyId own = physics.BodyOf(&fighter->gameObject());
    auto hit = physics.physicsWorld().RaycastIgnoring(own, focus, dir, full);
    float nearest = hit ? std::min(hit->distance, full) : full;
    if (nearest >= full) return;
    // With the lens 2.5 units away and a wall at 1.5, keep is 1.2 and the camera moves 1.3 towards
    // the focus. A wall at 0.5 would give 0.2, which is raised to 0.4.
    float keep = std::max(nearest - wallMargin, 0.4f);
    // A lens already within 0.4 units must not be pushed outwards.
    if (keep >= full) return;
    transform().SetPosition(transform().position() + dir * (keep - full));
}

}  // namespace vantrel::game
