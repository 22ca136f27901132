#pragma once
// A stand-in for the device's advert service (platform::AdvertService). It behaves like a real
// one as the game sees it: adverts load after a delay (or fail, when a test says so), show
// full-screen, an interstitial can be closed after a few seconds, and a rewarded video must run
// to its end before it earns its reward. The reward carries a receipt signed with the identity
// key (identity_token.h, issuer "adverts"), which the backend checks before it credits coins.
//
// Events are posted to the MainThreadQueue given at construction (which must outlive the
// stand-in) after real-time delays; events still queued when the stand-in is destroyed do not
// run. The signer must outlive the stand-in. Main thread only.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adverts.h"
#include "platform/main_thread.h"
#include "services/device/delayed_poster.h"
#include "services/device/identity_token.h"

namespace vantrel::device {

struct AdvertStandInOptions {
    std::chrono::milliseconds loadDelay{400};
    /// An interstitial's close button works after this long.
    float interstitialCloseAfterSeconds = 3;
    /// A rewarded video's length.
    float rewardedSeconds = 6;
    std::string rewardType = "Pack6";
    int rewardAmount = 100;
    std::vector<std::string> adapters = {"HouseAds", "PartnerNetwork"};
    /// The adverts' titles, shown in turn.
    std::vector<std::string> titles = {"Vantrel Pro: new arenas every week", "Hero Pack: Psycho and Revanche",
                                       "Play with friends: invite them from the lobby"};
};

class AdvertStandIn final : public platform::AdvertService {
  public:
    /// Without a signer, rewards carry no receipt (and the backend credits nothing).
    AdvertStandIn(platform::MainThreadQueue& queue, const IdentityTokenSigner* signer, AdvertStandInOptions options = {});
    ~AdvertStandIn() override;

    void Initialize(std::function<void(const std::vector<platform::AdapterStatus>&)> onComplete) override;
    platform::AdHandle Load(platform::AdFormat format, const std::string& adUnitId, const platform::AdRequest& request,
                            platform::AdEvents events) override;
    bool IsLoaded(platform::AdHandle ad) const override;
    void Show(platform::AdHandle ad) override;
    std::optional<platform::AdOnScreen> OnScreen() const override;
    void Close() override;

    /// The next `n` loads fail ("no fill"); the next `n` shows fail.
    void FailNextLoads(int n) { failLoads_ = n; }
    void FailNextShows(int n) { failShows_ = n; }
    int loadsRequested() const { return loads_; }
    int shown() const { return shows_; }
    /// The extras of every load request, in order.
    const std::vector<std::map<std::string, std::string>>& requestExtras() const { return extras_; }

  private:
    struct Ad {
        platform::AdFormat format;
        platform::AdEvents events;
        bool loaded = false, shown = false;
        std::string title;
    };
    struct Screen {
        platform::AdHandle ad = 0;
        std::chrono::steady_clock::time_point openedAt;
        bool rewardEarned = false;
    };
    float Elapsed() const;
    void Later(std::chrono::milliseconds delay, std::function<void()> task);
    void FinishVideo(platform::AdHandle ad);

    platform::MainThreadQueue& queue_;
    const IdentityTokenSigner* signer_;
    AdvertStandInOptions options_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<DelayedPoster> poster_;
    std::map<platform::AdHandle, Ad> ads_;
    std::optional<Screen> screen_;
    platform::AdHandle next_ = 1;
    int failLoads_ = 0, failShows_ = 0, loads_ = 0, shows_ = 0;
    std::vector<std::map<std::string, std::string>> extras_;
};

}  // namespace vantrel::device
