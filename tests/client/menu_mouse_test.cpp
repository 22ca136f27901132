// The menu played with the mouse and the keyboard, through the window's input mapping: every
// panel opens from its button, fields take typed text, the panels' buttons act.

#include <gtest/gtest.h>

#include "client/window/hud_layout.h"
#include "client/window/input_mapper.h"
#include "profile/menu_fixture.h"

namespace vantrel::testing {
namespace {

class MenuWithTheMouse : public MenuTest {
protected:
    /// A click (press and release) on the centre of the named object, then one frame.
    void Click(TestClient& c, const std::string& name) {
        layout.Build(*c.world, 1280, 720);
        GameObject* obj = c.world->Find(name);
        ASSERT_TRUE(obj) << name;
        const client::window::HudNode* node = layout.Find(obj);
        ASSERT_TRUE(node) << name;
        input.PointerDown(client::window::PointerButton::Left, node->rect.Center());
        input.PointerUp(client::window::PointerButton::Left, node->rect.Center());
        Frame(c);
    }
    void Frame(TestClient& c) {
        layout.Build(*c.world, 1280, 720);
        input.Apply(*c.world, layout);
        c.world->Frame(kFrame);
    }
    client::window::HudLayout layout;
    client::window::InputMapper input;
};

TEST_F(MenuWithTheMouse, EveryPanelOpensFromItsButtonAndOneAtATime) {
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    for (const char* panel : game::kMenuPanels) {
        SCOPED_TRACE(panel);
        Click(*c, std::string("Open") + panel);
        EXPECT_EQ(Menu(*c)->OpenPanelName(), panel);
    }
    Click(*c, "OpenDisplayNamePanel");  // the open panel's button closes it
    EXPECT_EQ(Menu(*c)->OpenPanelName(), "");
}

TEST_F(MenuWithTheMouse, AFieldTakesTypedTextAndTheButtonsAct) {
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    Click(*c, "OpenDisplayNamePanel");
    Click(*c, "DisplayNameInput");
    input.TextInput("Mar");
    input.KeyDown("backspace");
    input.KeyUp("backspace");
    input.TextInput("la");
    Frame(*c);
    EXPECT_EQ(c->Find<InputField>("DisplayNameInput")->text, "Mala");
    Click(*c, "SetDisplayName");
    ASSERT_TRUE(Settle(*c));
    EXPECT_EQ(TextOf(*c, "DisplayNameMessage")->text, "Updated DisplayName Successfully!");

    // A purchase shows in the bar and the coin counter at once.
    Click(*c, "OpenUpgradePanel");
    Click(*c, "Buy speed");
    EXPECT_FLOAT_EQ(Profile(*c)->playerSpeed, 6.3f);
    EXPECT_EQ(c->Find<Text>("MenuCoins")->text, "175");
    ASSERT_TRUE(Settle(*c));
    EXPECT_EQ(StoredBalance(*c), 175);

    // The "?" of an upgrade shows what it does for 5 s.
    Click(*c, "Info recharge");
    GameObject* info = c->world->Find("Upgrade recharge Info");
    ASSERT_TRUE(info);
    RunFor(*c->world, 4.8);
    EXPECT_TRUE(info->activeSelf());
    RunFor(*c->world, 0.4);
    EXPECT_FALSE(info->activeSelf());
}

}  // namespace
}  // namespace vantrel::testing
