/*
 * Takes adverts from the consent answer to the credited reward. Start passes a stored answer to
 * ConsentStatus, or opens the dialog and waits for one; ConsentStatus settles the kind of request
 * and then initialises the service, whose answer starts the first loads. A click on the rewarded
 * video sets rewardClicked, and the load events read that flag to decide whether to show the
 * video, retry or stay quiet. The service's callbacks may outlive the object, so they check that
 * it is alive before they touch it.
 */
#include "profile/ad_manager.h"

#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
constexpr const char* kLog = "adverts";
constexpr const char* kConsent = "CONSENTGIVEN";
}  // namespace

// A duplicate leaves before owner_ is set, and Start, Update and OnDestroy all test that flag, so
// it neither asks for consent nor clears the registered instance.
void AdManager::Awake() {
    if (AdManager* other = world().Instance<AdManager>(); other && other != this) {
        world().Destroy(&gameObject());
        return;
    }
    owner_ = true;
    world().SetInstance(this);
    world().DontDestroyOnLoad(&gameObject());
}

void AdManager::OnDestroy() {
    if (owner_) world().ClearInstance(this);
}

void AdManager::Start() {
    if (!owner_) return;
    lastScene_ = world().activeScene();
    if (!world().settings().HasKey(kConsent)) {
        if (ConsentDialog) ConsentDialog->SetActive(true);
        return;  // nothing is loaded before the answer
    }
    if (ConsentDialog) ConsentDialog->SetActive(false);
    // The key exists here, so the default of 1 is not used. A stored answer takes the same path as
    // a fresh one, and a stored 0 sets npa_ again for this run.
    ConsentStatus(world().settings().GetInt(kConsent, 1) != 0);
}

void AdManager::Update() {
    // The title settings are loaded before the menu opens: each scene after the login reads them.
    if (!owner_ || world().activeScene() == lastScene_) return;
    lastScene_ = world().activeScene();
    if (lastScene_ != "Login") CheckServerPrefs();
}

platform::AdvertService* AdManager::Service() { return world().Service<platform::AdvertService>(); }

platform::AdRequest AdManager::Request() const {
    platform::AdRequest r;
    if (npa_) r.extras["npa"] = "1";
    return r;
}

void AdManager::Usage(const std::string& event) { world().log().Log(kLog, "usage event: " + event); }

void AdManager::ConsentStatus(bool answer) {
    if (ConsentDialog) ConsentDialog->SetActive(false);
    world().settings().SetInt(kConsent, answer ? 1 : 0);
    // Set before InitializeAds because Request reads it for each load. A refusal still leads to
    // adverts, only with the extra attached.
    npa_ = !answer;
    InitializeAds();
}

void AdManager::CheckServerPrefs() {
    if (auto* backend = world().Instance<BackendManager>()) {
        adMode = backend->adVariation;
        bannerMode = backend->bannerActive;
    }
    if (ConsentDialog) ConsentDialog->SetActive(!world().settings().HasKey(kConsent));
}

void AdManager::InitializeAds() {
    auto* ads = Service();
    if (!ads) {
        world().log().Warning(kLog, "no advert service on this device; no adverts are shown");
        return;
    }
    // The world and object pointers are copied so that the callback can test for life without
    // going through this, which may be freed by then.
    World* w = &world();
    GameObject* self = &gameObject();
    ads->Initialize([this, w, self](const std::vector<platform::AdapterStatus>& adapters) {
        if (!w->IsAlive(self)) return;
        for (const auto& a : adapters)
            w->log().Log(kLog, "Adapter: " + a.name + (a.ready ? " is initialized." : " not ready."));
        initialized_ = true;
        RequestInterstitial();
        RequestRewardVideoAds();
    });
}

void AdManager::RequestInterstitial() {
    if (auto* ads = Service()) interstitial = ads->Load(platform::AdFormat::Interstitial, interstitial_ID, Request(), {});
}

void AdManager::RequestRewardVideoAds() {
    auto* ads = Service();
    if (!ads) return;
    World* w = &world();
    GameObject* self = &gameObject();
    auto guard = [w, self](auto f) {
        return [w, self, f](auto&&... args) {
            if (w->IsAlive(self)) f(args...);
        };
    };
    platform::AdEvents e;
    // A click that found no video is still waiting in rewardClicked: ShowRewardAds runs again, now
    // finds the video loaded and shows it. A load without a waiting click just stays ready.
    e.onLoaded = guard([this] {
        if (rewardClicked) ShowRewardAds();
    });
    e.onFailedToLoad = guard([this](const std::string& error) {
        world().log().Log(kLog, "rewarded video failed to load: " + error);
        RetryReward();
    });
    e.onOpening = guard([this] {
        rewardClicked = false;
        if (world().IsAlive(loading_screen)) loading_screen->SetActive(false);
        Usage("RewardAd Opened");
    });
    e.onFailedToShow = guard([this](const std::string& error) {
        Usage("RewardAd Failed");
        world().log().Log(kLog, "rewarded video failed to show: " + error);
        RetryReward();
    });
    e.onRewardEarned = guard([this](const platform::AdReward& reward) {
        CloseRewardPanel();
        if (auto* backend = world().Instance<BackendManager>()) backend->RewardAdvert(reward.type, reward.receipt);
        else world().log().Error(kLog, "no backend to credit the advert reward");
        Usage("RewardAd Complete");
    });
    e.onClosed = guard([this] {
        if (world().IsAlive(loading_screen)) loading_screen->SetActive(false);
        Usage("RewardAd Closed");
    });
    rewardedAd = ads->Load(platform::AdFormat::Rewarded, rewardVideo_ID, Request(), std::move(e));
}

// Reloads only for a waiting click. From a counter of 0 the first three failures reload, at 0, 1
// and 2; the fourth finds 3, resets the counter and takes the loading screen away.
void AdManager::RetryReward() {
    if (rewardClicked && retryCounter <= 2) {
        ++retryCounter;
        RequestRewardVideoAds();
        return;
    }
    retryCounter = 0;
    if (world().IsAlive(loading_screen)) loading_screen->SetActive(false);
}

void AdManager::ShowInterstitial() {
    Usage("Show Interstitial");
    auto* ads = Service();
    if (!ads || !initialized_) return;
    // With nothing loaded, this call shows no advert; it only starts a load for a later one.
    if (interstitial && ads->IsLoaded(interstitial)) ads->Show(interstitial);
    else RequestInterstitial();
}

void AdManager::ShowRewardAds() {
    Usage("RewardAd Clicked");
    rewardClicked = true;
    if (world().IsAlive(loading_screen)) loading_screen->SetActive(true);
    auto* ads = Service();
    // A click before initialisation ends is kept in rewardClicked, so the load started by
    // InitializeAds plays the video when it arrives.
    if (!ads || !initialized_) return;
    if (rewardedAd && ads->IsLoaded(rewardedAd)) ads->Show(rewardedAd);
    else RequestRewardVideoAds();
}

void AdManager::CloseRewardPanel() {
    for (GameObject* p : RewardDialog)
        if (world().IsAlive(p)) p->SetActive(false);
    if (world().IsAlive(loading_screen)) loading_screen->SetActive(false);
}

}  // namespace vantrel::game
