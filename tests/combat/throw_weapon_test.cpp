/*
 * Checks thrown weapons at two levels. The ThrowWeapon tests play a whole duel through the roll
 * button and compare the copies of the thrower on the clients, while the FractureManager test
 * needs no match: it builds a single World, launches a ThrownAxe by hand and steps the frames
 * itself.
 */
#include "combat/throw_weapon.h"

#include <gtest/gtest.h>

#include "combat/fracture_manager.h"
#include "combat/weapon_management.h"
#include "combat_fixture.h"
#include "content/content.h"
#include "engine/physics_system.h"

namespace vantrel::game {
namespace {

using testing::Duel;

TEST(ThrowWeapon, AThrownAxeFliesOnEveryClientAndHurtsTheDefenderOnce) {
    Duel duel(3, 1);  // the axe, three clients watching
    ASSERT_TRUE(duel.ok);
    duel.Draw();
    duel.FaceOff(5);
    float before = duel.DefenderHealth();
    ThrowWeapon& thrower = duel.Thrower();
    // Aim straight at the Defender's chest, as the camera's centre would.
    duel.Steps(1);
    // Takes a world point here, not a unit direction: the Defender's position on its own client,
    // raised by 1.
    thrower.targetDirection = duel.Own(duel.d)->transform().position() + Vec3{0, 1, 0};
    duel.Tap(duel.RollButton());
    EXPECT_TRUE(thrower.spinObject);
    // Long enough for the flight to end, so the counts and health below are final.
    duel.Seconds(1.7);
    EXPECT_FALSE(thrower.spinObject);
    for (int i = 0; i < duel.f.m().size(); ++i)
        EXPECT_EQ(duel.Copy(i, duel.a)->gameObject().GetComponent<ThrowWeapon>()->throwsLaunched, 1) << i;
    float lost = before - duel.DefenderHealth();
    // Exact equality also proves the single hit, since a second one would double the loss.
    EXPECT_FLOAT_EQ(lost, static_cast<float>(duel.f.m().profile(duel.a)->playerDamage));
    EXPECT_EQ(duel.Copy(duel.a, duel.d)->lastBlow.with, "a thrown axe");
    // The flying copies are gone.
    for (int i = 0; i < duel.f.m().size(); ++i) EXPECT_EQ(duel.f.m().world(i).Find("ThrownAxe"), nullptr) << i;
}

TEST(ThrowWeapon, HoldingTheRollButtonThrowsOnceEveryLockAndNeverWithTheSword) {
    for (int weapon : {2, 0}) {
        Duel duel(2, weapon);
        ASSERT_TRUE(duel.ok);
        duel.Draw();
        duel.FaceOff(8);
        duel.RollButton()->PointerDown();
        // One throw at the press and one after each of the two locks makes 3.
        duel.Seconds(3.5);  // two throw locks and a bit
        duel.RollButton()->PointerUp();
        duel.Seconds(1);
        EXPECT_EQ(duel.Thrower().throwsLaunched, weapon == 2 ? 3 : 0) << "weapon " << weapon;
    }
}

TEST(FractureManager, AThrownWeaponBreaksAVaseWhichIsGoneFiveSecondsLater) {
    WorldConfig cfg;
    cfg.content = content::BuildContent(content::DefaultTuning());
    World w(std::move(cfg));
    w.LoadScene("Map2");
    w.Frame(0.02f);
    GameObject* vase = w.Find("Vase 1");
    ASSERT_NE(vase, nullptr);
    auto* fracture = vase->GetComponent<FractureManager>();
    Vec3 at = vase->transform().position();
    GameObject* axe = w.Instantiate("ThrownAxe", at + Vec3{-2, 0.2f, 0}, Quat::Identity());
    ASSERT_NE(axe, nullptr);
    // At 12 units a second the 2 units to the vase take about 0.17 s, well inside the 30 frames
    // (0.6 s) that follow.
    axe->GetComponent<Rigidbody>()->SetVelocity({12, 0, 0});
    for (int i = 0; i < 30; ++i) w.Frame(0.02f);
    EXPECT_TRUE(fracture->broken);
    EXPECT_FALSE(fracture->vase->activeSelf());
    EXPECT_TRUE(fracture->fracturedVase->activeSelf());
    // 260 frames of 0.02 s are 5.2 s, so the five seconds have passed even if the vase broke on
    // the last frame of the loop before.
    for (int i = 0; i < 260; ++i) w.Frame(0.02f);
    EXPECT_EQ(w.Find("Vase 1"), nullptr);
}

}  // namespace
}  // namespace vantrel::game
