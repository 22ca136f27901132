// The contract of platform::BackendClient, run on both clients: the embedded one (the backend
// inside the process) and the HTTP one (against a BackendHttpServer on 127.0.0.1). Callbacks
// are drained from a test main-thread queue, as a World's frames would.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "backend/backend_test_support.h"
#include "device/fake_main_thread_queue.h"
#include "services/backend/backend_service.h"
#include "services/backend/embedded_client.h"
#include "services/backend/http_client.h"
#include "services/backend/http_server.h"
#include "services/device/push_standin.h"
#include "services/device/sign_in_standins.h"

namespace vantrel::backend {
namespace {

using nlohmann::json;
namespace p = platform;

device::IdentityKey TestKey() {
    device::IdentityKey key;
    key.bytes.fill(9);
    return key;
}

// Builds clients that call the service's API inside the process. It offers the same Client and
// PushChannel factories as HttpTarget, which is what lets one fixture run the whole contract on
// both. It keeps only a reference, so the service must outlive it.
struct EmbeddedTarget {
    static constexpr const char* kName = "embedded";
    explicit EmbeddedTarget(BackendService& service) : service_(service) {}
    std::unique_ptr<p::BackendClient> Client(p::MainThreadQueue& queue, std::size_t workers = 4) {
        return std::make_unique<EmbeddedBackendClient>(queue, service_.Api(),
                                                       BackendClientOptions{"VANTREL", workers});
    }
    std::unique_ptr<device::PushChannelStandIn> PushChannel(p::MainThreadQueue& queue) {
        return std::make_unique<device::PushChannelStandIn>(queue, service_.Push());
    }
    BackendService& service_;
};

// Puts a running HTTP server in front of the service and gives clients nothing but its URL. A
// difference in results between this target and the embedded one therefore comes from the client
// or the transport, as the service behind them is set up the same way.
struct HttpTarget {
    static constexpr const char* kName = "http";
    explicit HttpTarget(BackendService& service)
        : server_(service.Api(), &service.Push(), LoopbackHttpOptions(4)) {
        std::string error;
        // EXPECT is used because the ASSERT macros return from the function and do not compile in
        // a constructor. The URL is built after Start because it needs the port the server
        // reports.
        EXPECT_TRUE(server_.Start(&error)) << error;
        url_ = "http://127.0.0.1:" + std::to_string(server_.Port());
    }
    std::unique_ptr<p::BackendClient> Client(p::MainThreadQueue& queue, std::size_t workers = 4) {
        return std::make_unique<HttpBackendClient>(queue, url_,
                                                   BackendClientOptions{"VANTREL", workers});
    }
    // The embedded target hands its channel the push object directly; this one gets only the URL,
    // so tokens and messages have to travel through the server.
    std::unique_ptr<device::PushChannelStandIn> PushChannel(p::MainThreadQueue& queue) {
        return std::make_unique<device::PushChannelStandIn>(queue, url_,
                                                            std::chrono::milliseconds(20));
    }
    BackendHttpServer server_;
    std::string url_;
};

// Holds the answer to one call: the result or the error, depending on which callback ran, and
// neither if no answer came. `*` and `->` read the result without a check, so a test must first
// assert that `value` is set.
template <class R>
struct Outcome {
    std::optional<R> value;
    std::optional<p::BackendError> error;
    bool Done() const { return value || error; }
    const R& operator*() const { return *value; }
    const R* operator->() const { return &*value; }
};

// Opens a fresh service on its own SQLite store for each test, then a target around it and one
// client. Tests that need a second player ask the target for another client on the same queue,
// which gets a session of its own.
template <class Target>
class BackendClientContract : public ::testing::Test {
  protected:
    void SetUp() override {
        BackendServiceConfig config;
        config.storeAddress = sqlite_.Address();
        config.identityKey = TestKey();
        config.passwordCost = PasswordCost::Min;
        config.log = log_.AsSink();
        auto service = BackendService::Open(std::move(config));
        // If opening fails, SetUp returns here and googletest skips the test body, so no test runs
        // with a null client. TearDown still runs, and resetting the empty pointers does nothing.
        ASSERT_TRUE(service.Ok()) << service.Error().errorMessage;
        service_ = std::move(service).Value();
        target_ = std::make_unique<Target>(*service_);
        client_ = target_->Client(queue_);
    }
    // Closes from the outside in. The client goes first because it may still have calls under way,
    // then the target, whose server or reference uses the service, and the service last. The queue
    // is a plain member, so it outlives all three and can still take the answers a closing client
    // posts.
    void TearDown() override {
        client_.reset();
        target_.reset();
        service_.reset();
    }

