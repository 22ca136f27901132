#pragma once
// The game's only path to the game backend: the player's session (login, linking), the player's
// data and statistics, the title settings, coins and referrals, display names, friends and
// leaderboards, and push registration. A single instance per World, kept across scene changes;
// it holds copies of the player's statistics, balance and title settings in its fields, which
// the profile copies when it starts.
//
// Threading: main thread only. Every backend call is asynchronous; its answer arrives as a
// callback on the main thread at the start of a later frame (platform/backend.h). Answers that
// arrive after this component is gone are dropped. Without a backend client in the World every
// call logs an error and has no effect; the copies still change where an operation sets them.
//
// Failures are logged under the category "backend" and, where the game shows something, reach
// the failure callbacks; nothing here throws or asserts on an answer.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/player_stats_record.h"
#include "engine/scene_ref.h"
#include "chat/chat_links.h"
#include "engine/component.h"
#include "engine/ui.h"
#include "platform/backend.h"
#include "platform/push.h"
#include "platform/room.h"
#include "platform/signin.h"

namespace vantrel::game {

/// How a friend is named when adding them (int values are fixed).
enum class FriendIdType : int { PlayerId = 0, Username = 1, Email = 2, DisplayName = 3 };

/// Also hears the room service (as the session's callback target, in every scene): a match
/// result the service kept for this player while it was away is claimed at once.
class BackendManager : public Component, public FriendsBackend, public platform::RoomListener {
public:
    // Login screen (scene references; null once the login scene is gone) ----------------------
    SceneRef<GameObject> LoginOptions;
    SceneRef<GameObject> CustomLogin;
    SceneRef<Text> InternetStatus;
    SceneRef<GameObject> LoadingScreen;
    SceneRef<GameObject> RegistrationPanel;
    SceneRef<InputField> RegisterUsername, RegisterEmailID, RegisterPassword, ConfirmPassword;
    SceneRef<GameObject> Mismatch;
    SceneRef<Text> WrongFormat;
    SceneRef<GameObject> LoginPanel;
    SceneRef<InputField> EmailID, Password;

    // Session ------------------------------------------------------------------------------
    platform::PlayerProfile playerProfile;  // as last fetched
    std::string PlayerName;                 // the display name last requested
    std::string username, email, password;  // values of the e-mail ways (never logged)
    std::string backendID;                  // the player's backend id, recorded at login
    bool isLoggedIn = false;
    bool isNewPlayer = true;
    std::string AuthTicket;  // the Google server authorization code of the current attempt
    platform::PlayerInfoRequest InfoRequestParams;  // asked for with the Google login
    std::string customID;    // the device identifier of the current guest attempt
    std::string encryptID;   // the guest id suffix (configured)
    bool isConnectedFacebook = false;
    std::vector<std::function<void()>> eventsWhenLoginSuccess, eventsWhenLoginFail;
    bool privateActivate = false;  // kept here for the lobby across scene loads

    // Configured values (set with the scene from the deployment settings) -------------------
    std::string probeAddress;                       // the connectivity probe's address
    std::chrono::milliseconds probeTimeout{5000};   // one probe attempt
    std::string titleId = "VANTREL";                // set on the client when it has none
    std::string nameSegmentId = "ALL_PLAYERS";      // whose display names count as taken

    // Copies of the player's data and the title settings ------------------------------------
    int player_level = 0;
    int player_coins = 0;  // the last known backend balance of "CO"
    int total_matches = 0;
    int player_wins = 0, player_lose = 0;
    int player_kills = 0, player_survives = 0;
    int avatar_code = 0;
    int demo_play = 0;
    int rewardDate = 0, rewardCounter = 0, rewardStatus = 0;
    std::string playerFeeback;
    int adVariation = 0, bannerActive = 0;
    std::string android_url, ios_url;
    /// Seconds; a title setting of 0, below 0 or absent reads as the default (with a warning).
    static constexpr int kDefaultMatchTimer = 120, kDefaultRoomTimer = 30;
    int matchTimer = kDefaultMatchTimer, roomTimer = kDefaultRoomTimer;
    int entryFee = 0;
    float gameVersion = 0;
    int demoMode = 0;
    int dailyrewardcoins = 0;
    PlayerStatistics statsobject;  // the record last sent
    int monthOfyear = 0, dayOfMonth = 0;  // the server date of the last date answer
    /// Seconds since the server's midnight (UTC) at the last date answer, and the game time
    /// (World time) when it arrived; -1 before any answer. The daily reward panel counts down
    /// to the next server day from these.
    int serverSecondsOfDay = -1;
    double serverDateReceivedAt = 0;

