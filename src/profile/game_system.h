#pragma once
// The local player's profile for one visit to the menu and the match after it: every value of
// the local player that the match and the fighter read, the statistics shown on the profile
// panel, the coin balance, and the upgrades bought for the coming match. Persistent values are
// copied from BackendManager when it starts and written back through it.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/profile_link.h"
#include "engine/scene_ref.h"
#include "engine/component.h"
#include "engine/sequence.h"
#include "engine/ui.h"
#include "platform/match_result.h"

namespace vantrel::game {

class BackendManager;

/// One kind of upgrade the shop sells, as IncrementBar names it.
enum class UpgradeKind { Strength = 0, Damage, Speed, Recharge, PowerCount };
inline constexpr std::array<const char*, 5> kUpgradeTypes = {"strength", "damage", "speed", "recharge", "powercount"};

/// The longest feedback text the box sends, and the longest referral code it asks about.
inline constexpr std::size_t kMaxFeedbackChars = 1000;
inline constexpr std::size_t kMaxReferralCodeChars = 64;

/// The level tables and starting values set on the profile in the menu scene.
struct ProfileTuning {
    int strengthLevel = 1, attackLevel = 1, speedLevel = 1;
    float playerHealth = 100, playerSpeed = 6;
    int playerDamage = 10;
    float rechargeTime = 40;
    int powerCount = 3;
    std::vector<float> healthFactor, speed, rechargeFactor;
    std::vector<int> damageFactor, killCount, survivalCount, ultimateFactor, coinUse;
};

class GameSystem : public Component, public ProfileLink {
public:
    int strengthLevel = 1, attackLevel = 1, speedLevel = 1;
    int playerLevel = 0;
    float playerHealth = 100;
    float playerSpeed = 6;
    int playerDamage = 10;
    int playerAvatar = 0;
    int demoplayed = 0;
    bool testmodeON = false;
    int rewardDay = 0, rewardCount = 0, rewardStat = 0;
    int coinSpent = 0;
    int playerKills = 0, playerSurvives = 0, MatchWins = 0, MatchLose = 0, MatchDraws = 0, TotalMatches = 0;
    Text* totalmatchesText = nullptr;
    Text* matchwinsText = nullptr;
    Text* matchlostText = nullptr;
    Text* matchdrawText = nullptr;
    Text* killsText = nullptr;
    Text* survivesText = nullptr;
    Text* levelText = nullptr;
    int rechargeTimeLevel = 0, powerCountLevel = 0;
    float rechargeTime = 40;
    int powerCount = 3;
    std::vector<float> healthFactor, speed;
    std::vector<int> damageFactor;
    std::vector<int> killCount, survivalCount;
    std::vector<float> rechargeFactor;
    std::vector<int> ultimateFactor;
    std::vector<int> coinUse;
    int playerCoins = 0;
    Text* coinsText = nullptr;
    Text* menuCoins = nullptr;
    int roomEntryFee = 50;
    int Character = 0;
    int Weapon = 0;
    int DefensePower = 0;
    std::string playstoreLink, appstoreLink;
    int game_match_timer = 0;
    int room_timer = 0;
    float gameVersion = 0;
    GameObject* ReferralInput = nullptr;
    GameObject* ApplyBT = nullptr;
    Text* result_msg = nullptr;
    GameObject* FeedbackPanel = nullptr;
    SceneRef<InputField> feedbackText;
    /// What the feedback box says after a submit (thanks, too long, not stored).
    SceneRef<Text> feedbackMessage;
    std::string userFeedback;

    // The upgrade shop: level bars (10 images each), the price of the next step, the
    // not-enough-coins messages and the info pop-ups, by kind (UpgradeKind order).
    std::array<std::vector<SceneRef<Image>>, 5> upgradeBlocks;
    std::array<SceneRef<Text>, 5> upgradeCoins;
    std::array<SceneRef<Image>, 5> upgradeInfo;
    SceneRef<Text> coinsmessage1;  // hero upgrades (strength, damage, speed)
    SceneRef<Text> coinsmessage2;  // weapon upgrades (recharge, power count)
    /// Colour of a level-bar image that is not lit.
    Color unlitBlock{0.25f, 0.25f, 0.3f, 1};
    /// The lobby's update panel, shown when a newer version is published.
    GameObject* updateGamePanel = nullptr;
    /// The menu screen: 0 main menu, 1 hero selection, 2 weapon selection.
    int screenState = 0;

