// Match rewards and statistics against the room's signed results, on both stores: the results
// are signed by the room service's own signer, so the two sides' formats are checked together.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/backend_test_support.h"
#include "services/backend/backend_core.h"
#include "services/device/identity_token.h"
#include "services/device/push_hub.h"
#include "services/room/match_results.h"

namespace vantrel::backend {
namespace {

using nlohmann::json;
using testing::PostgresTarget;
using testing::SqliteTarget;
namespace p = platform;

// Both keys are 64 hex digits, the form the signing code accepts as a key. They differ, so a
// result signed with one has to fail in a core that holds the other.
const std::string kKey(64, 'a');
const std::string kOtherKey(64, 'b');

// The fixture runs a whole BackendCore on a store of the target under test. Signer and core read
// the same manual clock, which no test here moves, so whether a result has expired depends on the
// ttlMs it was signed with and not on how long the test takes.
template <class Target>
class MatchResultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!Target::Available(&why)) GTEST_SKIP() << why;
        target_ = std::make_unique<Target>();
        store_ = testing::OpenOrFail(*target_);
        ASSERT_TRUE(store_);
        settings_.passwordCost = PasswordCost::Min;
        // The key has to be in the settings before the core is built from them below, or the core
        // would have nothing to check the signatures against.
        settings_.matchResultKey = kKey;
        CoreDependencies dependencies;
        dependencies.identity = &identity_;
        dependencies.push = &hub_;
        dependencies.clock = clock_.AsClock();
        dependencies.log = log_.AsSink();
        core_ = std::make_unique<BackendCore>(*store_, settings_, dependencies);
    }

    // Logs a device in as a guest and notes which player its ticket belongs to, as the call
    // context carries just the ticket and the address. A refused login is recorded as a failure
    // and gives an empty context, so the result is not read when it holds an error.
    CallContext Guest(const std::string& device) {
        p::LoginWithCustomIdRequest request;
        request.customId = device;
        auto login = core_->LoginWithCustomId({"", "10.0.0.1"}, "VANTREL", request);
        EXPECT_TRUE(login.Ok());
        if (!login.Ok()) return {};
        ids_[login->sessionTicket] = login->playerId;
        return CallContext{login->sessionTicket, "10.0.0.1"};
    }
    std::string Id(const CallContext& c) { return ids_[c.sessionTicket]; }

    /// A result as a room with `key` signs it at the backend's current time.
    p::SignedMatchResult Signed(const std::string& key, const std::string& playerId, const std::string& matchId,
                                int place, int players, int wins, std::int64_t ttlMs = 60000) {
        room::MatchResultSettings rs;
        rs.keyHex = key;
        rs.ttlMs = ttlMs;
        // The lambda captures this, which holds because the signer is a local of this method and
        // is gone when the call returns. With ttlMs at -1 the result is past its time from the
        // moment it is signed.
        rs.wallClockMs = [this] { return clock_.now; };
        auto signer = room::MatchResultSigner::Make(rs);
        EXPECT_TRUE(signer);
        room::MatchResultFacts facts;
        facts.matchId = matchId;
        facts.room = "Room 1234";
        facts.playerId = playerId;
        facts.players = players;
        // The wins argument fills two of the slots and the place comes last: a call with place 1,
        // 4 players and 3 wins gives {1, 3, 1, 3, 0, 1}.
        facts.standing = {1, wins, players - wins, wins, 0, place};
        return signer->Sign(facts);
    }

    // The amount here is merely what the caller asks for. What was paid is the balanceChange of
    // the answer, and the tests compare the two.
    Result<p::ModifyUserVirtualCurrencyResult> Claim(const CallContext& c, int amount, const p::SignedMatchResult& r) {
        p::AddUserVirtualCurrencyRequest request;
        request.amount = amount;
        request.reason = p::CurrencyAddReason::MatchReward;
        request.matchResult = r;
        return core_->AddUserVirtualCurrency(c, request);
    }
    // Calls the cloud function as a client would, with its arguments as JSON text. An empty result
    // leaves the matchResult argument out, so passing {} stands for an unsigned request.
    Result<std::string> Stats(const CallContext& c, int wins, int kills, const p::SignedMatchResult& r) {
        json args{{"Wins", wins}, {"TotalKills", kills}, {"Survivals", 0}};
        if (!r.Empty()) args["matchResult"] = {{"payload", r.payload}, {"signature", r.signature}};
        p::ExecuteCloudFunctionRequest request;
        request.functionName = "UpdatePlayerStats";
        request.functionParameterJson = args.dump();
        auto result = core_->ExecuteCloudFunction(c, request);
        if (!result) return result.Error();
        return result->functionResultJson;
    }
    std::int64_t Coins(const CallContext& c) { return core_->GetUserInventory(c)->virtualCurrency.at("CO"); }
    std::int64_t Stat(const CallContext& c, const std::string& name) {
        for (const auto& s : core_->GetPlayerStatistics(c)->statistics)
            if (s.statisticName == name) return s.value;
        return 0;
    }

    // Members are destroyed in reverse order of declaration. The core was handed the store and
    // pointers to the signer and the hub, so it stands after them and goes first; likewise the
    // store goes before its target.
    std::unique_ptr<Target> target_;
    std::unique_ptr<Store> store_;
    BackendSettings settings_ = DefaultBackendSettings();
    testing::ManualClock clock_;
    testing::LogCapture log_;
    device::IdentityTokenSigner identity_{device::IdentityKey{}};
    device::PushHub hub_;
    std::unique_ptr<BackendCore> core_;
    std::map<std::string, std::string> ids_;
};

