#pragma once
// The rows of the menu that reach the chat: one friend of the friends list (ListingEntry, made by
// the backend friends list, which fills the name and backend identifier), and one entry of the
// waiting room's player list (PlayerList) with its friend-request control. Both find the menu's
// ChatManager by the name of its object. Their widgets are children of the row and die with it.

#include <string>

#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::game {

class ChatManager;

class ListingEntry : public Component {
  public:
    Text* playerNameText = nullptr;
    std::string friendBackendID;
    GameObject* InviteButton = nullptr;
    GameObject* ChatButton = nullptr;
    GameObject* UnReadMSG = nullptr;
    Image* status = nullptr;
    Text* playerScoreText = nullptr;
    Text* InviteText = nullptr;

    void Start() override;
    void Update() override;
    /// Invites the row's friend to this player's private match.
    void MatchInvite(const std::string& playerID);
    /// Opens the private conversation with the row's friend.
    void FriendChat(const std::string& playerID);

    std::string FriendName() const { return playerNameText ? playerNameText->text : std::string(); }

  private:
    ChatManager* Chat() const;
};

class PlayerList : public Component {
  public:
    Text* playerName = nullptr;
    /// Sends a friend request to the entry's player.
    void AddFriend();
};

}  // namespace vantrel::game
