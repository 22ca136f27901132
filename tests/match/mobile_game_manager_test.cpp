/*
 * Plays matches between several simulated clients and checks what the match manager does with
 * rounds, roles, deaths, scores and players who leave or join late. Most tests build a
 * MatchFixture, assert that it came up, and run to the start of a round before they ask which
 * client is the Attacker. They then force an event or let the clock run, and compare the managers
 * and fighter copies that the clients hold in their separate worlds. Time moves in steps of 0.02
 * s, so 50 steps make a second. The practice test drives a LocalMatch directly instead, because it
 * needs to set the profile between joining the room and loading the arena.
 */
#include "match/mobile_game_manager.h"

#include <gtest/gtest.h>

#include <set>

#include "backend/backend_manager.h"
#include "common/match_fixture.h"
#include "engine/physics_system.h"

namespace vantrel::game {
namespace {

using testing::MatchFixture;

// The clock cuts fractions off and does not round: 125.7 s counts as 125, which is 2 * 60 + 5, and
// 59.99 stays at 00:59. Negative time shows as zero, and minutes may grow past two digits: 6005 =
// 100 * 60 + 5.
TEST(MobileGameManager, ClockShowsWholeMinutesAndSeconds) {
    struct Case {
        float time;
        const char* shown;
    };
    for (Case c : {Case{125.7f, "02:05"}, Case{59.99f, "00:59"}, Case{60.0f, "01:00"}, Case{0.4f, "00:00"},
                   Case{0.0f, "00:00"}, Case{-3.0f, "00:00"}, Case{3599.5f, "59:59"},
                   Case{600.0f, "10:00"}, Case{6005.0f, "100:05"}}) {
        EXPECT_EQ(MobileGameManager::FormatClock(c.time), c.shown) << c.time;
    }
}

TEST(MobileGameManager, FourPlayersTakeTurnsAsAttackerInSequenceThenTheMatchEnds) {
    MatchFixture f(4);
    ASSERT_TRUE(f.ok);
    std::vector<int> attackerSequence;
    for (int round = 1; round <= 4; ++round) {
        ASSERT_TRUE(f.RunToRoundStart()) << "round " << round;
        int attacker = f.AttackerClient();
        ASSERT_GE(attacker, 0);
        // Stores the place in the sequence and not the client index, so the expected 0, 1, 2, 3
        // holds whichever client was given which place.
        attackerSequence.push_back(f.m().ownFighter(attacker)->sequenceNum);
        // Every client holds the same sequence.
        for (int i = 1; i < 4; ++i)
            for (std::size_t k = 0; k < f.gm(0).warriors.size(); ++k)
                EXPECT_EQ(f.m().world(i).IsAlive(f.gm(i).warriors[k]) ? f.gm(i).StatsOf(f.gm(i).warriors[k])->sequenceNum : -1,
                          static_cast<int>(k));
        ASSERT_TRUE(f.RunToRoundEnd()) << "round " << round;
    }
    EXPECT_EQ(attackerSequence, (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(f.gm(i).final_round) << i;
    // No fifth ready countdown: the clock never starts again.
    bool restarted = false;
    // The predicate returns false throughout, so RunUntil uses up its full 30 seconds and serves
    // only to look at startmatch along the way. A single look at the end would miss a round that
    // had started and ended in between.
    f.m().RunUntil([&] {
        for (int i = 0; i < 4; ++i) restarted |= f.gm(i).startmatch;
        return false;
    }, 30);
    EXPECT_FALSE(restarted);
    EXPECT_FALSE(f.m().world(0).log().Contains("round 5 starts"));
    // Over the match every player was Attacker once, so each has four round results.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.gm(i).matchWinScore + f.gm(i).matchLostScore, 4) << i;
}

// With two players the only Defender's death leaves the Attacker nobody to hunt, so the round ends
// without waiting for the clock.
TEST(MobileGameManager, TwoPlayersFirstDeathEndsTheRound) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    int attacker = f.AttackerClient();
    // The clients are 0 and 1, so the other one is 1 minus the Attacker's index.
    int defender = 1 - attacker;
    f.Kill(attacker, defender);
    f.m().Step(5);
    for (int i = 0; i < 2; ++i) {
        // The number moves on when a round ends, not when the next one starts: it is already 2
        // while startmatch is still false.
        EXPECT_EQ(f.gm(i).roundNumber, 2) << i;
        EXPECT_FALSE(f.gm(i).startmatch) << i;
    }
    EXPECT_EQ(f.gm(attacker).matchWinScore, 1);
    EXPECT_EQ(f.gm(attacker).matchKillScore, 1);
    EXPECT_EQ(f.gm(defender).matchLostScore, 1);
}

TEST(MobileGameManager, RoundWithoutDeathsEndsOnTheMastersClock) {
    MatchFixture f(3, 15);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    // The limit is 5 s longer than the 15 s round, so a clock that fails to end the round fails
    // the test here.
    ASSERT_TRUE(f.RunToRoundEnd(20));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.gm(i).hud.timerText->text, "00:00") << i;
        EXPECT_EQ(f.gm(i).roundNumber, 2) << i;
    }
    // Both Defenders survived: each won a round and a survival; the Attacker lost it.
    int attacker = -1;
    // Finds the Attacker by its result: no kill and no survival. If a surviving Defender had
    // missed its survival point, two clients would match, the later one would be taken, and one of
    // the checks below would fail on the other.
    for (int i = 0; i < 3; ++i)
        if (f.gm(i).matchKillScore == 0 && f.gm(i).matchSurviveScore == 0) attacker = i;
    ASSERT_GE(attacker, 0);
    EXPECT_EQ(f.gm(attacker).matchLostScore, 1);
    for (int i = 0; i < 3; ++i) {
        if (i != attacker) {
            EXPECT_EQ(f.gm(i).matchSurviveScore, 1) << i;
        }
    }
}

TEST(MobileGameManager, DeathWithOthersAliveSpectatesAndHidesTheBodyButTheLastDeathDoesNot) {
    MatchFixture f(4);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    int attacker = f.AttackerClient();
    std::vector<int> defenders;
    for (int i = 0; i < 4; ++i)
        if (i != attacker) defenders.push_back(i);
    // Each client's world has its own copy of the body parts, so all four copies are looked at.
    // One hidden part on one client is enough for false.
    auto bodyVisibleEverywhere = [&](int owner) {
        for (int i = 0; i < 4; ++i) {
            auto* cloak = f.m().fighterOf(i, owner)->gameObject().GetComponent<Invisibility_Cloak>();
            for (GameObject* part : cloak->characterGeometry)
                if (!part->activeSelf()) return false;
        }
        return true;
    };
    // This is not the opposite of the check above: a body that is hidden on some clients only, or
    // only in part, fails both.
    auto bodyHiddenEverywhere = [&](int owner) {
        for (int i = 0; i < 4; ++i) {
            auto* cloak = f.m().fighterOf(i, owner)->gameObject().GetComponent<Invisibility_Cloak>();
            for (GameObject* part : cloak->characterGeometry)
                if (part->activeSelf()) return false;
        }
        return true;
    };
    f.Kill(attacker, defenders[0]);
    EXPECT_TRUE(f.gm(defenders[0]).spectatorMode);
    EXPECT_TRUE(f.gm(defenders[0]).spectatorCam->activeSelf());
    EXPECT_TRUE(bodyHiddenEverywhere(defenders[0]));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(f.m().fighterOf(i, defenders[0])->gameObject().GetComponent<CapsuleCollider>()->enabled()) << i;
    // With its collider off nothing would hold the body up, so its height has to be locked while
    // its player spectates.
    EXPECT_TRUE(physics::HasLock(f.m().ownFighter(defenders[0])->gameObject().GetComponent<Rigidbody>()->constraints,
                                 Lock::PositionY));
    // The count includes the Attacker: four players less one dead Defender is 3.
    EXPECT_EQ(f.gm(attacker).alivePlayers, 3);
    f.Kill(attacker, defenders[1]);
    EXPECT_TRUE(bodyHiddenEverywhere(defenders[1]));
    // The last death ends the round: nobody is hidden and the round end shows every body again.
    f.Kill(attacker, defenders[2]);
    EXPECT_FALSE(f.gm(defenders[2]).spectatorMode);
    for (int d : defenders) EXPECT_TRUE(bodyVisibleEverywhere(d)) << d;
    EXPECT_TRUE(f.m().fighterOf(attacker, defenders[0])->gameObject().GetComponent<CapsuleCollider>()->enabled());
    // Compared for equality, not with HasLock, so that a height lock left over from the death
    // would fail here.
    EXPECT_EQ(f.m().ownFighter(defenders[0])->gameObject().GetComponent<Rigidbody>()->constraints, Lock::Rotation);
    EXPECT_EQ(f.gm(attacker).matchKillScore, 3);
    EXPECT_EQ(f.gm(attacker).matchWinScore, 1);
    // Round end revives every fighter.
    f.m().Step(5);
    for (int d : defenders) EXPECT_FALSE(f.m().ownFighter(d)->playerCon->dead) << d;
}

// Four players make three Defenders, so two kills leave one alive and the round runs to its 15 s
// clock. Kills still count for the Attacker, yet one survivor is enough to lose it the round.
TEST(MobileGameManager, AttackerWithTwoOfFourDeadDefendersLosesTheRound) {
    MatchFixture f(4, 15);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    int attacker = f.AttackerClient();
    int killed = 0;
    for (int i = 0; i < 4 && killed < 2; ++i)
        if (i != attacker) {
            f.Kill(attacker, i);
            ++killed;
        }
    ASSERT_TRUE(f.RunToRoundEnd(20));
    EXPECT_EQ(f.gm(attacker).matchKillScore, 2);
    EXPECT_EQ(f.gm(attacker).matchLostScore, 1);
    EXPECT_EQ(f.m().ownFighter(attacker)->damageAnim->GetInteger("Mood"), 2);
}

// Round 1 is played out first so that the Attacker of round 2 is not client 0, which stays as the
// observer. The leave then has to end round 2 at once, which shows as round number 3 and three
// players on those who remain.
TEST(MobileGameManager, AttackerLeavingMidRoundEndsItAndTheRenewedSequenceNamesTheNext) {
    MatchFixture f(4);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    ASSERT_TRUE(f.RunToRoundEnd());
    ASSERT_TRUE(f.RunToRoundStart());  // round 2: the second fighter of the sequence attacks
    int attacker = f.AttackerClient();
    ASSERT_NE(attacker, 0) << "the test needs a non-master Attacker";
    f.gm(attacker).LeaveRoom();
    f.m().Step(10);
    for (int i = 0; i < 4; ++i) {
        if (i == attacker) continue;
        EXPECT_EQ(f.gm(i).roundNumber, 3) << i;  // the round ended at once
        EXPECT_EQ(f.gm(i).Totalplayers, 3) << i;
    }
    EXPECT_EQ(f.gm(0).warriors.size(), 3u);
    // The first of the renewed sequence without a turn is the new Attacker.
    GameObject* expected = nullptr;
    // Takes the first fighter with the Attacker role in client 0's own list. The check below
    // compares player names and not pointers, since AttackerClient leads to a fighter object in
    // another client's world.
    for (GameObject* w : f.gm(0).warriors) {
        auto* s = w->GetComponent<PlayerStats>();
        if (s->playerRole == "Attacker") {
            expected = w;
            break;
        }
    }
    ASSERT_NE(expected, nullptr);
    int newAttacker = f.AttackerClient();
    ASSERT_GE(newAttacker, 0);
    EXPECT_EQ(f.m().ownFighter(newAttacker)->playerName, expected->GetComponent<PlayerStats>()->playerName);
    // The match goes on with the three who are left: the next round starts.
    EXPECT_TRUE(f.RunToRoundStart(30));
}

TEST(MobileGameManager, TheLastOtherPlayerLeavingEndsTheMatchAtOnce) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    f.gm(1).LeaveRoom();
    f.m().Step(5);
    EXPECT_TRUE(f.gm(0).final_round);
    EXPECT_TRUE(f.gm(0).ScorePanel->activeSelf());
    // 300 steps are 6 s, well past the 2 s wait.
    f.m().Step(300);  // ranking after 2 s
    EXPECT_EQ(f.gm(0).rankposition, 1);
}

