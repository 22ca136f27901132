#pragma once
// The lobby's one client of the room service, in the menu scene "Main": it connects the player
// under the display name, watches the connection and the internet, drives the lobby panels
// (name entry, game options, the private-room list, the waiting room), keeps the list of
// private rooms, and handles the back key, exit, logout and the lobby music
// (network_manager.cpp). Its room half (network_manager_rooms.cpp) charges entry fees, opens the
// selection screens, creates and joins public, private and practice rooms, refunds what was
// spent when the player leaves or a join fails, and starts the match.
//
// Room passwords are checked by the room service alone: the lobby asks it
// (RoomClient::CheckRoomPassword) before a fee is charged, and joins with the password; the
// password is never a room property and never compared here.
//
// Invitations: while this player is in a private room the lobby keeps a signed, expiring
// invitation ticket for it (asked of the room service on joining and again before it runs out)
// and offers it to the chat as the World's MatchInvites. A friend's invitation accepted here joins
// that room with its ticket: no fee, no password, no selection; whatever the player had paid on
// the way into another room comes back first.
//
// Main thread only. A reloaded "Main" makes a new NetworkManager, which becomes the World's
// instance; the room connection outlives it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_links.h"
#include "engine/component.h"
#include "engine/ui.h"
#include "platform/room.h"

namespace vantrel::net {
class NetworkSession;
}

namespace vantrel::game {

class GameSystem;
class BackendManager;
class TimeCountDownManager;

/// An invitation accepted while in another room, kept across the lobby's reload (the object is
/// kept across scene loads) until the next lobby joins it.
class PendingInvitation : public Component {
public:
    static constexpr const char* kObjectName = "PendingInvitation";
    MatchInvitation invitation;
};

class NetworkManager : public Component, public platform::RoomListener, public MatchInvites {
public:
    /// roomType of a room joined by invitation (nothing paid for it).
    static constexpr int kInvitedRoom = 3;
    /// How often a fresh invitation ticket is asked for while in a private room, in seconds
    /// (tickets hold ten minutes).
    static constexpr float kInvitationRefreshSeconds = 300;

    // Lobby state ----------------------------------------------------------------------------
    std::map<std::string, platform::RoomInfo> cachedRoomList;
    std::map<std::string, GameObject*> roomListEntries;
    /// 0 lobby panels, 1 hero selection, 2 weapon selection.
    int screen_state = 0;
    bool internetCheck = false;
    float timeStart = 600;
    int coins = 0;
    bool bg_music_state = true;
    bool testmode = false;

    // Room state -----------------------------------------------------------------------------
    /// 0 public, 1 private create, 2 private join of a listed room.
    int roomType = 0;
    int selectedArena = 0;
    int feeToJoin = 0;
    int privateRoomFee = 0;
    std::optional<platform::RoomInfo> checkingRoom;
    std::optional<platform::RoomInfo> cacheInfo;
    bool roomExists = false;
    /// The password of the private or practice room this player created last (memory only).
    std::string invitePassword;
    std::optional<std::map<int, GameObject*>> playerListEntries;
    TimeCountDownManager* countdownTimer = nullptr;

