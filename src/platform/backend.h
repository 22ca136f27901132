#pragma once
// The hosted game backend as the game sees it: accounts and logins, linking, profiles and
// display names, user data and title data, cloud functions, the virtual currency, friends,
// statistics and leaderboards, player segments and push registration.
//
// Two implementations speak the same JSON protocol: the embedded client, which runs the backend
// core inside the game's process (services/backend/embedded_client.h), and the HTTP client,
// which talks to a running `vantrel-server` (services/backend/http_client.h).
//
// Threading and callbacks: every call may be made from any thread (the game makes them on its
// main thread) and returns at once. The work happens on the client's worker threads; exactly one
// of the two callbacks of a call then runs, posted to the MainThreadQueue the client was built
// with, so game code sees every answer on its main thread. An empty callback is allowed and is
// skipped. Answers of calls in flight at the same time may arrive in any order. Requests are
// copied by the call; callbacks receive references valid only during the callback.
//
// Sessions: a successful login or registration gives the client a session ticket that every
// later call carries; the service refuses calls without a valid ticket (NotAuthenticated).
// A failed login keeps the session the client held before it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/match_result.h"

namespace vantrel::platform {

/// Why a call failed. The names (ToString) are the error names of the wire protocol.
enum class BackendErrorCode : std::int32_t {
    Unknown = 0,
    ConnectionError,       // the service could not be reached or did not answer in time
    ServiceUnavailable,    // the service is up but its store is not
    InternalError,         // a fault inside the service; the request changed nothing
    ClientClosed,          // the client was destroyed before the call ran
    InvalidRequest,        // malformed request: bad JSON, a missing or wrong-typed field
    RequestTooLarge,       // the request body is over the service's size limit
    NotAuthenticated,      // no session ticket, or the ticket is unknown or expired
    InvalidTitleId,        // the login names another title than the service's
    AccountNotFound,       // no account for this identity, id, name or e-mail
    InvalidCredentials,    // e-mail and password do not match
    InvalidIdentityToken,  // a Facebook token or Google code with a bad signature, or expired
    TooManyAttempts,       // too many failed logins for this account or address; wait
    InvalidEmail,
    InvalidPassword,     // 6 to 100 characters
    InvalidUsername,     // 3 to 20 of A-Z a-z 0-9 _ - .
    InvalidDisplayName,  // 1 to 25 characters, no control characters
    EmailNotAvailable,   // registered to another account
    UsernameNotAvailable,
    NameNotAvailable,             // another player has exactly this display name
    LinkedAccountAlreadyClaimed,  // the identity belongs to another player (link without force)
    AccountAlreadyLinked,         // this player already has another identity of that kind
    InsufficientFunds,            // a subtraction would take the balance below zero
    CurrencyChangeRefused,        // an add the service does not allow (see AddUserVirtualCurrency)
    UnknownCurrency,
    UsersAlreadyFriends,
    SegmentNotFound,
    NotAuthorized,  // the deployment does not give clients this title-level query
    CloudFunctionNotFound,
    CloudFunctionError,  // the function refused its arguments or its work
    DataLimitExceeded,   // too many user-data keys, or a key or value too long
};

inline constexpr std::string_view kBackendErrorNames[] = {
    "Unknown",
    "ConnectionError",
    "ServiceUnavailable",
    "InternalError",
    "ClientClosed",
    "InvalidRequest",
    "RequestTooLarge",
    "NotAuthenticated",
    "InvalidTitleId",
    "AccountNotFound",
    "InvalidCredentials",
    "InvalidIdentityToken",
    "TooManyAttempts",
    "InvalidEmail",
    "InvalidPassword",
    "InvalidUsername",
    "InvalidDisplayName",
    "EmailNotAvailable",
    "UsernameNotAvailable",
    "NameNotAvailable",
    "LinkedAccountAlreadyClaimed",
    "AccountAlreadyLinked",
    "InsufficientFunds",
    "CurrencyChangeRefused",
    "UnknownCurrency",
    "UsersAlreadyFriends",
    "SegmentNotFound",
    "NotAuthorized",
    "CloudFunctionNotFound",
    "CloudFunctionError",
    "DataLimitExceeded",
};

static_assert(std::size(kBackendErrorNames) ==
              static_cast<std::size_t>(BackendErrorCode::DataLimitExceeded) + 1);

inline std::string_view ToString(BackendErrorCode code) {
    const auto index = static_cast<std::size_t>(code);
    return index < std::size(kBackendErrorNames) ? kBackendErrorNames[index] : "Unknown";
}

/// Unknown for a name that is not one of ToString's.
inline BackendErrorCode BackendErrorCodeFromString(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kBackendErrorNames); ++i) {
        if (kBackendErrorNames[i] == name) return static_cast<BackendErrorCode>(i);
    }
    return BackendErrorCode::Unknown;
}

