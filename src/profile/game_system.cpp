#include "profile/game_system.h"

#include <charconv>

#include "app/app_info.h"
#include "app/single_instance.h"
#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

void GameSystem::ApplyTuning(const ProfileTuning& t) {
    strengthLevel = t.strengthLevel;
    attackLevel = t.attackLevel;
    speedLevel = t.speedLevel;
    playerHealth = t.playerHealth;
    playerSpeed = t.playerSpeed;
    playerDamage = t.playerDamage;
    rechargeTime = t.rechargeTime;
    powerCount = t.powerCount;
    healthFactor = t.healthFactor;
    speed = t.speed;
    damageFactor = t.damageFactor;
    rechargeFactor = t.rechargeFactor;
    ultimateFactor = t.ultimateFactor;
    killCount = t.killCount;
    survivalCount = t.survivalCount;
    coinUse = t.coinUse;
}

void GameSystem::Awake() {
    app::RegisterSingleInstance(this);
    world().DontDestroyOnLoad(&gameObject());
}

void GameSystem::OnDestroy() { world().ClearInstance(this); }

void GameSystem::Start() {
    homeScene_ = world().activeScene();
    GetMatchStats();
    GetGameDetails();
    GetCoins();
}

BackendManager* GameSystem::Backend() const { return world().Instance<BackendManager>(); }

void GameSystem::GetMatchStats() {
    if (auto* b = Backend()) {
        MatchWins = b->player_wins;
        MatchLose = b->player_lose;
        TotalMatches = b->total_matches;
        playerKills = b->player_kills;
        playerSurvives = b->player_survives;
        playerAvatar = b->avatar_code;
        demoplayed = b->demo_play;
        rewardDay = b->rewardDate;
        rewardCount = b->rewardCounter;
        rewardStat = b->rewardStatus;
        userFeedback = b->playerFeeback;
    }
    MatchDraws = world().settings().GetInt("match_draws_", 0);
    if (FeedbackPanel) FeedbackPanel->SetActive(userFeedback.empty());
    auto set = [](Text* t, const std::string& s) {
        if (t) t->text = s;
    };
    set(levelText, "Player Level : " + std::to_string(playerLevel));
    set(totalmatchesText, "Total Matches : " + std::to_string(TotalMatches));
    set(matchwinsText, "Match Wins : " + std::to_string(MatchWins));
    set(matchlostText, "Match Lost : " + std::to_string(MatchLose));
    set(matchdrawText, "Match Draws : " + std::to_string(MatchDraws));
    set(killsText, "Attacker Kills : " + std::to_string(playerKills));
    set(survivesText, "Defender Survives : " + std::to_string(playerSurvives));
}

void GameSystem::GetGameDetails() {
    if (auto* b = Backend()) {
        playstoreLink = b->android_url;
        appstoreLink = b->ios_url;
        game_match_timer = b->matchTimer;
        room_timer = b->roomTimer;
    }
    GetVersionCode();
}

void GameSystem::GetVersionCode() {
    if (auto* b = Backend()) gameVersion = b->gameVersion;
    std::string text = app::ApplicationVersion();
    float mine = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), mine);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        // A version that is not a plain decimal number cannot be compared: leave the panel be.
        world().log().Warning("profile", "application version '" + text + "' is not a decimal number");
        return;
    }
    if (!updateGamePanel) return;
    if (mine < gameVersion) updateGamePanel->SetActive(true);
    else if (mine == gameVersion) updateGamePanel->SetActive(false);
}

void GameSystem::GetCoins() {
    if (auto* b = Backend()) playerCoins = b->player_coins;
    if (screenState != 0) {
        if (coinsText) coinsText->text = "Coins : " + std::to_string(playerCoins);
    } else if (menuCoins) {
        menuCoins->text = std::to_string(playerCoins);
    }
}

bool GameSystem::IsLive(const Component* widget) const {
    // Once the menu scene is gone its labels are freed, and a new object may sit at the same
    // address: only the scene the profile started in holds its labels.
    if (!widget || world().activeScene() != homeScene_) return false;
    for (GameObject* obj : world().AllObjects())
        for (const auto& c : obj->components())
            if (c.get() == widget) return !obj->destroyed();
    return false;
}