    /// Starts a call with result and error callbacks, drains the queue until one ran.
    template <class R, class Start>
    Outcome<R> Await(Start start) {
        // The callbacks run on this thread while RunUntil drains the queue, so the local outcome
        // needs no lock. If no answer comes, the test is marked as failed but goes on with an
        // empty outcome; callers therefore assert on `value` or `error` before reading them.
        Outcome<R> out;
        start([&out](const R& r) { out.value = r; },
              [&out](const p::BackendError& e) { out.error = e; });
        EXPECT_TRUE(queue_.RunUntil([&] { return out.Done(); })) << "no answer";
        return out;
    }
    // The device id decides the account: a new id creates one, so tests pick different ids when
    // they need different players.
    Outcome<p::LoginResult> LoginGuest(p::BackendClient& client, const std::string& device) {
        p::LoginWithCustomIdRequest request;
        request.customId = device;
        return Await<p::LoginResult>(
            [&](auto ok, auto fail) { client.LoginWithCustomId(request, ok, fail); });
    }
    std::int64_t Coins(p::BackendClient& client) {
        auto inventory = Await<p::GetUserInventoryResult>(
            [&](auto ok, auto fail) { client.GetUserInventory(ok, fail); });
        EXPECT_TRUE(inventory.value);
        // -1 stands for a failed call. A real balance cannot have that value, so a comparison with
        // an expected amount fails instead of reading an empty result.
        return inventory.value ? inventory->virtualCurrency.at("CO") : -1;
    }
    Outcome<p::ExecuteCloudFunctionResult> Cloud(p::BackendClient& client, const std::string& name,
                                                 const json& args) {
        // A null `args` is sent as empty text, meaning no arguments; dumping it would send the
        // word "null" instead.
        p::ExecuteCloudFunctionRequest request{name, args.is_null() ? "" : args.dump(), true};
        return Await<p::ExecuteCloudFunctionResult>(
            [&](auto ok, auto fail) { client.ExecuteCloudFunction(request, ok, fail); });
    }

    testing::SqliteTarget sqlite_;
    testing::LogCapture log_;
    vantrel::testing::FakeMainThreadQueue queue_;
    std::unique_ptr<BackendService> service_;
    std::unique_ptr<Target> target_;
    std::unique_ptr<p::BackendClient> client_;
};

// Makes the test names end in "embedded" or "http" instead of an index, so a failure shows which
// client broke the contract.
struct TargetNames {
    template <class T>
    static std::string GetName(int) {
        return T::kName;
    }
};
using Targets = ::testing::Types<EmbeddedTarget, HttpTarget>;
TYPED_TEST_SUITE(BackendClientContract, Targets, TargetNames);

TYPED_TEST(BackendClientContract, AnswersArriveOnTheMainThreadAndALoginOpensTheSession) {
    auto& client = *this->client_;
    EXPECT_FALSE(client.IsClientLoggedIn());
    // The base class depends on the type parameter, so `this->` is needed to find Await, and
    // `template` to make the compiler read the `<` as the start of template arguments.
    const auto refused = this->template Await<p::GetUserInventoryResult>(
        [&](auto ok, auto fail) { client.GetUserInventory(ok, fail); });
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, p::BackendErrorCode::NotAuthenticated);

    bool answered = false;
    std::thread::id answeredOn;
    p::LoginWithCustomIdRequest request;
    request.customId = "device-1";
    // Called directly and not through Await, which would drain the queue at once and hide a
    // callback that ran too early.
    client.LoginWithCustomId(
        request,
        [&](const p::LoginResult& login) {
            answered = true;
            answeredOn = std::this_thread::get_id();
            EXPECT_TRUE(login.newlyCreated);
        },
        nullptr);
    // Gives the client's workers time to finish the login. A client that ran callbacks on a worker
    // thread would have set `answered` by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered) << "nothing runs before the main thread drains its queue";
    ASSERT_TRUE(this->queue_.RunUntil([&] { return answered; }));
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_TRUE(client.IsClientLoggedIn());
    EXPECT_EQ(client.PlayerId().size(), 16u);
    // The service must map the client's ticket to the same player id the client reports, so both
    // sides agree on whose session this is.
    EXPECT_EQ(this->service_->Core().AuthenticateTicket(client.SessionTicket()).Value(),
              client.PlayerId());

