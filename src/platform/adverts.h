#pragma once
// The device's advert service as the game sees it: initialisation, interstitial and rewarded
// adverts per ad unit, load requests with extras, their events, and what is on the screen now.
//
// A rewarded advert that is watched to its end earns a reward that carries a receipt: a signed
// statement of the advert service that this advert was watched. The game hands the receipt to the
// backend, which credits the reward once per receipt; the game never names an amount itself.
//
// Threading: calls are made on the game's main thread and return at once; every event runs later
// on the main thread, posted to the MainThreadQueue the service was built with.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform {

enum class AdFormat { Interstitial, Rewarded };

struct AdapterStatus {
    std::string name;
    bool ready = false;
};

/// A load request: extras such as {"npa", "1"} (non-personalised adverts).
struct AdRequest {
    std::map<std::string, std::string> extras;
};

struct AdReward {
    std::string type;     // the ad unit's reward type, e.g. "Pack6"
    int amount = 0;       // what the service shows; the backend decides the real amount
    std::string receipt;  // signed by the advert service; a secret of this reward: never log it
};

/// The events of one advert. Any may be empty.
struct AdEvents {
    std::function<void()> onLoaded;
    std::function<void(const std::string& error)> onFailedToLoad;
    std::function<void()> onOpening;
    std::function<void(const std::string& error)> onFailedToShow;
    std::function<void(const AdReward& reward)> onRewardEarned;  // rewarded adverts only
    std::function<void()> onClosed;
};

/// Zero is never a valid advert.
using AdHandle = std::uint64_t;

/// The advert on the screen, for the window to draw.
struct AdOnScreen {
    AdHandle ad = 0;
    AdFormat format = AdFormat::Interstitial;
    std::string title;        // what the advert shows
    float shownSeconds = 0;   // since it opened
    float lengthSeconds = 0;  // a rewarded video's length; an interstitial's time before it can close
    bool canClose = false;    // the close button works now
    bool rewardEarned = false;
};

class AdvertService {
  public:
    virtual ~AdvertService() = default;
    /// Initialises the service; onComplete gets every mediation adapter and whether it is ready.
    virtual void Initialize(std::function<void(const std::vector<AdapterStatus>&)> onComplete) = 0;
    /// Creates an advert of `format` for the ad unit and starts loading it with `request`. Each
    /// advert is loaded once and shown at most once.
    virtual AdHandle Load(AdFormat format, const std::string& adUnitId, const AdRequest& request, AdEvents events) = 0;
    virtual bool IsLoaded(AdHandle ad) const = 0;
    /// Shows a loaded advert full-screen (onOpening, then, later, onClosed); an advert that is
    /// not loaded, or was shown already, fails to show.
    virtual void Show(AdHandle ad) = 0;
    /// The advert on the screen, if any.
    virtual std::optional<AdOnScreen> OnScreen() const = 0;
    /// The player pressed the close button. A rewarded video closed before its end earns nothing.
    /// Ignored while the advert cannot be closed yet.
    virtual void Close() = 0;
};

}  // namespace vantrel::platform
