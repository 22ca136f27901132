/*
 * Checks the orbit camera: turning by drag, following a target, the entry shot and keeping the
 * lens out of walls. The drag field and the target are set directly, then frames are stepped until
 * the smoothing or the timed hand-over is done. CameraRig leaves out the arena's settling, so the
 * entry shot has barely begun when a test starts.
 */
#include "fighter/tp_camera_controller.h"

#include <gtest/gtest.h>

#include "solo_arena.h"

namespace vantrel::game {
namespace {

using testing::SoloArena;

// The arena is the first member, so it exists when the constructor looks up the camera and drag
// field in its world. The focus is the first child of the fighter's body.
struct CameraRig {
    SoloArena a{{0, 0, 0}, "Map1", "Monk", false};
    TPCameraController* cam = nullptr;
    TouchField* drag = nullptr;
    Transform* focus = nullptr;
    CameraRig() {
        cam = a.w->Find("TPCamera")->GetComponent<TPCameraController>();
        drag = a.w->Find("TouchField")->GetComponent<TouchField>();
        focus = a.body().GetChild(0);
    }
    // The drag is held for exactly one frame and then cleared, so later steps do not turn the
    // camera again.
    void Drag(Vec2 pixels) {
        drag->touchDist = pixels;
        a.Step();
        drag->touchDist = {};
    }
};

// Degrees are pixels times 0.2: 50 across gives yaw 10, and 30 up gives pitch -6. Huge drags stop
// at -40 and 80.
TEST(TPCameraController, TouchInputTurnsByADragTimesPointTwoAndHoldsThePitch) {
    CameraRig r;
    EXPECT_FLOAT_EQ(r.cam->RotationSensitivity, 0.2f);
    EXPECT_EQ(r.cam->touchField, r.drag);
    r.Drag({50, 0});
    EXPECT_FLOAT_EQ(r.cam->Yaxis, 10);
    r.Drag({0, 30});
    EXPECT_FLOAT_EQ(r.cam->Xaxis, -6);
    r.Drag({0, 10000});
    EXPECT_FLOAT_EQ(r.cam->Xaxis, -40);
    r.Drag({0, -10000});
    EXPECT_FLOAT_EQ(r.cam->Xaxis, 80);
    // The turn is smoothed, then reached.
    r.Drag({0, 10000 - 200});
    r.a.Seconds(1.5);
    Vec3 e = r.cam->transform().eulerAngles();
    EXPECT_NEAR(mathf::DeltaAngle(e.y, 10), 0, 0.1f);
    EXPECT_NEAR(mathf::DeltaAngle(e.x, r.cam->Xaxis), 0, 0.1f);
}

TEST(TPCameraController, FollowsTwoAndAHalfUnitsBehindTheTargetRaisedOnce) {
    CameraRig r;
    float focusY = r.focus->position().y;
    r.cam->SetTarget(r.focus);
    r.a.Step(10);
    EXPECT_NEAR(r.focus->position().y, focusY + 0.25f, 1e-4f);  // once, not every frame
    EXPECT_TRUE(r.cam->setCamPos);
    r.a.stick->SetInput(0, 1);
    r.a.Seconds(1);
    Vec3 behind = r.focus->position() - r.cam->transform().forward() * TPCameraController::kDistance;
    EXPECT_NEAR(Distance(r.cam->transform().position(), behind), 0, 0.01f);
}

// The arena has already run 0.1 s, so the checks fall at 1.9, 2.3 and 6.3 s: before the body
// camera takes over, during its shot, and after the hand-over.
TEST(TPCameraController, TheEntryShotHandsTheCameraToTheFighterAfterSixSeconds) {
    CameraRig r;
    r.a.Seconds(1.8);
    EXPECT_FALSE(r.a.pc->bodyCam->activeSelf());
    r.a.Seconds(0.4);
    EXPECT_TRUE(r.a.pc->bodyCam->activeSelf());
    EXPECT_EQ(r.cam->target, nullptr);
    r.a.Seconds(4);
    EXPECT_TRUE(r.a.pc->adjustFocus);
    EXPECT_FALSE(r.a.pc->bodyCam->activeSelf());
    EXPECT_EQ(r.cam->target, r.focus);
    EXPECT_FLOAT_EQ(r.a.pc->bodyCam->GetComponent<Camera>()->fieldOfView, 60);
}

// The open position proves the normal reach of over 4.5; near the wall the reach must shrink below
// 4, but not under 0.4, where the lens would sit on the fighter.
TEST(TPCameraController, AWallBehindTheFighterPullsTheLensInFrontOfIt) {
    // Two units in front of the south wall, looking north: the lens would sit inside the wall.
    for (float z : {0.0f, -27.0f}) {
        SCOPED_TRACE(z);
        SoloArena a({0, 0, z}, "Map1", "Monk", false);
        auto* cam = a.w->Find("TPCamera")->GetComponent<TPCameraController>();
        Transform* focus = a.body().GetChild(0);
        cam->SetTarget(focus);
        a.Step(30);
        Vec3 lens = cam->gameObject().GetComponentInChildren<Camera>()->transform().position();
        float reach = Distance(lens, focus->position());
        if (z == 0) {
            EXPECT_GT(reach, 4.5f) << "in the open the camera keeps its full distance";
        } else {
            EXPECT_GT(lens.z, -30.0f) << "the lens went into the wall";  // its inner face
            EXPECT_LT(reach, 4.0f);
            EXPECT_GE(reach, 0.4f);
        }
    }
}

// The target is a child of the destroyed fighter, so the camera must let go of it when its parent
// goes.
TEST(TPCameraController, ForgetsATargetThatIsDestroyed) {
    CameraRig r;
    r.cam->SetTarget(r.focus);
    r.a.Step();
    r.a.w->Destroy(&r.a.pc->gameObject());
    r.a.Step(2);
    EXPECT_EQ(r.cam->target, nullptr);
}

}  // namespace
}  // namespace vantrel::game
