// The backend core's economy: the cloud functions and the virtual currency.

#include <charconv>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "services/backend/backend_core.h"
#include "services/device/identity_token.h"

namespace vantrel::backend {

using nlohmann::json;
using namespace core_detail;

namespace {

// Upper bound for a statistic sent by a client and for the configured daily reward, so neither
// passes what a signed 32-bit field can hold, although the code computes in 64 bits.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxReferralCodeChars = 64;
constexpr std::size_t kMaxFunctionNameChars = 64;
constexpr std::size_t kMaxFeedbackChars = 1000;
// Guest_Type and Social_Type grants share this one key, and ApplyCoins compares against it to word
// the refusal. Changing the text would make accounts that already had their starting coins look as
// if they had not.
constexpr const char* kSignupGrantKey = "signup";
// Serves twice: as the interval mark of match rewards without a signed result, and as the prefix
// of the once-key "match_reward:<matchId>" of signed ones. ApplyCoins cuts the match id back out
// by this length, so the key must keep the form mark, colon, id.
constexpr const char* kMatchRewardMark = "match_reward";

// Gives a function's refusal the code CloudFunctionError, which ExecuteCloudFunction tells apart
// from CloudFunctionNotFound when it decides whether to log.
BackendError FunctionError(const std::string& message) {
    return MakeError(BackendErrorCode::CloudFunctionError, message);
}

/// The value of an integer member written as a JSON number or as a string of digits.
std::optional<std::int64_t> IntegerMember(const json& object, const char* name) {
    // A string counts only if from_chars consumes all of it: "50" gives 50 and "-5" gives -5,
    // while "", " 50", "+50", "50 coins" and numbers beyond 64 bits give nothing. A JSON 50.0 is a
    // float and gives nothing either. Callers check the sign and range themselves.
    const auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size()) return value;
    }
    return std::nullopt;
}

std::string DayOf(std::int64_t unixMs) {
    // Keeps the date part: "2021-05-17T10:20:30Z" becomes "2021-05-17". The day therefore changes
    // at midnight UTC, whatever the player's time zone.
    return FormatIso8601(unixMs).substr(0, 10);
}

/// "30 minutes", "1 minute", "45 seconds".
std::string DescribeSeconds(std::int64_t seconds) {
    // Minutes are used only when they come out even: 1800 gives "30 minutes" and 60 gives "1
    // minute", but 90 stays "90 seconds". There is no larger unit, so 3600 gives "60 minutes".
    const bool minutes = seconds >= 60 && seconds % 60 == 0;
    const std::int64_t count = minutes ? seconds / 60 : seconds;
    return std::to_string(count) + (minutes ? " minute" : " second") + (count == 1 ? "" : "s");
}

}  // namespace

// Checks the session, the name and the argument, runs the function of that name, and optionally
// records the call as a player event. Each function gets the authenticated player id, never one
// taken from the argument, and returns its result as JSON text.
Result<platform::ExecuteCloudFunctionResult> BackendCore::ExecuteCloudFunction(
    const CallContext& context, const platform::ExecuteCloudFunctionRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    const std::string& name = request.functionName;
    if (!IsPrintableText(name, 1, kMaxFunctionNameChars)) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The function name is missing or too long", "functionName",
                              "1 to 64 characters");
    }
    // An absent argument becomes JSON null, so GetServerDate works without one, while the
    // functions that need an object refuse null with their own usage message.
    const std::string args =
        request.functionParameterJson.empty() ? "null" : request.functionParameterJson;
    // The Run functions and the event below parse this text with the throwing form of json::parse.
    // This check keeps malformed input from raising an exception there, so it must stay ahead of
    // the dispatch.
    if (!json::accept(args)) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The function argument is not JSON",
                              "functionParameter", "a JSON value");
    }
    // Starts as the "not found" error, and a matching branch overwrites it. A name that matches no
    // branch thus falls through to the error return without an else of its own.
    Result<std::string> outcome = MakeError(BackendErrorCode::CloudFunctionNotFound,
                                            "No cloud function is called \"" + name + "\"");
    if (name == "UpdatePlayerStats") {
        outcome = RunUpdatePlayerStats(player.Value(), args);
    } else if (name == "AddUserVirtualCurrency") {
        outcome = RunAddUserVirtualCurrency(player.Value(), args);
    } else if (name == "AddReferralReward") {
        outcome = RunAddReferralReward(player.Value(), args);
    } else if (name == "SubmitFeedback") {
        outcome = RunSubmitFeedback(player.Value(), args);
    } else if (name == "GetServerDate") {
        outcome = json(FormatIso8601(Now())).dump();
    }
    if (!outcome) {
        // Only the unknown name is logged here. The Run functions log their own refusals, so
        // logging every error at this point would write those twice.
        if (outcome.Error().code == BackendErrorCode::CloudFunctionNotFound) {
            Refuse("cloud", player.Value(), outcome.Error());
        }
        return outcome.Error();
    }
    // Reached only when the function succeeded. Its result always comes from dump(), so parsing it
    // again for the event body does not fail.
    if (request.generatePlayStreamEvent) {
        const std::string body = json{{"functionName", name},
                                      {"functionParameter", json::parse(args)},
                                      {"functionResult", json::parse(outcome.Value())}}
                                     .dump();
        // The function has already taken effect by now, so a failed write is only logged and the
        // caller still gets the result. Returning an error would suggest that nothing happened and
        // invite a repeat.
        if (auto recorded =
                store_.RecordPlayerEvent(player.Value(), "cloud_function_executed", body, Now());
            !recorded) {
            Log(LogLevel::Warning, "cloud",
                "cannot record the event of " + name + ": " + recorded.Error().errorMessage);
        }
    }
    return platform::ExecuteCloudFunctionResult{name, outcome.Value()};
}

