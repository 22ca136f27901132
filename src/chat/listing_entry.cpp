/*
 * Links the list rows to the menu's chat, through the settings store for display and through
 * direct calls for actions. A friend row marks its friend offline on Start and calls the chat to
 * update the statuses; from then on each Update polls the store and redraws the row from it. The
 * actions pass the name shown in the row to the chat manager and do nothing when none is found.
 */
#include "chat/listing_entry.h"

#include "chat/chat_links.h"
#include "chat/chat_manager.h"
#include "chat/friend_keys.h"
#include "chat/friend_protocol.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {

ChatManager* FindChat(const World& world) {
    GameObject* obj = world.Find(ChatManager::kObjectName);
    return obj ? obj->GetComponent<ChatManager>() : nullptr;
}

constexpr Color kGreen{0.1f, 0.8f, 0.2f, 1};
constexpr Color kRed{0.85f, 0.1f, 0.1f, 1};

}  // namespace

ChatManager* ListingEntry::Chat() const { return FindChat(world()); }

void ListingEntry::Start() {
    if (InviteButton) InviteButton->SetActive(true);
    const std::string name = FriendName();
    // Stored before the chat is called below, so that a status left from earlier does not show the
    // friend as online.
    world().settings().SetInt(StatusKey(name), 0);
    if (auto* backend = world().Instance<FriendsBackend>()) backend->AddFriendsToList(name);
    if (ChatManager* chat = Chat()) chat->UpdateFriendStatus();
}

void ListingEntry::Update() {
    SettingsStore& settings = world().settings();
    const std::string name = FriendName();
    const bool online = settings.GetInt(StatusKey(name)) != 0;
    if (InviteButton) InviteButton->SetActive(online);
    if (ChatButton) ChatButton->SetActive(online);
    if (status) status->color = online ? kGreen : kRed;
    // The online value was read above, so a reset reaches this row's buttons and colour at the
    // next Update at the earliest.
    if (settings.GetInt("RESET_STATUS") == 1) settings.SetInt(StatusKey(name), 0);
    if (UnReadMSG) UnReadMSG->SetActive(settings.GetInt(UnreadKey(name)) == 1);
}

void ListingEntry::MatchInvite(const std::string&) {
    if (ChatManager* chat = Chat()) chat->challengeFriend(FriendName(), "");
}

void ListingEntry::FriendChat(const std::string&) {
    if (ChatManager* chat = Chat()) chat->OpenPrivateChat(FriendName());
}

void PlayerList::AddFriend() {
    ChatManager* chat = FindChat(world());
    if (chat && playerName) chat->SendFriendRequest(playerName->text, std::string(kFriendRequest));
}

}  // namespace vantrel::game
