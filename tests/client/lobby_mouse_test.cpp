// The lobby's screens and the chat over them, as the mouse meets them: what a player clicks is
// the control drawn on top (the chat's panels draw above the lobby's screens).

#include <gtest/gtest.h>

#include "chat/chat_manager.h"
#include "client/window/hud_layout.h"
#include "lobby/lobby_fixture.h"

namespace vantrel::testing {
namespace {

/// The control a click on the centre of `name` reaches, or "" when it reaches none.
std::string ClickLandsOn(World& world, const std::string& name) {
    client::window::HudLayout layout;
    layout.Build(world, 1280, 720);
    GameObject* obj = world.Find(name);
    const client::window::HudNode* node = obj ? layout.Find(obj) : nullptr;
    if (!node) return "<" + name + " not on screen>";
    const client::window::HudNode* hit = layout.HitTest(node->rect.Center());
    return hit && hit->object ? hit->object->name() : std::string();
}

TEST(LobbyWithTheMouse, TheInvitationAndTheFriendsListTakeClicksOverTheLobbyScreens) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Host"));
    GameObject* owner = f.w(0).Find(game::ChatManager::kObjectName);
    auto* chat = owner ? owner->GetComponent<game::ChatManager>() : nullptr;
    ASSERT_TRUE(chat);
    // An invitation arrives while the game options show.
    ASSERT_TRUE(f.Visible(0, "GameOptions_UI_Panel"));
    chat->MatchRQ.Get(f.w(0))->SetActive(true);
    EXPECT_EQ(ClickLandsOn(f.w(0), "AcceptMatchButton"), "AcceptMatchButton");
    EXPECT_EQ(ClickLandsOn(f.w(0), "DeclineMatchButton"), "DeclineMatchButton");
    chat->MatchRQ.Get(f.w(0))->SetActive(false);

    // In a waiting room, the friends list opens over it.
    ASSERT_TRUE(f.Press(0, "PublicMatchButton"));
    ASSERT_TRUE(f.Press(0, "PayEntryFeeButton"));
    ASSERT_TRUE(f.SelectAndJoin(0));
    ASSERT_TRUE(f.Run([&] { return f.session(0).InRoom() && f.Visible(0, "InsideRoom_UI_Panel"); }));
    chat->GetFriends();
    ASSERT_TRUE(f.Visible(0, "FriendPanel"));
    EXPECT_EQ(ClickLandsOn(f.w(0), "AddFriendButton"), "AddFriendButton");
    EXPECT_EQ(ClickLandsOn(f.w(0), "friendsearch"), "friendsearch");
    EXPECT_EQ(ClickLandsOn(f.w(0), "CloseFriendsButton"), "CloseFriendsButton");
}

}  // namespace
}  // namespace vantrel::testing
