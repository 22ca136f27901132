/*
 * Simulates an advert service in memory: a load makes a map entry that a delayed task marks as
 * loaded, a show puts one entry into the single screen slot, and a close empties the slot and
 * removes the entry. Callbacks to the game run from posted tasks, not inside the Load, Show or
 * Close call that led to them. Posted tasks share a flag that the destructor clears, so one still
 * queued afterwards does nothing. Loading and viewing are timed by separate clocks, each of which
 * the options may replace.
 */
#include "services/device/advert_standin.h"

#include <sodium.h>

#include <cstdio>

#include "services/device/sign_in_standins.h"

namespace vantrel::device {

namespace {
// Twelve random bytes make "ad-" and 24 hex digits, 27 characters in all. The two-digit format
// keeps leading zeros, so byte 10 becomes "0a".
std::string ReceiptId() {
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    std::string out = "ad-";
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}
}  // namespace

AdvertStandIn::AdvertStandIn(platform::MainThreadQueue& queue, const IdentityTokenSigner* signer, AdvertStandInOptions options)
    : queue_(queue), signer_(signer), options_(std::move(options)), poster_(std::make_unique<DelayedPoster>(queue)) {
    // Without a working libsodium there is no signer, and FinishVideo then hands out rewards with
    // no receipt.
    if (sodium_init() < 0) signer_ = nullptr;
}

AdvertStandIn::~AdvertStandIn() {
    *alive_ = false;
    // The flag is cleared first; destroying the poster then joins its thread, so nothing more is
    // posted. Tasks already in the main queue find the flag false.
    poster_.reset();
}

void AdvertStandIn::Later(std::chrono::milliseconds delay, std::function<void()> task) {
    // The task shares ownership of the flag, so it can still be read after this object is gone,
    // before anything else is touched.
    std::shared_ptr<bool> alive = alive_;
    poster_->Post(delay, [alive, task = std::move(task)] {
        if (*alive) task();
    });
}

void AdvertStandIn::AfterLoading(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!options_.loadClock) {
        Later(delay, std::move(task));
        return;
    }
    // The due time is in seconds on the load clock: at 10.0, a delay of 400 ms gives 10.4.
    WhenLoadClockReaches(options_.loadClock() + std::chrono::duration<double>(delay).count(), std::move(task));
}

void AdvertStandIn::WhenLoadClockReaches(double due, std::function<void()> task) {
    // A task posted from a task runs in the next frame: this looks once a frame.
    std::shared_ptr<bool> alive = alive_;
    // Mutable, so that the task can be moved on into the next look instead of being copied every
    // frame.
    queue_.Post([this, alive, due, task = std::move(task)]() mutable {
        if (!*alive) return;
        if (options_.loadClock() >= due) task();
        else WhenLoadClockReaches(due, std::move(task));
    });
}

void AdvertStandIn::Initialize(std::function<void(const std::vector<platform::AdapterStatus>&)> onComplete) {
    std::vector<platform::AdapterStatus> adapters;
    // The flag is true for the first adapter alone: with the default list, HouseAds gets true and
    // PartnerNetwork false.
    for (std::size_t i = 0; i < options_.adapters.size(); ++i) adapters.push_back({options_.adapters[i], i == 0});
    AfterLoading(std::chrono::milliseconds(50), [onComplete = std::move(onComplete), adapters] {
        if (onComplete) onComplete(adapters);
    });
}

platform::AdHandle AdvertStandIn::Load(platform::AdFormat format, const std::string& adUnitId,
                                       const platform::AdRequest& request, platform::AdEvents events) {
    platform::AdHandle id = next_++;
    ++loads_;
    extras_.push_back(request.extras);
    Ad ad{format, std::move(events)};
    // Handles start at 1, hence the minus one: with three titles, handles 1, 2, 3 and 4 take
    // titles 0, 1, 2 and 0.
    ad.title = options_.titles.empty() ? adUnitId : options_.titles[(id - 1) % options_.titles.size()];
    ads_[id] = std::move(ad);
    // The outcome is fixed when the load is requested, so FailNextLoads counts requests in order.
    // An empty unit id fails too, and still uses up one of the counted failures.
    bool fail = failLoads_ > 0 || adUnitId.empty();
    if (failLoads_ > 0) --failLoads_;
    AfterLoading(options_.loadDelay, [this, id, fail] {
        auto it = ads_.find(id);
        if (it == ads_.end()) return;
        // The failed entry stays in the map unloaded, so a later Show of it reports that the
        // advert has not loaded.
        if (fail) {
            if (it->second.events.onFailedToLoad) it->second.events.onFailedToLoad("no fill");
            return;
        }
        it->second.loaded = true;
        if (it->second.events.onLoaded) it->second.events.onLoaded();
    });
    return id;
}

bool AdvertStandIn::IsLoaded(platform::AdHandle ad) const {
    auto it = ads_.find(ad);
    return it != ads_.end() && it->second.loaded && !it->second.shown;
}

