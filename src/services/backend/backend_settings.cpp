/*
 * Builds a BackendSettings from two JSON texts, starting from the defaults and overwriting what
 * the texts supply. Loading reads both files and hands their contents to the parser, where an
 * empty text means that the defaults stay. The readers for the root and for nested objects write
 * to one shared error string, so reading goes on after a bad member but the earliest problem is
 * the one reported. An error in either text discards the whole result.
 */
#include "services/backend/backend_settings.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vantrel::backend {
namespace {

using nlohmann::json;

/// Reads optional members of one settings object; the first wrong type is kept as the error.
class SettingsReader {
  public:
    // Keeps a reference to the object and the error pointer, so both must outlive the reader.
    // `where` becomes the prefix of its messages.
    SettingsReader(const json& object, std::string where, std::string* error)
        : object_(object), where_(std::move(where)), error_(error) {}

    // An absent key leaves `out` at its default. Both bounds are inclusive and are checked in 64
    // bits before the cast, so `max` has to fit Int. A number written with a fraction, such as
    // 60.0, is refused. With bounds 60 and 7776000, a sessionLifetimeSeconds of 59 gives:
    // settings.json: "sessionLifetimeSeconds" must be an integer from 60 to 7776000.
    template <class Int>
    void Integer(const char* key, Int& out, std::int64_t min, std::int64_t max) {
        const auto it = object_.find(key);
        if (it == object_.end()) return;
        if (!it->is_number_integer() || it->get<std::int64_t>() < min ||
            it->get<std::int64_t>() > max) {
            Fail(key, "an integer from " + std::to_string(min) + " to " + std::to_string(max));
            return;
        }
        out = static_cast<Int>(it->get<std::int64_t>());
    }
    // An empty text is an error, so a file cannot blank a setting; leaving the key out keeps the
    // default.
    void Text(const char* key, std::string& out) {
        const auto it = object_.find(key);
        if (it == object_.end()) return;
        if (!it->is_string() || it->get<std::string>().empty())
            return Fail(key, "a non-empty text");
        out = it->get<std::string>();
    }
    // 0 and 1 are not accepted in place of false and true.
    void Flag(const char* key, bool& out) {
        const auto it = object_.find(key);
        if (it == object_.end()) return;
        if (!it->is_boolean()) return Fail(key, "true or false");
        out = it->get<bool>();
    }
    /// Null when absent; sets an error when present but not an object.
    const json* Object(const char* key) {
        const auto it = object_.find(key);
        if (it == object_.end()) return nullptr;
        // A JSON null counts as present and is refused too.
        if (!it->is_object()) {
            Fail(key, "an object");
            return nullptr;
        }
        // Points into the parsed document and is valid only as long as that document lives.
        return &*it;
    }
    void Fail(const std::string& key, const std::string& expected) {
        // Later failures are dropped, so callers may carry on after one without hiding the first.
        if (error_->empty()) *error_ = where_ + ": \"" + key + "\" must be " + expected;
    }