    // Scene references (all optional; missing ones are skipped) ------------------------------
    GameObject* Login_UI_Panel = nullptr;
    GameObject* GameOptions_UI_Panel = nullptr;
    GameObject* Room_List_UI_Panel = nullptr;
    GameObject* InsideRoom_UI_Panel = nullptr;
    GameObject* CreateRoom_UI_Panel = nullptr;
    GameObject* EnterPasswordUI = nullptr;
    GameObject* EntryPanel = nullptr;
    GameObject* Private_EntryPanel = nullptr;
    GameObject* CharacterPanel = nullptr;
    GameObject* PlayerSelectionPanel = nullptr;
    GameObject* WeaponSelectionPanel = nullptr;
    GameObject* AvatarSelectionPanel = nullptr;
    GameObject* CoinPanel = nullptr;
    GameObject* SettingsPanel = nullptr;
    GameObject* Leaderboard_Panel = nullptr;
    GameObject* ExitDialog = nullptr;
    GameObject* SuggestionDialog = nullptr;
    GameObject* UpdateGame_Panel = nullptr;
    GameObject* UpdatePanel_Button = nullptr;
    GameObject* loading_screen = nullptr;
    GameObject* connectionIndicator = nullptr;
    GameObject* UICam = nullptr;
    GameObject* Main_Audio_BG = nullptr;
    GameObject* startGameButton = nullptr;
    /// The waiting room's control that opens the friends list to invite a friend (private rooms).
    GameObject* inviteFriendsButton = nullptr;
    GameObject* countdownText = nullptr;
    /// Shown when the room service refuses a room creation or a join by name; its back
    /// control abandons the selection with a refund.
    GameObject* JoinFailedPanel = nullptr;
    Text* JoinFailedText = nullptr;
    Text* UpdatePanel_Text = nullptr;
    Text* connectionStatusText = nullptr;
    Text* ReportLog = nullptr;
    Text* timerDisplay = nullptr;
    Text* DiamondCount = nullptr;
    Text* DiamondInfo = nullptr;
    Text* Private_CoinInfo = nullptr;
    Text* entryFeeDisplay = nullptr;
    Text* PasswordLogText = nullptr;
    Text* ProfileName = nullptr;
    Text* ReferralCode = nullptr;
    Text* roomInfoText = nullptr;
    /// The creation form's message line.
    Text* message = nullptr;
    InputField* playerNameInput = nullptr;
    InputField* new_name = nullptr;
    InputField* roomNameInputField = nullptr;
    InputField* roomPasswordInputField = nullptr;
    InputField* roomEntryFeeInputField = nullptr;
    Image* AvatarPic = nullptr;
    std::vector<std::string> avatar_pics;
    Image* BGMusicSwitch = nullptr;
    std::string on_state = "music_on", off_state = "music_off";
    std::vector<Image*> Frames;
    std::string roomListEntryTemplate = "RoomListEntry";
    GameObject* roomListParent = nullptr;
    std::string playerListEntryTemplate = "PlayerListEntry";
    GameObject* playerListContent = nullptr;
    /// The address of the connectivity probe (configured).
    std::string probeAddress;

    // Lifecycle ------------------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Lobby controls (network_manager.cpp) ----------------------------------------------------
    void ActivatePanel(const std::string& panelToBeActivated);
    void LoginButtonClicked();
    void OnShowRoomListButtonCLicked();
    void OnBackButtonCLicked();
    void OnCancelButtonClicked();
    void OpenClosePanel(GameObject* Panel);
    void OpenCoinPanel();
    void OpenAvatarPanel();
    void OpenSettings();
    void ChangeDisplayName();
    void DisableBGMusic();
    void PressBackExit();
    void ExitGame();
    void Logout();
    void InternetConnection();
    /// Set by ExitGame: the program ends at the end of this frame.
    bool quitRequested = false;

