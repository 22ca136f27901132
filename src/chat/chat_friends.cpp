// ChatManager: friend requests and acceptances, match invitations, private conversations with
// their files, unread counts and the friends' online status.

#include "chat/chat_links.h"
#include "chat/chat_manager.h"
#include "chat/friend_keys.h"
#include "chat/friend_protocol.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

// Friend requests, acceptances and match invitations travel as private chat messages: the sending
// methods build a text with BuildFriendMessage, and HandleProtocolMessage on the receiving client
// parses it and sorts it by kind. Requests and invitations are parked in the settings and shown in
// a panel, and the accept methods pick them up from there later. Plain chat lines go to a stored
// conversation per friend, from which the private panel is filled. The backend and the lobby are
// looked up in the World at each use and may be absent, so the steps that need them are skipped or
// reported.
void ChatManager::SendFriendRequest(const std::string& id, const std::string& message) {
    if (!chatClient || !chatClient->CanChat()) {
        ShowNotice("Not connected to the chat: the request was not sent.");
        return;
    }
    if (id.empty()) {
        ShowNotice("Type the name of the player first.");
        return;
    }
    // With no backend registered the identifier goes out empty. The receiver reads the name as
    // fields[1] and this identifier as fields[2], so their order here matters.
    auto* backend = world().Instance<FriendsBackend>();
    const std::string backendId = backend ? backend->BackendPlayerId() : std::string();
    std::string error;
    auto text = BuildFriendMessage(message, {playerName, backendId}, &error);
    if (!text) {
        ShowNotice(error);
        return;
    }
    chatClient->SendPrivateMessage(id, *text, true);
}

void ChatManager::SearchAddFriend() {
    InputField* search = FriendSearch.Get(world());
    SendFriendRequest(search ? search->text : std::string(), std::string(kFriendRequest));
}

void ChatManager::AddFriend(const std::string& Request_Type) {
    InputField* search = FriendSearch.Get(world());
    SendFriendRequest(search ? search->text : std::string(), Request_Type);
}

void ChatManager::AddFriendGame(const std::string& friendID, const std::string& type) {
    SendFriendRequest(friendID, type);
}

void ChatManager::AcceptFriendRequest(GameObject* InvitationPanel) {
    SettingsStore& settings = world().settings();
    const std::string friendId = settings.GetString("FRIEND_ID");
    const std::string friendName = settings.GetString("FRIEND_NAME");
    // Both values are needed: the identifier goes to the backend and the name is the chat address
    // of the answer. With either one empty nothing is sent, but the panel is still toggled.
    if (friendId.empty() || friendName.empty()) {
        world().log().Warning("chat", "no friend request to accept");
        TogglePanel(InvitationPanel);
        return;
    }
    auto* backend = world().Instance<FriendsBackend>();
    if (backend) backend->SubmitFriendRequest(friendId);
    // The answer reaches the FriendAccepted case of HandleProtocolMessage on the requester's
    // client, which then adds this player on its own side.
    SendFriendRequest(friendName, std::string(kFriendAccepted));
    TogglePanel(InvitationPanel);
    // The name has to be in the list before UpdateFriendStatus runs, because that call hands the
    // current list to the chat client.
    if (backend) backend->AddFriendsToList(friendName);
    UpdateFriendStatus();
}

void ChatManager::DenyRequest(GameObject* InvitationPanel) { TogglePanel(InvitationPanel); }

// The connection is checked before the room is asked for an invitation, so no ticket is requested
// that could not be sent. Each failure ends in a notice and sends nothing.
void ChatManager::challengeFriend(const std::string& id, const std::string&) {
    if (!chatClient || !chatClient->CanChat()) {
        ShowNotice("Not connected to the chat: the invitation was not sent.");
        return;
    }
    auto* invites = world().Instance<MatchInvites>();
    if (!invites) {
        ShowNotice("There is no room to invite to.");
        return;
    }
    std::string error;
    auto invitation = invites->InvitationToCurrentRoom(&error);
    if (!invitation) {
        ShowNotice(error.empty() ? "There is no room to invite to." : error);
        return;
    }
    // Name, room and ticket arrive as fields 1, 2 and 3; HandleProtocolMessage reads the room and
    // the ticket by those positions, so a change of order here must be made there too.
    auto text = BuildFriendMessage(kInviteToPlayPrivate, {playerName, invitation->roomName, invitation->ticket}, &error);
    if (!text) {
        ShowNotice(error);
        return;
    }
    chatClient->SendPrivateMessage(id, *text, true);
}