/// A failed call.
struct BackendError {
    BackendErrorCode code = BackendErrorCode::Unknown;
    std::string errorName;     // ToString(code), or the name the service sent
    std::string errorMessage;  // one line for people, e.g. "A subtraction of 50 CO was refused: ..."
    int httpStatus = 0;        // the HTTP status of the answer; 0 when no answer arrived
    std::string apiPath;       // the call's route, e.g. "v1/LoginWithCustomId"
    /// Per-field details, e.g. {"displayName": ["already taken"]}.
    std::map<std::string, std::vector<std::string>> errorDetails;
    /// The full error report: route, status, name, message and every detail, several lines.
    std::string report;
};

template <class Result>
using BackendResultCallback = std::function<void(const Result&)>;
using BackendErrorCallback = std::function<void(const BackendError&)>;

// Requests and results --------------------------------------------------------------------

/// Extra account information a login may ask for; the answer fills LoginResult::infoPayload.
struct PlayerInfoRequest {
    bool getPlayerProfile = false;
    bool getUserData = false;  // every key
    bool getUserVirtualCurrency = false;
    bool getTitleData = false;  // every key
};

/// One player's public profile. An empty displayName means the player has none.
struct PlayerProfile {
    std::string playerId;
    std::string displayName;
    std::string created;    // ISO 8601 UTC, e.g. "2024-05-17T10:20:30Z"
    std::string lastLogin;  // ISO 8601 UTC
};

struct UserDataRecord {
    std::string value;
    std::string lastUpdated;  // ISO 8601 UTC
};

struct LoginInfoPayload {
    bool hasPlayerProfile = false;
    PlayerProfile playerProfile;
    bool hasUserData = false;
    std::map<std::string, UserDataRecord> userData;
    bool hasUserVirtualCurrency = false;
    std::map<std::string, std::int64_t> userVirtualCurrency;
    bool hasTitleData = false;
    std::map<std::string, std::string> titleData;
};

struct LoginResult {
    std::string playerId;
    std::string sessionTicket;  // also kept by the client for the calls that follow
    bool newlyCreated = false;  // this login created the account
    std::string lastLoginTime;  // ISO 8601 UTC of the login before this one; empty for a new one
    LoginInfoPayload infoPayload;
};

/// The guest way: an identifier the device keeps, such as its unique identifier.
struct LoginWithCustomIdRequest {
    std::string customId;       // 1 to 100 characters
    bool createAccount = true;  // false: AccountNotFound when no account has this id
    PlayerInfoRequest infoRequestParameters;
};

/// A Facebook access token from the Facebook sign-in; the service checks its signature and expiry.
struct LoginWithFacebookRequest {
    std::string accessToken;
    bool createAccount = true;
    PlayerInfoRequest infoRequestParameters;
};

/// A server authorization code from the Google game-services sign-in; checked like a token.
struct LoginWithGoogleRequest {
    std::string serverAuthCode;
    bool createAccount = true;
    PlayerInfoRequest infoRequestParameters;
};

/// E-mail and password of a registered account. Logins that fail count towards the limits on
/// failed logins per account and per address (TooManyAttempts).
struct LoginWithEmailRequest {
    std::string email;
    std::string password;
    PlayerInfoRequest infoRequestParameters;
};

/// Registration of an e-mail account. The answer is a login of the new account
/// (newlyCreated = true).
struct RegisterUserRequest {
    std::string email;
    std::string password;
    std::string username;     // optional; empty: none
    std::string displayName;  // optional; empty: none
};

struct LinkFacebookAccountRequest {
    std::string accessToken;
    bool forceLink = false;  // true: take the Facebook identity over from another player
};

struct LinkAndroidDeviceRequest {
    std::string androidDeviceId;  // 1 to 100 characters
    std::string androidDevice;    // optional device model, informational
    std::string os;               // optional OS version, informational
    bool forceLink = false;
};

struct EmptyResult {};

/// The calling player's own account.
struct AccountInfo {
    std::string playerId;
    std::string username;
    std::string email;
    std::string displayName;
    std::string created;
    /// Identity kinds linked to the account: "custom", "facebook", "google", "android", "email".
    std::vector<std::string> linkedIdentities;
};

