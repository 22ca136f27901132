/*
 * Checks which weapon models a fighter shows, in the hand and on the back, as it draws, sheathes
 * and changes weapons in a two-player duel. The first test calls the controller directly on one
 * client's copy of a fighter; the others press buttons or set the selected weapon, let the match
 * run, then look at the result. Where a test compares clients, the change is made on the
 * Attacker's own fighter and read from another client's copy, so frames must pass between the two.
 * Weapon types 0 to 4 index the models throughout.
 */
#include "combat/attack_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "combat_fixture.h"

namespace vantrel::game {
namespace {

using testing::Duel;

// Which models show, hand then back, as "S A H D G" letters (types 0 to 4) ('-' hidden).
std::string Shown(AttackController& ac) {
    // Each holder gives five characters and a space, so the hammer (type 2) on the back alone
    // reads "----- --H-- ". The expected strings need that last space too.
    std::string out;
    for (WeaponHolder* h : {ac.handWeapon, ac.backWeapon()}) {
        const char letters[] = {'S', 'A', 'H', 'D', 'G'};
        for (int t = 0; t < 5; ++t) out += h->Shown(t) ? letters[t] : '-';
        out += ' ';
    }
    return out;
}

TEST(AttackController, WeaponCallsShowExactlyTheRightModels) {
    // The calls are applied in order to a fresh fighter (unarmed, type 0, nothing shown).
    struct Case {
        std::vector<std::pair<const char*, int>> calls;  // "weapon" n, "status" 0/1, "disable"
        const char* shown;
    };
    // The order of calls matters: "status" 1 then "weapon" 1 must swap the model already in the
    // hand, and the "status" 0 after it must move the axe to the back, giving "----- -A--- ".
    const Case cases[] = {
        {{{"status", 0}}, "----- S---- "},
        {{{"status", 1}}, "S---- ----- "},
        {{{"weapon", 2}, {"status", 0}}, "----- --H-- "},
        {{{"status", 0}, {"weapon", 3}}, "----- ---D- "},  // both back daggers
        {{{"status", 1}, {"weapon", 4}}, "----G ----- "},
        {{{"weapon", 1}, {"status", 1}}, "-A--- ----- "},
        {{{"status", 1}, {"weapon", 1}, {"status", 0}}, "----- -A--- "},
        {{{"weapon", 7}, {"status", 1}}, "----- ----- "},  // no such weapon: only the number is kept
        {{{"status", 1}, {"weapon", 2}, {"disable", 0}}, "----- ----- "},
    };
    for (const Case& c : cases) {
        Duel duel(2);
        ASSERT_TRUE(duel.ok);
        // The Defender's fighter as seen on the Attacker's client: a remote copy.
        auto& ac = *duel.Copy(duel.a, duel.d)->gameObject().GetComponent<AttackController>();
        // Gives every case the same start, whatever the duel's own setup left showing on this
        // copy.
        ac.DisableWeapons();
        ac.weaponType = 0;
        std::string trace;
        for (auto [call, n] : c.calls) {
            trace += std::string(call) + "(" + std::to_string(n) + ") ";
            // Plain calls, not RPCs, so only this copy changes. The number beside "disable" is
            // ignored.
            if (std::string(call) == "weapon") ac.UpdateWeapon(n);
            else if (std::string(call) == "status") ac.UpdateWeaponStatus(n != 0);
            else ac.DisableWeapons();
        }
        EXPECT_EQ(Shown(ac), c.shown) << trace;
    }
}

TEST(AttackController, DrawingAtTheHolsterShowsTheWeaponOnEveryClientAndToALateJoiner) {
    Duel duel(2, 2);  // the hammer
    ASSERT_TRUE(duel.ok);
    auto& mine = duel.Attack();
    EXPECT_EQ(mine.weaponType, 2);
    EXPECT_FALSE(mine.handWeapon->weaponInHand);
    EXPECT_TRUE(mine.backWeapon()->Shown(2));
    duel.Draw();
    auto& theirs = *duel.Copy(duel.d, duel.a)->gameObject().GetComponent<AttackController>();
    for (AttackController* ac : {&mine, &theirs}) {
        EXPECT_TRUE(ac->handWeapon->weaponInHand);
        EXPECT_EQ(Shown(*ac), "--H-- ----- ");
    }
    // This client joins after the draw, so it saw none of it happen: the hammer must reach it as
    // part of joining.
    int late = duel.f.m().AddClient();
    ASSERT_TRUE(duel.f.m().ConnectAll());
    ASSERT_TRUE(duel.f.m().JoinOne(late));
    ASSERT_TRUE(duel.f.m().RunUntil([&] { return duel.f.m().world(late).activeScene() == "Map2"; }, 5));
    duel.Steps(3);
    auto* seen = duel.Copy(late, duel.a);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(Shown(*seen->gameObject().GetComponent<AttackController>()), "--H-- ----- ");

    // Sheathing puts it back on the back (the switch is locked for 2 s after each toggle).
    duel.Seconds(2);
    duel.Tap(duel.AttackerButton(5));
    // The wait watches the owner's fighter but the check reads the Defender's copy, hence the
    // extra steps in between.
    duel.f.m().RunUntil([&] { return !mine.handWeapon->weaponInHand; }, 3);
    duel.Steps(3);
    EXPECT_EQ(Shown(theirs), "----- --H-- ");
}

TEST(AttackController, ChangingWeaponInHandSheathesSwapsAndDrawsWithMovementLocked) {
    Duel duel(2, 0);
    ASSERT_TRUE(duel.ok);
    duel.Draw();
    auto& ac = duel.Attack();
    ASSERT_TRUE(ac.handWeapon->weaponInHand);
    ac.AttackType->selectedWeapon = 1;
    duel.Steps(2);
    EXPECT_TRUE(duel.Own(duel.a)->playerCon->lockJoystick);
    EXPECT_FALSE(ac.SwitchMode->modeValue);
    // The lock ends before the draw has to: movement must be free after 1.1 s, while the axe may
    // take up to 3 s more to reach the hand.
    duel.Seconds(1.1);
    EXPECT_FALSE(duel.Own(duel.a)->playerCon->lockJoystick);
    EXPECT_TRUE(ac.SwitchMode->modeValue);
    duel.f.m().RunUntil([&] { return ac.handWeapon->weaponInHand; }, 3);
    duel.Steps(3);
    EXPECT_EQ(Shown(*duel.Copy(duel.d, duel.a)->gameObject().GetComponent<AttackController>()), "-A--- ----- ");
}

TEST(AttackController, BadWeaponNumbersAreRefusedWithOneLine) {
    Duel duel(2);
    ASSERT_TRUE(duel.ok);
    auto& log = duel.f.m().world(duel.a).log();
    auto& ac = duel.Attack();
    // Counted beforehand so that warnings from the duel's setup don't matter.
    std::size_t before = log.Count(LogLevel::Warning);
    ac.SyncWeaponType(9);
    EXPECT_EQ(ac.AttackType->selectedWeapon, 0);
    EXPECT_EQ(log.Count(LogLevel::Warning), before + 1);
    EXPECT_TRUE(log.Contains("weapon type 9 refused"));
    ac.SyncWeaponType(-1);
    EXPECT_EQ(ac.AttackType->selectedWeapon, 0);
    // A throw with nothing in hand sends nothing.
    duel.Tap(duel.RollButton(), 10);
    // Leaves time for a throw to launch, so that a count of zero means something.
    duel.Seconds(2);
    EXPECT_EQ(duel.Thrower().throwsLaunched, 0);
}

}  // namespace
}  // namespace vantrel::game