Result<std::string> BackendCore::RunSubmitFeedback(const std::string& playerId,
                                                   const std::string& args) {
    const json parsed = json::parse(args);
    const auto text = parsed.is_object() ? parsed.find("text") : parsed.end();
    // The object test comes first and the iterator is dereferenced last, so null, arrays and
    // objects without "text" are refused before anything is read from them. The currency and
    // referral functions use the same order.
    if (!parsed.is_object() || text == parsed.end() || !text->is_string())
        return Refuse("cloud", playerId, FunctionError("SubmitFeedback takes {\"text\": text}"));
    const std::string feedback = text->get<std::string>();
    if (!IsPrintableText(feedback, 1, kMaxFeedbackChars))
        return Refuse("cloud", playerId,
                      FunctionError("Feedback must be 1 to " + std::to_string(kMaxFeedbackChars) +
                                    " characters without control characters"));
    // Operators read the feedback log: player_events rows named "player_feedback".
    auto recorded = store_.RecordPlayerEvent(playerId, "player_feedback",
                                             json{{"text", feedback}}.dump(), Now());
    if (!recorded) return recorded.Error();
    // The service log gets only the size in bytes and the player id; the text itself goes to the
    // event row.
    Log(LogLevel::Info, "feedback",
        "feedback of " + std::to_string(feedback.size()) + " bytes from " + playerId);
    return json{{"stored", true}}.dump();
}

