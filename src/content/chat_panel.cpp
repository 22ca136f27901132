// The menu's chat panel: the ChatManager object and every widget it drives (channel view and
// toggles, input line, connection state, friends list, private chat, the friend request and the
// match invitation with Accept and Decline). Placed by whichever screen shows the chat.

#include "chat/chat_manager.h"
#include "content/builder_util.h"
#include "content/content.h"
#include "engine/ui_layout.h"

namespace vantrel::content {

namespace {

GameObject* ChatBox(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size, bool active,
                    Color colour = Color{0.05f, 0.07f, 0.12f, 0.88f}) {
    auto* image = Widget<Image>(w, name, parent, anchor, {0, 0}, size);
    image->color = colour;
    image->gameObject().SetActive(active);
    return &image->gameObject();
}

Button* ChatButton(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size,
                   const std::string& caption, std::function<void(game::ChatManager&)> action) {
    auto* button = Widget<Button>(w, name, parent, anchor, {0, 0}, size);
    auto* image = button->gameObject().AddComponent<Image>();
    image->rect = button->rect;
    image->color = Color{0.2f, 0.35f, 0.6f, 1};
    Label(w, name + " Label", &button->gameObject(), {0.5f, 0.5f}, {0, 0}, caption, 16, size);
    World* world = &w;
    button->onClick.push_back([world, action] {
        GameObject* obj = world->Find(game::ChatManager::kObjectName);
        if (auto* chat = obj ? obj->GetComponent<game::ChatManager>() : nullptr) action(*chat);
    });
    return button;
}

InputField* ChatInput(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size) {
    auto* input = Widget<InputField>(w, name, parent, anchor, {0, 0}, size);
    input->characterLimit = 500;
    return input;
}

}  // namespace

game::ChatManager* AddChatPanel(World& w, GameObject* canvas) {
    GameObject* owner = w.CreateObject(game::ChatManager::kObjectName);
    auto* chat = owner->AddComponent<game::ChatManager>();

    // Below the menu's header line (name and coins), and opaque over whatever it covers.
    GameObject* panel = ChatBox(w, "ChatPanel", canvas, {0.74f, 0.46f}, {620, 600}, false,
                                Color{0.05f, 0.07f, 0.12f, 0.98f});
    chat->ChatPanel = panel;
    chat->connectionState = Label(w, "ChatConnectionState", panel, {0.5f, 0.96f}, {0, 0}, "", 14, {600, 22});
    chat->profileName = Label(w, "ChatProfileName", panel, {0.2f, 0.96f}, {0, 0}, "", 14, {200, 22});
    ChatButton(w, "ChatCloseButton", panel, {0.95f, 0.96f}, {40, 26}, "X", [](game::ChatManager& c) { c.CloseChat(); });

    // Channel selectors: copies of the hidden template, side by side under the header.
    GameObject* channels = w.CreateObject("ChannelToggles", panel);
    auto* templ = Widget<Toggle>(w, "ChannelToggle", channels, {0.12f, 0.9f}, {0, 0}, {110, 26});
    templ->gameObject().SetActive(false);
    chat->ChannelToggleToInstantiate = templ;

    chat->CurrentChannelText = Label(w, "CurrentChannelText", panel, {0.5f, 0.52f}, {0, 0}, "", 14, {600, 400});
    chat->InputFieldChat = ChatInput(w, "InputFieldChat", panel, {0.42f, 0.16f}, {500, 34});
    ChatButton(w, "ChatSendButton", panel, {0.9f, 0.16f}, {90, 34}, "Send", [](game::ChatManager& c) { c.OnClickSend(); });
    ChatButton(w, "FriendsButton", panel, {0.15f, 0.06f}, {150, 32}, "Friends", [](game::ChatManager& c) { c.GetFriends(); });
    chat->privateCount = Label(w, "PrivateCount", panel, {0.3f, 0.06f}, {0, 0}, "0", 14, {40, 24});

    // The friends list: rows made by the backend friends list under "FriendLayoutGroup"; the
    // search field sends a friend request to the typed name.
    // Wide enough for the friend rows (740 reference pixels), over the left of the chat.
    GameObject* friends = ChatBox(w, "FriendPanel", canvas, {0.31f, 0.46f}, {780, 560}, false,
                                  Color{0.06f, 0.08f, 0.14f, 0.98f});
    chat->friendPanel = friends;
    Label(w, "FriendPanelTitle", friends, {0.5f, 0.95f}, {0, 0}, "Friends", 18);
    ChatButton(w, "CloseFriendsButton", friends, {0.96f, 0.95f}, {40, 26}, "X",
               [](game::ChatManager& c) { c.OpenCloseFriends(); });
    // Rows from the top down, one under the other.
    GameObject* rows = &Widget<Image>(w, "FriendLayoutGroup", friends, {0.5f, 0.52f}, {0, 0}, {760, 400})->gameObject();
    rows->GetComponent<Image>()->color = Color::Clear();
    rows->AddComponent<VerticalLayout>()->spacing = 30;
    chat->FriendSearch = ChatInput(w, "friendsearch", friends, {0.4f, 0.08f}, {400, 32});
    ChatButton(w, "AddFriendButton", friends, {0.78f, 0.08f}, {140, 32}, "Add friend",
               [](game::ChatManager& c) { c.SearchAddFriend(); });

    GameObject* privatePanel = ChatBox(w, "PrivatePanel", canvas, {0.3f, 0.5f}, {420, 560}, false);
    chat->PrivatePanel = privatePanel;
    chat->SelectedFriendName = Label(w, "SelectedFriendName", privatePanel, {0.5f, 0.95f}, {0, 0}, "", 18);
    chat->PrivateChatMsg = Label(w, "PrivateChatMsg", privatePanel, {0.5f, 0.55f}, {0, 0}, "", 14, {400, 380});
    chat->PrivateChatInput = ChatInput(w, "PrivateChatInput", privatePanel, {0.38f, 0.12f}, {300, 32});
    ChatButton(w, "SendPrivateButton", privatePanel, {0.85f, 0.12f}, {90, 32}, "Send",
               [](game::ChatManager& c) { c.OnClickSendPrivate(); });
    ChatButton(w, "ClosePrivateButton", privatePanel, {0.92f, 0.95f}, {40, 26}, "X",
               [](game::ChatManager& c) { c.ClosePrivateChat(); });

    // The friend request and the match invitation received, each with Accept and Decline.
    GameObject* friendRq = ChatBox(w, "FriendRQ", canvas, {0.5f, 0.82f}, {460, 120}, false, Color{0.1f, 0.25f, 0.15f, 0.95f});
    chat->FriendRQ = friendRq;
    chat->friendRequestDescription =
        Label(w, "FriendRequestDescription", friendRq, {0.5f, 0.7f}, {0, 0}, "wants to be your friend.", 16, {440, 30});
    ChatButton(w, "AcceptFriendButton", friendRq, {0.3f, 0.25f}, {150, 36}, "Accept",
               [friendRq](game::ChatManager& c) { c.AcceptFriendRequest(friendRq); });
    ChatButton(w, "DeclineFriendButton", friendRq, {0.7f, 0.25f}, {150, 36}, "Decline",
               [friendRq](game::ChatManager& c) { c.DenyRequest(friendRq); });

    GameObject* matchRq = ChatBox(w, "MatchRQ", canvas, {0.5f, 0.66f}, {460, 120}, false, Color{0.3f, 0.18f, 0.05f, 0.95f});
    chat->MatchRQ = matchRq;
    chat->matchRequestDescription =
        Label(w, "MatchRequestDescription", matchRq, {0.5f, 0.7f}, {0, 0}, "invites you to a private match.", 16, {440, 30});
    ChatButton(w, "AcceptMatchButton", matchRq, {0.3f, 0.25f}, {150, 36}, "Accept",
               [matchRq](game::ChatManager& c) { c.AcceptMatchRequest(matchRq); });
    ChatButton(w, "DeclineMatchButton", matchRq, {0.7f, 0.25f}, {150, 36}, "Decline",
               [matchRq](game::ChatManager& c) { c.DenyRequest(matchRq); });
    return chat;
}

}  // namespace vantrel::content
