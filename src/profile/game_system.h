#pragma once
// The local player's profile for one visit to the menu and the match after it: every value of
// the local player that the match and the fighter read, the statistics shown on the profile
// panel, the coin balance, and the upgrades bought for the coming match. Persistent values are
// copied from BackendManager when it starts and written back through it.

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::game {

class BackendManager;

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

class GameSystem : public Component {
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
    std::string userFeedback;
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
    void CoinsRewarded(int coins_rewarded);
    void UpdateMatchData(int kills, int survival, int wins, int lose);
    void UpdatePlayerAvatar(int avatarCode);
    void UpdatePlayerLevel();
    void UpdateTestMode();
    void UpdateRewardCount(int dayCount);
    /// Refreshes the shown balance from the backend component (after every balance fetch).
    void CoinBalanceDisplay();
    /// The referral box's outcome: 1 accepted, anything else refused.
    void ReferralResult(int code);

    /// How many times the statistics were sent (each is one backend write).
    int statsSends = 0;

private:
    BackendManager* Backend() const;
    /// Whether `widget` is still a component of a live object of this World (the menu's labels
    /// are destroyed when an arena loads, while the profile lives on).
    bool IsLive(const Component* widget) const;
    void SendStats(int level, int demogame);
    std::string homeScene_;
};

}  // namespace vantrel::game