// Works in three modes. Without a matchResultKey, the configured limits per update and the minimum
// interval bound each rise. With a key and a matchResult, the room's signed numbers are the
// bounds, once per match. With a key but no matchResult, the bounds are zero. The store applies
// the bounds and reports whether it had to clamp.
Result<std::string> BackendCore::RunUpdatePlayerStats(const std::string& playerId,
                                                      const std::string& args) {
    const json parsed = json::parse(args);
    if (!parsed.is_object())
        return Refuse(
            "cloud", playerId,
            FunctionError("UpdatePlayerStats takes {\"Wins\", \"TotalKills\", \"Survivals\"}"));
    const auto& limits = settings_.statistics;
    StatisticsBounds bounds;
    bounds.maxIncrease = {{"Wins", limits.maxWinsPerUpdate},
                          {"TotalKills", limits.maxKillsPerUpdate},
                          {"Survivals", limits.maxSurvivalsPerUpdate}};
    // The setting is in seconds and the store works in milliseconds: 60 becomes 60000.
    bounds.minIntervalMs = limits.minIntervalSeconds * 1000;
    std::map<std::string, std::int64_t> values;
    for (const char* statistic : {"Wins", "TotalKills", "Survivals"}) {
        const auto it = parsed.find(statistic);
        // A missing statistic is left out of the update rather than sent as 0, so a client may
        // send just one of the three. Other members of the argument are ignored.
        if (it == parsed.end()) continue;
        // The type is tested first because get() throws on a value that is not a number. Digits in
        // a string are refused here, unlike in IntegerMember.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
            it->get<std::int64_t>() > kInt32Max) {
            return Refuse("cloud", playerId,
                          FunctionError(std::string("\"") + statistic +
                                        "\" must be a whole number, 0 or more"));
        }
        values[statistic] = it->get<std::int64_t>();
    }
    if (values.empty())
        return Refuse("cloud", playerId,
                      FunctionError("UpdatePlayerStats got none of Wins, TotalKills, Survivals"));
    const bool signedResults = !settings_.matchResultKey.empty();
    std::string matchId;
    if (signedResults) {
        const auto result = parsed.find("matchResult");
        if (result != parsed.end()) {
            // A room vouches for what its match added: nothing rises by more, and each match
            // counts once.
            const auto text = [&](const char* name) -> std::string {
                if (!result->is_object()) return {};
                const auto it = result->find(name);
                return it != result->end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            // If matchResult is not an object, or a member is missing or not text, the lambda
            // yields an empty string and the check refuses the result; it does not fall back to
            // the unsigned rules.
            auto claims = CheckSignedMatchResult(playerId, {text("payload"), text("signature")},
                                                 "UpdatePlayerStats");
            // CheckSignedMatchResult has already logged the refusal, so only its code is changed
            // here, to the one cloud functions answer with.
            if (!claims) return FunctionError(claims.Error().errorMessage);
            matchId = claims->matchId;
            // The map holds all three statistics, with 0 for any the room did not mention, so a
            // statistic absent from the signed result cannot rise.
            bounds.maxIncrease = claims->added;
            // The once-key limits repeats, so the interval is dropped; otherwise two real matches
            // ending close together could lose the second one's statistics.
            bounds.minIntervalMs = 0;
            // Coins for the same match use a different key, "match_reward:<matchId>", so one
            // signed result can serve one statistics update and one reward without either using up
            // the other.
            bounds.onceKey = "match:" + matchId;
        } else {
            // Without a room's word nothing rises; an update that repeats the totals is fine.
            for (auto& [name, bound] : bounds.maxIncrease) bound = 0;
            bounds.minIntervalMs = 0;
        }
    }
    auto updated = store_.UpdateStatistics(playerId, values, Now(), bounds);
    if (!updated) return updated.Error();
    if (updated->alreadyCounted) {
        return Refuse("cloud", playerId,
                      FunctionError("The statistics of match " + matchId + " were already counted"));
    }
    // An empty matchId means that no signed result came. With all bounds at zero, being clamped
    // means the client asked for a rise, so this is an error and not the warning below, which
    // covers updates that were partly stored.
    if (signedResults && matchId.empty() && updated->clamped) {
        return Refuse("cloud", playerId,
                      FunctionError("UpdatePlayerStats raises statistics only with the match result "
                                    "signed by the room; nothing was raised"));
    }
    if (updated->clamped) {
        Log(LogLevel::Warning, "cloud",
            "UpdatePlayerStats of player " + playerId +
                (matchId.empty() ? std::string(" asked more than one match adds; stored what a match allows")
                                 : " asked more than match " + matchId + " added; stored what its result allows"));
    }
    // Answers with the values the store now holds, not those requested, so a client whose update
    // was clamped can correct its own totals.
    json stored = json::object();
    for (const auto& [name, value] : updated->stored) stored[name] = value;
    return json{{"messageValue", "Statistics updated"}, {"statistics", stored}}.dump();
}

