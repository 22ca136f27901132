#pragma once
// The third-person camera on the arena's "TPCamera" object. The player's drag (the touch drag
// area, or the mouse axes "Mouse X" / "Mouse Y") turns it: yaw and pitch in degrees, pitch held
// within [RotationMin, RotationMax]; the turn is smoothed and, once a target exists, the camera
// sits 2.5 units behind it along its forward axis. A ray from the followed point to the lens pulls
// the camera in front of any wall, prop or other fighter between them, so the fighter stays in
// view. Runs after every frame (LateUpdate), after the fighter moved. Main thread only.

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui.h"

namespace vantrel::game {

class TPCameraController : public Component {
public:
    float Yaxis = 0;  // yaw asked for, degrees
    float Xaxis = 0;  // pitch asked for, degrees (positive looks down)
    float RotationSensitivity = 8;  // degrees per pixel of drag; 0.2 with touch input
    /// The player's own factor on the sensitivity (the settings panel), 1 = as tuned.
    float sensitivityScale = 1;
    /// Gap kept between the lens and a wall or fighter it would otherwise pass through, units.
    float wallMargin = 0.3f;
    float smoothFactor = 1.5f;
    float RotationMin = -40, RotationMax = 80;
    float smoothTime = 0.12f;  // seconds
    /// The followed point (the fighter's first child). Set it with SetTarget.
    Transform* target = nullptr;
    Vec3 targetRotation{};   // smoothed Euler angles, degrees
    Vec3 currentVelocity{};  // smoothing state
    bool enableMobileInputs = true;
    TouchField* touchField = nullptr;  // "TouchField" of the HUD when not set
    bool setCamPos = false;

    /// Follows `t` from now on (null stops following). The camera notices when the target's
    /// object is destroyed and stops following it.
    void SetTarget(Transform* t);
    /// Distance kept behind the target, units.
    static constexpr float kDistance = 2.5f;

    void Start() override;
    void Update() override;
    void LateUpdate() override;

private:
    bool TargetAlive();
    void KeepInFrontOfWalls();
    GameObject* targetObject_ = nullptr;
};

}  // namespace vantrel::game