struct GetPlayerProfileRequest {
    std::string playerId;  // any player's id
};

/// Update the calling player's title display name. Display names are unique exactly (letter
/// case counts: "Ann" and "ann" are two names); a name held by another player is refused with
/// NameNotAvailable, an invalid one with InvalidDisplayName.
struct UpdateDisplayNameRequest {
    std::string displayName;
};
struct UpdateDisplayNameResult {
    std::string displayName;
};

/// Writes keys of the calling player's user data. Limits: key 1 to 64 characters, value up to
/// 32 KiB, at most 20 keys per request and 100 keys per player (DataLimitExceeded).
struct UpdateUserDataRequest {
    std::map<std::string, std::string> data;
};
struct UpdateUserDataResult {
    std::int64_t dataVersion = 0;  // grows with every write of this player's data
};

struct GetUserDataRequest {
    std::string playerId;           // empty: the calling player
    std::vector<std::string> keys;  // empty: every key
};
struct GetUserDataResult {
    std::map<std::string, UserDataRecord> data;
    std::int64_t dataVersion = 0;
};

struct GetTitleDataRequest {
    std::vector<std::string> keys;  // empty: every key
};
struct GetTitleDataResult {
    std::map<std::string, std::string> data;
};

/// Runs a function implemented in the service:
/// - "UpdatePlayerStats" {"Wins": int, "TotalKills": int, "Survivals": int}: sets the player's
///   statistics of those names (each 0 or more); result {"messageValue": text}.
/// - "AddUserVirtualCurrency" {"rewardType": text}: grants "CO" by reward type: "Guest_Type"
///   and "Social_Type" once per account (the first of them only), "DAILY" once per server day
///   (UTC), "Pack6" no more often than an advert can be watched. Amounts are operator settings.
///   Result {"rewardType", "amount", "balance"}; a refused grant fails with CloudFunctionError.
/// - "AddReferralReward" {"referralCode": text}: a valid code is another player's id; each
///   player redeems one code at most. Result {"granted": bool, "amount": int, "reason": text};
///   a rejected code is a success with granted = false and no coins.
/// - "SubmitFeedback" {"text": text}: keeps the player's feedback (1 to 1000 characters, no
///   control characters) in the service's feedback log for operators; result {"stored": true}.
/// - "GetServerDate" (no argument): result is a JSON text, ISO 8601 UTC such as
///   "2021-05-17T10:20:30Z".
struct ExecuteCloudFunctionRequest {
    std::string functionName;
    std::string functionParameterJson;    // JSON text of the argument; empty: no argument
    bool generatePlayStreamEvent = true;  // record the call in the player's event log
};
struct ExecuteCloudFunctionResult {
    std::string functionName;
    std::string functionResultJson;  // JSON text of the function's result ("null" for none)
};

struct GetUserInventoryResult {
    std::map<std::string, std::int64_t> virtualCurrency;  // "CO" is always present
};

/// Why the game adds coins itself. The service accepts an add only as a refund of coins the
/// player spent and has not had refunded, or as a match reward no larger than a match can pay
/// (8 players x 50 x 70 / 100 = 280) and no more often than a match can end; anything else is
/// refused with CurrencyChangeRefused and logged.
enum class CurrencyAddReason : std::int32_t {
    Refund = 0,
    MatchReward = 1,
};
inline std::string_view ToString(CurrencyAddReason reason) {
    return reason == CurrencyAddReason::MatchReward ? "MatchReward" : "Refund";
}

struct AddUserVirtualCurrencyRequest {
    std::string virtualCurrency = "CO";
    std::int32_t amount = 0;  // 1 or more
    CurrencyAddReason reason = CurrencyAddReason::Refund;
    /// MatchReward: the room's signed result of the match that pays it (the backend may
    /// require one; it then pays what the result is worth, once per match).
    SignedMatchResult matchResult;
};
/// A subtraction that would take the balance below zero is refused with InsufficientFunds and
/// changes nothing.
struct SubtractUserVirtualCurrencyRequest {
    std::string virtualCurrency = "CO";
    std::int32_t amount = 0;  // 1 or more
};
struct ModifyUserVirtualCurrencyResult {
    std::string playerId;
    std::string virtualCurrency;
    std::int64_t balanceChange = 0;
    std::int64_t balance = 0;
};

