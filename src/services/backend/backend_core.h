#pragma once
// The backend's logic: every call of platform/backend.h, with its checks and rules, over a
// Store. The HTTP server and the embedded client both reach it through BackendApi
// (backend_api.h), so they run exactly the same code.
//
// Threading: every method is thread-safe and blocking (it waits for the store; logins with a
// password spend about 100 ms hashing). Never call it on the game's main thread.
//
// Security, as these methods enforce it:
// - every call but the logins and registration needs a valid session ticket (NotAuthenticated);
//   the store keeps only the ticket's SHA-256;
// - Facebook tokens and Google codes are checked for signature, provider and expiry;
// - passwords are argon2id hashes; failed logins are limited per account and per address, and
//   registrations per address, all counted in the store; a banned player cannot log in;
// - coins cannot be minted by a client: an add is a refund of coins spent and not yet refunded,
//   or a match reward within what a match pays and as often as a match can end; grants are once
//   per account ("Guest_Type", "Social_Type"), once per server day ("DAILY"), or no more often
//   than an advert takes ("Pack6" and other configured reward types);
// - every refusal is logged with its reason (never with a secret).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "services/backend/backend_settings.h"
#include "services/backend/log.h"
#include "services/backend/metrics.h"
#include "services/backend/result.h"
#include "services/backend/security.h"
#include "services/backend/store.h"

namespace vantrel::device {
class IdentityTokenSigner;
class PushHub;
}  // namespace vantrel::device

namespace vantrel::backend {

/// Who is calling: the session ticket the call carries and the caller's network address (for
/// the failed-login limit per address; the embedded client uses "embedded").
struct CallContext {
    std::string sessionTicket;
    std::string peerAddress = "embedded";
};

/// Unix milliseconds now.
using Clock = std::function<std::int64_t()>;
std::int64_t SystemClockMs();

/// "2021-05-17T10:20:30Z" for unix milliseconds (UTC, whole seconds).
std::string FormatIso8601(std::int64_t unixMs);

struct CoreDependencies {
    /// Checks Facebook tokens and Google codes; null: those logins and links are refused.
    const device::IdentityTokenSigner* identity = nullptr;
    /// Where push confirmations go; null: they are not delivered (logged).
    device::PushHub* push = nullptr;
    Clock clock;  // empty: the system clock
    LogSink log;  // empty: StderrLogSink()
    /// Where the core counts coins granted; null: the core keeps counters of its own.
    Metrics* metrics = nullptr;
};

class BackendCore {
  public:
    /// `store` and the dependencies' objects must outlive the core.
    BackendCore(Store& store, BackendSettings settings, CoreDependencies dependencies);

    const BackendSettings& Settings() const { return settings_; }
    Store& GetStore() { return store_; }
    /// The service's counters (also the HTTP server's and the store's when they share them).
    Metrics& GetMetrics() { return *metrics_; }
    /// Logs a fault of the service itself (a store failure, an exception) of the call `route`;
    /// the caller answers with a message that does not show the service's insides.
    void LogFault(std::string_view route, const std::string& detail) const;

    /// Removes expired sessions, events past their retention and failed logins past their window
    /// (the retention job: BackendService runs it every playerLimits.retentionIntervalSeconds).
    Result<RetentionReport> RunRetention();

    /// The player of a valid, unexpired session ticket; NotAuthenticated otherwise. Other
    /// services of the server (chat) authenticate users with it.
    Result<std::string> AuthenticateTicket(const std::string& ticket);

    // Logins: `titleId` must be the service's (InvalidTitleId). ------------------------------
    Result<platform::LoginResult> LoginWithCustomId(
        const CallContext& context, const std::string& titleId,
        const platform::LoginWithCustomIdRequest& request);
    Result<platform::LoginResult> LoginWithFacebook(
        const CallContext& context, const std::string& titleId,
        const platform::LoginWithFacebookRequest& request);
    Result<platform::LoginResult> LoginWithGoogle(const CallContext& context,
                                                  const std::string& titleId,
                                                  const platform::LoginWithGoogleRequest& request);
    Result<platform::LoginResult> LoginWithEmail(const CallContext& context,
                                                 const std::string& titleId,
                                                 const platform::LoginWithEmailRequest& request);
    Result<platform::LoginResult> RegisterUser(const CallContext& context,
                                               const std::string& titleId,
                                               const platform::RegisterUserRequest& request);
    /// Ends the calling session.
    Result<platform::EmptyResult> Logout(const CallContext& context);

    // Account -------------------------------------------------------------------------------
    Result<platform::EmptyResult> LinkFacebookAccount(
        const CallContext& context, const platform::LinkFacebookAccountRequest& request);
    Result<platform::EmptyResult> LinkAndroidDevice(
        const CallContext& context, const platform::LinkAndroidDeviceRequest& request);
    Result<platform::AccountInfo> GetAccountInfo(const CallContext& context);
    Result<platform::PlayerProfile> GetPlayerProfile(
        const CallContext& context, const platform::GetPlayerProfileRequest& request);
    Result<platform::UpdateDisplayNameResult> UpdateDisplayName(
        const CallContext& context, const platform::UpdateDisplayNameRequest& request);

    // Data ----------------------------------------------------------------------------------
    Result<platform::UpdateUserDataResult> UpdateUserData(
        const CallContext& context, const platform::UpdateUserDataRequest& request);
    Result<platform::GetUserDataResult> GetUserData(const CallContext& context,
                                                    const platform::GetUserDataRequest& request);
    Result<platform::GetTitleDataResult> GetTitleData(const CallContext& context,
                                                      const platform::GetTitleDataRequest& request);
    Result<platform::ExecuteCloudFunctionResult> ExecuteCloudFunction(
        const CallContext& context, const platform::ExecuteCloudFunctionRequest& request);

