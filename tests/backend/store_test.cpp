// The store suite: every test runs on SQLite and on PostgreSQL (the latter when VANTREL_TEST_PG
// names a server, as under scripts/with-postgres.sh).

#include "services/backend/store.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "backend/backend_test_support.h"
#include "services/backend/schema.h"
#include "services/backend/security.h"
#include "services/backend/sql.h"

namespace vantrel::backend {
namespace {

using testing::OpenOrFail;
using testing::PostgresTarget;
using testing::SqliteTarget;

// A fixed time in milliseconds. The tests pass times to the store as arguments, so they move time
// by adding to this value and can test a limit to the millisecond without waiting.
constexpr std::int64_t kNow = 1715941230000;

// The fixture opens a fresh store on its target and adds short ways to make a player and to move
// coins. The target outlives the store, so a test can close the store and open it again on the
// same data, with other options if it likes.
template <class Target>
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!Target::Available(&why)) GTEST_SKIP() << why;
        target_ = std::make_unique<Target>();
        store_ = OpenOrFail(*target_);
        ASSERT_TRUE(store_);
    }
    // The store is closed before the target it was opened on is destroyed. Both resets do nothing
    // when SetUp skipped the test before creating them.
    void TearDown() override {
        store_.reset();
        target_.reset();
    }

    // Makes a player through a first login with a custom identity, which is why these players list
    // "custom" among their linked identities. A failure is recorded and gives an empty id.
    std::string NewPlayer(const std::string& customId) {
        auto login = store_->LoginWithIdentity(IdentityKind::Custom, customId, NewPlayerId(), kNow);
        EXPECT_TRUE(login.Ok() && login.Value());
        return login.Ok() && login.Value() ? login.Value()->playerId : "";
    }
    // A player whose coins were not touched yet may have no entry for the currency; that reads as
    // 0 here.
    std::int64_t Balance(const std::string& player) {
        auto balances = store_->GetBalances(player);
        EXPECT_TRUE(balances.Ok());
        const auto it = balances->find("CO");
        return it == balances->end() ? 0 : it->second;
    }
    // Applies one change at kNow. A refusal such as too few funds is a normal outcome with a
    // status, which the caller checks; the expectation here fails just when the store itself
    // reports an error, and then a default outcome is returned.
    CurrencyOutcome Change(const std::string& player, std::int64_t delta,
                           CurrencyRule rule = CurrencyRule::Plain,
                           const std::string& grantKey = "") {
        CurrencyChange change;
        change.playerId = player;
        change.currency = "CO";
        change.delta = delta;
        change.reason = delta < 0 ? "spend" : "grant";
        change.rule = rule;
        change.grantKey = grantKey;
        change.now = kNow;
        auto outcome = store_->ApplyCurrencyChange(change);
        EXPECT_TRUE(outcome.Ok()) << (outcome.Ok() ? "" : outcome.Error().errorMessage);
        return outcome.Ok() ? outcome.Value() : CurrencyOutcome{};
    }

    std::unique_ptr<Target> target_;
    std::unique_ptr<Store> store_;
};

struct TargetNames {
    template <class T>
    static std::string GetName(int) {
        return T::kName;
    }
};
using Targets = ::testing::Types<SqliteTarget, PostgresTarget>;
// Each TYPED_TEST below is built once per target. Within the tests the fixture's members need
// this->, since the base class depends on the type parameter.
TYPED_TEST_SUITE(StoreTest, Targets, TargetNames);

TYPED_TEST(StoreTest, AnIdentityCreatesItsPlayerOnceAndFindsItAfterwards) {
    auto& store = *this->store_;
    auto first =
        store.LoginWithIdentity(IdentityKind::Custom, "device-1", "AAAA000000000001", kNow);
    ASSERT_TRUE(first.Ok() && first.Value());
    EXPECT_TRUE(first.Value()->created);
    auto again =
        store.LoginWithIdentity(IdentityKind::Custom, "device-1", "AAAA000000000002", kNow + 5000);
    ASSERT_TRUE(again.Ok() && again.Value());
    EXPECT_FALSE(again.Value()->created);
    EXPECT_EQ(again.Value()->playerId, "AAAA000000000001");
    EXPECT_EQ(again.Value()->previousLoginAt, kNow);
    // An empty player id asks for a lookup without creating anybody. An unknown identity is then a
    // success without a value, not an error, and the player count below stays at 1.
    auto other = store.LoginWithIdentity(IdentityKind::Facebook, "device-1", "", kNow);
    ASSERT_TRUE(other.Ok());
    EXPECT_FALSE(other.Value()) << "the same text under another kind is another identity";
    EXPECT_EQ(store.CountPlayers().Value(), 1);
}