void ChatManager::AcceptMatchRequest(GameObject* InvitationPanel) {
    const std::string room = world().settings().GetString("MatchID");
    if (auto* invites = world().Instance<MatchInvites>(); invites && !room.empty()) {
        invites->AcceptMatchInvite(room, passKey);
    } else {
        world().log().Warning("chat", "no invitation to accept, or no lobby to join it with");
    }
    TogglePanel(InvitationPanel);
}

// Private conversations ------------------------------------------------------------------------

void ChatManager::OnPrivateMessage(const std::string& sender, const std::string& message,
                                   const std::string& channelName) {
    if (ChannelToggleToInstantiate.Get(world())) InstantiateChannelButton(channelName);
    if (channelName == selectedChannelName) ShowChannel(channelName);
    // Messages under the player's own name stop here, after the channel view is refreshed.
    // OnClickSendPrivate has already stored what was typed, and going on would file it again as a
    // conversation with oneself.
    if (sender == playerName) return;
    HandleProtocolMessage(sender, message);
}

// Malformed messages, invitations, requests and acceptances return from their case. Only a
// ChatLine breaks out of the switch and reaches the unread count and the stored conversation
// below.
void ChatManager::HandleProtocolMessage(const std::string& sender, const std::string& message) {
    SettingsStore& settings = world().settings();
    const FriendMessage m = ParseFriendMessage(message);
    switch (m.kind) {
        case FriendMessageKind::Malformed:
            world().log().Warning("chat", "ignored a message from " + sender + ": " + m.error);
            return;
        case FriendMessageKind::MatchInvitation: {
            // AcceptMatchRequest takes the room from the MatchID setting and the ticket from
            // passKey, so the two have to be set together from the same message.
            roomKey = m.fields[2];
            passKey = m.fields[3];
            settings.SetString("MatchID", m.fields[2]);
            Show(MatchRQ, true);
            if (Text* t = matchRequestDescription.Get(world())) t->text = sender + " " + t->text;
            return;
        }
        case FriendMessageKind::FriendRequest: {
            settings.SetString("FRIEND_ID", m.fields[2]);
            settings.SetString("FRIEND_NAME", m.fields[1]);
            Show(FriendRQ, true);
            if (Text* t = friendRequestDescription.Get(world())) t->text = sender + " " + t->text;
            return;
        }
        case FriendMessageKind::FriendAccepted: {
            auto* backend = world().Instance<FriendsBackend>();
            if (backend) backend->AddFriendsToList(sender);
            UpdateFriendStatus();
            settings.SetString("FRIEND_ID", m.fields[2]);
            settings.SetString("FRIEND_NAME", m.fields[1]);
            if (backend) backend->SubmitFriendRequest(m.fields[2]);
            return;
        }
        case FriendMessageKind::ChatLine:
            break;
    }
    GameObject* panel = PrivatePanel.Get(world());
    const bool open = panel && panel->activeInHierarchy();
    Text* shownFriend = SelectedFriendName.Get(world());
    // A line counts as read on arrival only when the private panel is visible and shows this
    // sender; an open panel with another friend in it does not count.
    const bool showsSender = open && shownFriend && shownFriend->text == sender;
    // UNREAD counts conversations, not lines: the sender's own mark lets only the first unread
    // line raise it. Three lines from one friend and one from another give 2.
    if (!showsSender && settings.GetInt(UnreadKey(sender)) == 0) {
        settings.SetInt("UNREAD", settings.GetInt("UNREAD") + 1);
        settings.SetInt(UnreadKey(sender), 1);
        ShowUnreadCount();
    }
    CreateTextFile(sender, message);
}

void ChatManager::OpenPrivateChat(const std::string& friendName) {
    SetText(PrivateChatMsg, ReadTextFile(friendName));
    Show(friendPanel, false);
    SetText(SelectedFriendName, friendName);
    // OnClickSendPrivate sends to this name and stores under it, so it must change together with
    // the name shown in the panel.
    currentFriendIDChat = friendName;
    Show(PrivatePanel, true);
    SettingsStore& settings = world().settings();
    // The count drops only if this friend's mark is set, and the mark is cleared with it. Opening
    // the same conversation twice therefore takes 1 off UNREAD once.
    if (settings.GetInt(UnreadKey(friendName)) == 1) {
        settings.SetInt("UNREAD", settings.GetInt("UNREAD") - 1);
        settings.SetInt(UnreadKey(friendName), 0);
        ShowUnreadCount();
    }
}

