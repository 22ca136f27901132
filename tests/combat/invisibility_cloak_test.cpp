/*
 * Checks the cloak's timing and who sees what. A fighter has two sets of parts, the normal
 * geometry and a see-through copy; cloaking swaps them for the owner and hides both on other
 * clients. The timing tests count frames in a lone arena, while the last test starts the cloak by
 * RPC in a match and compares the two clients.
 */
#include "combat/invisibility_cloak.h"

#include <gtest/gtest.h>

#include "common/match_fixture.h"
#include "engine/game_object.h"
#include "engine/scene_components.h"
#include "engine/net/network_identity.h"
#include "fighter/solo_arena.h"

namespace vantrel::game {
namespace {

using testing::SoloArena;

bool AllShown(const std::vector<GameObject*>& parts, bool shown) {
    for (GameObject* g : parts)
        if (g->activeSelf() != shown) return false;
    // An empty list fails whichever state is asked for, so a fighter whose parts were never filled
    // in cannot pass as shown or hidden.
    return !parts.empty();
}

TEST(InvisibilityCloak, FadesOutForTenSecondsAndBack) {
    SoloArena a;
    auto* cloak = a.pc->gameObject().GetComponent<Invisibility_Cloak>();
    ASSERT_TRUE(AllShown(cloak->characterGeometry, true));
    ASSERT_TRUE(AllShown(cloak->characterCloaked, false));
    a.pc->gameObject().GetComponent<net::NetworkIdentity>()->RPC("Cloak", net::Delivery::AllBuffered);
    EXPECT_TRUE(cloak->cloaked);
    EXPECT_TRUE(AllShown(cloak->characterGeometry, false));
    EXPECT_TRUE(AllShown(cloak->characterCloaked, true)) << "the owner sees the see-through copy";
    EXPECT_FALSE(a.stats->healthUI->gameObject().activeSelf());
    // The colour falls from 1 by 0.015 a frame: 33 frames give 0.505, and the 34th gives 0.49.
    a.Step(33);
    EXPECT_GE(cloak->cloakColor.r, 0.5f);
    a.Step(1);
    EXPECT_LT(cloak->cloakColor.r, 0.5f) << "the fade ends just below 0.5 after 34 frames";
    a.Step(5);
    EXPECT_LT(cloak->cloakColor.r, 0.5f) << "and stays there";
    float alpha = cloak->characterCloaked[0]->GetComponent<ShapeRenderer>()->color.a;
    EXPECT_LT(alpha, 0.5f) << "the copy is see-through";
    // The 39 frames already run took 0.78 s, so this stops 0.1 s short of the ten seconds and the
    // next wait crosses them.
    a.Seconds(10 - 0.78 - 0.1);
    EXPECT_TRUE(cloak->cloaked);
    a.Seconds(0.2);
    EXPECT_FALSE(cloak->cloaked);
    EXPECT_TRUE(AllShown(cloak->characterCloaked, true)) << "fading back in";
    // Climbing back from 0.49 takes 34 frames, about 0.7 s, so this leaves room to spare.
    a.Seconds(1.2);  // 0.5 to 1 in steps of 0.015
    EXPECT_TRUE(AllShown(cloak->characterGeometry, true));
    EXPECT_TRUE(AllShown(cloak->characterCloaked, false));
    EXPECT_GE(cloak->cloakColor.r, 1.0f);
}

TEST(InvisibilityCloak, ASecondCloakOverlapsAndTheFirstEndShowsTheFighter) {
    SoloArena a;
    auto* cloak = a.pc->gameObject().GetComponent<Invisibility_Cloak>();
    cloak->Cloak();
    a.Seconds(3);
    cloak->Cloak();
    // Now 10.1 s after the first cloak but only 7.1 s after the second: the first one's end clears
    // the flag for both.
    a.Seconds(7.1);
    EXPECT_FALSE(cloak->cloaked);
    a.Seconds(3);  // the second one's end leaves the fighter visible
    EXPECT_FALSE(cloak->cloaked);
    EXPECT_TRUE(AllShown(cloak->characterGeometry, true));
}

TEST(InvisibilityCloakInMatch, OtherClientsSeeNothingOfACloakedFighter) {
    testing::MatchFixture f(2, 120);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    PlayerStats* own = f.m().ownFighter(1);
    // Sent straight to the fighter, so neither its role nor its charges play a part.
    own->identity()->RPC("Cloak", net::Delivery::AllBuffered);
    f.m().Step(3);
    auto* remote = f.m().fighterOf(0, 1)->gameObject().GetComponent<Invisibility_Cloak>();
    auto* mine = own->gameObject().GetComponent<Invisibility_Cloak>();
    EXPECT_TRUE(remote->cloaked);
    EXPECT_TRUE(AllShown(remote->characterGeometry, false));
    EXPECT_TRUE(AllShown(remote->characterCloaked, false));
    EXPECT_FALSE(f.m().fighterOf(0, 1)->healthUI->gameObject().activeSelf());
    EXPECT_TRUE(AllShown(mine->characterCloaked, true));
    // Twelve seconds at 0.02 s a frame, enough for the ten-second cloak and the fade back.
    f.m().Step(600);
    EXPECT_TRUE(AllShown(remote->characterGeometry, true));
    EXPECT_TRUE(f.m().fighterOf(0, 1)->healthUI->gameObject().activeSelf());
}

}  // namespace
}  // namespace vantrel::game
