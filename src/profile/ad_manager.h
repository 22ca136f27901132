#pragma once
// The game's single advert controller. It asks the player once for consent to personalised
// adverts (stored as "CONSENTGIVEN": 1 yes, 0 no), initialises the device's advert service, keeps
// one interstitial and one rewarded video loaded on demand, shows an interstitial when the match
// or the lobby asks, and has the backend credit the reward of a rewarded video watched to its end,
// against the receipt the advert service signed. How often the match asks is the title setting
// "adFrequency" (adMode), read by CheckServerPrefs once the title settings are loaded.
//
// One per World: the first registers as the instance and stays across scene loads; a later one
// destroys its own object. Main thread only; the advert service's events arrive there too.

#include <string>
#include <vector>

#include "engine/component.h"
#include "platform/adverts.h"

namespace vantrel::game {

class AdManager : public Component {
public:
    /// Interstitial pacing: 0 none, 1 match end only, 2 every second request, 3 every request.
    int adMode = 0;
    int bannerMode = 0;
    GameObject* ConsentDialog = nullptr;
    /// Panels that offer or confirm the rewarded video; all closed when the reward is earned.
    std::vector<GameObject*> RewardDialog;
    /// The lobby's loading screen, shown while a rewarded video is on its way.
    GameObject* loading_screen = nullptr;
    int retryCounter = 0;
    bool rewardClicked = false;
    std::string interstitial_ID = "vantrel-interstitial";
    std::string rewardVideo_ID = "vantrel-rewarded";
    platform::AdHandle interstitial = 0;
    platform::AdHandle rewardedAd = 0;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    /// The consent dialog's answers.
    void ConsentStatus(bool answer);
    void CheckServerPrefs();
    void InitializeAds();
    void RequestInterstitial();
    void RequestRewardVideoAds();
    void ShowInterstitial();
    void ShowRewardAds();
    void CloseRewardPanel();

    bool initialized() const { return initialized_; }
    /// Every load request carries "npa" = "1" after a refusal.
    bool nonPersonalised() const { return npa_; }

private:
    platform::AdvertService* Service();
    platform::AdRequest Request() const;
    void Usage(const std::string& event);
    void RetryReward();
    bool owner_ = false;
    bool initialized_ = false;
    bool npa_ = false;
    std::string lastScene_;
};

}  // namespace vantrel::game
