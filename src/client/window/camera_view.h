#pragma once
// The view the window draws: which camera of a World is shown and its matrices. The game's axes
// are x right, y up, z forward; OpenGL's eye space looks down -z, so the view flips z.

#include <glm/glm.hpp>

namespace vantrel {
class Camera;
class Transform;
class World;
}  // namespace vantrel

namespace vantrel::client::window {

/// The camera drawn: among active, enabled cameras the one with the highest depth; the first
/// created wins a tie. Null when the World has none.
Camera* FindDrawnCamera(World& world);

/// World matrix of a transform through its parent chain, scale included.
glm::mat4 WorldMatrix(const Transform& t);

struct CameraView {
    glm::mat4 view{1};
    glm::mat4 projection{1};
    glm::vec3 position{0};
    glm::vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};  // world-space axes of the camera
    glm::mat4 ViewProjection() const { return projection * view; }
};

/// The matrices of `camera` for a viewport of `aspect` (width / height). Without a camera: a
/// default view from above the arena's south edge.
CameraView MakeCameraView(const Camera* camera, float aspect);

/// How a ball of `radius` around `center` shows in `view` on a viewport `viewportHeight` pixels
/// tall: whether any of it can be inside the view (between the near and far planes and the four
/// edges; a ball that only nears a corner from outside may still count as inside), and its radius
/// on the screen in pixels, the largest it gets within the ball's depth (huge when the camera is
/// inside it).
struct ScreenExtent {
    bool inView = false;
    float pixelRadius = 0;
};
ScreenExtent ExtentOnScreen(const CameraView& view, glm::vec3 center, float radius, float viewportHeight);

}  // namespace vantrel::client::window