    // Empty callbacks are allowed.
    client.GetUserInventory(nullptr, nullptr);
    ASSERT_TRUE(this->queue_.RunUntil([&] { return this->queue_.Waiting() == 0; }));
}

// Walks through the calls for a first start in order: guest login, device link, title data, first
// statistics, the guest reward and the referral entry. It then reads everything back through
// separate calls.
TYPED_TEST(BackendClientContract, ANewGuestAccountIsSetUpAsTheGameDoesIt) {
    auto& client = *this->client_;
    const auto login = this->LoginGuest(client, "device-1");
    ASSERT_TRUE(login.value);
    EXPECT_TRUE(login->newlyCreated);

    EXPECT_TRUE(this->template Await<p::EmptyResult>([&](auto ok, auto fail) {
                        client.LinkAndroidDevice({"device-1", "", "", false}, ok, fail);
                    })
                    .value);
    const auto title = this->template Await<p::GetTitleDataResult>(
        [&](auto ok, auto fail) { client.GetTitleData({}, ok, fail); });
    ASSERT_TRUE(title.value);
    // Title data values are texts that contain JSON themselves, so each needs a parse of its own.
    EXPECT_EQ(json::parse(title->data.at("GameDetails"))["match_timer"], 120);
    EXPECT_EQ(json::parse(title->data.at("CoinPack"))["DAILYREWARDCOINS"], 100);

    // The feedback value contains escaped quotes on purpose. The text is compared in full further
    // down, so a client or store that unescaped or reformatted it on the way would be noticed.
    const std::string stats =
        R"({"PlayerLevel":1,"PlayerMatches":0,"PlayerWins":0,"PlayerLoses":0,"PlayerKills":0,"PlayerSurvives":0,)"
        R"("PlayerAvatar":0,"PlayerDemo":0,"PlayerRewardDay":0,"PlayerRewardCounter":0,"PlayerRewardStatus":0,)"
        R"("PlayerFeedback":"say \"hi\""})";
    EXPECT_TRUE(this->template Await<p::UpdateUserDataResult>([&](auto ok, auto fail) {
                        client.UpdateUserData({{{"PlayerStatistics", stats}}}, ok, fail);
                    })
                    .value);
    const auto statsCall = this->Cloud(client, "UpdatePlayerStats",
                                       {{"Wins", 0}, {"TotalKills", 0}, {"Survivals", 0}});
    ASSERT_TRUE(statsCall.value);
    EXPECT_EQ(json::parse(statsCall->functionResultJson)["messageValue"], "Statistics updated");
    EXPECT_TRUE(
        this->Cloud(client, "AddUserVirtualCurrency", {{"rewardType", "Guest_Type"}}).value);
    EXPECT_TRUE(this->template Await<p::UpdateUserDataResult>([&](auto ok, auto fail) {
                        client.UpdateUserData({{{"Referrals", "0"}}}, ok, fail);
                    })
                    .value);
    // The guest reward is the only step here that touches coins, so the whole balance of 250 comes
    // from it.
    EXPECT_EQ(this->Coins(client), 250);

    const auto profile = this->template Await<p::PlayerProfile>(
        [&](auto ok, auto fail) { client.GetPlayerProfile({client.PlayerId()}, ok, fail); });
    ASSERT_TRUE(profile.value);
    EXPECT_EQ(profile->playerId, client.PlayerId());
    // A guest has no display name until one is set; the profile shows an empty text, not an error.
    EXPECT_TRUE(profile->displayName.empty());
    const auto data = this->template Await<p::GetUserDataResult>([&](auto ok, auto fail) {
        client.GetUserData({client.PlayerId(), {}}, ok, fail);
    });
    ASSERT_TRUE(data.value);
    EXPECT_EQ(data->data.at("PlayerStatistics").value, stats);
    EXPECT_EQ(data->data.at("Referrals").value, "0");

    const auto date = this->Cloud(client, "GetServerDate", nullptr);
    ASSERT_TRUE(date.value);
    // The result is a JSON string, so its length is the 20 characters of the timestamp plus two
    // quotes.
    EXPECT_EQ(date->functionResultJson.size(), 22u)
        << date->functionResultJson;  // "YYYY-MM-DDTHH:MM:SSZ"
}