  private:
    const json& object_;
    std::string where_;
    std::string* error_;
};

// A file that cannot be opened gives the same empty text as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2147483647, held in 64 bits so that parsed values are compared before any narrowing.
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

// Does not stop at an error and may leave `s` partly changed, so the caller must test `error`
// before using it.
void ReadSettings(const json& root, BackendSettings& s, std::string* error) {
    SettingsReader r(root, "settings.json", error);
    r.Text("titleId", s.titleId);
    r.Integer("sessionLifetimeSeconds", s.sessionLifetimeSeconds, 60, 90LL * 24 * 3600);
    // Stays empty when the key is absent or was already refused by Text; the chain below then
    // keeps the default and adds no error.
    std::string cost;
    r.Text("passwordCost", cost);
    if (cost == "min")
        s.passwordCost = PasswordCost::Min;
    else if (cost == "interactive")
        s.passwordCost = PasswordCost::Interactive;
    else if (cost == "moderate")
        s.passwordCost = PasswordCost::Moderate;
    else if (!cost.empty())
        r.Fail("passwordCost", "\"min\", \"interactive\" or \"moderate\"");
    r.Text("currency", s.currency);
    if (const json* grants = r.Object("grants")) {
        // A "grants" object replaces the default grants as a whole; it is not merged, and {}
        // leaves none.
        s.grants.clear();
        for (const auto& [type, amount] : grants->items()) {
            // Zero is allowed; amounts above kIntMax are refused as well.
            if (!amount.is_number_integer() || amount.get<std::int64_t>() < 0 ||
                amount.get<std::int64_t>() > kIntMax) {
                r.Fail("grants." + type, "a whole number of coins, 0 or more");
                continue;
            }
            s.grants[type] = amount.get<std::int64_t>();
        }
    }
    r.Integer("referralBonus", s.referralBonus, 0, kIntMax);
    r.Integer("advertRewardMinIntervalSeconds", s.advertRewardMinIntervalSeconds, 0, 24 * 3600);
    if (const json* match = r.Object("matchReward")) {
        // Shares the error string but has its own prefix, so a winnerPercent of 101 is reported
        // under "settings.json matchReward".
        SettingsReader m(*match, "settings.json matchReward", error);
        m.Integer("maxPlayers", s.matchReward.maxPlayers, 1, 64);
        m.Integer("entryFee", s.matchReward.entryFee, 0, 1000000);
        m.Integer("winnerPercent", s.matchReward.winnerPercent, 0, 100);
        m.Integer("minIntervalSeconds", s.matchReward.minIntervalSeconds, 0, 24 * 3600);
    }
    r.Integer("refundWindowSeconds", s.refundWindowSeconds, 1, 30LL * 24 * 3600);
    if (const json* stats = r.Object("statistics")) {
        SettingsReader t(*stats, "settings.json statistics", error);
        t.Integer("maxWinsPerUpdate", s.statistics.maxWinsPerUpdate, 0, kIntMax);
        t.Integer("maxKillsPerUpdate", s.statistics.maxKillsPerUpdate, 0, kIntMax);
        t.Integer("maxSurvivalsPerUpdate", s.statistics.maxSurvivalsPerUpdate, 0, kIntMax);
        t.Integer("minIntervalSeconds", s.statistics.minIntervalSeconds, 0, 24 * 3600);
    }
    r.Text("matchResultKey", s.matchResultKey);
    // The key may be left out, but one that is given must have the right form.
    if (!s.matchResultKey.empty() && !IsMatchResultKey(s.matchResultKey)) {
        r.Fail("matchResultKey", "64 hex digits");
    }
    if (const json* limits = r.Object("registrationLimits")) {
        SettingsReader l(*limits, "settings.json registrationLimits", error);
        l.Integer("windowSeconds", s.registrationLimits.windowSeconds, 1, 7 * 24 * 3600);
        l.Integer("maxPerAddress", s.registrationLimits.maxPerAddress, 1, 1000000);
    }
    if (const json* limits = r.Object("playerLimits")) {
        SettingsReader l(*limits, "settings.json playerLimits", error);
        l.Integer("maxSessions", s.playerLimits.maxSessions, 1, 10000);
        l.Integer("maxPushDevices", s.playerLimits.maxPushDevices, 1, 10000);
        l.Integer("maxEvents", s.playerLimits.maxEvents, 1, 1000000);
        l.Integer("maxEventBytes", s.playerLimits.maxEventBytes, 64, 1 << 20);
        l.Integer("eventRetentionDays", s.playerLimits.eventRetentionDays, 1, 3650);
        l.Integer("retentionIntervalSeconds", s.playerLimits.retentionIntervalSeconds, 1,
                  24 * 3600);
    }
    if (const json* limits = r.Object("loginLimits")) {
        SettingsReader l(*limits, "settings.json loginLimits", error);
        l.Integer("windowSeconds", s.loginLimits.windowSeconds, 1, 24 * 3600);
        l.Integer("maxFailuresPerAccount", s.loginLimits.maxFailuresPerAccount, 1, 1000000);
        l.Integer("maxFailuresPerAddress", s.loginLimits.maxFailuresPerAddress, 1, 1000000);
    }
    // Looked up directly because Object() would refuse a list.
    if (const auto it = root.find("segments"); it != root.end()) {
        if (!it->is_array()) {
            r.Fail("segments", "a list of {\"id\", \"name\", \"clientQueryAllowed\"}");
        } else {
            // The list replaces the default segments; an empty one leaves none.
            s.segments.clear();
            for (const auto& item : *it) {
                SegmentDefinition segment;
                if (!item.is_object()) {
                    r.Fail("segments", "a list of objects");
                    break;
                }
                SettingsReader g(item, "settings.json segments", error);
                g.Text("id", segment.id);
                g.Text("name", segment.name);
                g.Flag("clientQueryAllowed", segment.clientQueryAllowed);
                // Text accepts a missing key, so this is what makes "id" required. "name" and
                // "clientQueryAllowed" stay optional.
                if (segment.id.empty()) g.Fail("id", "a non-empty text");
                s.segments.push_back(segment);
            }
        }
    }
    if (const json* data = r.Object("userData")) {
        SettingsReader u(*data, "settings.json userData", error);
        u.Integer("maxKeysPerPlayer", s.userData.maxKeysPerPlayer, 1, 10000);
        u.Integer("maxKeysPerRequest", s.userData.maxKeysPerRequest, 1, 10000);
        u.Integer("maxKeyLength", s.userData.maxKeyLength, 1, 1024);
        u.Integer("maxValueBytes", s.userData.maxValueBytes, 1, 1 << 20);
    }
    r.Integer("requestMaxBytes", s.requestMaxBytes, 1024, 16 << 20);
    r.Text("pushSender", s.pushSender);
    r.Text("pushConfirmationTitle", s.pushConfirmationTitle);
}

// Flattens the top-level members to texts. The non-throwing parse yields a discarded value for
// malformed input, which fails the object test like a list or a number would.
Result<std::map<std::string, std::string>> ReadTitleData(const std::string& text) {
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object()) {
        return MakeError(BackendErrorCode::InvalidRequest, "title_data.json is not a JSON object");
    }
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : root.items()) {
        // Strings are stored without their quotes, everything else as compact JSON:
        // {"a":"x","b":{"n":1}} gives a = x and b = {"n":1}.
        out[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return out;
}

}  // namespace

