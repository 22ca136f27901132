/*
 * Each client in these duels runs its own world with its own copy of both fighters. A throw starts
 * either from a held roll button or from a ThrowDaggerAction call sent straight with a chosen aim
 * point. The counters separate the two ends of it: throwsSent rises where the button is held,
 * daggersLaunched on each client that plays the throw out.
 */
#include "combat/throw_dagger.h"

#include <gtest/gtest.h>

#include "arsenal_fixture.h"
#include "combat/invisibility_cloak.h"

namespace vantrel::game {
namespace {

using testing::ArmedDuel;

TEST(ThrowDagger, HoldingRollThrowsAboutEveryFourTenthsAndEveryClientLaunchesEachDagger) {
    ArmedDuel duel(3);
    ASSERT_TRUE(duel.ok);
    auto* mine = duel.On<ThrowDagger>(duel.a, duel.a);
    auto* theirs = duel.On<ThrowDagger>(duel.d, duel.a);
    duel.Hold(duel.f.gm(duel.a).hud.attackerRoll, 1.0);
    // The next throw would be due at 1.2 s, after the release, so this wait only lets the last one
    // arrive.
    duel.Seconds(0.5);
    EXPECT_EQ(mine->throwsSent, 3) << "throws at 0, 0.4 and 0.8 s";
    EXPECT_EQ(mine->daggersLaunched, mine->throwsSent);
    EXPECT_EQ(theirs->daggersLaunched, mine->throwsSent) << "the other client launches each dagger too";
    EXPECT_EQ(theirs->throwsSent, 0);
}

TEST(ThrowDagger, ADaggerInjuresTheDefenderItMeetsOnceAndSparesTheCloaked) {
    for (bool cloaked : {false, true}) {
        ArmedDuel duel(3, 5);
        ASSERT_TRUE(duel.ok);
        if (cloaked) duel.defender->identity()->RPC("Cloak", net::Delivery::AllBuffered);
        // Lets the Cloak call take effect before the dagger is on its way.
        duel.f.m().Step(2);
        Vec3 chest = duel.DefenderSeenBy(duel.a)->transform().position() + Vec3{0, 1, 0};
        duel.attacker->identity()->RPC("ThrowDaggerAction", net::Delivery::AllBuffered, chest);
        duel.Seconds(1);
        for (int c : {duel.a, duel.d})
            EXPECT_EQ(duel.DefenderSeenBy(c)->playerCon->injuredMove, !cloaked) << "client " << c << " cloaked " << cloaked;
        EXPECT_EQ(duel.DefenderSeenBy(duel.a)->health, duel.DefenderSeenBy(duel.a)->startHealth) << "no damage";
        auto* dagger = duel.On<ThrowDagger>(duel.a, duel.a);
        EXPECT_EQ(dagger->daggersLaunched, 1);
    }
}

TEST(ThrowDagger, ABadAimPointIsRefusedAndOnlyTheDaggersThrow) {
    ArmedDuel duel(1);  // the axe in hand
    ASSERT_TRUE(duel.ok);
    auto* mine = duel.On<ThrowDagger>(duel.a, duel.a);
    duel.Hold(duel.f.gm(duel.a).hud.attackerRoll, 0.5);
    EXPECT_EQ(mine->throwsSent, 0);
    // Sent past the button, so the refusal has to come from the receiving side; the log line below
    // tells a refused call from a lost one.
    duel.attacker->identity()->RPC("ThrowDaggerAction", net::Delivery::AllBuffered, Vec3{NAN, 0, 0});
    duel.Seconds(0.5);
    EXPECT_EQ(mine->daggersLaunched, 0);
    EXPECT_TRUE(duel.f.m().world(duel.a).log().Contains("ThrowDaggerAction ignored"));
}

}  // namespace
}  // namespace vantrel::game
