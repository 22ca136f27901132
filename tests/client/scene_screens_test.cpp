// The window's picture of the scene itself, drawn from a small world made here: a marked disc
// lying on the ground must show as one even colour, not in stripes where it fights the ground
// for depth. VANTREL_KEEP_SCREENS=1 keeps the pictures to look at.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "client/window/game_window.h"
#include "client/window/hud_layout.h"
#include "client/window/windowed_match.h"
#include "engine/game_object.h"
#include "engine/scene_components.h"
#include "engine/world.h"
#include "picture.h"

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;

using testing::Picture;

GameObject* AddShape(World& w, const char* name, ShapeRenderer::Shape shape, Vec3 at, Vec3 size, Color color) {
    GameObject* g = w.CreateObject(name);
    g->transform().SetLocalPosition(at);
    auto* r = g->AddComponent<ShapeRenderer>();
    r->shape = shape;
    r->size = size;
    r->color = color;
    return g;
}

TEST(SceneScreens, AMarkLyingOnTheGroundShowsInOneEvenColour) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    std::string why;
    if (!WindowAvailable(&why)) GTEST_SKIP() << "no offscreen OpenGL here: " << why;
    const fs::path dir = fs::temp_directory_path() / ("vantrel-scene-" + std::to_string(getpid()));
    fs::create_directories(dir);

    window::GameWindow win;
    window::WindowConfig wc;
    wc.width = 640;
    wc.height = 360;
    wc.vsync = false;
    std::string error;
    ASSERT_TRUE(win.Open(wc, error)) << error;

    // A spawn mark as the arenas lay it (its bottom face on the ground's top), a flat box mark
    // the same way, and a mark seen from low down, where depth is coarsest.
    const struct {
        const char* name;
        ShapeRenderer::Shape shape;
        float cameraHeight;
    } cases[] = {{"disc", ShapeRenderer::Shape::Cylinder, 3.0f},
                 {"box", ShapeRenderer::Shape::Box, 3.0f},
                 {"disc seen from low", ShapeRenderer::Shape::Cylinder, 1.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        GameObject* ground = AddShape(w, "Ground", ShapeRenderer::Shape::Box, {0, -0.5f, 0}, {60, 1, 60},
                                      Color{0.85f, 0.78f, 0.6f, 1});
        ground->SetTag("Ground");
        AddShape(w, "Mark", c.shape, {0, 0.01f, 0}, {2, 0.02f, 2}, Color{0.9f, 0.25f, 0.2f, 0.6f});
        GameObject* eye = w.CreateObject("Camera");
        const float back = 5.0f;
        eye->transform().SetLocalPosition({0, c.cameraHeight, -back});
        eye->transform().SetLocalRotation(
            Quat::Euler(std::atan2(c.cameraHeight, back) * 57.29578f, 0, 0));  // looking at the mark's middle
        eye->AddComponent<Camera>();

        window::HudLayout layout;
        win.Render(w, layout, {}, 1.0f / 60);
        const fs::path shot = dir / (std::string(c.name) + ".png");
        ASSERT_TRUE(win.WriteScreenshot(shot.string(), error)) << error;
        win.Present();
        Picture p;
        ASSERT_TRUE(p.Load(shot));

        // The middle of the picture lies well inside the mark: every pixel there is the same red.
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int y = p.height / 2 - 6; y < p.height / 2 + 6; ++y)
            for (int x = p.width / 2 - 40; x < p.width / 2 + 40; ++x)
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], static_cast<int>(p.At(x, y)[k]));
                    hi[k] = std::max(hi[k], static_cast<int>(p.At(x, y)[k]));
                }
        const unsigned char* mid = p.At(p.width / 2, p.height / 2);
        EXPECT_GT(mid[0], mid[1] + 60) << "the mark's red does not show";
        for (int k = 0; k < 3; ++k) EXPECT_LE(hi[k] - lo[k], 6) << "channel " << k << " varies across the mark";
    }
    std::error_code ec;
    if (!std::getenv("VANTREL_KEEP_SCREENS")) fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vantrel::client
