#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/match_fixture.h"
#include "backend/backend_manager.h"
#include "engine/world.h"
#include "engine/audio/sound_synth.h"
#include "engine/scene_components.h"
#include "engine/sound_output.h"
#include "fighter/tp_camera_controller.h"
#include "match/hud/hud_view.h"
#include "match/hud/settings_panel.h"
#include "profile/ad_manager.h"
#include "platform/adverts.h"
#include "platform/share.h"
#include "platform/voice.h"
#include "services/device/share_standins.h"

namespace vantrel::game {
namespace {

namespace fs = std::filesystem;
using testing::MatchFixture;

/// Draws no picture: writes a small file in its place, or fails when told to.
class FakeCardCapture final : public platform::ResultCardCapture {
public:
    bool CaptureResultCard(const std::string& path, const std::string& caption, std::string& error) override {
        ++captures;
        lastCaption = caption;
        if (!works) {
            error = "the card cannot be drawn";
            return false;
        }
        std::ofstream(path, std::ios::binary) << "PNG " << caption;
        return true;
    }
    bool works = true;
    int captures = 0;
    std::string lastCaption;
};

/// Remembers every clip played and the volumes set.
class RecordingSoundOutput final : public SoundOutput {
public:
    std::uint64_t Play(const std::string& clip, float, bool, SoundGroup group) override {
        played.push_back(clip);
        groups.push_back(group);
        return played.size();
    }
    void Stop(std::uint64_t) override {}
    void SetVolumes(const SoundVolumes& v) override { volumes_ = v; }
    SoundVolumes volumes() const override { return volumes_; }
    int Count(const std::string& clip) const { return static_cast<int>(std::count(played.begin(), played.end(), clip)); }
    std::vector<std::string> played;
    std::vector<SoundGroup> groups;
    SoundVolumes volumes_;
};

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class MatchHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vantrel-hud-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(MatchHudTest, IconsFollowTheWeaponInHand) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    MobileGameManager& gm = f.gm(0);
    ASSERT_TRUE(gm.AFist && gm.AKick && gm.AFireLeft && gm.Abtn && gm.Arollbtn);
    auto attackIcon = [&] { return gm.Abtn->FindChild("Attack Icon")->GetComponent<Image>()->sprite; };
    const struct {
        int type;
        bool fire;
        const char* fist;
        const char* kick;
        const char* attack;
        const char* roll;  // null: left as it was
    } cases[] = {
        {0, false, "icon_fist", "icon_kick", "icon_ult_sword", "icon_roll_sword"},
        {1, false, "icon_fist", "icon_kick", "icon_ult_axe", "icon_roll_axe"},
        {2, false, "icon_fist", "icon_kick", "icon_ult_hammer", "icon_roll_hammer"},
        {3, false, "icon_fist", "icon_kick", "icon_ult_daggers", "icon_roll_daggers"},
        {4, true, "icon_fist_gun", "icon_kick_gun", "icon_ult_gun", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        gm.DefaultIcons();
        gm.Arollbtn->sprite = "as it was";
        gm.UpdateIcons(c.type);
        EXPECT_EQ(gm.AFireLeft->activeSelf(), c.fire);
        EXPECT_EQ(gm.AFist->sprite, c.fist);
        EXPECT_EQ(gm.AKick->sprite, c.kick);
        EXPECT_EQ(attackIcon(), c.attack);
        EXPECT_EQ(gm.Arollbtn->sprite, c.roll ? c.roll : "as it was");
    }
    gm.UpdateIcons(4);
    gm.UpdateIcons(9);  // no weapon type: only the left fire goes
    EXPECT_FALSE(gm.AFireLeft->activeSelf());
    EXPECT_EQ(gm.AFist->sprite, "icon_fist_gun");
    gm.DefaultIcons();
    EXPECT_EQ(gm.AFist->sprite, "icon_fist_bare");
    EXPECT_EQ(gm.AKick->sprite, "icon_kick");
    EXPECT_EQ(attackIcon(), "icon_ult_sword");
    EXPECT_EQ(gm.Arollbtn->sprite, "icon_roll");
}

TEST_F(MatchHudTest, CountersVoiceSwitchQuitPanelAndMood) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    MobileGameManager& gm = f.gm(1);
    World& w = f.m().world(1);