void ChatManager::ClosePrivateChat() { Show(PrivatePanel, false); }

void ChatManager::OnClickSendPrivate() {
    InputField* input = PrivateChatInput.Get(world());
    // Without a chosen friend there is no address to send to. This return and the one below leave
    // the typed text in the input.
    if (!input || input->text.empty() || currentFriendIDChat.empty()) return;
    if (!chatClient || !chatClient->CanChat()) {
        ShowNotice("Not connected to the chat: the message was not sent.");
        return;
    }
    // The same flattened text is sent, shown and stored.
    privatemsg = OneLine(input->text);
    chatClient->SendPrivateMessage(currentFriendIDChat, privatemsg, true);
    Text* view = PrivateChatMsg.Get(world());
    // UpdateTextFile replaces the stored conversation, so this must be the whole of it and not
    // just the new line; without a view the earlier text is read from the file. A view of "Ann:
    // hey" and the line "hi" from Bob give "Ann: hey", a line break and "Bob: hi".
    const std::string shown = (view ? view->text : ReadTextFile(currentFriendIDChat)) + "\n" + playerName + ": " + privatemsg;
    if (view) view->text = shown;
    UpdateTextFile(currentFriendIDChat, shown);
    input->text.clear();
}

// Stores first and redraws after, since the open panel is filled by reading the conversation back.
// A failed write is logged, and the panel then shows what the file still holds.
void ChatManager::CreateTextFile(const std::string& senderName, const std::string& receivedMSG) {
    std::string error;
    if (!Files().Append(senderName, senderName + ": " + OneLine(receivedMSG), &error)) {
        world().log().Error("chat", "the conversation with " + senderName + " was not saved: " + error);
    }
    GameObject* panel = PrivatePanel.Get(world());
    Text* shownFriend = SelectedFriendName.Get(world());
    if (panel && panel->activeInHierarchy() && shownFriend && shownFriend->text == senderName)
        SetText(PrivateChatMsg, ReadTextFile(senderName));
}

std::string ChatManager::ReadTextFile(const std::string& friendName) {
    std::string error;
    auto text = Files().Read(friendName, &error);
    // A missing text with no error is taken as a conversation that has not begun and is not
    // logged; the caller gets an empty string in both cases.
    if (!text && !error.empty()) world().log().Error("chat", error);
    return text.value_or(std::string());
}

void ChatManager::UpdateTextFile(const std::string& filename, const std::string& updatedMsg) {
    std::string error;
    if (!Files().Replace(filename, updatedMsg, &error))
        world().log().Error("chat", "the conversation with " + filename + " was not saved: " + error);
}

// Friends' status -------------------------------------------------------------------------------

void ChatManager::UpdateFriendStatus() {
    auto* backend = world().Instance<FriendsBackend>();
    // An empty list is not sent. Otherwise the full list goes out each time, not just the names
    // added since the last call.
    if (!backend || !chatClient || !chatClient->CanChat() || backend->FriendsToStatus().empty()) return;
    chatClient->AddFriends(backend->FriendsToStatus());
}

void ChatManager::OnStatusUpdate(const std::string& user, int status, bool, const std::vector<std::string>&) {
    world().log().Log("chat", "Status change for: " + user + " to: " + std::to_string(status));
    SetStatus(user, status);
}

void ChatManager::SetStatus(const std::string& user, int status) { StartSequence(StoreStatusLater(user, status)); }

// The name is taken by value because the coroutine goes on a second later, when a reference to the
// caller's string may no longer be valid.
Sequence ChatManager::StoreStatusLater(std::string user, int status) {
    co_await Seconds{1};
    world().settings().SetInt(StatusKey(user), status);
}

void ChatManager::OpenCloseFriends() {
    GameObject* panel = friendPanel.Get(world());
    // Written before the toggle, so it tells the state being left: 1 when the panel was open and
    // is about to close, 0 when it is about to open.
    world().settings().SetInt("RESET_STATUS", panel && panel->activeSelf() ? 1 : 0);
    TogglePanel(panel);
}

void ChatManager::GetFriends() {
    OpenCloseFriends();
    if (auto* backend = world().Instance<FriendsBackend>()) backend->RunWaitFunction();
}

void ChatManager::OpenLeaderboard() { Show(LeaderboardPanel, true); }

void ChatManager::OpenClosePanel(GameObject* Panel) { TogglePanel(Panel); }

void ChatManager::ShowUnreadCount() { SetText(privateCount, std::to_string(world().settings().GetInt("UNREAD"))); }

}  // namespace vantrel::game
