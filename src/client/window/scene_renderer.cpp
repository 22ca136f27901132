#include "client/window/scene_renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <vector>

#include "client/window/camera_view.h"
#include "client/window/gl_program.h"
#include "client/window/hud_layout.h"
#include "client/window/shape_meshes.h"
#include "engine/game_object.h"
#include "engine/scene_components.h"
#include "engine/world.h"

namespace vantrel::client::window {

namespace {

// The light is worked out per vertex: the arena's shapes are flat-faced boxes or finely divided
// round ones, where that looks the same as per pixel and costs a software renderer far less.
// The fog is worked out per vertex too: small shapes are small enough for it, and large boxes
// and planes (the ground, the walls) are drawn divided into cells a few metres wide. Only a large
// round shape takes its fog per pixel, from the offset to the camera (exact when interpolated).
// Both programs share these sources; the per-vertex one defines FOG_PER_VERTEX.
// Every shape of a kind is drawn in one call: its place (model matrix), the matrix for its normals
// (the first column's w: lit or not; the second's: a far layer laid over the sky) and its colour
// come with each instance.
constexpr const char* kVertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iModel0;
layout(location = 3) in vec4 iModel1;
layout(location = 4) in vec4 iModel2;
layout(location = 5) in vec4 iModel3;
layout(location = 6) in vec4 iNormal0;
layout(location = 7) in vec4 iNormal1;
layout(location = 8) in vec4 iNormal2;
layout(location = 9) in vec4 iColor;
uniform mat4 uViewProj;
uniform vec3 uLightDir;
uniform vec3 uCameraPos;
uniform vec3 uSky;
uniform float uFogDensity;
out vec3 vColor;
flat out float vAlpha;
#ifndef FOG_PER_VERTEX
out vec3 vFromCamera;
#endif
void main() {
    vec4 w = mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPos, 1.0);
    vec3 c = iColor.rgb;
    vAlpha = iColor.a;
    if (iNormal0.w > 0.5) {
        vec3 n = normalize(mat3(iNormal0.xyz, iNormal1.xyz, iNormal2.xyz) * aNormal);
        float diffuse = max(dot(n, -uLightDir), 0.0);
        vec3 ambient = mix(vec3(0.38, 0.36, 0.34), vec3(0.55, 0.58, 0.64), n.y * 0.5 + 0.5);
        c = c * (ambient + diffuse * vec3(0.50, 0.48, 0.44));
    }
    // The far layer of a nearly opaque see-through shape, drawn as a solid: its colour as laid
    // over the sky (the fog below mixes towards the sky too, so the two agree in any order).
    if (iNormal1.w > 0.5) c = mix(uSky, c, iColor.a);
#ifdef FOG_PER_VERTEX
    float fog = 1.0 - exp(-length(w.xyz - uCameraPos) * uFogDensity);
    c = mix(c, uSky, min(fog, 0.55));
#else
    vFromCamera = w.xyz - uCameraPos;
#endif
    vColor = c;
    gl_Position = uViewProj * w;
}
)";

constexpr const char* kFragmentShader = R"(
in vec3 vColor;
flat in float vAlpha;
out vec4 fragColor;
#ifdef FOG_PER_VERTEX
void main() { fragColor = vec4(vColor, vAlpha); }
#else
in vec3 vFromCamera;
uniform vec3 uSky;
uniform float uFogDensity;
void main() {
    float fog = 1.0 - exp(-length(vFromCamera) * uFogDensity);
    fragColor = vec4(mix(vColor, uSky, min(fog, 0.55)), vAlpha);
}
#endif
)";

// Shapes this small (bounding radius, metres) take the fog per vertex: across one of them the
// fog changes by under 2 of 255 colour steps, however near the camera stands.
constexpr float kFogPerVertexRadius = 4.0f;
// Larger boxes and planes are divided into cells at most this wide (metres), for the same reason.
constexpr float kFogCell = 4.0f;
constexpr int kMaxDivisions = 32;

