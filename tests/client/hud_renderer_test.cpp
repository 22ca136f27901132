// The HUD kept in a picture of its own between frames: laid over the scene it must give the
// picture that painting every triangle straight over the scene gives, frame after frame, while
// parts of the HUD change; and a frame paints again only the tiles whose triangles changed.

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/window/game_window.h"
#include "client/window/hud_renderer.h"
#include "client/window/windowed_match.h"
#include "common/offscreen_window.h"

namespace vantrel::client::window {
namespace {

TEST(MarkedTileRects, MarkedTilesBecomeFewRectanglesCutAtTheEdge) {
    // 4 × 3 tiles of 10 pixels on a 35 × 25 framebuffer; rows from the bottom.
    const struct {
        const char* what;
        std::vector<int> marks;
        std::vector<PixelRect> rects;
    } cases[] = {
        {"nothing", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"one tile", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{10, 0, 20, 10}}},
        {"a run in a row", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{10, 0, 30, 10}}},
        {"the same run over two rows", {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}, {{10, 0, 30, 20}}},
        {"two runs in a row", {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0, 10, 10}, {20, 0, 35, 10}}},
        {"runs that differ stay apart", {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {{0, 0, 20, 10}, {0, 10, 10, 20}}},
        {"a run broken by an empty row", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {{0, 0, 10, 10}, {0, 20, 10, 25}}},
        {"everything", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {{0, 0, 35, 25}}},
    };
    for (const auto& c : cases) {
        std::vector<bool> marks(c.marks.begin(), c.marks.end());
        std::vector<PixelRect> got = MarkedTileRects(marks, 4, 3, 10, 35, 25);
        auto order = [](const PixelRect& a, const PixelRect& b) {
            return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
        };
        std::sort(got.begin(), got.end(), order);
        std::vector<PixelRect> want = c.rects;
        std::sort(want.begin(), want.end(), order);
        EXPECT_EQ(got, want) << c.what;
    }
}

class KeptHudPicture : public ::testing::Test {
protected:
    static constexpr int kW = 320, kH = 200;
    void SetUp() override {
        std::string why;
        if (!vantrel::testing::UseOffscreenWindow(why)) GTEST_SKIP() << "no offscreen OpenGL here: " << why;
        WindowConfig wc;
        wc.width = kW;
        wc.height = kH;
        wc.vsync = false;
        std::string error;
        ASSERT_TRUE(win.Open(wc, error)) << error;
        ASSERT_TRUE(kept.Init(error)) << error;
        ASSERT_TRUE(straight.Init(error)) << error;
        straight.keepPicture = false;
    }
    void TearDown() override {
        kept.Shutdown();
        straight.Shutdown();
    }
    /// One HUD frame drawn by `paint`, through the kept picture and straight, each over the same
    /// background; returns the largest difference of a colour channel between the two pictures.
    int Frame(const std::function<void(ImDrawList*)>& paint, float background) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kW, kH);
        io.DisplayFramebufferScale = ImVec2(1, 1);
        io.DeltaTime = 1.0f / 60;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        paint(ImGui::GetBackgroundDrawList());
        ImGui::Render();
        std::vector<unsigned char> pictures[2];
        HudRenderer* renderers[2] = {&kept, &straight};
        for (int k = 0; k < 2; ++k) {
            glViewport(0, 0, kW, kH);
            glClearColor(background, 0.5f, 1 - background, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            renderers[k]->Render(*ImGui::GetDrawData(), kW, kH);
            pictures[k].resize(static_cast<std::size_t>(kW * kH * 3));
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pictures[k].data());
        }
        int worst = 0;
        for (std::size_t i = 0; i < pictures[0].size(); ++i) worst = std::max(worst, std::abs(pictures[0][i] - pictures[1][i]));
        // Something was drawn at all: the HUD differs somewhere from the bare background of the
        // bottom-left corner.
        int ink = 0;
        for (std::size_t i = 0; i < pictures[1].size(); i += 3) ink += pictures[1][i + 1] != pictures[1][1];
        EXPECT_GT(ink, 0);
        return worst;
    }
    GameWindow win;
    HudRenderer kept, straight;
};

