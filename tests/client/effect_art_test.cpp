#include "client/window/effect_art.h"

#include <gtest/gtest.h>

#include "fighter/player_controller.h"
#include "fighter/solo_arena.h"

namespace vantrel::client::window {
namespace {

using testing::SoloArena;

int Count(const std::vector<EffectShape>& shapes, ShapeRenderer::Shape s) {
    int n = 0;
    for (const auto& e : shapes) n += e.shape == s;
    return n;
}

TEST(EffectArt, SpeedTrailFollowsTheRunAndTheBlinkFlashesWhileItPlays) {
    SoloArena a;
    EffectArt art;
    EXPECT_TRUE(art.Collect(*a.w).empty());
    a.pc->trail->trailOn = true;
    for (int i = 0; i < 20; ++i) {
        a.body().SetPosition(Vec3{0.3f * static_cast<float>(i), 0, 0});
        a.Step(3);
        art.Collect(*a.w);
    }
    auto shapes = art.Collect(*a.w);
    ASSERT_EQ(Count(shapes, ShapeRenderer::Shape::Capsule), EffectArt::kTrailGhosts);
    // Ghosts lie behind the fighter and fade with age.
    EXPECT_LT(shapes.back().position.x, shapes.front().position.x);
    EXPECT_LT(shapes.back().color.a, shapes.front().color.a);
    a.pc->trail->trailOn = false;
    EXPECT_TRUE(art.Collect(*a.w).empty());

    a.pc->teleportFX->Play();
    EXPECT_EQ(Count(art.Collect(*a.w), ShapeRenderer::Shape::Sphere), 1);
    a.Seconds(0.4);
    EXPECT_TRUE(art.Collect(*a.w).empty());
}

}  // namespace
}  // namespace vantrel::client::window