TEST(MobileGameManager, DefenderSpawnOffsetsStayWithinMinusFiveToFour) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    int defender = 1 - f.AttackerClient();
    PlayerStats* own = f.m().ownFighter(defender);
    Vec3 base = f.gm(defender).DefenderSpawnPoint->transform().position();
    std::set<int> xs, zs;
    // If the ten offsets are drawn evenly, the chance that a given one never shows in 400 draws is
    // 0.9 to the power 400, so a missing value points to the range and not to bad luck.
    for (int n = 0; n < 400; ++n) {
        // Setting the role again places the fighter anew, so each pass gives one more sample of
        // the spawn offset.
        own->SetPlayerRole("Defender");
        Vec3 p = own->transform().position() - base;
        // Subtracting the spawn point from a float position can land slightly off a whole number,
        // so the offset is rounded; a plain cast would turn 3.9999 into 3.
        xs.insert(static_cast<int>(std::lround(p.x)));
        zs.insert(static_cast<int>(std::lround(p.z)));
    }
    EXPECT_EQ(*xs.begin(), -5);
    EXPECT_EQ(*xs.rbegin(), 4);
    EXPECT_EQ(*zs.begin(), -5);
    EXPECT_EQ(*zs.rbegin(), 4);
    // The limits alone would allow gaps. From -5 to 4 there are ten whole numbers, so ten
    // different values mean that each of them came up.
    EXPECT_EQ(xs.size(), 10u);
}

