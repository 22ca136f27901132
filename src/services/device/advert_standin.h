#pragma once
// A stand-in for the device's advert service (platform::AdvertService). It behaves like a real
// one as the game sees it: adverts load after a delay (or fail, when a test says so), show
// full-screen, an interstitial can be closed after a few seconds, and a rewarded video must run
// to its end before it earns its reward. The reward carries a receipt signed with the identity
// key (identity_token.h, issuer "adverts"), which the backend checks before it credits coins.
//
// Loading stands in for the network and takes real time (or the time of `loadClock`). What the
// player watches is counted on the screen's clock (`screenClock`): the game hands in the clock of
// its frames, so that an interstitial's seconds before its close button, and a video's length,
// are seconds the player sees, even where frames run faster than the wall clock (bots, tests) or
// fall behind it.
//
// Events are posted to the MainThreadQueue given at construction (which must outlive the
// stand-in); events still queued when the stand-in is destroyed do not run. The signer, and
// whatever the screen and load clocks read, must outlive the stand-in. Main thread only.

#include <chrono>
#include <functional>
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
    /// Time an advert takes to load.
    std::chrono::milliseconds loadDelay{400};
    /// The clock, in seconds, that loading and initialising (50 ms) wait on. Empty: the wall
    /// clock (the network's own time). Computer players hand in the frame clock, so that a seeded match of
    /// theirs, with frames far faster than the wall clock, shows its adverts at the same frames
    /// in every run.
    std::function<double()> loadClock;
    /// Seconds the screen has shown, read while an advert is on it (the game's frame clock).
    /// Empty: the wall clock.
    std::function<double()> screenClock;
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
        double openedAt = 0;  // on the screen clock
        bool rewardEarned = false;
    };
    double Now() const;
    float Elapsed() const;
    void Later(std::chrono::milliseconds delay, std::function<void()> task);
    /// `task` once `delay` has passed on the load clock.
    void AfterLoading(std::chrono::milliseconds delay, std::function<void()> task);
    void WhenLoadClockReaches(double due, std::function<void()> task);
    /// Once a frame while a rewarded video plays: it earns its reward when it has run its length.
    void WatchVideo(platform::AdHandle ad);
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
