#pragma once
// The player's statistics record, kept in the backend's user data under "PlayerStatistics" as a
// compact JSON object text, and the conversions of the backend's texts into the numbers the
// game keeps (title settings write integers either as JSON numbers or as digit strings).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vantrel::game {

/// Member names and order are those of the stored record.
struct PlayerStatistics {
    int PlayerLevel = 0;
    int PlayerMatches = 0;
    int PlayerWins = 0;
    int PlayerLoses = 0;
    int PlayerKills = 0;
    int PlayerSurvives = 0;
    int PlayerAvatar = 0;
    int PlayerDemo = 0;
    int PlayerRewardDay = 0;
    int PlayerRewardCounter = 0;
    int PlayerRewardStatus = 0;
    std::string PlayerFeedback;
};

/// The record as stored: members in declaration order, no spaces, integers as JSON numbers, the
/// feedback as an escaped JSON string. Bytes of the feedback that are not UTF-8 become U+FFFD,
/// so any typed text gives valid JSON. Never throws.
std::string PlayerStatisticsToJson(const PlayerStatistics& record);

/// What a stored record yields, in reading order. Reading stops at the first member that is
/// missing or not an integer (or, for the feedback, not a string); that member and every later
/// one stay empty, and `stoppedAt` names it. The demo flag, the feedback and the reward members
/// are read only when their name appears anywhere in the text, so records written before they
/// existed read without them (and without stopping).
struct PlayerStatisticsReading {
    bool parsed = false;  // the text is a JSON object
    std::optional<int> level, matches, wins, loses, kills, survives, avatar;
    std::optional<int> demo;
    std::optional<std::string> feedback;
    std::optional<int> rewardDay, rewardCounter, rewardStatus;
    std::string stoppedAt;
};

/// Never throws; text that is not a JSON object gives parsed = false and nothing else.
PlayerStatisticsReading ReadPlayerStatistics(std::string_view text);

/// A 32-bit integer from a JSON integer, or from a JSON string of decimal digits with an optional
/// sign (surrounding blanks allowed). Nullopt for anything else or a value out of range.
std::optional<std::int32_t> JsonToInt32(const nlohmann::json& value);
/// A 32-bit float from a JSON number or a JSON string holding a decimal number. Nullopt else.
std::optional<float> JsonToFloat(const nlohmann::json& value);

}  // namespace vantrel::game