// Verifies the signature before reading anything from the payload, then checks the match id, the
// player and the expiry in turn. Both the statistics update and the match reward rely on it. It
// does not record use: the caller must set a once-key, or the same result could be presented again
// until it expires.
Result<BackendCore::MatchClaims> BackendCore::CheckSignedMatchResult(
    const std::string& playerId, const platform::SignedMatchResult& result, std::string_view what) {
    const std::string call(what);
    const auto refused = [&](const std::string& why) {
        // The code is CurrencyChangeRefused even when the result came with a statistics update;
        // RunUpdatePlayerStats replaces it with its own.
        return Refuse("match", playerId,
                      MakeError(BackendErrorCode::CurrencyChangeRefused, call + " was refused: " + why));
    };
    if (result.Empty()) return refused("it needs the match result signed by the room");
    if (!VerifyMatchResult(settings_.matchResultKey, result.payload, result.signature))
        return refused("the match result's signature does not hold");
    // Parses without exceptions. Text that is not JSON gives a value that is no object, so the
    // lambdas below return "" and 0 and the result is refused for naming no match.
    const json claims = json::parse(result.payload, nullptr, false);
    const auto text = [&](const char* name) -> std::string {
        const auto it = claims.is_object() ? claims.find(name) : claims.end();
        return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto number = [&](const char* name) -> std::int64_t {
        const auto value = claims.is_object() ? IntegerMember(claims, name) : std::nullopt;
        // Missing, malformed, zero and negative numbers all become 0, the strictest reading
        // everywhere: no reward, no rise in a statistic, and an expiry that has already passed.
        return value && *value > 0 ? *value : 0;
    };
    MatchClaims out;
    out.matchId = text("matchId");
    // The id becomes part of once-keys, log lines and error messages, so it must be 1 to 64
    // printable characters.
    if (out.matchId.empty() || !IsPrintableText(out.matchId, 1, 64))
        return refused("the signed match result names no match");
    if (text("playerId") != playerId) return refused("the signed match result is another player's");
    // Compared in unix milliseconds. A result whose expiry equals the current time is already
    // expired, and so is one without an expiry, since that reads as 0.
    if (number("expires") <= Now()) return refused("the signed match result of match " + out.matchId + " expired");
    // Place and players only explain a refused reward to the player; the amount paid rests on
    // reward alone.
    out.place = number("place");
    out.players = number("players");
    out.reward = number("reward");
    for (const char* statistic : {"Wins", "TotalKills", "Survivals"}) out.added[statistic] = number(statistic);
    return out;
}

// The client names a reward type and never an amount: the coins come from the title data for DAILY
// and from settings.grants for the rest. Each branch sets the key that makes the grant
// unrepeatable, and ApplyCoins then carries it out.
Result<std::string> BackendCore::RunAddUserVirtualCurrency(const std::string& playerId,
                                                           const std::string& args) {
    const json parsed = json::parse(args);
    const auto type = parsed.is_object() ? parsed.find("rewardType") : parsed.end();
    if (!parsed.is_object() || type == parsed.end() || !type->is_string()) {
        return Refuse("cloud", playerId,
                      FunctionError("AddUserVirtualCurrency takes {\"rewardType\": text}"));
    }
    const std::string rewardType = type->get<std::string>();
    CurrencyChange change;
    change.playerId = playerId;
    change.currency = settings_.currency;
    change.reason = "grant:" + rewardType;
    // The time is read once, so the day in the DAILY key and the time given to the store agree
    // even when the call runs across midnight.
    change.now = Now();
    if (rewardType == "DAILY") {
        // Title data values are JSON text, parsed here without exceptions. A missing or malformed
        // CoinPack ends in the refusal below, and no default amount is paid.
        const auto pack = settings_.titleData.find("CoinPack");
        const json coinPack =
            pack == settings_.titleData.end() ? json() : json::parse(pack->second, nullptr, false);
        const auto amount =
            coinPack.is_object() ? IntegerMember(coinPack, "DAILYREWARDCOINS") : std::nullopt;
        if (!amount || *amount < 0 || *amount > kInt32Max) {
            return Refuse("cloud", playerId,
                          FunctionError("The title data has no CoinPack.DAILYREWARDCOINS amount"));
        }
        change.delta = *amount;
        // A claim at 23:59 UTC on 17 May 2021 uses "DAILY:2021-05-17", and one two minutes later
        // uses "DAILY:2021-05-18", so both are granted. The limit is per calendar day, not per 24
        // hours.
        change.grantKey = "DAILY:" + DayOf(change.now);  // once per server day, in UTC
    } else {
        // DAILY was handled above, so an entry of that name in settings.grants is not consulted.
        // The two sign-up types do need entries there, or they are refused as unknown.
        const auto grant = settings_.grants.find(rewardType);
        if (grant == settings_.grants.end())
            return Refuse("cloud", playerId,
                          FunctionError("Unknown reward type \"" + rewardType + "\""));
        change.delta = grant->second;
        if (rewardType == "Guest_Type" || rewardType == "Social_Type") {
            // Both types use the same key, so a player who took Guest_Type cannot take Social_Type
            // later.
            change.grantKey = kSignupGrantKey;  // the new-account grant, once per account
        } else {
            // An advert's reward: only against the advert service's receipt, once per receipt.
            const auto receipt = parsed.find("receipt");
            // Without an identity verifier no receipt can be checked, so every advert reward is
            // refused instead of being paid unverified.
            if (receipt == parsed.end() || !receipt->is_string() || !identity_)
                return Refuse("cloud", playerId,
                              FunctionError("The " + rewardType + " reward needs the receipt of a watched advert"));
            // Verify is given unix seconds, while Now() is in milliseconds.
            const auto check = identity_->Verify(device::IdentityProvider::Adverts,
                                                 receipt->get<std::string>(), Now() / 1000);
            // The receipt must name the reward type asked for; otherwise a receipt for a small
            // reward could be exchanged for a larger one.
            if (check.check != device::TokenCheck::Valid || check.claims.name != rewardType)
                return Refuse("cloud", playerId,
                              FunctionError("The advert receipt is not valid (" +
                                            std::string(check.check == device::TokenCheck::Valid
                                                            ? "another reward type"
                                                            : device::ToString(check.check)) +
                                            ")"));
            // Two limits apply together: the key stops one receipt from paying twice, and the mark
            // spaces out different receipts. The mark carries the reward type, so waiting for one
            // type does not hold up another.
            change.grantKey = "advert:" + check.claims.subject;
            change.intervalMark = "reward:" + rewardType;
            change.minIntervalMs = settings_.advertRewardMinIntervalSeconds * 1000;
        }
    }
    auto applied = ApplyCoins(playerId, change, "The " + rewardType + " grant");
    if (!applied) {
        // A refusal by the coin rules becomes a cloud function error with the same message. Other
        // errors, such as a store failure, keep their own code.
        if (applied.Error().code == BackendErrorCode::CurrencyChangeRefused) {
            return FunctionError(applied.Error().errorMessage);  // logged by ApplyCoins
        }
        return applied.Error();
    }
    return json{{"rewardType", rewardType}, {"amount", change.delta}, {"balance", applied->balance}}
        .dump();
}

// Only a malformed argument is an error. A code that cannot be redeemed gives a successful call
// with "granted" false and a reason, so callers must read that member. ExecuteCloudFunction also
// records such a call as an event when asked to.
Result<std::string> BackendCore::RunAddReferralReward(const std::string& playerId,
                                                      const std::string& args) {
    const json parsed = json::parse(args);
    const auto code = parsed.is_object() ? parsed.find("referralCode") : parsed.end();
    if (!parsed.is_object() || code == parsed.end() || !code->is_string()) {
        return Refuse("cloud", playerId,
                      FunctionError("AddReferralReward takes {\"referralCode\": text}"));
    }
    const auto rejected = [&](const std::string& reason) {
        Log(LogLevel::Warning, "referral",
            "refused a referral code for player " + playerId + ": " + reason);
        return json{{"granted", false}, {"amount", 0}, {"reason", reason}}.dump();
    };
    std::string referrer = code->get<std::string>();
    // Checked whole, before any store sees it: a NUL or control byte is never part of an id.
    if (!IsPrintableText(referrer, 1, kMaxReferralCodeChars)) return rejected("not a player id");
    // Player ids are upper-case; a code typed in lower case still names the player.
    for (char& c : referrer) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (referrer == playerId) return rejected("own code");
    // Whether the referrer exists, a code was redeemed before or a balance would pass its limit is
    // decided inside this one store call, and its status says which applied.
    auto outcome = store_.RedeemReferral(playerId, referrer, settings_.currency,
                                         settings_.referralBonus, Now());
    if (!outcome) return outcome.Error();
    switch (outcome->status) {
        case ReferralStatus::Applied:
            metrics_->AddCoinsGranted("referral", settings_.referralBonus);
            Log(LogLevel::Info, "referral",
                "player " + playerId + " redeemed the code of " + referrer);
            return json{{"granted", true}, {"amount", settings_.referralBonus}, {"reason", ""}}
                .dump();
        case ReferralStatus::NoSuchReferrer:
            return rejected("unknown code");
        case ReferralStatus::AlreadyRedeemed:
            return rejected("a code was already redeemed");
        case ReferralStatus::BalanceLimit:
            return rejected("balance limit");
    }
    // Reached only if the status holds a value that the switch does not handle; nothing is then
    // reported as granted.
    return rejected("unexpected outcome");
}

// Every coin change in these functions except the referral bonus passes through here. The caller
// describes the change and its limits, the store decides and applies it, and this method turns the
// status into a result or a logged refusal. `what` opens the message, as in "A refund of 50 ...".
Result<platform::ModifyUserVirtualCurrencyResult> BackendCore::ApplyCoins(
    const std::string& playerId, const CurrencyChange& change, std::string_view what) {
    auto outcome = store_.ApplyCurrencyChange(change);
    // A store failure is returned as it is; the statuses below are answers from a store that
    // worked.
    if (!outcome) return outcome.Error();
    const std::string subject(what);
    const auto refused = [&](BackendErrorCode code, const std::string& why) {
        // A subtraction has a negative delta, so the message shows the absolute value.
        return Refuse("coins", playerId,
                      MakeError(code, subject + " of " + std::to_string(std::llabs(change.delta)) +
                                          " " + change.currency + " was refused: " + why));
    };
    switch (outcome->status) {
        case CurrencyStatus::Applied:
            break;
        case CurrencyStatus::InsufficientFunds:
            return refused(BackendErrorCode::InsufficientFunds,
                           "the balance is " + std::to_string(outcome->balance));
        // The store reports one status for every used key, so the key's form picks the wording.
        // For "match_reward:m42" the first 13 characters are cut and "m42" is shown. DAILY has no
        // test of its own and takes the last text, so a new kind of key needs a branch here.
        case CurrencyStatus::AlreadyGranted:
            return refused(BackendErrorCode::CurrencyChangeRefused,
                           change.grantKey == kSignupGrantKey
                               ? "the account already had its starting coins"
                           : change.grantKey.rfind(kMatchRewardMark, 0) == 0
                               ? "match " + change.grantKey.substr(std::string_view(kMatchRewardMark).size() + 1) +
                                     " was already paid"
                           : change.grantKey.rfind("advert:", 0) == 0 ? "this advert was already rewarded"
                                                                      : "already granted today");
        case CurrencyStatus::NotRefundable:
            return refused(BackendErrorCode::CurrencyChangeRefused,
                           "only " + std::to_string(outcome->refundable) +
                               " of the coins spent in the last " +
                               DescribeSeconds(settings_.refundWindowSeconds) +
                               " are not yet refunded");
        case CurrencyStatus::TooSoon:
            return refused(BackendErrorCode::CurrencyChangeRefused, "too soon after the last one");
        case CurrencyStatus::BalanceLimit:
            return refused(BackendErrorCode::CurrencyChangeRefused,
                           "the balance would pass its limit");
    }
    metrics_->AddCoinsGranted(change.reason, change.delta);
    platform::ModifyUserVirtualCurrencyResult result;
    result.playerId = playerId;
    result.virtualCurrency = change.currency;
    result.balanceChange = change.delta;
    result.balance = outcome->balance;
    return result;
}

Result<platform::GetUserInventoryResult> BackendCore::GetUserInventory(const CallContext& context) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    auto balances = store_.GetBalances(player.Value());
    if (!balances) return balances.Error();
    platform::GetUserInventoryResult result;
    result.virtualCurrency = balances.Value();
    // A player without a balance in the service's currency sees 0 instead of a missing entry; an
    // existing balance is left unchanged.
    result.virtualCurrency.try_emplace(settings_.currency, 0);
    return result;
}

