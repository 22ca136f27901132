/*
 * Holds the player's profile across scenes: totals, coins, fighter and weapon values, and the
 * upgrades bought for the next match. Start copies what the backend has, fills the menu labels and
 * then restores stored upgrades; later changes alter the members first, and SendStats or a
 * currency call passes them on. A purchase is applied at once and undone if the backend refuses
 * it. The object outlives the menu scene, so delayed label updates go through IsLive or a
 * SceneRef, and backend callbacks watch life_, which OnDestroy releases.
 */
#include "profile/game_system.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "app/app_info.h"
#include "app/single_instance.h"
#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

// The whole tuning is kept in start_ because RefundSpending returns the fighter and weapon values
// to it. The tables copied here must be in place before RestorePendingUpgrades looks up stored
// steps.
void GameSystem::ApplyTuning(const ProfileTuning& t) {
    start_ = t;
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
    world().SetInstance<ProfileLink>(this);
    world().DontDestroyOnLoad(&gameObject());
}

void GameSystem::OnDestroy() {
    // Released first: the callbacks given to the backend hold a weak_ptr to life_ and do nothing
    // once it has expired.
    life_.reset();
    world().ClearInstance(this);
    world().ClearInstance<ProfileLink>(this);
}

void GameSystem::Start() {
    // IsLive compares against this scene, so it is taken while the menu's labels still belong to
    // the active scene.
    homeScene_ = world().activeScene();
    GetMatchStats();
    GetGameDetails();
    GetCoins();
    RestorePendingUpgrades();
}

void GameSystem::Update() {
    // In an arena the bought upgrades are the fighter's now: they were for this match only.
    if (!upgradesUsed_ && world().activeScene().rfind("Map", 0) == 0) {
        // The flag makes this happen once per object. Only the stored keys go; the values in
        // memory stay for the match.
        upgradesUsed_ = true;
        ForgetPendingUpgrades();
    }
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
    // The menu opens the feedback box from its button; it does not pop up by itself.
    if (FeedbackPanel) FeedbackPanel->SetActive(false);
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
    // The whole text must be consumed: "1.2.3" stops after 1.2 and is refused, while "1.2" is
    // compared as a number.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), mine);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        // A version that is not a plain decimal number cannot be compared: leave the panel be.
        world().log().Warning("profile", "application version '" + text + "' is not a decimal number");
        return;
    }
    if (!updateGamePanel) return;
    // An older version opens the panel and an equal one closes it; a newer one leaves it as it
    // was.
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
    // The widget's address is only compared, not followed, since the widget may already be freed.
    // An object marked destroyed counts as gone.
    for (GameObject* obj : world().AllObjects())
        for (const auto& c : obj->components())
            if (c.get() == widget) return !obj->destroyed();
    return false;
}

void GameSystem::CoinBalanceDisplay() {
    ++balanceRefreshes;
    if (auto* b = Backend()) playerCoins = b->player_coins;
    // A balance may arrive in the arena, where the menu's labels are gone.
    if (screenState == 0) {
        if (IsLive(menuCoins)) menuCoins->text = std::to_string(playerCoins);
    } else if (screenState == 1 || screenState == 2) {
        if (IsLive(coinsText)) coinsText->text = "Coins : " + std::to_string(playerCoins);
    }
}

// Only 1 is success. Any other code brings the input and the button back so that another code can
// be tried.
void GameSystem::ReferralResult(int code) {
    const bool accepted = code == 1;
    if (world().IsAlive(ReferralInput)) ReferralInput->SetActive(!accepted);
    if (world().IsAlive(ApplyBT)) ApplyBT->SetActive(!accepted);
    if (IsLive(result_msg)) result_msg->text = accepted ? "Referral Applied Successfully!" : "Invalid Code!";
}

void GameSystem::ReferralFailed() {
    if (world().IsAlive(ApplyBT)) ApplyBT->SetActive(true);
    if (IsLive(result_msg)) result_msg->text = "Cannot check the code now; try again later";
}

