// The player's data, the statistics record, the title settings and the server date.

#include <nlohmann/json.hpp>

#include "backend/player_stats_record.h"
#include "game_backend/game_backend_fixture.h"

namespace vantrel::testing {
namespace {

using game::BackendManager;
using nlohmann::json;

/// A backend component on its own, with no services: the reading rules alone.
class BackendManagerRecords : public ::testing::Test {
protected:
    // Fills the copies with 9 and "old", values that the test records do not contain. A field that
    // still has them afterwards was not touched by the reading.
    void SetUp() override {
        b = world.CreateObject("BackendManager")->AddComponent<BackendManager>();
        b->player_level = b->total_matches = b->player_wins = b->player_lose = 9;
        b->player_kills = b->player_survives = b->avatar_code = b->demo_play = 9;
        b->rewardDate = b->rewardCounter = b->rewardStatus = 9;
        b->playerFeeback = "old";
    }
    // Has the shape of a user data answer. The statistics are a string inside the document, so
    // they are parsed a second time and can be broken while the document around them is valid.
    static json UserData(const std::string& statistics) {
        return {{"Data", {{"PlayerStatistics", {{"Value", statistics}, {"LastUpdated", "2024-05-17T10:20:30Z"}}}}}};
    }
    World world;
    // Belongs to an object in the world and lives as long as that does; the test must not delete
    // it.
    BackendManager* b = nullptr;
};

TEST_F(BackendManagerRecords, OlderRecordsKeepTheCopiesTheyDoNotHold) {
    b->RecievedPlayerData(UserData(
        R"({"PlayerLevel":2,"PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":6,"PlayerAvatar":1})"));
    EXPECT_EQ(b->player_level, 2);
    EXPECT_EQ(b->total_matches, 5);
    EXPECT_EQ(b->player_survives, 6);
    EXPECT_EQ(b->avatar_code, 1);
    // The record ends at the avatar. What it lacks keeps the earlier copies instead of falling to
    // zero, and the gap is not logged as an error.
    EXPECT_EQ(b->demo_play, 9);
    EXPECT_EQ(b->playerFeeback, "old");
    EXPECT_EQ(b->rewardDate, 9);
    EXPECT_EQ(b->world().log().Count(LogLevel::Error), 0u);  // read without error
}

TEST_F(BackendManagerRecords, RewardDayWithoutItsCounterStopsAfterTheDay) {
    b->RecievedPlayerData(UserData(
        R"({"PlayerLevel":2,"PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":6,)"
        R"("PlayerAvatar":1,"PlayerDemo":1,"PlayerFeedback":"nice","PlayerRewardDay":17})"));
    EXPECT_EQ(b->demo_play, 1);
    EXPECT_EQ(b->playerFeeback, "nice");
    // The day is taken before the missing counter is noticed, so day 17 ends up beside the old
    // counter and status.
    EXPECT_EQ(b->rewardDate, 17);
    EXPECT_EQ(b->rewardCounter, 9);
    EXPECT_EQ(b->rewardStatus, 9);
}

TEST_F(BackendManagerRecords, DocumentsWithoutAReadableRecordChangeNoCopy) {
    // From an empty Data object and a foreign key, through a value that is no JSON or is an array,
    // to a document that is itself a string or empty: each is ignored without an exception.
    for (const json& document : {json{{"Data", json::object()}}, json{{"Data", {{"Referrals", {{"Value", "0"}}}}}},
                                 UserData("not json"), UserData("[]"), json("Data"), json::object()}) {
        b->RecievedPlayerData(document);
        EXPECT_EQ(b->player_level, 9) << document.dump();
        EXPECT_EQ(b->rewardStatus, 9) << document.dump();
    }
}

TEST_F(BackendManagerRecords, ClocksOfZeroBelowZeroOrAbsentFallBackWithOneWarningEach) {
    struct Case {
        const char* json;
        int matchTimer, roomTimer;
        std::size_t warnings;
    };
    // Zero, negative and absent clocks are treated alike. In the first case 0 becomes 120 and -3
    // becomes 30, with one warning each; in the second only the absent room timer warns.
    const Case cases[] = {
        {R"({"playstore_url":"p","appstore_url":"a","match_timer":0,"room_timer":-3})", 120, 30, 2},
        {R"({"playstore_url":"p","appstore_url":"a","match_timer":75})", 75, 30, 1},
        {R"({"playstore_url":"p","appstore_url":"a"})", 120, 30, 2},
        {R"({"playstore_url":"p","appstore_url":"a","match_timer":75,"room_timer":12})", 75, 12, 0},
    };
    for (const Case& k : cases) {
        // The world and its log are shared by all cases, so earlier warnings have to go before
        // counting.
        world.log().Clear();
        b->RecievedGameData(k.json);
        EXPECT_EQ(b->matchTimer, k.matchTimer) << k.json;
        EXPECT_EQ(b->roomTimer, k.roomTimer) << k.json;
        std::size_t fallbacks = 0;
        for (const auto& e : world.log().Entries())
            if (e.level == LogLevel::Warning && e.text.find("title setting") != std::string::npos) ++fallbacks;
        EXPECT_EQ(fallbacks, k.warnings) << k.json;
    }
}

TEST_F(BackendManagerRecords, TitleObjectsTakeNumbersOrDigitStringsAndStopAtABrokenMember) {
    EXPECT_TRUE(b->RecievedGameData(
        R"({"playstore_url":"https://play","appstore_url":"https://apps","match_timer":"90","room_timer":45,)"
        R"("entry_fee":"50","game_version":"1.5","demo_mode":1})"));
    EXPECT_EQ(b->android_url, "https://play");
    EXPECT_EQ(b->ios_url, "https://apps");
    EXPECT_EQ(b->matchTimer, 90);
    EXPECT_EQ(b->roomTimer, 45);
    EXPECT_EQ(b->entryFee, 50);
    EXPECT_FLOAT_EQ(b->gameVersion, 1.5f);
    EXPECT_EQ(b->demoMode, 1);

    // Members are applied one by one until the broken one: the match timer becomes 60, "soon" puts
    // the room timer at its default and not back at the earlier 45, and the entry fee of 70 is
    // never reached, so 50 stays.
    EXPECT_FALSE(b->RecievedGameData(
        R"({"playstore_url":"a","appstore_url":"b","match_timer":60,"room_timer":"soon","entry_fee":70})"));
    EXPECT_EQ(b->matchTimer, 60);
    EXPECT_EQ(b->roomTimer, 30);  // unreadable: the default wait
    EXPECT_EQ(b->entryFee, 50);
    EXPECT_FALSE(b->RecievedAdData("no json at all"));
    // Members it does not know, such as OTHER, do not make the coin pack fail.
    EXPECT_TRUE(b->RecievedCoinPackData(R"({"DAILYREWARDCOINS":"100","OTHER":1})"));
    EXPECT_EQ(b->dailyrewardcoins, 100);
}

TEST_F(BackendManagerRecords, ServerDateDecidesTheDailyReward) {
    auto* panel = world.CreateObject("DailyRewards")->AddComponent<RecordingRewardsPanel>();
    struct Case {
        const char* name;
        int day, counter, status;
        const char* told;
        int dayAfter, counterAfter, statusAfter;
    };
    // A day other than the stored one advances the counter and clears the claim: 3 becomes 4, 7
    // wraps round to 1, and the 0 of a fresh account becomes 1. On the same day nothing moves, and
    // the status alone decides between "none" and an offer.
    const Case cases[] = {
        {"same day, claimed", 17, 3, 1, "none", 17, 3, 1},
        {"same day, not claimed", 17, 3, 0, "available 3", 17, 3, 0},
        {"new day", 16, 3, 1, "available 4", 17, 4, 0},
        {"new day after the seventh", 5, 7, 1, "available 1", 17, 1, 0},
        {"fresh account", 0, 0, 0, "available 1", 17, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b->rewardDate = c.day;
        b->rewardCounter = c.counter;
        b->rewardStatus = c.status;
        panel->told.clear();
        // The answer is JSON text, so the quotes belong to the argument.
        b->OnDateUpdateStats("\"2021-05-17T10:20:30Z\"");
        EXPECT_EQ(b->monthOfyear, 5);
        EXPECT_EQ(b->dayOfMonth, 17);
        EXPECT_EQ(panel->told, std::vector<std::string>{c.told});
        EXPECT_EQ(b->rewardDate, c.dayAfter);
        EXPECT_EQ(b->rewardCounter, c.counterAfter);
        EXPECT_EQ(b->rewardStatus, c.statusAfter);
    }
    panel->told.clear();
    // JSON null, an empty date, a month without digits and an object instead of a string: none of
    // them may reach the panel.
    for (const char* bad : {"null", "\"\"", "\"2021-xx-17T00:00:00Z\"", "{\"date\":1}"}) b->OnDateUpdateStats(bad);
    EXPECT_TRUE(panel->told.empty());
}

// Adds nothing to the embedded-backend fixture; it keeps the tests that need a logged-in client
// apart from those of the reading rules.
class BackendManagerPlayerData : public GameBackendTest {};

TEST_F(BackendManagerPlayerData, StatisticsRoundTripThroughTheBackend) {
    auto c = MakeClient();
    ASSERT_TRUE(LoginAsGuest(*c));
    ASSERT_TRUE(Settle(*c));  // the new account's own first statistics are written
    BackendManager* b = c->backend();
    // Quotes and a backslash, so the round trip fails if the text is not escaped on the way out or
    // unescaped on the way back.
    const std::string feedback = R"(Loved it, "5 stars" \o/)";
    b->SendPlayerStats(3, 10, 6, 4, 12, 7, 2, 1, 17, 3, 1, feedback);
    EXPECT_EQ(b->player_kills, 12);  // the copies change before any answer
    EXPECT_EQ(b->rewardStatus, 1);
    EXPECT_EQ(b->statsobject.PlayerFeedback, feedback);
    // Same order as the arguments above: level, matches, wins, losses, kills, survivals, avatar,
    // demo, reward day, counter, status, feedback. The numbers are positional, so a swap would
    // compile unnoticed.
    game::PlayerStatistics expected{3, 10, 6, 4, 12, 7, 2, 1, 17, 3, 1, feedback};
    ASSERT_TRUE(RunUntil(*c->world, [&] {
        const auto data = StoredUserData(*c);
        const auto it = data.find("PlayerStatistics");
        return it != data.end() && it->second == game::PlayerStatisticsToJson(expected);
    }));
    EXPECT_EQ(c->calls->Count("ExecuteCloudFunction:UpdatePlayerStats:{\"Survivals\":7,\"TotalKills\":12,\"Wins\":6}"), 1);

    // Wipe the local copies first; otherwise the values checked below could be those that
    // SendPlayerStats left, not those fetched.
    b->player_level = b->total_matches = b->player_wins = b->player_kills = b->rewardStatus = 0;
    b->playerFeeback.clear();
    b->GetUserData(b->backendID);
    ASSERT_TRUE(RunUntil(*c->world, [&] { return b->player_kills == 12; }));
    EXPECT_EQ(b->player_level, 3);
    EXPECT_EQ(b->total_matches, 10);
    EXPECT_EQ(b->player_wins, 6);
    EXPECT_EQ(b->rewardStatus, 1);
    EXPECT_EQ(b->playerFeeback, feedback);

    ASSERT_TRUE(Settle(*c));
    backend::CallContext context{c->calls->SessionTicket()};
    auto stats = backend_.service().Core().GetPlayerStatistics(context);
    ASSERT_TRUE(stats.Ok());
    std::map<std::string, std::int64_t> byName;
    for (const auto& s : stats->statistics) byName[s.statisticName] = s.value;
    // The backend raises its statistics by at most one match's worth per update (8 wins, 7 kills,
    // 7 survivals); the record in the user data keeps what the game sent.
    EXPECT_EQ(byName["Wins"], 6);
    // Counted from a new account's zero, the 12 kills sent are cut to 7, while the 6 wins and 7
    // survivals lie within their limits and pass whole.
    EXPECT_EQ(byName["TotalKills"], 7);
    EXPECT_EQ(byName["Survivals"], 7);
}

TEST_F(BackendManagerPlayerData, TitleSettingsStopAtTheFirstBrokenObjectAndTheMenuStillOpens) {
    struct Case {
        const char* name;
        const char* titleData;
        int adVariation, matchTimer, roomTimer, dailyrewardcoins;
    };
    // The objects are read in the order AdDetails, GameDetails, CoinPack, and the first failure
    // ends the reading. Without AdDetails even a valid match timer of 90 is not taken; with the
    // broken room timer the 2 and the 90 before it stay, but the coin pack is never read.
    const Case cases[] = {
        {"all present",
         R"({"AdDetails":{"adFrequency":"4","bannerActive":1},"GameDetails":{"playstore_url":"p","appstore_url":"a",)"
         R"("match_timer":"90","room_timer":20,"entry_fee":50,"game_version":1.5,"demo_mode":0},"CoinPack":{"DAILYREWARDCOINS":75}})",
         4, 90, 20, 75},
        // Clocks that were never read or cannot be read keep the game's defaults.
        {"no AdDetails", R"({"GameDetails":{"match_timer":90},"CoinPack":{"DAILYREWARDCOINS":75}})", 0, 120, 30, 0},
        {"broken room timer",
         R"({"AdDetails":{"adFrequency":2,"bannerActive":0},"GameDetails":{"playstore_url":"p","appstore_url":"a",)"
         R"("match_timer":90,"room_timer":"soon"},"CoinPack":{"DAILYREWARDCOINS":75}})",
         2, 90, 30, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Title data is fixed when a backend is built, so each case needs its own. It is declared
        // before the client and so destroyed after it.
        EmbeddedBackend custom(k.titleData);
        auto c = MakeClientOn(custom);
        c->world->LoadScene("Login");
        c->world->Frame(kFrame);
        ASSERT_TRUE(c->Tap("GuestLoginButton"));
        ASSERT_TRUE(RunUntil(*c->world, [&] { return InMenu(*c); }));
        BackendManager* b = c->backend();
        EXPECT_EQ(b->adVariation, k.adVariation);
        EXPECT_EQ(b->matchTimer, k.matchTimer);
        EXPECT_EQ(b->roomTimer, k.roomTimer);
        EXPECT_EQ(b->dailyrewardcoins, k.dailyrewardcoins);
    }
}

TEST_F(BackendManagerPlayerData, TheServerDateOffersAFreshAccountItsFirstReward) {
    auto c = MakeClient();
    ASSERT_TRUE(LoginAsGuest(*c));
    ASSERT_TRUE(Settle(*c));  // the menu's own reward panel has had its date answer
    // Added after the menu has settled, so it records only the answer to the request below.
    auto* panel = c->world->CreateObject("DailyRewards")->AddComponent<RecordingRewardsPanel>();
    c->backend()->StartGetDateRequest();
    ASSERT_TRUE(RunUntil(*c->world, [&] { return !panel->told.empty(); }));
    // Reward 1 is right whether or not the menu's own date answer came first: a counter of 0
    // advances to 1 on a new day, and a counter of 1 is offered again on the same unclaimed day.
    EXPECT_EQ(panel->told, std::vector<std::string>{"available 1"});
    // The day comes from the running clock, so only its range and its agreement with rewardDate
    // can be checked.
    EXPECT_GE(c->backend()->dayOfMonth, 1);
    EXPECT_LE(c->backend()->dayOfMonth, 31);
    EXPECT_EQ(c->backend()->rewardDate, c->backend()->dayOfMonth);
}

}  // namespace
}  // namespace vantrel::testing
