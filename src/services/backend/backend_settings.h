#pragma once
// The operator's settings of the backend and the title data it serves. Both are files in the
// data folder (data/backend/ in the source tree):
// - settings.json: title id, session lifetime, password cost, grant amounts, the limits of
//   match rewards and adverts, failed-login limits, segments, user-data limits, request size;
// - title_data.json: the title data, key to value; a value that is not a string is served as
//   its compact JSON text (so {"match_timer": 120} becomes the text {"match_timer":120}).
// A missing file keeps the built-in defaults (the same values as the files in the source tree);
// a file that is not valid, or holds a value of the wrong type, is an error.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/backend/result.h"
#include "services/backend/security.h"

namespace vantrel::backend {

struct LoginLimits {
    std::int64_t windowSeconds = 900;
    int maxFailuresPerAccount = 5;
    int maxFailuresPerAddress = 30;
};

/// A match pays its winner maxPlayers x entryFee x winnerPercent / 100 at most, and a match
/// lasts at least minIntervalSeconds (arrival 16 s, then per round a 10 s ready countdown, two
/// rounds at the least, 10 s pause between them).
struct MatchRewardLimits {
    int maxPlayers = 8;
    int entryFee = 50;
    int winnerPercent = 70;
    std::int64_t minIntervalSeconds = 45;
    std::int64_t MaxReward() const {
        return std::int64_t{maxPlayers} * entryFee * winnerPercent / 100;
    }
};

/// What one "UpdatePlayerStats" call may add to the lifetime totals when no room signs match
/// results (see matchResultKey). The game sends them once at the end of each match: a match adds
/// at most one win per round (a round per player, up to 8 players), kills and survivals of at
/// most everybody else in the room, and matches are at least `minIntervalSeconds` apart. More
/// than that is stored as what is allowed, so a lost update is caught up over the following ones.
struct StatisticsLimits {
    std::int64_t maxWinsPerUpdate = 8;
    std::int64_t maxKillsPerUpdate = 7;
    std::int64_t maxSurvivalsPerUpdate = 7;
    std::int64_t minIntervalSeconds = 45;
};

/// Registrations (each one an expensive password hash) allowed per address within a window.
struct RegistrationLimits {
    std::int64_t windowSeconds = 3600;
    int maxPerAddress = 10;
};

/// What one player may keep in the store, and how long events are kept.
struct PlayerLimits {
    std::size_t maxSessions = 20;
    std::size_t maxPushDevices = 10;
    std::size_t maxEvents = 1000;
    std::size_t maxEventBytes = 4096;
    std::int64_t eventRetentionDays = 30;
    std::int64_t retentionIntervalSeconds = 600;  // how often the retention job runs
};

struct SegmentDefinition {
    std::string id;
    std::string name;
    bool clientQueryAllowed = false;  // clients may list its members (a title-level right)
};

struct UserDataLimits {
    std::size_t maxKeysPerPlayer = 100;
    std::size_t maxKeysPerRequest = 20;
    std::size_t maxKeyLength = 64;
    std::size_t maxValueBytes = 32 * 1024;
};

struct BackendSettings {
    std::string titleId = "VANTREL";
    std::int64_t sessionLifetimeSeconds = 24 * 3600;
    PasswordCost passwordCost = PasswordCost::Interactive;
    std::string currency = "CO";
    /// Reward types of "AddUserVirtualCurrency" with a fixed amount; "DAILY" pays the title
    /// data's CoinPack.DAILYREWARDCOINS instead.
    std::map<std::string, std::int64_t> grants = {
        {"Guest_Type", 250}, {"Social_Type", 500}, {"Pack6", 100}};
    std::int64_t referralBonus = 250;
    std::int64_t advertRewardMinIntervalSeconds = 30;  // a rewarded advert takes this long
    MatchRewardLimits matchReward;
    /// Each spend can be refunded this long after it was made (a player leaving a waiting room
    /// or the selection screens gets the fee and upgrades back).
    std::int64_t refundWindowSeconds = 1800;
    StatisticsLimits statistics;
    /// The key (64 hex digits) room servers sign match results with (platform/match_result.h).
    /// When set, a match reward is paid only against the room's signed result naming the caller,
    /// for what it is worth, once per match; and "UpdatePlayerStats" raises statistics only with
    /// one, by at most what it states, once per match. Empty: results are not required.
    std::string matchResultKey;
    LoginLimits loginLimits;
    RegistrationLimits registrationLimits;
    PlayerLimits playerLimits;
    /// Every segment holds every player.
    std::vector<SegmentDefinition> segments = {{"ALL_PLAYERS", "All Players", true}};
    UserDataLimits userData;
    std::size_t requestMaxBytes = 64 * 1024;
    std::string pushSender = "vantrel-backend";
    std::string pushConfirmationTitle = "Vantrel";
    std::map<std::string, std::string> titleData;  // see DefaultTitleData()
};

/// The built-in title data: "GameDetails", "AdDetails" and "CoinPack".
std::map<std::string, std::string> DefaultTitleData();
/// Built-in settings with the built-in title data.
BackendSettings DefaultBackendSettings();

/// Reads `folder`/settings.json and `folder`/title_data.json over the defaults. Failure:
/// InvalidRequest naming the file and the key.
Result<BackendSettings> LoadBackendSettings(const std::filesystem::path& folder);
/// The same from texts (empty text: that file is missing).
Result<BackendSettings> ParseBackendSettings(const std::string& settingsJson,
                                             const std::string& titleDataJson);

}  // namespace vantrel::backend