// Eight threads log in with the same new identity, each offering its own player id. One of the
// offers has to win and the other threads have to receive the winner's id, whichever thread comes
// first.
TYPED_TEST(StoreTest, FirstLoginsOfOneIdentityAtOnceMakeOneAccount) {
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (auto& id : ids) {
        threads.emplace_back([&] {
            auto login =
                this->store_->LoginWithIdentity(IdentityKind::Google, "g-1", NewPlayerId(), kNow);
            // Each thread writes to its own element of a vector that no longer grows, so no lock
            // is needed. A failed login leaves the element empty, which differs from a real id
            // below.
            if (login.Ok() && login.Value()) id = login.Value()->playerId;
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    // Also catches the case in which all logins failed: the ids would be equal, all of them empty,
    // but no player would exist.
    EXPECT_EQ(this->store_->CountPlayers().Value(), 1);
}

TYPED_TEST(StoreTest, RegistrationKeepsEmailsUsernamesAndDisplayNamesUnique) {
    auto& store = *this->store_;
    // An account carries its e-mail and its user name twice: as typed, and in lower case as the
    // key that uniqueness is judged by. The display name has no such key and is compared as it is.
    NewEmailAccount ann{"P000000000000001",
                        "Ann@Example.com",
                        "ann@example.com",
                        "Ann_1",
                        "ann_1",
                        "Ann",
                        "hash-a"};
    ASSERT_EQ(store.RegisterEmailAccount(ann, kNow).Value(), RegisterOutcome::Created);
    struct Case {
        const char* name;
        NewEmailAccount account;
        RegisterOutcome expected;
    };
    // Each refused account clashes with the first one in a single field, so the outcome shows
    // which rule refused it. The last case differs from "Ann" by letter case alone and is created.
    const Case cases[] = {
        {"same e-mail in other letters",
         {"P2", "ANN@example.com", "ann@example.com", "", "", "", "h"},
         RegisterOutcome::EmailTaken},
        {"same user name in other letters",
         {"P3", "b@x.io", "b@x.io", "ANN_1", "ann_1", "", "h"},
         RegisterOutcome::UsernameTaken},
        {"same display name",
         {"P4", "c@x.io", "c@x.io", "", "", "Ann", "h"},
         RegisterOutcome::DisplayNameTaken},
        {"same player id",
         {"P000000000000001", "d@x.io", "d@x.io", "", "", "", "h"},
         RegisterOutcome::PlayerIdTaken},
        {"display name in other letters",
         {"P5", "e@x.io", "e@x.io", "", "", "ann", "h"},
         RegisterOutcome::Created},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.RegisterEmailAccount(c.account, kNow).Value(), c.expected) << c.name;

    const auto credentials = store.FindEmailCredentials("ann@example.com");
    ASSERT_TRUE(credentials.Ok() && credentials.Value());
    EXPECT_EQ(credentials.Value()->playerId, "P000000000000001");
    EXPECT_EQ(credentials.Value()->passwordHash, "hash-a");
    EXPECT_FALSE(store.FindEmailCredentials("nobody@example.com").Value());
    EXPECT_EQ(store.LinkedIdentities("P000000000000001").Value(),
              std::vector<std::string>{"email"});
    // The lookup by e-mail finds the account from capitals, whereas the credentials above were
    // asked for with the lower-case key.
    EXPECT_EQ(store.FindPlayerId(PlayerKey::Email, "ANN@EXAMPLE.COM").Value(), "P000000000000001");
    EXPECT_EQ(store.FindPlayerId(PlayerKey::Username, "ann_1").Value(), "P000000000000001");
}

TYPED_TEST(StoreTest, DisplayNamesAreUniqueExactlyAndStoredAsGiven) {
    auto& store = *this->store_;
    const std::string a = this->NewPlayer("a"), b = this->NewPlayer("b");
    EXPECT_EQ(store.SetDisplayName(a, "Ann").Value(), NameOutcome::Updated);
    EXPECT_EQ(store.SetDisplayName(a, "Ann").Value(), NameOutcome::Updated)
        << "one's own name again";
    EXPECT_EQ(store.SetDisplayName(b, "Ann").Value(), NameOutcome::Taken);
    EXPECT_EQ(store.SetDisplayName(b, "ann").Value(), NameOutcome::Updated)
        << "letter case makes another name";
    EXPECT_EQ(store.SetDisplayName("NOSUCHPLAYER", "Cid").Value(), NameOutcome::NoSuchPlayer);

    // The quote and the statement behind it have to arrive as plain data. The name is read back
    // and found again unchanged, and the count of 2 shows that the players table is still there.
    const std::string injection = "x'); DROP TABLE players;--";
    EXPECT_EQ(store.SetDisplayName(a, injection).Value(), NameOutcome::Updated);
    EXPECT_EQ(store.GetPlayer(a).Value()->displayName, injection);
    EXPECT_EQ(store.FindPlayerId(PlayerKey::DisplayName, injection).Value(), a);
    EXPECT_EQ(store.CountPlayers().Value(), 2);
}

// The calls share their state, so their order matters: fb-1 goes to the first player, and each
// later call meets the link that this one left behind.
TYPED_TEST(StoreTest, LinkingRespectsOtherPlayersUnlessForced) {
    auto& store = *this->store_;
    const std::string a = this->NewPlayer("a"), b = this->NewPlayer("b");
    EXPECT_EQ(store.LinkIdentity(a, IdentityKind::Facebook, "fb-1", false, kNow).Value(),
              LinkOutcome::Linked);
    EXPECT_EQ(store.LinkIdentity(a, IdentityKind::Facebook, "fb-1", false, kNow).Value(),
              LinkOutcome::AlreadyLinked);
    EXPECT_EQ(store.LinkIdentity(b, IdentityKind::Facebook, "fb-1", false, kNow).Value(),
              LinkOutcome::ClaimedByAnother);
    // The identity fb-2 is free, but the player already has one of this kind. A player holds at
    // most one identity of a kind unless the link is forced.
    EXPECT_EQ(store.LinkIdentity(a, IdentityKind::Facebook, "fb-2", false, kNow).Value(),
              LinkOutcome::PlayerHasAnother);
    EXPECT_EQ(store.LinkIdentity(b, IdentityKind::Facebook, "fb-1", true, kNow).Value(),
              LinkOutcome::Linked);
    auto login = store.LoginWithIdentity(IdentityKind::Facebook, "fb-1", "", kNow);
    ASSERT_TRUE(login.Ok() && login.Value());
    EXPECT_EQ(login.Value()->playerId, b) << "a forced link moves the identity";
    // The forced link took the identity away from its former owner, who keeps the custom one and
    // can still log in with it.
    EXPECT_EQ(store.LinkedIdentities(a).Value(), std::vector<std::string>{"custom"});
    EXPECT_EQ(store.LinkedIdentities(b).Value(), (std::vector<std::string>{"custom", "facebook"}));
}

TYPED_TEST(StoreTest, SessionsExpireAndCanBeEnded) {
    auto& store = *this->store_;
    const std::string a = this->NewPlayer("a");
    ASSERT_TRUE(store.CreateSession("hash-1", a, kNow, kNow + 1000).Ok());
    ASSERT_TRUE(store.CreateSession("hash-2", a, kNow, kNow + 9000).Ok());
    EXPECT_EQ(store.FindSession("hash-1", kNow + 999).Value(), a);
    // The expiry time itself is already outside: a session that ends at +1000 is found at +999 and
    // no longer at +1000.
    EXPECT_FALSE(store.FindSession("hash-1", kNow + 1000).Value());
    EXPECT_FALSE(store.FindSession("unknown", kNow).Value());
    // The purge uses the same limit, so it removes the session that ended at this very moment and
    // leaves the one that runs until +9000.
    EXPECT_EQ(store.PurgeExpiredSessions(kNow + 1000).Value(), 1);
    ASSERT_TRUE(store.DeleteSession("hash-2").Ok());
    EXPECT_FALSE(store.FindSession("hash-2", kNow).Value());
}

// Login and session are one call to the store, so a session cannot be opened for a login that was
// refused. The test goes through creation, registration and both kinds of repeated login, then
// bans the player and tries again.
TYPED_TEST(StoreTest, ALoginOpensItsSessionUnlessThePlayerIsBanned) {
    auto& store = *this->store_;
    auto created = store.LoginWithIdentity(IdentityKind::Custom, "device-1", "AAAA000000000001",
                                           kNow, NewSession{"hash-new", kNow + 9000});
    ASSERT_TRUE(created.Ok() && created.Value());
    EXPECT_TRUE(created.Value()->sessionOpened);
    EXPECT_EQ(created.Value()->player.createdAt, kNow);
    EXPECT_EQ(store.FindSession("hash-new", kNow).Value(), "AAAA000000000001");

    NewEmailAccount ann;
    ann.playerId = "BBBB000000000002";
    ann.email = ann.emailKey = "ann@example.com";
    ann.displayName = "Ann";
    ann.passwordHash = "hash";
    ASSERT_EQ(store.RegisterEmailAccount(ann, kNow, NewSession{"hash-ann", kNow + 9000}).Value(),
              RegisterOutcome::Created);
    EXPECT_EQ(store.FindSession("hash-ann", kNow).Value(), ann.playerId);
    // The same account is sent again, so its player id, its e-mail and its display name all clash
    // at once. The e-mail is the clash that gets reported.
    ASSERT_EQ(store.RegisterEmailAccount(ann, kNow, NewSession{"hash-ann-2", kNow + 9000}).Value(),
              RegisterOutcome::EmailTaken);
    EXPECT_FALSE(store.FindSession("hash-ann-2", kNow).Value()) << "no account, no session";

    // The two ways back in are wrapped in one signature, so that the same checks on sessions and
    // bans run for both.
    struct Case {
        const char* name;
        std::function<Result<std::optional<IdentityLogin>>(const NewSession&, std::int64_t)> login;
        std::string playerId;
    };
    const Case cases[] = {
        {"identity",
         [&](const NewSession& s, std::int64_t at) {
             // The empty player id makes this a pure lookup: the identity was created above and
             // must not be created anew.
             return store.LoginWithIdentity(IdentityKind::Custom, "device-1", "", at, s);
         },
         "AAAA000000000001"},
        {"e-mail",
         [&](const NewSession& s, std::int64_t at) { return store.RecordLogin(ann.playerId, at, s); },
         ann.playerId},
    };
    // Each case runs on a small time line: the first login was at kNow, the next is at +5, the ban
    // at +6 and the refused login at +7.
    for (const Case& c : cases) {
        const auto again = c.login(NewSession{std::string("again-") + c.name, kNow + 9000}, kNow + 5);
        ASSERT_TRUE(again.Ok() && again.Value()) << c.name;
        EXPECT_EQ(again.Value()->previousLoginAt, kNow) << c.name;
        EXPECT_EQ(again.Value()->player.lastLoginAt, kNow + 5) << c.name;
        EXPECT_EQ(again.Value()->player.displayName, c.playerId == ann.playerId ? "Ann" : "")
            << c.name;
        EXPECT_EQ(store.FindSession(std::string("again-") + c.name, kNow).Value(), c.playerId)
            << c.name;

        ASSERT_TRUE(store.SetBan(c.playerId, true, "cheating", kNow + 6).Value());
        const auto banned =
            c.login(NewSession{std::string("banned-") + c.name, kNow + 9000}, kNow + 7);
        // A banned player's login still succeeds with a value, so that the caller can read the
        // reason for the ban. Code that opens the door to a player has to look at sessionOpened,
        // not just at the success of the call.
        ASSERT_TRUE(banned.Ok() && banned.Value()) << c.name;
        EXPECT_FALSE(banned.Value()->sessionOpened) << c.name;
        EXPECT_EQ(banned.Value()->player.banReason, "cheating") << c.name;
        EXPECT_FALSE(store.FindSession(std::string("banned-") + c.name, kNow).Value()) << c.name;
        // Still +5 and not +7, the time of the refused attempt.
        EXPECT_EQ(store.GetPlayer(c.playerId).Value()->lastLoginAt, kNow + 5)
            << c.name << ": a banned player's login is not recorded";
    }
    // An unknown player gives no value rather than an error, and the session that came with the
    // call is not stored either.
    EXPECT_FALSE(store.RecordLogin("NOSUCHPLAYER", kNow, NewSession{"x", kNow + 1}).Value());
    EXPECT_FALSE(store.FindSession("x", kNow).Value());
}

// The last argument is the most keys a player may hold. Two keys are stored, then one of them is
// overwritten and the count stays at 2; adding two new ones would make 4, so that update is
// refused as a whole instead of storing the one that would still fit.
TYPED_TEST(StoreTest, UserDataIsWrittenReadAndLimitedAsAWhole) {
    auto& store = *this->store_;
    const std::string a = this->NewPlayer("a");
    const std::string stats = R"({"PlayerLevel":1,"PlayerFeedback":"a \"quoted\" word"})";
    auto first =
        store.UpdateUserData(a, {{"PlayerStatistics", stats}, {"Referrals", "0"}}, kNow, 3);
    ASSERT_TRUE(first.Ok() && first->written);
    auto second = store.UpdateUserData(a, {{"Referrals", "1"}}, kNow + 1, 3);
    ASSERT_TRUE(second.Ok() && second->written);
    EXPECT_GT(second->dataVersion, first->dataVersion);
    auto refused = store.UpdateUserData(a, {{"k1", "x"}, {"k2", "y"}}, kNow + 2, 3);
    ASSERT_TRUE(refused.Ok());
    EXPECT_FALSE(refused->written) << "four keys would pass the limit of three";

    // An empty list of keys asks for all of them.
    auto all = store.GetUserData(a, {});
    ASSERT_TRUE(all.Ok());
    ASSERT_EQ(all->data.size(), 2u) << "the refused update wrote nothing";
    EXPECT_EQ(all->data.at("PlayerStatistics").value, stats);
    EXPECT_EQ(all->data.at("Referrals").value, "1");
    EXPECT_EQ(all->data.at("Referrals").updatedAt, kNow + 1);
    // The refused update did not raise the version, so a client that compares versions sees no
    // change.
    EXPECT_EQ(all->dataVersion, second->dataVersion);
    // A key that does not exist is left out of the answer; it is neither an error nor an empty
    // entry.
    EXPECT_EQ(store.GetUserData(a, {"Referrals", "Missing"})->data.size(), 1u);
}

TYPED_TEST(StoreTest, ASubtractionThatWouldGoBelowZeroChangesNothing) {
    const std::string a = this->NewPlayer("a");
    // The player has had no coins so far, and the change uses the plain rule: the floor of zero
    // holds there as well, not just for spends.
    EXPECT_EQ(this->Change(a, -1).status, CurrencyStatus::InsufficientFunds);
    EXPECT_EQ(this->Change(a, 50).status, CurrencyStatus::Applied);
    EXPECT_EQ(this->Change(a, -50, CurrencyRule::Spend).status, CurrencyStatus::Applied);
    const auto refused = this->Change(a, -1, CurrencyRule::Spend);
    EXPECT_EQ(refused.status, CurrencyStatus::InsufficientFunds);
    EXPECT_EQ(refused.balance, 0);
    EXPECT_EQ(this->Balance(a), 0);
    const auto ledger = this->store_->GetLedger(a, 10).Value();
    ASSERT_EQ(ledger.size(), 2u) << "refusals leave no ledger entry";
    // The ledger lists the newest entry first, so index 0 is the spend of 50 and index 1 the grant
    // before it.
    EXPECT_EQ(ledger[0].delta, -50);
    EXPECT_EQ(ledger[0].balanceAfter, 0);
    EXPECT_EQ(ledger[0].reason, "spend");
}

// After the two spends 120 coins are left and 80 can be refunded. Asking for 81 is refused as a
// whole, not cut down to 80; the 80 then bring the balance back to 200 and leave nothing to
// refund.
TYPED_TEST(StoreTest, RefundsGiveBackOnlyWhatWasSpentAndNotYetRefunded) {
    const std::string a = this->NewPlayer("a");
    this->Change(a, 200);
    this->Change(a, -50, CurrencyRule::Spend);
    this->Change(a, -30, CurrencyRule::Spend);
    EXPECT_EQ(this->Change(a, 81, CurrencyRule::Refund).status, CurrencyStatus::NotRefundable);
    const auto refund = this->Change(a, 80, CurrencyRule::Refund);
    EXPECT_EQ(refund.status, CurrencyStatus::Applied);
    EXPECT_EQ(refund.refundable, 0);
    EXPECT_EQ(this->Change(a, 1, CurrencyRule::Refund).status, CurrencyStatus::NotRefundable);
    EXPECT_EQ(this->Balance(a), 200);
}

TYPED_TEST(StoreTest, GrantKeysAndIntervalsLimitHowOftenCoinsArrive) {
    const std::string a = this->NewPlayer("a");
    EXPECT_EQ(this->Change(a, 250, CurrencyRule::Plain, "signup").status, CurrencyStatus::Applied);
    // The key decides, not the amount: another 500 under the key "signup" is refused although it
    // differs from the 250 granted before.
    EXPECT_EQ(this->Change(a, 500, CurrencyRule::Plain, "signup").status,
              CurrencyStatus::AlreadyGranted);

    CurrencyChange reward;
    reward.playerId = a;
    reward.currency = "CO";
    reward.delta = 280;
    reward.reason = "match_reward";
    reward.intervalMark = "match_reward";
    reward.minIntervalMs = 45000;
    reward.now = kNow;
    EXPECT_EQ(this->store_->ApplyCurrencyChange(reward)->status, CurrencyStatus::Applied);
    // One millisecond short of the interval. The refusal must not restart the wait: the next try
    // at +45000 is applied because the time runs from the last change that was applied.
    reward.now = kNow + 44999;
    EXPECT_EQ(this->store_->ApplyCurrencyChange(reward)->status, CurrencyStatus::TooSoon);
    reward.now = kNow + 45000;
    EXPECT_EQ(this->store_->ApplyCurrencyChange(reward)->status, CurrencyStatus::Applied);

    // Without clearing the mark the interval could refuse this change first, and the balance limit
    // would not be reached. The player holds 250 + 280 + 280 = 810 at this point, and adding
    // 2147483647 to that goes over the limit.
    reward.intervalMark.clear();
    reward.delta = 2147483647;
    EXPECT_EQ(this->store_->ApplyCurrencyChange(reward)->status, CurrencyStatus::BalanceLimit);
    EXPECT_EQ(this->Balance(a), 250 + 280 + 280);
}

// The first half adds from eight threads and loses nothing if the balance is 8 x 10 x 5 = 400. The
// second half lets sixteen threads spend more than that and counts what was let through.
TYPED_TEST(StoreTest, ConcurrentChangesAreAllCountedAndNeverGoNegative) {
    const std::string a = this->NewPlayer("a");
    constexpr int kThreads = 8, kAdds = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kAdds; ++i) this->Change(a, 5);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(this->Balance(a), kThreads * kAdds * 5);

    std::atomic<int> applied{0};
    threads.clear();
    // Sixteen threads with 5 tries of 7 coins ask for 560 out of 400, so some must be refused. As
    // all spends are equal and are refused only below 7 coins, the number applied is fixed
    // whatever the order: 57 spends take 399 and leave 1.
    for (int t = 0; t < 2 * kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (this->Change(a, -7, CurrencyRule::Spend).status == CurrencyStatus::Applied)
                    ++applied;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(applied.load(), 400 / 7);
    EXPECT_EQ(this->Balance(a), 400 % 7);
    // The 80 grants and the 57 spends make 137 entries. The refused spends leave none, and the
    // limit of 1000 is high enough to list them all.
    EXPECT_EQ(this->store_->GetLedger(a, 1000)->size(),
              static_cast<std::size_t>(kThreads * kAdds + applied));
}

TYPED_TEST(StoreTest, AReferralIsRedeemedOncePerPlayerAndCountedForTheReferrer) {
    auto& store = *this->store_;
    const std::string a = this->NewPlayer("a"), b = this->NewPlayer("b"), c = this->NewPlayer("c");
    // The referrer's count is kept as text in the player's own user data under this key, so it can
    // be read back below like any other entry.
    ASSERT_TRUE(store.UpdateUserData(a, {{"Referrals", "0"}}, kNow, 100).Ok());
    // A code that belongs to nobody does not use up the player's one redemption: the same player
    // succeeds right afterwards.
    EXPECT_EQ(store.RedeemReferral(b, "NOSUCHPLAYER", "CO", 250, kNow)->status,
              ReferralStatus::NoSuchReferrer);
    const auto applied = store.RedeemReferral(b, a, "CO", 250, kNow);
    EXPECT_EQ(applied->status, ReferralStatus::Applied);
    EXPECT_EQ(applied->balance, 250);
    // A second redemption is refused even with another referrer. The refusal leaves no trace with
    // that referrer, whose user data is still empty at the end.
    EXPECT_EQ(store.RedeemReferral(b, c, "CO", 250, kNow)->status, ReferralStatus::AlreadyRedeemed);
    EXPECT_EQ(store.RedeemReferral(c, a, "CO", 250, kNow)->status, ReferralStatus::Applied);
    EXPECT_EQ(this->Balance(b), 250);
    EXPECT_EQ(this->Balance(a), 0) << "the bonus goes to the one who redeems";
    // Two players redeemed with this referrer, so the text went from "0" to "2".
    EXPECT_EQ(store.GetUserData(a, {"Referrals"})->data.at("Referrals").value, "2");
    EXPECT_EQ(store.GetUserData(c, {})->data.size(), 0u);
}

TYPED_TEST(StoreTest, TheLeaderboardRanksHighestFirstAndEqualValuesByArrival) {
    auto& store = *this->store_;
    std::vector<std::string> players;
    for (int i = 0; i < 25; ++i) {
        players.push_back(this->NewPlayer("p" + std::to_string(i)));
        // Players with an even number get a display name and the others none, so the ranking has
        // to cope with both.
        if (i % 2 == 0) {
            ASSERT_TRUE(store.SetDisplayName(players.back(), "Player " + std::to_string(i)).Ok());
        }
        // Values 0..12 twice: the earlier of two equal values ranks first.
        ASSERT_TRUE(
            store.UpdateStatistics(players.back(), {{"Wins", i / 2}, {"TotalKills", i}}, kNow + i)
                .Ok());
    }
    // Setting a value again without change keeps its time.
    ASSERT_TRUE(store.UpdateStatistics(players[23], {{"Wins", 11}}, kNow + 100).Ok());

    // The arguments are the statistic, the first position and the number of rows. Wins is i / 2,
    // so player 24 is alone at 12 while players 22 and 23 share 11.
    const auto top = store.GetLeaderboard("Wins", 0, 20).Value();
    ASSERT_EQ(top.size(), 20u);
    EXPECT_EQ(top[0].playerId, players[24]);
    EXPECT_EQ(top[0].value, 12);
    EXPECT_EQ(top[0].displayName, "Player 24");
    EXPECT_EQ(top[1].playerId, players[22]) << "11 reached by player 22 before player 23";
    EXPECT_EQ(top[2].playerId, players[23]);
    EXPECT_EQ(top[2].displayName, "") << "no display name";
    for (int i = 0; i < 20; ++i) EXPECT_EQ(top[i].position, i);

    const auto rest = store.GetLeaderboard("Wins", 20, 20).Value();
    ASSERT_EQ(rest.size(), 5u);
    // Positions count from 0 through the whole ranking, not from the start of the page. Of 25
    // players the second page holds the 5 at positions 20 to 24.
    EXPECT_EQ(rest[0].position, 20);
    EXPECT_TRUE(store.GetLeaderboard("NoSuchStatistic", 0, 20)->empty());
    // A player's own position is the one the ranking gives it, ties included.
    for (const auto& rows : {top, rest})
        for (const auto& row : rows)
            EXPECT_EQ(store.GetLeaderboardPosition("Wins", row.playerId).Value(), row.position) << row.playerId;
    // A statistic that nobody has gives no position, which is a success without a value.
    EXPECT_EQ(store.GetLeaderboardPosition("NoSuchStatistic", players[3]).Value(), std::nullopt);
    // Player 3 was given i / 2 = 1 as Wins and 3 as TotalKills.
    EXPECT_EQ(store.GetStatistics(players[3]).Value(),
              (std::map<std::string, std::int64_t>{{"TotalKills", 3}, {"Wins", 1}}));
}

TYPED_TEST(StoreTest, AddingAFriendTwiceMakesNoNewRow) {
    auto& store = *this->store_;
    const std::string a = this->NewPlayer("a"), b = this->NewPlayer("b"), c = this->NewPlayer("c");
    ASSERT_TRUE(store.SetDisplayName(c, "Cid").Ok());
    // The third player is added before the second, so the list below shows the order of adding and
    // not the order in which the players were made.
    EXPECT_EQ(store.AddFriend(a, c, kNow).Value(), FriendOutcome::Added);
    EXPECT_EQ(store.AddFriend(a, b, kNow).Value(), FriendOutcome::Added);
    // The repeat comes one millisecond later and must neither add a row nor move the friend behind
    // the one added in between.
    EXPECT_EQ(store.AddFriend(a, c, kNow + 1).Value(), FriendOutcome::AlreadyFriends);
    const auto once = store.ListFriends(a).Value();
    const auto twice = store.ListFriends(a).Value();
    ASSERT_EQ(once.size(), 2u);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(once[0].playerId, c) << "in the order they were added";
    EXPECT_EQ(once[0].displayName, "Cid");
    EXPECT_EQ(once[1].playerId, b);
    EXPECT_TRUE(store.ListFriends(b)->empty()) << "friend lists are one-way";
}

TYPED_TEST(StoreTest, PlayersArePagedInTheOrderTheyWereCreated) {
    auto& store = *this->store_;
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        // Each player is created one millisecond after the one before. The ids come from
        // NewPlayerId and carry no order a test could count on, so it is the creation time that
        // puts the pages in order.
        auto login = store.LoginWithIdentity(IdentityKind::Custom, "d" + std::to_string(i),
                                             NewPlayerId(), kNow + i);
        ids.push_back(login.Value()->playerId);
    }
    EXPECT_EQ(store.CountPlayers().Value(), 5);
    const auto first = store.ListPlayers(0, 3).Value();
    // The arguments are offset and page size. From offset 3 just two of the five players are left,
    // so the page comes back short without an error.
    const auto second = store.ListPlayers(3, 3).Value();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0].playerId, ids[0]);
    EXPECT_EQ(second[1].playerId, ids[4]);
}

