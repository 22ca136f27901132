// The arena HUD laid out at every window size the game supports, with 2 to 8 players and in
// each of its states: nothing drawn sits over anything else except inside its own parent, and
// every child stays inside its parent.

#include <gtest/gtest.h>

#include <sstream>

#include "client/window/hud_layout.h"
#include "client/window/hud_painter.h"
#include "content/content.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "match/mobile_game_manager.h"

namespace vantrel::client::window {
namespace {

struct WindowSize {
    float w, h;
};
constexpr WindowSize kSizes[] = {{800, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1366, 768}, {1600, 900}, {1920, 1080}};

bool IsAncestor(const GameObject* a, const GameObject* b) {
    for (const Transform* t = b->transform().parent(); t; t = t->parent())
        if (&t->gameObject() == a) return true;
    return false;
}

bool Draws(const HudNode& n) {
    if (n.canvas || n.touchField) return false;
    const std::string& name = n.object->name();
    // Full-screen by design: the damage flash tints the play, the loading screen hides it.
    if (name == "DamageFlash" || name == "LoadingScreen") return false;
    return n.image || n.text || n.button || n.joystick || n.toggle || n.inputField;
}

float OverlapArea(const ScreenRect& a, const ScreenRect& b) {
    float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

std::string Describe(const HudNode& n) {
    std::ostringstream s;
    s << n.object->name() << " [" << n.rect.x << "," << n.rect.y << " " << n.rect.w << "x" << n.rect.h << "]";
    return s.str();
}

/// Every fault of one layout: elements over each other, children outside their parent, the key
/// help line over an element.
std::vector<std::string> Faults(const HudLayout& layout, bool withHelpLine) {
    std::vector<std::string> faults;
    std::vector<const HudNode*> drawn;
    for (const HudNode& n : layout.nodes())
        if (Draws(n)) drawn.push_back(&n);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const HudNode& a = *drawn[i];
        if (a.rect.x < -0.5f || a.rect.y < -0.5f || a.rect.x + a.rect.w > layout.width() + 0.5f ||
            a.rect.y + a.rect.h > layout.height() + 0.5f)
            faults.push_back(Describe(a) + " leaves the window");
        for (std::size_t j = i + 1; j < drawn.size(); ++j) {
            const HudNode& b = *drawn[j];
            if (IsAncestor(a.object, b.object) || IsAncestor(b.object, a.object)) continue;
            if (OverlapArea(a.rect, b.rect) > 1) faults.push_back(Describe(a) + " overlaps " + Describe(b));
        }
        if (Transform* p = a.object->transform().parent())
            if (const HudNode* parent = layout.Find(&p->gameObject()); parent && Draws(*parent)) {
                const ScreenRect& r = parent->rect;
                if (a.rect.x < r.x - 0.5f || a.rect.y < r.y - 0.5f || a.rect.x + a.rect.w > r.x + r.w + 0.5f ||
                    a.rect.y + a.rect.h > r.y + r.h + 0.5f)
                    faults.push_back(Describe(a) + " sticks out of " + Describe(*parent));
            }
        if (withHelpLine && OverlapArea(a.rect, HelpLineRect(layout)) > 1) faults.push_back(Describe(a) + " is under the key help line");
    }
    return faults;
}

class HudOverlap : public ::testing::Test {
protected:
    void SetUp() override {
        WorldConfig c;
        c.content = content::BuildContent(content::DefaultTuning());
        world = std::make_unique<World>(std::move(c));
        world->LoadScene("Map2");
        world->Frame(0.02f);
        gm = world->Find("GameManager")->GetComponent<game::MobileGameManager>();
        ASSERT_NE(gm, nullptr);
    }
    /// The play HUD as a round shows it: `defenders` rows, the clock, role and both counters.
    void ShowPlay(int defenders, bool attacker) {
        auto& hud = gm->hud;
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
    void Check(const char* state, bool helpLine) {
        for (WindowSize s : kSizes) {
            layout.Build(*world, s.w, s.h);
            for (const std::string& f : Faults(layout, helpLine)) ADD_FAILURE() << state << " at " << s.w << "x" << s.h << ": " << f;
        }
    }
    std::unique_ptr<World> world;
    game::MobileGameManager* gm = nullptr;
    HudLayout layout;
};

TEST_F(HudOverlap, PlayHudHoldsFromTwoToEightPlayersAtEverySize) {
    for (int players = 2; players <= 8; ++players)
        for (bool attacker : {true, false}) {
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
    gm->ScorePanel->SetActive(false);
    for (GameObject* panel : {gm->QuitPanel, gm->hud.settingsPanel}) {
        panel->SetActive(true);
        world->Frame(0.02f);
        EXPECT_FALSE(gm->hud.playLayer->activeSelf()) << panel->name();
        Check(panel->name().c_str(), false);
        panel->SetActive(false);
    }
    world->Frame(0.02f);
    EXPECT_TRUE(gm->hud.playLayer->activeSelf()) << "the play stays hidden after the panels closed";
}

}  // namespace
}  // namespace vantrel::client::window
