#pragma once
// The menu's chat: the client of the chat service (channels joined on connect with their
// history, the channel view and its selector toggles, the input line with its backslash
// commands, the online status) and, over private messages, friend requests and acceptances,
// invitations to a private match, one private conversation per friend kept in a file, unread
// counts and the friends' online status.
//
// It connects with the player's backend session ticket; the service answers with the player's
// display name, which is then `playerName` (the stored "user_name" until then). Without a chat
// application id, a display name, a session or a chat service in the World, the chat stays off
// for this scene and the rest of the menu works.
//
// Main thread only: every chat event arrives inside Update (the client's Service). The object
// carrying it is named "ChatManager"; other components find it by that name.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene_ref.h"
#include "chat/private_chat_file.h"
#include "engine/component.h"
#include "engine/ui.h"
#include "platform/chat.h"

namespace vantrel::game {

/// The selector of one channel: a copy of the toggle template, naming its channel.
class ChannelSelector : public Component {
  public:
    std::string channelName;
};

class ChatManager : public Component, public platform::ChatListener {
  public:
    static constexpr const char* kObjectName = "ChatManager";
    static const std::string HelpText;
    /// The chat application identifier the game's own chat services answer to.
    static constexpr const char* kDefaultAppId = "VANTREL_CHAT";

    // Configured ----------------------------------------------------------------------------
    std::string chatAppId = kDefaultAppId;
    std::vector<std::string> ChannelsToJoinOnConnect = {"world"};
    int HistoryLengthToFetch = 20;
    int TestLength = 2048;

    // State -------------------------------------------------------------------------------
    std::unique_ptr<platform::ChatClient> chatClient;
    std::string playerName;
    std::string selectedChannelName;
    std::map<std::string, SceneRef<Toggle>> channelToggles;
    std::vector<unsigned char> testBytes;

    // Widgets of the chat panel (5.1) -----------------------------------------------------
    SceneRef<Toggle> ChannelToggleToInstantiate;
    SceneRef<Text> CurrentChannelText;
    SceneRef<InputField> InputFieldChat;
    SceneRef<Text> connectionState;
    SceneRef<Text> profileName;
    SceneRef<GameObject> ChatPanel;
    SceneRef<GameObject> loading_screen;

    // Friends, private chat and invitations (5.2) ------------------------------------------
    SceneRef<GameObject> FriendRQ;
    SceneRef<Text> friendRequestDescription;
    SceneRef<GameObject> MatchRQ;
    SceneRef<Text> matchRequestDescription;
    std::string roomKey, passKey;  // room name and ticket of the last invitation received
    SceneRef<GameObject> PrivatePanel;
    SceneRef<Text> SelectedFriendName;
    std::string currentFriendIDChat;
    SceneRef<Text> PrivateChatMsg;
    SceneRef<InputField> PrivateChatInput;
    std::string privatemsg;
    SceneRef<InputField> FriendSearch;
    SceneRef<Text> privateCount;
    SceneRef<GameObject> friendPanel;
    SceneRef<GameObject> LeaderboardPanel;
    /// The last text shown to the player about something that could not be done (a refused
    /// friend request, a chat notice); also posted to the channel view.
    std::string lastNotice;

    // Lifecycle -----------------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // 5.1 operations ------------------------------------------------------------------------
    void OpenChat();
    void CloseChat();
    void OnClickSend();
    void SendChatMessage(const std::string& inputLine);
    void ShowChannel(const std::string& channelName);
    void PostHelpToCurrentChannel();
    void AddMessageToSelectedChannel(const std::string& msg);
    void getConnected();

    // 5.2 operations ------------------------------------------------------------------------
    void SendFriendRequest(const std::string& id, const std::string& message);
    void SearchAddFriend();
    void AddFriend(const std::string& Request_Type);
    void AddFriendGame(const std::string& friendID, const std::string& type);
    void AcceptFriendRequest(GameObject* InvitationPanel);
    void DenyRequest(GameObject* InvitationPanel);
    void challengeFriend(const std::string& id, const std::string& message);
    void AcceptMatchRequest(GameObject* InvitationPanel);
    void OpenPrivateChat(const std::string& friendName);
    void ClosePrivateChat();
    void OnClickSendPrivate();
    void CreateTextFile(const std::string& senderName, const std::string& receivedMSG);
    std::string ReadTextFile(const std::string& friendName);
    void UpdateTextFile(const std::string& filename, const std::string& updatedMsg);
    void UpdateFriendStatus();
    void SetStatus(const std::string& user, int status);
    void OpenCloseFriends();
    void GetFriends();
    void OpenLeaderboard();
    void OpenClosePanel(GameObject* Panel);

    /// The private chat files of this player: <data folder>/chat/<own user id>/<friend>.txt.
    PrivateChatFiles& Files();

    // platform::ChatListener ----------------------------------------------------------------
    void DebugReturn(platform::ChatLogLevel level, const std::string& message) override;
    void OnChatStateChange(platform::ChatState state) override;
    void OnConnected() override;
    void OnDisconnected(platform::ChatDisconnectCause cause) override;
    void OnGetMessages(const std::string& channelName, const std::vector<std::string>& senders,
                       const std::vector<std::string>& messages) override;
    void OnPrivateMessage(const std::string& sender, const std::string& message,
                          const std::string& channelName) override;
    void OnSubscribed(const std::vector<std::string>& channels, const std::vector<bool>& results) override;
    void OnUnsubscribed(const std::vector<std::string>& channels) override;
    void OnStatusUpdate(const std::string& user, int status, bool gotMessage,
                        const std::vector<std::string>& messages) override;
    void OnUserSubscribed(const std::string& channel, const std::string& user) override;
    void OnUserUnsubscribed(const std::string& channel, const std::string& user) override;
    void OnChatNotice(platform::ChatNotice notice, const std::string& text) override;

  private:
    void Connect();
    void InstantiateChannelButton(const std::string& channelName);
    void ShowNotice(const std::string& text);
    void Show(const SceneRef<GameObject>& panel, bool show);
    void TogglePanel(GameObject* panel);
    void SetText(const SceneRef<Text>& text, const std::string& value);
    void ShowUnreadCount();
    void HandleProtocolMessage(const std::string& sender, const std::string& message);
    Sequence StoreStatusLater(std::string user, int status);

    std::unique_ptr<PrivateChatFiles> files_;
    std::string filesOwner_;
    /// Started without a display name: the chat connects once the name entry has stored one.
    bool waitingForName_ = false;
};

}  // namespace vantrel::game