// Follows one balance through the test: 0, then 250 from the guest reward, 170 after two fees, and
// 530 after a refund and a match reward.
TYPED_TEST(BackendClientContract, CoinsNeverGoNegativeAndConcurrentAddsAllCount) {
    auto& client = *this->client_;
    ASSERT_TRUE(this->LoginGuest(client, "device-1").value);
    const auto refused =
        this->template Await<p::ModifyUserVirtualCurrencyResult>([&](auto ok, auto fail) {
            client.SubtractUserVirtualCurrency({"CO", 50}, ok, fail);
        });
    ASSERT_TRUE(refused.error);
    // The embedded client must fill in the same path and status 400 although no HTTP is involved,
    // so code that handles or logs errors need not know which client it has. The report has to
    // contain both the path and the message.
    EXPECT_EQ(refused.error->code, p::BackendErrorCode::InsufficientFunds);
    EXPECT_EQ(refused.error->errorName, "InsufficientFunds");
    EXPECT_EQ(refused.error->apiPath, "v1/SubtractUserVirtualCurrency");
    EXPECT_EQ(refused.error->httpStatus, 400);
    EXPECT_NE(refused.error->report.find("v1/SubtractUserVirtualCurrency"), std::string::npos)
        << refused.error->report;
    EXPECT_NE(refused.error->report.find(refused.error->errorMessage), std::string::npos);

    ASSERT_TRUE(
        this->Cloud(client, "AddUserVirtualCurrency", {{"rewardType", "Guest_Type"}}).value);
    // The fees bring the balance from 250 to 200 and then to 170; their sum of 80 is what gets
    // refunded below.
    for (int fee : {50, 30}) {
        ASSERT_TRUE(
            this->template Await<p::ModifyUserVirtualCurrencyResult>([&](auto ok, auto fail) {
                    client.SubtractUserVirtualCurrency({"CO", fee}, ok, fail);
                })
                .value);
    }
    // Two adds in flight at once: a refund and a match reward.
    int answers = 0;
    const auto count = [&](const p::ModifyUserVirtualCurrencyResult&) { ++answers; };
    // A failure counts as an answer too, so the wait ends and the error's own report is shown
    // instead of a timeout. A plain int is enough because both callbacks run on the thread that
    // drains the queue.
    const auto fail = [&](const p::BackendError& e) {
        ADD_FAILURE() << e.report;
        ++answers;
    };
    client.AddUserVirtualCurrency({"CO", 80, p::CurrencyAddReason::Refund}, count, fail);
    client.AddUserVirtualCurrency({"CO", 280, p::CurrencyAddReason::MatchReward}, count, fail);
    ASSERT_TRUE(this->queue_.RunUntil([&] { return answers == 2; }));
    // 170 + 80 + 280 = 530. If one add overwrote the other, the balance would be 250 or 450.
    EXPECT_EQ(this->Coins(client), 250 + 280);

    // Calling an add a refund does not make it acceptable: the fees came to 80 and have been paid
    // back, so 1000 more is refused and the balance stays at 530.
    const auto minted =
        this->template Await<p::ModifyUserVirtualCurrencyResult>([&](auto ok, auto fail) {
            client.AddUserVirtualCurrency({"CO", 1000, p::CurrencyAddReason::Refund}, ok, fail);
        });
    ASSERT_TRUE(minted.error);
    EXPECT_EQ(minted.error->code, p::BackendErrorCode::CurrencyChangeRefused);
    EXPECT_EQ(this->Coins(client), 530);
}