void GameSystem::DailyRewardClaimed(int day, int count) {
    rewardDay = day;
    rewardCount = count;
    rewardStat = 1;
}

// Takes the larger of the local and the stored figure for each total: local 5 wins and 20 kills
// with stored 6 and 18 become 6 and 20. When no stored figure is larger it returns without writing
// or sending.
void GameSystem::MatchStatisticsStored(int wins, int kills, int survivals) {
    if (wins <= MatchWins && kills <= playerKills && survivals <= playerSurvives) return;
    auto& s = world().settings();
    MatchWins = std::max(MatchWins, wins);
    s.SetInt("match_won_", MatchWins);
    playerKills = std::max(playerKills, kills);
    s.SetInt("player_kill_score", playerKills);
    playerSurvives = std::max(playerSurvives, survivals);
    s.SetInt("player_survival_score", playerSurvives);
    SendStats(playerLevel, demoplayed, false);
}

void GameSystem::GetPlayerStats() { UpdatePlayerUpgrades(strengthLevel, attackLevel, speedLevel); }

// Level n takes entry n - 1, so strength 3 sets healthFactor[2]. A level of 0, above 10 or past
// the end of its table leaves the present value alone.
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
    // 0 stands for no stored count, and 3 takes its place. UpdateWeaponUpgrades accepts counts
    // from 4, so 3 leaves powerCount as it is.
    if (powerCountLevel == 0) {
        powerCountLevel = 3;
        s.SetInt("weapon_power_count", 3);
    }
    UpdateWeaponUpgrades(rechargeTimeLevel, powerCountLevel);
}

// The two arguments are handled separately, and one outside its range changes nothing. A count of
// 4 takes ultimateFactor[3], the same entry at which FirstScanned starts the shop.
void GameSystem::UpdateWeaponUpgrades(int time, int count) {
    if (time >= 1 && time <= 10 && static_cast<std::size_t>(time - 1) < rechargeFactor.size())
        rechargeTime = rechargeFactor[static_cast<std::size_t>(time - 1)];
    if (count >= 4 && count <= 9 && static_cast<std::size_t>(count - 1) < ultimateFactor.size())
        powerCount = ultimateFactor[static_cast<std::size_t>(count - 1)];
}

void GameSystem::CoinsRewarded(int coins_rewarded, const platform::SignedMatchResult& matchResult) {
    // Added before the backend answers, so the balance is provisional until GetCoins or
    // CoinBalanceDisplay copies the backend's figure over it.
    playerCoins += coins_rewarded;
    if (auto* b = Backend()) b->MatchReward(coins_rewarded, matchResult);
}

// Sends the members as they stand, so callers change them first; the level, the demo value and the
// statistics switch come from the arguments.
void GameSystem::SendStats(int level, int demogame, bool updateStatistics) {
    ++statsSends;
    if (auto* b = Backend())
        b->SendPlayerStats(level, TotalMatches, MatchWins, MatchLose, playerKills, playerSurvives,
                           playerAvatar, demogame, rewardDay, rewardCount, rewardStat, userFeedback,
                           updateStatistics);
}

// Sends running totals, not the figures of one match: UpdateMatchData must have added the match
// before this call for it to be counted.
void GameSystem::ReportMatchStatistics(const platform::SignedMatchResult& matchResult) {
    if (auto* b = Backend()) b->StartCloudUpdatePlayStats(MatchWins, playerKills, playerSurvives, matchResult);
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
    SendStats(playerLevel, demoplayed, false);
}

void GameSystem::UpdatePlayerAvatar(int avatarCode) {
    playerAvatar = avatarCode;
    SendStats(playerLevel, demoplayed);
}

// Either threshold is enough, and the last level that passes wins. With killCount 0, 10, 25, 12
// kills and no survival threshold met, levels 0 and 1 pass and the player ends at 1. Stats are
// sent for each level that passes.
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

// Upgrade shop -------------------------------------------------------------------------------------

