// The hero carousel, the portal, the weapon and power frames and the avatar picker in "Main".

#include "lobby/selection.h"

#include <gtest/gtest.h>

#include "content/content.h"
#include "engine/scene_components.h"
#include "platform/adverts.h"
#include "profile/ad_manager.h"
#include "lobby_fixture.h"

namespace vantrel {
namespace {

using testing::LobbyFixture;

// Neither lookup is checked for null, so the lobby must be loaded first: each test calls this only
// after EnterLobby has succeeded.
game::PlayerSelection& Carousel(LobbyFixture& f) {
    return *f.w(0).Find("PlayerSelection")->GetComponent<game::PlayerSelection>();
}

TEST(PlayerSelection, StartsOnTheStoredHeroAndWrapsBothWays) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Picker"));
    auto& ps = Carousel(f);
    EXPECT_EQ(ps.currentPlayer, 0);  // nothing stored: Monk
    EXPECT_EQ(ps.avatarName->text, "Monk");
    // A step back from index 0 lands on 11, the last of the twelve heroes, and the step forward
    // after it returns to 0.
    ps.Previous();
    EXPECT_EQ(ps.currentPlayer, 11);
    EXPECT_EQ(ps.avatarName->text, "Jaelyn");
    ps.Next();
    EXPECT_EQ(ps.currentPlayer, 0);
    // Counting the active models, not just looking at model 0, also catches one left on by either
    // wrap.
    int shown = 0;
    for (GameObject* m : ps.PlayerModels) shown += m->activeSelf() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    // Ten calls fill the bar and the eleventh must change nothing: the stored strength is 10, not
    // 11. The fallback of -1 tells a missing key from a stored number.
    for (int i = 0; i < 10; ++i) ps.IncrementDamage();
    ps.IncrementDamage();
    EXPECT_EQ(f.w(0).settings().GetInt("player_strength_", -1), 10);
    EXPECT_EQ(ps.strengthBlocks[9]->color, (Color{1, 1, 1, 1}));
}

TEST(PlayerSelection, TheChosenHeroRunsIntoThePortalWhichOpensTheWeaponScreen) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Runner"));
    f.Press(0, "PublicMatchButton");
    f.Press(0, "PayEntryFeeButton");
    auto& ps = Carousel(f);
    // Two steps from hero 0 reach index 2, the number which the settings, the profile and the
    // model lookup below all expect.
    ps.Next();
    ps.Next();
    f.Press(0, "SelectHeroButton");
    EXPECT_EQ(f.w(0).settings().GetInt("selectedPlayer", -1), 2);
    // The key is spelled here as it is stored; a change of spelling on one side alone would make
    // this read give -1.
    EXPECT_EQ(f.w(0).settings().GetInt("prevouslySelectedPlayer", -1), 2);
    EXPECT_EQ(f.profile(0)->Character, 2);
    EXPECT_FALSE(f.Visible(0, "PlayerSelectionPanel"));
    GameObject* hero = ps.PlayerModels[2];
    ASSERT_TRUE(f.Run([&] { return !hero->activeSelf(); }, 5));  // swallowed by the portal
    EXPECT_TRUE(f.w(0).Find("PortalVFX") != nullptr);
    // This has to stand between the two waits: the hero is already gone while the weapon screen is
    // still to open, so the panel comes as a later step.
    EXPECT_FALSE(f.Visible(0, "WeaponSelectionPanel"));
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "WeaponSelectionPanel"); }, 2));
    EXPECT_EQ(f.nm(0)->screen_state, 2);
}

TEST(WeaponSelection, TheWeaponScreenOpensUnderAnInterstitialInEveryAdvertModeButNone) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.AnswerConsent(0));
    ASSERT_TRUE(f.EnterLobby(0, "Watcher"));
    auto* ads = f.w(0).Service<platform::AdvertService>();
    auto* manager = f.w(0).Instance<game::AdManager>();
    ASSERT_TRUE(ads && manager);
    // The advert on the screen closed as soon as it may, and the next one loaded.
    auto nextReady = [&] {
        // The advert is polled frame by frame because canClose may turn true only after it has
        // been up for a while; Close is not called before that.
        if (!f.Run([&] {
                if (auto up = ads->OnScreen(); up && up->canClose) ads->Close();
                return !ads->OnScreen();
            }, 10))
            return false;
        // An advert already loaded is kept and a new one is requested only when there is none.
        // Without a loaded advert the checks below could fail for want of one and tell nothing
        // about the mode.
        if (manager->interstitial && ads->IsLoaded(manager->interstitial)) return true;
        manager->RequestInterstitial();
        return f.Run([&] { return ads->IsLoaded(manager->interstitial); }, 30);
    };
    // The title setting "adFrequency" of this backend is 3.
    EXPECT_EQ(manager->adMode, 3);
    ASSERT_TRUE(f.Run([&] { return manager->initialized(); }, 10));
    ASSERT_TRUE(nextReady());
    // The way a player comes to it: fee, hero, portal.
    f.Press(0, "PublicMatchButton");
    f.Press(0, "PayEntryFeeButton");
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "PlayerSelectionPanel"); }, 5));
    f.Press(0, "SelectHeroButton");
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "WeaponSelectionPanel"); }, 5));
    auto shown = ads->OnScreen();
    ASSERT_TRUE(shown) << "no interstitial over the weapon screen";
    EXPECT_EQ(shown->format, platform::AdFormat::Interstitial);

    // Every other mode, those that pace nothing between rounds too.
    for (int mode : {0, 1, 2, 4, -1}) {
        // Mode 3 is not in the list because the walk through fee, hero and portal above has
        // covered it.
        SCOPED_TRACE("advert mode " + std::to_string(mode));
        ASSERT_TRUE(nextReady());
        // Going back first makes the next opening a fresh one. The mode must be set before
        // OpenWeaponPanel, since the screen is read right after it with no frame between.
        f.nm(0)->BackToPlayerSelection();
        manager->adMode = mode;
        f.nm(0)->OpenWeaponPanel();
        EXPECT_TRUE(f.Visible(0, "WeaponSelectionPanel"));
        // An advert is loaded in each round, so an empty screen in mode 0 comes from the mode
        // itself; -1 still shows one.
        EXPECT_EQ(ads->OnScreen().has_value(), mode != 0);
    }
}