TYPED_TEST(BackendClientContract, TheSegmentCheckSeesNamesExactlyAndTheServiceRefusesTakenOnes) {
    auto ann = this->target_->Client(this->queue_);
    ASSERT_TRUE(this->LoginGuest(*ann, "device-ann").value);
    ASSERT_TRUE(this->template Await<p::UpdateDisplayNameResult>(
                        [&](auto ok, auto fail) { ann->UpdateDisplayName({"Ann"}, ok, fail); })
                    .value);

    auto& client = *this->client_;
    ASSERT_TRUE(this->LoginGuest(client, "device-other").value);
    // This list is a snapshot taken while the second player still has no name. It holds both
    // accounts, the unnamed one included, and does not change with the renames below.
    const auto members =
        this->template Await<p::GetPlayersInSegmentResult>([&](auto ok, auto fail) {
            client.GetPlayersInSegment({"ALL_PLAYERS", 10000, ""}, ok, fail);
        });
    ASSERT_TRUE(members.value);
    EXPECT_EQ(members->profilesInSegment, 2);
    // Compares names byte for byte, the way a client would check a name against the list before
    // asking for it.
    const auto taken = [&](const std::string& name) {
        for (const auto& profile : members->profiles) {
            if (profile.displayName == name) return true;
        }
        return false;
    };
    EXPECT_TRUE(taken("Ann"));
    EXPECT_FALSE(taken("ann"));
    // The service also treats "ann" and "Ann" as different names, so what the list check allows is
    // accepted here. It then refuses the exact duplicate itself, which matters because a client's
    // list can be out of date by the time it asks.
    EXPECT_TRUE(this->template Await<p::UpdateDisplayNameResult>(
                        [&](auto ok, auto fail) { client.UpdateDisplayName({"ann"}, ok, fail); })
                    .value);
    const auto refused = this->template Await<p::UpdateDisplayNameResult>(
        [&](auto ok, auto fail) { client.UpdateDisplayName({"Ann"}, ok, fail); });
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, p::BackendErrorCode::NameNotAvailable);
}

TYPED_TEST(BackendClientContract, FriendsAndTheLeaderboard) {
    auto ann = this->target_->Client(this->queue_);
    const auto annLogin = this->LoginGuest(*ann, "device-ann");
    ASSERT_TRUE(annLogin.value);
    ASSERT_TRUE(this->template Await<p::UpdateDisplayNameResult>(
                        [&](auto ok, auto fail) { ann->UpdateDisplayName({"Ann"}, ok, fail); })
                    .value);
    ASSERT_TRUE(
        this->Cloud(*ann, "UpdatePlayerStats", {{"Wins", 1}, {"TotalKills", 2}, {"Survivals", 1}})
            .value);

    // This player never sets a display name, which is why the leaderboard below shows an empty
    // one.
    auto& client = *this->client_;
    ASSERT_TRUE(this->LoginGuest(client, "device-ben").value);
    ASSERT_TRUE(
        this->Cloud(client, "UpdatePlayerStats", {{"Wins", 0}, {"TotalKills", 5}, {"Survivals", 0}})
            .value);
    // The game tries a text both as a player id and as a display name; one of them fails.
    const auto byId = this->template Await<p::AddFriendResult>([&](auto ok, auto fail) {
        client.AddFriend({annLogin->playerId, "", "", ""}, ok, fail);
    });
    EXPECT_TRUE(byId.value);
    // Ann's player id is sent as a display name here. Her name is "Ann", so no account matches,
    // and the failed attempt must not disturb the friend added just before.
    const auto byName = this->template Await<p::AddFriendResult>([&](auto ok, auto fail) {
        client.AddFriend({"", "", "", annLogin->playerId}, ok, fail);
    });
    ASSERT_TRUE(byName.error);
    EXPECT_EQ(byName.error->code, p::BackendErrorCode::AccountNotFound);
    // Asks twice to show that reading the list changes nothing: both answers hold the same single
    // friend.
    for (int i = 0; i < 2; ++i) {
        const auto friends = this->template Await<p::GetFriendsListResult>(
            [&](auto ok, auto fail) { client.GetFriendsList({}, ok, fail); });
        ASSERT_TRUE(friends.value);
        ASSERT_EQ(friends->friends.size(), 1u);
        EXPECT_EQ(friends->friends[0].titleDisplayName, "Ann");
    }

    const auto board = this->template Await<p::GetLeaderboardResult>([&](auto ok, auto fail) {
        client.GetLeaderboard({"Wins", 0, 20}, ok, fail);
    });
    ASSERT_TRUE(board.value);
    // The order follows Wins alone: Ann's 1 beats 0, although the other player has more kills.
    // Positions count from 0, so second place is position 1.
    ASSERT_EQ(board->leaderboard.size(), 2u);
    EXPECT_EQ(board->leaderboard[0].displayName, "Ann");
    EXPECT_EQ(board->leaderboard[0].statValue, 1);
    EXPECT_EQ(board->leaderboard[1].displayName, "");
    EXPECT_EQ(board->leaderboard[1].position, 1);
    const auto around = this->template Await<p::GetLeaderboardResult>([&](auto ok, auto fail) {
        client.GetLeaderboardAroundPlayer({"Wins", 3}, ok, fail);
    });
    ASSERT_TRUE(around.value);
    ASSERT_EQ(around->leaderboard.size(), 2u);  // Ann above, this player second and last
    EXPECT_EQ(around->leaderboard[1].position, 1);
    EXPECT_EQ(around->leaderboard[1].statValue, 0);
    const auto mine = this->template Await<p::GetPlayerStatisticsResult>(
        [&](auto ok, auto fail) { client.GetPlayerStatistics(ok, fail); });
    ASSERT_TRUE(mine.value);
    // Wins, TotalKills and Survivals are all stored, even the two that were reported as 0.
    EXPECT_EQ(mine->statistics.size(), 3u);
}