namespace {

// The position in kUpgradeTypes is cast to the enum, so the two must keep the same order. An
// unknown name gives nullopt, and the callers then do nothing.
std::optional<UpgradeKind> KindOf(const std::string& type) {
    for (std::size_t i = 0; i < kUpgradeTypes.size(); ++i)
        if (type == kUpgradeTypes[i]) return static_cast<UpgradeKind>(i);
    return std::nullopt;
}

std::size_t Index(UpgradeKind kind) { return static_cast<std::size_t>(kind); }

/// The stored key of a bought step that waits for its match.
std::string PendingKey(UpgradeKind kind) { return std::string("upgrade_") + kUpgradeTypes[Index(kind)] + "_"; }

template <class T>
std::vector<float> AsFloats(const std::vector<T>& table) {
    return std::vector<float>(table.begin(), table.end());
}

/// A recharge time is better when shorter; every other value when larger.
bool Above(UpgradeKind kind, float value, float entry) {
    // A recharge of 5 passes against an entry of 4, and a strength of 100 against one of 120.
    // Equal values do not pass, so the step already held is not sold again.
    return kind == UpgradeKind::Recharge ? value > entry : value < entry;
}

std::size_t FirstScanned(UpgradeKind kind) { return kind == UpgradeKind::PowerCount ? 3 : 0; }

}  // namespace

// Returned by value and as floats, so one purchase path serves integer and float tables alike.
const std::vector<float> GameSystem::UpgradeTable(UpgradeKind kind) const {
    switch (kind) {
        case UpgradeKind::Strength: return healthFactor;
        case UpgradeKind::Damage: return AsFloats(damageFactor);
        case UpgradeKind::Speed: return speed;
        case UpgradeKind::Recharge: return rechargeFactor;
        case UpgradeKind::PowerCount: return AsFloats(ultimateFactor);
    }
    return {};
}

float GameSystem::UpgradeValue(UpgradeKind kind) const {
    switch (kind) {
        case UpgradeKind::Strength: return playerHealth;
        case UpgradeKind::Damage: return static_cast<float>(playerDamage);
        case UpgradeKind::Speed: return playerSpeed;
        case UpgradeKind::Recharge: return rechargeTime;
        case UpgradeKind::PowerCount: return static_cast<float>(powerCount);
    }
    return 0;
}

void GameSystem::SetUpgradeValue(UpgradeKind kind, float value) {
    switch (kind) {
        case UpgradeKind::Strength: playerHealth = value; break;
        case UpgradeKind::Damage: playerDamage = static_cast<int>(value); break;
        case UpgradeKind::Speed: playerSpeed = value; break;
        case UpgradeKind::Recharge: rechargeTime = value; break;
        case UpgradeKind::PowerCount: powerCount = static_cast<int>(value); break;
    }
}

// Exact comparison works because a bought value is copied from the same table. A starting value
// that is not in the table gives -1, which ShowUpgrade draws as no lit block.
int GameSystem::UpgradeLevel(UpgradeKind kind) const {
    const auto table = UpgradeTable(kind);
    const float value = UpgradeValue(kind);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == value) return static_cast<int>(i);
    return -1;
}

// With table 110, 120, 130, prices 50, 80, 120 and a strength of 110, the first entry above is 120
// and the price 80. -1 means that the table or the prices have run out.
int GameSystem::NextUpgradePrice(UpgradeKind kind) const {
    const auto table = UpgradeTable(kind);
    const float value = UpgradeValue(kind);
    for (std::size_t i = FirstScanned(kind); i < table.size() && i < coinUse.size(); ++i)
        if (Above(kind, value, table[i])) return coinUse[i];
    return -1;
}

Text* GameSystem::MessageOf(UpgradeKind kind) const {
    const bool hero = kind == UpgradeKind::Strength || kind == UpgradeKind::Damage || kind == UpgradeKind::Speed;
    return hero ? coinsmessage1.Get(world()) : coinsmessage2.Get(world());
}