    gm.gameSystem->powerCount = 4;
    gm.UpdateAttackCounter();
    EXPECT_EQ(gm.attackCounter->text, "4");
    PlayerStats* me = gm.MyStats();
    ASSERT_NE(me, nullptr);
    me->powerCounter = 3;
    gm.UpdateDefenseCounter();
    EXPECT_EQ(me->powerCounter, 2);
    EXPECT_EQ(gm.defenseCounter->text, "2");

    auto* voice = w.Service<platform::VoiceService>();
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->IsTransmitting());
    Button* voiceButton = gm.voice_button->gameObject().GetComponent<Button>();
    voiceButton->Click();
    EXPECT_FALSE(gm.voiceEnable);
    EXPECT_FALSE(voice->IsTransmitting());
    EXPECT_EQ(gm.voice_button->sprite, gm.voice_off);
    voiceButton->Click();
    EXPECT_TRUE(voice->IsTransmitting());
    EXPECT_EQ(gm.voice_button->sprite, gm.voice_on);

    // The quit button opens the panel over a hidden play layer; "Stay" closes it again.
    w.Find("QuitButton")->GetComponent<Button>()->Click();
    f.m().Step(1);
    EXPECT_TRUE(gm.QuitPanel->activeSelf());
    EXPECT_FALSE(gm.hud.playLayer->activeSelf());
    gm.hud.quitCancel->Click();
    f.m().Step(1);
    EXPECT_FALSE(gm.QuitPanel->activeSelf());
    EXPECT_TRUE(gm.hud.playLayer->activeSelf());

    // The mood is set two seconds after the call, not before.
    gm.SetMood(4);
    f.m().RunUntil([] { return false; }, 1.9);
    EXPECT_NE(me->damageAnim->GetInteger("Mood"), 4);
    f.m().RunUntil([] { return false; }, 0.2);
    EXPECT_EQ(me->damageAnim->GetInteger("Mood"), 4);

    gm.ShowQuitPanel();
    gm.hud.quitConfirm->Click();
    EXPECT_TRUE(gm.loading_screen->activeSelf());
    ASSERT_TRUE(f.m().RunUntil([&] { return w.activeScene() == "Main"; }, 10));
}

TEST_F(MatchHudTest, AttackerSlotShowsEachRoundsAttackerAndTheListTheOthers) {
    MatchFixture f(3);
    ASSERT_TRUE(f.ok);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(f.RunToRoundStart());
        f.m().Step(1);
        int attacker = f.AttackerClient();
        ASSERT_GE(attacker, 0);
        std::string name = f.m().ownFighter(attacker)->playerName;
        for (int i = 0; i < 3; ++i) {
            MobileGameManager& gm = f.gm(i);
            EXPECT_EQ(gm.hud.attackerName->text, name) << "client " << i;
            int shown = 0;
            for (std::size_t k = 0; k < gm.hud.defenderSlots.size(); ++k) {
                if (!gm.hud.defenderSlots[k]->activeSelf()) continue;
                ++shown;
                EXPECT_NE(gm.hud.defenderNames[k]->text, name) << "the Attacker is also listed as a Defender";
            }
            EXPECT_EQ(shown, 2) << "client " << i;
        }
        ASSERT_TRUE(f.RunToRoundEnd());
    }
}