// A token names a device, not a player. When somebody else registers the same device, the former
// player must lose it, or that player's messages would go on arriving there.
TYPED_TEST(StoreTest, APushTokenBelongsToTheLastPlayerWhoRegisteredIt) {
    auto& store = *this->store_;
    const std::string a = this->NewPlayer("a"), b = this->NewPlayer("b");
    ASSERT_TRUE(store.RegisterPushDevice(a, "token-token-token-1", kNow).Ok());
    ASSERT_TRUE(store.RegisterPushDevice(b, "token-token-token-1", kNow + 1).Ok());
    EXPECT_TRUE(store.PushDevices(a)->empty());
    EXPECT_EQ(store.PushDevices(b).Value(), std::vector<std::string>{"token-token-token-1"});
}

TYPED_TEST(StoreTest, BothStoresGiveTheSameAnswersForBadTextAndKeepFreeTextByteExact) {
    Store& store = *this->store_;
    const std::string a = this->NewPlayer("device-a");
    // A NUL would be cut by PostgreSQL's driver and kept by SQLite; bytes that are not UTF-8 are
    // refused by PostgreSQL and kept by SQLite. Both stores refuse them all, before any SQL runs.
    const std::string bad[] = {std::string("left\0right", 10), std::string("\0", 1),
                               "\xff\xfe",    "\xc0\xaf" /* overlong "/" */,
                               "\xed\xa0\x80" /* a UTF-16 surrogate */, "cut\xe2\x82"};
    for (const std::string& text : bad) {
        // The bytes are printed in escaped form, since the trace could not show them as text.
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(store.FindPlayerId(PlayerKey::DisplayName, text).Error().code,
                  BackendErrorCode::InvalidRequest);
        EXPECT_EQ(store.SetDisplayName(a, text).Error().code, BackendErrorCode::InvalidRequest);
        EXPECT_EQ(store.UpdateUserData(a, {{"k", text}}, kNow, 100).Error().code,
                  BackendErrorCode::InvalidRequest);
        // The same text is tried as a key after it was tried as a value, because both end up in
        // the store.
        EXPECT_EQ(store.UpdateUserData(a, {{text, "v"}}, kNow, 100).Error().code,
                  BackendErrorCode::InvalidRequest);
        EXPECT_EQ(store.LoginWithIdentity(IdentityKind::Custom, text, NewPlayerId(), kNow)
                      .Error()
                      .code,
                  BackendErrorCode::InvalidRequest);
    }
    // None of the refused calls left anything behind: no display name, no user data and no second
    // player from the refused logins.
    EXPECT_EQ(store.GetPlayer(a).Value()->displayName, "");
    EXPECT_TRUE(store.GetUserData(a, {}).Value().data.empty());
    EXPECT_EQ(store.CountPlayers().Value(), 1);

    // Free text keeps every other byte, control characters and all, on both stores.
    const std::string free = "tab\tnew\nline\x01\x7f \"quoted\" \xc3\xa9\xf0\x9f\x8e\xae";
    ASSERT_TRUE(store.UpdateUserData(a, {{"PlayerStatistics", free}}, kNow, 100).Ok());
    EXPECT_EQ(store.GetUserData(a, {}).Value().data.at("PlayerStatistics").value, free);
}

