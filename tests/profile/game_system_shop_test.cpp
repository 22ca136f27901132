// The upgrade shop and coin spending of the profile, on the embedded backend: what a step
// costs, what the balance shows, what the backend holds, and what a restart keeps.

#include "profile/menu_fixture.h"

namespace vantrel::testing {
namespace {

using game::UpgradeKind;

class UpgradeShop : public MenuTest {
protected:
    static bool Lit(const game::GameSystem& gs, UpgradeKind kind, int k) {
        Image* image = gs.upgradeBlocks[static_cast<std::size_t>(kind)][static_cast<std::size_t>(k)].Get(gs.world());
        return image && image->color == Color{1, 1, 1, 1};
    }
    static std::string Price(const game::GameSystem& gs, UpgradeKind kind) {
        Text* t = gs.upgradeCoins[static_cast<std::size_t>(kind)].Get(gs.world());
        return t ? t->text : "";
    }
};

TEST_F(UpgradeShop, TwoStepsInOneFrameSpendExactlyAndOutliveARestart) {
    TempFolder folder;
    ClientOptions device = Device("shop-device");
    device.settingsFile = folder.path() / "settings.json";
    device.credentialFile = folder.path() / "credentials.bin";
    device.credentialKeyFile = folder.path() / "credentials.key";
    {
        auto c = MakeClient(device);
        ASSERT_TRUE(EnterMenu(*c));
        game::GameSystem& gs = *Profile(*c);
        ASSERT_EQ(gs.playerCoins, 250);
        EXPECT_EQ(Price(gs, UpgradeKind::Strength), "+ 75 coins");
        // Two clicks before any answer: the second sees the balance the first left.
        gs.IncrementBar("strength");
        gs.IncrementBar("strength");
        EXPECT_FLOAT_EQ(gs.playerHealth, 120);
        EXPECT_EQ(gs.playerCoins, 75);
        EXPECT_EQ(gs.coinSpent, 175);
        EXPECT_EQ(c->Find<Text>("MenuCoins")->text, "75");  // at once on the main menu
        EXPECT_TRUE(Lit(gs, UpgradeKind::Strength, 2));
        EXPECT_FALSE(Lit(gs, UpgradeKind::Strength, 3));
        EXPECT_EQ(Price(gs, UpgradeKind::Strength), "+ 150 coins");
        ASSERT_TRUE(Settle(*c));
        EXPECT_EQ(StoredBalance(*c), 75);
        EXPECT_EQ(c->backend()->player_coins, 75);

        // Above the balance: the message shows for 2 s and nothing is spent.
        gs.IncrementBar("strength");
        Text* message = gs.coinsmessage1.Get(*c->world);
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->gameObject().activeSelf());
        EXPECT_FLOAT_EQ(gs.playerHealth, 120);
        RunFor(*c->world, 2.2);
        EXPECT_FALSE(message->gameObject().activeSelf());
        EXPECT_EQ(StoredBalance(*c), 75);
        EXPECT_EQ(c->calls->Count("SubtractUserVirtualCurrency"), 2);
    }
    // The game starts again on the same device: the bought steps wait for their match.
    auto again = MakeClient(device);
    again->world->LoadScene("Login");
    ASSERT_TRUE(RunUntil(*again->world, [&] { return InMenu(*again); }));  // logs itself in
    again->world->Frame(kFrame);
    ASSERT_TRUE(Settle(*again));
    game::GameSystem& gs = *Profile(*again);
    EXPECT_FLOAT_EQ(gs.playerHealth, 120);
    EXPECT_TRUE(Lit(gs, UpgradeKind::Strength, 2));
    EXPECT_EQ(gs.playerCoins, 75);
}

TEST_F(UpgradeShop, TheScanBuysTheFirstAffordableStepAndShowsEveryUnaffordableOne) {
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::GameSystem& gs = *Profile(*c);
    struct Case {
        const char* type;
        std::vector<int> coinUse;
        int coins;
        float before, after;
        int spent;
        bool message;
    };
    // Tables of the tuning: health 100, 110, 120 ...; recharge 40, 37, 34 ...; power uses 1 .. 10.
    const Case cases[] = {
        {"strength", {10, 50, 30, 30, 30, 30, 30, 30, 30, 30, 30}, 40, 100, 120, 30, true},
        {"recharge", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, 100, 40, 37, 20, false},
        // The scan of power uses starts at the fourth entry: 2 and 3 are never sold.
        {"powercount", {5, 5, 5, 60, 70, 80, 90, 100, 110, 120, 130}, 100, 1, 4, 60, false},
        {"powercount", {5, 5, 5, 60, 70, 80, 90, 100, 110, 120, 130}, 50, 1, 1, 0, true},
        {"nonsense", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 100, 0, 0, 0, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.type) + " with " + std::to_string(t.coins) + " coins");
        gs.coinUse = t.coinUse;
        gs.playerHealth = 100;
        gs.rechargeTime = 40;
        gs.powerCount = 1;
        gs.coinSpent = 0;
        gs.playerCoins = t.coins;
        gs.coinsmessage1.Get(*c->world)->gameObject().SetActive(false);
        gs.coinsmessage2.Get(*c->world)->gameObject().SetActive(false);
        gs.IncrementBar(t.type);
        const std::string type = t.type;
        const float now = type == "strength" ? gs.playerHealth : type == "recharge" ? gs.rechargeTime
                                                                                  : static_cast<float>(gs.powerCount);
        if (type != "nonsense") EXPECT_FLOAT_EQ(now, t.after);
        EXPECT_EQ(gs.coinSpent, t.spent);
        EXPECT_EQ(gs.playerCoins, t.coins - t.spent);
        const bool shown = gs.coinsmessage1.Get(*c->world)->gameObject().activeSelf() ||
                           gs.coinsmessage2.Get(*c->world)->gameObject().activeSelf();
        EXPECT_EQ(shown, t.message);
    }
    ASSERT_TRUE(Settle(*c));
    EXPECT_EQ(StoredBalance(*c), 250 - 30 - 20 - 60);
}