void AdvertStandIn::Show(platform::AdHandle id) {
    auto it = ads_.find(id);
    // The first reason that applies wins, and a failure asked for by FailNextShows is used up only
    // by a show that would otherwise have succeeded.
    std::string error;
    if (it == ads_.end()) error = "no such advert";
    else if (!it->second.loaded) error = "the advert has not loaded";
    else if (it->second.shown) error = "the advert was shown already";
    else if (screen_) error = "another advert is on the screen";
    else if (failShows_ > 0) {
        --failShows_;
        error = "the advert cannot be shown now";
    }
    if (!error.empty()) {
        // An unknown handle has no events to call, so its failure passes silently.
        if (it != ads_.end() && it->second.events.onFailedToShow) {
            auto onFailed = it->second.events.onFailedToShow;
            Later(std::chrono::milliseconds(0), [onFailed, error] { onFailed(error); });
        }
        return;
    }
    // State changes at once although onOpening comes later: IsLoaded is false from here on, and a
    // second Show in the same frame is refused.
    it->second.shown = true;
    ++shows_;
    screen_ = Screen{id, Now(), false};
    Later(std::chrono::milliseconds(0), [this, id] {
        auto a = ads_.find(id);
        if (a != ads_.end() && a->second.events.onOpening) a->second.events.onOpening();
    });
    if (it->second.format == platform::AdFormat::Rewarded) WatchVideo(id);
}

void AdvertStandIn::WatchVideo(platform::AdHandle id) {
    // The queue runs a task at the start of a coming frame, and one posted from a task at the
    // next: this looks once a frame, on the frames the player watches.
    std::shared_ptr<bool> alive = alive_;
    queue_.Post([this, alive, id] {
        if (!*alive || !screen_ || screen_->ad != id || screen_->rewardEarned) return;  // gone or closed early
        if (Elapsed() >= options_.rewardedSeconds) FinishVideo(id);
        else WatchVideo(id);
    });
}

void AdvertStandIn::FinishVideo(platform::AdHandle id) {
    if (!screen_ || screen_->ad != id) return;  // closed before its end
    // Set before the callback, so that OnScreen already reports the reward there. The advert stays
    // on the screen until Close.
    screen_->rewardEarned = true;
    platform::AdReward reward{options_.rewardType, options_.rewardAmount, {}};
    if (signer_) {
        IdentityClaims claims;
        claims.provider = IdentityProvider::Adverts;
        // A fresh id for each reward keeps the receipts of two equal rewards apart.
        claims.subject = ReceiptId();
        claims.name = options_.rewardType;
        claims.issuedAt = SystemUnixSeconds();
        // Valid for 86400 seconds by the system clock, whatever clock timed the video.
        claims.expiresAt = claims.issuedAt + 24 * 3600;
        reward.receipt = signer_->Issue(claims);
    }
    auto a = ads_.find(id);
    if (a != ads_.end() && a->second.events.onRewardEarned) a->second.events.onRewardEarned(reward);
}

double AdvertStandIn::Now() const {
    if (options_.screenClock) return options_.screenClock();
    // A steady clock does not jump when the system time is set; its values serve only for
    // differences, as in Elapsed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float AdvertStandIn::Elapsed() const {
    if (!screen_) return 0;
    return static_cast<float>(Now() - screen_->openedAt);
}

std::optional<platform::AdOnScreen> AdvertStandIn::OnScreen() const {
    if (!screen_) return std::nullopt;
    auto it = ads_.find(screen_->ad);
    if (it == ads_.end()) return std::nullopt;
    platform::AdOnScreen s;
    s.ad = screen_->ad;
    s.format = it->second.format;
    s.title = it->second.title;
    s.shownSeconds = Elapsed();
    bool rewarded = s.format == platform::AdFormat::Rewarded;
    // For an interstitial this is the wait before it can be closed, not an end: it stays up until
    // Close is called.
    s.lengthSeconds = rewarded ? options_.rewardedSeconds : options_.interstitialCloseAfterSeconds;
    // A rewarded video may be left at any time (forfeiting its reward); an interstitial only
    // after its first seconds.
    s.canClose = rewarded || s.shownSeconds >= options_.interstitialCloseAfterSeconds;
    s.rewardEarned = screen_->rewardEarned;
    return s;
}

void AdvertStandIn::Close() {
    auto s = OnScreen();
    if (!s || !s->canClose) return;
    platform::AdHandle id = screen_->ad;
    // The screen is free at once, so another advert can be shown before onClosed has run.
    screen_.reset();
    Later(std::chrono::milliseconds(0), [this, id] {
        auto a = ads_.find(id);
        if (a == ads_.end()) return;
        // Copied out because erasing destroys the entry that owns it. By the time it runs the
        // handle is unknown, and the callback may freely load or show another advert.
        auto onClosed = a->second.events.onClosed;
        ads_.erase(a);
        if (onClosed) onClosed();
    });
}

}  // namespace vantrel::device