    // Coins ---------------------------------------------------------------------------------
    std::string packtype;  // the reward type of the latest UpdateVirtualCurrency

    // Friends and leaderboards --------------------------------------------------------------
    std::vector<std::string> friendsToStatus;  // names whose chat status is followed; only grows
    SceneRef<GameObject> friendScrollView;     // parent of the friend rows
    std::string listingTemplate = "FriendListing";  // template of a friend row (ListingEntry)
    std::optional<std::vector<platform::FriendInfo>> myFriends;  // friends already shown
    std::vector<platform::FriendInfo> _friends;                  // the last fetched list
    std::string friendSearch;
    SceneRef<InputField> field;  // the friend search field
    SceneRef<GameObject> LeaderboardPanel;
    std::string leaderboardTemplate;  // template of a leaderboard row (LeaderboardListing)
    SceneRef<GameObject> listingContainer;

    // Push ----------------------------------------------------------------------------------
    std::string pushToken;

    // Lifecycle -----------------------------------------------------------------------------
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnMatchResult(const platform::SignedMatchResult& result, bool kept) override;
    void Update() override;
    void OnDestroy() override;

    // Login (backend_login.cpp) -------------------------------------------------------------
    /// Class-level: append to the registered instance's success or failure list (nothing when
    /// there is none). An empty callback may be appended; it is skipped when the list runs.
    static void AddEventWhenLoginSuccess(World& world, std::function<void()> ev);
    static void AddEventWhenLoginFail(World& world, std::function<void()> ev);

    // Bound to the login screen's controls.
    void Guestlogin();
    void FacebookLogin();
    void GoogleLogin();
    void EmailLogin();
    void EmailRegister();
    void OpenEmailLogin();
    void OpenRegistration();
    void BackToLoginOptions();
    void ForgotPassword();

    void LoginWithCustomID(std::function<void()> onComplete = {}, std::function<void()> onFail = {});
    void InitiateFacebookLogin(std::function<void()> onComplete = {}, std::function<void()> onFail = {});
    void LoginWithFacebook(std::function<void()> onComplete = {}, std::function<void()> onFail = {});
    void LoginWithGoogle();
    /// Links a Facebook account to the logged-in player (forcing); a failed sign-in ends it
    /// silently.
    void LinkAccountToFacebook(std::function<void()> onComplete = {}, std::function<void()> onFail = {});
    /// Fetches the profile of `backendID`; nothing happens without a session.
    void GetPlayerProfile(std::function<void(const platform::PlayerProfile&)> onComplete = {},
                          std::function<void()> onFail = {});
    void LinkAndroidDevice();

    void InitializeLogin();
    Sequence CheckLogin();
    Sequence CheckInternet();

    /// Error loggers: they only log.
    void OnBackendError(const platform::BackendError& error);
    void OnError(const std::string& message);

    // Player data and title settings (backend_player_data.cpp) --------------------------------
    /// Sets the record and the copies from the arguments, then writes the record and, unless
    /// `updateStatistics` is false, updates the backend statistics (two independent requests).
    /// A match's rounds write the record only: their statistics go up once at the match's end,
    /// with the room's signed result (StartCloudUpdatePlayStats).
    void SendPlayerStats(int lvl, int totalmatches, int wins, int lose, int kills, int survives,
                         int avatarcode, int demogame, int rewardday, int rewardCount, int rewardStat,
                         const std::string& feed, bool updateStatistics = true);
    void SetUserData(const std::string& keyname, const std::string& uploaddata);
    /// Sends the lifetime totals to "UpdatePlayerStats", with the room's signed result of the
    /// match that raised them when there is one (the backend raises statistics only by what it
    /// states, once per match).
    /// `onStored` hears the values the backend stored, when it says them.
    void StartCloudUpdatePlayStats(int matches_won, int players_killed, int times_survived,
                                   const platform::SignedMatchResult& matchResult = {},
                                   std::function<void(int wins, int kills, int survivals)> onStored = {});
    void GetUserData(const std::string& playerId);
    /// Reads the statistics record out of a user-data document {"Data": {key: {"Value": text}}}.
    void RecievedPlayerData(const nlohmann::json& jsondata);
    void ClientGetTitleData();
    /// Read the title-data objects, given as their JSON texts. False when reading stopped at a
    /// missing or malformed member (the copies before it keep their new values).
    bool RecievedAdData(const std::string& jsondata);
    bool RecievedGameData(const std::string& jsondata);
    bool RecievedCoinPackData(const std::string& jsondata);