/// Adds a friend to the calling player's list (one-way). Exactly one of the four keys is set;
/// otherwise InvalidRequest. No player with that key: AccountNotFound; already on the list:
/// UsersAlreadyFriends; oneself: InvalidRequest.
struct AddFriendRequest {
    std::string friendPlayerId;
    std::string friendUsername;
    std::string friendEmail;
    std::string friendTitleDisplayName;
};
struct AddFriendResult {
    bool created = false;
};

struct GetFriendsListRequest {
    bool includeFacebookFriends = false;  // not served: friends come from the backend list only
    bool includeSteamFriends = false;
};
struct FriendInfo {
    std::string friendPlayerId;
    std::string titleDisplayName;  // empty: none
    std::string username;          // empty: none
};
struct GetFriendsListResult {
    std::vector<FriendInfo> friends;  // in the order they were added
};

/// The ranking of one statistic, highest value first; equal values in the order they were
/// reached. Positions count from 0.
struct GetLeaderboardRequest {
    std::string statisticName;
    std::int32_t startPosition = 0;     // 0 or more
    std::int32_t maxResultsCount = 10;  // 1 to 100
};
struct LeaderboardEntry {
    std::string playerId;
    std::string displayName;  // empty: none
    std::int32_t position = 0;
    std::int64_t statValue = 0;
};
struct GetLeaderboardResult {
    std::vector<LeaderboardEntry> leaderboard;
};

/// The part of one statistic's ranking around the calling player: up to maxResultsCount
/// entries, the player's own in the middle where the ranking allows (fewer near its ends).
/// Empty when the player has no value of that statistic.
struct GetLeaderboardAroundPlayerRequest {
    std::string statisticName;
    std::int32_t maxResultsCount = 10;  // 1 to 100
};

struct StatisticValue {
    std::string statisticName;
    std::int64_t value = 0;
};
struct GetPlayerStatisticsResult {
    std::vector<StatisticValue> statistics;  // by name
};

struct SegmentInfo {
    std::string id;
    std::string name;
};
struct GetPlayerSegmentsResult {
    std::vector<SegmentInfo> segments;  // the segments the calling player belongs to
};

/// A title-level query: only segments the deployment opens to clients can be read
/// (NotAuthorized otherwise).
struct GetPlayersInSegmentRequest {
    std::string segmentId;
    std::int32_t maxBatchSize = 10000;  // 1 to 10000
    std::string continuationToken;      // empty: the first page
};
struct GetPlayersInSegmentResult {
    std::int32_t profilesInSegment = 0;
    std::vector<PlayerProfile> profiles;
    std::string continuationToken;  // empty: no further page
};

/// Registers a push device token for the calling player. An empty token is refused
/// (InvalidRequest). With sendPushNotificationConfirmation the service sends
/// confirmationMessage as a notification to that device's push channel.
struct RegisterForPushRequest {
    std::string deviceToken;
    bool sendPushNotificationConfirmation = false;
    std::string confirmationMessage;
};

// The client ------------------------------------------------------------------------------

class BackendClient {
  public:
    virtual ~BackendClient() = default;

    // Settings and session (thread-safe, answer at once) ------------------------------------
    /// The title every login names; the service refuses another one (InvalidTitleId).
    virtual void SetTitleId(const std::string& titleId) = 0;
    virtual std::string TitleId() const = 0;
    /// True once a login or registration has succeeded, until ForgetAllCredentials().
    virtual bool IsClientLoggedIn() const = 0;
    /// The current session ticket (empty without a session): the chat service authenticates
    /// users with it. A secret: never log it.
    virtual std::string SessionTicket() const = 0;
    /// The logged-in player's id; empty without a session.
    virtual std::string PlayerId() const = 0;
    /// Drops the session locally and asks the service to end it; calls after this need a login.
    virtual void ForgetAllCredentials() = 0;
    /// Calls made whose answers are not yet on the main-thread queue (0 when the client cannot
    /// tell): a program that steps its frames faster than the wall clock waits on these.
    virtual std::size_t CallsInProgress() const { return 0; }

    // Logins --------------------------------------------------------------------------------
    virtual void LoginWithCustomId(const LoginWithCustomIdRequest& request,
                                   BackendResultCallback<LoginResult> onSuccess,
                                   BackendErrorCallback onError) = 0;
    virtual void LoginWithFacebook(const LoginWithFacebookRequest& request,
                                   BackendResultCallback<LoginResult> onSuccess,
                                   BackendErrorCallback onError) = 0;
    virtual void LoginWithGoogle(const LoginWithGoogleRequest& request,
                                 BackendResultCallback<LoginResult> onSuccess,
                                 BackendErrorCallback onError) = 0;
    virtual void LoginWithEmail(const LoginWithEmailRequest& request,
                                BackendResultCallback<LoginResult> onSuccess,
                                BackendErrorCallback onError) = 0;
    virtual void RegisterUser(const RegisterUserRequest& request,
                              BackendResultCallback<LoginResult> onSuccess,
                              BackendErrorCallback onError) = 0;