TYPED_TEST(StoreTest, APlayerKeepsAtMostItsCapOfSessionsDevicesAndEvents) {
    StoreOptions options;
    options.limits.maxSessionsPerPlayer = 3;
    options.limits.maxPushDevicesPerPlayer = 2;
    options.limits.maxEventsPerPlayer = 4;
    options.limits.maxEventBytes = 100;
    // The first store is closed before the target is opened again with the small limits. No player
    // exists yet, so all that the test counts is written under those limits.
    this->store_.reset();
    this->store_ = OpenOrFail(*this->target_, options);
    ASSERT_TRUE(this->store_);
    Store& store = *this->store_;
    const std::string a = this->NewPlayer("device-a");
    // Each round adds one of each kind. With five rounds and caps of 3, 2 and 4 there remain the
    // sessions 2 to 4, the devices 3 and 4 and the events 1 to 4.
    for (int i = 0; i < 5; ++i) {
        // The sessions all end at the same time, so it has to be their age that decides which ones
        // the cap removes.
        ASSERT_TRUE(store.CreateSession("hash-" + std::to_string(i), a, kNow + i, kNow + 99999).Ok());
        ASSERT_TRUE(store.RegisterPushDevice(a, "token-token-token-" + std::to_string(i), kNow + i).Ok());
        ASSERT_TRUE(store.RecordPlayerEvent(a, "e", "{\"i\":" + std::to_string(i) + "}", kNow + i).Ok());
    }
    EXPECT_FALSE(store.FindSession("hash-0", kNow).Value()) << "the oldest sessions ended";
    EXPECT_FALSE(store.FindSession("hash-1", kNow).Value());
    EXPECT_TRUE(store.FindSession("hash-4", kNow).Value());
    EXPECT_EQ(store.PushDevices(a).Value(),
              (std::vector<std::string>{"token-token-token-3", "token-token-token-4"}));
    EXPECT_EQ(store.CountPlayerEvents(a).Value(), 4);
    // One byte over the limit of 100. The event is refused rather than cut, and no older event is
    // dropped to make room for it.
    EXPECT_EQ(store.RecordPlayerEvent(a, "e", std::string(101, 'x'), kNow).Error().code,
              BackendErrorCode::DataLimitExceeded);
    EXPECT_EQ(store.CountPlayerEvents(a).Value(), 4);

    // The retention job removes what is past its time, and only that.
    ASSERT_TRUE(store.RecordLoginFailure("address:10.0.0.1", kNow).Ok());
    ASSERT_TRUE(store.RecordLoginFailure("address:10.0.0.1", kNow + 10).Ok());
    // Opened at +10, this is the player's newest session, so the cap removes an older one and this
    // one stays. It ended at +5, which puts it before the limit of +6 used next.
    ASSERT_TRUE(store.CreateSession("short", a, kNow + 10, kNow + 5).Ok());
    // The limits are for sessions, events and login failures, in that order. Of the events at +1
    // to +4 those before +3 go; of the failures at 0 and +10 the one before +5 goes.
    RetentionRules rules{kNow + 6, kNow + 3, kNow + 5};
    const auto report = store.RunRetention(rules);
    ASSERT_TRUE(report.Ok());
    EXPECT_EQ(report->sessions, 1);
    EXPECT_EQ(report->events, 2);  // events 1 and 2 of the four kept
    EXPECT_EQ(report->loginFailures, 1);
    EXPECT_EQ(store.CountPlayerEvents(a).Value(), 2);
    EXPECT_EQ(store.CountLoginFailures("address:10.0.0.1", 0).Value(), 1);
}