TYPED_TEST(BackendClientContract, SignInStandInsLogInWithCredentialsTheServiceChecks) {
    auto& client = *this->client_;
    device::FacebookStandIn facebook(this->queue_, this->service_->Identity());
    bool ready = false;
    facebook.Init([&](bool ok) { ready = ok; }, nullptr);
    // Waits for Init to report success before logging in, since its answer also arrives through
    // the queue.
    ASSERT_TRUE(this->queue_.RunUntil([&] { return ready; }));
    std::optional<p::FacebookLoginResult> signedIn;
    facebook.LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                      [&](const p::FacebookLoginResult& r) { signedIn = r; });
    ASSERT_TRUE(this->queue_.RunUntil([&] { return signedIn.has_value(); }));

    p::LoginWithFacebookRequest viaFacebook;
    viaFacebook.accessToken = facebook.CurrentAccessToken().tokenString;
    const auto first = this->template Await<p::LoginResult>(
        [&](auto ok, auto fail) { client.LoginWithFacebook(viaFacebook, ok, fail); });
    ASSERT_TRUE(first.value);
    EXPECT_TRUE(first->newlyCreated);
    viaFacebook.accessToken =
        facebook.CurrentAccessToken().userId;  // naming the user is not enough
    const auto named = this->template Await<p::LoginResult>(
        [&](auto ok, auto fail) { client.LoginWithFacebook(viaFacebook, ok, fail); });
    ASSERT_TRUE(named.error);
    EXPECT_EQ(named.error->code, p::BackendErrorCode::InvalidIdentityToken);
    // The refused login must leave the earlier session untouched, so the client still reports the
    // first player.
    EXPECT_EQ(client.PlayerId(), first->playerId) << "a failed login keeps the session";

    device::GoogleStandIn google(this->queue_, this->service_->Identity());
    google.Configure({true, false, {"profile"}, true});
    std::optional<bool> authenticated;
    google.Authenticate([&](bool ok) { authenticated = ok; });
    ASSERT_TRUE(this->queue_.RunUntil([&] { return authenticated.has_value(); }));
    p::LoginWithGoogleRequest viaGoogle;
    viaGoogle.serverAuthCode = google.GetServerAuthCode();
    // Asks for the profile along with the login, so it arrives in the login's payload and needs no
    // second call.
    viaGoogle.infoRequestParameters.getPlayerProfile = true;
    const auto second = this->template Await<p::LoginResult>(
        [&](auto ok, auto fail) { client.LoginWithGoogle(viaGoogle, ok, fail); });
    ASSERT_TRUE(second.value);
    // A Google identity that has not been seen before gets an account of its own; it is not merged
    // with the Facebook one.
    EXPECT_NE(second->playerId, first->playerId);
    EXPECT_TRUE(second->infoPayload.hasPlayerProfile);

    // The client is now logged in to the second account, while this Facebook identity belongs to
    // the first. The link is still accepted with the request's flag set to true.
    const auto linked = this->template Await<p::EmptyResult>([&](auto ok, auto fail) {
        client.LinkFacebookAccount({facebook.CurrentAccessToken().tokenString, true}, ok, fail);
    });
    EXPECT_TRUE(linked.value);
}

