/*
 * Checks how the HUD's widget tree becomes rectangles in the window, which control a pointer lands
 * on, and how a canvas placed in the world is laid out. The fixture pairs a ready scene with a
 * HudLayout: a test changes the scene, calls Build with the window size, then looks nodes up by
 * object. After a further change to the scene the tests call Build again before they check
 * anything.
 */
#include "client/window/hud_layout.h"

#include <gtest/gtest.h>

#include "hud_test_scene.h"

namespace vantrel::client::window {
namespace {

using testing::HudTestScene;

void ExpectRect(const ScreenRect& r, ScreenRect want) {
    EXPECT_NEAR(r.x, want.x, 1e-3f);
    EXPECT_NEAR(r.y, want.y, 1e-3f);
    EXPECT_NEAR(r.w, want.w, 1e-3f);
    EXPECT_NEAR(r.h, want.h, 1e-3f);
}

TEST(HudLayout, RectsMapFromReferencePixelsWithYUpToWindowPixelsWithYDown) {
    // The rect fields are anchor, offset and size. x is parent.x + anchor.x * parent.w + offset.x
    // * scale, less half the scaled width; y counts down, so it uses 1 - anchor.y and subtracts
    // the offset. For the clock: 0.5 * 1280 - 60 = 580 and 0.03 * 720 - 18 = 3.6.
    const struct {
        const char* what;
        UiRect rect;
        ScreenRect parent;
        float scale;
        ScreenRect want;
    } cases[] = {
        {"clock at the top centre", {{0.5f, 0.97f}, {0, 0}, {120, 36}}, {0, 0, 1280, 720}, 1, {580, 3.6f, 120, 36}},
        {"offset counts up from the bottom-left", {{0, 0}, {10, 20}, {100, 50}}, {0, 0, 1280, 720}, 1, {-40, 675, 100, 50}},
        {"doubled window doubles sizes and offsets", {{0.93f, 0.15f}, {5, 5}, {90, 90}}, {0, 0, 2560, 1440}, 2,
         {2380.8f + 10 - 90, 1224 - 10 - 90, 180, 180}},
        {"inside a parent that is not at the origin", {{1, 1}, {-10, -5}, {20, 10}}, {100, 200, 400, 100}, 1,
         {480, 200, 20, 10}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRect(PlaceRect(c.rect, c.parent, c.scale), c.want);
    }
}

TEST(HudLayout, ScaleKeepsWidgetsSquareOnAnyWindowShape) {
    // The scale is the smaller of width / 1280 and height / 720, so 1280 x 1024 gives min(1, 1.42)
    // = 1.
    EXPECT_FLOAT_EQ(HudScale(1280, 720), 1);
    EXPECT_FLOAT_EQ(HudScale(2560, 1440), 2);
    EXPECT_FLOAT_EQ(HudScale(1280, 1024), 1);  // taller: limited by the width
    EXPECT_FLOAT_EQ(HudScale(1920, 720), 1);   // wider: limited by the height
    EXPECT_FLOAT_EQ(HudScale(640, 720), 0.5f);
    EXPECT_GT(HudScale(0, 0), 0);              // a minimised window never divides by zero
}

class HudLayoutScene : public ::testing::Test {
protected:
    HudTestScene scene;
    HudLayout layout;
    // Null when the object was left out of the last Build.
    const HudNode* Node(GameObject* g) { return layout.Find(g); }
};

TEST_F(HudLayoutScene, CanvasFillsTheWindowAndChildrenFollowTheirParents) {
    // The arena's canvas rect sits at anchor (0, 0): laid out like a widget it would be off-screen.
    layout.Build(scene.world, 1920, 1080);
    ASSERT_FALSE(layout.nodes().empty());
    EXPECT_EQ(layout.nodes().front().canvas, scene.canvas);
    ExpectRect(layout.nodes().front().rect, {0, 0, 1920, 1080});

    // A panel without a widget of its own spans its parent; its buttons anchor inside it.
    const HudNode* panel = Node(scene.attackPanel);
    ASSERT_NE(panel, nullptr);
    ExpectRect(panel->rect, {0, 0, 1920, 1080});
    const HudNode* jump = Node(scene.attackPanel->FindChild("Jump"));
    ASSERT_NE(jump, nullptr);
    // At 1920 x 1080 the scale is 1.5, so the 90-pixel button becomes 135 wide, centred on anchor
    // (0.93, 0.15), which is 0.85 of the way down.
    ExpectRect(jump->rect, {0.93f * 1920 - 67.5f, 1080 * 0.85f - 67.5f, 135, 135});

    // A label inside the button is placed relative to the button, not the screen.
    auto* label = scene.Add<Text>("Jump Label", scene.attackPanel->FindChild("Jump"), {0.5f, 1}, {90, 20});
    label->text = "Jump";
    layout.Build(scene.world, 1920, 1080);
    // Looked up again, since the second Build laid the scene out anew.
    jump = Node(scene.attackPanel->FindChild("Jump"));
    const HudNode* l = Node(&label->gameObject());
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(l->rect.Center().x, jump->rect.Center().x, 1e-3f);
    // Anchor (0.5, 1) puts the label's centre on the button's top edge.
    EXPECT_NEAR(l->rect.Center().y, jump->rect.y, 1e-3f);
    EXPECT_EQ(l->text, label);
    EXPECT_EQ(l->depth, jump->depth + 1);
}

TEST_F(HudLayoutScene, HiddenObjectsAndWorldCanvasesAreLeftOut) {
    GameObject* world3d = scene.world.CreateObject("HealthUI");
    world3d->AddComponent<Canvas>()->renderMode = Canvas::Mode::WorldSpace;
    scene.world.CreateObject("HealthBar", world3d)->AddComponent<Image>();
    layout.Build(scene.world, 1280, 720);
    EXPECT_NE(Node(scene.attackPanel->FindChild("Power")), nullptr);
    EXPECT_EQ(Node(scene.defensePanel), nullptr);
    // The button under the hidden panel is left out along with it.
    EXPECT_EQ(Node(scene.defensePanel->FindChild("Power")), nullptr);
    EXPECT_EQ(Node(world3d), nullptr);
    EXPECT_EQ(Node(world3d->FindChild("HealthBar")), nullptr);

    scene.ShowAttacker(false);
    // Only the Canvas component is switched off, not its object; that is enough to drop the root
    // node too.
    scene.canvas->SetEnabled(false);
    layout.Build(scene.world, 1280, 720);
    EXPECT_TRUE(layout.nodes().empty());
}

TEST_F(HudLayoutScene, OverlaysDrawAboveCameraCanvasesThenBySortingOrder) {
    GameObject* top = scene.world.CreateObject("Top");
    top->AddComponent<Canvas>()->sortingOrder = 5;
    GameObject* results = scene.world.CreateObject("Results");
    results->AddComponent<Canvas>()->renderMode = Canvas::Mode::ScreenSpaceCamera;
    layout.Build(scene.world, 1280, 720);
    std::vector<GameObject*> roots;
    for (const HudNode& n : layout.nodes())
        if (n.depth == 0) roots.push_back(n.object);
    // Results was created last yet comes first, so the order follows the canvas mode and then
    // sortingOrder, not creation.
    EXPECT_EQ(roots, (std::vector<GameObject*>{results, scene.canvasObj, top}));
}

TEST_F(HudLayoutScene, PointerFindsTheTopmostControlAndPassesThroughPictures) {
    layout.Build(scene.world, 1280, 720);
    auto at = [&](GameObject* g) { return Node(g)->rect.Center(); };
    // HitTest gives null where no control lies, as at (2, 2).
    auto hitAt = [&](Vec2 p) -> GameObject* {
        const HudNode* n = layout.HitTest(p);
        return n ? n->object : nullptr;
    };
    GameObject* fire = scene.attackPanel->FindChild("Fire");
    GameObject* jump = scene.attackPanel->FindChild("Jump");
    GameObject* field = &scene.touchField->gameObject();
    // Fire lies over the drag area: the button, drawn later, takes the pointer.
    ASSERT_TRUE(Node(field)->rect.Contains(at(fire)));
    EXPECT_EQ(hitAt(at(fire)), fire);
    EXPECT_EQ(hitAt({640, 360}), field);
    EXPECT_EQ(hitAt(at(&scene.joystick->gameObject())), &scene.joystick->gameObject());
    EXPECT_EQ(hitAt({2, 2}), nullptr);

    // A disabled button and a full-screen flash both let the pointer through.
    fire->GetComponent<Button>()->interactable = false;
    // Added last, so it is drawn over the buttons; a plain Image still takes no pointer.
    scene.Add<Image>("DamageFlash", scene.canvasObj, {0.5f, 0.5f}, {1280, 720});
    layout.Build(scene.world, 1280, 720);
    EXPECT_EQ(hitAt(at(fire)), field);
    EXPECT_EQ(hitAt(at(jump)), jump);
}

TEST(HudLayoutWorldCanvas, BarsLayOutInWorldUnitsWithYUp) {
    World w;
    GameObject* root = w.CreateObject("HealthUI");
    auto* canvas = root->AddComponent<Canvas>();
    canvas->renderMode = Canvas::Mode::WorldSpace;
    // World canvases use no pixel scale: sizes stay in world units and centres are measured from
    // the middle of the canvas, so an offset of 0.3 gives y = +0.3, upward.
    canvas->rect.size = {1.2f, 0.15f};
    auto* bar = w.CreateObject("HealthBar", root)->AddComponent<Image>();
    bar->rect.size = {1.2f, 0.15f};
    auto* above = w.CreateObject("Name", root)->AddComponent<Image>();
    above->rect.offset = {0.1f, 0.3f};
    above->rect.size = {0.5f, 0.1f};
    auto* hidden = w.CreateObject("Hidden", root)->AddComponent<Image>();
    hidden->gameObject().SetActive(false);

    auto quads = LayoutWorldCanvas(*canvas);
    // The inactive image gives no quad, and the count must be right before the indexing below.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].image, bar);
    EXPECT_NEAR(quads[0].center.x, 0, 1e-6f);
    EXPECT_NEAR(quads[0].center.y, 0, 1e-6f);
    EXPECT_NEAR(quads[0].size.x, 1.2f, 1e-6f);
    EXPECT_EQ(quads[1].image, above);
    EXPECT_NEAR(quads[1].center.x, 0.1f, 1e-6f);
    EXPECT_NEAR(quads[1].center.y, 0.3f, 1e-6f);
}

}  // namespace
}  // namespace vantrel::client::window
