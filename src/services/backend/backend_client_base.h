/*
 * Declares the class that turns a typed backend call into an asynchronous one. A public method
 * takes a request and two callbacks and returns nothing, so the outcome reaches the caller through
 * one of those callbacks. The private template Call is the shared path from a request and its
 * route to the worker threads, where the blocking BackendTransport::Send runs. Login results feed
 * StartSession, and the session ticket goes along with later sends. The title id, ticket and
 * player id are state shared between the calling thread and the workers, which is why a mutex sits
 * beside them.
 */
#pragma once
// The common half of both backend clients (embedded and HTTP): it encodes each call with the
// wire protocol, runs it on worker threads through a transport, decodes the answer, keeps the
// session, and posts exactly one callback per call to the main-thread queue.
//
// Lifetime: the queue must outlive the client. Destroying the client waits for calls in
// progress (their callbacks are still posted) and fails the calls not yet started with
// ClientClosed (posted as well).

#include <memory>
#include <mutex>
#include <string>

#include "platform/backend.h"
#include "platform/main_thread.h"
#include "services/backend/backend_protocol.h"
#include "services/device/worker_pool.h"

namespace vantrel::backend {

/// What a transport got back for one call.
struct TransportAnswer {
    bool delivered = false;  // false: no answer (unreachable, timed out); see error
    int status = 0;
    std::string body;
    std::string error;
};

class BackendTransport {
  public:
    // Virtual because the client owns its transport through a unique_ptr to this base. Without it,
    // deleting a derived transport that way would be undefined behaviour.
    virtual ~BackendTransport() = default;
    /// Blocking; called from several worker threads at once. `ticket` may be empty.
    virtual TransportAnswer Send(protocol::Route route, const std::string& body,
                                 const std::string& ticket) = 0;
};

struct BackendClientOptions {
    // A starting value; SetTitleId can replace it later. The backend core compares the id exactly
    // with its own setting and refuses a login or registration on a mismatch.
    std::string titleId = "VANTREL";
    // Send blocks its worker for the whole exchange, so this bounds the sends running at once.
    // With 4, a fifth call waits until a worker is free.
    std::size_t workers = 4;  // calls in progress at once
};

class BackendClientBase : public platform::BackendClient {
  public:
    // The queue is borrowed by reference, while the transport is handed over and belongs to the
    // client from here on.
    BackendClientBase(platform::MainThreadQueue& queue, std::unique_ptr<BackendTransport> transport,
                      BackendClientOptions options);
    ~BackendClientBase() override;

    void SetTitleId(const std::string& titleId) override;
    // Returned by value, like the ticket and the player id, so the caller's text stays unchanged
    // when another thread replaces the member.
    std::string TitleId() const override;
    bool IsClientLoggedIn() const override;
    std::size_t CallsInProgress() const override;
    std::string SessionTicket() const override;
    std::string PlayerId() const override;
    void ForgetAllCredentials() override;

