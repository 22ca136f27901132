// The arena HUD laid out at every window size the game supports, with 2 to 8 players and in
// each of its states: nothing drawn sits over anything else except inside its own parent, and
// every child stays inside its parent.

#include <gtest/gtest.h>

#include "client/window/hud_layout.h"
#include "client/window/hud_painter.h"
#include "content/content.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::client::window {
namespace {

// Loads a real World, forces its HUD objects into crowded states by writing to them directly, then
// lays the HUD out at each window size and reports each fault found as a test failure. The order
// is the same throughout: change the state, run a World frame so the game's own components react,
// then build the layout and look for faults. The fixture's tests share one world, manager and
// layout within a test, while the practice test builds its own World because its mode is set
// before the scene loads.
struct WindowSize {
    float w, h;
};
// The shapes range from 4:3 (800x600, 1024x768) through 16:10 (1280x800) to 16:9, so both narrow
// and wide layouts are tried.
constexpr WindowSize kSizes[] = {{800, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1366, 768}, {1600, 900}, {1920, 1080}};

class HudOverlap : public ::testing::Test {
protected:
    void SetUp() override {
        WorldConfig c;
        c.content = content::BuildContent(content::DefaultTuning());
        world = std::make_unique<World>(std::move(c));
        world->LoadScene("Map2");
        world->Frame(0.02f);
        gm = world->Find("GameManager")->GetComponent<game::MobileGameManager>();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use gm
        // without checking it again.
        ASSERT_NE(gm, nullptr);
    }
    /// The play HUD as a round shows it: `defenders` rows, the clock, role and both counters.
    void ShowPlay(int defenders, bool attacker) {
        auto& hud = gm->hud;
        // Slots past the count are switched off too, so a call can follow one that showed more
        // rows. Names start at 2 because "You" is the first player: with 7 defenders, slots 0 to 6
        // show "Bot 2" to "Bot 8".
        for (std::size_t i = 0; i < hud.defenderSlots.size(); ++i) {
            hud.defenderSlots[i]->SetActive(static_cast<int>(i) < defenders);
            hud.defenderNames[i]->text = "Bot " + std::to_string(i + 2);
            hud.defenderAvatars[i]->sprite = "avatar_" + std::to_string(i);
        }
        hud.attackerName->text = "You";
        hud.roleText->text = attacker ? "Attacker" : "Defender";
        hud.attackControlPanel->SetActive(attacker);
        hud.defenseControlPanel->SetActive(!attacker);
        gm->waitPanel->SetActive(true);
        hud.readyPanel->SetActive(true);
    }
    // Lays out the world as it stands and runs no frame, so callers step the World first. Failures
    // are non-fatal: one run lists the faults of all sizes.
    void Check(const char* state, bool helpLine) {
        for (WindowSize s : kSizes) {
            layout.Build(*world, s.w, s.h);
            std::vector<ScreenRect> overlays;
            // The help line is passed as an extra rectangle to test against the HUD. It is
            // computed from the layout, so it has to come after Build for this size.
            if (helpLine) overlays.push_back(HelpLineRect(layout));
            for (const std::string& f : LayoutFaults(layout, overlays)) ADD_FAILURE() << state << " at " << s.w << "x" << s.h << ": " << f;
        }
    }
    std::unique_ptr<World> world;
    game::MobileGameManager* gm = nullptr;
    HudLayout layout;
};

TEST_F(HudOverlap, PlayHudHoldsFromTwoToEightPlayersAtEverySize) {
    for (int players = 2; players <= 8; ++players)
        for (bool attacker : {true, false}) {
            // The attacker has a line of its own, so 8 players give 7 defender rows.
            ShowPlay(players - 1, attacker);
            world->Frame(0.02f);
            std::string state = std::to_string(players) + " players, " + (attacker ? "attacker" : "defender");
            Check(state.c_str(), true);
        }
    // While no Attacker is named every fighter is listed.
    ShowPlay(8, true);
    world->Frame(0.02f);
    Check("8 fighters listed", true);
}

TEST_F(HudOverlap, PanelsCoverThePlayAndHoldTheirOwnContent) {
    // Starts from the full play HUD of eight players, so there is something to hide when a panel
    // opens. The test never switches playLayer itself: the game must do it within the one frame
    // that follows.
    ShowPlay(7, true);
    gm->ScorePanel->SetActive(true);
    for (auto& b : gm->PlayerBoards) {
        b.board->SetActive(true);
        b.PlayerName->text = "Bot 8";
        b.PlayerWinScore->text = "Wins : 7";
        b.PlayerLostScore->text = "Lost : 1";
        b.ScoreAvatar->sprite = "avatar_3";
    }
    gm->PlayerRole->text = "You were Attacker";
    gm->PlayerReward->gameObject().SetActive(true);
    gm->PlayerReward->text = "Reward Coins : 280";
    gm->hud.shareCaptionText->text = "Just played a thrilling match and won 280 coins";
    gm->DoneBT->SetActive(true);
    gm->FB_Share_BT->SetActive(true);
    gm->WA_Share_BT->SetActive(true);
    gm->hud.shareStatus->gameObject().SetActive(true);
    gm->hud.shareStatus->text = "Saved to /home/player/Pictures/Vantrel";
    world->Frame(0.02f);
    EXPECT_FALSE(gm->hud.playLayer->activeSelf()) << "the play shows under the result panel";
    Check("result panel", false);
    // Closed before the loop, so that only the panel under test can be what hides the play.
    gm->ScorePanel->SetActive(false);
    for (GameObject* panel : {gm->QuitPanel, gm->hud.settingsPanel}) {
        panel->SetActive(true);
        world->Frame(0.02f);
        EXPECT_FALSE(gm->hud.playLayer->activeSelf()) << panel->name();
        Check(panel->name().c_str(), false);
        // No frame runs before the next panel opens, so the layer is still hidden then. The next
        // expectation still counts, because a frame with no panel open brings the play back, as
        // the end of the test demands.
        panel->SetActive(false);
    }
    world->Frame(0.02f);
    EXPECT_TRUE(gm->hud.playLayer->activeSelf()) << "the play stays hidden after the panels closed";
}


// The practice arena: its instruction lines sit under the clock and the role line, and each
// attack button's practice caption takes the place of the button's own (the two never drawn
// over each other), with the longest texts the practice shows.
TEST(HudOverlapPractice, InstructionsAndPracticeCaptionsHoldAtEverySize) {
    WorldConfig c;
    c.content = content::BuildContent(content::DefaultTuning());
    World world(std::move(c));
    // Set before LoadScene, so the scene's objects find the practice mode already on when they
    // start.
    world.CreateObject("GameSystem")->AddComponent<game::GameSystem>()->testmodeON = true;
    world.LoadScene("Map1");
    for (int i = 0; i < 3; ++i) world.Frame(0.02f);
    auto* gm = world.Find("GameManager")->GetComponent<game::MobileGameManager>();
    ASSERT_NE(gm, nullptr);
    auto& hud = gm->hud;
    hud.roleText->text = "You are an Attacker";
    hud.attackerName->text = "You";
    // The fields follow the argument order of SetInstructionLabels.
    struct Labels {
        const char *slice, *kick, *mini, *cast;
    };
    const Labels weapons[] = {{"punch", "kick", "roll", ""},
                              {"Swing", "Kick", "Throw Hammer", "Press to Aim"},
                              {"Fire", "Fire Beam", "roll", "Throw Grenade"}};
    HudLayout layout;
    // Unlike the fixture's Check, this steps the World itself, so callers only set the state.
    auto check = [&](const std::string& state) {
        world.Frame(0.02f);
        for (WindowSize s : kSizes) {
            layout.Build(world, s.w, s.h);
            std::vector<ScreenRect> overlays{HelpLineRect(layout)};
            for (const std::string& f : LayoutFaults(layout, overlays))
                ADD_FAILURE() << state << " at " << s.w << "x" << s.h << ": " << f;
        }
    };
    hud.attackControlPanel->SetActive(true);
    hud.defenseControlPanel->SetActive(false);
    for (const Labels& l : weapons) {
        gm->SetInstructionLabels(l.slice, l.kick, l.mini, l.cast);
        check(std::string("practice attacker, ") + l.slice + " / " + l.mini);
    }
    // Unarmed the attack button has no practice caption: it keeps its own.
    gm->SetInstructionLabels("punch", "kick", "roll", "");
    // The button's own caption is a child named after the button with " Label" added.
    GameObject* attack = &hud.attackerButtons[3]->gameObject();
    // No frame runs between SetInstructionLabels and these expectations, so the call itself must
    // switch the caption. "punch" comes after the armed sets of the loop and "Swing" after
    // "punch", which tries the change in both directions.
    EXPECT_TRUE(attack->FindChild(attack->name() + " Label")->activeSelf());
    gm->SetInstructionLabels("Swing", "Kick", "Smash Sword", "Press to Aim");
    EXPECT_FALSE(attack->FindChild(attack->name() + " Label")->activeSelf());
    // The control panels swap, so the defender's buttons are laid out without the attacker's.
    hud.attackControlPanel->SetActive(false);
    hud.defenseControlPanel->SetActive(true);
    hud.roleText->text = "You are an Defender";
    gm->SetPowerIndicator("Press to Activate HighJump");
    check("practice defender");
}

}  // namespace
}  // namespace vantrel::client::window
