/*
 * Compares a fighter in its owner's world with the copies of it in other clients' worlds. The
 * fixture starts a two-client match and keeps the attacker's own fighter and the watcher's copy of
 * it. Some tests step the whole match and let states travel as usual, while others take a state
 * from Write and hand it to the watcher's session through OnSync. The latter shows the effect of a
 * single state, good or malformed. The last test adds a third client in mid-match.
 */
#include "fighter/fighter_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/match_fixture.h"
#include "engine/animator_component.h"
#include "engine/physics_system.h"
#include "engine/ui.h"

namespace vantrel::game {
namespace {

using testing::MatchFixture;

class FighterSyncTest : public ::testing::Test {
protected:
    // A fatal failure in here makes the test framework skip the test body, so tests may use both
    // fighters without checking them again.
    void SetUp() override {
        f = std::make_unique<MatchFixture>(2, 60);
        ASSERT_TRUE(f->ok);
        ASSERT_TRUE(f->RunToRoundStart());
        mover = f->AttackerClient();
        watcher = 1 - mover;
        own = f->m().ownFighter(mover);
        // Same fighter, other world: this is the mover's fighter as the watcher's client holds it.
        copy = f->m().fighterOf(watcher, mover);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(copy, nullptr);
    }
    // Looks up the on-screen stick in one client's world, so a test steers that client's own
    // fighter.
    Joystick* Stick(int client) {
        return f->m().world(client).Find("Fixed Joystick")->GetComponent<Joystick>();
    }
    // Owns the match and its worlds. The two fighter pointers below lead into them and are valid
    // as long as it lives.
    std::unique_ptr<MatchFixture> f;
    int mover = 0, watcher = 1;
    PlayerStats* own = nullptr;
    PlayerStats* copy = nullptr;
};

TEST_F(FighterSyncTest, OtherClientsCopyIsKinematicAndFollowsTheOwnerSmoothly) {
    auto* body = copy->gameObject().GetComponent<Rigidbody>();
    EXPECT_TRUE(body->isKinematic);
    // The copy gets its pose from received states, so its own ground check is switched off.
    EXPECT_FALSE(copy->playerCon->GroundChecker->activeSelf());
    Stick(mover)->SetInput(0.3f, 1);
    float maxStep = 0;
    Vec3 last = copy->transform().position();
    // Measures the largest move of the copy in a single step, which would reveal jumps that the
    // end position hides.
    for (int i = 0; i < 150; ++i) {
        f->m().Step();
        Vec3 p = copy->transform().position();
        maxStep = std::max(maxStep, Distance(p, last));
        last = p;
    }
    Vec3 ownAt = own->transform().position();
    float speed = f->m().profile(mover)->playerSpeed;
    // About a tenth of a second behind, and never jumping ahead of the owner's own pace.
    EXPECT_LT(Distance(copy->transform().position(), ownAt), speed * 0.2f);
    // Allows one and a half times the owner's pace over 0.02 s. At a speed of 5 that is 0.15 in a
    // step, while the lag above may reach 1.
    EXPECT_LT(maxStep, speed * 0.02f * 1.5f);
    // Makes sure the owner really left its spawn point, as two fighters standing still would also
    // be close together.
    EXPECT_GT(Distance(ownAt, f->m().world(mover).Find("AttackerSpawnPoint")->transform().position()), 5);
    // The animator's parameters came along and drive the copy's states.
    EXPECT_TRUE(copy->damageAnim->GetBool("Run"));
    EXPECT_TRUE(copy->damageAnim->IsInState(0, "Run"));
    // Takes the difference around the circle, so 359 and 1 degrees are 2 apart and not 358.
    EXPECT_NEAR(mathf::DeltaAngle(copy->transform().eulerAngles().y, own->transform().eulerAngles().y), 0, 3);
    // Standing still again, the copy comes to rest where the owner is.
    Stick(mover)->SetInput(0, 0);
    // The copy trails its owner, so it needs some steps to catch up before the positions can agree
    // this closely.
    f->m().Step(20);
    EXPECT_LT(Distance(copy->transform().position(), own->transform().position()), 0.01f);
    EXPECT_TRUE(copy->damageAnim->IsInState(0, "Idle"));
}

// Every bool at its own bit of the mask, the int and the speed: the copy's animator ends with
// the owner's values, whichever way each one was before.
TEST_F(FighterSyncTest, EveryAnimatorParameterOfTheOwnerReachesTheCopy) {
    AnimatorComponent* ownAnim = own->damageAnim;
    AnimatorComponent* copyAnim = copy->damageAnim;
    ASSERT_NE(ownAnim->runtime(), nullptr);
    // Two rounds with opposite bools, so each one is sent once as true and once as false.
    for (int pattern = 0; pattern < 2; ++pattern) {
        const animation::AnimatorController& c = *ownAnim->controller();
        int bools = 0;
        for (int i = 0; i < c.ParameterCount(); ++i) {
            const animation::Parameter& p = c.ParameterAt(i);
            if (p.type == animation::ParameterType::Bool) {
                // Pattern 0 gives true, false, false and repeats, pattern 1 the reverse. Such an
                // uneven row shows bits that were swapped or shifted.
                bool on = (bools++ % 3 == 0) != (pattern == 1);
                ownAnim->SetBool(p.name, on);
                // The copy starts from the opposite value, so a bool that was not carried over
                // cannot match by chance.
                copyAnim->SetBool(p.name, !on);
            } else if (p.type == animation::ParameterType::Int) {
                // The negative value in the second round shows that the sign survives the trip.
                ownAnim->SetInteger(p.name, pattern == 0 ? 5 : -2);
            }
        }
        // Without enough bools the comparison below would prove little about the mask.
        ASSERT_GT(bools, 3);
        ownAnim->SetSpeed(pattern == 0 ? 1.25f : 0.5f);
        platform::NetArgs state;
        own->gameObject().GetComponent<FighterSync>()->Write(state);
        // Hands the state over directly with no step between, so the copy's values come from
        // exactly this state.
        f->m().session(watcher).OnSync(copy->identity()->viewId, 1, state);
        EXPECT_EQ(copyAnim->ExportParameters(), ownAnim->ExportParameters()) << "pattern " << pattern;
        EXPECT_EQ(copyAnim->speed(), ownAnim->speed());
    }
}

TEST_F(FighterSyncTest, AStateOfWrongCountOrTypesIsIgnoredAndLogged) {
    auto* sync = copy->gameObject().GetComponent<FighterSync>();
    auto* id = copy->identity();
    platform::NetArgs good;
    own->gameObject().GetComponent<FighterSync>()->Write(good);
    // The cases below replace values up to index 6, so at least seven must be there.
    ASSERT_GE(good.size(), 7u);
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Copies the good state and swaps one value, so each bad case differs from a valid one in a
    // single place.
    auto with = [&](std::size_t i, platform::NetValue v) {
        platform::NetArgs s = good;
        s[i] = v;
        return s;
    };
    platform::NetArgs shorter(good.begin(), good.end() - 1);
    platform::NetArgs cut(good.begin(), good.begin() + 4);
    // Covers wrong lengths, wrong types, a position that is not a number, and a count that does
    // not fit what follows it or is negative.
    const platform::NetArgs bad[] = {
        {},
        cut,
        shorter,
        with(0, std::int32_t{3}),                          // position of the wrong type
        with(0, platform::NetVec3{nan, 0, 0}),              // position not a number
        with(2, std::string("w")),                         // rotation of the wrong type
        with(5, std::int32_t{static_cast<std::int32_t>(std::get<std::int32_t>(good[5]) + 1)}),  // count
        with(5, std::int32_t{-1}),
        with(6, 1.5f),                                     // bool mask as a float
    };
    Vec3 before = copy->transform().position();
    // The match has been running since SetUp, so just the increase is compared and not the total.
    std::uint64_t rejected = sync->rejectedStates;
    for (const auto& state : bad) f->m().session(watcher).OnSync(id->viewId, 1, state);
    // Advances the watcher's world alone. A full match step would bring in genuine states and hide
    // a bad one that had been applied.
    f->m().world(watcher).Frame(0.02f);  // the copy's update; no owner states arrive in between
    EXPECT_EQ(sync->rejectedStates - rejected, std::size(bad));
    EXPECT_TRUE(f->m().world(watcher).log().Contains("does not fit"));
    EXPECT_NEAR(Distance(copy->transform().position(), before), 0, 1e-4f);
    // A well-formed state is still taken afterwards.
    std::uint64_t applied = sync->appliedStates;
    // The same state the bad ones were made from, which shows that their changes and nothing else
    // caused the refusals.
    f->m().session(watcher).OnSync(id->viewId, 1, good);
    EXPECT_EQ(sync->appliedStates, applied + 1);
}

TEST_F(FighterSyncTest, LateJoinerEndsWithTheSameHealthAndPose) {
    // The hits land on the watcher's fighter as the mover's client sees it, and must still reach
    // its owner.
    PlayerStats* defender = f->m().fighterOf(mover, watcher);
    defender->DamagePlayer(20, {0, 0, 1});
    defender->BulletDamagePlayer(15);
    Stick(mover)->SetInput(1, 0.2f);
    f->m().Step(60);
    Stick(mover)->SetInput(0, 0);
    // Joins after the hits and the walk, so it saw neither happen and has to learn health and pose
    // from what it is sent.
    int late = f->m().AddClient();
    ASSERT_TRUE(f->m().ConnectAll());
    ASSERT_TRUE(f->m().JoinOne(late));
    // Both fighters must exist in the new world before they can be compared, and that takes some
    // time after joining.
    ASSERT_TRUE(f->m().RunUntil([&] { return f->m().fighterOf(late, watcher) && f->m().fighterOf(late, mover); }, 5));
    f->m().Step(30);
    for (int owner : {mover, watcher}) {
        PlayerStats* seen = f->m().fighterOf(late, owner);
        // The owner's own world is the reference, for health as well as for position.
        PlayerStats* truth = f->m().ownFighter(owner);
        EXPECT_FLOAT_EQ(seen->health, truth->health) << owner;
        EXPECT_LT(Distance(seen->transform().position(), truth->transform().position()), 0.01f) << owner;
    }
    // Fixes the value itself, since the check above would pass if both sides were wrong alike: 100
    // - 20 - 15 = 65.
    EXPECT_FLOAT_EQ(f->m().fighterOf(late, watcher)->health, 65);
}

}  // namespace
}  // namespace vantrel::game