TEST(MobileGameManager, LateJoinerReplaysBufferedCallsInSendingOrder) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    f.m().Step(100);  // two seconds of clock
    int defender = 1 - f.AttackerClient();
    // The two hits are dealt on different clients' copies of the same fighter, so the late joiner
    // has to take in both: 100 - 30 - 5 gives the 65 expected below.
    f.m().fighterOf(0, defender)->DamagePlayer(30, {0, 0, 1});
    f.m().fighterOf(1, defender)->DamagePlayer(5, {0, 0, 1});
    f.m().Step(3);
    int late = f.m().AddClient();
    ASSERT_TRUE(f.m().ConnectAll());
    ASSERT_TRUE(f.m().JoinOne(late));
    // The fighters can be looked up only once the newcomer is in the arena scene; the three steps
    // after it give the replayed calls time to run.
    ASSERT_TRUE(f.m().RunUntil([&] { return f.m().world(late).activeScene() == "Map2"; }, 5));
    f.m().Step(3);
    for (int owner = 0; owner < 2; ++owner) {
        PlayerStats* seen = f.m().fighterOf(late, owner);
        PlayerStats* truth = f.m().fighterOf(0, owner);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->sequenceNum, truth->sequenceNum);
        EXPECT_EQ(seen->playerRole, truth->playerRole);
        EXPECT_EQ(seen->roleComplete, false);  // sent to all, not buffered
        EXPECT_FLOAT_EQ(seen->health, truth->health);
        EXPECT_EQ(seen->playerName, truth->playerName);
    }
    EXPECT_FLOAT_EQ(f.m().fighterOf(late, defender)->health, 65);
    // The clock calls replayed in order leave the newest value on the display.
    EXPECT_EQ(f.gm(late).hud.timerText->text, f.gm(0).hud.timerText->text);
    EXPECT_TRUE(f.gm(late).startmatch);
}