// Bots wear avatars of their own: every client shows each player's portrait beside its name, the
// Attacker's in its slot and the Defenders' in the list.
TEST_F(MatchHudTest, EveryPlayerShowsItsOwnAvatarBesideItsNameOnEveryClient) {
    MatchFixture f(4);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    f.m().Step(1);
    // Each bot shows its hero's portrait; the harness gives client i hero i.
    std::map<std::string, std::string> avatarOf;
    for (int i = 0; i < 4; ++i) avatarOf[f.m().ownFighter(i)->playerName] = "avatar_" + std::to_string(i);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        MobileGameManager& gm = f.gm(i);
        EXPECT_EQ(gm.hud.attackerAvatar->sprite, avatarOf[gm.hud.attackerName->text]);
        int shown = 0;
        for (std::size_t k = 0; k < gm.hud.defenderSlots.size(); ++k) {
            if (!gm.hud.defenderSlots[k]->activeSelf()) continue;
            ++shown;
            EXPECT_EQ(gm.hud.defenderAvatars[k]->sprite, avatarOf[gm.hud.defenderNames[k]->text]) << gm.hud.defenderNames[k]->text;
        }
        EXPECT_EQ(shown, 3);
    }
}

TEST_F(MatchHudTest, AfterItsOwnDeathAPlayerWatchesALivingFighter) {
    MatchFixture f(3);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    int attacker = f.AttackerClient();
    int victim = (attacker + 1) % 3;
    f.Kill(attacker, victim);
    f.m().Step(30);
    MobileGameManager& gm = f.gm(victim);
    auto* view = gm.gameObject().GetComponent<MatchHudView>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(gm.spectatorMode);
    EXPECT_TRUE(gm.spectatorCam->activeSelf());
    EXPECT_TRUE(gm.waitPanel->activeInHierarchy());
    EXPECT_FALSE(gm.PlayerCamera->activeSelf());
    GameObject* watched = view->watched();
    ASSERT_NE(watched, nullptr);
    EXPECT_NE(watched, gm.myPlayer);
    EXPECT_FALSE(watched->GetComponent<PlayerController>()->dead);
    f.m().Step(120);
    float distance = (gm.spectatorCam->transform().position() - watched->transform().position()).Length();
    EXPECT_LT(distance, 12.0f) << "the spectator camera does not follow the watched fighter";
    auto* line = gm.waitPanel->FindChild("WatchingText")->GetComponent<Text>();
    EXPECT_EQ(line->text, "Watching " + watched->GetComponent<PlayerStats>()->playerName);
}

TEST_F(MatchHudTest, SharingTheResult) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    // As a player who logged in with Facebook would have it stored.
    f.m().world(1).settings().SetString("LOGIN_TYPE", "Facebook");
    ASSERT_TRUE(f.m().RunUntil([&] { return f.gm(0).final_round && f.gm(1).final_round; }, 120));
    f.m().Step(5);
    // The Facebook button only for a Facebook login; the share sheet for everybody.
    EXPECT_FALSE(f.gm(0).FB_Share_BT->activeSelf());
    EXPECT_TRUE(f.gm(1).FB_Share_BT->activeSelf());
    EXPECT_TRUE(f.gm(0).WA_Share_BT->activeSelf());
    f.m().RunUntil([] { return false; }, 4.5);  // the caption is set with the ranking

    World& w = f.m().world(0);
    MobileGameManager& gm = f.gm(0);
    auto capture = std::make_shared<FakeCardCapture>();
    w.SetService<platform::ResultCardCapture>(capture);
    fs::path pictures = dir / "Pictures";
    w.SetService<platform::ShareSheet>(std::make_shared<device::ShareSheetStandIn>(w, pictures));
    gm.WA_Share_BT->GetComponent<Button>()->Click();
    f.m().Step(3);
    EXPECT_EQ(capture->captures, 1);
    EXPECT_EQ(capture->lastCaption, gm.share_caption);
    EXPECT_FALSE(gm.share_caption.empty());
    std::vector<fs::path> saved;
    for (auto& e : fs::directory_iterator(pictures)) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 2u) << "a picture and its text";
    fs::path png = saved[0].extension() == ".png" ? saved[0] : saved[1];
    fs::path txt = saved[0].extension() == ".txt" ? saved[0] : saved[1];
    EXPECT_EQ(Read(png), "PNG " + gm.share_caption);
    EXPECT_NE(Read(txt).find(gm.share_caption), std::string::npos);
    EXPECT_NE(Read(txt).find(" Download now : "), std::string::npos);
    EXPECT_EQ(gm.hud.shareStatus->text, "Saved to " + png.string());

    // A folder that cannot be made, a card that cannot be drawn, no capture at all: a clear line
    // on the panel each time, and the game goes on.
    std::ofstream(dir / "plain file") << "x";
    w.SetService<platform::ShareSheet>(std::make_shared<device::ShareSheetStandIn>(w, dir / "plain file" / "Pictures"));
    gm.ShareWhatsApp();
    f.m().Step(3);
    EXPECT_EQ(gm.hud.shareStatus->text.rfind("Cannot share: the folder", 0), 0u) << gm.hud.shareStatus->text;
    capture->works = false;
    gm.ShareWhatsApp();
    f.m().Step(3);
    EXPECT_EQ(gm.hud.shareStatus->text, "Cannot share: the card cannot be drawn");
    w.SetService<platform::ResultCardCapture>(nullptr);
    gm.ShareWhatsApp();
    f.m().Step(3);
    EXPECT_EQ(gm.hud.shareStatus->text, "Cannot share: no screen to draw the result card from");

    // Facebook: the post carries the caption and the game logs its identifier.
    fs::path feed = dir / "feed.jsonl";
    f.m().world(1).SetService<platform::FacebookShare>(std::make_shared<device::FacebookShareStandIn>(f.m().world(1), feed));
    f.gm(1).FB_Share_BT->GetComponent<Button>()->Click();
    f.m().Step(3);
    EXPECT_NE(Read(feed).find(f.gm(1).share_caption), std::string::npos);
    EXPECT_TRUE(f.m().world(1).log().Contains("post-1"));
    EXPECT_EQ(f.gm(1).hud.shareStatus->text, "Shared to Facebook");
}