    void LoginWithCustomId(const platform::LoginWithCustomIdRequest& request,
                           platform::BackendResultCallback<platform::LoginResult> onSuccess,
                           platform::BackendErrorCallback onError) override;
    void LoginWithFacebook(const platform::LoginWithFacebookRequest& request,
                           platform::BackendResultCallback<platform::LoginResult> onSuccess,
                           platform::BackendErrorCallback onError) override;
    void LoginWithGoogle(const platform::LoginWithGoogleRequest& request,
                         platform::BackendResultCallback<platform::LoginResult> onSuccess,
                         platform::BackendErrorCallback onError) override;
    // The backend core compares addresses without regard to ASCII case, and a wrong password and
    // an unknown address give the same InvalidCredentials error.
    void LoginWithEmail(const platform::LoginWithEmailRequest& request,
                        platform::BackendResultCallback<platform::LoginResult> onSuccess,
                        platform::BackendErrorCallback onError) override;
    // A successful registration is also a login: the core answers with a session ticket for the
    // new player, so no separate login call is needed.
    void RegisterUser(const platform::RegisterUserRequest& request,
                      platform::BackendResultCallback<platform::LoginResult> onSuccess,
                      platform::BackendErrorCallback onError) override;
    // Needs a session: the core takes the player to link from the ticket, not from the request.
    // Linking an account that this player already has counts as success.
    void LinkFacebookAccount(const platform::LinkFacebookAccountRequest& request,
                             platform::BackendResultCallback<platform::EmptyResult> onSuccess,
                             platform::BackendErrorCallback onError) override;
    void LinkAndroidDevice(const platform::LinkAndroidDeviceRequest& request,
                           platform::BackendResultCallback<platform::EmptyResult> onSuccess,
                           platform::BackendErrorCallback onError) override;
    // There is no request because the core finds the player through the session ticket.
    void GetAccountInfo(platform::BackendResultCallback<platform::AccountInfo> onSuccess,
                        platform::BackendErrorCallback onError) override;
    // An empty player id in the request stands for the logged-in player.
    void GetPlayerProfile(const platform::GetPlayerProfileRequest& request,
                          platform::BackendResultCallback<platform::PlayerProfile> onSuccess,
                          platform::BackendErrorCallback onError) override;
    void UpdateDisplayName(
        const platform::UpdateDisplayNameRequest& request,
        platform::BackendResultCallback<platform::UpdateDisplayNameResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    // The core checks the whole set of keys before it writes, so one bad key refuses the complete
    // update.
    void UpdateUserData(const platform::UpdateUserDataRequest& request,
                        platform::BackendResultCallback<platform::UpdateUserDataResult> onSuccess,
                        platform::BackendErrorCallback onError) override;
    void GetUserData(const platform::GetUserDataRequest& request,
                     platform::BackendResultCallback<platform::GetUserDataResult> onSuccess,
                     platform::BackendErrorCallback onError) override;
    // An empty key list asks for the complete title data. Keys that do not exist are left out of
    // the answer without an error.
    void GetTitleData(const platform::GetTitleDataRequest& request,
                      platform::BackendResultCallback<platform::GetTitleDataResult> onSuccess,
                      platform::BackendErrorCallback onError) override;
    void ExecuteCloudFunction(
        const platform::ExecuteCloudFunctionRequest& request,
        platform::BackendResultCallback<platform::ExecuteCloudFunctionResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void GetUserInventory(
        platform::BackendResultCallback<platform::GetUserInventoryResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void AddUserVirtualCurrency(
        const platform::AddUserVirtualCurrencyRequest& request,
        platform::BackendResultCallback<platform::ModifyUserVirtualCurrencyResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void SubtractUserVirtualCurrency(
        const platform::SubtractUserVirtualCurrencyRequest& request,
        platform::BackendResultCallback<platform::ModifyUserVirtualCurrencyResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void AddFriend(const platform::AddFriendRequest& request,
                   platform::BackendResultCallback<platform::AddFriendResult> onSuccess,
                   platform::BackendErrorCallback onError) override;
    void GetFriendsList(const platform::GetFriendsListRequest& request,
                        platform::BackendResultCallback<platform::GetFriendsListResult> onSuccess,
                        platform::BackendErrorCallback onError) override;
    void GetLeaderboard(const platform::GetLeaderboardRequest& request,
                        platform::BackendResultCallback<platform::GetLeaderboardResult> onSuccess,
                        platform::BackendErrorCallback onError) override;
    void GetLeaderboardAroundPlayer(
        const platform::GetLeaderboardAroundPlayerRequest& request,
        platform::BackendResultCallback<platform::GetLeaderboardResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void GetPlayerStatistics(
        platform::BackendResultCallback<platform::GetPlayerStatisticsResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void GetPlayerSegments(
        platform::BackendResultCallback<platform::GetPlayerSegmentsResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void GetPlayersInSegment(
        const platform::GetPlayersInSegmentRequest& request,
        platform::BackendResultCallback<platform::GetPlayersInSegmentResult> onSuccess,
        platform::BackendErrorCallback onError) override;
    void RegisterForPush(const platform::RegisterForPushRequest& request,
                         platform::BackendResultCallback<platform::EmptyResult> onSuccess,
                         platform::BackendErrorCallback onError) override;

  private:
    // ResultT comes first so that a caller can name it and let Request be deduced from the
    // argument. As a template, its definition must be visible where the public methods use it.
    template <class ResultT, class Request>
    void Call(protocol::Route route, const Request& request,
              platform::BackendResultCallback<ResultT> onSuccess,
              platform::BackendErrorCallback onError);
    void PostError(platform::BackendErrorCallback onError, protocol::Route route,
                   platform::BackendError error);
    void StartSession(const platform::LoginResult& login);

    platform::MainThreadQueue& queue_;
    std::unique_ptr<BackendTransport> transport_;
    // Mutable so that const getters can lock it too.
    mutable std::mutex mutex_;
    std::string titleId_;
    std::string ticket_;
    std::string playerId_;
    // Members are destroyed in reverse order of declaration, so the pool goes while the transport,
    // the mutex and the session strings still exist for calls that are finishing. A member
    // declared below this one would be gone before the workers have stopped.
    std::unique_ptr<device::WorkerPool> workers_;  // last: stopped before the rest goes
};

}  // namespace vantrel::backend