// The steps run in order on one player, and each starts from the spends that the earlier ones
// left. A refund draws on the spends of the last 1000 ms, the newest first, so the older ones are
// the first to be lost when their time is up.
TYPED_TEST(StoreTest, EachSpendStaysRefundableForTheWindowAfterItself) {
    Store& store = *this->store_;
    const std::string a = this->NewPlayer("device-a");
    this->Change(a, 500);
    struct Step {
        std::int64_t delta;  // < 0: a spend, > 0: a refund
        std::int64_t at;     // ms after kNow; the window is 1000 ms
        CurrencyStatus status;
        std::int64_t refundable;  // left to refund afterwards
        const char* why;
    };
    // The refund at 2500 shows which spend is used. Taken from the 40 spent at 2000 it leaves 30
    // there; had it come from the 30 spent at 1900, 40 would be left at 2950 and the request for
    // 31 would pass.
    const Step steps[] = {
        {-50, 0, CurrencyStatus::Applied, 50, "a spend"},
        {-20, 900, CurrencyStatus::Applied, 70, "a second spend"},
        {70, 1800, CurrencyStatus::NotRefundable, 20, "the first spend left the window"},
        {20, 1800, CurrencyStatus::Applied, 0, "the second is still inside it"},
        {-30, 1900, CurrencyStatus::Applied, 30, ""},
        {-40, 2000, CurrencyStatus::Applied, 70, ""},
        {10, 2500, CurrencyStatus::Applied, 60, "paid from the newest spend"},
        {31, 2950, CurrencyStatus::NotRefundable, 30, "the spend of 1900 left; 30 of 2000 stay"},
        {30, 3000, CurrencyStatus::Applied, 0, "a spend is refundable at the window's very end"},
        {-5, 3500, CurrencyStatus::Applied, 5, ""},
        {6, 3600, CurrencyStatus::NotRefundable, 5, "never more than was spent"},
        {1, 4501, CurrencyStatus::NotRefundable, 0, "the last spend left the window too"},
    };
    std::int64_t balance = 500;
    for (const Step& step : steps) {
        CurrencyChange c;
        c.playerId = a;
        c.currency = "CO";
        c.delta = step.delta;
        c.reason = step.delta < 0 ? "spend" : "refund";
        c.rule = step.delta < 0 ? CurrencyRule::Spend : CurrencyRule::Refund;
        // Set on spends as well as refunds, since the outcome of a spend also reports what is
        // refundable within the window.
        c.refundWindowMs = 1000;
        c.now = kNow + step.at;
        const auto outcome = store.ApplyCurrencyChange(c);
        ASSERT_TRUE(outcome.Ok()) << outcome.Error().errorMessage;
        const std::string where = std::to_string(step.delta) + " at +" + std::to_string(step.at) +
                                  " ms: " + step.why;
        EXPECT_EQ(outcome->status, step.status) << where;
        EXPECT_EQ(outcome->refundable, step.refundable) << where;
        // Refused steps move no coins. The applied ones bring 500 down to 415, which the balance
        // after the loop has to match.
        if (outcome->status == CurrencyStatus::Applied) balance += step.delta;
    }
    EXPECT_EQ(this->Balance(a), balance);

    // What can no longer be refunded is what the retention job removes.
    RetentionRules rules{kNow + 5000, 0, 0, kNow + 3000};
    const auto report = store.RunRetention(rules);
    ASSERT_TRUE(report.Ok());
    EXPECT_EQ(report->spends, 0) << "the spends before +3000 ms were refunded or pruned already";
    rules.spendsBefore = kNow + 4000;
    // The spend of 5 at +3500 is still stored although its window has passed: the refused refund
    // at +4501 did not delete it. It lies before +4000, so this run removes it.
    EXPECT_EQ(store.RunRetention(rules)->spends, 1);
}