TYPED_TEST(BackendClientContract, RegistrationAndEmailLogin) {
    auto& client = *this->client_;
    const auto registered = this->template Await<p::LoginResult>([&](auto ok, auto fail) {
        client.RegisterUser({"ann@example.com", "secret-1", "ann", ""}, ok, fail);
    });
    ASSERT_TRUE(registered.value);
    EXPECT_TRUE(registered->newlyCreated);
    const auto info = this->template Await<p::AccountInfo>(
        [&](auto ok, auto fail) { client.GetAccountInfo(ok, fail); });
    ASSERT_TRUE(info.value);
    EXPECT_EQ(info->email, "ann@example.com");
    // Registration leaves email as the only linked identity, although a user name was given as
    // well.
    EXPECT_EQ(info->linkedIdentities, std::vector<std::string>{"email"});

    // A second client starts without a session, so its failed login must leave it logged out, and
    // the successful one has to find the registered account through the credentials alone.
    auto other = this->target_->Client(this->queue_);
    const auto wrong = this->template Await<p::LoginResult>([&](auto ok, auto fail) {
        other->LoginWithEmail({"ann@example.com", "secret-2", {}}, ok, fail);
    });
    ASSERT_TRUE(wrong.error);
    EXPECT_EQ(wrong.error->code, p::BackendErrorCode::InvalidCredentials);
    EXPECT_FALSE(other->IsClientLoggedIn());
    const auto right = this->template Await<p::LoginResult>([&](auto ok, auto fail) {
        other->LoginWithEmail({"ann@example.com", "secret-1", {}}, ok, fail);
    });
    ASSERT_TRUE(right.value);
    EXPECT_EQ(right->playerId, registered->playerId);
    EXPECT_FALSE(right->newlyCreated);

    // The credentials are the ones that just worked, so only the title id can cause this refusal.
    other->SetTitleId("SOMEOTHERGAME");
    const auto title = this->template Await<p::LoginResult>([&](auto ok, auto fail) {
        other->LoginWithEmail({"ann@example.com", "secret-1", {}}, ok, fail);
    });
    ASSERT_TRUE(title.error);
    EXPECT_EQ(title.error->code, p::BackendErrorCode::InvalidTitleId);
}

TYPED_TEST(BackendClientContract, ThePushConfirmationReachesTheDevicesChannel) {
    auto& client = *this->client_;
    ASSERT_TRUE(this->LoginGuest(client, "device-1").value);
    auto channel = this->target_->PushChannel(this->queue_);
    std::string token;
    std::vector<p::PushMessage> messages;
    channel->SubscribeTokenReceived([&](const std::string& t) { token = t; });
    channel->SubscribeMessageReceived([&](const p::PushMessage& m) { messages.push_back(m); });
    // The device token arrives through the queue as well, and registering has to wait for it.
    ASSERT_TRUE(this->queue_.RunUntil([&] { return !token.empty(); }));

    const auto empty = this->template Await<p::EmptyResult>([&](auto ok, auto fail) {
        client.RegisterForPush({"", true, "Push notifications registered successfully"}, ok, fail);
    });
    ASSERT_TRUE(empty.error) << "an empty token is not registered";
    const auto registered = this->template Await<p::EmptyResult>([&](auto ok, auto fail) {
        client.RegisterForPush({token, true, "Push notifications registered successfully"}, ok,
                               fail);
    });
    ASSERT_TRUE(registered.value);
    // The answer to the registration and the confirmation message are delivered separately, so
    // having the first does not mean the second has arrived.
    ASSERT_TRUE(this->queue_.RunUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].notification.body, "Push notifications registered successfully");
    // The message carries the player id, which ties it to the account that registered the device.
    EXPECT_EQ(messages[0].data.at("playerId"), client.PlayerId());
}