TEST_F(MatchHudTest, EverySoundOfTheMatchIsARealSoundAndIsHeard) {
    auto out = std::make_shared<RecordingSoundOutput>();
    // Heard from before the arena loads, as the window does it.
    MatchFixture f(2, 20, "Map2", 1, [&](bots::LocalMatch& m) { m.world(0).SetService<SoundOutput>(out); });
    ASSERT_TRUE(f.ok);
    World& w = f.m().world(0);
    ASSERT_TRUE(f.RunToRoundStart());
    f.m().Step(2);
    std::vector<std::string> clips;
    for (AudioSource* a : w.FindObjectsOfType<AudioSource>()) clips.push_back(a->clip);
    for (GameObject* g : w.AllObjects())
        for (auto* a : g->GetComponents<AudioSource>()) clips.push_back(a->clip);
    PlayerStats* me = f.gm(0).MyStats();
    for (auto* list : {&me->FightSFX, &me->SwingSFX, &me->ThrowSFX}) clips.insert(clips.end(), list->begin(), list->end());
    ASSERT_GT(clips.size(), 10u);
    for (const std::string& clip : clips) {
        SCOPED_TRACE(clip);
        ASSERT_FALSE(clip.empty());
        auto c = audio::Synthesize(clip);
        float peak = 0;
        for (float v : c->samples) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.3f);
        EXPECT_GT(c->Seconds(), 0.04f);
    }
    // Heard in the match: the arrival, the music (in its group), the countdown and the start.
    EXPECT_EQ(out->Count("match entry"), 1);
    EXPECT_EQ(out->Count("portal exit"), 1);
    EXPECT_GE(out->Count("countdown tick"), 9);
    EXPECT_EQ(out->Count("go"), 1);
    int music = 0;
    for (std::size_t i = 0; i < out->played.size(); ++i)
        if (out->played[i].find("music") != std::string::npos) {
            ++music;
            EXPECT_EQ(out->groups[i], SoundGroup::Music);
        }
    EXPECT_EQ(music, 1);
    int clicks = out->Count("button click");
    f.gm(0).voice_button->gameObject().GetComponent<Button>()->Click();
    EXPECT_EQ(out->Count("button click"), clicks + 1);
    // A blow heard on the struck fighter's client.
    f.Kill(f.AttackerClient(), 0);
    f.m().Step(60);
    EXPECT_GT(out->Count("hit") + out->Count("heavy hit") + out->Count("game over"), 0);
}

