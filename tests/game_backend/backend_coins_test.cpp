// Coin flows and referral codes of the backend component against the embedded backend.

#include "game_backend/game_backend_fixture.h"

#include <deque>

#include "lobby/lobby_fixture.h"
#include "room/room_test_support.h"
#include "services/room/in_process_hub.h"

namespace vantrel::testing {
namespace {

using game::BackendManager;

class BackendManagerCoins : public GameBackendTest {
protected:
    /// A guest in the menu with the starting 250 coins paid and known.
    std::unique_ptr<TestClient> Player(const std::string& device) {
        auto c = MakeClient(Device(device));
        EXPECT_TRUE(LoginAsGuest(*c));
        EXPECT_TRUE(RunUntil(*c->world, [&] { return StoredBalance(*c) == 250; }));
        Settle(*c);
        EXPECT_EQ(c->backend()->player_coins, 250);
        return c;
    }
    static bool LogHas(const TestClient& c, const std::string& text) { return c.world->log().Contains(text); }
};

TEST_F(BackendManagerCoins, ADailyClaimCompletesOnlyWhileItIsTheLatestCoinCall) {
    for (const bool feeBeforeTheAnswer : {false, true}) {
        SCOPED_TRACE(feeBeforeTheAnswer ? "entry fee paid before the claim's answer" : "claim alone");
        auto c = Player(feeBeforeTheAnswer ? "fee-phone" : "claim-phone");
        auto* panel = c->world->CreateObject("DailyRewards")->AddComponent<RecordingRewardsPanel>();
        BackendManager* b = c->backend();
        b->rewardDate = 17;
        b->rewardCounter = 2;
        b->UpdateVirtualCurrency(0, "DAILY", 0);
        if (feeBeforeTheAnswer) b->UpdateVirtualCurrency(1, "", 50);
        const int expected = 250 + 100 - (feeBeforeTheAnswer ? 50 : 0);
        ASSERT_TRUE(RunUntil(*c->world, [&] { return StoredBalance(*c) == expected; }));
        ASSERT_TRUE(BalanceBecomes(*c, expected));
        Settle(*c);
        if (feeBeforeTheAnswer) {
            EXPECT_TRUE(panel->told.empty());
            EXPECT_EQ(b->rewardStatus, 0);
            EXPECT_EQ(c->calls->Count("UpdateUserData"), 2);  // only the set-up's two writes
        } else {
            EXPECT_EQ(panel->told, std::vector<std::string>{"claimed"});
            EXPECT_EQ(b->rewardStatus, 1);
            EXPECT_EQ(c->world->Instance<game::GameSystem>()->rewardStat, 1);
            EXPECT_EQ(c->world->Instance<game::GameSystem>()->rewardDay, 17);
            ASSERT_TRUE(RunUntil(*c->world, [&] {
                return StoredUserData(*c)["PlayerStatistics"].find("\"PlayerRewardDay\":17,\"PlayerRewardCounter\":2,"
                                                                  "\"PlayerRewardStatus\":1") != std::string::npos;
            }));
        }
    }
}

TEST_F(BackendManagerCoins, ASubtractionBeyondTheBalanceIsRefusedAndChangesNothing) {
    auto c = Player("spender");
    BackendManager* b = c->backend();
    b->UpdateVirtualCurrency(1, "", 250);
    ASSERT_TRUE(RunUntil(*c->world, [&] { return StoredBalance(*c) == 0; }));
    ASSERT_TRUE(BalanceBecomes(*c, 0));
    b->UpdateVirtualCurrency(1, "", 50);
    ASSERT_TRUE(RunUntil(*c->world, [&] { return LogHas(*c, "Error subtracting coins"); }));
    EXPECT_EQ(StoredBalance(*c), 0);
    EXPECT_EQ(b->player_coins, 0);
    EXPECT_EQ(b->packtype, "");
}

TEST_F(BackendManagerCoins, TwoRefundsInFlightAtOnceAreBothCounted) {
    auto c = Player("refunder");
    BackendManager* b = c->backend();
    b->UpdateVirtualCurrency(1, "", 50);
    b->UpdateVirtualCurrency(1, "", 30);
    ASSERT_TRUE(RunUntil(*c->world, [&] { return StoredBalance(*c) == 170; }));
    b->RefundCoins(50);
    b->RefundCoins(30);
    ASSERT_TRUE(RunUntil(*c->world, [&] { return StoredBalance(*c) == 250; }));
    ASSERT_TRUE(BalanceBecomes(*c, 250));
    // A third refund finds nothing left to give back.
    b->RefundCoins(10);
    ASSERT_TRUE(RunUntil(*c->world, [&] { return LogHas(*c, "only 0 of the coins spent in the last 30 minutes are not yet refunded"); }));
    EXPECT_EQ(StoredBalance(*c), 250);
}

TEST_F(BackendManagerCoins, ARefundAskedBeforeTheFeeIsAnsweredWaitsForIt) {
    // Leaving right after paying: the refund must not reach the backend before the fee it gives
    // back, or the backend finds nothing to refund and the fee is lost.
    auto c = Player("hasty");
    BackendManager* b = c->backend();
    b->UpdateVirtualCurrency(1, "", 50);
    b->UpdateVirtualCurrency(1, "", 30);
    b->RefundCoins(80);
    EXPECT_EQ(c->calls->Count("AddUserVirtualCurrency"), 0) << "sent before the fee was answered";
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->calls->Count("AddUserVirtualCurrency") == 1; }));
    ASSERT_TRUE(RunUntil(*c->world, [&] { return LogHas(*c, "refund of 80 credited"); }));
    EXPECT_EQ(StoredBalance(*c), 250);
    ASSERT_TRUE(BalanceBecomes(*c, 250));
}