    void ApplyTuning(const ProfileTuning& t);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void GetMatchStats();
    void GetGameDetails();
    void GetCoins();
    void GetVersionCode();
    void GetPlayerStats();
    void UpdatePlayerUpgrades(int strength, int damage, int speed_level);
    void GetWeaponStats();
    void UpdateWeaponUpgrades(int time, int count);
    /// Raises the shown balance and claims the reward from the backend with the room's signed
    /// result of the match.
    void CoinsRewarded(int coins_rewarded, const platform::SignedMatchResult& matchResult = {});
    /// Adds a round to the lifetime totals and writes the record; the backend statistics wait
    /// for ReportMatchStatistics at the match's end.
    void UpdateMatchData(int kills, int survival, int wins, int lose);
    /// The match is over: the lifetime totals go to the backend statistics with the room's
    /// signed result of the match (empty when the room sent none).
    void ReportMatchStatistics(const platform::SignedMatchResult& matchResult);
    void UpdatePlayerAvatar(int avatarCode);
    void UpdatePlayerLevel();
    void UpdateTestMode();
    void UpdateRewardCount(int dayCount);
    /// Refreshes the shown balance from the backend component (after every balance fetch).
    void CoinBalanceDisplay() override;
    /// The referral box's outcome: 1 accepted, anything else refused.
    void ReferralResult(int code) override;
    void ReferralFailed() override;
    void DailyRewardClaimed(int rewardDay, int rewardCount) override;
    /// Raises the match totals to the backend's where they are lower, and writes the record.
    void MatchStatisticsStored(int wins, int kills, int survivals) override;

    // Upgrade shop, coin spending and the menu boxes ------------------------------------------
    /// Buys the next affordable step of the upgrade kind named `type` ("strength", "damage",
    /// "speed", "recharge", "powercount"); any other text does nothing.
    void IncrementBar(const std::string& type);
    /// Lights the level-bar images 0..block_count of the kind named `type`.
    void UpdateBlocks(const std::string& type, int block_count);
    /// Spends coins: lowers the shown balance, counts them in `coinSpent` and asks the backend
    /// to subtract them. `onRefused` runs when the backend does not take them.
    void UpdateCoinData(int subtract_coins, int screenstate, std::function<void()> onRefused = {});
    /// Shows `coinbalance` on the selection screens' counter one second later.
    Sequence Updatebalance(int coinbalance);
    /// The referral box's apply button: asks the backend about the code typed in `referral_code`.
    void ApplyReferral(InputField* referral_code);
    /// The feedback box's send button.
    void SubmitFeedback();
    /// Shows `messagetext` for 2 s.
    Sequence DisableCoinMessage(Text* messagetext);
    void PopDisplayPanel(GameObject* infoDialog);
    Sequence DisablePopDialog(GameObject* panel);
    /// Hides a panel that is shown and shows one that is hidden.
    void OpenClosePanel(GameObject* panel);
    /// Gives back every coin this profile spent and forgets the upgrades it bought: for the
    /// lobby when the player leaves a room before the match or cancels the selection.
    void RefundSpending();

    /// The value an upgrade kind changes, as a number (health, damage, speed, recharge time,
    /// power count), and its level: the index of that value in the kind's table (-1 when the
    /// value is none of the table's).
    float UpgradeValue(UpgradeKind kind) const;
    int UpgradeLevel(UpgradeKind kind) const;
    /// The price of the next step the player could buy of `kind`; -1 when none is left.
    int NextUpgradePrice(UpgradeKind kind) const;
    /// Upgrades bought in this visit to the menu (each step once).
    int upgradesBought = 0;
    /// Balance refreshes shown (CoinBalanceDisplay calls).
    int balanceRefreshes = 0;

    /// How many times the statistics were sent (each is one backend write).
    int statsSends = 0;

    void Update() override;

private:
    BackendManager* Backend() const;
    void SetUpgradeValue(UpgradeKind kind, float value);
    const std::vector<float> UpgradeTable(UpgradeKind kind) const;
    /// Paints a kind's bar (lit up to its level) and its price label from the current value.
    void ShowUpgrade(UpgradeKind kind);
    /// Bought steps wait in the local settings store for the match they were bought for, so a
    /// restart of the game in between keeps what was paid for.
    void StorePendingUpgrade(UpgradeKind kind, int level);
    void RestorePendingUpgrades();
    void ForgetPendingUpgrades();
    Text* MessageOf(UpgradeKind kind) const;
    int ScreenStateOf(UpgradeKind kind) const;
    bool upgradesUsed_ = false;
    ProfileTuning start_;  // the values before any purchase
    std::shared_ptr<char> life_ = std::make_shared<char>();
    /// Whether `widget` is still a component of a live object of this World (the menu's labels
    /// are destroyed when an arena loads, while the profile lives on).
    bool IsLive(const Component* widget) const;
    void SendStats(int level, int demogame, bool updateStatistics = true);
    std::string homeScene_;
};

}  // namespace vantrel::game
