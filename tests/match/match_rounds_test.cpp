// Rounds that survive their players: the master leaving at every moment of a match, and falls that
// land as the clock runs out while the clients see the calls in different orders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "bots/takeover_bot.h"
#include "combat/attack_controller.h"
#include "combat/defender_controller.h"
#include "fighter/touch_buttons.h"
#include "common/match_fixture.h"

namespace vantrel::game {
namespace {

using testing::MatchFixture;

/// The clients of a fixture that are still in the match, with helpers that only look at them.
struct Players {
    MatchFixture& f;
    std::set<int> in;

    MobileGameManager* gm(int i) { return f.m().manager(i); }
    bool RunToRoundStart(double maxSeconds = 60) {
        return f.m().RunUntil(
            [&] {
                for (int i : in)
                    if (!gm(i) || !gm(i)->startmatch) return false;
                return true;
            },
            maxSeconds);
    }
    /// Until every player has ended the round it is in now. Fails when any ends more than one.
    bool RunToRoundEnd(double maxSeconds = 60) {
        std::vector<int> before;
        for (int i : in) before.push_back(gm(i)->roundNumber);
        bool ended = f.m().RunUntil(
            [&] {
                std::size_t k = 0;
                for (int i : in)
                    if (gm(i)->roundNumber == before[k++] && !gm(i)->final_round) return false;
                return true;
            },
            maxSeconds);
        std::size_t k = 0;
        for (int i : in) EXPECT_LE(gm(i)->roundNumber, before[k++] + 1) << "client " << i << " ended a round twice";
        return ended;
    }
    bool RunToMatchEnd(double maxSeconds) {
        return f.m().RunUntil(
            [&] {
                for (int i : in)
                    if (!gm(i)->final_round) return false;
                return true;
            },
            maxSeconds);
    }
    int Attacker() {
        for (int i : in)
            if (auto* s = f.m().ownFighter(i); s && s->playerRole == "Attacker") return i;
        return -1;
    }
    /// Every player agrees with every other on each one's scores, and each scored every round once.
    void ExpectAgreement(int roundsPlayed) {
        f.m().Step(5);  // the last round's scores are on their way
        for (int i : in) {
            EXPECT_EQ(gm(i)->matchWinScore + gm(i)->matchLostScore, roundsPlayed) << "client " << i;
            for (int j : in) {
                PlayerStats* seen = f.m().fighterOf(i, j);
                ASSERT_NE(seen, nullptr);
                EXPECT_EQ(seen->winscore, gm(j)->matchWinScore) << "client " << i << " about " << j;
                EXPECT_EQ(seen->losescore, gm(j)->matchLostScore) << "client " << i << " about " << j;
            }
        }
    }
};

enum class When { InRoundAsDefender, InRoundAsAttacker, InReadyCountdown, InPause };
enum class How { Leaves, Drops };

struct HandOver {
    When when;
    How how;
    const char* name;
};

class MasterHandOver : public ::testing::TestWithParam<HandOver> {};

TEST_P(MasterHandOver, TheNewMasterKeepsTheClockAndTheMatchCompletes) {
    constexpr int kRoundSeconds = 12;
    MatchFixture f(4, kRoundSeconds);
    ASSERT_TRUE(f.ok);
    Players p{f, {0, 1, 2, 3}};
    const HandOver c = GetParam();
    ASSERT_TRUE(f.m().client(0).IsMasterClient());

    // Reach the moment, round by round.
    int rounds = 0;
    bool masterAttacks = false;
    for (;;) {
        ASSERT_TRUE(p.RunToRoundStart()) << "round " << rounds + 1;
        ++rounds;
        masterAttacks = p.Attacker() == 0;
        bool wanted = c.when == When::InRoundAsAttacker ? masterAttacks : !masterAttacks;
        if (wanted || rounds == 4) break;
        ASSERT_TRUE(p.RunToRoundEnd());
    }
    ASSERT_EQ(masterAttacks, c.when == When::InRoundAsAttacker) << "no round with the wanted Attacker";
    if (c.when == When::InPause || c.when == When::InReadyCountdown) {
        ASSERT_LT(rounds, 4);
        ASSERT_TRUE(p.RunToRoundEnd());
        f.m().Step(c.when == When::InPause ? 150 : 50 * 10 + 150);  // 3 s into the pause, or of the countdown
        ASSERT_EQ(p.gm(1)->phase, c.when == When::InPause ? MatchPhase::Pause : MatchPhase::Ready);
    } else {
        f.m().Step(50 * 4);  // four seconds into the round
    }
    int roundAtLeave = p.gm(1)->roundNumber;
    bool inRound = c.when == When::InRoundAsDefender || c.when == When::InRoundAsAttacker;
    double startedAt = f.m().elapsed() - (inRound ? 4.0 : 0.0);

    // Leaving gives the seat up; a dropped connection keeps it, and a bot plays the fighter.
    if (c.how == How::Leaves) p.gm(0)->LeaveRoom();
    else f.m().Drop(0);
    p.in.erase(0);
    f.m().Step(5);
    int newMaster = -1;
    for (int i : p.in)
        if (f.m().client(i).IsMasterClient()) newMaster = i;
    ASSERT_GE(newMaster, 1);

    bool roundGoesOn = c.when == When::InRoundAsDefender || (c.when == When::InRoundAsAttacker && c.how == How::Drops);
    if (roundGoesOn) {
        // The round goes on, on the clock the room last saw.
        ASSERT_TRUE(p.RunToRoundEnd(kRoundSeconds));
        double length = f.m().elapsed() - startedAt;
        EXPECT_NEAR(length, kRoundSeconds, 0.25) << "the round ran " << length << " s";
        for (int i : p.in) EXPECT_EQ(p.gm(i)->lastRoundEnd, RoundEnd::Clock) << i;
    } else if (c.when == When::InRoundAsAttacker) {
        // Without its Attacker the round ends at once, by the leave.
        for (int i : p.in) {
            EXPECT_EQ(p.gm(i)->roundNumber, roundAtLeave + 1) << i;
            EXPECT_EQ(p.gm(i)->lastRoundEnd, RoundEnd::Leave) << i;
        }
    }
    // The next rounds run on the new master's clock, for their whole length.
    while (!p.gm(newMaster)->final_round) {
        ASSERT_TRUE(p.RunToRoundStart(30)) << "after round " << p.gm(newMaster)->roundNumber - 1;
        double begun = f.m().elapsed();
        ASSERT_TRUE(p.RunToRoundEnd(kRoundSeconds + 2));
        EXPECT_NEAR(f.m().elapsed() - begun, kRoundSeconds, 0.1);
    }
    ASSERT_TRUE(p.RunToMatchEnd(5));
    // Everybody who stayed attacked once; the leaver's finished rounds count as played.
    for (int i : p.in) {
        EXPECT_TRUE(f.m().ownFighter(i)->roleComplete) << i;
        EXPECT_EQ(p.gm(i)->roundNumber, p.gm(newMaster)->roundNumber) << i;
    }
    int played = p.gm(newMaster)->roundNumber;
    p.ExpectAgreement(played);
    if (c.how == How::Drops) {
        // The bot played the dropped fighter to the end: it attacked too, every client holds
        // the same scores for it, and the result panel says a bot played for them.
        EXPECT_EQ(played, 4);
        PlayerStats* dropped = nullptr;
        for (GameObject* g : f.m().world(newMaster).FindGameObjectsWithTag("Player"))
            if (auto* s = g->GetComponent<PlayerStats>(); s && s->identity()->ownerActor == 1) dropped = s;
        ASSERT_NE(dropped, nullptr);
        EXPECT_TRUE(dropped->roleComplete);
        EXPECT_EQ(dropped->winscore + dropped->losescore, 4);
        for (int i : p.in) {
            PlayerStats* seen = nullptr;
            for (GameObject* g : f.m().world(i).FindGameObjectsWithTag("Player"))
                if (auto* s = g->GetComponent<PlayerStats>(); s && s->identity()->ownerActor == 1) seen = s;
            ASSERT_NE(seen, nullptr) << i;
            EXPECT_EQ(seen->winscore, dropped->winscore) << i;
            EXPECT_EQ(seen->losescore, dropped->losescore) << i;
        }
        f.m().Step(250);  // the boards fill 4 s after the match
        for (int i : p.in)
            EXPECT_EQ(p.gm(i)->StandInNote->text, "A bot played for " + dropped->playerName + " after they dropped out") << i;
    } else {
        EXPECT_GE(played, 3);
        EXPECT_LE(played, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMoment, MasterHandOver,
    ::testing::Values(HandOver{When::InRoundAsDefender, How::Leaves, "DefenderLeavesInRound"},
                      HandOver{When::InRoundAsDefender, How::Drops, "DefenderDropsInRound"},
                      HandOver{When::InRoundAsAttacker, How::Leaves, "AttackerLeavesInRound"},
                      HandOver{When::InRoundAsAttacker, How::Drops, "AttackerDropsInRound"},
                      HandOver{When::InReadyCountdown, How::Leaves, "LeavesInReadyCountdown"},
                      HandOver{When::InReadyCountdown, How::Drops, "DropsInReadyCountdown"},
                      HandOver{When::InPause, How::Leaves, "LeavesInPause"},
                      HandOver{When::InPause, How::Drops, "DropsInPause"}),
    [](const ::testing::TestParamInfo<HandOver>& info) { return std::string(info.param.name); });

TEST(MatchRounds, ReadyCountdownGoesOnFromTheLastNumberUnderANewMaster) {
    MatchFixture f(3, 12);
    ASSERT_TRUE(f.ok);
    Players p{f, {0, 1, 2}};
    ASSERT_TRUE(p.RunToRoundStart());
    ASSERT_TRUE(p.RunToRoundEnd());
    ASSERT_TRUE(f.m().RunUntil([&] { return p.gm(1)->phase == MatchPhase::Ready && p.gm(1)->timeToStartMatch == 6; }, 30));
    f.m().Drop(0);
    p.in.erase(0);
    f.m().Step(2);
    // The next number comes a second after the last one, not ten seconds after the hand-over.
    double from = f.m().elapsed();
    ASSERT_TRUE(p.RunToRoundStart(10));
    EXPECT_NEAR(f.m().elapsed() - from, 6, 1.1);
}

// A fall that lands in the last frames of a round, while the master sees the calls late: the
// master's clock ends the round before the fall reaches it. Every client must end the round once,
// score the same result, and not count the fall against the next round.
TEST(MatchRounds, AFallAsTheClockRunsOutIsScoredTheSameEverywhereAndNotCountedLater) {
    for (int players : {2, 3}) {
        SCOPED_TRACE(std::to_string(players) + " players");
        MatchFixture f(players, 10);
        ASSERT_TRUE(f.ok);
        Players p{f, {}};
        for (int i = 0; i < players; ++i) p.in.insert(i);
        // Find a round whose Attacker is not the master, so that the fall and the end have
        // three different senders at most and the master is only a referee.
        ASSERT_TRUE(p.RunToRoundStart());
        int attacker = p.Attacker();
        int victim = -1;
        for (int i = 1; i < players; ++i)
            if (i != attacker) victim = i;
        ASSERT_GE(victim, 1);
        ASSERT_TRUE(f.m().RunUntil([&] { return p.gm(0)->countdownTime < 0.1f; }, 15));
        f.m().hub().SetDeliveryDelay(f.m().client(0), 20);  // the master hears everything 20 frames late
        f.Kill(attacker, victim);
        ASSERT_TRUE(f.m().ownFighter(victim)->playerCon->dead);
        ASSERT_TRUE(p.RunToRoundEnd(2));
        f.m().Step(40);  // the late fall reaches the master in the pause
        f.m().hub().SetDeliveryDelay(f.m().client(0), 0);
        f.m().Step(5);
        for (int i : p.in) {
            EXPECT_EQ(p.gm(i)->roundNumber, 2) << i;
            EXPECT_EQ(p.gm(i)->lastRoundEnd, RoundEnd::Clock) << i;
            EXPECT_TRUE(p.gm(i)->fallen.empty()) << i;
            EXPECT_EQ(p.gm(i)->alivePlayers, players) << i;
        }
        EXPECT_TRUE(f.m().world(0).log().Contains("came after that round ended; not counted"));
        // The fall came too late: the victim survived the round on every client.
        EXPECT_EQ(p.gm(victim)->matchSurviveScore, 1);
        EXPECT_EQ(p.gm(attacker)->matchKillScore, 0);
        EXPECT_EQ(p.gm(attacker)->matchLostScore, 1);
        p.ExpectAgreement(1);
        // The match still plays out, once per round.
        ASSERT_TRUE(p.RunToMatchEnd(players * 35.0));
        p.ExpectAgreement(players);
    }
}

TEST(MatchRounds, ARoundEndForAnotherRoundOrWithGarbageIsHandledSafely) {
    MatchFixture f(2, 10);
    ASSERT_TRUE(f.ok);
    Players p{f, {0, 1}};
    ASSERT_TRUE(p.RunToRoundStart());
    net::NetworkIdentity* id = p.gm(0)->identity();
    // Only the master ends rounds; a stale end (round 0) and a fall that names another round
    // change nothing.
    p.gm(1)->identity()->RPC("EndRound", net::Delivery::All, 1, 1, std::string(), false);
    id->RPC("EndRound", net::Delivery::All, 0, 1, std::string(), false);
    id->RPC("UpdateLives", net::Delivery::All, 1, 7, f.m().ownFighter(1)->identity()->viewId);
    f.m().Step(2);
    for (int i : p.in) {
        EXPECT_EQ(p.gm(i)->roundNumber, 1) << i;
        EXPECT_TRUE(p.gm(i)->startmatch) << i;
        EXPECT_TRUE(p.gm(i)->fallen.empty()) << i;
    }
    // An end of the running round whose list is garbage still ends it once, with what reads.
    id->RPC("EndRound", net::Delivery::All, 1, 99, std::string("12x,,-3,abc"), false);
    f.m().Step(2);
    for (int i : p.in) {
        EXPECT_EQ(p.gm(i)->roundNumber, 2) << i;
        EXPECT_EQ(p.gm(i)->lastRoundEnd, RoundEnd::None) << i;
    }
    EXPECT_TRUE(f.m().world(0).log().Contains("only the room's master ends rounds"));
    EXPECT_TRUE(f.m().world(0).log().Contains("that is no view id; skipped"));
    EXPECT_TRUE(f.m().world(0).log().Contains("round end of unknown kind 99"));
}

// A player whose connection drops comes back into its own fighter; meanwhile the master's bot
// plays it. `outage` is how long the room service is out of its reach.
struct Comeback {
    int seatSeconds;
    double outage;
    bool comesBack;
};

class Rejoin : public ::testing::TestWithParam<Comeback> {};

/// Client `i`'s copy of the fighter of `actor` (which may be away).
PlayerStats* ByActor(MatchFixture& f, int i, int actor) {
    for (GameObject* g : f.m().world(i).FindGameObjectsWithTag("Player"))
        if (auto* s = g->GetComponent<PlayerStats>(); s && s->identity() && s->identity()->ownerActor == actor) return s;
    return nullptr;
}

TEST_P(Rejoin, ADroppedPlayerComesBackWithinItsSeatTimeOrTheBotPlaysOn) {
    const Comeback c = GetParam();
    bots::LocalMatchOptions o;
    o.players = 4;
    o.matchSeconds = 12;
    o.seatSeconds = c.seatSeconds;
    MatchFixture f(o);
    ASSERT_TRUE(f.ok);
    Players p{f, {0, 1, 2, 3}};
    ASSERT_TRUE(p.RunToRoundStart());
    f.m().Step(100);
    const int gone = 2;
    const int actor = f.m().client(gone).LocalActor();
    const int view = f.m().ownFighter(gone)->identity()->viewId;
    auto* standIn = f.m().world(0).GetSystem<bots::TakeoverBots>();
    ASSERT_NE(standIn, nullptr);

    f.m().hub().SetReachable(false);
    f.m().CutConnection(gone);
    f.m().Step(50);
    // The master's bot plays the fighter through controls of its own; every other client knows.
    EXPECT_EQ(standIn->playing(), 1);
    PlayerStats* runByBot = ByActor(f, 0, actor);
    ASSERT_NE(runByBot, nullptr);
    EXPECT_TRUE(runByBot->identity()->isMine());
    EXPECT_FALSE(runByBot->isMyself);
    for (int i : {0, 1, 3}) EXPECT_EQ(p.gm(i)->standInActors, std::vector<int>{actor}) << i;
    Vec3 before = runByBot->transform().position();
    f.m().Step(static_cast<int>(c.outage / 0.02));
    f.m().hub().SetReachable(true);
    double moved = Distance(before, ByActor(f, 1, actor)->transform().position());

    if (c.comesBack) {
        // Where the bot had the fighter in the last frame before its player was back.
        Vec3 leftBy = ByActor(f, 0, actor)->transform().position();
        ASSERT_TRUE(f.m().RunUntil(
            [&] {
                bool back = f.m().client(gone).InRoom() && f.m().manager(gone) && f.m().manager(gone)->introComplete &&
                            f.m().ownFighter(gone);
                if (!back) leftBy = ByActor(f, 0, actor)->transform().position();
                return back;
            },
            10));
        // It comes back where the bot left it, not where it once came into the arena.
        EXPECT_LT(Distance(f.m().ownFighter(gone)->transform().position(), leftBy), 0.5);
        f.m().Step(10);
        // Same actor, same fighter, its own again; the bot let go.
        EXPECT_EQ(f.m().client(gone).LocalActor(), actor);
        EXPECT_EQ(f.m().ownFighter(gone)->identity()->viewId, view);
        EXPECT_TRUE(f.m().ownFighter(gone)->isMyself);
        EXPECT_EQ(standIn->playing(), 0);
        EXPECT_FALSE(ByActor(f, 0, actor)->identity()->isMine());
        EXPECT_EQ(p.gm(gone)->roundNumber, p.gm(0)->roundNumber);
        EXPECT_TRUE(f.m().world(gone).log().Contains("back in the match"));
    } else {
        ASSERT_TRUE(f.m().RunUntil([&] { return f.m().world(gone).activeScene() == "Main"; }, 30));
        EXPECT_TRUE(f.m().world(gone).log().Contains("its seat was kept for " + std::to_string(c.seatSeconds) +
                                                     " s and the time ran out"));
        p.in.erase(gone);
        EXPECT_EQ(standIn->playing(), 1);  // the bot plays on for the rest of the match
    }
    EXPECT_GT(moved, 0.5) << "the bot never moved the fighter";
    ASSERT_TRUE(p.RunToMatchEnd(4 * 40.0));
    p.ExpectAgreement(4);
    EXPECT_TRUE(ByActor(f, 0, actor)->roleComplete);  // it attacked in its turn, bot or not
    if (!c.comesBack) {
        // In its turn the bot fought it out with the fighter's own attack controls.
        auto* attack = ByActor(f, 0, actor)->gameObject().GetComponent<AttackController>();
        ASSERT_NE(attack, nullptr);
        EXPECT_GT(attack->blowsStarted, 0);
        EXPECT_EQ(attack->FistBtn->gameObject().name(), "Stand-in fist");
    }

    // Once the match is over, nobody comes back into it.
    auto late = f.m().hub().CreateClient();
    struct Refusals : platform::RoomListener {
        bool connected = false;
        std::string refused;
        void OnConnectedToMaster() override { connected = true; }
        void OnJoinRoomFailed(platform::RoomError, const std::string& m) override { refused = m; }
    } events;
    late->SetListener(&events);
    late->Connect("again", f.m().client(0).SessionTicket());
    for (int k = 0; k < 5 && !events.connected; ++k) late->Service();
    late->RejoinRoom(f.m().client(0).Ticket());
    for (int k = 0; k < 5 && events.refused.empty(); ++k) late->Service();
    EXPECT_NE(events.refused.find("is in room"), std::string::npos) << events.refused;  // a second seat-taker
    // A player who drops after the end finds no seat: the master closed them with the match.
    platform::RejoinTicket ticket = f.m().client(1).Ticket();
    auto again = f.m().hub().CreateClient();
    again->SetListener(&events);
    f.m().CutConnection(1);
    f.m().Step(5);
    events.connected = false;
    again->Connect("again", f.m().client(1).SessionTicket());
    for (int k = 0; k < 5 && !events.connected; ++k) again->Service();
    events.refused.clear();
    again->RejoinRoom(ticket);
    for (int k = 0; k < 5 && events.refused.empty(); ++k) again->Service();
    EXPECT_NE(events.refused.find("the match in that room is over"), std::string::npos) << events.refused;
    // The room is unaffected: the others are still in it, with their fighters.
    EXPECT_TRUE(f.m().client(0).InRoom());
    EXPECT_NE(f.m().ownFighter(0), nullptr);
}

TEST(StandIn, ADroppedDefendersBotUsesItsPowerWhenTheAttackerComesClose) {
    bots::LocalMatchOptions o;
    o.players = 3;
    o.matchSeconds = 30;
    MatchFixture f(o);
    ASSERT_TRUE(f.ok);
    Players p{f, {0, 1, 2}};
    ASSERT_TRUE(p.RunToRoundStart());
    const int attacker = p.Attacker();
    ASSERT_GE(attacker, 0);
    const int gone = attacker == 1 ? 2 : 1;
    const int actor = f.m().client(gone).LocalActor();
    f.m().hub().SetReachable(false);
    f.m().CutConnection(gone);
    ASSERT_TRUE(f.m().RunUntil([&] { return f.m().world(0).GetSystem<bots::TakeoverBots>()->playing() == 1; }, 1));
    PlayerStats* standIn = ByActor(f, 0, actor);
    ASSERT_NE(standIn, nullptr);
    auto* power = standIn->gameObject().GetComponent<DefenderController>();
    ASSERT_NE(power, nullptr);
    ASSERT_NE(power->Dbutton, nullptr);
    EXPECT_EQ(power->BlockedReason(), "ready");
    auto uses = [&] {
        int n = 0;
        for (int k : power->used) n += k;
        return n;
    };
    ASSERT_EQ(uses(), 0);
    p.gm(0)->fillTime = 5;  // the master's recharge time, short for the test
    // The Attacker steps up to the fighter the bot plays.
    f.m().ownFighter(attacker)->playerCon->PlaceAt(standIn->transform().position() + Vec3{1.5f, 0, 0});
    ASSERT_TRUE(f.m().RunUntil([&] { return uses() > 0; }, 2)) << power->BlockedReason();
    // The master recharges it as it recharges its own fighter's power.
    EXPECT_FALSE(power->recharged);
    ASSERT_TRUE(f.m().RunUntil([&] { return power->recharged; }, 7));
    EXPECT_EQ(standIn->playerRole, "Defender");
}

INSTANTIATE_TEST_SUITE_P(WithinAndAfterTheSeatTime, Rejoin,
                         ::testing::Values(Comeback{60, 5.0, true}, Comeback{3, 8.0, false}),
                         [](const ::testing::TestParamInfo<Comeback>& info) {
                             return std::string(info.param.comesBack ? "ComesBackWithin" : "TooLate");
                         });

}  // namespace
}  // namespace vantrel::game
