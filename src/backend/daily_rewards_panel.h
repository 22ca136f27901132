#pragma once
// The menu's daily-reward panel as the backend component reaches it: the date rule tells it
// whether a reward is available, and a successful claim tells it that the reward was paid.

namespace vantrel::game {

/// Implemented by the panel component of the menu, which registers itself with
/// World::SetInstance<DailyRewardsPanel>(this) when it wakes and clears the entry
/// (World::ClearInstance) when it is destroyed. Called on the main thread only.
class DailyRewardsPanel {
public:
    virtual ~DailyRewardsPanel() = default;
    /// A reward can be claimed today; `daycounter` is the day of the 1-to-7 cycle.
    virtual void RewardAvailable(int daycounter) = 0;
    /// Today's reward was already claimed.
    virtual void NoRewardAvailable() = 0;
    /// The claim was paid: nothing more is available today; the panel shows it as claimed.
    virtual void ClaimCompleted() = 0;
};

}  // namespace vantrel::game
