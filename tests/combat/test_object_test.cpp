/*
 * Runs the practice arena, where walking into a pick-up changes what the fighter is: a weapon
 * makes it an Attacker, a power a Defender. The fixture builds the world in practice mode, spawns
 * one fighter and indexes the pick-ups by kind; tests then move the fighter onto one and back.
 * After each take they check that role, buttons, power flags and hand weapon all changed together,
 * with nothing left from the pick-up before.
 */
#include "combat/test_object.h"

#include <gtest/gtest.h>

#include "combat/attack_controller.h"
#include "combat/defender_controller.h"
#include "combat/ultimate_attack.h"
#include "content/content.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/solo_arena.h"
#include "fighter/touch_buttons.h"
#include "fighter/weapon_holder.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {
namespace {

// A practice arena with its one fighter, as a practice room shows it.
struct Practice {
    Practice() {
        WorldConfig cfg;
        cfg.content = testing::GameContent();
        w = std::make_unique<World>(std::move(cfg));
        auto* profile = w->CreateObject("GameSystem")->AddComponent<GameSystem>();
        // Practice mode is switched on before the scene loads, so it is already set when the
        // arena's objects start up.
        profile->testmodeON = true;
        w->LoadScene("Map1");
        gm = w->Find("GameManager")->GetComponent<MobileGameManager>();
        Step(2);
        // The fighter is created after the scene has run two frames and stands at the manager's
        // own practice spawn point.
        GameObject* hero = w->Instantiate(content::kHeroNames[0], gm->testSpawnPos->transform().position());
        stats = hero->GetComponent<PlayerStats>();
        Step(5);
        // Keyed by kind, so two pick-ups of the same kind would share one entry. A map of ten
        // therefore means ten different kinds.
        for (auto* t : w->FindObjectsOfType<TestObject>()) pickups[t->objectType] = t;
    }
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) w->Frame(0.02f);
    }
    /// Walks the fighter into a pick-up (placed on it) and back out.
    void Take(const std::string& kind) {
        // Returning to the starting spot takes the fighter out of the pick-up again, so the next
        // take begins with a new entry. The frames after each move let the contact be noticed.
        Vec3 back = stats->transform().position();
        stats->playerCon->PlaceAt(pickups.at(kind)->transform().position());
        Step(4);
        stats->playerCon->PlaceAt(back);
        Step(4);
    }
    // The raw pointers below refer to objects in this world and are usable only while it lives.
    std::unique_ptr<World> w;
    MobileGameManager* gm = nullptr;
    PlayerStats* stats = nullptr;
    std::map<std::string, TestObject*> pickups;
};

TEST(TestObject, ThePracticeArenaShowsTenPickUpsThePanelsAndTheArrows) {
    Practice p;
    ASSERT_EQ(p.pickups.size(), 10u);
    for (auto& [kind, t] : p.pickups) EXPECT_TRUE(t->gameObject().activeSelf()) << kind;
    for (GameObject* panel : p.gm->hud.trainingPanels) EXPECT_TRUE(panel->activeSelf()) << panel->name();
    ASSERT_EQ(p.gm->hud.trainingArrows.size(), 2u);
    for (GameObject* a : p.gm->hud.trainingArrows) EXPECT_TRUE(a->activeSelf());
}

TEST(TestObject, AWeaponMakesAnAttackerAndAPowerADefender) {
    Practice p;
    auto* attack = p.stats->gameObject().GetComponent<AttackController>();
    auto* special = p.stats->gameObject().GetComponent<SpecialAttack>();
    auto* defense = p.stats->gameObject().GetComponent<DefenderController>();
    p.Take("shield");
    EXPECT_EQ(p.stats->playerRole, "Defender");
    EXPECT_EQ(defense->ActivePower(), 2);
    EXPECT_EQ(p.stats->playerCon->buttonJ, p.gm->hud.defenderJump);
    p.Take("gun");
    EXPECT_EQ(p.stats->playerRole, "Attacker");
    EXPECT_EQ(special->attacknum, 4) << "the special attack becomes the grenade";
    // The weapon type is checked a few frames after the role, which gives the attack controller
    // time to take up the new weapon.
    p.Step(3);
    EXPECT_EQ(attack->weaponType, 4);
    EXPECT_EQ(p.stats->playerCon->buttonR, p.gm->hud.attackerRoll);
    p.Take("highjump");
    EXPECT_EQ(p.stats->playerRole, "Defender");
    EXPECT_EQ(defense->ActivePower(), 4);
    // The shield was taken two pick-ups ago; its flag must be gone, or it would come before the
    // high jump as the active power.
    EXPECT_FALSE(defense->cloakEffect || defense->dashMove || defense->sheild || defense->teleport);
    EXPECT_EQ(p.gm->PowerIndicator->text, "Press to Activate HighJump");
    // The gun picked up just before must not stay visible in a Defender's hand.
    for (GameObject* m : attack->handWeapon->All()) EXPECT_FALSE(m->activeSelf()) << "the hand is empty";
}

TEST(TestObject, OnlyTheOwnFighterTakesAPickUpAndUnknownKindsDoNothing) {
    Practice p;
    // A fighter that is not this player's (a remote copy) walks in: nothing changes here.
    p.Take("shield");
    // Cleared only for this one take and then restored, so the unknown kind below is refused for
    // its name and not for its owner.
    p.stats->isMyself = false;
    p.Take("sword");
    p.stats->isMyself = true;
    EXPECT_EQ(p.stats->playerRole, "Defender");
    EXPECT_TRUE(p.w->log().Contains("is not this player's fighter"));
    TestObject* odd = p.pickups.at("sword");
    // The map was filled earlier, so "sword" still finds this object although its kind has
    // changed.
    odd->objectType = "catapult";
    std::string roleBefore = p.stats->playerRole;
    p.Take("sword");
    // Zero also covers the earlier refused take of this same object: being turned away is not
    // counted as a pick-up.
    EXPECT_EQ(odd->pickups, 0);
    EXPECT_EQ(p.stats->playerRole, roleBefore);
}

}  // namespace
}  // namespace vantrel::game