    // Account ---------------------------------------------------------------------------------
    virtual void LinkFacebookAccount(const LinkFacebookAccountRequest& request,
                                     BackendResultCallback<EmptyResult> onSuccess,
                                     BackendErrorCallback onError) = 0;
    virtual void LinkAndroidDevice(const LinkAndroidDeviceRequest& request,
                                   BackendResultCallback<EmptyResult> onSuccess,
                                   BackendErrorCallback onError) = 0;
    virtual void GetAccountInfo(BackendResultCallback<AccountInfo> onSuccess,
                                BackendErrorCallback onError) = 0;
    virtual void GetPlayerProfile(const GetPlayerProfileRequest& request,
                                  BackendResultCallback<PlayerProfile> onSuccess,
                                  BackendErrorCallback onError) = 0;
    virtual void UpdateDisplayName(const UpdateDisplayNameRequest& request,
                                   BackendResultCallback<UpdateDisplayNameResult> onSuccess,
                                   BackendErrorCallback onError) = 0;

    // Data ------------------------------------------------------------------------------------
    virtual void UpdateUserData(const UpdateUserDataRequest& request,
                                BackendResultCallback<UpdateUserDataResult> onSuccess,
                                BackendErrorCallback onError) = 0;
    virtual void GetUserData(const GetUserDataRequest& request,
                             BackendResultCallback<GetUserDataResult> onSuccess,
                             BackendErrorCallback onError) = 0;
    virtual void GetTitleData(const GetTitleDataRequest& request,
                              BackendResultCallback<GetTitleDataResult> onSuccess,
                              BackendErrorCallback onError) = 0;
    virtual void ExecuteCloudFunction(const ExecuteCloudFunctionRequest& request,
                                      BackendResultCallback<ExecuteCloudFunctionResult> onSuccess,
                                      BackendErrorCallback onError) = 0;

    // Currency --------------------------------------------------------------------------------
    virtual void GetUserInventory(BackendResultCallback<GetUserInventoryResult> onSuccess,
                                  BackendErrorCallback onError) = 0;
    virtual void AddUserVirtualCurrency(
        const AddUserVirtualCurrencyRequest& request,
        BackendResultCallback<ModifyUserVirtualCurrencyResult> onSuccess,
        BackendErrorCallback onError) = 0;
    virtual void SubtractUserVirtualCurrency(
        const SubtractUserVirtualCurrencyRequest& request,
        BackendResultCallback<ModifyUserVirtualCurrencyResult> onSuccess,
        BackendErrorCallback onError) = 0;

    // Friends, statistics, leaderboards, segments ---------------------------------------------
    virtual void AddFriend(const AddFriendRequest& request,
                           BackendResultCallback<AddFriendResult> onSuccess,
                           BackendErrorCallback onError) = 0;
    virtual void GetFriendsList(const GetFriendsListRequest& request,
                                BackendResultCallback<GetFriendsListResult> onSuccess,
                                BackendErrorCallback onError) = 0;
    virtual void GetLeaderboard(const GetLeaderboardRequest& request,
                                BackendResultCallback<GetLeaderboardResult> onSuccess,
                                BackendErrorCallback onError) = 0;
    virtual void GetLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                            BackendResultCallback<GetLeaderboardResult> onSuccess,
                                            BackendErrorCallback onError) = 0;
    virtual void GetPlayerStatistics(BackendResultCallback<GetPlayerStatisticsResult> onSuccess,
                                     BackendErrorCallback onError) = 0;
    virtual void GetPlayerSegments(BackendResultCallback<GetPlayerSegmentsResult> onSuccess,
                                   BackendErrorCallback onError) = 0;
    virtual void GetPlayersInSegment(const GetPlayersInSegmentRequest& request,
                                     BackendResultCallback<GetPlayersInSegmentResult> onSuccess,
                                     BackendErrorCallback onError) = 0;

    // Push ------------------------------------------------------------------------------------
    virtual void RegisterForPush(const RegisterForPushRequest& request,
                                 BackendResultCallback<EmptyResult> onSuccess,
                                 BackendErrorCallback onError) = 0;
};

}  // namespace vantrel::platform
