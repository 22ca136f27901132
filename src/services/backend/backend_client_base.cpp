/*
 * Carries typed backend calls from the caller's thread to the service and brings the outcome back
 * through queue_. The public calls hand their route, request and callbacks to the Call template,
 * which encodes the request at once, sends it from a worker and posts either onSuccess or onError.
 * A successful login stores its ticket and player id, and later sends pick that ticket up. The
 * ticket, player id and title are shared between caller and workers and are guarded by mutex_.
 */
#include "services/backend/backend_client_base.h"

#include <type_traits>

namespace vantrel::backend {

using nlohmann::json;
using protocol::Route;
namespace p = platform;

// The client takes over the transport. Jobs call Send on it without holding a lock, so with
// several workers it must cope with overlapping calls.
BackendClientBase::BackendClientBase(p::MainThreadQueue& queue,
                                     std::unique_ptr<BackendTransport> transport,
                                     BackendClientOptions options)
    : queue_(queue),
      transport_(std::move(transport)),
      titleId_(std::move(options.titleId)),
      workers_(std::make_unique<device::WorkerPool>(options.workers)) {}

// Jobs capture this and use the transport, the mutex and the ticket, so the pool is torn down
// first, while those members still exist.
BackendClientBase::~BackendClientBase() {
    workers_.reset();
}

// Affects calls made from now on. Call copies the title into the body before it queues the job, so
// jobs already waiting keep the old one.
void BackendClientBase::SetTitleId(const std::string& titleId) {
    std::lock_guard lock(mutex_);
    titleId_ = titleId;
}

// Returns a copy made under the lock, so the caller holds nothing that a later SetTitleId could
// change.
std::string BackendClientBase::TitleId() const {
    std::lock_guard lock(mutex_);
    return titleId_;
}

// Asks the worker pool only; callbacks already posted to queue_ are not looked at.
std::size_t BackendClientBase::CallsInProgress() const { return workers_->Pending(); }

// True means that a ticket is held here, not that the service still accepts it.
bool BackendClientBase::IsClientLoggedIn() const {
    std::lock_guard lock(mutex_);
    return !ticket_.empty();
}

std::string BackendClientBase::SessionTicket() const {
    std::lock_guard lock(mutex_);
    return ticket_;
}

std::string BackendClientBase::PlayerId() const {
    std::lock_guard lock(mutex_);
    return playerId_;
}

// The session ends locally at once, before the service hears of it. Jobs that are queued but have
// not yet read the ticket will send an empty one.
void BackendClientBase::ForgetAllCredentials() {
    std::string ticket;
    {
        std::lock_guard lock(mutex_);
        ticket.swap(ticket_);
        playerId_.clear();
    }
    // Without a session there is nothing to end, so a second call in a row sends no Logout.
    if (ticket.empty()) return;
    // Ending the session on the service is best effort: the ticket expires anyway.
    workers_->Submit([this, ticket](bool run) {
        // The job carries its own copy of the ticket because ticket_ is already empty. When the
        // pool is closing, run is false and the request is skipped; its answer is ignored in
        // either case.
        if (run) transport_->Send(Route::Logout, "{}", ticket);
    });
}

// Both values change under one lock, so another thread cannot get in between and see a new ticket
// with the old player id.
void BackendClientBase::StartSession(const p::LoginResult& login) {
    std::lock_guard lock(mutex_);
    ticket_ = login.sessionTicket;
    playerId_ = login.playerId;
}

// Reports an error that arose on the client side, from the caller's thread or from a worker. Even
// a request refused before sending is reported through the queue rather than from inside the call,
// so callers have one order of events to handle.
void BackendClientBase::PostError(p::BackendErrorCallback onError, Route route,
                                  p::BackendError error) {
    // The path is set before the report is built, since the report is made from the error as it
    // stands. For the same reason, callers must fill in fields such as httpStatus beforehand.
    error.apiPath = protocol::RoutePath(route);
    error.report = protocol::ErrorReport(error);
    // The posted function owns the callback and the error and does not capture this, so it does
    // not depend on the client still existing when the queue runs it.
    queue_.Post([onError = std::move(onError), error = std::move(error)] {
        if (onError) onError(error);
    });
}

// ResultT must be named by the caller, as it appears only in the callback; Request is deduced. The
// request is fully encoded before Call returns, so the caller may change or destroy it straight
// afterwards.
template <class ResultT, class Request>
void BackendClientBase::Call(Route route, const Request& request,
                             p::BackendResultCallback<ResultT> onSuccess,
                             p::BackendErrorCallback onError) {
    // The compile-time test is needed because the other request types need not have
    // functionParameterJson. An empty argument is allowed; otherwise accept checks the syntax
    // without throwing, so {"a":1} passes and {"a": is refused before anything is sent.
    if constexpr (std::is_same_v<Request, p::ExecuteCloudFunctionRequest>) {
        if (!request.functionParameterJson.empty() &&
            !json::accept(request.functionParameterJson)) {
            return PostError(std::move(onError), route,
                             MakeError(p::BackendErrorCode::InvalidRequest,
                                       "The function argument is not JSON"));
        }
    }
    json body = protocol::ToJson(request);
    // BackendApi::Dispatch demands titleId for the routes that CarriesTitle names, so both ends
    // have to agree on that function.
    if (protocol::CarriesTitle(route)) body["titleId"] = TitleId();
    std::string text;
    try {
        // By default dump throws when a string is not valid UTF-8, for example when it holds a
        // lone 0xFF byte. Encoding here rather than in the job means such a request never takes up
        // a worker.
        text = body.dump();
    } catch (const json::exception&) {
        return PostError(std::move(onError), route,
                         MakeError(p::BackendErrorCode::InvalidRequest,
                                   "The request holds text that is not UTF-8"));
    }
    // The job owns the encoded text and both callbacks. It is mutable so that whichever branch
    // ends the call can move its callback out.
    workers_->Submit([this, route, text = std::move(text), onSuccess = std::move(onSuccess),
                      onError = std::move(onError)](bool run) mutable {
        // A job that the pool hands back without running still answers, so the caller is told that
        // its call was dropped.
        if (!run) {
            return PostError(
                std::move(onError), route,
                MakeError(p::BackendErrorCode::ClientClosed, "The backend client was closed"));
        }
        // Not SessionTicket(): a virtual call here would race with the client's destruction.
        std::string ticket;
        {
            // The ticket is read when the job runs, not when the call was made, so a call queued
            // behind a login can use the new session. The lock ends before Send, which keeps a
            // slow request from blocking the accessors.
            std::lock_guard lock(mutex_);
            ticket = ticket_;
        }
        const TransportAnswer answer = transport_->Send(route, text, ticket);
        // Covers only the case where no answer came back. An answer with an error status counts as
        // delivered and is sorted out by ReadAnswer.
        if (!answer.delivered) {
            p::BackendError error = MakeError(p::BackendErrorCode::ConnectionError,
                                              "The backend could not be reached: " + answer.error);
            return PostError(std::move(onError), route, std::move(error));
        }
        auto data = protocol::ReadAnswer(route, answer.status, answer.body);
        if (!data) {
            const p::BackendError& error = data.Error();
            // This error is posted just as ReadAnswer returned it. PostError would overwrite its
            // apiPath and report.
            queue_.Post([onError = std::move(onError), error] {
                if (onError) onError(error);
            });
            return;
        }
        ResultT value;
        // An answer that ReadAnswer accepts can still fail to decode as ResultT. That is reported
        // as InternalError, with the HTTP status added before PostError builds the report.
        if (auto problem = protocol::FromJson(data.Value(), value)) {
            p::BackendError error =
                MakeError(p::BackendErrorCode::InternalError,
                          "The service's answer is malformed: " + problem->errorMessage);
            error.httpStatus = answer.status;
            return PostError(std::move(onError), route, std::move(error));
        }
        // The session is stored before onSuccess is posted, so a callback that makes the next call
        // at once already has the ticket. It is stored even when no callback was given.
        if constexpr (std::is_same_v<ResultT, p::LoginResult>) StartSession(value);
        queue_.Post([onSuccess = std::move(onSuccess), value = std::move(value)] {
            if (onSuccess) onSuccess(value);
        });
    });
}

// In this and the following calls, the route, request type and result type must match the case for
// that route in BackendApi::Dispatch; the compiler does not check that the two ends agree.
void BackendClientBase::LoginWithCustomId(const p::LoginWithCustomIdRequest& request,
                                          p::BackendResultCallback<p::LoginResult> onSuccess,
                                          p::BackendErrorCallback onError) {
    Call<p::LoginResult>(Route::LoginWithCustomId, request, std::move(onSuccess),
                         std::move(onError));
}
void BackendClientBase::LoginWithFacebook(const p::LoginWithFacebookRequest& request,
                                          p::BackendResultCallback<p::LoginResult> onSuccess,
                                          p::BackendErrorCallback onError) {
    Call<p::LoginResult>(Route::LoginWithFacebook, request, std::move(onSuccess),
                         std::move(onError));
}
void BackendClientBase::LoginWithGoogle(const p::LoginWithGoogleRequest& request,
                                        p::BackendResultCallback<p::LoginResult> onSuccess,
                                        p::BackendErrorCallback onError) {
    Call<p::LoginResult>(Route::LoginWithGoogle, request, std::move(onSuccess), std::move(onError));
}
void BackendClientBase::LoginWithEmail(const p::LoginWithEmailRequest& request,
                                       p::BackendResultCallback<p::LoginResult> onSuccess,
                                       p::BackendErrorCallback onError) {
    Call<p::LoginResult>(Route::LoginWithEmail, request, std::move(onSuccess), std::move(onError));
}
// The result is a LoginResult, so a successful registration also starts a session and needs no
// separate login.
void BackendClientBase::RegisterUser(const p::RegisterUserRequest& request,
                                     p::BackendResultCallback<p::LoginResult> onSuccess,
                                     p::BackendErrorCallback onError) {
    Call<p::LoginResult>(Route::RegisterUser, request, std::move(onSuccess), std::move(onError));
}
// Answers with EmptyResult, so linking leaves the stored ticket and player id as they are.
void BackendClientBase::LinkFacebookAccount(const p::LinkFacebookAccountRequest& request,
                                            p::BackendResultCallback<p::EmptyResult> onSuccess,
                                            p::BackendErrorCallback onError) {
    Call<p::EmptyResult>(Route::LinkFacebookAccount, request, std::move(onSuccess),
                         std::move(onError));
}
void BackendClientBase::LinkAndroidDevice(const p::LinkAndroidDeviceRequest& request,
                                          p::BackendResultCallback<p::EmptyResult> onSuccess,
                                          p::BackendErrorCallback onError) {
    Call<p::EmptyResult>(Route::LinkAndroidDevice, request, std::move(onSuccess),
                         std::move(onError));
}
// Calls without a request pass NoArguments, which lets them share the encoding and error handling
// of Call.
void BackendClientBase::GetAccountInfo(p::BackendResultCallback<p::AccountInfo> onSuccess,
                                       p::BackendErrorCallback onError) {
    Call<p::AccountInfo>(Route::GetAccountInfo, protocol::NoArguments{}, std::move(onSuccess),
                         std::move(onError));
}
void BackendClientBase::GetPlayerProfile(const p::GetPlayerProfileRequest& request,
                                         p::BackendResultCallback<p::PlayerProfile> onSuccess,
                                         p::BackendErrorCallback onError) {
    Call<p::PlayerProfile>(Route::GetPlayerProfile, request, std::move(onSuccess),
                           std::move(onError));
}
void BackendClientBase::UpdateDisplayName(
    const p::UpdateDisplayNameRequest& request,
    p::BackendResultCallback<p::UpdateDisplayNameResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::UpdateDisplayNameResult>(Route::UpdateDisplayName, request, std::move(onSuccess),
                                     std::move(onError));
}
void BackendClientBase::UpdateUserData(const p::UpdateUserDataRequest& request,
                                       p::BackendResultCallback<p::UpdateUserDataResult> onSuccess,
                                       p::BackendErrorCallback onError) {
    Call<p::UpdateUserDataResult>(Route::UpdateUserData, request, std::move(onSuccess),
                                  std::move(onError));
}
void BackendClientBase::GetUserData(const p::GetUserDataRequest& request,
                                    p::BackendResultCallback<p::GetUserDataResult> onSuccess,
                                    p::BackendErrorCallback onError) {
    Call<p::GetUserDataResult>(Route::GetUserData, request, std::move(onSuccess),
                               std::move(onError));
}
void BackendClientBase::GetTitleData(const p::GetTitleDataRequest& request,
                                     p::BackendResultCallback<p::GetTitleDataResult> onSuccess,
                                     p::BackendErrorCallback onError) {
    Call<p::GetTitleDataResult>(Route::GetTitleData, request, std::move(onSuccess),
                                std::move(onError));
}
// The one call whose request is checked for content before encoding: an argument that is not JSON
// comes back through onError as InvalidRequest.
void BackendClientBase::ExecuteCloudFunction(
    const p::ExecuteCloudFunctionRequest& request,
    p::BackendResultCallback<p::ExecuteCloudFunctionResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::ExecuteCloudFunctionResult>(Route::ExecuteCloudFunction, request, std::move(onSuccess),
                                        std::move(onError));
}
void BackendClientBase::GetUserInventory(
    p::BackendResultCallback<p::GetUserInventoryResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::GetUserInventoryResult>(Route::GetUserInventory, protocol::NoArguments{},
                                    std::move(onSuccess), std::move(onError));
}
void BackendClientBase::AddUserVirtualCurrency(
    const p::AddUserVirtualCurrencyRequest& request,
    p::BackendResultCallback<p::ModifyUserVirtualCurrencyResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::ModifyUserVirtualCurrencyResult>(Route::AddUserVirtualCurrency, request,
                                             std::move(onSuccess), std::move(onError));
}
// Adding and subtracting have separate request types and routes but share one result type, so a
// callback can serve both.
void BackendClientBase::SubtractUserVirtualCurrency(
    const p::SubtractUserVirtualCurrencyRequest& request,
    p::BackendResultCallback<p::ModifyUserVirtualCurrencyResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::ModifyUserVirtualCurrencyResult>(Route::SubtractUserVirtualCurrency, request,
                                             std::move(onSuccess), std::move(onError));
}
void BackendClientBase::AddFriend(const p::AddFriendRequest& request,
                                  p::BackendResultCallback<p::AddFriendResult> onSuccess,
                                  p::BackendErrorCallback onError) {
    Call<p::AddFriendResult>(Route::AddFriend, request, std::move(onSuccess), std::move(onError));
}
void BackendClientBase::GetFriendsList(const p::GetFriendsListRequest& request,
                                       p::BackendResultCallback<p::GetFriendsListResult> onSuccess,
                                       p::BackendErrorCallback onError) {
    Call<p::GetFriendsListResult>(Route::GetFriendsList, request, std::move(onSuccess),
                                  std::move(onError));
}
void BackendClientBase::GetLeaderboard(const p::GetLeaderboardRequest& request,
                                       p::BackendResultCallback<p::GetLeaderboardResult> onSuccess,
                                       p::BackendErrorCallback onError) {
    Call<p::GetLeaderboardResult>(Route::GetLeaderboard, request, std::move(onSuccess),
                                  std::move(onError));
}
// Gives the same result type as GetLeaderboard, so one callback can handle both kinds of board.
void BackendClientBase::GetLeaderboardAroundPlayer(
    const p::GetLeaderboardAroundPlayerRequest& request,
    p::BackendResultCallback<p::GetLeaderboardResult> onSuccess, p::BackendErrorCallback onError) {
    Call<p::GetLeaderboardResult>(Route::GetLeaderboardAroundPlayer, request, std::move(onSuccess),
                                  std::move(onError));
}
void BackendClientBase::GetPlayerStatistics(
    p::BackendResultCallback<p::GetPlayerStatisticsResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::GetPlayerStatisticsResult>(Route::GetPlayerStatistics, protocol::NoArguments{},
                                       std::move(onSuccess), std::move(onError));
}
void BackendClientBase::GetPlayerSegments(
    p::BackendResultCallback<p::GetPlayerSegmentsResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::GetPlayerSegmentsResult>(Route::GetPlayerSegments, protocol::NoArguments{},
                                     std::move(onSuccess), std::move(onError));
}
void BackendClientBase::GetPlayersInSegment(
    const p::GetPlayersInSegmentRequest& request,
    p::BackendResultCallback<p::GetPlayersInSegmentResult> onSuccess,
    p::BackendErrorCallback onError) {
    Call<p::GetPlayersInSegmentResult>(Route::GetPlayersInSegment, request, std::move(onSuccess),
                                       std::move(onError));
}
void BackendClientBase::RegisterForPush(const p::RegisterForPushRequest& request,
                                        p::BackendResultCallback<p::EmptyResult> onSuccess,
                                        p::BackendErrorCallback onError) {
    Call<p::EmptyResult>(Route::RegisterForPush, request, std::move(onSuccess), std::move(onError));
}

}  // namespace vantrel::backend
