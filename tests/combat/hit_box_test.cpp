/*
 * Checks how a limb or blade touching the Defender becomes damage, and how a limb tracks its
 * body's facing. The fight tests place the two fighters face to face, tap an attack button and
 * compare the Defender's health, which the fixture reads on every client and requires to agree.
 * Contact is judged on the Attacker's client, so the protection flags are set on the copy held
 * there. The facing test needs no match and runs on a bare world with one body and one limb.
 */
#include "combat/hit_box.h"

#include <gtest/gtest.h>

#include <functional>

#include "combat/invisibility_cloak.h"
#include "combat/weapon_management.h"
#include "combat_fixture.h"

namespace vantrel::game {
namespace {

using testing::Duel;

TEST(HitBox, APunchLandsOnlyInReachAndHalfASecondAfterTheContact) {
    struct Case {
        float distance;
        bool lands;
    };
    // The reach ends somewhere between 1.0 and 1.6. Each distance gets a new match, so no earlier
    // blow or lost health carries over.
    for (Case c : {Case{0.8f, true}, Case{1.0f, true}, Case{1.6f, false}}) {
        Duel duel(2);
        ASSERT_TRUE(duel.ok);
        duel.FaceOff(c.distance);
        float before = duel.DefenderHealth();
        int damage = duel.f.m().profile(duel.a)->playerDamage;
        duel.Tap(duel.AttackerButton(0));  // the fist
        // The tap itself takes five frames, so the first check comes 0.3 s after the press and the
        // second 1.1 s after it, on either side of the delayed damage.
        duel.Seconds(0.2);
        EXPECT_FLOAT_EQ(duel.DefenderHealth(), before) << "a blow lands half a second after it touches";
        duel.Seconds(0.8);
        EXPECT_FLOAT_EQ(duel.DefenderHealth(), c.lands ? before - static_cast<float>(damage) : before)
            << "at " << c.distance;
        // Holds at 1.6 as well: a swing that misses still counts as a started blow.
        EXPECT_EQ(duel.Attack().blowsStarted, 1);
    }
}

// A blow pushes the struck fighter along the facing the limb last saw on its body: it must
// follow every turn of the body, of a parent it hangs under, and a change of that parent.
TEST(HitBox, KeepsTheFacingOfItsBodyAfterEveryTurn) {
    World w{WorldConfig{}};
    GameObject* body = w.CreateObject("Body");
    auto* limb = w.CreateObject("Fist", body)->AddComponent<HitBox>();
    // Set by hand, as this bare limb has no fighter around it; it names the body whose facing the
    // limb must follow.
    limb->parentBody = body;
    GameObject* stand = w.CreateObject("Stand");
    GameObject* turned = w.CreateObject("Turned");
    turned->transform().SetRotation(Quat::Euler(0, -60, 0));
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The changes build on one another and their order matters: each starts from the pose and
    // parent the one before it left. The last is the only one to pitch the body, so it is what
    // gives `bodyDir.y` a value other than zero to match.
    const Change changes[] = {
        {"standing", [] {}},
        {"turned", [&] { body->transform().SetRotation(Quat::Euler(0, 30, 0)); }},
        {"moved", [&] { body->transform().SetPosition({2, 0, 1}); }},
        {"under a stand", [&] { body->transform().SetParent(&stand->transform(), false); }},
        {"the stand turned", [&] { stand->transform().SetRotation(Quat::Euler(0, 90, 0)); }},
        {"under a turned stand", [&] { body->transform().SetParent(&turned->transform(), false); }},
        {"tipped", [&] { body->transform().SetLocalRotation(Quat::Euler(20, 0, 0)); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        // A single frame has to be enough for the limb to catch up with the change.
        w.Frame(0.02f);
        Vec3 facing = body->transform().forward();
        EXPECT_NEAR(limb->bodyDir.x, facing.x, 1e-6f);
        EXPECT_NEAR(limb->bodyDir.y, facing.y, 1e-6f);
        EXPECT_NEAR(limb->bodyDir.z, facing.z, 1e-6f);
    }
}

TEST(HitBox, AKickLandsAndTheAttackerNeverHitsItself) {
    Duel duel(2);
    ASSERT_TRUE(duel.ok);
    duel.FaceOff(1.0f);
    float attacker = duel.Own(duel.a)->health;
    float before = duel.DefenderHealth();
    duel.Tap(duel.AttackerButton(1));  // the kick
    duel.Seconds(1.2);
    EXPECT_LT(duel.DefenderHealth(), before);
    EXPECT_FLOAT_EQ(duel.Own(duel.a)->health, attacker);
}

TEST(HitBox, ShieldAndCloakStopWeaponsButNotFists) {
    struct Case {
        bool armed;
        bool shielded, cloaked;
        bool lands;
    };
    const Case cases[] = {
        {false, true, false, true}, {false, false, true, true},   // fists ignore both
        {true, false, false, true}, {true, true, false, false}, {true, false, true, false},
    };
    for (const Case& c : cases) {
        Duel duel(2, 0);
        ASSERT_TRUE(duel.ok);
        // Drawing comes before placing, because it runs the match for a while and the distance
        // must be exact when the blow starts. Armed cases stand at 1.4 and fists at 1.0, so that
        // an unprotected Defender is hit either way.
        if (c.armed) duel.Draw();
        duel.FaceOff(c.armed ? 1.4f : 1.0f);
        // The Attacker's client judges the contact with its copy of the Defender.
        PlayerStats* seen = duel.Copy(duel.a, duel.d);
        // Only this copy is changed; the Defender's own client still sees itself unprotected, so a
        // blow that is stopped was stopped by the Attacker's client.
        seen->playerCon->invincible = c.shielded;
        seen->gameObject().GetComponent<Invisibility_Cloak>()->cloaked = c.cloaked;
        float before = duel.DefenderHealth();
        duel.Tap(duel.AttackerButton(0));
        duel.Seconds(1.0);
        EXPECT_EQ(duel.DefenderHealth() < before, c.lands)
            << (c.armed ? "sword" : "fist") << (c.shielded ? ", shielded" : "") << (c.cloaked ? ", cloaked" : "");
    }
}

// Three players, so that besides the two fighters there is a client that merely watches the swing.
TEST(WeaponManagement, ASwingIsReportedByTheWielderAloneAndNamedForTheReport) {
    Duel duel(3, 0);
    ASSERT_TRUE(duel.ok);
    duel.Draw();
    duel.FaceOff(1.4f);
    float before = duel.DefenderHealth();
    int damage = duel.f.m().profile(duel.a)->playerDamage;
    duel.Tap(duel.AttackerButton(0));
    duel.Seconds(1.0);
    float lost = before - duel.DefenderHealth();
    EXPECT_GT(lost, 0);
    // One swing may land more than once, so the loss is checked as a whole multiple of the
    // profile's damage and not as one blow.
    EXPECT_EQ(static_cast<int>(lost) % damage, 0);
    // Only the Attacker's client sent anything, however many clients saw the blade pass.
    int reports = 0;
    // The Attacker's own client adds 0 to the sum, so any count left over comes from a client that
    // should have stayed silent.
    for (int i = 0; i < duel.f.m().size(); ++i)
        for (auto* w : duel.Copy(i, duel.a)->gameObject().GetComponentsInChildren<WeaponManagement>(true))
            reports += i == duel.a ? 0 : w->hitsReported;
    EXPECT_EQ(reports, 0);
    const BlowRecord& blow = duel.Copy(duel.a, duel.d)->lastBlow;
    EXPECT_EQ(blow.with, "the sword");
    EXPECT_EQ(blow.by, duel.Own(duel.a)->playerName);
}

}  // namespace
}  // namespace vantrel::game