// The hero choice is seen in the scene: the menu's screen makes way while it is open and comes
// back when it is cancelled, and each hero of the carousel wears its colour in the match.
TEST(PlayerSelection, TheHeroesAreSeenInTheirMatchColoursWithTheMenuOutOfTheWay) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Looker"));
    EXPECT_TRUE(f.Visible(0, "MenuCanvas"));
    f.Press(0, "PublicMatchButton");
    f.Press(0, "PayEntryFeeButton");
    ASSERT_TRUE(f.Visible(0, "CharacterPanel"));
    // The condition is never true, so Run steps frames for its whole limit and its result is
    // ignored. The canvas is looked at only after those frames.
    f.Run([] { return false; }, 0.1f);
    EXPECT_FALSE(f.Visible(0, "MenuCanvas"));
    auto& ps = Carousel(f);
    const auto colours = content::DefaultTuning().heroColours;
    // Models and colours are paired by index, so equal sizes are required before colours[i] is
    // read.
    ASSERT_EQ(ps.PlayerModels.size(), colours.size());
    for (std::size_t i = 0; i < ps.PlayerModels.size(); ++i) {
        GameObject* body = ps.PlayerModels[i]->FindChild("Body");
        ASSERT_NE(body, nullptr) << i;
        EXPECT_EQ(body->GetComponent<ShapeRenderer>()->color, (Color{colours[i][0], colours[i][1], colours[i][2], 1})) << i;
        GameObject* leg = ps.PlayerModels[i]->FindChild("LeftLeg");
        EXPECT_TRUE(leg && leg->FindChild("LeftLegEnd")) << "a figure with arms and legs";
    }
    f.Press(0, "CancelSelectionButton");
    f.Run([] { return false; }, 0.1f);
    EXPECT_FALSE(f.Visible(0, "CharacterPanel"));
    EXPECT_TRUE(f.Visible(0, "MenuCanvas"));
}

TEST(WeaponSelection, ExactlyOneFrameIsRedAndTheProfileHoldsTheLastChoice) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Armed"));
    // The search can come back empty; then the panel is switched on and the component is taken
    // from it directly.
    auto* ws = f.w(0).FindObjectOfType<game::WeaponSelection>();
    if (!ws) {
        f.nm(0)->WeaponSelectionPanel->SetActive(true);
        ws = f.nm(0)->WeaponSelectionPanel->GetComponent<game::WeaponSelection>();
    }
    ASSERT_TRUE(ws);
    // The 3 is written by hand to stand for an earlier choice, which choosing a power must not
    // overwrite.
    f.profile(0)->Weapon = 3;
    ws->SelectPower(4);
    EXPECT_EQ(f.profile(0)->Weapon, 3);  // untouched weapon frames keep the earlier choice
    // Two choices in a row: were frame 1 not set back when frame 4 is chosen, the count of red
    // frames would be 2.
    ws->SelectWeapon(1);
    ws->SelectWeapon(4);
    int red = 0;
    for (Image* frame : ws->weaponFrames) red += frame->color == Color::Red() ? 1 : 0;
    EXPECT_EQ(red, 1);
    EXPECT_EQ(ws->weaponFrames[4]->color, Color::Red());
    EXPECT_EQ(f.profile(0)->Weapon, 4);
    // The component's weapon counts from one while the frames and the profile count from zero, so
    // frame 4 gives 5 here and 4 in the profile.
    EXPECT_EQ(ws->weapon, 5);
    EXPECT_EQ(f.profile(0)->DefensePower, 4);
}

TEST(AvatarSelection, SelectCountsFromOneAndSetFromZero) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Face"));
    f.Press(0, "AvatarButton");
    auto* as = f.nm(0)->AvatarSelectionPanel->GetComponent<game::AvatarSelection>();
    ASSERT_TRUE(as);
    // The count is taken just before the choice, so sends made on the way into the lobby do not
    // matter.
    const int sendsBefore = f.profile(0)->statsSends;
    as->SelectAvatar(1);
    EXPECT_EQ(as->avatarNo, 0);
    EXPECT_EQ(as->PlayerAvatar->sprite, "avatar_0");
    EXPECT_EQ(f.profile(0)->playerAvatar, 0);
    EXPECT_EQ(f.profile(0)->statsSends, sendsBefore + 1);  // sent to the backend with the statistics
    EXPECT_FALSE(f.Visible(0, "AvatarSelectionPanel"));
    // The same argument gives another picture here: SelectAvatar(1) chose avatar_0, SetAvatar(1)
    // takes avatar_1.
    as->SetAvatar(1);
    EXPECT_EQ(as->PlayerAvatar->sprite, "avatar_1");
    as->SelectFrame(as->frames[2]);
    for (std::size_t i = 0; i < as->frames.size(); ++i)
        EXPECT_EQ(as->frames[i]->sprite, i == 2 ? as->selected_frame : as->normal_frame);
}

}  // namespace
}  // namespace vantrel
