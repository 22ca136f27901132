/*
 * Checks health, push, hit reaction, profile text and power counter in a two-client match. Hits
 * are made on the attacker's copy of the defender, as in play, and read on the defender's own
 * fighter after two or three frames, so the result has to cross the network first. The fixture
 * brings the match to a started round before each test, so both fighters begin at full health of
 * 100.
 */
#include "fighter/player_stats.h"

#include <gtest/gtest.h>

#include "common/match_fixture.h"

namespace vantrel::game {
namespace {

using testing::MatchFixture;

class PlayerStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        f = std::make_unique<MatchFixture>(2, 60);
        ASSERT_TRUE(f->ok);
        ASSERT_TRUE(f->RunToRoundStart());
        attacker = f->AttackerClient();
        // With two clients the indices are 0 and 1, so the other one is 1 minus the attacker.
        defender = 1 - attacker;
    }
    // Own(i) is the fighter on the client that controls it; Copy(on, owner) is how client `on`
    // sees the owner's fighter. Mixing them up would skip the network path under test.
    PlayerStats* Own(int i) { return f->m().ownFighter(i); }
    PlayerStats* Copy(int on, int owner) { return f->m().fighterOf(on, owner); }
    std::unique_ptr<MatchFixture> f;
    int attacker = 0, defender = 1;
};

// Health goes 100, 10, -15 without a death, because the blow that crosses zero only lowers it. The
// next hit, even for 1, finds it already below zero and kills.
TEST_F(PlayerStatsTest, TheHitThatTakesHealthBelowZeroDoesNotKillTheNextOneDoes) {
    Copy(attacker, defender)->DamagePlayer(90, {0, 0, 1});
    f->m().Step(3);
    EXPECT_FLOAT_EQ(Own(defender)->health, 10);
    Copy(attacker, defender)->DamagePlayer(25, {0, 0, 1});
    f->m().Step(3);
    EXPECT_FLOAT_EQ(Own(defender)->health, -15);
    EXPECT_FLOAT_EQ(Copy(attacker, defender)->health, -15);
    EXPECT_FALSE(Own(defender)->playerCon->dead);
    Copy(attacker, defender)->BulletDamagePlayer(1);
    f->m().Step(3);
    // Either sign of the death counts, since three frames may already have taken this client into
    // round 2.
    EXPECT_TRUE(Own(defender)->playerCon->dead || f->gm(defender).roundNumber == 2);
    EXPECT_EQ(f->gm(attacker).roundNumber, 2);  // two players: that death ended the round
    // The bars show the ratio on every copy (the engine clamps the fill).
    EXPECT_FLOAT_EQ(Copy(attacker, defender)->healthBar->fillAmount(), 1.0f);  // reset by the round end
}

// Two blows of 5 land two frames apart. Both cost health, 100 to 90, but forceReady is down for
// the second, so z stays where the first push left it. The flag returns after 150 frames, 3 s.
TEST_F(PlayerStatsTest, OnlyTheFirstOfTwoBlowsWithinThreeSecondsPushes) {
    PlayerStats* own = Own(defender);
    Vec3 start = own->transform().position();
    Copy(attacker, defender)->DamagePlayer(5, {0, 0, 1});
    f->m().Step(2);
    EXPECT_FALSE(own->forceReady);
    Vec3 afterFirst = own->transform().position();
    Copy(attacker, defender)->DamagePlayer(5, {0, 0, 1});
    f->m().Step(2);
    EXPECT_FLOAT_EQ(own->health, 90);  // both damage
    EXPECT_NE(afterFirst.z, start.z);
    EXPECT_FLOAT_EQ(own->transform().position().z, afterFirst.z);  // only the first pushed
    f->m().Step(150);  // 3 s later the fighter can be pushed again
    EXPECT_TRUE(own->forceReady);
}

TEST_F(PlayerStatsTest, KnockedDownFighterLosesHealthWithoutTheHitReaction) {
    PlayerStats* own = Own(defender);
    // Set on the owner's fighter, where the hit reaction is checked; it does not protect health.
    own->playerCon->smashFall = true;
    Copy(attacker, defender)->DamagePlayer(10, {0, 0, 1});
    f->m().Step(2);
    EXPECT_FLOAT_EQ(own->health, 90);
    EXPECT_FALSE(own->damageAnim->GetBool("Hit"));
    own->playerCon->smashFall = false;
    Copy(attacker, defender)->DamagePlayer(10, {0, 0, 1});
    f->m().Step(2);
    EXPECT_TRUE(own->damageAnim->GetBool("Hit"));
    f->m().Step(15);  // cleared again after 0.2 s
    EXPECT_FALSE(own->damageAnim->GetBool("Hit"));
}

TEST_F(PlayerStatsTest, GrenadeAlwaysDealsTwenty) {
    Copy(attacker, defender)->BombExplosion({0, 0, 0});
    f->m().Step(2);
    EXPECT_FLOAT_EQ(Own(defender)->health, 80);
    EXPECT_TRUE(Own(defender)->damageAnim->GetBool("KnockBackwards"));
}

// The text holds health, start health, picture and power count, and is taken as a whole or not at
// all. In "100/100/3.5/5" the first two parts read well, yet start health must stay 150 because
// the picture is not a whole number. The other texts cover missing and extra parts, a zero start
// health, a number too large to hold and a decimal comma.
TEST_F(PlayerStatsTest, ProfileTextIsAppliedOnlyWhenAllFourPartsRead) {
    PlayerStats* s = Copy(attacker, defender);
    s->SetGameSystemData("112.5/150/2/4");
    EXPECT_FLOAT_EQ(s->health, 150);  // the bar is re-initialised to the start health
    EXPECT_FLOAT_EQ(s->startHealth, 150);
    EXPECT_EQ(s->profilePic, 2);
    EXPECT_EQ(s->powerCounter, 4);
    for (const char* bad : {"", "100/100/3", "100/100/3/5/6", "abc/100/3/5", "100/100/3.5/5", "100/0/3/5",
                            "100/100/3/", "1e999/100/3/5", "100,5/100/3/5"}) {
        s->SetGameSystemData(bad);
        EXPECT_FLOAT_EQ(s->startHealth, 150) << bad;
        EXPECT_EQ(s->profilePic, 2) << bad;
        EXPECT_EQ(s->powerCounter, 4) << bad;
    }
    EXPECT_TRUE(f->m().world(attacker).log().Contains("malformed profile text"));
}

// Each call spends one use and rewrites the label; the reset goes back to the profile's count.
TEST_F(PlayerStatsTest, PowerCounterSpendsAndResets) {
    PlayerStats* own = Own(attacker);
    int full = f->m().profile(attacker)->powerCount;
    own->UpdatePowerCounter();
    own->UpdatePowerCounter();
    EXPECT_EQ(own->powerCounter, full - 2);
    EXPECT_EQ(f->gm(attacker).attackCounter->text, std::to_string(full - 2));
    own->ResetPowerCounter();
    EXPECT_EQ(own->powerCounter, full);
}

}  // namespace
}  // namespace vantrel::game
