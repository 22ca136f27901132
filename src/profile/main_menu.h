#pragma once
// The main menu of the "Main" scene: its panels (profile, daily reward, upgrades, friends,
// leaderboards, referral code, feedback, display name), opened one at a time from the menu's
// buttons, and the behaviour of the display-name, friends and leaderboard panels. The profile
// (GameSystem), the daily-reward panel (DailyRewards) and the backend component do the work;
// this component binds the panels to them and says on screen what happened.
//
// Entry points for the screens around the menu: OpenPanel(name) / CloseAll(), and the panel
// names in kMenuPanels.

#include <array>
#include <string>
#include <vector>

#include "backend/backend_manager.h"
#include "engine/scene_ref.h"
#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::game {

/// The menu's panels, by the name of their object and of the button that opens them.
inline constexpr std::array<const char*, 8> kMenuPanels = {
    "ProfilePanel", "DailyRewardPanel", "UpgradePanel", "FriendsPanel",
    "LeaderboardsPanel", "ReferralPanel", "FeedbackPanel", "DisplayNamePanel"};

/// The longest display name the backend takes.
inline constexpr std::size_t kMaxDisplayNameChars = 25;

class MainMenu : public Component {
public:
    struct Panel {
        std::string name;
        SceneRef<GameObject> object;
    };
    std::vector<Panel> panels;

    // Display name panel
    SceneRef<InputField> nameInput;
    SceneRef<Text> nameMessage;
    SceneRef<Text> playerNameText;  // the menu's "Player: <name>" line
    // Friends panel
    SceneRef<InputField> friendInput;
    SceneRef<Text> friendMessage;
    // Leaderboards panel
    SceneRef<GameObject> leaderboardList;       // shown once the rows have arrived
    SceneRef<GameObject> leaderboardContainer;  // parent of the rows
    SceneRef<Text> leaderboardTitle;
    SceneRef<Text> ownRankText;
    std::string leaderboardTemplate = "LeaderboardListing";
    std::string openLeaderboard;  // statistic of the open board
    // Referral panel
    SceneRef<Text> ownCodeText;
    /// The menu's whole screen: its backdrop, title, buttons and panels.
    SceneRef<GameObject> screen;

    void Start() override;
    void Update() override;

    /// Shows the named panel and hides the others; a panel already shown is hidden.
    void OpenPanel(const std::string& name);
    void CloseAll();
    /// Shows or hides the menu's whole screen, as a screen drawn over the scene (the hero choice)
    /// asks; its open panel stays open under it.
    void ShowScreen(bool on);
    /// The shown panel's name; empty when none is.
    std::string OpenPanelName() const;

    /// The display-name panel's button: a first name or a change, checked against the names of
    /// other players.
    void SubmitDisplayName();
    /// The friends panel's buttons: add by one way of naming the friend, or by id and display
    /// name both (whichever finds the friend).
    void AddFriendBy(FriendIdType type);
    void AddFriendByIdOrName();
    void RefreshFriends();
    /// The leaderboard panel's buttons, by statistic name ("Wins", "TotalKills", "Survivals").
    void OpenLeaderboard(const std::string& statistic);

    /// Texts the menu shows (tests and bots read them).
    static constexpr const char* kNameEmpty = "Cannot keep username empty!";
    static constexpr const char* kNameTaken = "This username is already taken!";
    static constexpr const char* kNameRefused = "Cannot set this username";
    static constexpr const char* kNameSet = "Updated DisplayName Successfully!";

private:
    BackendManager* Backend() const;
    void SayName(const std::string& text);
    void SayFriend(const std::string& text);
    std::string FriendText() const;
};

}  // namespace vantrel::game