int GameSystem::ScreenStateOf(UpgradeKind kind) const {
    return kind == UpgradeKind::Strength || kind == UpgradeKind::Damage || kind == UpgradeKind::Speed ? 1 : 2;
}

void GameSystem::IncrementBar(const std::string& type) {
    const auto kind = KindOf(type);
    if (!kind) return;
    const auto table = UpgradeTable(*kind);
    const float before = UpgradeValue(*kind);
    // Looks for table entries better than the present value; a purchase returns, so one call buys
    // at most one step.
    for (std::size_t i = FirstScanned(*kind); i < table.size(); ++i) {
        if (!Above(*kind, before, table[i])) continue;
        // A step without a price is not given away: the call ends before coins or values change.
        if (i >= coinUse.size()) {
            world().log().Error("profile", "no price for " + type + " step " + std::to_string(i) + " in coinUse");
            return;
        }
        const int price = coinUse[i];
        if (playerCoins < price) {
            StartSequence(DisableCoinMessage(MessageOf(*kind)));
            continue;
        }
        const float bought = table[i];
        // Taken before the value changes, since a refusal must store the old level again. If it is
        // -1, StorePendingUpgrade writes 0, which counts as nothing stored.
        const int levelBefore = UpgradeLevel(*kind);
        // The shown balance is lowered at once, so a second click in the same frame sees it.
        // Bought from the main menu, the menu's own counter shows the new balance at once; on the
        // selection screens their counter follows a second later.
        UpdateCoinData(price, screenState == 0 ? 0 : ScreenStateOf(*kind),
                       [this, alive = std::weak_ptr<char>(life_), k = *kind, before, bought, levelBefore, price] {
                           if (alive.expired()) return;
                           // The backend kept its coins: the step is not the player's.
                           coinSpent -= price;
                           --upgradesBought;
                           // Undone only while the value is still the one this purchase set. If
                           // 100 went to 110 and then to 120, a refusal of the first step leaves
                           // 120 and its stored key in place.
                           if (UpgradeValue(k) == bought) {
                               SetUpgradeValue(k, before);
                               StorePendingUpgrade(k, levelBefore);
                               ShowUpgrade(k);
                           }
                           world().log().Warning("profile", std::string("the ") + kUpgradeTypes[Index(k)] +
                                                                " upgrade was refused by the backend; it is undone");
                           StartSequence(DisableCoinMessage(MessageOf(k)));
                       });
        SetUpgradeValue(*kind, bought);
        ++upgradesBought;
        UpdateBlocks(type, static_cast<int>(i));
        StorePendingUpgrade(*kind, static_cast<int>(i));
        // The label names the step after the bought one: after index 0 it shows coinUse[1], or MAX
        // when either table has no further entry.
        if (Text* label = upgradeCoins[Index(*kind)].Get(world()))
            label->text = i + 1 < coinUse.size() && i + 1 < table.size()
                              ? "+ " + std::to_string(coinUse[i + 1]) + " coins"
                              : std::string("MAX");
        world().log().Log("profile", "bought " + type + " step " + std::to_string(i + 1) + " for " +
                                         std::to_string(price) + " coins");
        return;
    }
}

// Lights blocks from 0 to block_count, so 2 lights three of them, and darkens none; an undone step
// is drawn by ShowUpgrade instead, which sets both colours.
void GameSystem::UpdateBlocks(const std::string& type, int block_count) {
    const auto kind = KindOf(type);
    if (!kind) return;
    const auto& bar = upgradeBlocks[Index(*kind)];
    for (int k = 0; k < 10 && k <= block_count && static_cast<std::size_t>(k) < bar.size(); ++k)
        if (Image* image = bar[static_cast<std::size_t>(k)].Get(world())) image->color = Color{1, 1, 1, 1};
}

