#include "profile/ad_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backend/backend_manager.h"
#include "bots/local_match.h"
#include "engine/world.h"
#include "services/backend/backend_service.h"
#include "services/device/advert_standin.h"

namespace vantrel::game {
namespace {

namespace fs = std::filesystem;

// Delays short enough for a load and a whole video to fit well inside Pump's default limit of 3 s.
device::AdvertStandInOptions Quick() {
    device::AdvertStandInOptions o;
    o.loadDelay = std::chrono::milliseconds(5);
    o.interstitialCloseAfterSeconds = 0.05f;
    o.rewardedSeconds = 0.1f;
    return o;
}

/// Frames with a little real time between them, so the stand-in's delayed answers arrive.
template <class Done>
bool Pump(World& w, Done done, double seconds = 3) {
    // The limit is real time, while each frame advances the game by 0.02 s after a sleep of only
    // about 2 ms. Passing a condition that is never true runs the full time, which is how tests
    // show that nothing happens.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        w.Frame(0.02f);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last look, for a condition that came true during the final sleep.
    return done();
}

/// One client with the advert controller and its consent dialog, and an advert stand-in.
struct AdRig {
    explicit AdRig(const fs::path& settingsFile) {
        WorldConfig c;
        c.settings = std::make_unique<SettingsStore>(settingsFile);
        w = std::make_unique<World>(std::move(c));
        ads = std::make_shared<device::AdvertStandIn>(*w, nullptr, Quick());
        // The service must be in place before the manager is added and the first frame runs.
        w->SetService<platform::AdvertService>(ads);
        GameObject* root = w->CreateObject("AdManager");
        dialog = w->CreateObject("ConsentDialog", root);
        // Starts hidden, so if a test finds it open, the manager opened it.
        dialog->SetActive(false);
        manager = root->AddComponent<AdManager>();
        manager->ConsentDialog = dialog;
        // Tests check the dialog as soon as the rig is built, so the manager gets its first frame
        // here.
        w->Frame(0.02f);
    }
    std::unique_ptr<World> w;
    std::shared_ptr<device::AdvertStandIn> ads;
    GameObject* dialog = nullptr;
    AdManager* manager = nullptr;
};

class AdManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running in parallel out of each other's settings
        // files.
        dir = fs::temp_directory_path() /
              ("vantrel-ads-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error code, a failed clean-up does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(AdManagerTest, ConsentIsAskedOnceAndARefusalMakesEveryRequestNonPersonalised) {
    fs::path file = dir / "settings.json";
    {
        // The inner scope ends this client before the next one opens the same file, so the answer
        // can only come from disk.
        AdRig r(file);
        EXPECT_TRUE(r.dialog->activeSelf());
        Pump(*r.w, [] { return false; }, 0.1);
        EXPECT_EQ(r.ads->loadsRequested(), 0) << "an advert loaded before the answer";
        r.manager->ConsentStatus(false);
        EXPECT_FALSE(r.dialog->activeSelf());
        // Two loads: the interstitial and the rewarded video.
        ASSERT_TRUE(Pump(*r.w, [&] { return r.ads->loadsRequested() == 2; }));
        for (auto& extras : r.ads->requestExtras()) EXPECT_EQ(extras.at("npa"), "1");
    }
    // The next start: no question, the refusal still holds.
    AdRig again(file);
    EXPECT_FALSE(again.dialog->activeSelf());
    ASSERT_TRUE(Pump(*again.w, [&] { return again.ads->loadsRequested() == 2; }));
    for (auto& extras : again.ads->requestExtras()) EXPECT_EQ(extras.count("npa"), 1u);
    again.manager->ConsentStatus(true);
    // A changed answer requests both adverts again, 2 + 2 = 4, and the newest request no longer
    // carries "npa".
    ASSERT_TRUE(Pump(*again.w, [&] { return again.ads->loadsRequested() == 4; }));
    EXPECT_TRUE(again.ads->requestExtras().back().empty()) << "a yes asks for personalised adverts";
}

TEST_F(AdManagerTest, ACorruptSettingsFileAsksAgainAndTheGameGoesOn) {
    fs::path file = dir / "settings.json";
    // The broken text still contains a readable yes, which must not be taken as the answer.
    std::ofstream(file) << "{\"CONSENTGIVEN\": 1, broken";
    AdRig r(file);
    EXPECT_FALSE(r.w->settings().LoadError().empty());
    EXPECT_TRUE(r.dialog->activeSelf()) << "the lost answer is asked for again";
    r.manager->ConsentStatus(true);
    EXPECT_EQ(r.w->settings().GetInt("CONSENTGIVEN", -1), 1);
}

TEST_F(AdManagerTest, TwoInterstitialsInARowShowOneAndLoadTheNext) {
    AdRig r(dir / "s.json");
    r.manager->ConsentStatus(true);
    ASSERT_TRUE(Pump(*r.w, [&] { return r.ads->IsLoaded(r.manager->interstitial); }));
    r.manager->ShowInterstitial();
    r.manager->ShowInterstitial();
    EXPECT_EQ(r.ads->shown(), 1);
    ASSERT_TRUE(r.ads->OnScreen());
    EXPECT_EQ(r.ads->OnScreen()->format, platform::AdFormat::Interstitial);
    // Two loads followed the consent, and the second call adds one while the first advert is still
    // on screen.
    EXPECT_EQ(r.ads->loadsRequested(), 3) << "the second call loads the next one";
    ASSERT_TRUE(Pump(*r.w, [&] { return r.ads->OnScreen()->canClose; }));
    r.ads->Close();
    EXPECT_FALSE(r.ads->OnScreen());
}

TEST_F(AdManagerTest, ARewardedVideoThatCannotLoadIsTriedThreeMoreTimesThenGivenUp) {
    AdRig r(dir / "s.json");
    GameObject* loading = r.w->CreateObject("loading_screen");
    loading->SetActive(false);
    r.manager->loading_screen = loading;
    r.manager->ConsentStatus(true);
    ASSERT_TRUE(Pump(*r.w, [&] { return r.ads->loadsRequested() == 2; }));
    ASSERT_TRUE(Pump(*r.w, [&] { return r.ads->IsLoaded(r.manager->rewardedAd); }));
    r.ads->Show(r.manager->rewardedAd);  // used up elsewhere: none is loaded now
    r.ads->Close();
    // Lets any answers to that showing arrive before the loads are counted.
    Pump(*r.w, [] { return false; }, 0.05);
    // More failures than the four attempts expected, so no retry can succeed by chance.
    r.ads->FailNextLoads(10);
    int before = r.ads->loadsRequested();
    r.manager->ShowRewardAds();
    EXPECT_TRUE(loading->activeSelf());
    ASSERT_TRUE(Pump(*r.w, [&] { return !loading->activeSelf(); }));
    EXPECT_EQ(r.ads->loadsRequested() - before, 4) << "the request and three more";
    // Back at zero, so the next request gets its full number of tries.
    EXPECT_EQ(r.manager->retryCounter, 0);
}

TEST(AdManagerReward, AWatchedVideoIsCreditedOnceByTheBackendAndAnEarlyCloseCreditsNothing) {
    bots::LocalMatchOptions o;
    o.players = 1;
    bots::LocalMatch m(o);
    ASSERT_TRUE(m.loggedIn(0));
    World& w = m.world(0);
    auto* ads = w.Instance<AdManager>();
    ASSERT_NE(ads, nullptr);
    auto* backend = w.Instance<BackendManager>();
    // The balance arrives some frames after login, and the sums below need it as their starting
    // point.
    ASSERT_TRUE(Pump(w, [&] { return backend->player_coins > 0; }));
    int coins = backend->player_coins;
    // A quick stand-in signed like the game's own: the backend's identity key.
    auto standIn = std::make_shared<device::AdvertStandIn>(w, &m.backendService()->Identity(), Quick());
    w.SetService<platform::AdvertService>(standIn);
    // The manager was already running with the earlier service, so it is initialised again after
    // the swap.
    ads->InitializeAds();

    // Asked for before anything is loaded: it loads, then plays without a second tap.
    ads->ShowRewardAds();
    ASSERT_TRUE(Pump(w, [&] { return standIn->OnScreen().has_value(); }));
    // Checks that an advert is still on screen before reading it, as the optional may be empty in
    // a later frame.
    ASSERT_TRUE(Pump(w, [&] { return standIn->OnScreen() && standIn->OnScreen()->rewardEarned; }));
    standIn->Close();
    ASSERT_TRUE(Pump(w, [&] { return backend->player_coins == coins + 100; })) << backend->player_coins;
    EXPECT_FALSE(ads->rewardClicked);

    // Closed before its end: nothing.
    ads->ShowRewardAds();
    ASSERT_TRUE(Pump(w, [&] { return standIn->OnScreen().has_value(); }));
    standIn->Close();
    // Pump stopped at the first sight of the extra 100, so this wait also gives a late second
    // credit for the first video time to show.
    Pump(w, [] { return false; }, 0.4);
    EXPECT_EQ(backend->player_coins, coins + 100);
}

}  // namespace
}  // namespace vantrel::game
