/*
 * Chooses the camera to draw, builds its view and projection matrices, and measures how a ball
 * shows through them. The result of MakeCameraView feeds ExtentOnScreen, which takes both its
 * clipping planes and its pixel scale from those matrices. No state is kept between calls.
 */
#include "client/window/camera_view.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/game_object.h"
#include "engine/scene_components.h"
#include "engine/world.h"

namespace vantrel::client::window {

namespace {
glm::vec3 ToGlm(Vec3 v) { return {v.x, v.y, v.z}; }
// glm's quaternion constructor takes w first.
glm::quat ToGlm(Quat q) { return glm::quat(q.w, q.x, q.y, q.z); }
}  // namespace

Camera* FindDrawnCamera(World& world) {
    Camera* best = nullptr;
    for (Camera* c : world.FindObjectsOfType<Camera>())
        if (c->enabled() && (!best || c->depth > best->depth)) best = c;
    return best;
}

glm::mat4 WorldMatrix(const Transform& t) {
    // Read from the right: scale, then rotation, then translation, and after that the parent's
    // matrix, up to the root.
    glm::mat4 local = glm::translate(glm::mat4(1), ToGlm(t.localPosition())) * glm::mat4_cast(ToGlm(t.localRotation())) *
                      glm::scale(glm::mat4(1), ToGlm(t.localScale()));
    return t.parent() ? WorldMatrix(*t.parent()) * local : local;
}

CameraView MakeCameraView(const Camera* camera, float aspect) {
    CameraView v;
    float fov = 60, nearClip = 0.1f, farClip = 500;
    Quat rot = Quat::Euler(30, 0, 0);
    Vec3 pos{0, 25, -40};
    if (camera) {
        fov = camera->fieldOfView;
        nearClip = camera->nearClip;
        farClip = camera->farClip;
        rot = camera->transform().rotation();
        pos = camera->transform().position();
    }
    v.position = ToGlm(pos);
    v.right = ToGlm(rot * Vec3::Right());
    v.up = ToGlm(rot * Vec3::Up());
    v.forward = ToGlm(rot * Vec3::Forward());
    // The camera's scale is left out, so it cannot stretch the view. The flip comes after the
    // inverse: a point 5 units ahead has z 5 in camera space and -5 in eye space.
    glm::mat4 cameraToWorld = glm::translate(glm::mat4(1), v.position) * glm::mat4_cast(ToGlm(rot));
    v.view = glm::scale(glm::mat4(1), glm::vec3(1, 1, -1)) * glm::inverse(cameraToWorld);
    // The projection divides by the tangent of half the angle and by far minus near, so both are
    // kept off zero: near 10 with far 5 becomes far 11.
    if (fov < 1) fov = 1;
    if (fov > 179) fov = 179;
    if (nearClip <= 0) nearClip = 0.01f;
    if (farClip <= nearClip) farClip = nearClip + 1;
    v.projection = glm::perspective(glm::radians(fov), aspect > 0 ? aspect : 1.0f, nearClip, farClip);
    return v;
}

ScreenExtent ExtentOnScreen(const CameraView& view, glm::vec3 center, float radius, float viewportHeight) {
    ScreenExtent e;
    // The six planes of the view volume from the rows of the view-projection matrix, each
    // scaled so that it gives distances in world units.
    glm::mat4 m = glm::transpose(view.ViewProjection());
    // After the transpose m[i] is row i, and the plane normals point inward. A ball is out once
    // its centre lies more than its radius behind one plane: with radius 2, -3 is out and -1 still
    // counts.
    const glm::vec4 planes[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
    e.inView = true;
    for (const glm::vec4& p : planes) {
        float len = glm::length(glm::vec3(p));
        if (len <= 0) continue;
        if ((glm::dot(glm::vec3(p), center) + p.w) / len < -radius) {
            e.inView = false;
            break;
        }
    }
    // Depth of the ball's nearest point. With a 90 degree view on 600 pixels the scale is 300, so
    // a ball of radius 1 centred 11 units ahead has depth 10 and shows 30 pixels.
    float depth = glm::dot(center - view.position, view.forward) - radius;
    // projection[1][1] is 1 / tan(half the vertical field of view).
    float pixelsPerUnit = view.projection[1][1] * viewportHeight * 0.5f;
    e.pixelRadius = depth > 1e-3f ? radius * pixelsPerUnit / depth : 1e9f;
    return e;
}

}  // namespace vantrel::client::window