TEST_F(MatchHudTest, AdvertModeTwoAsksForEverySecondInterstitialOfTheMatchOnTheOthersOnly) {
    // "adFrequency" 2 from the title settings, as every client read it at login.
    MatchFixture f(4, 10, "Map2", 1, [](bots::LocalMatch& m) {
        for (int i = 0; i < m.size(); ++i) m.world(i).Instance<BackendManager>()->adVariation = 2;
    });
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.m().RunUntil([&] {
        for (int i = 0; i < 4; ++i)
            if (!f.gm(i).final_round) return false;
        return true;
    }, 300));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.gm(i).adMode, 2) << i;
        bool master = f.m().session(i).IsMasterClient();
        // Round ends 1 and 3 ask, 2 and 4 do not; the finished match asks once more.
        EXPECT_EQ(f.gm(i).interstitialsShown, master ? 1 : 3) << "client " << i << (master ? " (master)" : "");
    }
}

TEST_F(MatchHudTest, EachAdvertModeAsksForItsInterstitialsAtTheRoundAndMatchEndsOfAFourRoundMatch) {
    struct Case {
        int mode;
        int master, others;  // interstitials asked for over the match
    };
    const Case cases[] = {
        {0, 0, 0},
        // The match end only: the finished match asks, and so does the last round's end.
        {1, 1, 2},
        // Every round end on the others, and the finished match on everybody.
        {3, 1, 5},
        // Any other mode paces nothing, and only a mode above 0 asks when the match is finished.
        {4, 1, 1},
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("advert mode " + std::to_string(c.mode));
        MatchFixture f(4, 10, "Map2", 1, [&](bots::LocalMatch& m) {
            for (int i = 0; i < m.size(); ++i) m.world(i).Instance<BackendManager>()->adVariation = c.mode;
        });
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(f.m().RunUntil([&] {
            for (int i = 0; i < 4; ++i)
                if (!f.gm(i).final_round) return false;
            return true;
        }, 300));
        for (int i = 0; i < 4; ++i) {
            bool master = f.m().session(i).IsMasterClient();
            EXPECT_EQ(f.gm(i).adMode, c.mode) << i;
            EXPECT_EQ(f.gm(i).interstitialsShown, master ? c.master : c.others)
                << "client " << i << (master ? " (master)" : "");
        }
    }
}

TEST_F(MatchHudTest, AnInterstitialBetweenRoundsIsClosedInThePauseAndCostsNobodyTheNextRound) {
    // "adFrequency" 3: every round end asks on the clients other than the master. Frames here run
    // far faster than the wall clock, as the headless bots' do.
    MatchFixture f(3, 20, "Map2", 1, [](bots::LocalMatch& m) {
        for (int i = 0; i < m.size(); ++i) m.world(i).Instance<BackendManager>()->adVariation = 3;
    });
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    std::vector<int> others;
    for (int i = 0; i < 3; ++i)
        if (!f.m().session(i).IsMasterClient()) others.push_back(i);
    ASSERT_EQ(others.size(), 2u);
    auto adsOf = [](World& w) { return w.Service<platform::AdvertService>(); };
    // Loading is network time: a little real time per frame until each has one ready.
    ASSERT_TRUE(f.m().RunUntil([&] {
        usleep(1000);
        for (int i : others)
            if (!adsOf(f.m().world(i))->IsLoaded(f.m().world(i).Instance<AdManager>()->interstitial)) return false;
        return true;
    }, 15));
    ASSERT_TRUE(f.RunToRoundEnd());

    // Each player closes the advert as soon as it lets them, as a person would.
    struct Seen {
        double openedAt = -1, closableAt = -1;
        MatchPhase phaseWhenClosed = MatchPhase::Running;
        bool coveredAtFight = false;
    };
    std::map<int, Seen> seen;
    ASSERT_TRUE(f.m().RunUntil([&] {
        bool allFighting = true;
        for (int i : others) {
            World& w = f.m().world(i);
            Seen& s = seen[i];
            auto shown = adsOf(w)->OnScreen();
            if (shown && s.openedAt < 0) s.openedAt = w.time().unscaledTime;
            if (shown && shown->canClose && s.closableAt < 0) {
                s.closableAt = w.time().unscaledTime;
                s.phaseWhenClosed = f.gm(i).phase;
                adsOf(w)->Close();
            }
            bool fighting = f.gm(i).startmatch && f.gm(i).roundNumber == 2;
            if (fighting && adsOf(w)->OnScreen()) s.coveredAtFight = true;
            allFighting = allFighting && fighting;
        }
        return allFighting;
    }, 60));
    for (int i : others) {
        SCOPED_TRACE("client " + std::to_string(i));
        const Seen& s = seen[i];
        ASSERT_GE(s.openedAt, 0) << "no interstitial at the round end";
        ASSERT_GE(s.closableAt, 0) << "the advert could not be closed before the next round's fight";
        // Its close button opens after its few seconds of the frames the player watched.
        EXPECT_NEAR(s.closableAt - s.openedAt, 3.0, 2.5 * f.m().frameTime());
        EXPECT_NE(s.phaseWhenClosed, MatchPhase::Running) << "the advert ran into the next round";
        EXPECT_FALSE(s.coveredAtFight) << "the next round's fight started under the advert";
    }
}

