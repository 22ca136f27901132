// vantrel-admin's commands on both stores, and the online backup of a SQLite store being written.

#include "admin/admin_commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "backend/backend_test_support.h"

namespace vantrel::admin {
namespace {

using namespace vantrel::backend;
namespace bt = vantrel::backend::testing;

// Runs each test once per store type. Commands reach the store only by its address, through
// RunAdmin, while the fixture keeps its own store and core open on the same data; assertions
// through those two therefore check what a command really left behind, not just what it printed.
template <class Target>
class AdminCommands : public ::testing::Test {
  protected:
    // Leaves one guest account named Ann with an open session. A store type that is not available
    // here skips the test with the reason instead of failing it.
    void SetUp() override {
        std::string why;
        if (!Target::Available(&why)) GTEST_SKIP() << why;
        store_ = bt::OpenOrFail(target_);
        ASSERT_TRUE(store_);
        CoreDependencies dependencies;
        dependencies.log = log_.AsSink();
        BackendSettings settings = DefaultBackendSettings();
        settings.passwordCost = PasswordCost::Min;
        core_ = std::make_unique<BackendCore>(*store_, settings, dependencies);
        platform::LoginWithCustomIdRequest guest;
        guest.customId = "device-ann";
        auto login = core_->LoginWithCustomId({}, "VANTREL", guest);
        ASSERT_TRUE(login.Ok());
        // The ticket is kept because the ban test has to show that a session opened before the ban
        // stops working.
        ann_ = login->playerId;
        ticket_ = login->sessionTicket;
        ASSERT_TRUE(core_->UpdateDisplayName({ticket_}, {"Ann"}).Ok());
    }

    // The tests expect status 0 for success, 1 for a well-formed command that is refused or finds
    // no player, and 2 for arguments that are malformed.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // Puts the store address in front, so a test lists only the command's own words; an empty list
    // becomes a command line with an address and no command.
    Run Admin(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", target_.Address()});
        std::ostringstream out, err;
        const int status = RunAdmin(args, out, err);
        return {status, out.str(), err.str()};
    }
    std::int64_t Balance() { return store_->GetBalances(ann_).Value()["CO"]; }