TEST_F(UpgradeShop, AStepTheBackendRefusesIsUndone) {
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::GameSystem& gs = *Profile(*c);
    // The shown balance is stale and far above the backend's 250: the step costs 650.
    gs.playerCoins = 5000;
    gs.playerDamage = 27;
    gs.IncrementBar("damage");
    EXPECT_EQ(gs.playerDamage, 30);
    ASSERT_TRUE(Settle(*c));
    c->world->Frame(kFrame);
    EXPECT_EQ(gs.playerDamage, 27);
    EXPECT_EQ(gs.coinSpent, 0);
    EXPECT_EQ(gs.upgradesBought, 0);
    EXPECT_EQ(gs.playerCoins, 250);  // the backend's balance replaced the stale one
    EXPECT_EQ(StoredBalance(*c), 250);
    EXPECT_EQ(c->world->settings().GetInt("upgrade_damage_", 0), 9);  // the old level waits, not the refused one
}

TEST_F(UpgradeShop, ARefundGivesEverythingBackAndForgetsTheSteps) {
    auto c = MakeClient();
    ASSERT_TRUE(EnterMenu(*c));
    game::GameSystem& gs = *Profile(*c);
    gs.IncrementBar("speed");
    gs.UpdateCoinData(50, 0);  // an entry fee
    ASSERT_TRUE(Settle(*c));
    EXPECT_EQ(StoredBalance(*c), 250 - 75 - 50);
    gs.RefundSpending();
    ASSERT_TRUE(Settle(*c));
    EXPECT_EQ(StoredBalance(*c), 250);
    EXPECT_EQ(gs.coinSpent, 0);
    EXPECT_FLOAT_EQ(gs.playerSpeed, 6);
    EXPECT_FALSE(c->world->settings().HasKey("upgrade_speed_"));
}

}  // namespace
}  // namespace vantrel::testing
