#include "client/window/camera_view.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/game_object.h"
#include "engine/scene_components.h"
#include "engine/world.h"

namespace vantrel::client::window {

namespace {
glm::vec3 ToGlm(Vec3 v) { return {v.x, v.y, v.z}; }
glm::quat ToGlm(Quat q) { return glm::quat(q.w, q.x, q.y, q.z); }
}  // namespace

Camera* FindDrawnCamera(World& world) {
    Camera* best = nullptr;
    for (Camera* c : world.FindObjectsOfType<Camera>())
        if (c->enabled() && (!best || c->depth > best->depth)) best = c;
    return best;
}

glm::mat4 WorldMatrix(const Transform& t) {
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
    glm::mat4 cameraToWorld = glm::translate(glm::mat4(1), v.position) * glm::mat4_cast(ToGlm(rot));
    v.view = glm::scale(glm::mat4(1), glm::vec3(1, 1, -1)) * glm::inverse(cameraToWorld);
    if (fov < 1) fov = 1;
    if (fov > 179) fov = 179;
    if (nearClip <= 0) nearClip = 0.01f;
    if (farClip <= nearClip) farClip = nearClip + 1;
    v.projection = glm::perspective(glm::radians(fov), aspect > 0 ? aspect : 1.0f, nearClip, farClip);
    return v;
}

}  // namespace vantrel::client::window