    // Currency ------------------------------------------------------------------------------
    Result<platform::GetUserInventoryResult> GetUserInventory(const CallContext& context);
    Result<platform::ModifyUserVirtualCurrencyResult> AddUserVirtualCurrency(
        const CallContext& context, const platform::AddUserVirtualCurrencyRequest& request);
    Result<platform::ModifyUserVirtualCurrencyResult> SubtractUserVirtualCurrency(
        const CallContext& context, const platform::SubtractUserVirtualCurrencyRequest& request);

    // Friends, statistics, segments, push ---------------------------------------------------
    Result<platform::AddFriendResult> AddFriend(const CallContext& context,
                                                const platform::AddFriendRequest& request);
    Result<platform::GetFriendsListResult> GetFriendsList(
        const CallContext& context, const platform::GetFriendsListRequest& request);
    Result<platform::GetLeaderboardResult> GetLeaderboard(
        const CallContext& context, const platform::GetLeaderboardRequest& request);
    Result<platform::GetLeaderboardResult> GetLeaderboardAroundPlayer(
        const CallContext& context, const platform::GetLeaderboardAroundPlayerRequest& request);
    Result<platform::GetPlayerStatisticsResult> GetPlayerStatistics(const CallContext& context);
    Result<platform::GetPlayerSegmentsResult> GetPlayerSegments(const CallContext& context);
    Result<platform::GetPlayersInSegmentResult> GetPlayersInSegment(
        const CallContext& context, const platform::GetPlayersInSegmentRequest& request);
    Result<platform::EmptyResult> RegisterForPush(const CallContext& context,
                                                  const platform::RegisterForPushRequest& request);

  private:
    std::int64_t Now() const { return clock_(); }
    void Log(LogLevel level, std::string_view category, const std::string& text) const;
    /// Logs a refusal and returns it as the error.
    BackendError Refuse(std::string_view category, const std::string& playerId,
                        BackendError error) const;

    Result<std::string> Authenticate(const CallContext& context);
    std::optional<BackendError> CheckTitle(const std::string& titleId) const;
    std::optional<BackendError> CheckAddressThrottle(const CallContext& context,
                                                     std::string_view way);
    /// Whether `key` has `limit` recorded attempts within the last `windowSeconds` (counted in
    /// the store, so every server on the database sees the same count). A store that cannot
    /// answer blocks: the login would fail on it anyway.
    bool Throttled(const std::string& key, int limit, std::int64_t windowSeconds);
    void RecordAttempt(const std::string& key);
    /// The session a login opens with `ticket` (the store keeps only its hash).
    NewSession SessionFor(const std::string& ticket, std::int64_t now) const;
    /// The answer to a login whose store call has opened the session of `ticket` (or refused a
    /// banned player).
    Result<platform::LoginResult> FinishLogin(const IdentityLogin& login,
                                              const std::string& ticket,
                                              const platform::PlayerInfoRequest& info);
    Result<platform::LoginResult> LoginWithProvider(const CallContext& context,
                                                    const std::string& titleId, IdentityKind kind,
                                                    const std::string& token, bool createAccount,
                                                    const platform::PlayerInfoRequest& info);
    std::string HashPassword(std::string_view password);
    bool VerifyPassword(std::string_view password, const std::string& hash);

    // Cloud functions (backend_core_economy.cpp).
    Result<std::string> RunUpdatePlayerStats(const std::string& playerId, const std::string& args);
    Result<std::string> RunAddUserVirtualCurrency(const std::string& playerId,
                                                  const std::string& args);
    Result<std::string> RunAddReferralReward(const std::string& playerId, const std::string& args);
    Result<std::string> RunSubmitFeedback(const std::string& playerId, const std::string& args);
    /// What a room's signed match result says of the caller (platform/match_result.h).
    struct MatchClaims {
        std::string matchId;
        std::int64_t place = 0;
        std::int64_t players = 0;
        std::int64_t reward = 0;
        std::map<std::string, std::int64_t> added;  // Wins, TotalKills, Survivals
    };
    /// Refused (logged, with `what` naming the call) unless the signature holds under
    /// settings.matchResultKey, the result names the caller and has not expired.
    Result<MatchClaims> CheckSignedMatchResult(const std::string& playerId,
                                               const platform::SignedMatchResult& result,
                                               std::string_view what);
    Result<platform::ModifyUserVirtualCurrencyResult> ApplyCoins(const std::string& playerId,
                                                                 const CurrencyChange& change,
                                                                 std::string_view what);

    Store& store_;
    BackendSettings settings_;
    const device::IdentityTokenSigner* identity_;
    device::PushHub* push_;
    Clock clock_;
    LogSink log_;
    std::unique_ptr<Metrics> ownMetrics_;
    Metrics* metrics_;
    PasswordHasher hasher_;
    std::string dummyHash_;  // verified against when an e-mail is unknown, so timing tells nothing
    std::once_flag dummyOnce_;
    std::counting_semaphore<64> hashSlots_;  // bounds the memory of concurrent password hashes
    std::atomic<std::int64_t> lastRetention_{0};
};

/// Helpers shared by the core's files.
namespace core_detail {
bool IsValidDisplayName(std::string_view name);
bool IsValidEmail(std::string_view email);
bool IsValidUsername(std::string_view username);
bool IsPrintableText(std::string_view text, std::size_t minChars, std::size_t maxChars);
std::string AsciiLower(std::string text);
platform::PlayerProfile ToProfile(const PlayerRow& row);
}  // namespace core_detail

}  // namespace vantrel::backend
