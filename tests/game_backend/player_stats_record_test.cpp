/*
 * Checks how a player statistics record is turned into JSON text and read back, and how single
 * JSON values become numbers. Writing is pinned to an exact string and then fed back through the
 * reader with feedback that needs escaping. Reading is run over a table of incomplete or malformed
 * records and over texts that are not objects. The tests share no state and call the functions
 * directly, so they need neither a World nor a backend.
 */
#include "backend/player_stats_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantrel::game {
namespace {

TEST(PlayerStatistics, WritesCompactJsonInMemberOrder) {
    PlayerStatistics r;
    r.PlayerLevel = 1;
    // The whole text is compared, so member order and the absence of spaces both count, and
    // members left unset must be written as 0 or an empty string, not dropped.
    EXPECT_EQ(PlayerStatisticsToJson(r),
              R"({"PlayerLevel":1,"PlayerMatches":0,"PlayerWins":0,"PlayerLoses":0,"PlayerKills":0,)"
              R"("PlayerSurvives":0,"PlayerAvatar":0,"PlayerDemo":0,"PlayerRewardDay":0,"PlayerRewardCounter":0,)"
              R"("PlayerRewardStatus":0,"PlayerFeedback":""})");
}

TEST(PlayerStatistics, AnyFeedbackTextGivesValidJsonThatReadsBack) {
    // The samples cover quotes and backslashes, control characters, and a two-byte UTF-8 letter.
    for (const std::string& feedback : {std::string(R"(He said "great" \o/)"), std::string("two\nlines\ttab"),
                                       std::string("caf\xc3\xa9")}) {
        PlayerStatistics r;
        r.PlayerWins = 3;
        r.PlayerFeedback = feedback;
        const std::string text = PlayerStatisticsToJson(r);
        ASSERT_TRUE(nlohmann::json::accept(text)) << text;
        const auto read = ReadPlayerStatistics(text);
        EXPECT_EQ(read.feedback, feedback);
        EXPECT_EQ(read.wins, 3);
    }
    PlayerStatistics broken;
    // The bytes 0xff and 0xfe never occur in valid UTF-8. The JSON library's default dump throws
    // on such input, so the writer has to replace them for this record to be written at all.
    broken.PlayerFeedback = "bad \xff\xfe bytes";
    const std::string text = PlayerStatisticsToJson(broken);
    ASSERT_TRUE(nlohmann::json::accept(text)) << text;
    EXPECT_NE(text.find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD stands in for them
}

TEST(PlayerStatistics, ReadingStopsAtTheFirstMissingOrMalformedMember) {
    struct Case {
        const char* name;
        const char* text;
        // An empty optional means the member was not read, either because it is absent or because
        // reading stopped at it or before it.
        std::optional<int> survives, demo, rewardDay, rewardCounter, rewardStatus;
        bool feedback;
        // Name of the member at which reading stopped; empty when it ran to the end.
        const char* stoppedAt;
    };
    // A missing demo, feedback or whole reward group does not stop the reader, but a reward day
    // without its counter does: 17 is kept and the stop is reported at PlayerRewardCounter. With
    // "many" as survives, the valid demo value 1 after it stays unread. Digit strings count as
    // numbers even with spaces around them, so " 6 " gives 6, while 3000000000 is above the 32-bit
    // maximum of 2147483647 and stops the reader.
    const Case cases[] = {
        {"full record",
         R"({"PlayerLevel":2,"PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":6,)"
         R"("PlayerAvatar":1,"PlayerDemo":1,"PlayerRewardDay":17,"PlayerRewardCounter":3,"PlayerRewardStatus":1,"PlayerFeedback":"ok"})",
         6, 1, 17, 3, 1, true, ""},
        {"written before demo, feedback and rewards",
         R"({"PlayerLevel":2,"PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":6,"PlayerAvatar":1})",
         6, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, ""},
        {"reward day without its counter",
         R"({"PlayerLevel":2,"PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":6,)"
         R"("PlayerAvatar":1,"PlayerRewardDay":17})",
         6, std::nullopt, 17, std::nullopt, std::nullopt, false, "PlayerRewardCounter"},
        {"a count that is not a number",
         R"({"PlayerLevel":2,"PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":"many",)"
         R"("PlayerAvatar":1,"PlayerDemo":1})",
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "PlayerSurvives"},
        {"counts written as digit strings",
         R"({"PlayerLevel":"2","PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":" 6 ","PlayerAvatar":1})",
         6, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, ""},
        {"a count out of range",
         R"({"PlayerLevel":2,"PlayerMatches":5,"PlayerWins":3,"PlayerLoses":2,"PlayerKills":4,"PlayerSurvives":3000000000,"PlayerAvatar":1})",
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "PlayerSurvives"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ReadPlayerStatistics(c.text);
        // An early stop is not a parse failure: the text is still an object, and members before
        // the stop, such as level and kills, keep their values.
        EXPECT_TRUE(r.parsed);
        EXPECT_EQ(r.level, 2);
        EXPECT_EQ(r.kills, 4);
        EXPECT_EQ(r.survives, c.survives);
        EXPECT_EQ(r.demo, c.demo);
        EXPECT_EQ(r.rewardDay, c.rewardDay);
        EXPECT_EQ(r.rewardCounter, c.rewardCounter);
        EXPECT_EQ(r.rewardStatus, c.rewardStatus);
        EXPECT_EQ(r.feedback.has_value(), c.feedback);
        EXPECT_EQ(r.stoppedAt, c.stoppedAt);
    }
}

TEST(PlayerStatistics, TextThatIsNotAnObjectYieldsNothing) {
    // The array and the quoted string are valid JSON, so being parseable is not enough; the top
    // level must be an object.
    for (const char* text : {"", "not json", "[1,2]", "\"PlayerLevel\"", "{\"PlayerLevel\":"}) {
        const auto r = ReadPlayerStatistics(text);
        EXPECT_FALSE(r.parsed) << text;
        EXPECT_FALSE(r.level.has_value()) << text;
    }
}

TEST(PlayerStatistics, IntegersAndDecimalsFromTitleTexts) {
    using nlohmann::json;
    EXPECT_EQ(JsonToInt32(json(120)), 120);
    EXPECT_EQ(JsonToInt32(json("120")), 120);
    EXPECT_EQ(JsonToInt32(json("-5")), -5);
    EXPECT_EQ(JsonToInt32(json("+7")), 7);
    // Fractions are refused, not rounded, both as a number and as text.
    EXPECT_EQ(JsonToInt32(json(1.5)), std::nullopt);
    EXPECT_EQ(JsonToInt32(json("1.5")), std::nullopt);
    EXPECT_EQ(JsonToInt32(json("12abc")), std::nullopt);
    EXPECT_EQ(JsonToInt32(json("")), std::nullopt);
    EXPECT_EQ(JsonToInt32(json(nullptr)), std::nullopt);
    // This is 2 to the power 32, whose low 32 bits are all zero: a plain narrowing cast would turn
    // it into 0 instead of no value.
    EXPECT_EQ(JsonToInt32(json(4294967296LL)), std::nullopt);
    // 1.5, 1 and 2 are exact in binary floating point, so comparing with equality is sound here.
    EXPECT_EQ(JsonToFloat(json("1.5")), 1.5f);
    EXPECT_EQ(JsonToFloat(json(1.0)), 1.0f);
    EXPECT_EQ(JsonToFloat(json(2)), 2.0f);
    EXPECT_EQ(JsonToFloat(json("v1.5")), std::nullopt);
    EXPECT_EQ(JsonToFloat(json(true)), std::nullopt);
}

}  // namespace
}  // namespace vantrel::game
