// The backend component's coins: the balance of "CO", grants through the cloud function,
// spending, match rewards, refunds and the referral code. The backend's balance is the truth;
// `player_coins` is the copy of the last balance answered.

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "backend/backend_manager.h"
#include "backend/daily_rewards_panel.h"
#include "backend/profile_link.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {

constexpr const char* kLog = "backend";
constexpr const char* kCurrency = "CO";

// A player without an entry for the currency has 0 coins. A balance too large for an int is
// clamped instead of wrapping: with 32-bit ints, 3000000000 becomes 2147483647.
int BalanceOf(const platform::GetUserInventoryResult& inventory) {
    const auto it = inventory.virtualCurrency.find(kCurrency);
    if (it == inventory.virtualCurrency.end()) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(it->second, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
}

}  // namespace

// Asks the backend and returns at once: `player_coins` changes when the answer arrives, so code
// right after this call still reads the old value. An error leaves the copy as it was.
void BackendManager::GetCoinBalance() {
    auto* client = Client();
    if (!client) return;
    client->GetUserInventory(
        Guard([this](const platform::GetUserInventoryResult& inventory) {
            player_coins = BalanceOf(inventory);
            // The copy is updated in every scene, but the profile redraws its coins just where a
            // "GameSystem" object exists.
            if (world().Find("GameSystem"))
                if (auto* profile = world().Instance<ProfileLink>()) profile->CoinBalanceDisplay();
        }),
        Guard([this](const platform::BackendError& error) { OnError(error.errorMessage); }));
}