// GoogleTest calls GetName for each type to label the suites, which would otherwise be told apart
// by index alone.
struct TargetNames {
    template <class T>
    static std::string GetName(int) {
        return T::kName;
    }
};
using Targets = ::testing::Types<SqliteTarget, PostgresTarget>;
TYPED_TEST_SUITE(MatchResultTest, Targets, TargetNames);

// One table covers the refusals and the single payment. Its order matters: "first of four" has to
// be paid before "the same once more" can be refused as a repeat.
TYPED_TEST(MatchResultTest, AMatchRewardIsPaidOnlyOnceAgainstTheCallersOwnValidResult) {
    const auto ann = this->Guest("ann");
    const auto ben = this->Guest("ben");
    const std::string annId = this->Id(ann), benId = this->Id(ben);
    auto forged = this->Signed(kKey, annId, "m-forged", 1, 4, 3);
    // The 11 characters are the length of "players":4 with its quotes, so one digit changes and
    // the rest of the payload stays as signed. Should the signer spell the field differently, find
    // gives npos and replace throws instead of passing an unchanged payload.
    forged.payload.replace(forged.payload.find("\"players\":4"), 11, "\"players\":8");
    auto blank = this->Signed(kKey, annId, "m-blank", 1, 4, 3);
    // The payload stays, so this is refused for its signature and not as a request without a
    // result.
    blank.signature.clear();
    struct Case {
        const char* what;
        p::SignedMatchResult result;
        bool paid;
        const char* says;  // in the refusal
    };
    const std::vector<Case> cases = {
        {"no result at all", {}, false, "needs the match result signed by the room"},
        {"no signature", blank, false, "signature does not hold"},
        {"signed with another key", this->Signed(kOtherKey, annId, "m-other-key", 1, 4, 3), false,
         "signature does not hold"},
        {"changed after signing", forged, false, "signature does not hold"},
        {"another player's", this->Signed(kKey, benId, "m-bens", 1, 4, 3), false, "another player's"},
        {"expired", this->Signed(kKey, annId, "m-old", 1, 4, 3, -1), false, "expired"},
        {"not first", this->Signed(kKey, annId, "m-second", 2, 4, 1), false, "not first in match m-second (place 2 of 4)"},
        {"first of four", this->Signed(kKey, annId, "m-win", 1, 4, 3), true, ""},
        {"the same once more", this->Signed(kKey, annId, "m-win", 1, 4, 3), false, "match m-win was already paid"},
    };
    std::int64_t expected = this->Coins(ann);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto claimed = this->Claim(ann, 140, c.result);
        if (c.paid) {
            ASSERT_TRUE(claimed.Ok()) << claimed.Error().errorMessage;
            EXPECT_EQ(claimed->balanceChange, 140);
            expected += 140;
        } else {
            ASSERT_FALSE(claimed.Ok());
            EXPECT_EQ(claimed.Error().code, BackendErrorCode::CurrencyChangeRefused);
            EXPECT_NE(claimed.Error().errorMessage.find(c.says), std::string::npos) << claimed.Error().errorMessage;
        }
        // Checked after each case, so a refusal that paid all the same shows up at the case that
        // caused it.
        EXPECT_EQ(this->Coins(ann), expected);
    }
    // The result decides the amount, not the claim; and another match pays again at once.
    auto three = this->Claim(ann, 280, this->Signed(kKey, annId, "m-three", 1, 3, 2));
    ASSERT_TRUE(three.Ok());
    // Asked for 280, paid 105. Together with the 140 for a match of four, both amounts come to 35
    // a player: 4 x 35 = 140 and 3 x 35 = 105.
    EXPECT_EQ(three->balanceChange, 105);
    EXPECT_EQ(this->Coins(ben), 0) << "ben's result paid nobody";
}

TYPED_TEST(MatchResultTest, StatisticsRiseOnlyByASignedResultOfTheCallerOnceEach) {
    const auto ann = this->Guest("ann");
    const std::string annId = this->Id(ann);
    const std::string benId = this->Id(this->Guest("ben"));
    struct Case {
        const char* what;
        int wins;  // the lifetime total asked for
        p::SignedMatchResult result;
        bool ok;
        std::int64_t winsAfter;
    };
    // The cases build on each other's totals. Match s-1 is refused three times before it counts,
    // which shows that a refused attempt does not use the match up. Then 5 is asked, the result
    // states 2 wins and the total becomes 2; s-2 adds 1 and makes it 3, although its place is
    // second.
    const std::vector<Case> cases = {
        {"unsigned rise", 1, {}, false, 0},
        {"forged", 2, this->Signed(kOtherKey, annId, "s-1", 1, 3, 2), false, 0},
        {"another player's", 2, this->Signed(kKey, benId, "s-1", 1, 3, 2), false, 0},
        {"expired", 2, this->Signed(kKey, annId, "s-1", 1, 3, 2, -1), false, 0},
        {"signed: rises by what it states", 5, this->Signed(kKey, annId, "s-1", 1, 3, 2), true, 2},
        {"the same result again", 5, this->Signed(kKey, annId, "s-1", 1, 3, 2), false, 2},
        {"unsigned, nothing new", 2, {}, true, 2},
        {"the next match, right after", 3, this->Signed(kKey, annId, "s-2", 2, 3, 1), true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto updated = this->Stats(ann, c.wins, 0, c.result);
        EXPECT_EQ(updated.Ok(), c.ok) << (updated.Ok() ? updated.Value() : updated.Error().errorMessage);
        EXPECT_EQ(this->Stat(ann, "Wins"), c.winsAfter);
    }
    EXPECT_EQ(this->log_.Count({"already counted"}), 1u);
    // Exactly what the match added raises no warning: nothing false is logged in a normal match.
    EXPECT_EQ(this->log_.Count({"asked more than"}), 1u) << "only the case that asked 5 for a 2-win match";
}

}  // namespace
}  // namespace vantrel::backend