/// Cells along an edge of `length` metres: a power of two, so few divided meshes are ever made.
int DivisionsFor(float length) {
    int n = 1;
    while (n < kMaxDivisions && static_cast<float>(n) * kFogCell < length) n *= 2;
    return n;
}

// A see-through box or cylinder thinner than this (metres) is a mark lying on what is under it
// (a spawn mark, a shadow, an area's disc). Its far face touches that surface and would fight it
// for depth, in stripes that shift as the camera moves; seen through its near face it only
// repeats the same colour. Such a mark is drawn as one layer, its near faces, nudged towards the
// camera in depth so it always wins over the surface it lies on.
constexpr float kMarkThickness = 0.06f;
// A mark whose middle is this close to the ground's top (metres) lies on the ground: whatever else
// is see-through stands above it, in front of it or hidden, so the ground's marks are drawn
// before every other see-through shape, all alike in one call.
constexpr float kOnGround = 0.1f;

// A closed see-through shape at least this opaque, seen from outside, shows what is behind it
// through both its layers by (1 - alpha)² at most (1/16): its far layer is drawn as a solid, in
// its colour as laid over the sky, and hides what stands behind it; only its near layer is
// blended. The picture differs from blending both layers by that share of the difference between
// the sky and what is really behind (a few steps of 255), and a wide shape filling the view (an
// entry portal right in front of the camera) costs one blended layer instead of two.
constexpr float kSolidFarLayerAlpha = 0.75f;

// A software renderer draws the triangles handed to it on its own threads while the game goes on
// handing it more: the scene is handed over in parts of about this many triangles (and once the
// solids are all in), so its drawing starts early instead of after the last call. The slowest
// frames, a wide see-through shape filling the view, gain the most.
constexpr int kTrianglesPerHandover = 2000;

constexpr float kFogDensity = 0.008f;
// The sun stands high, a little to the west, so both faces of a fighter catch some light.
const glm::vec3 kLightDir = glm::normalize(glm::vec3(0.45f, -1.0f, 0.15f));

glm::vec3 ToGlm(Vec3 v) { return {v.x, v.y, v.z}; }

/// Whether the camera stands clear outside the box -0.5..0.5 that `model` places (which holds the
/// whole unit shape): farther from it than a few times the near clip, so the near plane cuts
/// nothing of the shape off in view.
bool SeenFromOutside(const glm::mat4& model, const CameraView& cam) {
    const glm::vec3 local = glm::vec3(glm::inverse(model) * glm::vec4(cam.position, 1));
    glm::vec3 outside;
    for (int axis = 0; axis < 3; ++axis)
        outside[axis] = std::max(std::abs(local[axis]) - 0.5f, 0.0f) * glm::length(glm::vec3(model[axis]));
    const float nearClip = cam.projection[3][2] / (cam.projection[2][2] - 1);  // of a perspective projection
    return glm::length(outside) > 4 * nearClip;
}

struct DrawItem {
    const void* mesh;
    glm::mat4 model;
    Color color;
    bool lit;
    float distance;
    bool closed = false;        // a closed shape: a solid's faces turned away from the camera are hidden anyway
    bool fogPerVertex = false;  // small or divided finely enough for it
    bool mark = false;          // a thin see-through mark drawn as one layer (kMarkThickness)
    bool onGround = false;      // a mark lying on the ground (kOnGround)
    bool nearFaces = false;     // a see-through shape's faces turned towards the camera only
    bool farFaces = false;      // only the faces turned away from the camera
    bool overSky = false;       // the solid far layer of a see-through shape (kSolidFarLayerAlpha)
    /// Faces turned one way are left out: a solid's hidden ones, a mark's far ones, or one layer
    /// of a see-through shape drawn as two.
    bool Culls(bool seeThrough) const { return seeThrough ? mark || nearFaces : closed; }
};

}  // namespace

