// The window's picture in each state of the match HUD: 2 and 8 players, the spectator view after
// one's own death, the result panel with a shared picture, and a full-screen advert. Each run
// checks the HUD it drew for elements over one another, the texts it must show, and the picture
// itself: every expected text has visible ink on the screenshot where it was drawn.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "bots/local_match.h"
#include "common/offscreen_window.h"
#include "picture.h"
#include "client/window/windowed_match.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/hud/hud_view.h"
#include "match/mobile_game_manager.h"
#include "profile/ad_manager.h"

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;

using testing::Picture;

class HudScreens : public vantrel::testing::OffscreenWindowTest {
protected:
    WindowedMatchResult Shoot(int players, int frames, int width, int height,
                              std::function<bool(bots::LocalMatch&, int)> script = {}, float roundSeconds = 120) {
        WindowedMatchOptions o;
        o.match.players = players;
        o.match.seed = 5;
        o.match.scene = "Map3";
        o.match.deaths = "never";
        o.match.roundSeconds = roundSeconds;
        o.width = width;
        o.height = height;
        o.frames = frames;
        o.sound = false;
        o.settingsFile = settingsFile().string();
        o.screenshotPath = (dir / "shot.png").string();
        o.onFrame = std::move(script);
        o.drawOnlyLast = true;
        std::ostringstream out;
        WindowedMatchResult r = RunWindowedMatch(o, out);
        EXPECT_TRUE(r.ok()) << r.error << "\n" << out.str();
        EXPECT_TRUE(r.screenshotWritten);
        EXPECT_TRUE(picture.Load(dir / "shot.png"));
        return r;
    }
    /// The expected texts were drawn, and show on the picture.
    void ExpectTexts(const WindowedMatchResult& r, const std::vector<std::string>& texts) {
        for (const std::string& want : texts) {
            auto it = std::find_if(r.texts.begin(), r.texts.end(), [&](const DrawnText& t) { return t.text == want; });
            if (it == r.texts.end()) {
                ADD_FAILURE() << "\"" << want << "\" was not drawn";
                continue;
            }
            EXPECT_TRUE(picture.HasInk(it->rect)) << "\"" << want << "\" does not show on the picture";
        }
    }
    void ExpectNoFaults(const WindowedMatchResult& r) {
        for (const std::string& f : r.layoutFaults) ADD_FAILURE() << f;
    }
    Picture picture;
};

/// Strikes a fighter down the way two blows would.
void Kill(bots::LocalMatch& m, int by, int victim) {
    game::PlayerStats* target = m.fighterOf(by, victim);
    if (!target) return;
    target->DamagePlayer(static_cast<int>(target->health) + 1, {0, 0, 1});
    target->DamagePlayer(1, {0, 0, 1});
}

TEST_F(HudScreens, TwoPlayersInASmallWindow) {
    auto r = Shoot(2, 1100, 800, 600);
    ExpectNoFaults(r);
    ExpectTexts(r, {"ATTACKER", "You", "Bot 2", "Jump", "Roll", "Fist", "Kick", "Attack", "Power", "Switch", "Setup", "Quit"});
    EXPECT_EQ(picture.width, 800);
}

TEST_F(HudScreens, EightPlayersInAFullHdWindow) {
    auto r = Shoot(8, 1100, 1920, 1080);
    ExpectNoFaults(r);
    std::vector<std::string> texts = {"ATTACKER", "You"};
    for (int i = 2; i <= 8; ++i) texts.push_back("Bot " + std::to_string(i));
    ExpectTexts(r, texts);
}

TEST_F(HudScreens, BeforeEachRoundTheClockShowsTheTimeTheRoundStartsFrom) {
    // The arrival, the ready count of round 1, and the ready count of round 2 after round 1 ran
    // out its clock: the clock reads the round's 20 s throughout, never 00:00.
    std::vector<std::string> seen[3];
    auto r = Shoot(2, 6000, 1280, 720, [&](bots::LocalMatch& m, int) {
        auto* gm = m.manager(0);
        if (!gm || !gm->hud.timerText) return false;
        const bool counting = gm->phase == game::MatchPhase::Ready && gm->hud.readyPanel->activeInHierarchy();
        int moment = gm->phase == game::MatchPhase::Arrival ? 0 : counting ? gm->roundNumber : -1;
        if (moment >= 0 && moment <= 2) seen[moment].push_back(gm->hud.timerText->text);
        return moment == 2 && gm->timeToStartMatch <= 8;
    }, 20);
    for (int moment = 0; moment < 3; ++moment) {
        ASSERT_FALSE(seen[moment].empty()) << "moment " << moment << " never came";
        for (const std::string& clock : seen[moment]) ASSERT_EQ(clock, "00:20") << "moment " << moment;
    }
    ExpectNoFaults(r);
    ExpectTexts(r, {"00:20", "ATTACKER"});
}

