// The window's picture of the scene itself, drawn from small worlds made here: a marked disc
// lying on the ground must show as one even colour, not in stripes where it fights the ground
// for depth; a nearly opaque see-through shape shows what is behind it through both its layers
// and what is inside it through one. VANTREL_KEEP_SCREENS=1 keeps the pictures to look at.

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
#include "common/offscreen_window.h"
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

class SceneScreens : public vantrel::testing::OffscreenWindowTest {
protected:
    /// Opens the window at `width` × `height`.
    void Open(int width, int height) {
        window::WindowConfig wc;
        wc.width = width;
        wc.height = height;
        wc.vsync = false;
        std::string error;
        ASSERT_TRUE(win.Open(wc, error)) << error;
    }
    /// Draws `w` (no HUD) and reads the picture back from the file `name`.png.
    void Shoot(World& w, const std::string& name, Picture& p) {
        window::HudLayout layout;
        win.Render(w, layout, {}, 1.0f / 60);
        const fs::path shot = dir / (name + ".png");
        std::string error;
        ASSERT_TRUE(win.WriteScreenshot(shot.string(), error)) << error;
        win.Present();
        ASSERT_TRUE(p.Load(shot));
    }
    window::GameWindow win;
};

TEST_F(SceneScreens, AMarkLyingOnTheGroundShowsInOneEvenColour) {
    ASSERT_NO_FATAL_FAILURE(Open(640, 360));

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
        Picture p;
        ASSERT_NO_FATAL_FAILURE(Shoot(w, c.name, p));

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
}

TEST_F(SceneScreens, ANearlyOpaqueSeeThroughShapeShowsTheWorldThroughBothLayersAndItsInsideThroughOne) {
    ASSERT_NO_FATAL_FAILURE(Open(320, 180));
    const Color glass{0, 0, 1, 0.8f};  // blue, no red or green of its own
    // Seen from outside, in front of the sky: a green block inside the glass shows through its near
    // layer alone, the sky beside the block through both. Seen from inside the glass: a black wall
    // outside shows through its one layer, not through anything laid over the sky.
    const struct {
        const char* name;
        Vec3 glassAt, glassSize;
        bool blockInside;
        int redAt[2];  // a pixel (fractions of the width and height x 1000) and its most red
        int most;
        int greenAt[2];  // a pixel of the block and its least green (0: no block)
        int least;
    } cases[] = {
        {"from outside", {0, 1, 6}, {5, 4, 1.2f}, true, {350, 500}, 18, {500, 500}, 20},
        {"from inside", {0, 1, 2}, {6, 6, 6}, false, {500, 500}, 14, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        AddShape(w, "Glass", ShapeRenderer::Shape::Box, c.glassAt, c.glassSize, glass);
        if (c.blockInside) {
            AddShape(w, "Block", ShapeRenderer::Shape::Box, c.glassAt, {0.6f, 0.6f, 0.6f}, Color{0, 1, 0, 1});
        } else {
            AddShape(w, "Wall", ShapeRenderer::Shape::Box, {0, 1, 7}, {20, 20, 0.5f}, Color{0, 0, 0, 1});
        }
        GameObject* eye = w.CreateObject("Camera");
        eye->transform().SetLocalPosition({0, 1, 0});
        eye->AddComponent<Camera>();
        Picture p;
        ASSERT_NO_FATAL_FAILURE(Shoot(w, c.name, p));
        auto at = [&](const int where[2]) { return p.At(where[0] * p.width / 1000, where[1] * p.height / 1000); };
        EXPECT_GT(at(c.redAt)[2], 100) << "the glass does not show";
        EXPECT_LE(at(c.redAt)[0], c.most) << "too much of the sky's red comes through";
        if (c.least) {
            EXPECT_GE(at(c.greenAt)[1], c.least) << "the block inside is hidden as if behind two layers";
        }
    }
}

TEST_F(SceneScreens, ASkyFrameBetweenTwoOthersLeavesNoGhostInTheDepth) {
    ASSERT_NO_FATAL_FAILURE(Open(320, 180));
    // A near red wall on the left in frame 1; nothing at all in frame 2 (the sky everywhere); a
    // green wall farther off in frame 3, where the red one stood. The green wall must show: what
    // frame 1 drew must not hide anything two frames later.
    World w;
    GameObject* near = AddShape(w, "Near", ShapeRenderer::Shape::Box, {-3, 1, 4}, {6, 10, 0.5f}, Color{1, 0, 0, 1});
    GameObject* far = AddShape(w, "Far", ShapeRenderer::Shape::Box, {-3, 1, 12}, {18, 30, 1}, Color{0, 1, 0, 1});
    GameObject* eye = w.CreateObject("Camera");
    eye->transform().SetLocalPosition({0, 1, 0});
    eye->AddComponent<Camera>();
    const struct {
        bool nearShown, farShown;
    } frames[] = {{true, false}, {false, false}, {false, true}, {false, false}, {true, false}, {false, false}, {false, true}};
    int n = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(++n);
        near->GetComponent<ShapeRenderer>()->SetEnabled(f.nearShown);
        far->GetComponent<ShapeRenderer>()->SetEnabled(f.farShown);
        Picture p;
        ASSERT_NO_FATAL_FAILURE(Shoot(w, "sky" + std::to_string(n), p));
        const unsigned char* left = p.At(p.width / 5, p.height / 2);
        if (f.farShown) {
            EXPECT_GT(left[1], left[0] + 60) << "the far wall is hidden by an earlier frame";
        }
        if (f.nearShown) {
            EXPECT_GT(left[0], left[1] + 60) << "the near wall does not show";
        }
    }
}

TEST_F(SceneScreens, WhatAnEarlierFrameDrewHidesNothingOfALaterOne) {
    ASSERT_NO_FATAL_FAILURE(Open(320, 180));
    // A green wall far off fills the view; a red one near the camera covers its left half in
    // every other frame. A frame without the near wall shows green where the frame before had
    // it, and a frame with it hides the far wall behind it, whichever frame it is.
    World w;
    AddShape(w, "Far", ShapeRenderer::Shape::Box, {0, 1, 12}, {60, 40, 1}, Color{0, 1, 0, 1});
    GameObject* near = AddShape(w, "Near", ShapeRenderer::Shape::Box, {-3, 1, 4}, {6, 10, 0.5f}, Color{1, 0, 0, 1});
    GameObject* eye = w.CreateObject("Camera");
    eye->transform().SetLocalPosition({0, 1, 0});
    eye->AddComponent<Camera>();
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const bool withNear = frame % 2 == 1;
        near->GetComponent<ShapeRenderer>()->SetEnabled(withNear);
        Picture p;
        ASSERT_NO_FATAL_FAILURE(Shoot(w, "frame" + std::to_string(frame), p));
        const unsigned char* left = p.At(p.width / 5, p.height / 2);
        const unsigned char* right = p.At(p.width * 4 / 5, p.height / 2);
        EXPECT_GT(right[1], right[0] + 60) << "the far wall does not show on the right";
        if (withNear) {
            EXPECT_GT(left[0], left[1] + 60) << "the near wall does not hide the far one";
        } else {
            EXPECT_GT(left[1], left[0] + 60) << "the near wall of the frame before still hides the far one";
        }
    }
}

}  // namespace
}  // namespace vantrel::client