    // Declaration order matters: members are destroyed in reverse, so the core goes before the
    // store it was built on, and both go before the log and the target.
    Target target_;
    bt::LogCapture log_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<BackendCore> core_;
    std::string ann_;
    std::string ticket_;
};

using Targets = ::testing::Types<bt::SqliteTarget, bt::PostgresTarget>;
struct TargetNames {
    template <class T>
    static std::string GetName(int) {
        return T::kName;
    }
};
TYPED_TEST_SUITE(AdminCommands, Targets, TargetNames);

TYPED_TEST(AdminCommands, LookupFindsAPlayerByAnyKeyAndShowsTheAccount) {
    for (const std::string& key : {this->ann_, std::string("Ann")}) {
        const auto run = this->Admin({"lookup", key});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("player " + this->ann_), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("display name: Ann"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("logins:       custom"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("banned:       no"), std::string::npos) << run.out;
    }
    // An unknown key is reported on the error stream with status 1, not as an empty result.
    const auto missing = this->Admin({"lookup", "nobody"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no player"), std::string::npos);
}

TYPED_TEST(AdminCommands, AnAdjustmentLandsInTheLedgerWithItsReason) {
    const auto add = this->Admin({"adjust", this->ann_, "300", "support ticket 17"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(this->Balance(), 300);
    const auto take = this->Admin({"adjust", this->ann_, "-100", "chargeback"});
    ASSERT_EQ(take.status, 0) << take.err;
    EXPECT_EQ(this->Balance(), 200);
    // One more than the balance: 200 - 201 would be -1, so the command is refused, and the message
    // names the current balance.
    const auto below = this->Admin({"adjust", this->ann_, "-201", "too much"});
    EXPECT_EQ(below.status, 1);
    EXPECT_NE(below.err.find("the balance is 200"), std::string::npos) << below.err;
    EXPECT_EQ(this->Balance(), 200) << "a refused adjustment changes nothing";

    const auto ledger = this->Admin({"ledger", this->ann_});
    ASSERT_EQ(ledger.status, 0);
    // Reasons are stored with an "admin:" prefix. The later chargeback must appear at a smaller
    // offset in the output than the earlier support ticket.
    const auto first = ledger.out.find("admin:chargeback");
    const auto second = ledger.out.find("admin:support ticket 17");
    ASSERT_NE(first, std::string::npos) << ledger.out;
    ASSERT_NE(second, std::string::npos) << ledger.out;
    EXPECT_LT(first, second) << "newest first";
    const auto entries = this->store_->GetLedger(this->ann_, 10).Value();
    // Three adjustments were tried but only two rows exist, so the refused one left no trace in
    // the ledger either.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].reason, "admin:chargeback");

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Malformed input gives 2: a zero or non-numeric amount, an empty reason or one with a line
    // break, a ledger count of 0, an unknown command or none. Only the unknown player gives 1,
    // because its arguments are well formed.
    for (const Case& c : std::vector<Case>{{{"adjust", this->ann_, "0", "x"}, 2},
                                           {{"adjust", this->ann_, "ten", "x"}, 2},
                                           {{"adjust", this->ann_, "5", ""}, 2},
                                           {{"adjust", this->ann_, "5", "bad\nreason"}, 2},
                                           {{"adjust", "NOBODY", "5", "x"}, 1},
                                           {{"ledger", this->ann_, "0"}, 2},
                                           {{"frobnicate"}, 2},
                                           {{}, 2}}) {
        EXPECT_EQ(this->Admin(c.args).status, c.status) << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(this->Balance(), 200);
}

TYPED_TEST(AdminCommands, ABanEndsTheSessionsAndRefusesLoginsUntilItIsLifted) {
    ASSERT_EQ(this->Admin({"ban", this->ann_, "cheating"}).status, 0);
    EXPECT_EQ(this->core_->GetUserInventory({this->ticket_}).Error().code,
              BackendErrorCode::NotAuthenticated);
    // The same device id leads to the banned account, so the login must fail rather than open a
    // fresh one. The code differs from the dead ticket's NotAuthenticated above, and the message
    // carries the reason given to the ban.
    platform::LoginWithCustomIdRequest guest;
    guest.customId = "device-ann";
    const auto refused = this->core_->LoginWithCustomId({}, "VANTREL", guest);
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error().code, BackendErrorCode::NotAuthorized);
    EXPECT_NE(refused.Error().errorMessage.find("cheating"), std::string::npos);
    EXPECT_NE(this->Admin({"lookup", this->ann_}).out.find("(cheating)"), std::string::npos);

    ASSERT_EQ(this->Admin({"unban", this->ann_}).status, 0);
    EXPECT_TRUE(this->core_->LoginWithCustomId({}, "VANTREL", guest).Ok());
    EXPECT_EQ(this->Admin({"ban", "NOBODY", "x"}).status, 1);
}

// A name that is taken gives 1, since the request is valid but conflicts with another player; a
// name of 26 letters gives 2 as a bad argument. The last step repeats the first rename, which now
// succeeds because Ann became Annie in between.
TYPED_TEST(AdminCommands, RenameKeepsDisplayNamesUnique) {
    platform::LoginWithCustomIdRequest guest;
    guest.customId = "device-ben";
    const auto ben = this->core_->LoginWithCustomId({}, "VANTREL", guest);
    ASSERT_TRUE(ben.Ok());
    EXPECT_EQ(this->Admin({"rename", ben->playerId, "Ann"}).status, 1);
    EXPECT_EQ(this->Admin({"rename", ben->playerId, std::string(26, 'b')}).status, 2);
    ASSERT_EQ(this->Admin({"rename", this->ann_, "Annie"}).status, 0);
    EXPECT_EQ(this->store_->GetPlayer(this->ann_).Value()->displayName, "Annie");
    EXPECT_EQ(this->Admin({"rename", ben->playerId, "Ann"}).status, 0) << "the old name is free";
}

TEST(AdminBackup, CopiesALiveStoreWhileItIsWrittenAndTheCopyIsOwnerOnly) {
    bt::SqliteTarget target;
    auto store = bt::OpenOrFail(target);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->LoginWithIdentity(IdentityKind::Custom, "writer", "WRITER", 1).Ok());
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Each successful change adds exactly 1 coin and one ledger entry, so at any consistent moment
    // the balance equals the number of entries. That equality is what the copy is tested for
    // later.
    std::thread writer([&] {
        while (!stop) {
            CurrencyChange change;
            change.playerId = "WRITER";
            change.currency = "CO";
            change.delta = 1;
            change.reason = "test";
            change.now = 2;
            if (store->ApplyCurrencyChange(change).Ok()) ++written;
        }
    });
    while (written < 50) std::this_thread::yield();
    // Drops the 7 characters of "sqlite:" to get the plain file path.
    const std::string path = target.Address().substr(7);
    const std::string copy = path + ".backup";
    std::ostringstream out, err;
    const int status = RunAdmin({"--db", target.Address(), "backup", copy}, out, err);
    // Stop and join come before the first ASSERT after the backup: a failed ASSERT returns from
    // the test, and destroying a thread that is still joinable would terminate the process.
    stop = true;
    writer.join();
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_NE(out.str().find("checked"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the store itself too";

    // The copy is one consistent moment: its balance is the sum of its ledger.
    auto copied = OpenStore("sqlite:" + copy);
    ASSERT_TRUE(copied.Ok());
    const auto balance = copied.Value()->GetBalances("WRITER").Value()["CO"];
    const auto ledger = copied.Value()->GetLedger("WRITER", 100000).Value();
    // The backup started only after 50 changes had been counted, so the copy holds at least those.
    // The ledger limit of 100000 must stay above the number of entries, or the list would be cut
    // short and no longer match the balance.
    EXPECT_GE(balance, 50);
    EXPECT_EQ(static_cast<std::int64_t>(ledger.size()), balance);

    std::ostringstream again;
    EXPECT_EQ(RunAdmin({"--db", target.Address(), "backup", copy}, out, again), 1)
        << "an existing file is never overwritten";
    // A new file name is used here, so this refusal comes from the PostgreSQL address and not from
    // an existing copy.
    EXPECT_EQ(RunAdmin({"--db", "postgresql://nowhere/x", "backup", copy + "2"}, out, again), 1);
}

}  // namespace
}  // namespace vantrel::admin