TYPED_TEST(StoreTest, RefundsRacingSpendsAndEachOtherNeverPayBackMoreThanWasSpent) {
    Store& store = *this->store_;
    const std::string a = this->NewPlayer("device-a");
    this->Change(a, 1000);
    // Reports whether the change was applied. Refusals are expected from the refunding threads and
    // are not failures here, while an error from the store is. All changes carry the same time, so
    // no spend can leave its window during the race.
    const auto apply = [&](std::int64_t delta) {
        CurrencyChange c;
        c.playerId = a;
        c.currency = "CO";
        c.delta = delta;
        c.reason = delta < 0 ? "spend" : "refund";
        c.rule = delta < 0 ? CurrencyRule::Spend : CurrencyRule::Refund;
        c.refundWindowMs = 60000;
        c.now = kNow;
        const auto outcome = store.ApplyCurrencyChange(c);
        EXPECT_TRUE(outcome.Ok()) << outcome.Error().errorMessage;
        return outcome.Ok() && outcome->status == CurrencyStatus::Applied;
    };
    constexpr int kSpenders = 6, kSpends = 5, kSpent = 9;
    constexpr int kRefunders = 10, kRefunds = 8, kRefund = 7;
    std::atomic<int> refunds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSpenders; ++t) {
        threads.emplace_back([&] {
            // The spends come to 6 x 5 x 9 = 270 coins and the player starts with 1000, so none of
            // them may be refused, however the threads interleave.
            for (int i = 0; i < kSpends; ++i) EXPECT_TRUE(apply(-kSpent));
        });
    }
    for (int t = 0; t < kRefunders; ++t) {
        threads.emplace_back([&] {
            // The bool adds 1 for an applied refund and 0 for a refused one. The total differs
            // from run to run, as a refund that comes before enough was spent is refused and not
            // tried again.
            for (int i = 0; i < kRefunds; ++i) refunds += apply(kRefund);
        });
    }
    for (auto& thread : threads) thread.join();
    constexpr int kTotalSpent = kSpenders * kSpends * kSpent;  // 270 of 560 asked back
    // At most 38 refunds fit, as 38 x 7 = 266 and one more would make 273.
    EXPECT_LE(refunds * kRefund, kTotalSpent);
    // What was not paid back is still refundable, to the coin.
    CurrencyChange rest;
    rest.playerId = a;
    rest.currency = "CO";
    // One coin more than was ever spent, so this is refused whatever the race did, and its outcome
    // reports what is left without changing it. After 38 refunds that would be 270 - 266 = 4.
    rest.delta = kTotalSpent + 1;
    rest.reason = "refund";
    rest.rule = CurrencyRule::Refund;
    rest.refundWindowMs = 60000;
    rest.now = kNow;
    const auto left = store.ApplyCurrencyChange(rest);
    ASSERT_TRUE(left.Ok());
    EXPECT_EQ(left->status, CurrencyStatus::NotRefundable);
    EXPECT_EQ(left->refundable, kTotalSpent - refunds * kRefund);
    EXPECT_EQ(this->Balance(a), 1000 - kTotalSpent + refunds * kRefund);
    // One entry for the first grant, 30 for the spends and one per applied refund. The refused
    // ones leave no entry, nor does the last request.
    EXPECT_EQ(store.GetLedger(a, 1000)->size(),
              static_cast<std::size_t>(1 + kSpenders * kSpends + refunds));
}