    // Daily rewards' date (backend_player_data.cpp)
    void StartGetDateRequest();
    /// `result` is the JSON text of "GetServerDate"'s result (an ISO 8601 text in quotes).
    void OnDateUpdateStats(const std::string& result);
    void CheckRewardDate();

    // Coins and referrals (backend_coins.cpp) -----------------------------------------------
    void GetCoinBalance();
    /// type 0: grant through "AddUserVirtualCurrency" with `reward_type` (the server decides the
    /// amount; `coins_update` is not used); type 1: subtract `coins_update`; other types only
    /// record `packtype`. For type 1, `onSpent` hears whether the backend took the coins (false
    /// also without a backend client); after a refusal the balance is fetched again.
    void UpdateVirtualCurrency(int type, const std::string& reward_type, int coins_update,
                               std::function<void(bool spent)> onSpent = {});
    /// Credits a watched rewarded advert: the backend checks the advert service's receipt and
    /// pays the reward type's coins once per receipt, then the balance is fetched again.
    void RewardAdvert(const std::string& reward_type, const std::string& receipt);
    /// Claims the winner's reward with the room's signed result of the match (the backend pays
    /// what the result is worth, once per match). Logged only, as the balance shown was raised
    /// before.
    void MatchReward(int win_reward, const platform::SignedMatchResult& matchResult = {});
    /// A result the room service kept for this player, who was away when that match ended: its
    /// statistics are claimed with it as a match's end claims them, and a winner's reward (the
    /// backend counts and pays each once), then the balance is fetched again. Returns the coins
    /// claimed (0: the result pays nothing).
    int ClaimKeptMatchResult(const platform::SignedMatchResult& matchResult);
    /// "UpdatePlayerStats" with the backend's statistics plus what the kept result added, and
    /// the result (read first with the backend's values, which count no round the player missed).
    void ClaimKeptMatchStatistics(const platform::SignedMatchResult& matchResult, int wins, int kills,
                                  int survivals);
    /// The backend stored these statistics for a kept result: the copies and the profile are
    /// raised to them where they are lower.
    void MatchStatisticsStored(int wins, int kills, int survivals);
    /// The backend session ticket of the logged-in player (empty before a login): the room
    /// service logs the player in with it.
    std::string SessionTicket() const;
    /// Gives spent coins back. Sent only once every subtraction sent before it has been answered:
    /// the backend refunds only what it has taken, so a refund that overtook the fee it returns
    /// (leaving right after paying) would be refused and the fee lost.
    void RefundCoins(int refund_amount);
    void CreateReferralData();
    void RedeemReferralCode(const std::string& referral_code);
    void ReferralCoinCheck();
    /// Hands the player's feedback to the backend's feedback log (the cloud function
    /// "SubmitFeedback"), where operators read it. `onDone` hears whether it was stored.
    void SubmitFeedback(const std::string& text, std::function<void(bool stored)> onDone = {});

    // Display names (backend_names.cpp) -----------------------------------------------------
    /// onFail gets "TAKEN", "CANNOTGETPLAYERPROFILES" or "CANNOTUPDATEDISPLAYNAME". Without a
    /// session neither callback runs.
    void UpdateDisplayName(const std::string& name, std::function<void()> onComplete = {},
                           std::function<void(const std::string&)> onFail = {});
    /// No segment check; on success `display_name` shows the name and "user_name" holds it.
    void UpdateNewName(const std::string& new_name, Text* display_name);