TYPED_TEST(BackendClientContract, ForgettingTheCredentialsEndsTheSessionOnTheService) {
    auto& client = *this->client_;
    ASSERT_TRUE(this->LoginGuest(client, "device-1").value);
    // The ticket has to be copied first, because the client drops its session in the next call and
    // the service is asked about this ticket at the end.
    const std::string ticket = client.SessionTicket();
    client.ForgetAllCredentials();
    EXPECT_FALSE(client.IsClientLoggedIn());
    EXPECT_TRUE(client.PlayerId().empty());
    const auto refused = this->template Await<p::GetUserInventoryResult>(
        [&](auto ok, auto fail) { client.GetUserInventory(ok, fail); });
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, p::BackendErrorCode::NotAuthenticated);
    // The client forgets its session at once, but the service learns of it a little later, so the
    // ticket is tried repeatedly until it is no longer accepted.
    EXPECT_TRUE(this->queue_.RunUntil(
        [&] { return !this->service_->Core().AuthenticateTicket(ticket).Ok(); }));
}

TYPED_TEST(BackendClientContract, EveryCallIsAnsweredEvenWhenTheClientCloses) {
    int answers = 0;
    {
        // With a single worker, many of the 20 calls are likely still waiting when the scope ends
        // and the client is destroyed, which is the case under test.
        auto client = this->target_->Client(this->queue_, 1);
        for (int i = 0; i < 20; ++i) {
            // Nobody is logged in, so errors are expected, but either callback counts: what
            // matters is that an answer comes.
            client->GetUserInventory([&](const p::GetUserInventoryResult&) { ++answers; },
                                     [&](const p::BackendError&) { ++answers; });
        }
    }
    // Drains the queue without waiting for more, so every answer must have been posted by the time
    // the destructor returned. Exactly 20 means that none was lost and none was given twice.
    this->queue_.RunPending();
    EXPECT_EQ(answers, 20);
}

TYPED_TEST(BackendClientContract, RequestsTheClientCannotEncodeFailAtOnce) {
    auto& client = *this->client_;
    // Logs in first, so the failures below cannot be blamed on a missing session.
    ASSERT_TRUE(this->LoginGuest(client, "device-1").value);
    const auto broken =
        this->template Await<p::ExecuteCloudFunctionResult>([&](auto ok, auto fail) {
            client.ExecuteCloudFunction({"GetServerDate", "{not json", true}, ok, fail);
        });
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->code, p::BackendErrorCode::InvalidRequest);
    // The bytes 0xFF and 0xFE never occur in UTF-8, and JSON text has to be UTF-8, so this name
    // cannot be put into a request.
    const auto notUtf8 = this->template Await<p::UpdateDisplayNameResult>(
        [&](auto ok, auto fail) { client.UpdateDisplayName({"\xff\xfe"}, ok, fail); });
    ASSERT_TRUE(notUtf8.error);
    EXPECT_EQ(notUtf8.error->code, p::BackendErrorCode::InvalidRequest);
}

// Runs for the HTTP client alone, since the embedded one has no connection to lose. Nothing is
// expected to listen on port 1, and the two limits of 500 milliseconds keep the wait short.
TEST(HttpBackendClient, AnUnreachableServiceIsAConnectionError) {
    vantrel::testing::FakeMainThreadQueue queue;
    HttpBackendClient client(queue, "http://127.0.0.1:1", {},
                             {std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
    std::optional<p::BackendError> error;
    p::LoginWithCustomIdRequest request;
    request.customId = "device-1";
    client.LoginWithCustomId(request, nullptr, [&](const p::BackendError& e) { error = e; });
    ASSERT_TRUE(queue.RunUntil([&] { return error.has_value(); }));
    EXPECT_EQ(error->code, p::BackendErrorCode::ConnectionError);
    // No response arrived, so there is no status to report and it stays 0; the path is still
    // filled in, so the error tells which call failed.
    EXPECT_EQ(error->httpStatus, 0);
    EXPECT_EQ(error->apiPath, "v1/LoginWithCustomId");
    EXPECT_FALSE(error->report.empty());
}

}  // namespace
}  // namespace vantrel::backend
