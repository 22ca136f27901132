#pragma once
// The menu's daily-reward panel: the reward icon, and the dialog with the day of the 7-day cycle,
// the amount, the claim button and when the next reward comes. Whether a reward is available is
// decided by the backend component against the server's date (StartGetDateRequest when the panel
// starts); the claim asks the backend for the "DAILY" grant, which the server pays once per
// server day.

#include "backend/daily_rewards_panel.h"
#include "engine/scene_ref.h"
#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::game {

class DailyRewards : public Component, public DailyRewardsPanel {
public:
    SceneRef<GameObject> RewardIcon;
    SceneRef<GameObject> RewardDialog;
    SceneRef<GameObject> ClaimButton;
    SceneRef<Text> RewardValue;
    /// "Day 3 of 7" and the line about the next reward ("Next reward in 05:12:40").
    SceneRef<Text> DayText;
    SceneRef<Text> NextRewardText;
    int nextRewardIndex = 0;
    bool isAvailable = false;
    /// The date answer came (until then the panel cannot say anything about today).
    bool decided = false;
    /// A claim was asked for and its answer has not come.
    bool claiming = false;
    bool claimed = false;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void RewardAvailable(int daycounter) override;
    void NoRewardAvailable() override;
    void ClaimCompleted() override;

    void OpenReward();
    void CloseReward();
    void ClaimCoins();
    void RewardClaimed();

    /// Seconds until the next server day, from the last date answer; -1 when unknown.
    int SecondsToNextReward() const;
};

}  // namespace vantrel::game