SceneRenderer::~SceneRenderer() { Shutdown(); }

bool SceneRenderer::Init(std::string& error) {
    const char* headers[kPrograms] = {"#version 330 core\n", "#version 330 core\n#define FOG_PER_VERTEX\n"};
    for (int k = 0; k < kPrograms; ++k) {
        Program& p = programs_[k];
        p.id = BuildGlProgram(headers[k], kVertexShader, kFragmentShader, "shader", error);
        if (!p.id) return false;
        Uniforms& u = p.u;
        u.viewProj = glGetUniformLocation(p.id, "uViewProj");
        u.lightDir = glGetUniformLocation(p.id, "uLightDir");
        u.cameraPos = glGetUniformLocation(p.id, "uCameraPos");
        u.sky = glGetUniformLocation(p.id, "uSky");
        u.fogDensity = glGetUniformLocation(p.id, "uFogDensity");
    }
    glGenBuffers(1, &instanceVbo_);
    box_ = Upload(BuildBoxMesh());
    for (int level = 0; level < kRoundLevels; ++level) {
        spheres_[level] = Upload(BuildSphereMesh(kRoundSlices[level], SphereStacks(kRoundSlices[level])));
        cylinders_[level] = Upload(BuildCylinderMesh(kRoundSlices[level]));
        hemispheres_[level] = Upload(BuildHemisphereMesh(kRoundSlices[level], HemisphereStacks(kRoundSlices[level])));
        openCylinders_[level] = Upload(BuildCylinderMesh(kRoundSlices[level], false));
    }
    plane_ = Upload(BuildPlaneMesh());
    quad_ = Upload(BuildQuadMesh());
    return true;
}

SceneRenderer::Mesh SceneRenderer::Upload(const MeshData& data) {
    Mesh m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    // The instance columns: pointed at each batch's instances when it is drawn.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    for (int column = 0; column < kInstanceColumns; ++column) {
        const auto attribute = static_cast<GLuint>(kFirstInstanceAttribute + column);
        glEnableVertexAttribArray(attribute);
        glVertexAttribPointer(attribute, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<const void*>(static_cast<std::size_t>(column) * 4 * sizeof(float)));
        glVertexAttribDivisor(attribute, 1);
    }
    glBindVertexArray(0);
    m.indexCount = static_cast<int>(data.indices.size());
    return m;
}

void SceneRenderer::Free(Mesh& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m = Mesh{};
}

const SceneRenderer::Mesh& SceneRenderer::Divided(std::map<std::array<int, 3>, Mesh>& cache,
                                                 std::array<int, 3> divisions) {
    auto found = cache.find(divisions);
    if (found != cache.end()) return found->second;
    MeshData data = &cache == &dividedPlanes_ ? BuildPlaneMesh(divisions[0], divisions[2])
                                               : BuildBoxMesh(divisions[0], divisions[1], divisions[2]);
    return cache.emplace(divisions, Upload(data)).first->second;
}

void SceneRenderer::Shutdown() {
    for (Mesh* m : {&box_, &plane_, &quad_}) Free(*m);
    for (auto& [divisions, m] : dividedBoxes_) Free(m);
    for (auto& [divisions, m] : dividedPlanes_) Free(m);
    dividedBoxes_.clear();
    dividedPlanes_.clear();
    for (int level = 0; level < kRoundLevels; ++level) {
        Free(spheres_[level]);
        Free(cylinders_[level]);
        Free(hemispheres_[level]);
        Free(openCylinders_[level]);
    }
    for (Program& p : programs_) {
        if (p.id) glDeleteProgram(p.id);
        p = Program{};
    }
    if (instanceVbo_) glDeleteBuffers(1, &instanceVbo_);
    instanceVbo_ = 0;
}

