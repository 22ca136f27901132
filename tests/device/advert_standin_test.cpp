#include "services/device/advert_standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/fake_main_thread_queue.h"

namespace vantrel::device {
namespace {

using platform::AdFormat;

/// An advert stand-in on a screen whose clock the test moves, frame by frame.
struct Screen {
    Screen() {
        AdvertStandInOptions o;
        o.loadDelay = std::chrono::milliseconds(1);
        o.interstitialCloseAfterSeconds = 3;
        o.rewardedSeconds = 6;
        o.screenClock = [this] { return clock; };
        ads = std::make_unique<AdvertStandIn>(queue, nullptr, o);
    }
    /// One frame of the screen: its clock moves on, then the posted events run.
    void Frame(double seconds) {
        clock += seconds;
        queue.RunPending();
    }
    platform::AdHandle LoadedAdvert(AdFormat format, platform::AdEvents events = {}) {
        platform::AdHandle ad = ads->Load(format, "unit", {}, std::move(events));
        EXPECT_TRUE(queue.RunUntil([&] { return ads->IsLoaded(ad); }));
        return ad;
    }
    double clock = 100;
    testing::FakeMainThreadQueue queue;
    std::unique_ptr<AdvertStandIn> ads;
};

TEST(AdvertStandIn, AnAdvertsSecondsAreTheSecondsItsScreenShows) {
    // Wall time with the screen standing still counts for nothing, either way round.
    struct Case {
        AdFormat format;
        double opensAfter;  // screen seconds until it can close (interstitial) or has earned (video)
    };
    for (Case c : {Case{AdFormat::Interstitial, 3}, Case{AdFormat::Rewarded, 6}}) {
        const bool rewarded = c.format == AdFormat::Rewarded;
        SCOPED_TRACE(rewarded ? "rewarded video" : "interstitial");
        Screen s;
        int rewards = 0, closes = 0;
        platform::AdEvents e;
        e.onRewardEarned = [&](const platform::AdReward&) { ++rewards; };
        e.onClosed = [&] { ++closes; };
        platform::AdHandle ad = s.LoadedAdvert(c.format, std::move(e));
        s.ads->Show(ad);
        s.Frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Frame(0);
        ASSERT_TRUE(s.ads->OnScreen());
        EXPECT_EQ(s.ads->OnScreen()->shownSeconds, 0);
        EXPECT_EQ(s.ads->OnScreen()->canClose, rewarded) << "a video may be left at once; an interstitial not yet";
        // Frames of 0.5 s up to just before its time: still running.
        for (double t = 0.5; t < c.opensAfter; t += 0.5) s.Frame(0.5);
        EXPECT_NEAR(s.ads->OnScreen()->shownSeconds, c.opensAfter - 0.5, 1e-3);
        EXPECT_FALSE(s.ads->OnScreen()->rewardEarned);
        if (!rewarded) {
            EXPECT_FALSE(s.ads->OnScreen()->canClose);
            s.ads->Close();
            ASSERT_TRUE(s.ads->OnScreen()) << "closed before its close button opened";
        }
        s.Frame(0.5);
        EXPECT_TRUE(s.ads->OnScreen()->canClose);
        EXPECT_EQ(s.ads->OnScreen()->rewardEarned, rewarded);
        EXPECT_EQ(rewards, rewarded ? 1 : 0);
        s.ads->Close();
        EXPECT_FALSE(s.ads->OnScreen());
        ASSERT_TRUE(s.queue.RunUntil([&] { return closes == 1; }));
        s.Frame(10);
        EXPECT_EQ(rewards, rewarded ? 1 : 0) << "one reward per video";
    }
}

TEST(AdvertStandIn, AVideoLeftBeforeItsEndEarnsNothingHoweverLongTheScreenRunsOn) {
    Screen s;
    int rewards = 0;
    platform::AdEvents e;
    e.onRewardEarned = [&](const platform::AdReward&) { ++rewards; };
    platform::AdHandle ad = s.LoadedAdvert(AdFormat::Rewarded, std::move(e));
    s.ads->Show(ad);
    for (int i = 0; i < 5; ++i) s.Frame(1);
    s.ads->Close();
    for (int i = 0; i < 5; ++i) s.Frame(1);
    EXPECT_EQ(rewards, 0);
    EXPECT_FALSE(s.ads->IsLoaded(ad));
}

}  // namespace
}  // namespace vantrel::device