/// A small HUD: a list of overlapping see-through panels, a clock, a stick with its knob, a
/// button with an outline, and a text clipped to a box.
void PaintHud(ImDrawList* dl, const std::string& clock, float knobX, ImU32 tint) {
    dl->AddRectFilled({10, 10}, {150, 60}, IM_COL32(120, 20, 10, 140), 8);
    dl->AddRectFilled({20, 40}, {140, 90}, IM_COL32(0, 20, 60, 115), 8);
    dl->AddText({60, 15}, IM_COL32(255, 255, 255, 255), "ATTACKER");
    dl->AddText({140, 100}, IM_COL32(255, 255, 255, 230), clock.c_str());
    dl->AddCircleFilled({60, 150}, 40, IM_COL32(30, 30, 40, 90), 48);
    dl->AddCircle({60, 150}, 40, IM_COL32(255, 255, 255, 150), 48, 3);
    dl->AddCircleFilled({knobX, 150}, 15, IM_COL32(255, 255, 255, 190), 32);
    dl->AddRectFilled({230, 120}, {300, 190}, tint, 18);
    dl->AddRect({230, 120}, {300, 190}, IM_COL32(255, 255, 255, 180), 18, 0, 2);
    dl->PushClipRect({240, 20}, {280, 40});
    dl->AddText({232, 22}, IM_COL32(255, 220, 120, 255), "clipped text");
    dl->PopClipRect();
}

TEST_F(KeptHudPicture, GivesTheStraightPictureAndPaintsAgainOnlyWhatChanged) {
    const ImU32 face = IM_COL32(200, 200, 220, 170);
    // The first frame has no frame before it to show the HUD holds still: painted straight.
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "01:30", 60, face); }, 0.2f), 2);
    EXPECT_TRUE(kept.lastFrame().straight);
    // The same HUD again: painted whole into the kept picture, which is laid over the scene.
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "01:30", 60, face); }, 0.3f), 2);
    EXPECT_FALSE(kept.lastFrame().straight);
    const int covered = kept.lastFrame().tilesLaid;
    EXPECT_GT(covered, 0);
    EXPECT_EQ(kept.lastFrame().tilesRepainted, covered);
    // Laid only where the triangles reach, not over every pixel of their tiles.
    EXPECT_LT(kept.lastFrame().pixelsLaid, covered * HudRenderer::kTile * HudRenderer::kTile * 3 / 4);
    // Unchanged over a new scene: nothing painted again.
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "01:30", 60, face); }, 0.7f), 2);
    EXPECT_FALSE(kept.lastFrame().straight);
    EXPECT_EQ(kept.lastFrame().tilesRepainted, 0);
    EXPECT_EQ(kept.lastFrame().tilesLaid, covered);
    // The clock ticks, then the knob moves, then a button lights: only their tiles again.
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "01:29", 60, face); }, 0.7f), 2);
    EXPECT_FALSE(kept.lastFrame().straight);
    EXPECT_GT(kept.lastFrame().tilesRepainted, 0);
    EXPECT_LT(kept.lastFrame().tilesRepainted, covered / 2);
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "01:29", 80, face); }, 0.4f), 2);
    EXPECT_GT(kept.lastFrame().tilesRepainted, 0);
    EXPECT_LT(kept.lastFrame().tilesRepainted, covered / 2);
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "01:29", 80, IM_COL32(255, 215, 80, 215)); }, 0.4f), 2);
    EXPECT_GT(kept.lastFrame().tilesRepainted, 0);
    // A full-screen tint over everything, fading: straight while it changes.
    for (int alpha : {120, 100, 80}) {
        EXPECT_LE(Frame([&](ImDrawList* dl) {
                      PaintHud(dl, "01:29", 80, face);
                      dl->AddRectFilled({0, 0}, {kW, kH}, IM_COL32(255, 0, 0, alpha));
                  }, 0.5f),
                  2);
        EXPECT_TRUE(kept.lastFrame().straight) << alpha;
    }
    // A HUD that lost an element: its tiles are no longer laid over the scene.
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "", 80, face); }, 0.5f), 2);
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "", 80, face); }, 0.6f), 2);
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "01:28", 80, face); }, 0.6f), 2);
    EXPECT_LE(Frame([&](ImDrawList* dl) { PaintHud(dl, "", 80, face); }, 0.6f), 2);
    EXPECT_FALSE(kept.lastFrame().straight);
    EXPECT_LT(kept.lastFrame().tilesLaid, covered) << "the clock's tiles are still laid over the scene";
}

}  // namespace
}  // namespace vantrel::client::window