TEST_F(BackendManagerCoins, AMatchRewardIsCreditedWithoutFetchingTheBalance) {
    auto c = Player("winner");
    BackendManager* b = c->backend();
    const int fetchesBefore = c->calls->Count("GetUserInventory");
    b->MatchReward(140);
    ASSERT_TRUE(RunUntil(*c->world, [&] { return StoredBalance(*c) == 390; }));
    Settle(*c);
    EXPECT_EQ(c->calls->Count("GetUserInventory"), fetchesBefore);
    EXPECT_EQ(b->player_coins, 250);  // the profile raised its own balance already
}

TEST_F(BackendManagerCoins, ReferralCodesOfOneselfOrUsedTwiceAreRejected) {
    auto ann = Player("ann-phone");
    auto bob = Player("bob-phone");
    auto cid = Player("cid-phone");
    const auto redeem = [&](TestClient& who, const std::string& code) {
        auto* profile = who.world->Instance<game::GameSystem>();
        profile->result_msg = who.world->CreateObject("ResultMsg")->AddComponent<Text>();
        who.backend()->RedeemReferralCode(code);
        EXPECT_TRUE(RunUntil(*who.world, [&] { return !profile->result_msg->text.empty(); }));
        return profile->result_msg->text;
    };
    EXPECT_EQ(redeem(*ann, ann->backend()->backendID), "Invalid Code!");
    EXPECT_EQ(ann->backend()->player_coins, 250);

    EXPECT_EQ(redeem(*bob, ann->backend()->backendID), "Referral Applied Successfully!");
    EXPECT_EQ(bob->backend()->player_coins, 500);
    EXPECT_EQ(bob->world->Instance<game::GameSystem>()->playerCoins, 500);
    EXPECT_EQ(redeem(*bob, cid->backend()->backendID), "Invalid Code!");
    EXPECT_EQ(redeem(*bob, ann->backend()->backendID), "Invalid Code!");
    EXPECT_EQ(StoredBalance(*bob), 500);
}

// A match won while away ------------------------------------------------------------------------