void GameSystem::ShowUpgrade(UpgradeKind kind) {
    const int level = UpgradeLevel(kind);
    const auto& bar = upgradeBlocks[Index(kind)];
    for (std::size_t k = 0; k < bar.size(); ++k)
        if (Image* image = bar[k].Get(world()))
            image->color = static_cast<int>(k) <= level ? Color{1, 1, 1, 1} : unlitBlock;
    if (Text* label = upgradeCoins[Index(kind)].Get(world())) {
        const int price = NextUpgradePrice(kind);
        label->text = price < 0 ? std::string("MAX") : "+ " + std::to_string(price) + " coins";
    }
}

// Takes the coins from the local balance at once and then asks the backend. Screen state 0
// refreshes the menu counter now, 1 and 2 refresh the selection screens' counter later, and other
// values touch no label.
void GameSystem::UpdateCoinData(int subtract_coins, int screenstate, std::function<void()> onRefused) {
    coinSpent += subtract_coins;
    playerCoins -= subtract_coins;
    if (auto* b = Backend()) {
        b->UpdateVirtualCurrency(1, "", subtract_coins,
                                 [alive = std::weak_ptr<char>(life_), onRefused](bool spent) {
                                     // life_ is tested before onRefused runs because the handler
                                     // may use the destroyed object.
                                     if (!spent && onRefused && !alive.expired()) onRefused();
                                 });
    } else if (onRefused) {
        world().log().Error("profile", "no backend component: the coins cannot be spent");
        onRefused();
    }
    if (screenstate == 1 || screenstate == 2) {
        StartSequence(Updatebalance(playerCoins));
    } else if (screenstate == 0) {
        if (IsLive(menuCoins)) menuCoins->text = std::to_string(playerCoins);
    }
}

// Shows the balance passed at the start, not the one a second later. IsLive is tested after the
// wait, when the menu scene may be gone.
Sequence GameSystem::Updatebalance(int coinbalance) {
    co_await Seconds{1};
    if (IsLive(coinsText)) coinsText->text = "Coins : " + std::to_string(coinbalance);
}

// Stored one higher than the index so that 0 can stand for nothing bought: index 2 is kept as 3,
// and -1 as 0.
void GameSystem::StorePendingUpgrade(UpgradeKind kind, int level) {
    world().settings().SetInt(PendingKey(kind), level + 1);
}

void GameSystem::ForgetPendingUpgrades() {
    for (std::size_t i = 0; i < kUpgradeTypes.size(); ++i) world().settings().DeleteKey(PendingKey(static_cast<UpgradeKind>(i)));
}

void GameSystem::RestorePendingUpgrades() {
    for (std::size_t i = 0; i < kUpgradeTypes.size(); ++i) {
        const auto kind = static_cast<UpgradeKind>(i);
        const int stored = world().settings().GetInt(PendingKey(kind), 0);
        const auto table = UpgradeTable(kind);
        // A stored 3 reads table[2]. The value is taken only if it beats the present one, and a
        // number past the table's end is ignored.
        if (stored >= 1 && static_cast<std::size_t>(stored) <= table.size() &&
            Above(kind, UpgradeValue(kind), table[static_cast<std::size_t>(stored - 1)]))
            SetUpgradeValue(kind, table[static_cast<std::size_t>(stored - 1)]);
        ShowUpgrade(kind);
    }
}

void GameSystem::RefundSpending() {
    // The refund covers what coinSpent holds, from which refused purchases have already been
    // subtracted.
    if (coinSpent > 0)
        if (auto* b = Backend()) b->RefundCoins(coinSpent);
    coinSpent = 0;
    upgradesBought = 0;
    playerHealth = start_.playerHealth;
    playerDamage = start_.playerDamage;
    playerSpeed = start_.playerSpeed;
    rechargeTime = start_.rechargeTime;
    powerCount = start_.powerCount;
    ForgetPendingUpgrades();
    // Runs last because ShowUpgrade reads the values reset above.
    for (std::size_t i = 0; i < kUpgradeTypes.size(); ++i) ShowUpgrade(static_cast<UpgradeKind>(i));
}

