// The backend component's player data: the statistics record and the backend statistics, the
// user data, the title settings, and the server date of the daily rewards.

#include <algorithm>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "backend/backend_manager.h"
#include "backend/daily_rewards_panel.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {

constexpr const char* kLog = "backend";
using nlohmann::json;

/// Reads members of one title-data object in order; the first missing or malformed member
/// stops it (and the rest of the title reading).
class TitleObjectReader {
public:
    // The last argument turns off parse exceptions: broken text gives a discarded value instead of
    // a throw. Valid JSON that is not an object, such as "[1]" or "5", is refused here too,
    // because the readers below look members up by name.
    TitleObjectReader(World& world, std::string objectName, const std::string& text)
        : world_(world), objectName_(std::move(objectName)), object_(json::parse(text, nullptr, false)) {
        if (object_.is_discarded() || !object_.is_object()) Stop("the text is not a JSON object");
    }
    bool ok() const { return ok_; }

    // Returns the reader itself so that calls can be chained. After a failure each later call
    // returns at once and leaves its target as it was, while targets filled earlier in the chain
    // keep their new values. The order of the calls therefore decides what survives a broken
    // object.
    TitleObjectReader& Int(const char* name, int& into) {
        if (!ok_) return *this;
        const auto it = object_.find(name);
        const auto value = it == object_.end() ? std::nullopt : JsonToInt32(*it);
        if (!value) return Stop(std::string("\"") + name + "\" is missing or not a whole number");
        into = *value;
        return *this;
    }
    TitleObjectReader& Float(const char* name, float& into) {
        if (!ok_) return *this;
        const auto it = object_.find(name);
        const auto value = it == object_.end() ? std::nullopt : JsonToFloat(*it);
        if (!value) return Stop(std::string("\"") + name + "\" is missing or not a number");
        into = *value;
        return *this;
    }
    TitleObjectReader& String(const char* name, std::string& into) {
        if (!ok_) return *this;
        const auto it = object_.find(name);
        if (it == object_.end() || !it->is_string()) return Stop(std::string("\"") + name + "\" is missing or not a text");
        into = it->get<std::string>();
        return *this;
    }

private:
    // Reached at most once per reader, since the member readers return early when ok_ is false;
    // one broken object thus gives one log line, naming the first member that failed.
    TitleObjectReader& Stop(const std::string& why) {
        ok_ = false;
        world_.log().Error(kLog, "title data " + objectName_ + ": " + why + "; the title settings stop here");
        return *this;
    }
    World& world_;
    std::string objectName_;
    json object_;
    // Member initializers run before the constructor body, so a Stop made there is not overwritten
    // by this true.
    bool ok_ = true;
};

}  // namespace

// Statistics ------------------------------------------------------------------------------------

void BackendManager::SendPlayerStats(int lvl, int totalmatches, int wins, int lose, int kills, int survives,
                                     int avatarcode, int demogame, int rewardday, int rewardCount,
                                     int rewardStat, const std::string& feed, bool updateStatistics) {
    // The record and the component's own fields are set from the same arguments, so the text
    // uploaded below and the values the game goes on using agree.
    statsobject.PlayerLevel = lvl;
    statsobject.PlayerMatches = totalmatches;
    statsobject.PlayerWins = wins;
    statsobject.PlayerLoses = lose;
    statsobject.PlayerKills = kills;
    statsobject.PlayerSurvives = survives;
    statsobject.PlayerAvatar = avatarcode;
    statsobject.PlayerRewardDay = rewardday;
    statsobject.PlayerRewardCounter = rewardCount;
    statsobject.PlayerRewardStatus = rewardStat;
    statsobject.PlayerDemo = demogame;
    statsobject.PlayerFeedback = feed;

    player_level = lvl;
    total_matches = totalmatches;
    player_wins = wins;
    player_lose = lose;
    player_kills = kills;
    player_survives = survives;
    avatar_code = avatarcode;
    demo_play = demogame;
    rewardDate = rewardday;
    rewardCounter = rewardCount;
    rewardStatus = rewardStat;
    playerFeeback = feed;

    // The whole record is stored as one JSON text under this key, the same key that
    // RecievedPlayerData looks up when the data comes back. Renaming it in one place would lose
    // the stored record for the other.
    SetUserData("PlayerStatistics", PlayerStatisticsToJson(statsobject));
    // Just three of the counters go to the cloud function; the rest live in the user data record
    // alone.
    if (updateStatistics) StartCloudUpdatePlayStats(wins, kills, survives);
}