/// Ann's account wins a match on another connection and is away at its end (its seat kept); when
/// Ann's game logs in to the rooms again it is handed the kept result and claims the reward and
/// the match's statistics with it, which the backend pays and counts once.
TEST(KeptMatchResult, TheGameClaimsTheRewardAndTheStatisticsOfAMatchWonWhileAwayOnce) {
    room::test::RecordingListener heard;  // outlives the game that tells it
    LobbyFixture f(3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.EnterLobby(i, "P" + std::to_string(i)));
    const int before = f.Balance(0);
    backend::Store& store = f.m().backendService()->GetStore();
    const std::string ann = f.backend(0)->backendID;
    const auto statistics = [&] {
        auto read = store.GetStatistics(ann);
        EXPECT_TRUE(read);
        return read ? read.Value() : std::map<std::string, std::int64_t>{};
    };
    // Ann's account has played before: its backend statistics are not zero, and the game's
    // copies count less than the backend does (the rounds it missed are not in them).
    ASSERT_TRUE(store.UpdateStatistics(ann, {{"Wins", 4}, {"TotalKills", 9}, {"Survivals", 2}}, 1, {}));
    const auto earlier = statistics();
    room::InProcessRoomHub& hub = f.m().hub();
    struct Seat {
        std::unique_ptr<platform::RoomClient> client;
        room::test::RecordingListener events;
    };
    std::deque<Seat> seats;
    for (int i : {1, 0, 2}) {  // actors 1 (the master), 2 (Ann's account) and 3
        Seat& s = seats.emplace_back();
        s.client = hub.CreateClient();
        s.client->SetListener(&s.events);
        s.client->Connect("Seat" + std::to_string(i), f.backend(i)->SessionTicket());
    }
    auto step = [&] {
        for (int k = 0; k < 3; ++k)
            for (Seat& s : seats) s.client->Service();
    };
    step();
    platform::RoomOptions options;
    options.playerTtlMs = 60000;
    seats[0].client->CreateRoom("Won Away", options);
    step();
    seats[1].client->JoinRoom("Won Away", "");
    seats[2].client->JoinRoom("Won Away", "");
    step();
    seats[0].client->LoadRoomScene("Map2");
    for (Seat& s : seats) room::test::match_calls::MakeFighter(*s.client);
    step();
    room::test::match_calls::StartRound(*seats[0].client, {1, 2, 3}, 2);
    seats[0].client->SendRemoteCall(room::test::match_calls::Fall(1, 1));
    seats[2].client->SendRemoteCall(room::test::match_calls::Fall(3, 1));
    step();
    hub.DropConnection(*seats[1].client);
    step();
    seats[0].client->SendRemoteCall(room::test::match_calls::EndMatch(1, "1001,3001"));
    step();
    ASSERT_EQ(hub.Stats().keptResults, 1u);

    // Ann's own game: its room connection drops, the lobby connects again and is handed it.
    f.session(0).AddCallbackTarget(&heard);
    hub.DropConnection(*f.session(0).client());
    ASSERT_TRUE(f.Run([&] { return !heard.results.empty(); }, 10));
    EXPECT_TRUE(heard.results[0].second);
    EXPECT_EQ(f.session(0).MatchResult(), platform::SignedMatchResult{}) << "not the current match's";
    const int reward = 3 * 50 * 70 / 100;
    ASSERT_TRUE(f.Run([&] { return f.Balance(0) == before + reward; }, 10)) << f.Balance(0) << " from " << before;
    // The match it won while away counts in its statistics: one win, two Defenders felled.
    const std::map<std::string, std::int64_t> counted{{"Wins", 5}, {"TotalKills", 11}, {"Survivals", 2}};
    ASSERT_TRUE(f.Run([&] { return statistics() == counted; }, 10)) << ::testing::PrintToString(statistics());
    EXPECT_EQ(earlier.at("Wins"), 4);
    ASSERT_TRUE(f.Run([&] { return f.profile(0)->MatchWins == 5; }, 5)) << "the profile shows what the backend counts";
    EXPECT_EQ(f.profile(0)->playerKills, 11);
    EXPECT_EQ(f.backend(0)->player_wins, 5);
    // Once: claiming the same result again pays nothing more and counts nothing more.
    EXPECT_EQ(f.backend(0)->ClaimKeptMatchResult(heard.results[0].first), reward);
    f.m().Step(60);
    EXPECT_EQ(f.Balance(0), before + reward);
    EXPECT_EQ(statistics(), counted);
    f.session(0).RemoveCallbackTarget(&heard);
}

}  // namespace
}  // namespace vantrel::testing
