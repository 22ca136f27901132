/*
 * Turns the player's statistics into one compact JSON text and reads such a text back. The reader
 * parses without exceptions, then takes the members in a fixed order and gives up at the first
 * unusable one, so a caller gets a filled beginning plus the name of the member that stopped it.
 * Single values go through the same conversions that are offered to other callers, which accept a
 * number or its text form and refuse a text with anything left over.
 */
#include "backend/player_stats_record.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace vantrel::game {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// " +42 " gives 42; "42x" stops before the end and "3000000000" overflows, so both give nothing.
// The plus is dropped by hand because from_chars does not accept one.
std::optional<std::int32_t> TextToInt32(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string PlayerStatisticsToJson(const PlayerStatistics& r) {
    // The ordered variant keeps insertion order; plain nlohmann::json would sort the members by
    // name.
    nlohmann::ordered_json j;
    j["PlayerLevel"] = r.PlayerLevel;
    j["PlayerMatches"] = r.PlayerMatches;
    j["PlayerWins"] = r.PlayerWins;
    j["PlayerLoses"] = r.PlayerLoses;
    j["PlayerKills"] = r.PlayerKills;
    j["PlayerSurvives"] = r.PlayerSurvives;
    j["PlayerAvatar"] = r.PlayerAvatar;
    j["PlayerDemo"] = r.PlayerDemo;
    j["PlayerRewardDay"] = r.PlayerRewardDay;
    j["PlayerRewardCounter"] = r.PlayerRewardCounter;
    j["PlayerRewardStatus"] = r.PlayerRewardStatus;
    j["PlayerFeedback"] = r.PlayerFeedback;
    // Feedback is typed by the player: invalid UTF-8 must not make dump() throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::int32_t> JsonToInt32(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, so they are checked as such first:
        // 18446744073709551615 read as a signed 64-bit value would turn into -1 and pass the range
        // test.
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
            return static_cast<std::int32_t>(v);
        }
        const auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (value.is_string()) return TextToInt32(value.get_ref<const std::string&>());
    // Fractions end here as well: 3.0 is parsed as a floating-point number and is not taken as 3.
    return std::nullopt;
}

std::optional<float> JsonToFloat(const nlohmann::json& value) {
    double v = 0;
    if (value.is_number()) {
        v = value.get<double>();
    } else if (value.is_string()) {
        std::string_view text = Trim(value.get_ref<const std::string&>());
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // from_chars also accepts "inf" and "nan", which are refused here. The range is tested before
    // the cast because narrowing a double beyond float's range is undefined.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(v);
}

PlayerStatisticsReading ReadPlayerStatistics(std::string_view text) {
    PlayerStatisticsReading out;
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return out;
    out.parsed = true;

    // Each step reads one member; false stops the reading there.
    const auto readInt = [&](const char* name, std::optional<int>& into) {
        const auto it = record.find(name);
        const auto value = it == record.end() ? std::nullopt : JsonToInt32(*it);
        if (!value) {
            out.stoppedAt = name;
            return false;
        }
        into = *value;
        return true;
    };
    const auto mentions = [&](std::string_view name) { return text.find(name) != std::string_view::npos; };

    // The || chain stops at the first failure: a record with only PlayerLevel 5 gives level = 5,
    // stoppedAt = "PlayerMatches" and nothing else.
    if (!readInt("PlayerLevel", out.level) || !readInt("PlayerMatches", out.matches) ||
        !readInt("PlayerWins", out.wins) || !readInt("PlayerLoses", out.loses) ||
        !readInt("PlayerKills", out.kills) || !readInt("PlayerSurvives", out.survives) ||
        !readInt("PlayerAvatar", out.avatar)) {
        return out;
    }
    if (mentions("PlayerDemo") && !readInt("PlayerDemo", out.demo)) return out;
    if (mentions("PlayerFeedback")) {
        const auto it = record.find("PlayerFeedback");
        if (it == record.end() || !it->is_string()) {
            out.stoppedAt = "PlayerFeedback";
            return out;
        }
        out.feedback = it->get<std::string>();
    }
    // The day's name alone decides for all three reward members: once it appears, a missing
    // counter stops the reading with the day already filled.
    if (mentions("PlayerRewardDay")) {
        if (!readInt("PlayerRewardDay", out.rewardDay) || !readInt("PlayerRewardCounter", out.rewardCounter) ||
            !readInt("PlayerRewardStatus", out.rewardStatus)) {
            return out;
        }
    }
    return out;
}

}  // namespace vantrel::game