// Menu boxes ---------------------------------------------------------------------------------------

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text must end here: substr with npos as its start would throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool HasControlCharacters(const std::string& text) {
    for (char c : text) {
        // Without the cast, bytes above 0x7f would be negative where char is signed, and UTF-8
        // letters would count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

/// Characters of UTF-8 text (bytes that do not start a character are not counted).
std::size_t CharacterCount(const std::string& text) {
    // Continuation bytes have the form 10xxxxxx. A letter stored as C3 A9 counts once, for C3.
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

void GameSystem::ApplyReferral(InputField* referral_code) {
    if (!referral_code) return;
    const std::string code = Trimmed(referral_code->text);
    if (code.empty()) return;
    auto* b = Backend();
    // A code that cannot be anybody's (or is the player's own) never goes to the server.
    if (HasControlCharacters(code) || code.size() > kMaxReferralCodeChars || (b && code == b->backendID)) {
        world().log().Log("profile", "referral code refused before asking: not another player's id");
        ReferralResult(0);
        return;
    }
    if (!b) return;
    b->RedeemReferralCode(code);
    // Off while the answer is awaited, so the same code is not sent twice; ReferralFailed or a
    // refusal turns it on again.
    if (world().IsAlive(ApplyBT)) ApplyBT->SetActive(false);
}

void GameSystem::SubmitFeedback() {
    InputField* field = feedbackText.Get(world());
    std::string text = field ? field->text : std::string();
    // The box is one line: stray control characters (a pasted tab or newline) become spaces.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // Trimmed after the replacement, so a trailing newline, by now a space, goes too.
    text = Trimmed(text);
    Text* message = feedbackMessage.Get(world());
    auto say = [message](const std::string& s) {
        if (message) {
            message->text = s;
            message->gameObject().SetActive(true);
        }
    };
    if (text.empty()) {
        say("Please write your feedback first.");
        return;
    }
    if (CharacterCount(text) > kMaxFeedbackChars) {
        say("Your feedback is too long: at most " + std::to_string(kMaxFeedbackChars) + " characters.");
        return;
    }
    // Set before SendStats, which sends userFeedback with the other figures.
    userFeedback = text;
    SendStats(playerLevel, demoplayed);
    if (auto* b = Backend()) {
        // A reference is kept instead of the pointer, since the label may be gone when the answer
        // comes; it is resolved again then.
        SceneRef<Text> shown = message;
        b->SubmitFeedback(text, [this, alive = std::weak_ptr<char>(life_), shown](bool stored) {
            if (alive.expired()) return;
            if (Text* m = shown.Get(world())) {
                m->text = stored ? "Thank you for your feedback!" : "Your feedback could not be sent; try again later.";
                m->gameObject().SetActive(true);
            }
        });
    }
    if (field) field->text.clear();
    if (world().IsAlive(FeedbackPanel)) FeedbackPanel->SetActive(false);
}

Sequence GameSystem::DisableCoinMessage(Text* messagetext) {
    // The label may disappear during the two seconds, so it is looked up again after the wait.
    SceneRef<Text> message = messagetext;
    if (Text* m = message.Get(world())) m->gameObject().SetActive(true);
    co_await Seconds{2};
    if (Text* m = message.Get(world())) m->gameObject().SetActive(false);
}

void GameSystem::PopDisplayPanel(GameObject* infoDialog) {
    if (!world().IsAlive(infoDialog)) return;
    infoDialog->SetActive(true);
    StartSequence(DisablePopDialog(infoDialog));
}

Sequence GameSystem::DisablePopDialog(GameObject* panel) {
    SceneRef<GameObject> dialog = panel;
    co_await Seconds{5};
    if (GameObject* d = dialog.Get(world())) d->SetActive(false);
}

void GameSystem::OpenClosePanel(GameObject* panel) {
    if (!world().IsAlive(panel)) return;
    // A panel that is on but under a hidden parent reads as closed here, so the call switches it
    // on.
    panel->SetActive(!panel->activeInHierarchy());
}

}  // namespace vantrel::game