    // Friends and leaderboards (backend_social.cpp) -----------------------------------------
    /// `onDone` (optional) hears the outcome: true, or false with the service's message.
    void AddFriend(FriendIdType idType, const std::string& friendId,
                   std::function<void(bool added, const std::string& message)> onDone = {});
    void SubmitFriendRequest(const std::string& friendID) override;
    void InputFriendID(const std::string& idIn);
    void SearchAddFriend(const std::string& friend_id);
    void GetFriends();
    Sequence WaitForFriend();
    void RunWaitFunction() override;
    void DisplayFriends(const std::vector<platform::FriendInfo>& friendsCache);
    void AddFriendsToList(const std::string& friendinlist) override;
    // For the chat (FriendsBackend).
    const std::string& BackendPlayerId() const override { return backendID; }
    const std::vector<std::string>& FriendsToStatus() const override { return friendsToStatus; }
    /// Opens the leaderboard of the statistic `leaderboardType`: the top 20 as rows made from
    /// `list_template` under `container`, shown in `panel` once they arrive.
    void GetLeaderboards(const std::string& leaderboardType, GameObject* panel,
                         const std::string& list_template, GameObject* container);
    void CloseLeaderboard();
    /// How many rows a leaderboard opens with, and how many rows around the player's own are
    /// added below them when the player ranks outside those.
    static constexpr int kLeaderboardTopRows = 20;
    static constexpr int kLeaderboardAroundRows = 5;
    /// The player's own row of the open leaderboard (null when the player has no value on it),
    /// and its position counted from 0 (-1 when none).
    SceneRef<GameObject> ownLeaderboardRow;
    int ownLeaderboardPosition = -1;

    // Push (backend_push.cpp) ---------------------------------------------------------------
    void OnTokenReceived(const std::string& token);
    void OnMessageReceived(const platform::PushMessage& e);
    void RegisterForPush(const std::string& passToken);

private:
    platform::BackendClient* Client() const;
    /// The device's unique identifier (from the installed client settings).
    std::string DeviceUniqueIdentifier() const;
    /// Wraps a callback so that it does nothing once this component is gone.
    template <class F>
    auto Guard(F f) {
        return [alive = std::weak_ptr<char>(life_), f = std::move(f)](const auto&... args) mutable {
            if (!alive.expired()) f(args...);
        };
    }
    void ShowObject(const SceneRef<GameObject>& ref, bool show);
    /// Sends one login-like request on `client`: counts it in flight until its answer, which
    /// goes to `onSuccess` or `onFailure` unless this component is gone by then.
    template <class Request, class Call>
    void SendLogin(platform::BackendClient& client, Call call, const Request& request,
                   void (BackendManager::*onSuccess)(const platform::LoginResult&),
                   void (BackendManager::*onFailure)(const platform::BackendError&)) {
        ++loginsInFlight_;
        (client.*call)(request, Guard([this, onSuccess](const platform::LoginResult& r) {
                           --loginsInFlight_;
                           (this->*onSuccess)(r);
                       }),
                       Guard([this, onFailure](const platform::BackendError& e) {
                           --loginsInFlight_;
                           (this->*onFailure)(e);
                       }));
    }

    // Login internals.
    void OnLoginSuccess(const platform::LoginResult& result);
    void OnLoginFailure(const platform::BackendError& error);
    void OnEmailLoginSuccess(const platform::LoginResult& result);
    void OnRegisterSuccess(const platform::LoginResult& result);
    void LoginWithFacebookToken(const std::string& token);
    void LoginWithEmailAddress();
    void SetUpNewAccount();
    /// Opens "Main" once the title settings (and the player data of a returning player) have
    /// answered, so the profile never copies values that have not arrived.
    void OpenMenuWhenReady();
    void TryOpenMenu();
    void DailyClaimCompleted();
    /// One row of the open leaderboard; false when the row template has no LeaderboardListing.
    bool AddLeaderboardRow(const platform::LeaderboardEntry& entry, const std::string& me);
    void ShowRowsAroundPlayer(const std::string& leaderboardType, std::size_t topRows);
    void DestroyChildren(GameObject* parent);
    void SendRefund(int refund_amount);
    /// A subtraction has been answered: sends the refunds that waited for it when none is left.
    void SpendAnswered();

    std::shared_ptr<char> life_ = std::make_shared<char>();
    std::vector<platform::PushSubscription> pushSubscriptions_;
    int loginsInFlight_ = 0;
    int leaderboardOpenings_ = 0;  // each opening or closing of a leaderboard counts one
    int titleFetchesInFlight_ = 0;
    int userDataFetchesInFlight_ = 0;
    bool menuWanted_ = false;
    int spendsInFlight_ = 0;
    std::vector<int> refundsWaiting_;  // amounts, in the order they were asked
};

}  // namespace vantrel::game
