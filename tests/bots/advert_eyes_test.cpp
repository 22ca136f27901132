// A bot's look at an advert on its screen: what covers it, and when it may be closed.

#include "bots/advert_eyes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/world.h"
#include "services/device/advert_standin.h"

namespace vantrel::bots {
namespace {

/// One World with an advert stand-in on its frame clock; the advert given is loaded and shown.
struct AdScreen {
    explicit AdScreen(platform::AdFormat format) {
        device::AdvertStandInOptions o;
        o.loadDelay = std::chrono::milliseconds(1);
        o.screenClock = [this] { return w.time().unscaledTime; };
        ads = std::make_shared<device::AdvertStandIn>(w, nullptr, o);
        w.SetService<platform::AdvertService>(ads);
        ad = ads->Load(format, "unit", {}, {});
        for (int i = 0; i < 500 && !ads->IsLoaded(ad); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            w.Frame(0);
        }
        ads->Show(ad);
    }
    World w;
    std::shared_ptr<device::AdvertStandIn> ads;
    platform::AdHandle ad = 0;
};

TEST(AdvertEyes, ABotClosesAnAdvertAsSoonAsItLetsAndARewardedVideoOnlyAtItsEnd) {
    struct Case {
        platform::AdFormat format;
        bool mayClose;
        double closedAfter;  // seconds on the screen; < 0: still up after 10 s
        const char* line;
    };
    const Case cases[] = {
        {platform::AdFormat::Interstitial, true, 3.0, "closed the advert after 3.0 s on the screen"},
        // A rewarded video could be left at once, forfeiting its reward: the bot watches it out.
        {platform::AdFormat::Rewarded, true, 6.0, "closed the rewarded video after 6.0 s on the screen"},
        // Somebody else on the client closes it: the bot only sees the screen covered.
        {platform::AdFormat::Interstitial, false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AdScreen s(c.format);
        ASSERT_TRUE(s.ads->OnScreen());
        const double openedAt = s.w.time().unscaledTime;
        double closedAt = -1;
        bool earned = false;
        std::string line;
        for (int frame = 0; frame < 500 && closedAt < 0; ++frame) {
            s.w.Frame(0.02f);
            if (auto shown = s.ads->OnScreen()) earned = shown->rewardEarned;
            AdvertGlance g = LookAtAdvert(s.w, c.mayClose);
            if (!g.closed.empty()) {
                line = g.closed;
                closedAt = s.w.time().unscaledTime;
                EXPECT_FALSE(g.covered);
            } else {
                EXPECT_TRUE(g.covered) << "frame " << frame;
            }
        }
        if (c.closedAfter < 0) {
            EXPECT_LT(closedAt, 0);
            EXPECT_TRUE(s.ads->OnScreen());
            continue;
        }
        ASSERT_GE(closedAt, 0) << "never closed";
        EXPECT_NEAR(closedAt - openedAt, c.closedAfter, 0.021);
        EXPECT_EQ(line, c.line);
        if (c.format == platform::AdFormat::Rewarded) {
            EXPECT_TRUE(earned) << "closed before its reward";
        }
        EXPECT_FALSE(s.ads->OnScreen());
    }
    // Nothing on the screen, or no advert service at all: nothing covers it.
    World bare;
    EXPECT_FALSE(LookAtAdvert(bare, true).covered);
}

}  // namespace
}  // namespace vantrel::bots
