// Coin flows and referral codes of the backend component against the embedded backend.

#include "game_backend/game_backend_fixture.h"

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

}  // namespace
}  // namespace vantrel::testing
