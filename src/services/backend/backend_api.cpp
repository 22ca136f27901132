/*
 * Turns one wire request into one core call and one JSON answer. Handle is the entry and wraps
 * Dispatch, which checks size, route name, JSON shape and title in that order before its switch
 * picks a core method. Each case goes through With, which decodes the body into the request type,
 * and then Answer, which encodes the core's result. A request refused on the way never reaches the
 * core. Apart from the reference to the core, the class keeps no state between requests;
 * everything about a call lives in locals.
 */
#include "services/backend/backend_api.h"

#include "services/backend/backend_protocol.h"

namespace vantrel::backend {

using nlohmann::json;
using protocol::Route;

namespace {

// The HTTP status follows from the error code alone, so errors with the same code get the same
// status here.
ApiResponse Failure(const BackendError& error) {
    return ApiResponse{protocol::HttpStatusFor(error.code), protocol::ErrorBody(error)};
}

}  // namespace

// T is deduced from what the core method returned, and it selects the ToJson overload. Errors
// split in two: InternalError and ServiceUnavailable are faults, logged under the route name;
// others, such as InvalidRequest, go back with their own message because the caller can act on
// them.
template <class T>
ApiResponse BackendApi::Answer(const std::string& route, const Result<T>& result) {
    if (result) return ApiResponse{200, protocol::SuccessBody(protocol::ToJson(result.Value()))};
    const BackendError& error = result.Error();
    if (error.code != BackendErrorCode::InternalError &&
        error.code != BackendErrorCode::ServiceUnavailable) {
        return Failure(error);
    }
    // The details of a fault stay in the service's log.
    core_.LogFault(route, error.errorMessage);
    // The code survives and only the message is replaced, so a client can still tell a service
    // that is busy from a call that failed.
    return Failure(MakeError(error.code, error.code == BackendErrorCode::ServiceUnavailable
                                             ? "The service cannot answer now; try again later"
                                             : "The call failed inside the service"));
}

// Request is named by the caller and Call is deduced from the lambda. FromJson fills the request
// and returns an error only when decoding fails, in which case the core method is not run. The
// lambda runs before With returns, which is why the cases in Dispatch may capture their locals by
// reference.
template <class Request, class Call>
ApiResponse BackendApi::With(const std::string& route, const json& body, Call&& call) {
    Request request;
    if (auto error = protocol::FromJson(body, request)) return Failure(*error);
    return Answer(route, call(request));
}

BackendApi::BackendApi(BackendCore& core) : core_(core) {}

ApiResponse BackendApi::Handle(const ApiRequest& request) {
    try {
        return Dispatch(request);
    } catch (const std::exception& failure) {
        return Failure(
            MakeError(BackendErrorCode::InternalError,
                      std::string("The call failed inside the service: ") + failure.what()));
    } catch (...) {
        // Catches thrown values that do not derive from std::exception and so have no what() to
        // quote.
        return Failure(
            MakeError(BackendErrorCode::InternalError, "The call failed inside the service"));
    }
}

ApiResponse BackendApi::Dispatch(const ApiRequest& request) {
    // The size is tested before parsing, so an oversized body costs no JSON work. The limit itself
    // is allowed: with a limit of 100, a body of 100 bytes passes and one of 101 is refused.
    if (request.body.size() > MaxRequestBytes()) {
        return Failure(MakeError(
            BackendErrorCode::RequestTooLarge,
            "The request is larger than " + std::to_string(MaxRequestBytes()) + " bytes"));
    }
    const auto route = protocol::RouteFromName(request.route);
    if (!route) {
        const auto error =
            MakeError(BackendErrorCode::InvalidRequest, "No such call: " + request.route);
        // An unknown name answers 404 directly instead of taking the status HttpStatusFor gives
        // for InvalidRequest.
        return ApiResponse{404, protocol::ErrorBody(error, 404)};
    }
    // An empty body counts as {}, so calls without arguments need not send one. With exceptions
    // turned off, parse returns a discarded value for malformed text; that is not an object
    // either, so the next check refuses both broken JSON and valid JSON such as [1] or 5.
    const json body =
        request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        return Failure(
            MakeError(BackendErrorCode::InvalidRequest, "The request body is not a JSON object"));
    }
    // An empty ticket is not refused here; it travels to the core with the call.
    CallContext context{request.sessionTicket, request.peerAddress};
    std::string titleId;
    // Only the four logins and RegisterUser below use titleId, and it stays empty unless
    // CarriesTitle holds for the route, so CarriesTitle has to cover those five. A body with
    // "titleId": 5 is refused like one without it.
    if (protocol::CarriesTitle(*route)) {
        const auto title = body.find("titleId");
        if (title == body.end() || !title->is_string()) {
            return Failure(MakeFieldError(BackendErrorCode::InvalidRequest,
                                          "\"titleId\" is required", "titleId", "is required"));
        }
        titleId = title->get<std::string>();
    }
    BackendCore& c = core_;
    switch (*route) {
        case Route::LoginWithCustomId:
            return With<platform::LoginWithCustomIdRequest>(request.route, body, [&](auto& r) {
                return c.LoginWithCustomId(context, titleId, r);
            });
        case Route::LoginWithFacebook:
            return With<platform::LoginWithFacebookRequest>(request.route, body, [&](auto& r) {
                return c.LoginWithFacebook(context, titleId, r);
            });
        case Route::LoginWithGoogle:
            return With<platform::LoginWithGoogleRequest>(request.route, body, [&](auto& r) {
                return c.LoginWithGoogle(context, titleId, r);
            });
        case Route::LoginWithEmail:
            return With<platform::LoginWithEmailRequest>(request.route, body, [&](auto& r) {
                return c.LoginWithEmail(context, titleId, r);
            });
        case Route::RegisterUser:
            return With<platform::RegisterUserRequest>(
                request.route, body, [&](auto& r) { return c.RegisterUser(context, titleId, r); });
        // Calls without arguments still decode as NoArguments, so that they share the path through
        // With and Answer.
        case Route::Logout:
            return With<protocol::NoArguments>(request.route, body,
                                               [&](auto&) { return c.Logout(context); });
        case Route::LinkFacebookAccount:
            return With<platform::LinkFacebookAccountRequest>(
                request.route, body, [&](auto& r) { return c.LinkFacebookAccount(context, r); });
        case Route::LinkAndroidDevice:
            return With<platform::LinkAndroidDeviceRequest>(
                request.route, body, [&](auto& r) { return c.LinkAndroidDevice(context, r); });
        case Route::GetAccountInfo:
            return With<protocol::NoArguments>(request.route, body,
                                               [&](auto&) { return c.GetAccountInfo(context); });
        case Route::GetPlayerProfile:
            return With<platform::GetPlayerProfileRequest>(
                request.route, body, [&](auto& r) { return c.GetPlayerProfile(context, r); });
        case Route::UpdateDisplayName:
            return With<platform::UpdateDisplayNameRequest>(
                request.route, body, [&](auto& r) { return c.UpdateDisplayName(context, r); });
        case Route::UpdateUserData:
            return With<platform::UpdateUserDataRequest>(
                request.route, body, [&](auto& r) { return c.UpdateUserData(context, r); });
        case Route::GetUserData:
            return With<platform::GetUserDataRequest>(
                request.route, body, [&](auto& r) { return c.GetUserData(context, r); });
        case Route::GetTitleData:
            return With<platform::GetTitleDataRequest>(
                request.route, body, [&](auto& r) { return c.GetTitleData(context, r); });
        case Route::ExecuteCloudFunction:
            return With<platform::ExecuteCloudFunctionRequest>(
                request.route, body, [&](auto& r) { return c.ExecuteCloudFunction(context, r); });
        case Route::GetUserInventory:
            return With<protocol::NoArguments>(request.route, body,
                                               [&](auto&) { return c.GetUserInventory(context); });
        case Route::AddUserVirtualCurrency:
            return With<platform::AddUserVirtualCurrencyRequest>(
                request.route, body, [&](auto& r) { return c.AddUserVirtualCurrency(context, r); });
        case Route::SubtractUserVirtualCurrency:
            return With<platform::SubtractUserVirtualCurrencyRequest>(
                request.route, body,
                [&](auto& r) { return c.SubtractUserVirtualCurrency(context, r); });
        case Route::AddFriend:
            return With<platform::AddFriendRequest>(
                request.route, body, [&](auto& r) { return c.AddFriend(context, r); });
        case Route::GetFriendsList:
            return With<platform::GetFriendsListRequest>(
                request.route, body, [&](auto& r) { return c.GetFriendsList(context, r); });
        case Route::GetLeaderboard:
            return With<platform::GetLeaderboardRequest>(
                request.route, body, [&](auto& r) { return c.GetLeaderboard(context, r); });
        case Route::GetLeaderboardAroundPlayer:
            return With<platform::GetLeaderboardAroundPlayerRequest>(
                request.route, body,
                [&](auto& r) { return c.GetLeaderboardAroundPlayer(context, r); });
        case Route::GetPlayerStatistics:
            return With<protocol::NoArguments>(
                request.route, body, [&](auto&) { return c.GetPlayerStatistics(context); });
        case Route::GetPlayerSegments:
            return With<protocol::NoArguments>(request.route, body,
                                               [&](auto&) { return c.GetPlayerSegments(context); });
        case Route::GetPlayersInSegment:
            return With<platform::GetPlayersInSegmentRequest>(
                request.route, body, [&](auto& r) { return c.GetPlayersInSegment(context, r); });
        case Route::RegisterForPush:
            return With<platform::RegisterForPushRequest>(
                request.route, body, [&](auto& r) { return c.RegisterForPush(context, r); });
    }
    // Reached when a route has a name but no case above. Leaving out a default lets compilers that
    // check enum switches point at the missing case.
    return Failure(MakeError(BackendErrorCode::InvalidRequest, "No such call: " + request.route));
}

}  // namespace vantrel::backend
