/*
 * Shows the state of the daily reward, held in four flags that the backend's answers and the
 * player's claim change. Start asks the backend for the date; the answer arrives as
 * RewardAvailable or NoRewardAvailable, and a claim sent by ClaimCoins ends in ClaimCompleted.
 * Update redraws the open dialog from those flags, so an answer that comes while it is open
 * appears without a further call.
 */
#include "profile/daily_rewards.h"

#include <cstdio>

#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {

constexpr int kSecondsPerDay = 24 * 60 * 60;

void Show(const World& world, const SceneRef<GameObject>& ref, bool show) {
    if (GameObject* obj = ref.Get(world)) obj->SetActive(show);
}

void Say(const World& world, const SceneRef<Text>& ref, const std::string& text) {
    if (Text* t = ref.Get(world)) t->text = text;
}

// 18760 seconds give 5 hours, 312 % 60 = 12 minutes and 40 seconds: "05:12:40".
std::string Clock(int seconds) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

}  // namespace

// Registered under the interface as well, so code that knows only DailyRewardsPanel can find the
// panel.
void DailyRewards::Awake() {
    world().SetInstance<DailyRewardsPanel>(this);
    world().SetInstance<DailyRewards>(this);
}

void DailyRewards::OnDestroy() {
    world().ClearInstance<DailyRewardsPanel>(this);
    world().ClearInstance<DailyRewards>(this);
}

void DailyRewards::Start() {
    Say(world(), NextRewardText, "Asking the server for today's date...");
    if (auto* backend = world().Instance<BackendManager>()) backend->StartGetDateRequest();
}

void DailyRewards::RewardAvailable(int daycounter) {
    decided = true;
    isAvailable = true;
    Show(world(), RewardIcon, true);
    nextRewardIndex = daycounter;
}

// claimed is set as well, so OpenReward writes the claimed text over the amount and the claim
// button stays hidden.
void DailyRewards::NoRewardAvailable() {
    decided = true;
    isAvailable = false;
    claimed = true;
}

void DailyRewards::OpenReward() {
    Show(world(), RewardDialog, true);
    auto* backend = world().Instance<BackendManager>();
    Say(world(), RewardValue, std::to_string(backend ? backend->dailyrewardcoins : 0));
    if (backend) nextRewardIndex = backend->rewardCounter;
    if (claimed) RewardClaimed();
    Show(world(), ClaimButton, isAvailable && !claiming && !claimed);
}

void DailyRewards::CloseReward() { Show(world(), RewardDialog, false); }

void DailyRewards::ClaimCoins() {
    // One claim at a time: the button hides at once, and a second call before the answer waits.
    if (!isAvailable || claiming) return;
    auto* backend = world().Instance<BackendManager>();
    if (!backend) return;
    claiming = true;
    backend->UpdateVirtualCurrency(0, "DAILY", 0);
    Show(world(), ClaimButton, false);
}

void DailyRewards::ClaimCompleted() {
    claiming = false;
    isAvailable = false;
    claimed = true;
    RewardClaimed();
}

void DailyRewards::RewardClaimed() {
    Show(world(), RewardIcon, false);
    Say(world(), RewardValue, "Reward Claimed");
}

// Adds the time passed since the answer to the server's time of day. With 67600 received at game
// time 100, at 140 it is 67640, and 86400 - 67640 leaves 18760. Past midnight the result stays 0
// until a new date arrives.
int DailyRewards::SecondsToNextReward() const {
    auto* backend = world().Instance<BackendManager>();
    if (!backend || backend->serverSecondsOfDay < 0) return -1;
    const double now = backend->serverSecondsOfDay + (world().time().unscaledTime - backend->serverDateReceivedAt);
    const int left = kSecondsPerDay - static_cast<int>(now);
    return left < 0 ? 0 : left;
}

void DailyRewards::Update() {
    // The dialog's lines follow the state; the count-down runs on the game's clock from the
    // server's time of day.
    if (!RewardDialog.Get(world()) || !RewardDialog.Get(world())->activeInHierarchy()) return;
    // The date may answer while the dialog is open: the claim button appears then.
    Show(world(), ClaimButton, isAvailable && !claiming && !claimed);
    Say(world(), DayText, nextRewardIndex > 0 ? "Day " + std::to_string(nextRewardIndex) + " of 7" : "");
    // Until the date answer comes, the line that Start wrote stays.
    if (!decided) return;
    if (isAvailable && !claimed) {
        Say(world(), NextRewardText, claiming ? "Claiming..." : "Today's reward is waiting: claim it!");
        return;
    }
    const int left = SecondsToNextReward();
    Say(world(), NextRewardText,
        left < 0 ? "Come back tomorrow for the next reward" : "Next reward in " + Clock(left));
}

}  // namespace vantrel::game