    // Room controls (network_manager_rooms.cpp) -----------------------------------------------
    void SetRoomType(int type);
    void EntryFeePanel();
    void PayEntryFee();
    void CloseEntryFeePanel();
    void OpenPrivateRoomPanel();
    void OnCancelPrivateRoomPanel();
    void SelectArena(int arena);
    void OpenPrivateRoomEntryFeepanel(const std::string& fee);
    void PayPrivateRoomEntryFee(const std::string& fee);
    void CheckRoomType(const platform::RoomInfo& room);
    void OnJoinPrivateRoomButtonClicked();
    void CheckRoomPassword(const platform::RoomInfo& room);
    void ClosePasswordPanel();
    void OnEnterPassword(const std::string& pass);
    void GetRoomInfo(const platform::RoomInfo& info);
    void OnJoinRoomButtonClicked(const std::string& _roomName);
    /// Joins the friend's room `roomID` with the invitation `ticket`; see the top of this file.
    void AcceptMatchInvite(const std::string& roomID, const std::string& ticket) override;
    /// The invitation to this player's private room; nullopt, with `error` for the player, when
    /// not in one, when it is full, or before the room service has sent the ticket.
    std::optional<MatchInvitation> InvitationToCurrentRoom(std::string* error) override;
    void OpenWeaponPanel();
    void BackToPlayerSelection();
    void RoomType();
    void OnJoinRandomRoomButtonClicked();
    void OnCreatePrivateRoomClicked();
    void OnCreateRoomButtonClicked();
    void OnStartGameButtonClicked();
    void StartGame(const std::string& level_name);
    /// Master: loads the arena the room names ("CustomSceneName") for everybody in it.
    void LoadRoomArena();
    void CloseRoom();
    void OpenRoom();
    void ShowPrivateRoomSuggestion();
    void GoPrivateMode();
    void OnLeaveGameButtonClicked();
    void CancelPlayerSelection(GameObject* player_panel);
    void PlayDemo();
    void StartTestRoom();

    // Room-service events.
    void OnConnectedToMaster() override;
    void OnDisconnected(platform::DisconnectCause cause) override;
    void OnOperationRefused(platform::RoomError error, const std::string& text) override;
    void OnRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) override;
    void OnLeftLobby() override;
    void OnCreatedRoom() override;
    void OnCreateRoomFailed(platform::RoomError error, const std::string& text) override;
    void OnJoinedRoom() override;
    void OnJoinRoomFailed(platform::RoomError error, const std::string& text) override;
    void OnJoinRandomFailed(platform::RoomError error, const std::string& text) override;
    void OnRoomPasswordChecked(const std::string& room, platform::RoomError result) override;
    void OnLeftRoom() override;
    void OnPlayerEnteredRoom(const platform::PlayerInfo& player) override;
    void OnPlayerLeftRoom(const platform::PlayerInfo& player) override;
    void OnInvitationTicket(const std::string& roomName, const std::string& ticket) override;

    /// The lobby's path so far, one line a step ("paid 50 coins", "joined Room 4821"): what the
    /// headless run prints.
    std::vector<std::string> path;
    /// The password typed for the listed room that the service accepted, used for the join.
    const std::string& acceptedPassword() const { return acceptedPassword_; }

private:
    net::NetworkSession* Session() const;
    platform::RoomClient* Client() const;
    GameSystem* Profile() const;
    BackendManager* Backend() const;
    void Show(GameObject* obj, bool on);
    void SetText(Text* t, const std::string& s);
    void Step(const std::string& line);
    void ConnectAs(const std::string& name);
    void ChargeFee(int amount);
    void RefundSpent();
    void LeaveToMain();
    void RefreshRoomInfo();
    void AddPlayerEntry(const platform::PlayerInfo& player, bool hideAddFriend);
    void ClearRoomListView();
    void ClearPlayerList();
    void JoinByInvitation(const MatchInvitation& invitation);
    void RequestInvitationTicket();
public:
    /// Shows the join-failed panel with `why`; its back control returns to the menu with a refund.
    void ShowJoinFailed(const std::string& why);

private:
    void UseOfflineRooms(bool offline);
    void RecordUsage(const std::string& event);
    /// The seat time of the rooms this client makes, in ms.
    int SeatMs() const;
    Sequence ProbeInternet();
    Sequence StartPracticeAfter(float seconds, bool offline);
    Sequence PracticeStart();
    Sequence ReloadMain();

    std::string acceptedPassword_;
    std::optional<MatchInvitation> invitation_;  // the ticket to the room this player is in
    double ticketAskedAt_ = -1e9;
    std::string joiningByInvitation_;             // the room being joined by invitation
    std::string pendingCheckRoom_;
    bool probing_ = false;
    bool loginRefused_ = false;  // the room service refused the session ticket
    bool leaving_ = false;
    bool offline_ = false;
    bool optionsHiddenByMenu_ = false;
};

}  // namespace vantrel::game
