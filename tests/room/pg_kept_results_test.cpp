// The fleet's store of kept match results in PostgreSQL: two stores on one database stand for
// two servers of a fleet.

#include "services/room/pg_kept_results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/scratch_database.h"

namespace vantrel::room {
namespace {

using Texts = std::vector<std::string>;

platform::SignedMatchResult Result(const std::string& text) { return {text, "sig-" + text}; }

Texts Payloads(const std::vector<platform::SignedMatchResult>& results) {
    Texts out;
    for (const auto& r : results) out.push_back(r.payload);
    return out;
}

class PgKeptResults : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!vantrel::testing::ScratchDatabase::Available()) GTEST_SKIP() << "run under scripts/with-postgres.sh";
        database = std::make_unique<vantrel::testing::ScratchDatabase>("vt_kept");
    }
    std::shared_ptr<PgKeptMatchResults> Open(KeptResultRules rules) {
        PgKeptResultsConfig config;
        config.address = database->Address();
        config.rules = rules;
        config.log = [this](LogLevel, std::string_view line) { logged.emplace_back(line); };
        std::string error;
        auto store = PgKeptMatchResults::Open(config, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    std::unique_ptr<vantrel::testing::ScratchDatabase> database;
    std::vector<std::string> logged;
};

TEST_F(PgKeptResults, ResultsKeptOnOneServerAreHandedOverOnAnotherWithinTheirBounds) {
    // 3 in all, 2 a player; handed over again a minute after the last hand-over at the earliest.
    auto first = Open({3, 2, 60000, 3});
    auto second = Open({3, 2, 60000, 3});
    ASSERT_TRUE(first && second);
    first->Keep("ann", "m1", Result("a1"), 60000, 0);
    first->Keep("ann", "m2", Result("a2"), 60000, 0);
    first->Keep("ann", "m2", Result("a2 again"), 60000, 0);  // one match is kept once
    first->Keep("ann", "m3", Result("a3"), 60000, 0);        // Ann's oldest makes room
    ASSERT_TRUE(first->Flush()) << "written behind, within moments";
    EXPECT_EQ(Payloads(second->Take("ann", 0)), (Texts{"a2", "a3"})) << "what the other server kept, oldest first";
    EXPECT_TRUE(first->Take("ann", 0).empty()) << "handed over: no other login gets it for a while";
    EXPECT_TRUE(second->Take("nobody", 0).empty());

    // Full: the soonest to expire goes first, whoever kept it.
    first->Keep("bob", "m4", Result("b1"), 30000, 0);
    ASSERT_TRUE(first->Flush());
    second->Keep("cy", "m5", Result("c1"), 50000, 0);
    ASSERT_TRUE(second->Flush());
    EXPECT_EQ(Payloads(first->Take("cy", 0)), (Texts{"c1"}));
    EXPECT_TRUE(first->Take("bob", 0).empty()) << "b1 expired soonest: it made room";
    // A result past its time goes to nobody.
    first->Keep("dee", "m6", Result("d1"), 1, 0);
    ASSERT_TRUE(first->Flush());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(second->Take("dee", 0).empty());
}

TEST_F(PgKeptResults, AResultGoesAgainAfterAWhileAtMostAsOftenAsAllowed) {
    // Again at once, twice at most: a program that died before its claim gets it once more.
    auto store = Open({100, 8, 0, 2});
    ASSERT_TRUE(store);
    store->Keep("ann", "m1", Result("a1"), 60000, 0);
    EXPECT_EQ(Payloads(store->Take("ann", 0)), (Texts{"a1"}));
    EXPECT_EQ(Payloads(store->Take("ann", 0)), (Texts{"a1"}));
    EXPECT_TRUE(store->Take("ann", 0).empty());
}

TEST_F(PgKeptResults, TwoServersTakingAtTheSameMomentNeverBothGetAResult) {
    auto first = Open({1000, 100, 60000, 3});
    auto second = Open({1000, 100, 60000, 3});
    ASSERT_TRUE(first && second);
    for (int i = 0; i < 50; ++i) first->Keep("ann", "m" + std::to_string(i), Result("r" + std::to_string(i)), 60000, 0);
    ASSERT_TRUE(first->Flush());
    std::atomic<int> ready{0};
    std::vector<platform::SignedMatchResult> got[2];
    auto take = [&](int who, PgKeptMatchResults& store) {
        ++ready;
        while (ready < 2) {
        }
        for (int i = 0; i < 10; ++i)
            for (auto& r : store.Take("ann", 0)) got[who].push_back(r);
    };
    std::thread a(take, 0, std::ref(*first));
    std::thread b(take, 1, std::ref(*second));
    a.join();
    b.join();
    std::set<std::string> all;
    for (auto& list : got)
        for (auto& r : list) EXPECT_TRUE(all.insert(r.payload).second) << r.payload << " handed over twice";
    EXPECT_EQ(all.size(), 50u);
}

}  // namespace
}  // namespace vantrel::room