// Takes one of three routes: a match reward backed by a signed result when a matchResultKey is
// set, a capped and spaced match reward when it is not, and a refund for anything else.
Result<platform::ModifyUserVirtualCurrencyResult> BackendCore::AddUserVirtualCurrency(
    const CallContext& context, const platform::AddUserVirtualCurrencyRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    if (request.virtualCurrency != settings_.currency) {
        return MakeFieldError(BackendErrorCode::UnknownCurrency, "Unknown currency",
                              "virtualCurrency", "\"" + settings_.currency + "\"");
    }
    // Zero and negative amounts stop here, so an add cannot lower a balance.
    if (request.amount <= 0) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The amount must be 1 or more",
                              "amount", "1 or more");
    }
    CurrencyChange change;
    change.playerId = player.Value();
    change.currency = settings_.currency;
    change.delta = request.amount;
    change.now = Now();
    if (request.reason == platform::CurrencyAddReason::MatchReward &&
        !settings_.matchResultKey.empty()) {
        // The room's signed result decides what the match pays, once per match and player.
        auto claims = CheckSignedMatchResult(player.Value(), request.matchResult, "A match reward");
        if (!claims) return claims.Error();
        // The signed reward is still capped by the service's own maximum: with a maximum of 300, a
        // signed 500 pays 300 and a signed 200 pays 200.
        const std::int64_t worth = std::min(claims->reward, settings_.matchReward.MaxReward());
        if (worth <= 0) {
            return Refuse("coins", player.Value(),
                          MakeError(BackendErrorCode::CurrencyChangeRefused,
                                    "A match reward was refused: the player was not first in match " +
                                        claims->matchId + " (place " + std::to_string(claims->place) +
                                        " of " + std::to_string(claims->players) + ")"));
        }
        // A differing amount is not refused. The request's figure is only logged, and the player
        // gets what the match is worth, so clients should show the balanceChange they receive.
        if (worth != request.amount) {
            Log(LogLevel::Info, "coins",
                "player " + player.Value() + " asked " + std::to_string(request.amount) +
                    " for match " + claims->matchId + ", which pays " + std::to_string(worth));
        }
        change.delta = worth;
        change.reason = "match_reward";
        change.grantKey = kMatchRewardMark + (":" + claims->matchId);
        return ApplyCoins(player.Value(), change, "A match reward");
    }
    if (request.reason == platform::CurrencyAddReason::MatchReward) {
        const std::int64_t max = settings_.matchReward.MaxReward();
        // No signed result backs this amount, so one above the maximum is refused outright and not
        // lowered to it.
        if (request.amount > max) {
            return Refuse(
                "coins", player.Value(),
                MakeError(BackendErrorCode::CurrencyChangeRefused,
                          "A match reward of " + std::to_string(request.amount) +
                              " was refused: a match pays at most " + std::to_string(max)));
        }
        change.reason = "match_reward";
        // There is no match id to make the reward unique here, so the minimum time between two
        // rewards is the limit on repeats.
        change.intervalMark = kMatchRewardMark;
        change.minIntervalMs = settings_.matchReward.minIntervalSeconds * 1000;
        return ApplyCoins(player.Value(), change, "A match reward");
    }
    // Every reason other than MatchReward lands here, so a new one without its own branch would be
    // handled as a refund. The Refund rule lets the store return only coins spent within the
    // window and not yet refunded.
    change.reason = "refund";
    change.rule = CurrencyRule::Refund;
    change.refundWindowMs = settings_.refundWindowSeconds * 1000;
    return ApplyCoins(player.Value(), change, "A refund");
}

Result<platform::ModifyUserVirtualCurrencyResult> BackendCore::SubtractUserVirtualCurrency(
    const CallContext& context, const platform::SubtractUserVirtualCurrencyRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    if (request.virtualCurrency != settings_.currency) {
        return MakeFieldError(BackendErrorCode::UnknownCurrency, "Unknown currency",
                              "virtualCurrency", "\"" + settings_.currency + "\"");
    }
    // The sign is turned around below, so a negative amount let through here would add coins.
    if (request.amount <= 0) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The amount must be 1 or more",
                              "amount", "1 or more");
    }
    CurrencyChange change;
    change.playerId = player.Value();
    change.currency = settings_.currency;
    // Widened to 64 bits before the minus, so the negation cannot overflow a narrower type: 50
    // becomes -50.
    change.delta = -std::int64_t{request.amount};
    change.reason = "spend";
    // The Spend rule and the window go to the store together; a refund in AddUserVirtualCurrency
    // passes the same window, so both sides count the same period.
    change.rule = CurrencyRule::Spend;
    change.refundWindowMs = settings_.refundWindowSeconds * 1000;
    change.now = Now();
    return ApplyCoins(player.Value(), change, "A subtraction");
}

}  // namespace vantrel::backend
