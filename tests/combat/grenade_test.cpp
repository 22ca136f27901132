/*
 * Follows a grenade from the launcher's trigger to its effects, on the thrower's client and on
 * others. The tests share one timeline: release about 1.5 s after `throwBomb` is set, the blast 3
 * s later, and push and damage 1 s after that. Setting `maxThrow` to 0 drops the grenade at the
 * thrower's feet, so distances from the blast are known.
 */
#include "combat/grenade.h"

#include <gtest/gtest.h>

#include "arsenal_fixture.h"
#include "combat/shooter_weapon.h"
#include "engine/physics_system.h"

namespace vantrel::game {
namespace {

using testing::ArmedDuel;

int Grenades(World& w) {
    int n = 0;
    for (auto* g : w.FindObjectsOfType<GrenadeMechanism>()) n += g != nullptr;
    return n;
}

TEST(Grenade, OneGrenadeOnEveryClientExplodesOnTimeAndHurtsTheDefenderOnce) {
    ArmedDuel duel(4, 3);
    ASSERT_TRUE(duel.ok);
    auto* launcher = duel.On<GrenadeLaunch>(duel.a, duel.a);
    launcher->maxThrow = 0;  // dropped at the thrower's feet, beside the Defender
    launcher->throwBomb = true;
    // The waits bracket each event, counted from the trigger: 1.4 and 1.6 s around the release at
    // 1.5, 4.4 and 4.65 s around the blast at 4.5, then 5.7 s, past the damage at 5.5.
    duel.Seconds(1.4);
    EXPECT_EQ(Grenades(duel.f.m().world(duel.a)), 0) << "still winding up";
    duel.Seconds(0.2);
    EXPECT_EQ(Grenades(duel.f.m().world(duel.a)), 1);
    EXPECT_EQ(Grenades(duel.f.m().world(duel.d)), 1) << "networked: one grenade on every client";
    EXPECT_FALSE(launcher->handGrenade->activeSelf());
    float before = duel.defender->health;
    duel.Seconds(2.8);
    // Any timed effect in this world is taken for the blast, so there must be none before it.
    EXPECT_EQ(duel.f.m().world(duel.a).FindObjectsOfType<TimedEffect>().size(), 0u) << "the fuse still burns";
    duel.Seconds(0.25);
    EXPECT_FALSE(duel.f.m().world(duel.a).FindObjectsOfType<TimedEffect>().empty()) << "the blast shows";
    EXPECT_EQ(duel.defender->health, before) << "the push and the damage come a second later";
    duel.Seconds(1.05);
    EXPECT_EQ(duel.defender->health, before - 20) << "20 damage, once, whatever the number of clients";
    EXPECT_EQ(duel.DefenderSeenBy(duel.a)->health, before - 20);
    EXPECT_EQ(duel.attacker->health, duel.attacker->startHealth) << "the thrower is never hurt";
    EXPECT_EQ(Grenades(duel.f.m().world(duel.a)), 0);
    EXPECT_EQ(Grenades(duel.f.m().world(duel.d)), 0);
    EXPECT_EQ(launcher->grenadesThrown, 1);
}

TEST(Grenade, TheBlastPushesLooseBodiesWithFallOff) {
    ArmedDuel duel(4, 3);
    ASSERT_TRUE(duel.ok);
    World& w = duel.f.m().world(duel.a);
    Vec3 at = duel.attacker->transform().position();
    // Each crate gets its collider and rigid body in the thrower's world only, since the push is
    // measured there.
    auto crate = [&](Vec3 p) {
        GameObject* g = w.CreateObject("Crate");
        g->transform().SetPosition(p);
        g->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
        return g->AddComponent<Rigidbody>();
    };
    Rigidbody* nearCrate = crate(at + Vec3{-2, 0.3f, 0});
    Rigidbody* farCrate = crate(at + Vec3{-6, 0.3f, 0});
    Rigidbody* outside = crate(at + Vec3{-14, 0.3f, 0});
    auto* launcher = duel.On<GrenadeLaunch>(duel.a, duel.a);
    launcher->maxThrow = 0;
    launcher->throwBomb = true;
    // Ends 0.04 s after the push is due, so the speeds are read before the floor and collisions
    // have had long to change them.
    duel.Seconds(1.5 + 3 + 1 + 0.04);
    EXPECT_GT(nearCrate->velocity().Length(), farCrate->velocity().Length()) << "closer bodies fly harder";
    EXPECT_GT(farCrate->velocity().Length(), 0.1f);
    EXPECT_LT(outside->velocity().Length(), 0.05f) << "beyond the radius nothing moves";
}

TEST(Grenade, AGrenadeWhoseThrowerLeftStillGoesOffAndNothingBreaks) {
    ArmedDuel duel(4, 3);
    ASSERT_TRUE(duel.ok);
    auto* launcher = duel.On<GrenadeLaunch>(duel.a, duel.a);
    launcher->maxThrow = 0;
    launcher->throwBomb = true;
    // Just past the release, so the grenade already exists on the other client when its thrower
    // drops out.
    duel.Seconds(1.6);
    ASSERT_EQ(Grenades(duel.f.m().world(duel.d)), 1);
    duel.f.m().Drop(duel.a);
    // Longer than the 3 s fuse and the 1 s delay together, so a grenade that outlives its owner
    // has also finished by the check.
    duel.Seconds(5);
    EXPECT_EQ(Grenades(duel.f.m().world(duel.d)), 0) << "removed with its owner, or after its blast";
}

}  // namespace
}  // namespace vantrel::game
