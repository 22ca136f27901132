#pragma once
// Draws a World's 3D scene with OpenGL 3.3: every active object with an enabled ShapeRenderer as
// a simple lit mesh in its colour (world transform with scale), seen through the drawn camera,
// over a sky colour, with a soft shadow under each fighter; and every world-space canvas (the
// health bars above the fighters) as a camera-facing billboard. Shapes wholly outside the view
// are skipped, round ones are divided only as finely as their size on the screen needs, and
// large boxes and planes are divided into cells a few metres wide so their fog is right.
//
// Main thread only, with the window's GL context current. Owns its GL objects.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/window/effect_art.h"
#include "client/window/shape_meshes.h"
#include "engine/ui.h"

namespace vantrel {
class World;
}

namespace vantrel::client::window {

class SceneRenderer {
public:
    SceneRenderer() = default;
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    /// Builds the shader and meshes. False with `error` set when the GL driver refuses them.
    bool Init(std::string& error);
    /// Frees the GL objects; the context must still be current. Safe to call twice.
    void Shutdown();

    /// Clears the viewport (pixels of the drawable) to the sky and draws the scene.
    void Draw(World& world, int viewportWidth, int viewportHeight);

    Color skyColor{0.56f, 0.72f, 0.88f, 1};
    /// Shapes drawn by the last Draw, for tests and the frame report.
    int drawnShapes() const { return drawnShapes_; }
    /// Draw calls the last Draw made (shapes that draw alike share one).
    int drawCalls() const { return drawCalls_; }

private:
    struct Mesh {
        unsigned vao = 0, vbo = 0, ebo = 0;
        int indexCount = 0;
    };
    struct Uniforms {
        int viewProj = -1, lightDir = -1, cameraPos = -1, sky = -1, fogDensity = -1;
    };
    /// One shape of a call: its model matrix, its normals' matrix (3 columns, the first one's w
    /// 1 when lit) and its colour, as vertex attributes kFirstInstanceAttribute on.
    struct Instance {
        float model[16];
        float normal[12];
        float color[4];
    };
    static constexpr int kFirstInstanceAttribute = 2;
    static constexpr int kInstanceColumns = 8;
    Mesh Upload(const MeshData& data);
    void Free(Mesh& m);
    /// The box or plane (whichever `cache` holds) divided into cells along x, y and z, made on
    /// first use.
    const Mesh& Divided(std::map<std::array<int, 3>, Mesh>& cache, std::array<int, 3> divisions);

    // 0: fog per pixel (large round shapes), 1: fog per vertex (the rest).
    static constexpr int kPrograms = 2;
    struct Program {
        unsigned id = 0;
        Uniforms u;
    };
    Program programs_[kPrograms];
    Mesh box_, plane_, quad_;
    Mesh spheres_[kRoundLevels], cylinders_[kRoundLevels];  // coarse to fine
    // A solid capsule: a cylinder without caps between two half spheres.
    Mesh hemispheres_[kRoundLevels], openCylinders_[kRoundLevels];
    std::map<std::array<int, 3>, Mesh> dividedBoxes_, dividedPlanes_;
    int drawnShapes_ = 0, drawCalls_ = 0;
    unsigned instanceVbo_ = 0;
    std::vector<Instance> instances_;
    EffectArt effects_;
};

}  // namespace vantrel::client::window