TYPED_TEST(StoreTest, AnOlderStoreKeepsWhatWasRefundableAsOneSpend) {
    // A store written by the build before spends were kept one by one: one refundable amount per
    // balance, with the time of the last spend.
    TypeParam old;
    {
        std::unique_ptr<sql::Connection> c;
        const std::string address = old.Address();
        if (address.rfind("sqlite:", 0) == 0) {
            // Cuts off the 7 characters of "sqlite:" to get the path. The folder is created here
            // because the database file is opened directly and not through OpenStore.
            const std::filesystem::path path = address.substr(7);
            std::filesystem::create_directories(path.parent_path());
            sql::RestrictToOwner(path.string());
            c = sql::OpenSqlite(path.string(), true);
        } else {
            c = sql::OpenPostgres(address);
        }
        // Stops at schema version 2, so the later steps are still to be done when the store is
        // opened below. The rows are inserted with plain SQL because they have to be there before
        // those steps run.
        MigrateSchema(*c, 2);
        c->Execute("INSERT INTO players (player_id, created_at, last_login_at) VALUES ('OLD', 1, 1)");
        c->Execute(
            "INSERT INTO balances (player_id, currency, balance, refundable, refundable_at) VALUES"
            " ('OLD', 'CO', 100, 40, $1)",
            {kNow});
    }
    auto store = OpenOrFail(old);
    ASSERT_TRUE(store);
    CurrencyChange refund;
    refund.playerId = "OLD";
    refund.currency = "CO";
    refund.delta = 41;
    refund.reason = "refund";
    refund.rule = CurrencyRule::Refund;
    refund.refundWindowMs = 1000;
    // Exactly at the end of the window that began with the old refundable_at. Asking for 41 shows
    // that the 40 were carried over with their time; the refusal takes nothing away, so the 40 can
    // then be refunded and the balance goes from 100 to 140.
    refund.now = kNow + 1000;
    EXPECT_EQ(store->ApplyCurrencyChange(refund)->refundable, 40);
    refund.delta = 40;
    EXPECT_EQ(store->ApplyCurrencyChange(refund)->status, CurrencyStatus::Applied);
    EXPECT_EQ(store->GetBalances("OLD")->at("CO"), 140);
    refund.delta = 1;
    refund.now = kNow + 1001;
    EXPECT_EQ(store->ApplyCurrencyChange(refund)->status, CurrencyStatus::NotRefundable);
}

