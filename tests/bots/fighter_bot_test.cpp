// Fighter bots in a room of clients in one process, stepped frame by frame.

#include "bots/fighter_bot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/match_fixture.h"
#include "engine/ui.h"
#include "platform/adverts.h"
#include "profile/ad_manager.h"

namespace vantrel::bots {
namespace {

using testing::MatchFixture;

TEST(FighterBot, UnderAnAdvertItLetsGoOfItsControlsAndClosesTheAdvertAsSoonAsItMay) {
    // Attackers that only chase: the round runs on while the advert is up.
    MatchFixture f(3, 60, "Map2", 7);
    ASSERT_TRUE(f.ok);
    std::vector<std::vector<std::string>> lines(3);
    for (int i = 0; i < 3; ++i) {
        auto* bot = f.m().world(i).CreateObject("FighterBot")->AddComponent<FighterBot>();
        bot->seed = 40 + static_cast<std::uint64_t>(i);
        bot->fights = false;
        bot->onLine = [&lines, i](const std::string& line) { lines[static_cast<std::size_t>(i)].push_back(line); };
    }
    ASSERT_TRUE(f.RunToRoundStart());
    const int watcher = 1;
    World& w = f.m().world(watcher);
    auto* ads = w.Service<platform::AdvertService>();
    auto* manager = w.Instance<game::AdManager>();
    ASSERT_TRUE(ads && manager);
    // Loading is network time: a little real time per frame until one is ready.
    ASSERT_TRUE(f.m().RunUntil([&] {
        usleep(1000);
        return manager->interstitial && ads->IsLoaded(manager->interstitial);
    }, 20));
    Joystick* stick = w.Find("Fixed Joystick")->GetComponent<Joystick>();
    auto moved = [](Joystick* s) { return s->Horizontal() != 0 || s->Vertical() != 0; };
    ASSERT_TRUE(f.m().RunUntil([&] { return moved(stick) && f.gm(watcher).startmatch; }, 10)) << "the bot never moved";

    // An interstitial comes up in the middle of the round on one client only.
    manager->ShowInterstitial();
    ASSERT_TRUE(ads->OnScreen());
    const double openedAt = w.time().unscaledTime;
    f.m().Step();  // the bot sees it on its next frame
    double closedAt = -1;
    bool othersMoved = false;
    Joystick* other = f.m().world(0).Find("Fixed Joystick")->GetComponent<Joystick>();
    ASSERT_TRUE(f.m().RunUntil([&] {
        if (!ads->OnScreen()) return true;
        // Under the advert nothing of the game is touched; the other players play on.
        EXPECT_FALSE(moved(stick)) << "the stick is held under the advert at " << w.time().unscaledTime - openedAt << " s";
        othersMoved = othersMoved || moved(other);
        return false;
    }, 10));
    closedAt = w.time().unscaledTime;
    ASSERT_TRUE(f.gm(watcher).startmatch) << "the round should still run";
    EXPECT_NEAR(closedAt - openedAt, 3.0, 2.5 * f.m().frameTime());
    EXPECT_TRUE(othersMoved);
    ASSERT_EQ(lines[watcher].size(), 1u);
    EXPECT_EQ(lines[watcher][0], "closed the advert after 3.0 s on the screen");
    EXPECT_TRUE(lines[0].empty());
    // And back in the fight.
    EXPECT_TRUE(f.m().RunUntil([&] { return moved(stick); }, 5)) << "the bot did not take up its controls again";
}

}  // namespace
}  // namespace vantrel::bots