void GameSystem::CoinBalanceDisplay() {
    if (auto* b = Backend()) playerCoins = b->player_coins;
    // A balance may arrive in the arena, where the menu's labels are gone.
    if (screenState == 0) {
        if (IsLive(menuCoins)) menuCoins->text = std::to_string(playerCoins);
    } else if (screenState == 1 || screenState == 2) {
        if (IsLive(coinsText)) coinsText->text = "Coins : " + std::to_string(playerCoins);
    }
}

void GameSystem::ReferralResult(int code) {
    const bool accepted = code == 1;
    if (world().IsAlive(ReferralInput)) ReferralInput->SetActive(!accepted);
    if (world().IsAlive(ApplyBT)) ApplyBT->SetActive(!accepted);
    if (IsLive(result_msg)) result_msg->text = accepted ? "Referral Applied Successfully!" : "Invalid Code!";
}

void GameSystem::GetPlayerStats() { UpdatePlayerUpgrades(strengthLevel, attackLevel, speedLevel); }

void GameSystem::UpdatePlayerUpgrades(int strength, int damage, int speed_level) {
    for (int i = 0; i < 10; ++i) {
        auto idx = static_cast<std::size_t>(i);
        if (strength == i + 1 && idx < healthFactor.size()) playerHealth = healthFactor[idx];
        if (damage == i + 1 && idx < damageFactor.size()) playerDamage = damageFactor[idx];
        if (speed_level == i + 1 && idx < speed.size()) playerSpeed = speed[idx];
    }
}

void GameSystem::GetWeaponStats() {
    auto& s = world().settings();
    rechargeTimeLevel = s.GetInt("weapon_recharge_time", 0);
    powerCountLevel = s.GetInt("weapon_power_count", 0);
    if (powerCountLevel == 0) {
        powerCountLevel = 3;
        s.SetInt("weapon_power_count", 3);
    }
    UpdateWeaponUpgrades(rechargeTimeLevel, powerCountLevel);
}

void GameSystem::UpdateWeaponUpgrades(int time, int count) {
    if (time >= 1 && time <= 10 && static_cast<std::size_t>(time - 1) < rechargeFactor.size())
        rechargeTime = rechargeFactor[static_cast<std::size_t>(time - 1)];
    if (count >= 4 && count <= 9 && static_cast<std::size_t>(count - 1) < ultimateFactor.size())
        powerCount = ultimateFactor[static_cast<std::size_t>(count - 1)];
}

void GameSystem::CoinsRewarded(int coins_rewarded) {
    playerCoins += coins_rewarded;
    if (auto* b = Backend()) b->MatchReward(coins_rewarded);
}

void GameSystem::SendStats(int level, int demogame) {
    ++statsSends;
    if (auto* b = Backend())
        b->SendPlayerStats(level, TotalMatches, MatchWins, MatchLose, playerKills, playerSurvives,
                           playerAvatar, demogame, rewardDay, rewardCount, rewardStat, userFeedback);
}

void GameSystem::UpdateMatchData(int kills, int survival, int wins, int lose) {
    auto& s = world().settings();
    MatchWins += wins;
    s.SetInt("match_won_", MatchWins);
    MatchLose += lose;
    s.SetInt("match_lost_", MatchLose);
    playerKills += kills;
    s.SetInt("player_kill_score", playerKills);
    playerSurvives += survival;
    s.SetInt("player_survival_score", playerSurvives);
    SendStats(playerLevel, demoplayed);
}

void GameSystem::UpdatePlayerAvatar(int avatarCode) {
    playerAvatar = avatarCode;
    SendStats(playerLevel, demoplayed);
}

void GameSystem::UpdatePlayerLevel() {
    for (int l = 0; l <= 10; ++l) {
        auto i = static_cast<std::size_t>(l);
        bool kills = i < killCount.size() && playerKills >= killCount[i];
        bool survives = i < survivalCount.size() && playerSurvives >= survivalCount[i];
        if (kills || survives) {
            playerLevel = l;
            SendStats(l, demoplayed);
        }
    }
}

void GameSystem::UpdateTestMode() { SendStats(playerLevel, 1); }

void GameSystem::UpdateRewardCount(int) { SendStats(playerLevel, demoplayed); }

}  // namespace vantrel::game