void BackendManager::SetUserData(const std::string& keyname, const std::string& uploaddata) {
    auto* client = Client();
    if (!client) return;
    platform::UpdateUserDataRequest request;
    request.data[keyname] = uploaddata;
    client->UpdateUserData(request,
                           Guard([this, keyname](const platform::UpdateUserDataResult&) {
                               world().log().Log(kLog, "user data \"" + keyname + "\" written");
                           }),
                           Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

// Sends the three counters to the cloud function and, when there is one, the signed match result
// with them. onStored is called only if the answer holds a "statistics" object, and then with the
// values the server reports, which need not equal the ones sent. A failed call goes to
// OnBackendError and does not reach onStored.
void BackendManager::StartCloudUpdatePlayStats(int matches_won, int players_killed, int times_survived,
                                               const platform::SignedMatchResult& matchResult,
                                               std::function<void(int wins, int kills, int survivals)> onStored) {
    auto* client = Client();
    if (!client) return;
    platform::ExecuteCloudFunctionRequest request;
    request.functionName = "UpdatePlayerStats";
    json args{{"Wins", matches_won}, {"TotalKills", players_killed}, {"Survivals", times_survived}};
    if (!matchResult.Empty())
        args["matchResult"] = {{"payload", matchResult.payload}, {"signature", matchResult.signature}};
    // By default dump throws on text that is not valid UTF-8; with the replace handler such bytes
    // become replacement characters and the request still goes out.
    request.functionParameterJson = args.dump(-1, ' ', false, json::error_handler_t::replace);
    request.generatePlayStreamEvent = true;
    client->ExecuteCloudFunction(
        request,
        Guard([this, onStored = std::move(onStored)](const platform::ExecuteCloudFunctionResult& result) {
            std::string line = "UpdatePlayerStats: " + result.functionResultJson;
            // Parsed without exceptions, as the function may return anything. A text that is not
            // JSON, or not an object, fails the is_object checks below and is merely logged.
            const json parsed = json::parse(result.functionResultJson, nullptr, false);
            if (parsed.is_object())
                if (const auto it = parsed.find("messageValue"); it != parsed.end())
                    line += " (" + (it->is_string() ? it->get<std::string>() : it->dump()) + ")";
            world().log().Log(kLog, line);
            // For an answer that is not an object the end iterator stands in for "not found", so
            // the single test on the next line covers both cases.
            const auto stored = parsed.is_object() ? parsed.find("statistics") : parsed.end();
            if (!onStored || stored == parsed.end() || !stored->is_object()) return;
            // A member that is missing or not a whole number reads as 0, and the rest is limited
            // to the range 0 to 2147483647 before the cast to int. So -5 gives 0 and 3000000000
            // gives 2147483647.
            const auto value = [&](const char* name) {
                const auto it = stored->find(name);
                return it != stored->end() && it->is_number_integer()
                           ? static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0,
                                                                       std::numeric_limits<std::int32_t>::max()))
                           : 0;
            };
            onStored(value("Wins"), value("TotalKills"), value("Survivals"));
        }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

// Player data ------------------------------------------------------------------------------------

void BackendManager::GetUserData(const std::string& playerId) {
    auto* client = Client();
    if (!client) return;
    // Counted after the client check, so a call that sends nothing leaves the counter alone. Both
    // answers below lower it before they call TryOpenMenu, which therefore runs with this fetch no
    // longer counted.
    ++userDataFetchesInFlight_;
    platform::GetUserDataRequest request;
    request.playerId = playerId;
    client->GetUserData(
        request,
        Guard([this](const platform::GetUserDataResult& result) {
            --userDataFetchesInFlight_;
            // Rebuilds the answer in the nested form RecievedPlayerData walks through: "Data",
            // then the key, then "Value" with the stored text.
            json document = {{"Data", json::object()}, {"DataVersion", result.dataVersion}};
            for (const auto& [key, record] : result.data)
                document["Data"][key] = {{"Value", record.value}, {"LastUpdated", record.lastUpdated}};
            RecievedPlayerData(document);
            TryOpenMenu();
        }),
        Guard([this](const platform::BackendError& error) {
            --userDataFetchesInFlight_;
            OnBackendError(error);
            // A failed fetch also counts as finished, so the menu check is made on this path as
            // well.
            TryOpenMenu();
        }));
}

// Takes the statistics record out of the user data and copies it into the component's fields. If
// there is no record at all, the method returns quietly and the fields keep their values; a record
// that is present but unreadable is reported through OnError.
void BackendManager::RecievedPlayerData(const json& jsondata) {
    const auto data = jsondata.is_object() ? jsondata.find("Data") : jsondata.end();
    if (data == jsondata.end() || !data->is_object()) return;
    const auto stats = data->find("PlayerStatistics");
    if (stats == data->end() || !stats->is_object()) return;
    const auto value = stats->find("Value");
    if (value == stats->end() || !value->is_string()) {
        OnError("the stored statistics record has no text");
        return;
    }
    const PlayerStatisticsReading r = ReadPlayerStatistics(value->get_ref<const std::string&>());
    if (!r.parsed) {
        OnError("the stored statistics record is not a JSON object");
        return;
    }
    // A member absent from the record leaves the current field untouched instead of setting it to
    // 0.
    const auto copy = [](const std::optional<int>& from, int& into) {
        if (from) into = *from;
    };
    copy(r.level, player_level);
    copy(r.matches, total_matches);
    copy(r.wins, player_wins);
    copy(r.loses, player_lose);
    copy(r.kills, player_kills);
    copy(r.survives, player_survives);
    copy(r.avatar, avatar_code);
    copy(r.demo, demo_play);
    if (r.feedback) playerFeeback = *r.feedback;
    copy(r.rewardDay, rewardDate);
    copy(r.rewardCounter, rewardCounter);
    copy(r.rewardStatus, rewardStatus);
    // Checked after the copying, so what was read before the stop is kept. The fields belonging to
    // later members hold their earlier values.
    if (!r.stoppedAt.empty())
        OnError("the stored statistics record stops at \"" + r.stoppedAt + "\": later members are not read");
}

// Title settings ---------------------------------------------------------------------------------

void BackendManager::ClientGetTitleData() {
    auto* client = Client();
    if (!client) return;
    // Works like the counter in GetUserData: raised once a request is certain, lowered first thing
    // in either answer.
    ++titleFetchesInFlight_;
    client->GetTitleData(
        platform::GetTitleDataRequest{},
        Guard([this](const platform::GetTitleDataResult& result) {
            --titleFetchesInFlight_;
            // Returns a pointer into the result, or null after reporting the missing key. The
            // pointer is good only while the callback runs, so the text must be read here and not
            // kept.
            const auto text = [&](const char* key) -> const std::string* {
                const auto it = result.data.find(key);
                if (it == result.data.end()) {
                    OnError(std::string("title data \"") + key + "\" is missing; the title settings stop here");
                    return nullptr;
                }
                return &it->second;
            };
            // Each object in turn; a missing or broken one ends the reading.
            [&] {
                // The steps sit in a lambda that is called on the spot, so a return ends just the
                // reading and TryOpenMenu below still runs. With "GameDetails" missing, for
                // example, the ad settings are applied, the coin pack is not read, and the menu
                // check follows.
                const std::string* ad = text("AdDetails");
                if (!ad || !RecievedAdData(*ad)) return;
                const std::string* game = text("GameDetails");
                if (!game || !RecievedGameData(*game)) return;
                const std::string* coins = text("CoinPack");
                if (!coins) return;
                RecievedCoinPackData(*coins);
            }();
            TryOpenMenu();
        }),
        Guard([this](const platform::BackendError& error) {
            --titleFetchesInFlight_;
            OnBackendError(error);
            TryOpenMenu();
        }));
}

// The result tells ClientGetTitleData whether to go on. If only "bannerActive" is broken,
// adVariation already has its new value although the method returns false.
bool BackendManager::RecievedAdData(const std::string& jsondata) {
    return TitleObjectReader(world(), "AdDetails", jsondata).Int("adFrequency", adVariation).Int("bannerActive", bannerActive).ok();
}

bool BackendManager::RecievedGameData(const std::string& jsondata) {
    // Both clocks are cleared first so that a value from an earlier reading cannot pass for a
    // fresh one. If "match_timer" is missing, the reader stops there, "room_timer" is not read
    // either, both stay 0, and both get their defaults below.
    matchTimer = 0;
    roomTimer = 0;
    const bool ok = TitleObjectReader(world(), "GameDetails", jsondata)
        .String("playstore_url", android_url)
        .String("appstore_url", ios_url)
        .Int("match_timer", matchTimer)
        .Int("room_timer", roomTimer)
        .Int("entry_fee", entryFee)
        .Float("game_version", gameVersion)
        .Int("demo_mode", demoMode)
        .ok();
    // The clocks of the match and of the waiting room must run: a setting of 0, below 0 or
    // absent would give a round or a wait that never ends.
    const auto fallBack = [this](const char* key, int& value, int byDefault) {
        // Any positive value is kept as it is. A setting of -5 is logged as "-5" and replaced,
        // while 0 may mean either a written 0 or a member that was not read, hence the wording of
        // the warning.
        if (value > 0) return;
        world().log().Warning(kLog, std::string("title setting \"") + key + "\" is " +
                                        (value == 0 ? "0 or absent" : std::to_string(value)) + "; using " +
                                        std::to_string(byDefault) + " s");
        value = byDefault;
    };
    fallBack("match_timer", matchTimer, kDefaultMatchTimer);
    fallBack("room_timer", roomTimer, kDefaultRoomTimer);
    // This is the reader's verdict, not affected by the defaults: a well-formed object with a
    // timer of 0 still returns true, so the coin pack is read next.
    return ok;
}

bool BackendManager::RecievedCoinPackData(const std::string& jsondata) {
    return TitleObjectReader(world(), "CoinPack", jsondata).Int("DAILYREWARDCOINS", dailyrewardcoins).ok();
}

// Server date and the daily-reward rule -----------------------------------------------------------

void BackendManager::StartGetDateRequest() {
    auto* client = Client();
    if (!client) return;
    platform::ExecuteCloudFunctionRequest request;
    request.functionName = "GetServerDate";
    request.generatePlayStreamEvent = true;
    // The function's answer is passed on as raw JSON text, so the date still has its quotation
    // marks when OnDateUpdateStats splits it.
    client->ExecuteCloudFunction(
        request, Guard([this](const platform::ExecuteCloudFunctionResult& result) { OnDateUpdateStats(result.functionResultJson); }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

void BackendManager::OnDateUpdateStats(const std::string& result) {
    // "\"2021-05-17T10:20:30Z\"": the month is the second piece at "-", the day the third up to "T".
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Cuts the text at each dash and keeps the last piece too. The sample above gives three
    // pieces: the year with its opening quote, "05", and "17T10:20:30Z" with the closing quote. A
    // text without dashes gives one piece and fails the size check below.
    while (true) {
        const auto dash = result.find('-', start);
        pieces.push_back(result.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    std::optional<int> month, day;
    if (pieces.size() >= 3) {
        month = JsonToInt32(json(pieces[1]));
        // Without a "T", find returns npos and substr takes the whole piece, so a plain date can
        // be read as well.
        day = JsonToInt32(json(pieces[2].substr(0, pieces[2].find('T'))));
    }
    // Leaving here keeps the previous date and reward fields and skips CheckRewardDate, so an
    // unreadable answer cannot advance the reward cycle.
    if (!month || !day) {
        OnError("the server date \"" + result + "\" cannot be read; no daily reward this time");
        return;
    }
    monthOfyear = *month;
    dayOfMonth = *day;
    // The time of day, for the panel's count-down to the next server day: "hh:mm:ss" after "T".
    serverSecondsOfDay = -1;
    if (const auto t = pieces[2].find('T'); t != std::string::npos) {
        int h = 0, m = 0, sec = 0;
        // All three numbers must be read and in range, otherwise serverSecondsOfDay stays -1 while
        // the date is still used. For 10:20:30 the result is 10 * 3600 + 20 * 60 + 30 = 37230. A
        // leap second of 60 is accepted but counted as 59, so the value never passes 86399, the
        // last second of the day.
        if (std::sscanf(pieces[2].c_str() + t + 1, "%2d:%2d:%2d", &h, &m, &sec) == 3 && h >= 0 && h < 24 && m >= 0 &&
            m < 60 && sec >= 0 && sec < 61)
            serverSecondsOfDay = h * 3600 + m * 60 + std::min(sec, 59);
    }
    // Goes with serverSecondsOfDay: that value plus the time passed since this moment gives the
    // present server time of day.
    serverDateReceivedAt = world().time().unscaledTime;
    CheckRewardDate();
}

// Compares the day of the last reward with the server's day and moves the 1-to-7 cycle on. With
// rewardDate 16, counter 7 and status 1, a server day of 17 gives date 17, counter 1 and status 0,
// and the panel is offered day 1. It relies on dayOfMonth, so OnDateUpdateStats must have set that
// first.
void BackendManager::CheckRewardDate() {
    // The panel may not be registered; the fields are brought up to date all the same.
    auto* panel = world().Instance<DailyRewardsPanel>();
    if (rewardDate == dayOfMonth) {
        // On the same day a status other than 0 means the reward was claimed. A status of 0 falls
        // through and offers the same counter again, so asking twice in one day does not advance
        // the cycle.
        if (rewardStatus != 0) {
            if (panel) panel->NoRewardAvailable();
            return;
        }
    } else {
        rewardDate = dayOfMonth;
        // The counter goes up by one per change of day, however many days lie between, and returns
        // to 1 after 7.
        rewardCounter = rewardCounter == 7 ? 1 : rewardCounter + 1;
        rewardStatus = 0;
    }
    if (panel) panel->RewardAvailable(rewardCounter);
}

}  // namespace vantrel::game
