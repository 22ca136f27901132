/*
 * Checks how queued key and pointer events become button presses, stick positions, camera drags
 * and menu requests. Tests queue events on the mapper, then lay out the HUD and apply them as one
 * frame, and look at the button counts, the stick, the touch field and the world's input state.
 * Most use the hand-built scene; one runs a real match, and one has just a chat panel. Nothing
 * reaches the world until the apply step, so the order of queued events and the frame boundaries
 * between them are part of what each test checks.
 */
#include "client/window/input_mapper.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/window/hud_layout.h"
#include "chat/chat_manager.h"
#include "client/window/hud_painter.h"
#include "content/content.h"
#include "platform/adverts.h"
#include "fighter/touch_buttons.h"
#include "hud_test_scene.h"
#include "match/mobile_game_manager.h"
#include "common/match_fixture.h"

namespace vantrel::client::window {
namespace {

using testing::ButtonCounts;
using testing::HudTestScene;

// GoogleTest builds a new fixture for each test, so no held key, pointer or count passes from one
// test to the next.
class InputMapperTest : public ::testing::Test {
protected:
    /// One frame's worth: lay out the HUD as it is now and apply the queued events.
    void Apply(float w = 1280, float h = 720) {
        // Laid out afresh before the events are applied, so a panel shown, hidden or destroyed
        // since the last frame is taken into account.
        layout.Build(scene.world, w, h);
        input.Apply(scene.world, layout);
    }
    // An object missing from the layout fails the expectation but does not stop the test; the
    // caller then goes on with the default point.
    Vec2 CenterOf(GameObject* g, float w = 1280, float h = 720) {
        layout.Build(scene.world, w, h);
        const HudNode* n = layout.Find(g);
        EXPECT_NE(n, nullptr) << g->name();
        return n ? n->rect.Center() : Vec2{};
    }
    // Sums over both panels, so an event that reached the wrong button shows up too. One full
    // press and release on a button makes 3: down, up and click.
    int TotalEvents() {
        int sum = 0;
        for (auto& [name, c] : scene.counts) sum += c.down + c.up + c.click;
        return sum;
    }
    HudTestScene scene;
    HudLayout layout;
    InputMapper input;
};

// Each row shows one panel, presses a key for one frame and releases it in the next. The same key
// depends on the panel: "i" is Power for the attacker and nothing for the defender, whose Power is
// on "q".
TEST_F(InputMapperTest, ActionKeysPressAndReleaseTheButtonsOfTheShownPanel) {
    const struct {
        bool attacker;
        const char* key;
        const char* button;  // "" when the key presses nothing
    } cases[] = {
        {true, "space", "AttackControls/Jump"},    {true, "left shift", "AttackControls/Roll"},
        {true, "j", "AttackControls/Fist"},        {true, "k", "AttackControls/Kick"},
        {true, "l", "AttackControls/Fire"},        {true, "u", "AttackControls/Attack"},
        {true, "i", "AttackControls/Power"},       {true, "o", "AttackControls/Switch"},
        {true, "q", ""},                           {false, "space", "DefenseControls/Jump"},
        {false, "left shift", "DefenseControls/Roll"}, {false, "q", "DefenseControls/Power"},
        {false, "i", ""},                          {false, "j", ""},
        {true, "x", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.attacker ? "attacker " : "defender ") + c.key);
        // The totals below are for one row only, so the counts of earlier rows must go.
        scene.counts.clear();
        scene.ShowAttacker(c.attacker);
        input.KeyDown(c.key);
        Apply();
        // An empty name starts with its terminating zero, so this is the branch for keys that
        // press nothing.
        if (!*c.button) {
            EXPECT_EQ(TotalEvents(), 0);
            EXPECT_TRUE(input.HeldButtonIds().empty());
        } else {
            // Indexing creates a zeroed entry when no event came, so a missed press fails as 0
            // instead of 1.
            ButtonCounts& b = scene.counts[c.button];
            EXPECT_EQ(b.down, 1);
            EXPECT_EQ(b.up, 0);
            EXPECT_EQ(input.HeldButtonIds().size(), 1u);
        }
        // The world sees the key as held even when no button answers to it.
        EXPECT_TRUE(scene.world.input().GetKey(c.key));
        input.KeyUp(c.key);
        Apply();
        if (*c.button) {
            ButtonCounts& b = scene.counts[c.button];
            EXPECT_EQ(b.down, 1);
            EXPECT_EQ(b.up, 1);
            EXPECT_EQ(b.click, 1);
            // Down, up and click of the one button; an extra event anywhere, such as on the hidden
            // panel's button of the same name, would make it more than 3.
            EXPECT_EQ(TotalEvents(), 3);
        }
        EXPECT_TRUE(input.HeldButtonIds().empty());
        EXPECT_FALSE(scene.world.input().GetKey(c.key));
    }
}

TEST_F(InputMapperTest, AHeldKeyPressesOnceAndItsReleaseReachesTheButtonAfterThePanelHides) {
    input.KeyDown("space");
    input.KeyDown("space");  // auto-repeat
    Apply();
    // The first repeat came within one frame; this one comes after the press has already been
    // applied.
    input.KeyDown("space");
    Apply();
    EXPECT_EQ(scene.counts["AttackControls/Jump"].down, 1);
    // The round ends and the panel hides while the key is still down: the button must not stay
    // pressed, but a hidden button is not clicked.
    scene.attackPanel->SetActive(false);
    // The release comes after the panel is hidden and the layout is rebuilt without waiting for
    // the key, so the button has to be found from the earlier press.
    input.KeyUp("space");
    Apply();
    EXPECT_EQ(scene.counts["AttackControls/Jump"].up, 1);
    EXPECT_EQ(scene.counts["AttackControls/Jump"].click, 0);
}

TEST_F(InputMapperTest, AButtonDestroyedWhileHeldIsNeverTouchedAgain) {
    input.KeyDown("j");
    GameObject* fist = scene.attackPanel->FindChild("Fist");
    Apply();
    // Destroyed between the applied press and the release, while the mapper still counts the
    // button as held.
    scene.world.Destroy(fist);
    input.KeyUp("j");
    Apply();
    EXPECT_EQ(scene.counts["AttackControls/Fist"].down, 1);
    // The counts live in the scene and outlast the button, so a late release would show here.
    EXPECT_EQ(scene.counts["AttackControls/Fist"].up, 0);
    EXPECT_TRUE(input.HeldButtonIds().empty());
}

// The stick is held to unit length while the axes are taken one by one: W with D gives the stick
// (0.707, 0.707) but the axes (1, 1). Opposite keys cancel, and two keys for one direction, "down"
// and "s", give -1 and not -2.
TEST_F(InputMapperTest, MovementKeysSetTheStickAndTheKeyboardAxes) {
    // Each part of a unit diagonal: 0.5 + 0.5 = 1 when squared and added.
    const float d = std::sqrt(0.5f);
    const struct {
        std::vector<const char*> keys;
        Vec2 stick;
        Vec2 axes;
    } cases[] = {
        {{"w"}, {0, 1}, {0, 1}},           {{"s"}, {0, -1}, {0, -1}},        {{"a"}, {-1, 0}, {-1, 0}},
        {{"d"}, {1, 0}, {1, 0}},           {{"w", "d"}, {d, d}, {1, 1}},     {{"a", "d"}, {0, 0}, {0, 0}},
        {{"up", "left"}, {-d, d}, {-1, 1}}, {{"down", "s"}, {0, -1}, {0, -1}}, {{}, {0, 0}, {0, 0}},
    };
    for (auto& c : cases) {
        std::string what;
        for (const char* k : c.keys) what += std::string(k) + " ";
        SCOPED_TRACE(what);
        for (const char* k : c.keys) input.KeyDown(k);
        Apply();
        EXPECT_NEAR(scene.joystick->Horizontal(), c.stick.x, 1e-5f);
        EXPECT_NEAR(scene.joystick->Vertical(), c.stick.y, 1e-5f);
        EXPECT_FLOAT_EQ(scene.world.input().GetAxis("Horizontal"), c.axes.x);
        EXPECT_FLOAT_EQ(scene.world.input().GetAxis("Vertical"), c.axes.y);
        // Every key of the row is let go, or the next row would start with it still held.
        for (const char* k : c.keys) input.KeyUp(k);
        Apply();
        EXPECT_EQ(scene.joystick->Direction(), (Vec2{0, 0}));
    }
}

TEST_F(InputMapperTest, ClickingAButtonIsATouchAndAClickOnlyWhenReleasedOnIt) {
    GameObject* jump = scene.attackPanel->FindChild("Jump");
    Vec2 c = CenterOf(jump);
    input.PointerDown(PointerButton::Left, c);
    Apply();
    EXPECT_EQ(scene.counts["AttackControls/Jump"].down, 1);
    ASSERT_EQ(input.HeldButtonIds().size(), 1u);
    // What is held is listed by the id of the button's game object.
    EXPECT_EQ(input.HeldButtonIds()[0], jump->id());
    input.PointerUp(PointerButton::Left, c);
    Apply();
    EXPECT_EQ(scene.counts["AttackControls/Jump"].up, 1);
    EXPECT_EQ(scene.counts["AttackControls/Jump"].click, 1);

    // Slid off before letting go: released, not clicked, and no camera turn.
    input.PointerDown(PointerButton::Left, c);
    // Buttons are 90 wide, so 200 to the left is well off Jump.
    input.PointerMove({c.x - 200, c.y});
    input.PointerUp(PointerButton::Left, {c.x - 200, c.y});
    Apply();
    // The counts run on from the first click: two downs and two ups by now, but still one click.
    EXPECT_EQ(scene.counts["AttackControls/Jump"].down, 2);
    EXPECT_EQ(scene.counts["AttackControls/Jump"].up, 2);
    EXPECT_EQ(scene.counts["AttackControls/Jump"].click, 1);
    // A press that began on a button stays with it, so sliding away does not become a camera drag.
    EXPECT_EQ(scene.touchField->touchDist, (Vec2{0, 0}));
}

TEST_F(InputMapperTest, DraggingOutsideButtonsTurnsTheCameraInReferencePixels) {
    input.PointerDown(PointerButton::Left, {640, 360});
    // Window y grows downwards: from (640, 360) to (660, 350) is 20 right and 10 up, which gives
    // (20, 10).
    input.PointerMove({660, 350});
    Apply();
    EXPECT_EQ(scene.touchField->touchDist, (Vec2{20, 10}));  // up on screen is +y
    EXPECT_TRUE(scene.touchField->pressed);
    EXPECT_FLOAT_EQ(scene.world.input().GetAxis("Mouse X"), 20 * kMouseAxisPerPixel);
    EXPECT_FLOAT_EQ(scene.world.input().GetAxis("Mouse Y"), 10 * kMouseAxisPerPixel);
    Apply();  // held still: no movement this frame
    EXPECT_EQ(scene.touchField->touchDist, (Vec2{0, 0}));
    EXPECT_TRUE(scene.touchField->pressed);
    input.PointerUp(PointerButton::Left, {660, 350});
    Apply();
    EXPECT_FALSE(scene.touchField->pressed);
    // The whole drag, its release included, reached no button.
    EXPECT_EQ(TotalEvents(), 0);

    // On a window twice as large the same turn takes twice the pixels; a drag that starts and
    // ends between two frames still turns the camera.
    input.PointerDown(PointerButton::Left, {1280, 720});
    input.PointerMove({1320, 740});
    input.PointerUp(PointerButton::Left, {1320, 740});
    // The window size comes in only with the layout. At twice the reference size the 40 by 20
    // pixel drag is halved, and moving down makes y negative: (20, -10).
    Apply(2560, 1440);
    EXPECT_EQ(scene.touchField->touchDist, (Vec2{20, -10}));
}

// The same point pressed with the left button would press Jump; with the right one it goes
// straight to the camera.
TEST_F(InputMapperTest, TheRightButtonDragsTheCameraEvenOverAButton) {
    Vec2 c = CenterOf(scene.attackPanel->FindChild("Jump"));
    input.PointerDown(PointerButton::Right, c);
    input.PointerMove({c.x + 5, c.y});
    Apply();
    EXPECT_EQ(TotalEvents(), 0);
    EXPECT_EQ(scene.touchField->touchDist, (Vec2{5, 0}));
    // Mouse button 1 is the right one here, held in the world's state until its release is
    // applied.
    EXPECT_TRUE(scene.world.input().GetMouseButton(1));
    input.PointerUp(PointerButton::Right, {c.x + 5, c.y});
    Apply();
    EXPECT_FALSE(scene.world.input().GetMouseButton(1));
}

TEST_F(InputMapperTest, ThePointerOnTheStickSteersUntilKeysTakeOver) {
    Vec2 c = CenterOf(&scene.joystick->gameObject());  // radius 90 at 1280 x 720
    // Half the radius to the right: 45 / 90 = 0.5.
    input.PointerDown(PointerButton::Left, {c.x + 45, c.y});
    Apply();
    EXPECT_NEAR(scene.joystick->Horizontal(), 0.5f, 1e-5f);
    EXPECT_NEAR(scene.joystick->Vertical(), 0, 1e-5f);
    // 400 / 90 is about 4.4 radii, and x is back on the centre, so only the forward part is left.
    input.PointerMove({c.x, c.y - 400});  // far up: clamped to full forward
    Apply();
    EXPECT_NEAR(scene.joystick->Vertical(), 1, 1e-5f);
    // The drag began on the stick and stays with it, however far outside the pointer goes.
    EXPECT_EQ(scene.touchField->touchDist, (Vec2{0, 0}));
    // The pointer is still down and pushing forward, yet the result is exactly (1, 0): keys
    // replace the pointer's direction and are not added to it.
    input.KeyDown("d");
    Apply();
    EXPECT_EQ(scene.joystick->Direction(), (Vec2{1, 0}));
    input.KeyUp("d");
    // Both sources have to be let go before the stick returns to the centre.
    input.PointerUp(PointerButton::Left, {c.x, c.y - 400});
    Apply();
    EXPECT_EQ(scene.joystick->Direction(), (Vec2{0, 0}));
}

// Two keys and a pointer are held at once, on two different buttons and the stick, so one call
// must let go of every kind of hold.
TEST_F(InputMapperTest, LosingFocusLetsGoOfEverythingWithoutClicks) {
    input.KeyDown("space");
    input.KeyDown("w");
    input.PointerDown(PointerButton::Left, CenterOf(scene.attackPanel->FindChild("Fist")));
    Apply();
    input.ReleaseAll();
    Apply();
    EXPECT_EQ(scene.counts["AttackControls/Jump"].up, 1);
    EXPECT_EQ(scene.counts["AttackControls/Fist"].up, 1);
    // An ordinary release over a shown button would click it; this one gives the up event alone.
    EXPECT_EQ(scene.counts["AttackControls/Jump"].click, 0);
    EXPECT_EQ(scene.counts["AttackControls/Fist"].click, 0);
    EXPECT_EQ(scene.joystick->Direction(), (Vec2{0, 0}));
    EXPECT_FALSE(scene.world.input().GetKey("space"));
    EXPECT_TRUE(input.HeldButtonIds().empty());
}

TEST_F(InputMapperTest, EscapeTogglesTheQuitPanelEnterLeavesAndEscapeOnTheResultCloses) {
    GameObject* gmObj = scene.world.CreateObject("GameManager");
    auto* gm = gmObj->AddComponent<game::MobileGameManager>();
    gm->QuitPanel = scene.world.CreateObject("QuitPanel", scene.canvasObj);
    gm->QuitPanel->SetActive(false);
    gm->loading_screen = scene.world.CreateObject("LoadingScreen", scene.canvasObj);
    gm->loading_screen->SetActive(false);

    input.KeyDown("return");  // no panel shown: Enter does nothing
    input.KeyUp("return");
    Apply();
    EXPECT_FALSE(input.leaveRequested());
    input.KeyDown("escape");
    Apply();
    EXPECT_TRUE(gm->QuitPanel->activeSelf());
    // Let go first, so that the next key down is a new press and not a repeat of the held one.
    input.KeyUp("escape");
    input.KeyDown("escape");
    Apply();
    EXPECT_FALSE(gm->QuitPanel->activeSelf());
    EXPECT_FALSE(input.closeRequested());

    input.KeyUp("escape");
    input.KeyDown("escape");
    // Escape and Enter wait in the same frame and are applied in order: Escape opens the panel,
    // and Enter then finds it shown and leaves. The other way round, Enter would do nothing.
    input.KeyDown("return");
    Apply();
    EXPECT_TRUE(input.leaveRequested());
    EXPECT_TRUE(gm->loading_screen->activeSelf());  // the manager's LeaveRoom ran
    // Leaving the match and closing the window are separate requests.
    EXPECT_FALSE(input.closeRequested());

    input.KeyUp("escape");
    // With the final round over, the same Escape asks to close.
    gm->final_round = true;
    input.KeyDown("escape");
    Apply();
    EXPECT_TRUE(input.closeRequested());
}

TEST(InputMapperInArena, KeysWorkTheArenasOwnStickAndTouchButtons) {
    vantrel::testing::MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    f.m().Step(5);
    World& me = f.m().world(0);
    game::MobileGameManager& gm = f.gm(0);
    // The role is read from the match, so the test follows whichever jump button this player has.
    bool attacker = f.m().ownFighter(0)->playerRole == "Attacker";
    game::FixedButton* jump = attacker ? gm.hud.attackerJump : gm.hud.defenderJump;
    // Stops here on a missing button, before the pointer is used.
    ASSERT_NE(jump, nullptr);
    ASSERT_TRUE(jump->gameObject().activeInHierarchy());

    HudLayout layout;
    InputMapper input;
    // Input goes in before the step, so the match already runs with this frame's keys.
    auto frame = [&] {
        layout.Build(me, 1280, 720);
        input.Apply(me, layout);
        f.m().Step();
    };
    input.KeyDown("space");
    input.KeyDown("w");
    frame();
    EXPECT_TRUE(jump->Pressed);
    EXPECT_TRUE(jump->jumping);
    Joystick* stick = me.Find("Fixed Joystick")->GetComponent<Joystick>();
    EXPECT_EQ(stick->Direction(), (Vec2{0, 1}));
    // W stays down, so only the jump ends here.
    input.KeyUp("space");
    frame();
    EXPECT_FALSE(jump->Pressed);
    EXPECT_FALSE(jump->jumping);

    // Holding W walks the person's own fighter through the stick alone.
    Vec3 before = f.m().ownFighter(0)->transform().position();
    for (int i = 0; i < 50; ++i) frame();
    Vec3 after = f.m().ownFighter(0)->transform().position();
    // Height is left out, so rising or falling does not count as walking.
    Vec3 moved{after.x - before.x, 0, after.z - before.z};
    EXPECT_GT(moved.Length(), 1.0f);
    input.KeyUp("w");
    frame();
    EXPECT_EQ(stick->Direction(), (Vec2{0, 0}));
}

/// An advert on the screen until it is closed.
class ShownAdvert final : public platform::AdvertService {
public:
    void Initialize(std::function<void(const std::vector<platform::AdapterStatus>&)>) override {}
    // The same handle that OnScreen reports for the advert.
    platform::AdHandle Load(platform::AdFormat, const std::string&, const platform::AdRequest&, platform::AdEvents) override { return 1; }
    bool IsLoaded(platform::AdHandle) const override { return true; }
    void Show(platform::AdHandle) override {}
    // On screen from the start, without Load or Show, until Close is called.
    std::optional<platform::AdOnScreen> OnScreen() const override {
        if (closed) return std::nullopt;
        platform::AdOnScreen s;
        s.ad = 1;
        s.canClose = true;
        return s;
    }
    // Counted as well as flagged, so a second close would be noticed.
    void Close() override { closed = true; ++closes; }
    bool closed = false;
    int closes = 0;
};

TEST_F(InputMapperTest, AFullScreenAdvertTakesEveryTouchAndKeyUntilItsCloseButton) {
    auto ad = std::make_shared<ShownAdvert>();
    // The world gets the service through a shared pointer, and the test keeps its own to read the
    // closes.
    scene.world.SetService<platform::AdvertService>(ad);
    GameObject* jump = scene.attackPanel->FindChild("Jump");
    Vec2 onJump = CenterOf(jump);
    input.PointerDown(PointerButton::Left, onJump);
    input.PointerUp(PointerButton::Left, onJump);
    input.KeyDown("space");
    input.KeyUp("space");
    Apply();
    EXPECT_EQ(TotalEvents(), 0) << "a button under the advert was pressed";
    // A click away from the close box does not close the advert either.
    EXPECT_EQ(ad->closes, 0);
    // The close box is worked out from the layout, so this uses the size that Apply will use.
    layout.Build(scene.world, 1280, 720);
    Vec2 close = AdvertCloseRect(layout).Center();
    input.PointerDown(PointerButton::Left, close);
    input.PointerUp(PointerButton::Left, close);
    Apply();
    EXPECT_EQ(ad->closes, 1);
    // Gone: the buttons answer again.
    input.PointerDown(PointerButton::Left, onJump);
    input.PointerUp(PointerButton::Left, onJump);
    Apply();
    // Exactly one click: those made under the advert were dropped, not kept for later.
    EXPECT_EQ(scene.counts["AttackControls/Jump"].click, 1);
}

}  // namespace
}  // namespace vantrel::client::window

namespace vantrel::client::window {
namespace {

TEST(InputMapperChat, F2OpensAndClosesTheChatPanel) {
    World world;
    GameObject* canvas = world.CreateObject("ChatCanvas");
    canvas->AddComponent<Canvas>();
    game::ChatManager* chat = content::AddChatPanel(world, canvas);
    GameObject* panel = chat->ChatPanel.Get(world);
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->activeSelf());
    HudLayout layout;
    InputMapper input;
    // Press and release both fall between two frames, so a tap shorter than a frame must still
    // count. The release also lets the next call be a new press.
    auto press = [&] {
        input.KeyDown("f2");
        input.KeyUp("f2");
        layout.Build(world, 1280, 720);
        input.Apply(world, layout);
    };
    press();
    EXPECT_TRUE(panel->activeSelf());
    press();
    EXPECT_FALSE(panel->activeSelf());
}

}  // namespace
}  // namespace vantrel::client::window