// The values are JSON objects written as text, the same form ReadTitleData produces for object
// members.
std::map<std::string, std::string> DefaultTitleData() {
    return {
        {"GameDetails",
         R"({"playstore_url":"https://play.google.com/store/apps/details?id=com.vantrel.attackersdefenders",)"
         R"("appstore_url":"https://apps.apple.com/app/vantrel-attackers-defenders/id1000000000",)"
         R"("match_timer":120,"room_timer":30,"entry_fee":50,"game_version":1.0,"demo_mode":1})"},
        {"AdDetails", R"({"adFrequency":3,"bannerActive":0})"},
        {"CoinPack", R"({"DAILYREWARDCOINS":100})"},
    };
}

BackendSettings DefaultBackendSettings() {
    BackendSettings settings;
    settings.titleData = DefaultTitleData();
    return settings;
}

// The two texts are independent, and either may be empty.
Result<BackendSettings> ParseBackendSettings(const std::string& settingsJson,
                                             const std::string& titleDataJson) {
    BackendSettings settings = DefaultBackendSettings();
    if (!settingsJson.empty()) {
        const json root = json::parse(settingsJson, nullptr, false);
        if (!root.is_object()) {
            return MakeError(BackendErrorCode::InvalidRequest,
                             "settings.json is not a JSON object");
        }
        std::string error;
        ReadSettings(root, settings, &error);
        if (!error.empty()) return MakeError(BackendErrorCode::InvalidRequest, error);
    }
    if (!titleDataJson.empty()) {
        auto titleData = ReadTitleData(titleDataJson);
        if (!titleData) return titleData.Error();
        // Replaces the default map whole, so a default key missing from the text is gone
        // afterwards.
        settings.titleData = std::move(titleData).Value();
    }
    return settings;
}

// A file that cannot be opened counts as absent, so a folder may hold just one of the two.
Result<BackendSettings> LoadBackendSettings(const std::filesystem::path& folder) {
    return ParseBackendSettings(ReadFile(folder / "settings.json"),
                                ReadFile(folder / "title_data.json"));
}

}  // namespace vantrel::backend