void SceneRenderer::Draw(World& world, int viewportWidth, int viewportHeight) {
    drawnShapes_ = 0;
    glViewport(0, 0, viewportWidth, viewportHeight);
    glClearColor(skyColor.r, skyColor.g, skyColor.b, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!programs_[0].id || !programs_[1].id || viewportWidth <= 0 || viewportHeight <= 0) return;

    float aspect = static_cast<float>(viewportWidth) / static_cast<float>(viewportHeight);
    CameraView cam = MakeCameraView(FindDrawnCamera(world), aspect);

    const std::vector<ShapeRenderer*> shapes = world.FindObjectsOfType<ShapeRenderer>();
    // The ground's top: shadows lie on it, and marks on it are drawn first.
    float groundTop = 0;
    bool haveGround = false;
    for (ShapeRenderer* r : shapes) {
        if (!r->enabled() || !r->gameObject().CompareTag("Ground") || r->shape != ShapeRenderer::Shape::Box) continue;
        const Transform& t = r->transform();
        float top = t.position().y + r->center.y + r->size.y * t.localScale().y * 0.5f;
        groundTop = haveGround ? std::max(groundTop, top) : top;
        haveGround = true;
    }

    std::vector<DrawItem> opaque, blended;
    enum class Kind { Box, Sphere, Cylinder, Plane, Hemisphere, OpenCylinder };
    auto add = [&](Kind kind, const glm::mat4& model, Color color, bool lit) {
        glm::vec3 at(model[3]);
        float ax = glm::length(glm::vec3(model[0])), ay = glm::length(glm::vec3(model[1])),
              az = glm::length(glm::vec3(model[2]));
        // Every unit mesh fits the box -0.5..0.5, so half the sum of the axes bounds it.
        ScreenExtent extent = ExtentOnScreen(cam, at, 0.5f * (ax + ay + az), static_cast<float>(viewportHeight));
        if (!extent.inView) return;
        ++drawnShapes_;
        const float radius = 0.5f * (ax + ay + az);
        bool fogPerVertex = radius <= kFogPerVertexRadius;
        const Mesh* mesh = &box_;
        if (kind == Kind::Box && !fogPerVertex) {
            mesh = &Divided(dividedBoxes_, {DivisionsFor(ax), DivisionsFor(ay), DivisionsFor(az)});
            fogPerVertex = true;
        } else if (kind == Kind::Plane) {
            mesh = fogPerVertex ? &plane_ : &Divided(dividedPlanes_, {DivisionsFor(ax), 1, DivisionsFor(az)});
            fogPerVertex = true;
        } else if (kind != Kind::Box) {
            // The outline's radius on the screen picks the divisions: the cylinder's is its round
            // side, the sphere's its widest axis.
            const bool ball = kind == Kind::Sphere || kind == Kind::Hemisphere;
            float round = 0.5f * (ball ? std::max({ax, ay, az}) : std::max(ax, az));
            float pixels = extent.pixelRadius * round / (0.5f * (ax + ay + az));
            int level = RoundLevelFor(pixels);
            switch (kind) {
                case Kind::Sphere: mesh = &spheres_[level]; break;
                case Kind::Hemisphere: mesh = &hemispheres_[level]; break;
                case Kind::Cylinder: mesh = &cylinders_[level]; break;
                default: mesh = &openCylinders_[level]; break;
            }
        }
        DrawItem item{mesh, model, color, lit, glm::length(at - cam.position)};
        item.closed = kind != Kind::Plane;
        item.fogPerVertex = fogPerVertex;
        const bool seeThrough = color.a < 0.999f;
        item.mark = seeThrough && (kind == Kind::Box || kind == Kind::Cylinder) && std::min({ax, ay, az}) <= kMarkThickness;
        item.onGround = item.mark && haveGround && std::abs(at.y - groundTop) <= kOnGround;
        if (seeThrough && item.closed && !item.mark && color.a >= kSolidFarLayerAlpha && SeenFromOutside(model, cam)) {
            DrawItem far = item;
            far.farFaces = true;
            far.overSky = true;
            opaque.push_back(far);
            item.nearFaces = true;
        }
        (seeThrough ? blended : opaque).push_back(item);
    };
    // Billboards sort by their canvas, so a bar's fill always follows its own backing.
    auto addBillboard = [&](const glm::mat4& model, Color color, float distance) {
        DrawItem item{&quad_, model, color, false, distance};
        item.fogPerVertex = true;
        blended.push_back(item);
    };

    auto addShape = [&](ShapeRenderer::Shape shape, const glm::mat4& m, glm::vec3 size, Color color) {
        switch (shape) {
            case ShapeRenderer::Shape::Box: add(Kind::Box, glm::scale(m, size), color, true); break;
            case ShapeRenderer::Shape::Sphere: add(Kind::Sphere, glm::scale(m, size), color, true); break;
            case ShapeRenderer::Shape::Cylinder: add(Kind::Cylinder, glm::scale(m, size), color, true); break;
            case ShapeRenderer::Shape::Plane: add(Kind::Plane, glm::scale(m, size), color, true); break;
            case ShapeRenderer::Shape::Capsule: {
                // A capsule is a cylinder between two end spheres as wide as the body. A solid one
                // hides the inner halves of its ends and the cylinder's caps: it is drawn as an
                // open cylinder between two half spheres (the lower one mirrored).
                float d = std::min(size.x, size.z);
                float body = std::max(size.y - d, 0.0f);
                if (color.a >= 0.999f) {
                    if (body > 0) add(Kind::OpenCylinder, glm::scale(m, {size.x, body, size.z}), color, true);
                    for (float end : {-0.5f, 0.5f})
                        add(Kind::Hemisphere, glm::scale(glm::translate(m, {0, end * body, 0}), {size.x, 2 * end * d, size.z}),
                            color, true);
                    break;
                }
                if (body > 0) add(Kind::Cylinder, glm::scale(m, {size.x, body, size.z}), color, true);
                for (float end : {-0.5f, 0.5f})
                    add(Kind::Sphere, glm::scale(glm::translate(m, {0, end * body, 0}), {size.x, d, size.z}), color, true);
                break;
            }
        }
    };
    for (ShapeRenderer* r : shapes) {
        if (!r->enabled()) continue;
        glm::mat4 m = WorldMatrix(r->transform()) * glm::translate(glm::mat4(1), ToGlm(r->center));
        addShape(r->shape, m, ToGlm(r->size), r->color);
    }

    // Trails, blinks, bullets and blasts that have no shape of their own.
    for (const EffectShape& e : effects_.Collect(world)) {
        glm::mat4 m = glm::translate(glm::mat4(1), ToGlm(e.position)) *
                      glm::mat4_cast(glm::quat(e.rotation.w, e.rotation.x, e.rotation.y, e.rotation.z));
        addShape(e.shape, m, ToGlm(e.size), e.color);
    }

    // A soft shadow under each fighter shows where it stands, and how high it jumps. It is drawn
    // as one layer (a thin mark), as dark as two layers of 0.35.
    for (GameObject* f : world.FindGameObjectsWithTag("Player")) {
        Vec3 p = f->transform().position();
        float height = std::max(p.y - groundTop, 0.0f);
        float fade = std::clamp(1.0f - height / 6.0f, 0.15f, 1.0f);
        glm::mat4 m = glm::translate(glm::mat4(1), {p.x, groundTop + 0.02f, p.z});
        const float layer = 0.35f * fade;
        add(Kind::Cylinder, glm::scale(m, {1.0f, 0.01f, 1.0f}), Color{0, 0, 0, 1 - (1 - layer) * (1 - layer)}, false);
    }

    // World-space canvases face the camera; an image shows its fill over a dark backing.
    for (Canvas* c : world.FindObjectsOfType<Canvas>()) {
        if (!c->enabled() || c->renderMode != Canvas::Mode::WorldSpace) continue;
        glm::vec3 origin = ToGlm(c->transform().position());
        for (const WorldCanvasQuad& q : LayoutWorldCanvas(*c)) {
            auto billboard = [&](glm::vec3 center, float w, float h) {
                glm::mat4 m(1);
                m[0] = glm::vec4(cam.right * w, 0);
                m[1] = glm::vec4(cam.up * h, 0);
                m[2] = glm::vec4(cam.forward, 0);
                m[3] = glm::vec4(center, 1);
                return m;
            };
            glm::vec3 center = origin + cam.right * q.center.x + cam.up * q.center.y;
            float distance = glm::length(center - cam.position);
            constexpr float kBorder = 0.04f;
            addBillboard(billboard(center, q.size.x + kBorder, q.size.y + kBorder), Color{0.05f, 0.05f, 0.05f, 0.7f},
                         distance + 1e-3f);
            float fill = q.image->fillAmount();
            if (fill > 0) {
                glm::vec3 left = center - cam.right * (q.size.x * 0.5f);
                // Nudged towards the camera so the fill never fights the backing for depth.
                glm::vec3 fillCenter = left + cam.right * (q.size.x * fill * 0.5f) - cam.forward * 0.01f;
                addBillboard(billboard(fillCenter, q.size.x * fill, q.size.y), q.image->color, distance);
            }
        }
    }

    glm::mat4 vp = cam.ViewProjection();
    for (const Program& p : programs_) {
        glUseProgram(p.id);
        glUniformMatrix4fv(p.u.viewProj, 1, GL_FALSE, glm::value_ptr(vp));
        glUniform3fv(p.u.lightDir, 1, glm::value_ptr(kLightDir));
        glUniform3fv(p.u.cameraPos, 1, glm::value_ptr(cam.position));
        glUniform3f(p.u.sky, skyColor.r, skyColor.g, skyColor.b);
        glUniform1f(p.u.fogDensity, kFogDensity);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    // The view turns the world's handedness over, and so does a mirroring scale: either one
    // flips which winding faces the camera.
    const bool viewMirrors = glm::determinant(glm::mat3(cam.view)) < 0;
    // Shapes that draw alike (one mesh, one program, the same faces hidden) go out in one call,
    // each an instance with its own place and colour. A software renderer spends on every call
    // about what it spends on a small shape's pixels.
    struct Batch {
        const Mesh* mesh;
        int program;
        bool cull, mark;
        GLenum front;
        int first, count;  // instances
    };
    std::vector<Batch> batches;
    instances_.clear();
    auto keyOf = [&](const DrawItem& it, bool cull) {
        GLenum front = GL_CCW;
        // The far faces alone: the winding that faces the camera is turned over.
        if (cull) front = ((glm::determinant(glm::mat3(it.model)) < 0) != viewMirrors) != it.farFaces ? GL_CW : GL_CCW;
        return Batch{static_cast<const Mesh*>(it.mesh), it.fogPerVertex ? 1 : 0, cull, it.mark, front, 0, 0};
    };
    auto same = [](const Batch& a, const Batch& b) {
        return a.mesh == b.mesh && a.program == b.program && a.cull == b.cull && a.mark == b.mark && a.front == b.front;
    };
    auto addInstance = [&](const DrawItem& it) {
        glm::mat3 linear(it.model);
        glm::mat3 normalMat = glm::transpose(glm::inverse(linear));
        Instance in;
        std::memcpy(in.model, glm::value_ptr(it.model), sizeof in.model);
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) in.normal[c * 4 + r] = normalMat[c][r];
            in.normal[c * 4 + 3] = 0;
        }
        in.normal[3] = it.lit ? 1.0f : 0.0f;
        in.normal[7] = it.overSky ? 1.0f : 0.0f;
        in.color[0] = it.color.r, in.color[1] = it.color.g, in.color[2] = it.color.b, in.color[3] = it.color.a;
        instances_.push_back(in);
    };

    // Solids nearest first, so what stands behind them fails the depth test before it is shaded:
    // each batch goes out when its nearest shape's turn comes, with every shape like it.
    std::stable_sort(opaque.begin(), opaque.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.distance < b.distance; });
    {
        std::vector<Batch> keys;
        std::vector<int> batchOf(opaque.size());
        for (std::size_t k = 0; k < opaque.size(); ++k) {
            Batch key = keyOf(opaque[k], opaque[k].Culls(false));
            auto found = std::find_if(keys.begin(), keys.end(), [&](const Batch& b) { return same(b, key); });
            batchOf[k] = static_cast<int>(found - keys.begin());
            if (found == keys.end()) keys.push_back(key);
        }
        std::vector<std::vector<int>> members(keys.size());
        for (std::size_t k = 0; k < opaque.size(); ++k) members[static_cast<std::size_t>(batchOf[k])].push_back(static_cast<int>(k));
        for (std::size_t b = 0; b < keys.size(); ++b) {
            Batch batch = keys[b];
            batch.first = static_cast<int>(instances_.size());
            for (int k : members[b]) addInstance(opaque[static_cast<std::size_t>(k)]);
            batch.count = static_cast<int>(instances_.size()) - batch.first;
            batches.push_back(batch);
        }
    }
    const std::size_t opaqueBatches = batches.size();
    // See-through shapes farthest first, in that order, but the marks on the ground before all of
    // them: only neighbours in it that draw alike share a call. Every face is drawn (the far side
    // shows through the near one), but for the thin marks, drawn as one layer, and the near layer
    // of a shape whose far layer went out with the solids.
    std::stable_sort(blended.begin(), blended.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
    std::stable_partition(blended.begin(), blended.end(), [](const DrawItem& it) { return it.onGround; });
    for (const DrawItem& it : blended) {
        Batch key = keyOf(it, it.Culls(true));
        if (batches.size() == opaqueBatches || !same(batches.back(), key)) {
            key.first = static_cast<int>(instances_.size());
            batches.push_back(key);
        }
        addInstance(it);
        ++batches.back().count;
    }

    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances_.size() * sizeof(Instance)), instances_.data(),
                 GL_STREAM_DRAW);
    int culling = -1;  // -1 unknown, 0 off, 1 on
    GLenum frontFace = 0;
    int used = -1;
    bool offset = false;
    glPolygonOffset(-1.0f, -4.0f);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    int waiting = 0;  // triangles handed over since the renderer last started drawing
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        if (waiting >= kTrianglesPerHandover || (b == opaqueBatches && waiting > 0)) {
            glFlush();
            waiting = 0;
        }
        if (b == opaqueBatches) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        if (batch.cull != (culling == 1)) {
            batch.cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
            culling = batch.cull ? 1 : 0;
        }
        if (batch.cull && batch.front != frontFace) glFrontFace(frontFace = batch.front);
        if (batch.mark != offset) (offset = batch.mark) ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
        if (batch.program != used) glUseProgram(programs_[used = batch.program].id);
        glBindVertexArray(batch.mesh->vao);
        // The instance columns of this batch.
        const std::size_t base = static_cast<std::size_t>(batch.first) * sizeof(Instance);
        for (int column = 0; column < kInstanceColumns; ++column)
            glVertexAttribPointer(static_cast<GLuint>(kFirstInstanceAttribute + column), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<const void*>(base + static_cast<std::size_t>(column) * 4 * sizeof(float)));
        glDrawElementsInstanced(GL_TRIANGLES, batch.mesh->indexCount, GL_UNSIGNED_INT, nullptr, batch.count);
        waiting += batch.mesh->indexCount / 3 * batch.count;
    }
    drawCalls_ = static_cast<int>(batches.size());
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glBindVertexArray(0);
    glUseProgram(0);
    // A software renderer starts drawing the scene now, while the HUD is being laid out.
    glFlush();
}

}  // namespace vantrel::client::window