TEST_F(MatchHudTest, APlayerBackAfterARoundEndItMissedGetsNoAdvertForThatRound) {
    // This backend's "adFrequency" is 3: every round end asks on the clients other than the
    // master, at the end they see.
    bots::LocalMatchOptions o;
    o.players = 3;
    o.matchSeconds = 60;
    MatchFixture f(o);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    const int master = f.MasterClient();
    ASSERT_GE(master, 0);
    const int attacker = f.AttackerClient();
    ASSERT_GE(attacker, 0);
    // A Defender of a client that is not the master goes away.
    int gone = 0;
    while (gone == master || gone == attacker) ++gone;
    World& w = f.m().world(gone);
    auto* ads = w.Service<platform::AdvertService>();
    auto* manager = w.Instance<AdManager>();
    ASSERT_EQ(manager->adMode, 3);
    // Loading is network time: a little real time per frame until one is ready.
    ASSERT_TRUE(f.m().RunUntil([&] {
        usleep(1000);
        return manager->interstitial && ads->IsLoaded(manager->interstitial);
    }, 20));
    std::vector<int> defenders;
    for (int i = 0; i < 3; ++i)
        if (i != attacker) defenders.push_back(f.m().client(i).LocalActor());
    f.m().hub().SetReachable(false);
    f.m().CutConnection(gone);
    f.m().Step(50);
    // Meanwhile the Attacker fells both Defenders (the away one played by the master's bot).
    for (int actor : defenders)
        for (GameObject* g : f.m().world(attacker).FindGameObjectsWithTag("Player"))
            if (auto* s = g->GetComponent<PlayerStats>(); s && s->identity() && s->identity()->ownerActor == actor) {
                s->DamagePlayer(static_cast<int>(s->health) + 1, {0, 0, 1});
                s->DamagePlayer(1, {0, 0, 1});
                f.m().Step(3);
            }
    ASSERT_TRUE(f.m().RunUntil([&] { return f.gm(master).roundNumber == 2; }, 5));
    f.m().hub().SetReachable(true);
    ASSERT_TRUE(f.m().RunUntil([&] {
        return f.m().client(gone).InRoom() && f.m().manager(gone) && f.m().manager(gone)->introComplete &&
               f.m().ownFighter(gone);
    }, 10));
    f.m().Step(10);
    ASSERT_EQ(f.m().manager(gone)->roundNumber, 2);
    // The round it missed ended while it was away: coming back, it catches up on it and is shown
    // nothing for it, whatever the match is doing now.
    EXPECT_FALSE(w.log().Contains("usage event: Show Interstitial"));
    EXPECT_FALSE(ads->OnScreen());
    // The next round end it sees asks again.
    ASSERT_TRUE(f.RunToRoundEnd(120));
    EXPECT_TRUE(w.log().Contains("usage event: Show Interstitial"));
}