// Type 1 spends `coins_update` coins and reports through `onSpent`. Type 0 grants a reward through
// the cloud function, which is sent the reward type and no amount, so `coins_update` and `onSpent`
// play no part there. Another type changes nothing but `packtype`.
void BackendManager::UpdateVirtualCurrency(int type, const std::string& reward_type, int coins_update,
                                           std::function<void(bool spent)> onSpent) {
    packtype = reward_type;
    if (type == 1) {
        auto* client = Client();
        if (!client) {
            if (onSpent) onSpent(false);
            return;
        }
        platform::SubtractUserVirtualCurrencyRequest request;
        request.virtualCurrency = kCurrency;
        request.amount = coins_update;
        // Counted before the request goes out, so a refund asked for from here on waits in
        // `refundsWaiting_`. Both answers below must call SpendAnswered exactly once, or the count
        // never returns to zero and waiting refunds stay unsent.
        ++spendsInFlight_;
        client->SubtractUserVirtualCurrency(
            request,
            Guard([this, onSpent](const platform::ModifyUserVirtualCurrencyResult&) {
                // The callback runs while this spend still counts as in flight: a refund it asks
                // for is queued, and SpendAnswered sends it two lines later if no other spend is
                // open.
                if (onSpent) onSpent(true);
                GetCoinBalance();
                SpendAnswered();
            }),
            Guard([this, onSpent](const platform::BackendError& error) {
                SpendAnswered();
                OnError("Error subtracting coins");
                world().log().Log(kLog, error.errorMessage);
                if (onSpent) onSpent(false);
                // The shown balance was lowered before the call: the backend's balance replaces it.
                GetCoinBalance();
            }));
        return;
    }
    if (type == 0) {
        auto* client = Client();
        if (!client) return;
        platform::ExecuteCloudFunctionRequest request;
        request.functionName = "AddUserVirtualCurrency";
        // The replace handler swaps invalid UTF-8 for a replacement character; with the default
        // handler dump() would throw on such text. The other arguments give compact output with no
        // ASCII escaping.
        request.functionParameterJson = nlohmann::json{{"rewardType", reward_type}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
        request.generatePlayStreamEvent = true;
        client->ExecuteCloudFunction(
            request,
            Guard([this](const platform::ExecuteCloudFunctionResult& result) {
                world().log().Log(kLog, "AddUserVirtualCurrency: " + result.functionResultJson);
                // The latest call's reward type decides, not this call's.
                if (packtype == "DAILY") DailyClaimCompleted();
                GetCoinBalance();
            }),
            Guard([this](const platform::BackendError& error) { OnError(error.errorMessage); }));
    }
}

// Calls the same cloud function as a type 0 grant, with the advert's receipt added. It leaves
// `packtype` alone and does not look at it in the answer, so an advert reward cannot complete a
// daily claim.
void BackendManager::RewardAdvert(const std::string& reward_type, const std::string& receipt) {
    auto* client = Client();
    if (!client) return;
    platform::ExecuteCloudFunctionRequest request;
    request.functionName = "AddUserVirtualCurrency";
    request.functionParameterJson = nlohmann::json{{"rewardType", reward_type}, {"receipt", receipt}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.generatePlayStreamEvent = true;
    client->ExecuteCloudFunction(
        request,
        Guard([this](const platform::ExecuteCloudFunctionResult& result) {
            world().log().Log(kLog, "AddUserVirtualCurrency: " + result.functionResultJson);
            GetCoinBalance();
        }),
        Guard([this](const platform::BackendError& error) { OnError(error.errorMessage); }));
}

// Runs once a grant has been answered while `packtype` is "DAILY". It sends the current statistics
// with the reward date and counter, then tells the profile and the panel, each of which may be
// absent from the scene.
void BackendManager::DailyClaimCompleted() {
    SendPlayerStats(player_level, total_matches, player_wins, player_lose, player_kills, player_survives,
                    avatar_code, demo_play, rewardDate, rewardCounter, 1, playerFeeback);
    if (auto* profile = world().Instance<ProfileLink>()) profile->DailyRewardClaimed(rewardDate, rewardCounter);
    if (auto* panel = world().Instance<DailyRewardsPanel>()) panel->ClaimCompleted();
}

// The signed result travels with the amount as the proof of the claim. The answer is just logged:
// `player_coins` keeps its value until some other call reads the balance.
void BackendManager::MatchReward(int win_reward, const platform::SignedMatchResult& matchResult) {
    auto* client = Client();
    if (!client) return;
    platform::AddUserVirtualCurrencyRequest request;
    request.virtualCurrency = kCurrency;
    request.amount = win_reward;
    request.reason = platform::CurrencyAddReason::MatchReward;
    request.matchResult = matchResult;
    client->AddUserVirtualCurrency(
        request,
        Guard([this](const platform::ModifyUserVirtualCurrencyResult& result) {
            world().log().Log(kLog, "match reward of " + std::to_string(result.balanceChange) + " credited");
        }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

// Claims the statistics and the coins of a match that ended without this player. The return value
// is the amount claimed, known before the backend answers, so it does not prove a credit; it is 0
// when there is nothing to pay or no client.
int BackendManager::ClaimKeptMatchResult(const platform::SignedMatchResult& matchResult) {
    // Read only to see what it claims: the backend checks the signature and pays and counts what
    // it says, once.
    const nlohmann::json claims = nlohmann::json::parse(matchResult.payload, nullptr, false);
    // Reads one number from the payload, limited to 0 to 1000000: 1500000 gives 1000000 and -5
    // gives 0. A missing name, a text or a fraction gives 0, and so does a payload that is not
    // valid JSON, because parse() is told not to throw and its result is then no object.
    const auto amount = [&](const char* name) {
        const auto it = claims.is_object() ? claims.find(name) : claims.end();
        return it != claims.end() && it->is_number_integer()
                   ? static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, 1000000))
                   : 0;
    };
    // Its statistics, as the end of a match the player saw claims them.
    ClaimKeptMatchStatistics(matchResult, amount("Wins"), amount("TotalKills"), amount("Survivals"));
    // The statistics have been claimed by this point, so a lost match that pays nothing still
    // counts its kills.
    const int coins = amount("reward");
    if (coins <= 0) {
        world().log().Log(kLog, "a match that ended while this player was away pays nothing");
        return 0;
    }
    world().log().Log(kLog, "claiming the reward of a match won while this player was away");
    auto* client = Client();
    if (!client) return 0;
    platform::AddUserVirtualCurrencyRequest request;
    request.virtualCurrency = kCurrency;
    request.amount = coins;
    request.reason = platform::CurrencyAddReason::MatchReward;
    request.matchResult = matchResult;
    client->AddUserVirtualCurrency(
        request,
        Guard([this](const platform::ModifyUserVirtualCurrencyResult& result) {
            world().log().Log(kLog, "match reward of " + std::to_string(result.balanceChange) +
                                        " credited for a match won while away");
            GetCoinBalance();
        }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
    return coins;
}

// Works in two steps: it reads the backend's totals, then sends those totals plus this match's
// figures. With 12 wins stored and 1 in the match it sends 13. If the read fails nothing is sent,
// as there is no total to add to.
void BackendManager::ClaimKeptMatchStatistics(const platform::SignedMatchResult& matchResult, int wins, int kills,
                                              int survivals) {
    auto* client = Client();
    if (!client) return;
    // "UpdatePlayerStats" takes lifetime totals, as the end of a match sends them: the backend's
    // own values with what this match added (the game's copies may not count the rounds played
    // for the player while it was away, or may not be read yet). The backend raises each by no
    // more than the result states, once per match.
    client->GetPlayerStatistics(
        Guard([this, matchResult, wins, kills, survivals](const platform::GetPlayerStatisticsResult& current) {
            // A statistic the backend does not list counts as 0, so a player's first win is sent
            // as a total of 1.
            const auto valueOf = [&](const char* name) -> std::int64_t {
                for (const auto& s : current.statistics)
                    if (s.statisticName == name) return s.value;
                return 0;
            };
            // Adds in 64 bits and caps the sum at the 32-bit limit, so it cannot overflow:
            // 2147483640 plus 10 gives 2147483647.
            const auto total = [](std::int64_t now, int added) {
                return static_cast<int>(std::min<std::int64_t>(now + added, std::numeric_limits<std::int32_t>::max()));
            };
            StartCloudUpdatePlayStats(total(valueOf("Wins"), wins), total(valueOf("TotalKills"), kills),
                                      total(valueOf("Survivals"), survivals), matchResult,
                                      [this](int storedWins, int storedKills, int storedSurvivals) {
                                          MatchStatisticsStored(storedWins, storedKills, storedSurvivals);
                                      });
        }),
        Guard([this](const platform::BackendError& error) {
            world().log().Error(kLog, "cannot read the statistics to claim those of a match that ended while this "
                                      "player was away: " + error.errorMessage);
        }));
}

// Takes the larger of each pair: a copy of 12 wins with 13 stored becomes 13, while a copy of 15
// stays 15. The profile is handed the stored values themselves, not these maxima.
void BackendManager::MatchStatisticsStored(int wins, int kills, int survivals) {
    // The copies and the profile never show less than the backend counts, and their next
    // totals do not take back what this match added.
    player_wins = std::max(player_wins, wins);
    player_kills = std::max(player_kills, kills);
    player_survives = std::max(player_survives, survivals);
    if (auto* profile = world().Instance<ProfileLink>()) profile->MatchStatisticsStored(wins, kills, survivals);
}

// A refund is held back while any spend is unanswered, so that it reaches the backend after those
// spends are settled. With none open it is sent straight away.
void BackendManager::RefundCoins(int refund_amount) {
    if (spendsInFlight_ > 0) {
        refundsWaiting_.push_back(refund_amount);
        return;
    }
    SendRefund(refund_amount);
}

// The last open spend releases the refunds. With two spends open and a refund of 50 waiting, the
// first answer lowers the count to 1 and returns; the second lowers it to 0 and sends the 50.
void BackendManager::SpendAnswered() {
    if (spendsInFlight_ > 0) --spendsInFlight_;
    if (spendsInFlight_ > 0) return;
    // The list is emptied before the first refund is sent, so a refund queued during the loop
    // cannot disturb the iteration. The clear() is needed because a moved-from vector has no
    // specified content.
    const std::vector<int> waiting = std::move(refundsWaiting_);
    refundsWaiting_.clear();
    for (const int amount : waiting) SendRefund(amount);
}

// Each refund is its own request with the reason Refund. The copy of the balance is not raised
// here but reread after the credit, so it shows what the backend really holds.
void BackendManager::SendRefund(int refund_amount) {
    auto* client = Client();
    if (!client) return;
    platform::AddUserVirtualCurrencyRequest request;
    request.virtualCurrency = kCurrency;
    request.amount = refund_amount;
    request.reason = platform::CurrencyAddReason::Refund;
    client->AddUserVirtualCurrency(
        request,
        Guard([this](const platform::ModifyUserVirtualCurrencyResult& result) {
            world().log().Log(kLog, "refund of " + std::to_string(result.balanceChange) + " credited");
            GetCoinBalance();
        }),
        Guard([this](const platform::BackendError& error) {
            OnError("Error");
            world().log().Log(kLog, error.errorMessage);
        }));
}

void BackendManager::CreateReferralData() { SetUserData("Referrals", "0"); }

// The outcome reaches the profile in one of three ways: ReferralResult(0) for a refused code,
// ReferralResult(1) once a higher balance is seen, and ReferralFailed when the call itself fails.
void BackendManager::RedeemReferralCode(const std::string& referral_code) {
    auto* client = Client();
    if (!client) return;
    platform::ExecuteCloudFunctionRequest request;
    request.functionName = "AddReferralReward";
    request.functionParameterJson = nlohmann::json{{"referralCode", referral_code}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.generatePlayStreamEvent = true;
    client->ExecuteCloudFunction(
        request,
        Guard([this](const platform::ExecuteCloudFunctionResult& result) {
            world().log().Log(kLog, "AddReferralReward: " + result.functionResultJson);
            // The service says whether it paid; a balance that rose for another reason (a
            // refund landing meanwhile) must not pass a rejected code as accepted.
            const auto answer = nlohmann::json::parse(result.functionResultJson, nullptr, false);
            // Just an explicit "granted": false is a refusal here; an answer without that field,
            // or one that is not JSON, goes on to the balance check. The contains() test must come
            // first, since indexing a const JSON object with a missing key is undefined.
            if (answer.is_object() && answer.contains("granted") && answer["granted"].is_boolean() &&
                !answer["granted"].get<bool>()) {
                if (auto* profile = world().Instance<ProfileLink>()) profile->ReferralResult(0);
                return;
            }
            ReferralCoinCheck();
        }),
        Guard([this](const platform::BackendError& error) {
            OnBackendError(error);
            if (auto* profile = world().Instance<ProfileLink>()) profile->ReferralFailed();
        }));
}

// Compares the fresh balance with `player_coins`: 200 in the copy and 300 at the backend means
// accepted, 300 and 300 means refused. The copy must therefore not be refreshed between the grant
// and this check, or a paid bonus would look like a refusal.
void BackendManager::ReferralCoinCheck() {
    auto* client = Client();
    if (!client) return;
    client->GetUserInventory(
        Guard([this](const platform::GetUserInventoryResult& inventory) {
            const int balance = BalanceOf(inventory);
            auto* profile = world().Instance<ProfileLink>();
            // Only the balance tells: the server adds the bonus for a valid code alone.
            if (player_coins >= balance) {
                if (profile) profile->ReferralResult(0);
                return;
            }
            player_coins = balance;
            if (profile) {
                profile->CoinBalanceDisplay();
                profile->ReferralResult(1);
            }
        }),
        Guard([this](const platform::BackendError& error) { OnError(error.errorMessage); }));
}

// `onDone` may be empty. It gets false both when there is no client, before this method returns,
// and when the backend reports an error.
void BackendManager::SubmitFeedback(const std::string& text, std::function<void(bool stored)> onDone) {
    auto* client = Client();
    if (!client) {
        if (onDone) onDone(false);
        return;
    }
    platform::ExecuteCloudFunctionRequest request;
    request.functionName = "SubmitFeedback";
    request.functionParameterJson =
        nlohmann::json{{"text", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The feedback log keeps the text; the event log need not hold it twice.
    request.generatePlayStreamEvent = false;
    client->ExecuteCloudFunction(
        request,
        Guard([this, onDone](const platform::ExecuteCloudFunctionResult&) {
            world().log().Log(kLog, "feedback stored");
            if (onDone) onDone(true);
        }),
        Guard([this, onDone](const platform::BackendError& error) {
            OnBackendError(error);
            if (onDone) onDone(false);
        }));
}

}  // namespace vantrel::game