TEST(MobileGameManager, CallWithWrongArgumentTypesIsNotRun) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    // Client 0's copy of client 1's fighter serves only to give the view id. The effect is looked
    // for on client 1, where the call arrives.
    PlayerStats* target = f.m().fighterOf(0, 1);
    float before = f.m().fighterOf(1, 1)->health;
    // The call is put together by hand and sent through the client, which leaves out the RPC
    // helper on the identity. The name is one the fighter handles, so only the argument's type can
    // be the reason to turn it down.
    platform::RemoteCall call;
    call.viewId = target->identity()->viewId;
    call.name = "UpdateHealth";
    call.args = {platform::NetValue{25.0f}};
    call.delivery = platform::Delivery::AllBuffered;
    f.m().client(0).SendRemoteCall(call);
    f.m().Step(3);
    EXPECT_FLOAT_EQ(f.m().fighterOf(1, 1)->health, before);
    EXPECT_TRUE(f.m().world(1).log().Contains("'UpdateHealth(float)'"));
}

}  // namespace
}  // namespace vantrel::game

namespace vantrel::game {
namespace {

TEST(MobileGameManager, PracticeMatchHasOneAttackerAFifteenMinuteClockAndNoRounds) {
    bots::LocalMatchOptions o;
    o.players = 1;
    bots::LocalMatch m(o);
    ASSERT_TRUE(m.ConnectAll());
    ASSERT_TRUE(m.JoinRoom(1));
    // Set before the arena loads, so that the match manager already finds the practice flag when
    // it starts.
    m.profile(0)->testmodeON = true;
    ASSERT_TRUE(m.LoadArena("Map1"));
    m.Step(5);
    MobileGameManager* gm = m.manager(0);
    EXPECT_TRUE(gm->introComplete);
    EXPECT_TRUE(gm->startmatch);
    // Fifteen minutes are 900 s, and the 5 steps above take off only 0.1 s.
    EXPECT_GT(gm->countdownTime, 899);
    EXPECT_EQ(m.backend(0)->demo_play, 1);  // the practice was recorded
    PlayerStats* own = m.ownFighter(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->playerRole, "Attacker");
    EXPECT_TRUE(gm->myplayer_roleassigned);
    EXPECT_EQ(gm->hud.roleText->text, "You are an Attacker");
    // The Attacker slot shows the player, in full, under the player's stored name.
    EXPECT_EQ(gm->hud.attackerName->text, m.world(0).settings().GetString("user_name"));
    EXPECT_FALSE(gm->hud.attackerName->text.empty());
    EXPECT_EQ(gm->hud.attackerAvatar->sprite, gm->AvatarSprite(own->profilePic));
    EXPECT_EQ(gm->hud.attackerAvatar->color.a, 1.0f);
    for (GameObject* p : gm->hud.trainingPanels) EXPECT_TRUE(p->activeSelf());
    // Four more seconds, so that sequencing or a change of round would have had time to show.
    m.Step(200);
    EXPECT_TRUE(gm->warriors.empty());  // no sequencing in practice
    EXPECT_EQ(gm->roundNumber, 1);
}

TEST(MobileGameManager, LeavingTheRoomDropsTheProfileAndReturnsToTheMenu) {
    MatchFixture f(2);
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.RunToRoundStart());
    // Any value but zero would do: a profile that outlived the leave would still hold it, while a
    // new one starts at 0.
    f.m().profile(1)->coinSpent = 77;  // held in memory only: gone with the profile
    f.gm(1).LeaveRoom();
    f.m().Step(5);
    EXPECT_EQ(f.m().world(1).activeScene(), "Main");
    // The menu must have a profile again, a new one and not none at all, before its coins can be
    // read.
    ASSERT_NE(f.m().profile(1), nullptr);
    EXPECT_EQ(f.m().profile(1)->coinSpent, 0);
    EXPECT_FALSE(f.m().client(1).InRoom());
    // The one left behind gets the match result at once.
    EXPECT_TRUE(f.gm(0).final_round);
}

}  // namespace
}  // namespace vantrel::game