TEST_F(MatchHudTest, APlayerWhoseConnectionBreaksAsTheClockRunsOutEndsNothingByItself) {
    bots::LocalMatchOptions o;
    o.players = 3;
    o.matchSeconds = 12;
    MatchFixture f(o);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    const int master = f.MasterClient();
    ASSERT_GE(master, 0);
    const int gone = (master + 1) % 3;
    World& w = f.m().world(gone);
    ASSERT_TRUE(f.m().RunUntil([&] { return f.gm(master).countdownTime < 1; }, 20));
    f.m().hub().SetReachable(false);
    f.m().CutConnection(gone);
    ASSERT_TRUE(f.m().RunUntil([&] { return f.gm(master).roundNumber == 2; }, 5));
    f.m().Step(100);
    // Out of the room it is nobody's master: its clock waits, and neither the round nor the match
    // ends on it, nor does it ask for the match-end advert.
    EXPECT_FALSE(f.gm(gone).final_round);
    EXPECT_EQ(f.gm(gone).roundNumber, 1);
    EXPECT_FALSE(w.log().Contains("round 1 is over"));
    EXPECT_FALSE(w.log().Contains("usage event: Show Interstitial"));
    f.m().hub().SetReachable(true);
    ASSERT_TRUE(f.m().RunUntil([&] {
        return f.m().client(gone).InRoom() && f.m().manager(gone) && f.m().manager(gone)->introComplete &&
               f.m().ownFighter(gone);
    }, 10));
    f.m().Step(10);
    EXPECT_EQ(f.m().manager(gone)->roundNumber, 2);
    EXPECT_FALSE(f.m().manager(gone)->final_round);
}

TEST_F(MatchHudTest, SettingsPanelStoresAndAppliesVolumesAndCameraSensitivity) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    World& w = f.m().world(0);
    w.settings().SetInt("musicVolume", 250);  // out of range, as a hand-edited file may hold
    auto out = std::make_shared<RecordingSoundOutput>();
    w.SetService<SoundOutput>(out);
    ASSERT_TRUE(f.RunToRoundStart());
    MobileGameManager& gm = f.gm(0);
    auto* panel = gm.gameObject().GetComponent<SettingsPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Value(SettingsPanel::Music), 100);
    w.Find("SettingsButton")->GetComponent<Button>()->Click();
    f.m().Step(1);
    EXPECT_TRUE(gm.hud.settingsPanel->activeSelf());
    EXPECT_FALSE(gm.hud.playLayer->activeSelf());
    for (int i = 0; i < 3; ++i) panel->rows[SettingsPanel::Master].minus->Click();
    for (int i = 0; i < 20; ++i) panel->rows[SettingsPanel::Effects].minus->Click();
    panel->rows[SettingsPanel::Camera].plus->Click();
    EXPECT_EQ(w.settings().GetInt("masterVolume"), 70);
    EXPECT_EQ(w.settings().GetInt("effectsVolume"), 0);
    EXPECT_EQ(w.settings().GetInt("cameraSensitivity"), 120);
    EXPECT_EQ(panel->rows[SettingsPanel::Master].value->text, "70%");
    EXPECT_NEAR(out->volumes().master, 0.7f, 1e-6f);
    EXPECT_EQ(out->volumes().effects, 0.0f);
    f.m().Step(1);
    auto* cam = gm.PlayerCamera->GetComponent<TPCameraController>();
    EXPECT_NEAR(cam->sensitivityScale, 1.2f, 1e-6f);
    panel->close->Click();
    f.m().Step(1);
    EXPECT_FALSE(gm.hud.settingsPanel->activeSelf());
    EXPECT_TRUE(gm.hud.playLayer->activeSelf());
}

}  // namespace
}  // namespace vantrel::game