// Runs on PostgreSQL alone, as it needs a server that can cut the connections of its clients. The
// change has to go through after that without the caller noticing, and has to be applied a single
// time.
TEST(PostgresStore, ADroppedConnectionIsReplacedAndTheCallRetriedOnce) {
    std::string why;
    if (!PostgresTarget::Available(&why)) GTEST_SKIP() << why;
    PostgresTarget target;
    StoreOptions options;
    options.connections = 2;
    auto store = OpenOrFail(target, options);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->LoginWithIdentity(IdentityKind::Custom, "a", "PLAYERA", kNow).Ok());
    // Captures the store by reference and builds the change anew for each call, so the same change
    // can be made before and after the cut.
    const auto change = [&] {
        CurrencyChange c;
        c.playerId = "PLAYERA";
        c.currency = "CO";
        c.delta = 5;
        c.reason = "grant";
        c.now = kNow;
        return store->ApplyCurrencyChange(c);
    };
    ASSERT_TRUE(change().Ok());
    // The database ends every connection of ours, as a restart or a failover would.
    PGconn* admin = PQconnectdb(std::getenv("VANTREL_TEST_PG"));
    const std::string address = target.Address();
    const auto start = address.find('/', address.find("://") + 3) + 1;
    const std::string name = address.substr(start, address.find('?', start) - start);
    // The condition on the pid spares the connection that runs this query, which could be on the
    // same database.
    PGresult* killed = PQexec(admin, ("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE"
                                      " datname = '" + name + "' AND pid <> pg_backend_pid()")
                                         .c_str());
    EXPECT_EQ(PQresultStatus(killed), PGRES_TUPLES_OK) << PQerrorMessage(admin);
    EXPECT_GE(PQntuples(killed), 1);
    PQclear(killed);
    PQfinish(admin);
    const auto after = change();
    ASSERT_TRUE(after.Ok()) << after.Error().errorMessage;
    // 5 before the cut and 5 after it make 10. A change applied twice would give 15, and a third
    // entry in the ledger below.
    EXPECT_EQ(after->balance, 10) << "applied once";
    EXPECT_TRUE(store->Ping().Ok());
    EXPECT_EQ(store->GetLedger("PLAYERA", 10).Value().size(), 2u);
}

TYPED_TEST(StoreTest, ReopeningAStoreKeepsItsDataAndSchema) {
    const std::string a = this->NewPlayer("a");
    this->Change(a, 70);
    ASSERT_TRUE(this->store_->RecordPlayerEvent(a, "cloud_function_executed", "{}", kNow).Ok());
    // The first store is closed before the second one opens, so the data has to come from the
    // database and not from memory. Opening also goes through the schema code again, on a schema
    // that is already up to date.
    this->store_.reset();
    this->store_ = OpenOrFail(*this->target_);
    ASSERT_TRUE(this->store_);
    EXPECT_EQ(this->Balance(a), 70);
    EXPECT_EQ(this->store_->CountPlayerEvents(a).Value(), 1);
    EXPECT_TRUE(this->store_->Ping().Ok());
}

// Opening reports all of these as errors in the result instead of throwing, and under one code: an
// unknown scheme, an empty path, a folder that cannot be made and a server that does not answer.
TEST(OpenStore, RefusesUnknownAddressesAndUnreachableServers) {
    EXPECT_EQ(OpenStore("mysql://x").Error().code, BackendErrorCode::ServiceUnavailable);
    EXPECT_EQ(OpenStore("sqlite:").Error().code, BackendErrorCode::ServiceUnavailable);
    EXPECT_EQ(OpenStore("sqlite:/proc/no/such/dir/db.sqlite3").Error().code,
              BackendErrorCode::ServiceUnavailable);
    const auto pg =
        OpenStore("postgresql://nobody@/none?host=/nonexistent-socket-dir&connect_timeout=2");
    ASSERT_FALSE(pg.Ok());
    EXPECT_EQ(pg.Error().code, BackendErrorCode::ServiceUnavailable);
}

}  // namespace
}  // namespace vantrel::backend
