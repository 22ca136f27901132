#pragma once
// The backend's wire protocol, declared once: every call's route, whether it needs a session,
// and the JSON form of every request and result. The HTTP server, the HTTP client and the
// embedded client all use it, so the in-process path encodes and decodes the very bytes that
// travel over the network.
//
// A call is "POST /v1/<Route>" with a JSON object body; the session ticket travels in the
// "X-Authorization" header. Answers:
//   success  {"code": 200, "status": "OK", "data": {...}}
//   failure  {"code": 4xx/5xx, "status": "...", "error": "<BackendErrorCode name>",
//             "errorMessage": "...", "errorDetails": {"field": ["..."]}}
// Logins and registration also carry "titleId" in their body. Decoding is strict: a missing
// required member, a member of the wrong type or a number out of range is an InvalidRequest
// naming the member; unknown members are ignored.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "services/backend/result.h"

namespace vantrel::backend::protocol {

inline constexpr int kProtocolVersion = 1;
inline constexpr const char* kTicketHeader = "X-Authorization";

enum class Route {
    LoginWithCustomId,
    LoginWithFacebook,
    LoginWithGoogle,
    LoginWithEmail,
    RegisterUser,
    Logout,
    LinkFacebookAccount,
    LinkAndroidDevice,
    GetAccountInfo,
    GetPlayerProfile,
    UpdateDisplayName,
    UpdateUserData,
    GetUserData,
    GetTitleData,
    ExecuteCloudFunction,
    GetUserInventory,
    AddUserVirtualCurrency,
    SubtractUserVirtualCurrency,
    AddFriend,
    GetFriendsList,
    GetLeaderboard,
    GetLeaderboardAroundPlayer,
    GetPlayerStatistics,
    GetPlayerSegments,
    GetPlayersInSegment,
    RegisterForPush,
};

/// "LoginWithCustomId" and so on.
std::string_view RouteName(Route route);
/// "v1/LoginWithCustomId": the path after the server's root, and BackendError::apiPath.
std::string RoutePath(Route route);
std::optional<Route> RouteFromName(std::string_view name);
/// Logins and registration do not; every other call does.
bool NeedsSession(Route route);
/// Logins and registration: their body carries "titleId".
bool CarriesTitle(Route route);

/// The HTTP status of a failure.
int HttpStatusFor(BackendErrorCode code);

/// For calls without arguments.
struct NoArguments {};

// Encoding: every request and result type has ToJson and FromJson. FromJson returns the first
// problem as an InvalidRequest error.
nlohmann::json ToJson(const NoArguments& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, NoArguments& out);

nlohmann::json ToJson(const platform::EmptyResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::EmptyResult& out);

nlohmann::json ToJson(const platform::PlayerInfoRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::PlayerInfoRequest& out);

nlohmann::json ToJson(const platform::PlayerProfile& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::PlayerProfile& out);

nlohmann::json ToJson(const platform::LoginResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::LoginResult& out);

nlohmann::json ToJson(const platform::LoginWithCustomIdRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::LoginWithCustomIdRequest& out);

nlohmann::json ToJson(const platform::LoginWithFacebookRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::LoginWithFacebookRequest& out);

nlohmann::json ToJson(const platform::LoginWithGoogleRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::LoginWithGoogleRequest& out);

nlohmann::json ToJson(const platform::LoginWithEmailRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::LoginWithEmailRequest& out);

nlohmann::json ToJson(const platform::RegisterUserRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::RegisterUserRequest& out);

nlohmann::json ToJson(const platform::LinkFacebookAccountRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::LinkFacebookAccountRequest& out);

nlohmann::json ToJson(const platform::LinkAndroidDeviceRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::LinkAndroidDeviceRequest& out);

nlohmann::json ToJson(const platform::AccountInfo& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::AccountInfo& out);

nlohmann::json ToJson(const platform::GetPlayerProfileRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::GetPlayerProfileRequest& out);

nlohmann::json ToJson(const platform::UpdateDisplayNameRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::UpdateDisplayNameRequest& out);

nlohmann::json ToJson(const platform::UpdateDisplayNameResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::UpdateDisplayNameResult& out);

nlohmann::json ToJson(const platform::UpdateUserDataRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::UpdateUserDataRequest& out);

nlohmann::json ToJson(const platform::UpdateUserDataResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::UpdateUserDataResult& out);

nlohmann::json ToJson(const platform::GetUserDataRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetUserDataRequest& out);

nlohmann::json ToJson(const platform::GetUserDataResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetUserDataResult& out);

nlohmann::json ToJson(const platform::GetTitleDataRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetTitleDataRequest& out);

nlohmann::json ToJson(const platform::GetTitleDataResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetTitleDataResult& out);

nlohmann::json ToJson(const platform::ExecuteCloudFunctionRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::ExecuteCloudFunctionRequest& out);

nlohmann::json ToJson(const platform::ExecuteCloudFunctionResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::ExecuteCloudFunctionResult& out);

nlohmann::json ToJson(const platform::GetUserInventoryResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::GetUserInventoryResult& out);

nlohmann::json ToJson(const platform::AddUserVirtualCurrencyRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::AddUserVirtualCurrencyRequest& out);

nlohmann::json ToJson(const platform::SubtractUserVirtualCurrencyRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::SubtractUserVirtualCurrencyRequest& out);

nlohmann::json ToJson(const platform::ModifyUserVirtualCurrencyResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::ModifyUserVirtualCurrencyResult& out);

nlohmann::json ToJson(const platform::AddFriendRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::AddFriendRequest& out);

nlohmann::json ToJson(const platform::AddFriendResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::AddFriendResult& out);

nlohmann::json ToJson(const platform::GetFriendsListRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetFriendsListRequest& out);

nlohmann::json ToJson(const platform::GetFriendsListResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetFriendsListResult& out);

nlohmann::json ToJson(const platform::GetLeaderboardRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetLeaderboardRequest& out);

nlohmann::json ToJson(const platform::GetLeaderboardAroundPlayerRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetLeaderboardAroundPlayerRequest& out);
nlohmann::json ToJson(const platform::GetLeaderboardResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j, platform::GetLeaderboardResult& out);

nlohmann::json ToJson(const platform::GetPlayerStatisticsResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::GetPlayerStatisticsResult& out);

nlohmann::json ToJson(const platform::GetPlayerSegmentsResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::GetPlayerSegmentsResult& out);

nlohmann::json ToJson(const platform::GetPlayersInSegmentRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::GetPlayersInSegmentRequest& out);

nlohmann::json ToJson(const platform::GetPlayersInSegmentResult& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::GetPlayersInSegmentResult& out);

nlohmann::json ToJson(const platform::RegisterForPushRequest& value);
std::optional<BackendError> FromJson(const nlohmann::json& j,
                                     platform::RegisterForPushRequest& out);

/// The success answer around `data`.
std::string SuccessBody(const nlohmann::json& data);
/// The failure answer of `error`; `status` 0: HttpStatusFor(error.code).
std::string ErrorBody(const BackendError& error, int status = 0);

/// Reads an answer: a success's "data" member, or the failure it carries (with apiPath,
/// httpStatus and the full report filled in). An answer that is not of this protocol becomes
/// an InternalError (or ConnectionError for a gateway-style 5xx without a body).
Result<nlohmann::json> ReadAnswer(Route route, int httpStatus, const std::string& body);

/// The full error report: route, HTTP status, error name, message and every detail.
std::string ErrorReport(const BackendError& error);

}  // namespace vantrel::backend::protocol