TEST_F(HudScreens, AfterItsOwnDeathThePlayerWatchesALivingFighter) {
    int killedAt = 0;
    std::string watched;  // the Worlds are gone once the run is over: keep the name
    auto r = Shoot(3, 6000, 1280, 720, [&](bots::LocalMatch& m, int frame) {
        auto* gm = m.manager(0);
        // Round 2: a bot is the Attacker and strikes the person down.
        if (!killedAt && gm->roundNumber == 2 && gm->startmatch) {
            for (int i = 1; i < m.size(); ++i)
                if (auto* f = m.ownFighter(i); f && f->playerRole == "Attacker") Kill(m, i, 0);
            killedAt = frame;
        }
        if (auto* view = gm->gameObject().GetComponent<game::MatchHudView>())
            watched = view->watched() ? view->watched()->GetComponent<game::PlayerStats>()->playerName : "";
        return killedAt && frame > killedAt + 120;
    }, 5);
    ASSERT_TRUE(killedAt) << "round 2 never started";
    ExpectNoFaults(r);
    ASSERT_FALSE(watched.empty()) << "nobody is watched";
    ExpectTexts(r, {"Wait for the next round", "Watching " + watched});
}

TEST_F(HudScreens, TheResultPanelAndTheSharedResultCard) {
    int sharedAt = 0;
    auto r = Shoot(2, 6000, 1280, 720, [&](bots::LocalMatch& m, int frame) {
        auto* gm = m.manager(0);
        // No advert over the result in this run.
        if (auto* ads = m.world(0).Instance<game::AdManager>()) ads->adMode = 0;
        if (!sharedAt && gm->final_round && gm->DoneBT->activeSelf() && gm->PlayerBoards[1].board->activeSelf()) {
            gm->WA_Share_BT->GetComponent<Button>()->Click();
            sharedAt = frame;
        }
        return sharedAt && frame > sharedAt + 20;
    }, 5);
    ASSERT_TRUE(sharedAt) << "the match did not end";
    ExpectNoFaults(r);
    ExpectTexts(r, {"Share", "Done", "You", "Bot 2"});
    bool reward = false, status = false;
    std::string saved;
    for (const DrawnText& t : r.texts) {
        reward |= t.text.rfind("Reward Coins : ", 0) == 0;
        if (t.text.rfind("Saved to ", 0) == 0) {
            status = true;
            saved = t.text.substr(9);
        }
        EXPECT_NE(t.text, "Facebook") << "the Facebook button shows for a guest login";
    }
    EXPECT_TRUE(reward);
    ASSERT_TRUE(status) << "the result panel does not say where the picture went";
    // The card itself: the result panel with the caption strip under it.
    Picture card;
    ASSERT_TRUE(card.Load(saved)) << saved;
    EXPECT_EQ(card.width, 900);
    EXPECT_EQ(card.height, 650);
    EXPECT_TRUE(card.HasInk({100, 570, 700, 50})) << "no caption on the card";
    EXPECT_TRUE(card.HasInk({200, 10, 500, 50})) << "no role line on the card";
    std::ifstream note(fs::path(saved).replace_extension(".txt"));
    std::stringstream text;
    text << note.rdbuf();
    EXPECT_NE(text.str().find("Just played a thrilling match"), std::string::npos) << text.str();
}

TEST_F(HudScreens, AnInterstitialCoversTheScreenWithItsCloseButton) {
    bool shown = false;
    int shownAt = 0;
    auto r = Shoot(2, 3000, 1280, 720, [&](bots::LocalMatch& m, int frame) {
        auto* ads = m.world(0).Instance<game::AdManager>();
        auto* service = m.world(0).Service<platform::AdvertService>();
        if (!shown && ads && service && service->IsLoaded(ads->interstitial)) {
            ads->ShowInterstitial();
            shown = true;
            shownAt = frame;
        }
        // Real time for the advert to load: the frames of this run go faster than the clock.
        if (!shown && frame > 100) usleep(5000);
        return shown && frame > shownAt + 30;
    });
    ASSERT_TRUE(shown) << "no interstitial loaded";
    bool title = false, close = false;
    for (const DrawnText& t : r.texts) {
        title |= t.text == "Advert";
        close |= t.text.rfind("Close", 0) == 0;
    }
    EXPECT_TRUE(title && close);
    ExpectTexts(r, {"Advert"});
    // Full-screen: the arena's sky is gone from the top of the picture.
    int sky = 0;
    for (int x = 0; x < picture.width; x += 4)
        if (picture.Luma(x, 150) > 150) ++sky;
    EXPECT_LT(sky, picture.width / 4 / 10);
}

}  // namespace
}  // namespace vantrel::client
