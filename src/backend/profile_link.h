#pragma once
// The local player's profile as the backend component reaches it: after a balance fetch, after a
// referral redemption and after a paid daily claim. The profile sits above the backend component
// and implements this; the backend component never needs the profile's own header.

namespace vantrel::game {

/// Implemented by the profile component of the menu, which registers itself with
/// World::SetInstance<ProfileLink>(this) when it wakes and clears the entry
/// (World::ClearInstance) when it is destroyed. Called on the main thread only.
class ProfileLink {
public:
    virtual ~ProfileLink() = default;
    /// The backend component's balance copy changed: show it.
    virtual void CoinBalanceDisplay() = 0;
    /// The referral box's outcome: 1 accepted, anything else refused.
    virtual void ReferralResult(int code) = 0;
    /// A referral redemption could not be asked (no answer, or the service refused the call).
    virtual void ReferralFailed() = 0;
    /// Today's daily reward was paid; the reward cycle now stands at `rewardDay`, `rewardCount`
    /// and status 1.
    virtual void DailyRewardClaimed(int rewardDay, int rewardCount) = 0;
    /// The backend now counts these lifetime statistics (a match that ended while the player
    /// was away was claimed): a profile that counts less takes them.
    virtual void MatchStatisticsStored(int wins, int kills, int survivals) = 0;
};

}  // namespace vantrel::game
