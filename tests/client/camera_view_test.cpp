#include "client/window/camera_view.h"

#include <gtest/gtest.h>

#include "engine/math.h"

namespace vantrel::client::window {
namespace {

// A camera at the origin looking along +z with a 60° view, no Camera object needed.
CameraView ViewAlongZ() {
    CameraView v = MakeCameraView(nullptr, 16.0f / 9.0f);
    return v;
}

TEST(CameraView, ABallIsSkippedOnlyWhenNoneOfItCanShow) {
    CameraView v = ViewAlongZ();
    glm::vec3 eye = v.position, f = v.forward, r = v.right, u = v.up;
    struct Case {
        const char* what;
        glm::vec3 center;
        float radius;
        bool inView;
    };
    const Case cases[] = {
        {"straight ahead", eye + f * 20.0f, 1, true},
        {"behind the camera", eye - f * 20.0f, 1, false},
        {"behind, but round the camera", eye - f * 0.5f, 2, true},
        {"far off to the right", eye + f * 10.0f + r * 40.0f, 1, false},
        {"off to the right, reaching in", eye + f * 10.0f + r * 10.0f, 2, true},
        {"high above the view", eye + f * 10.0f + u * 30.0f, 1, false},
        {"beyond the far plane", eye + f * 900.0f, 1, false},
        {"just inside the far plane", eye + f * 499.0f, 1, true},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtentOnScreen(v, c.center, c.radius, 720).inView, c.inView) << c.what;
}

TEST(CameraView, TheScreenRadiusOfABallShrinksWithDistanceAndIsHugeAroundTheCamera) {
    CameraView v = ViewAlongZ();
    // At 60° the view is 2 tan 30° ≈ 1.155 units tall one unit away: a 720 px screen shows
    // about 624 px per unit there.
    float near = ExtentOnScreen(v, v.position + v.forward * 11.0f, 1, 720).pixelRadius;
    float far = ExtentOnScreen(v, v.position + v.forward * 101.0f, 1, 720).pixelRadius;
    EXPECT_NEAR(near, 62.4f, 1.0f);
    EXPECT_NEAR(far, 6.24f, 0.1f);
    EXPECT_GT(ExtentOnScreen(v, v.position + v.forward * 0.5f, 1, 720).pixelRadius, 1e6f);
    EXPECT_NEAR(ExtentOnScreen(v, v.position + v.forward * 11.0f, 1, 1440).pixelRadius, 2 * near, 2.0f);
}

}  // namespace
}  // namespace vantrel::client::window
