/*
 * Wraps a platform::BackendClient in a decorator that keeps a written record for tests. A request
 * method appends a line to calls, passes both callbacks through Track, and hands the wrapped pair
 * to inner_, which does the real work. Track raises inFlight, and the first wrapped callback to
 * run lowers it again before the game's own callback is called. The session methods, such as
 * SetTitleId and SessionTicket, go straight through and leave no trace in the record. The record
 * is only ever added to here, so a test that wants a fresh start clears calls itself.
 */
#pragma once
// A backend client that hands every call to a real one and writes down what the game asked for,
// so tests can tell which requests a flow sent (and which it did not). Main thread only, as the
// game's calls are.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"

namespace vantrel::testing {

class RecordingBackendClient final : public platform::BackendClient {
public:
    // The inner client must not be null, because the methods below dereference it without a check.
    explicit RecordingBackendClient(std::shared_ptr<platform::BackendClient> inner) : inner_(std::move(inner)) {}

    /// Every call in order: the route name, then ":" and the detail that tells calls apart
    /// (custom id, function name, user-data keys, push token, amount).
    std::vector<std::string> calls;
    /// Calls whose text starts with `prefix`.
    int Count(const std::string& prefix) const {
        // rfind with position 0 can match only at the start, so a prefix found later in an entry
        // does not count. Mind shared beginnings: Count("GetLeaderboard") also counts
        // "GetLeaderboardAroundPlayer:..." entries, while Count("GetLeaderboard:") does not. An
        // empty prefix counts every entry.
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // Copy of the request from the latest UpdateUserData call, values included, since the entry in
    // calls holds just the keys. Each such call overwrites it, and before the first one it is a
    // default-constructed request.
    platform::UpdateUserDataRequest lastUserData;
    /// Calls sent whose answer has not run yet.
    int inFlight = 0;

    // These six calls are plain pass-throughs: they neither add to calls nor touch inFlight.
    // ForgetAllCredentials therefore leaves the record as it was, and requests still waiting for
    // an answer stay counted.
    void SetTitleId(const std::string& titleId) override { inner_->SetTitleId(titleId); }
    std::string TitleId() const override { return inner_->TitleId(); }
    bool IsClientLoggedIn() const override { return inner_->IsClientLoggedIn(); }
    std::string SessionTicket() const override { return inner_->SessionTicket(); }
    std::string PlayerId() const override { return inner_->PlayerId(); }
    void ForgetAllCredentials() override { inner_->ForgetAllCredentials(); }

    void LoginWithCustomId(const platform::LoginWithCustomIdRequest& r,
                           platform::BackendResultCallback<platform::LoginResult> ok,
                           platform::BackendErrorCallback fail) override {
        // The entry is written before the call is forwarded. If the inner client answers before it
        // returns, and the callback sends another request, the entries still stand in the order
        // the game made the calls.
        calls.push_back("LoginWithCustomId:" + r.customId);
        // One Track call must produce both wrappers, because they share the flag that makes the
        // pair count as a single request. The original ok and fail are moved from here on, so only
        // ok2 and fail2 may be passed to the inner client.
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->LoginWithCustomId(r, std::move(ok2), std::move(fail2));
    }
    void LoginWithFacebook(const platform::LoginWithFacebookRequest& r,
                           platform::BackendResultCallback<platform::LoginResult> ok,
                           platform::BackendErrorCallback fail) override {
        // The bare route name is recorded, with no colon after it, so a test can count these
        // logins but cannot tell one from another. Count("LoginWithFacebook:") would find none.
        calls.push_back("LoginWithFacebook");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->LoginWithFacebook(r, std::move(ok2), std::move(fail2));
    }
    void LoginWithGoogle(const platform::LoginWithGoogleRequest& r,
                         platform::BackendResultCallback<platform::LoginResult> ok,
                         platform::BackendErrorCallback fail) override {
        calls.push_back("LoginWithGoogle");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->LoginWithGoogle(r, std::move(ok2), std::move(fail2));
    }
    void LoginWithEmail(const platform::LoginWithEmailRequest& r,
                        platform::BackendResultCallback<platform::LoginResult> ok,
                        platform::BackendErrorCallback fail) override {
        // Of the request, just the email goes into the entry; the other fields reach the inner
        // client without being recorded.
        calls.push_back("LoginWithEmail:" + r.email);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->LoginWithEmail(r, std::move(ok2), std::move(fail2));
    }
    void RegisterUser(const platform::RegisterUserRequest& r, platform::BackendResultCallback<platform::LoginResult> ok,
                      platform::BackendErrorCallback fail) override {
        calls.push_back("RegisterUser:" + r.email);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->RegisterUser(r, std::move(ok2), std::move(fail2));
    }
    void LinkFacebookAccount(const platform::LinkFacebookAccountRequest& r,
                             platform::BackendResultCallback<platform::EmptyResult> ok,
                             platform::BackendErrorCallback fail) override {
        calls.push_back("LinkFacebookAccount");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->LinkFacebookAccount(r, std::move(ok2), std::move(fail2));
    }
    void LinkAndroidDevice(const platform::LinkAndroidDeviceRequest& r,
                           platform::BackendResultCallback<platform::EmptyResult> ok,
                           platform::BackendErrorCallback fail) override {
        // The device id is the detail here, so a test can check which device was linked as well as
        // that a link was sent.
        calls.push_back("LinkAndroidDevice:" + r.androidDeviceId);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->LinkAndroidDevice(r, std::move(ok2), std::move(fail2));
    }
    void GetAccountInfo(platform::BackendResultCallback<platform::AccountInfo> ok,
                        platform::BackendErrorCallback fail) override {
        // There is no request object on this route, so the name is all there is to record.
        calls.push_back("GetAccountInfo");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetAccountInfo(std::move(ok2), std::move(fail2));
    }
    void GetPlayerProfile(const platform::GetPlayerProfileRequest& r,
                          platform::BackendResultCallback<platform::PlayerProfile> ok,
                          platform::BackendErrorCallback fail) override {
        // The entry names the player being asked about, so lookups of different players can be
        // counted separately.
        calls.push_back("GetPlayerProfile:" + r.playerId);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetPlayerProfile(r, std::move(ok2), std::move(fail2));
    }
    void UpdateDisplayName(const platform::UpdateDisplayNameRequest& r,
                           platform::BackendResultCallback<platform::UpdateDisplayNameResult> ok,
                           platform::BackendErrorCallback fail) override {
        calls.push_back("UpdateDisplayName:" + r.displayName);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->UpdateDisplayName(r, std::move(ok2), std::move(fail2));
    }
    void UpdateUserData(const platform::UpdateUserDataRequest& r,
                        platform::BackendResultCallback<platform::UpdateUserDataResult> ok,
                        platform::BackendErrorCallback fail) override {
        std::string keys;
        // Joins the keys with commas, in the order r.data yields them: keys "a" and "b" give
        // "UpdateUserData:a,b". An empty map gives "UpdateUserData:" with nothing after the colon.
        for (const auto& [key, value] : r.data) keys += (keys.empty() ? "" : ",") + key;
        calls.push_back("UpdateUserData:" + keys);
        // Stored before forwarding, so a callback that runs during the call below already sees
        // this request in lastUserData.
        lastUserData = r;
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->UpdateUserData(r, std::move(ok2), std::move(fail2));
    }
    void GetUserData(const platform::GetUserDataRequest& r,
                     platform::BackendResultCallback<platform::GetUserDataResult> ok,
                     platform::BackendErrorCallback fail) override {
        // The keys asked for are not recorded on this route, unlike those written by
        // UpdateUserData.
        calls.push_back("GetUserData");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetUserData(r, std::move(ok2), std::move(fail2));
    }
    void GetTitleData(const platform::GetTitleDataRequest& r,
                      platform::BackendResultCallback<platform::GetTitleDataResult> ok,
                      platform::BackendErrorCallback fail) override {
        calls.push_back("GetTitleData");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetTitleData(r, std::move(ok2), std::move(fail2));
    }
    void ExecuteCloudFunction(const platform::ExecuteCloudFunctionRequest& r,
                              platform::BackendResultCallback<platform::ExecuteCloudFunctionResult> ok,
                              platform::BackendErrorCallback fail) override {
        // The function name comes before the JSON, so Count("ExecuteCloudFunction:name:") selects
        // one function whatever its parameters. JSON holds colons of its own, so an entry cannot
        // be split on every colon.
        calls.push_back("ExecuteCloudFunction:" + r.functionName + ":" + r.functionParameterJson);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->ExecuteCloudFunction(r, std::move(ok2), std::move(fail2));
    }
    void GetUserInventory(platform::BackendResultCallback<platform::GetUserInventoryResult> ok,
                          platform::BackendErrorCallback fail) override {
        calls.push_back("GetUserInventory");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetUserInventory(std::move(ok2), std::move(fail2));
    }
    void AddUserVirtualCurrency(const platform::AddUserVirtualCurrencyRequest& r,
                                platform::BackendResultCallback<platform::ModifyUserVirtualCurrencyResult> ok,
                                platform::BackendErrorCallback fail) override {
        // The reason comes before the amount, so a prefix that ends after the reason counts all
        // the grants made for it, whatever their size.
        calls.push_back("AddUserVirtualCurrency:" + std::string(platform::ToString(r.reason)) + ":" +
                        std::to_string(r.amount));
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->AddUserVirtualCurrency(r, std::move(ok2), std::move(fail2));
    }
    void SubtractUserVirtualCurrency(const platform::SubtractUserVirtualCurrencyRequest& r,
                                     platform::BackendResultCallback<platform::ModifyUserVirtualCurrencyResult> ok,
                                     platform::BackendErrorCallback fail) override {
        // Compare the whole entry when the amount matters: as a prefix,
        // "SubtractUserVirtualCurrency:5" also matches an entry for 50.
        calls.push_back("SubtractUserVirtualCurrency:" + std::to_string(r.amount));
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->SubtractUserVirtualCurrency(r, std::move(ok2), std::move(fail2));
    }
    void AddFriend(const platform::AddFriendRequest& r, platform::BackendResultCallback<platform::AddFriendResult> ok,
                   platform::BackendErrorCallback fail) override {
        calls.push_back("AddFriend");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->AddFriend(r, std::move(ok2), std::move(fail2));
    }
    void GetFriendsList(const platform::GetFriendsListRequest& r,
                        platform::BackendResultCallback<platform::GetFriendsListResult> ok,
                        platform::BackendErrorCallback fail) override {
        calls.push_back("GetFriendsList");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetFriendsList(r, std::move(ok2), std::move(fail2));
    }
    void GetLeaderboard(const platform::GetLeaderboardRequest& r,
                        platform::BackendResultCallback<platform::GetLeaderboardResult> ok,
                        platform::BackendErrorCallback fail) override {
        // The statistic name follows the colon; the request's other fields are left out, so two
        // requests for the same statistic give equal entries.
        calls.push_back("GetLeaderboard:" + r.statisticName);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetLeaderboard(r, std::move(ok2), std::move(fail2));
    }
    void GetLeaderboardAroundPlayer(const platform::GetLeaderboardAroundPlayerRequest& r,
                                    platform::BackendResultCallback<platform::GetLeaderboardResult> ok,
                                    platform::BackendErrorCallback fail) override {
        calls.push_back("GetLeaderboardAroundPlayer:" + r.statisticName);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetLeaderboardAroundPlayer(r, std::move(ok2), std::move(fail2));
    }
    void GetPlayerStatistics(platform::BackendResultCallback<platform::GetPlayerStatisticsResult> ok,
                             platform::BackendErrorCallback fail) override {
        calls.push_back("GetPlayerStatistics");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetPlayerStatistics(std::move(ok2), std::move(fail2));
    }
    void GetPlayerSegments(platform::BackendResultCallback<platform::GetPlayerSegmentsResult> ok,
                           platform::BackendErrorCallback fail) override {
        calls.push_back("GetPlayerSegments");
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetPlayerSegments(std::move(ok2), std::move(fail2));
    }
    void GetPlayersInSegment(const platform::GetPlayersInSegmentRequest& r,
                             platform::BackendResultCallback<platform::GetPlayersInSegmentResult> ok,
                             platform::BackendErrorCallback fail) override {
        // Records which segment was listed, whereas GetPlayerSegments above has no detail to add.
        calls.push_back("GetPlayersInSegment:" + r.segmentId);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->GetPlayersInSegment(r, std::move(ok2), std::move(fail2));
    }
    void RegisterForPush(const platform::RegisterForPushRequest& r,
                         platform::BackendResultCallback<platform::EmptyResult> ok,
                         platform::BackendErrorCallback fail) override {
        calls.push_back("RegisterForPush:" + r.deviceToken);
        auto [ok2, fail2] = Track(std::move(ok), std::move(fail));
        inner_->RegisterForPush(r, std::move(ok2), std::move(fail2));
    }

private:
    /// Counts the call in flight until one of its two callbacks runs.
    template <class Ok, class Fail>
    std::pair<Ok, Fail> Track(Ok ok, Fail fail) {
        // Raised before the inner client sees the request, so an answer given during the call
        // brings the count back to where it was instead of below zero.
        ++inFlight;
        // The flag lives on the heap because both wrappers, and any copies made of them, must see
        // the same value.
        auto done = std::make_shared<bool>(false);
        // Captures this as a raw pointer, so the recorder has to outlive every callback still
        // pending. If neither callback ever runs, the request stays in inFlight.
        const auto finish = [this, done] {
            // Makes the count drop once per request: with inFlight at 1, a first answer takes it
            // to 0 and a second one leaves it there. Only the counting is guarded; the game's
            // callback would still run on the second answer.
            if (*done) return;
            *done = true;
            --inFlight;
        };
        // The count is lowered before the game's callback runs, so a callback that sends a
        // follow-up request moves inFlight from 1 to 0 and back to 1, and a test reading it inside
        // the callback does not see the finished request.
        Ok trackedOk = [finish, ok = std::move(ok)](const auto& answer) {
            finish();
            // The wrapper itself is never empty, even when the game passed no callback, so the
            // check for an empty one has to happen here.
            if (ok) ok(answer);
        };
        // The failure path mirrors the success path and shares its flag, so a failed request also
        // leaves inFlight.
        Fail trackedFail = [finish, fail = std::move(fail)](const auto& error) {
            finish();
            if (fail) fail(error);
        };
        return {std::move(trackedOk), std::move(trackedFail)};
    }

    // Shared ownership keeps the real client alive at least as long as the recorder.
    std::shared_ptr<platform::BackendClient> inner_;
};

}  // namespace vantrel::testing
