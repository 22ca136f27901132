#include "client/window/hud_painter.h"

#include <gtest/gtest.h>

namespace vantrel::client::window {
namespace {

// The window blends a fill into the picture by its alpha: picture = fill·a + picture·(1 − a).
Color Blend(Color picture, Color fill) {
    auto ch = [&](float p, float f) { return f * fill.a + p * (1 - fill.a); };
    return {ch(picture.r, fill.r), ch(picture.g, fill.g), ch(picture.b, fill.b), 1};
}

// A button's face and its dark backing are painted as one fill: the picture must come out as if
// both were painted one after the other, over any arena behind them.
TEST(HudPainter, OneFillLaidOverAheadBlendsLikeTheTwoInTurn) {
    struct Case {
        Color under, over;
    };
    const Case cases[] = {
        {{0.05f, 0.06f, 0.1f, 0.55f}, {0.85f, 0.85f, 0.9f, 0.8f}},  // a button's backing and face
        {{0.05f, 0.06f, 0.1f, 0.35f}, {1, 1, 1, 0.2f}},             // the stick's backing and ring
        {{0.2f, 0.4f, 0.6f, 1}, {0.9f, 0.1f, 0.1f, 0.5f}},          // over an opaque backing
        {{0.2f, 0.4f, 0.6f, 0.5f}, {0.9f, 0.1f, 0.1f, 1}},          // an opaque face hides it
        {{0.3f, 0.3f, 0.3f, 0}, {0.7f, 0.2f, 0.4f, 0.6f}},          // nothing under it
        {{0.3f, 0.3f, 0.3f, 0.4f}, {0.7f, 0.2f, 0.4f, 0}},          // nothing over it
    };
    const Color pictures[] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0.56f, 0.72f, 0.88f, 1}, {0.78f, 0.72f, 0.52f, 1}};
    for (const Case& c : cases)
        for (Color picture : pictures) {
            Color twice = Blend(Blend(picture, c.under), c.over);
            Color once = Blend(picture, LaidOver(c.under, c.over));
            EXPECT_NEAR(once.r, twice.r, 1e-5f);
            EXPECT_NEAR(once.g, twice.g, 1e-5f);
            EXPECT_NEAR(once.b, twice.b, 1e-5f);
        }
    EXPECT_EQ(LaidOver({1, 1, 1, 0}, {1, 1, 1, 0}).a, 0);
}

}  // namespace
}  // namespace vantrel::client::window
