// Login flows of the backend component through the login scene, on the embedded backend.

#include <fstream>
#include <iterator>
#include <map>

#include "game_backend/game_backend_fixture.h"
#include "services/backend/backend_core.h"

namespace vantrel::testing {
namespace {

using game::BackendManager;

// Fixture for logins driven through the scene. Tests start a login by a tap, by a direct call or
// by letting the automatic login run, then compare the component's fields, the device's stored
// settings and the calls its client recorded.
class BackendManagerLogin : public GameBackendTest {
protected:
    /// Two Worlds in a row on one device: the game started again, settings and secrets kept.
    ClientOptions PersistentDevice(const std::string& deviceId, const std::string& suffix = "") {
        ClientOptions o;
        o.deviceId = deviceId;
        o.guestIdSuffix = suffix;
        // The three file names come from the device id, so a second client built from the same
        // options reads what the first one left, while "phone" and "phone-v2" stay apart.
        o.settingsFile = folder_.path() / (deviceId + "-settings.json");
        o.credentialFile = folder_.path() / (deviceId + "-secrets.json");
        o.credentialKeyFile = folder_.path() / (deviceId + "-secrets.key");
        return o;
    }
    // Owned by the fixture, so the folder outlasts the clients, which are locals of the test
    // bodies and are destroyed first.
    TempFolder folder_;
};

TEST_F(BackendManagerLogin, GuestFromTheScreenSetsUpTheNewAccountAndOpensTheMenu) {
    auto c = MakeClient();
    c->world->LoadScene("Login");
    // The predicate also runs while the label may still be absent, hence the null check before its
    // text is read.
    ASSERT_TRUE(RunUntil(*c->world, [&] {
        auto* status = c->Find<Text>("InternetStatus");
        return status && status->text == "Connected to the internet :)";
    }));
    ASSERT_TRUE(c->Tap("GuestLoginButton"));
    EXPECT_TRUE(c->world->Find("LoadingScreen"));
    ASSERT_TRUE(RunUntil(*c->world, [&] { return InMenu(*c); }));

    BackendManager* b = c->backend();
    ASSERT_NE(b, nullptr);  // kept across the scene change
    EXPECT_TRUE(b->isLoggedIn);
    EXPECT_TRUE(b->isNewPlayer);
    EXPECT_EQ(b->backendID, c->calls->PlayerId());
    auto& settings = c->world->settings();
    EXPECT_EQ(settings.GetInt("Loggedin"), 1);
    EXPECT_EQ(settings.GetString("LOGIN_TYPE"), "Guest");
    EXPECT_EQ(settings.GetString("DEVICEID"), "device-1");
    // The title settings arrived before the menu opened, so the profile copies them.
    EXPECT_EQ(b->matchTimer, 120);
    c->world->Frame(kFrame);
    ASSERT_NE(c->world->Instance<game::GameSystem>(), nullptr);
    EXPECT_EQ(c->world->Instance<game::GameSystem>()->game_match_timer, 120);

    // The menu can open before the new account's set-up has reached the backend, so the coins and
    // the user data are each polled for instead of read at once.
    ASSERT_TRUE(RunUntil(*c->world, [&] { return StoredBalance(*c) == 250; }));
    ASSERT_TRUE(BalanceBecomes(*c, 250));
    // Two entries means that both PlayerStatistics and Referrals are written; at() below would
    // throw on a missing key.
    ASSERT_TRUE(RunUntil(*c->world, [&] { return StoredUserData(*c).size() == 2; }));
    const auto data = StoredUserData(*c);
    // An exact text match, so member order and starting values are both pinned: the level starts
    // at 1, the other numbers at 0 and the feedback empty. A member added to the record or moved
    // within it has to be changed here too.
    EXPECT_EQ(data.at("PlayerStatistics"),
              R"({"PlayerLevel":1,"PlayerMatches":0,"PlayerWins":0,"PlayerLoses":0,"PlayerKills":0,)"
              R"("PlayerSurvives":0,"PlayerAvatar":0,"PlayerDemo":0,"PlayerRewardDay":0,"PlayerRewardCounter":0,)"
              R"("PlayerRewardStatus":0,"PlayerFeedback":""})");
    EXPECT_EQ(data.at("Referrals"), "0");
    EXPECT_EQ(c->calls->Count("LinkAndroidDevice:device-1"), 1);
}

TEST_F(BackendManagerLogin, AutomaticGuestReloginReachesTheSameAccount) {
    // The suffix reaches the login id twice in the second pass: once inside the device id and once
    // as guestIdSuffix. The pass with "-v2" therefore logs in as "phone-v2-v2", the one with an
    // empty suffix as plain "phone".
    for (const std::string suffix : {"", "-v2"}) {
        SCOPED_TRACE("suffix '" + suffix + "'");
        const auto device = PersistentDevice("phone" + suffix, suffix);
        std::string firstId;
        {
            // The inner scope destroys the first client before the second one opens the same
            // settings and secrets, as a real restart would.
            auto first = MakeClient(device);
            ASSERT_TRUE(LoginAsGuest(*first));
            firstId = first->backend()->backendID;
            EXPECT_EQ(first->calls->Count("LoginWithCustomId:phone" + suffix + suffix), 1);
            // Wait for the grant before leaving. The final check for 250 coins shows that no
            // second grant was paid only if the first one was already in the account.
            ASSERT_TRUE(RunUntil(*first->world, [&] { return StoredBalance(*first) == 250; }));
        }
        auto again = MakeClient(device);
        // No button is tapped from here on: the login has to come from what the first run stored.
        again->world->LoadScene("Login");
        // Probe, then 2 s, then the 5 s wait of the automatic login.
        ASSERT_TRUE(RunUntil(*again->world, [&] { return InMenu(*again); }));
        BackendManager* b = again->backend();
        EXPECT_EQ(b->backendID, firstId);
        EXPECT_FALSE(b->isNewPlayer);
        // Each client keeps its own call record, so this counts the second run's login alone.
        EXPECT_EQ(again->calls->Count("LoginWithCustomId:phone" + suffix + suffix), 1);
        EXPECT_EQ(again->calls->Count("GetPlayerProfile:" + firstId), 1);
        // A returning player gets no second set-up.
        EXPECT_EQ(again->calls->Count("ExecuteCloudFunction:AddUserVirtualCurrency"), 0);
        EXPECT_EQ(again->calls->Count("UpdateUserData"), 0);
        ASSERT_TRUE(BalanceBecomes(*again, 250));
    }
}

TEST_F(BackendManagerLogin, NewAccountOnADeviceAlreadyLoggedInGetsNoStartingGrant) {
    // The account is new to the backend, yet the device carries the Loggedin mark. The mark
    // decides: isNewPlayer is true, but neither coins nor first user data are sent.
    auto c = MakeClient();
    c->world->settings().SetInt("Loggedin", 1);  // another account was used here before
    c->world->LoadScene("Login");
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->facebook->IsInitialized(); }));
    ASSERT_TRUE(c->Tap("FacebookLoginButton"));
    // Before the automatic login would begin (2 s after the probe, then 5 s).
    ASSERT_TRUE(AwaitAnswers(*c->world, [&] { return InMenu(*c); }));
    BackendManager* b = c->backend();
    EXPECT_TRUE(b->isNewPlayer);
    // The access token is looked up among the protected credentials, not in the plain settings.
    EXPECT_EQ(c->world->credentials().Get("FBAccessToken").value_or(""), c->facebook->CurrentAccessToken().tokenString);
    // Past the moment the automatic login would have begun.
    RunFor(*c->world, 8);
    // The wait of 8 s passes the 2 + 5 = 7 s after which an automatic login would start. Counts of
    // zero mean something only when such late work has had its chance to run.
    Settle(*c);
    EXPECT_EQ(c->calls->Count("ExecuteCloudFunction:AddUserVirtualCurrency"), 0);
    EXPECT_EQ(c->calls->Count("UpdateUserData"), 0);
    EXPECT_EQ(b->player_coins, 0);
    EXPECT_EQ(StoredBalance(*c), 0);
    EXPECT_TRUE(StoredUserData(*c).empty());
    EXPECT_EQ(c->calls->Count("LoginWithFacebook"), 1);  // and no automatic login after it
}

TEST_F(BackendManagerLogin, RegistrationInputErrorsSendNothingAndShowTheErrorBox) {
    struct Case {
        std::string email, password, confirm, shown;
    };
    // Each case breaks one rule only: the first has a well-formed address and differing passwords,
    // the second equal passwords and an address without "@". The text shown thus tells which check
    // refused the input.
    for (const Case& k : {Case{"ann@example.com", "secret1", "secret2", "PASSWORDS DO NOT MATCH"},
                          Case{"ann.example.com", "secret1", "secret1", "EMAIL ID IS IN WRONG FORMAT"}}) {
        SCOPED_TRACE(k.shown);
        // A new client for each case, so the error box and the call count of one case cannot leak
        // into the next.
        auto c = MakeClient();
        c->world->LoadScene("Login");
        c->world->Frame(kFrame);
        BackendManager* b = c->backend();
        b->OpenEmailLogin();
        b->OpenRegistration();
        b->RegisterUsername.Get(*c->world)->Type("ann_1");
        b->RegisterEmailID.Get(*c->world)->Type(k.email);
        b->RegisterPassword.Get(*c->world)->Type(k.password);
        b->ConfirmPassword.Get(*c->world)->Type(k.confirm);
        ASSERT_TRUE(c->Tap("RegisterSubmitButton"));
        Settle(*c);
        EXPECT_EQ(c->calls->Count("RegisterUser"), 0);
        EXPECT_TRUE(b->Mismatch.Get(*c->world)->activeSelf());
        EXPECT_EQ(b->WrongFormat.Get(*c->world)->text, k.shown);
        // The login type is stored although the input was refused: it names the method last
        // chosen, not a login that succeeded.
        EXPECT_EQ(c->world->settings().GetString("LOGIN_TYPE"), "Email");
        EXPECT_EQ(c->world->activeScene(), "Login");
    }
}

TEST_F(BackendManagerLogin, RegistrationKeepsThePasswordProtectedAndTheNextStartLogsInByEmail) {
    const auto device = PersistentDevice("tablet");
    std::string registeredId;
    {
        auto c = MakeClient(device);
        c->world->LoadScene("Login");
        c->world->Frame(kFrame);
        BackendManager* b = c->backend();
        b->OpenEmailLogin();
        b->OpenRegistration();
        b->RegisterUsername.Get(*c->world)->Type("ann_1");
        b->RegisterEmailID.Get(*c->world)->Type("ann@example.com");
        b->RegisterPassword.Get(*c->world)->Type("secret-pass");
        b->ConfirmPassword.Get(*c->world)->Type("secret-pass");
        ASSERT_TRUE(c->Tap("RegisterSubmitButton"));
        ASSERT_TRUE(RunUntil(*c->world, [&] { return InMenu(*c); }));
        registeredId = b->backendID;
        EXPECT_FALSE(registeredId.empty());
        EXPECT_EQ(c->world->settings().GetString("EMAIL"), "ann@example.com");
        EXPECT_EQ(c->world->settings().GetString("USERNAME"), "ann_1");
        EXPECT_FALSE(c->world->settings().HasKey("PASSWORD"));
        EXPECT_EQ(c->world->credentials().Get("PASSWORD").value_or(""), "secret-pass");
    }
    // Read only after the first client is gone, and searched as raw text, so the password would be
    // found under whatever key it was written.
    std::ifstream plain(device.settingsFile);
    std::string text((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("secret-pass"), std::string::npos);

    // The same device options again and no typing: the address can come only from the stored
    // settings and the password only from the stored credentials.
    auto again = MakeClient(device);
    again->world->LoadScene("Login");
    ASSERT_TRUE(RunUntil(*again->world, [&] { return InMenu(*again); }));
    EXPECT_EQ(again->calls->Count("LoginWithEmail:ann@example.com"), 1);
    EXPECT_EQ(again->backend()->backendID, registeredId);
}

TEST_F(BackendManagerLogin, EmailLoginOfAReturningPlayerOpensTheMenuAfterTheProfile) {
    {
        auto c = MakeClient(Device("first-device"));
        c->world->LoadScene("Login");
        c->world->Frame(kFrame);
        BackendManager* b = c->backend();
        b->RegisterUsername.Get(*c->world)->Type("bob_1");
        b->RegisterEmailID.Get(*c->world)->Type("bob@example.com");
        b->RegisterPassword.Get(*c->world)->Type("hunter22");
        b->ConfirmPassword.Get(*c->world)->Type("hunter22");
        // Calls the handler directly, so the registration panel need not be opened first as in the
        // tests that tap the submit button.
        b->EmailRegister();
        ASSERT_TRUE(RunUntil(*c->world, [&] { return InMenu(*c); }));
    }
    // Another device id than the one that registered, so the typed address and password are what
    // lead to the account.
    auto c = MakeClient(Device("second-device"));
    c->world->LoadScene("Login");
    c->world->Frame(kFrame);
    ASSERT_TRUE(c->Tap("EmailLoginButton"));
    BackendManager* b = c->backend();
    EXPECT_TRUE(b->CustomLogin.Get(*c->world)->activeSelf());
    b->EmailID.Get(*c->world)->Type("bob@example.com");
    b->Password.Get(*c->world)->Type("hunter22");
    ASSERT_TRUE(c->Tap("EmailSubmitButton"));
    ASSERT_TRUE(RunUntil(*c->world, [&] { return InMenu(*c); }));
    EXPECT_FALSE(b->isNewPlayer);
    EXPECT_EQ(c->calls->Count("GetPlayerProfile:" + b->backendID), 1);
    EXPECT_EQ(c->world->settings().GetInt("Loggedin"), 1);
}

TEST_F(BackendManagerLogin, CallbackListsRunOnceInOrderSkippingAbsentEntries) {
    auto c = MakeClient();
    c->world->LoadScene("Login");
    c->world->Frame(kFrame);
    std::vector<std::string> ran;
    // An empty callback is stored like any other and counts as an entry; it is passed over only
    // when the list runs.
    BackendManager::AddEventWhenLoginSuccess(*c->world, {});
    BackendManager::AddEventWhenLoginSuccess(*c->world, [&] { ran.push_back("success 1"); });
    BackendManager::AddEventWhenLoginFail(*c->world, [&] { ran.push_back("fail 1"); });
    BackendManager* b = c->backend();

    c->calls->SetTitleId("ANOTHER_TITLE");  // the service refuses this login
    // Adds one entry to each list, the failure one empty. Success now holds empty, "success 1" and
    // "success 2", which is the 3 expected below; failure holds "fail 1" and an empty one.
    b->LoginWithCustomID([&] { ran.push_back("success 2"); }, {});
    ASSERT_TRUE(RunUntil(*c->world, [&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"fail 1"}));
    EXPECT_FALSE(b->isLoggedIn);
    EXPECT_FALSE(c->world->Find("LoadingScreen"));
    // A failure runs and clears its own list only. The success callbacks stay queued and run with
    // the next login that succeeds, even though another call started it.
    EXPECT_TRUE(b->eventsWhenLoginFail.empty());
    EXPECT_EQ(b->eventsWhenLoginSuccess.size(), 3u);

    c->calls->SetTitleId("VANTREL");
    b->Guestlogin();
    ASSERT_TRUE(RunUntil(*c->world, [&] { return InMenu(*c); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"fail 1", "success 1", "success 2"}));
    EXPECT_TRUE(b->eventsWhenLoginSuccess.empty());
    EXPECT_EQ(b->eventsWhenLoginFail.size(), 1u);  // the absent one of the screen's login
}

TEST_F(BackendManagerLogin, WithoutConnectivityTheProbeRepeatsAndNoLoginBegins) {
    ClientOptions o;
    o.probeUrl = "http://127.0.0.1:1/health";  // nothing listens there
    auto c = MakeClient(o);
    // A complete stored guest login, so that the failing probe is the only thing left to hold the
    // automatic login back.
    c->world->settings().SetInt("Loggedin", 1);
    c->world->settings().SetString("LOGIN_TYPE", "Guest");
    c->world->settings().SetString("DEVICEID", "device-1");
    c->world->LoadScene("Login");
    ASSERT_TRUE(RunUntil(*c->world, [&] {
        auto* status = c->Find<Text>("InternetStatus");
        return status && status->text == "Fail to connect to the internet :(";
    }));
    RunFor(*c->world, 12);
    int attempts = 0;
    // Each matching log entry adds 1, as the comparison yields a bool. With a probe every 5 s, the
    // 12 s run must hold at least two.
    for (const auto& entry : c->world->log().Entries())
        attempts += entry.text.find("connectivity probe failed") != std::string::npos;
    EXPECT_GE(attempts, 2);  // one every 5 s
    EXPECT_EQ(c->calls->Count("LoginWithCustomId"), 0);
    EXPECT_EQ(c->world->activeScene(), "Login");
}

TEST_F(BackendManagerLogin, FacebookSignInDeclinedLeavesTheLoadingScreenAndSendsNothing) {
    auto c = MakeClient();
    c->world->LoadScene("Login");
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->facebook->IsInitialized(); }));
    c->facebook->SetNextOutcome(device::SignInOutcome::Decline);
    bool failed = false;
    // The first attempt calls the login directly, to see its failure callback; the second goes
    // through FacebookLogin. Neither may reach the backend.
    c->backend()->LoginWithFacebook({}, [&] { failed = true; });
    ASSERT_TRUE(RunUntil(*c->world, [&] { return failed; }));
    c->backend()->FacebookLogin();
    Settle(*c);
    EXPECT_EQ(c->calls->Count("LoginWithFacebook"), 0);
    // The loading screen is still up after the declined sign-in, and the login type is stored
    // although no login took place.
    EXPECT_TRUE(c->world->Find("LoadingScreen"));
    EXPECT_EQ(c->world->settings().GetString("LOGIN_TYPE"), "Facebook");
}

TEST_F(BackendManagerLogin, GoogleLoginSendsTheServerCodeAndSetsUpASocialAccount) {
    auto c = MakeClient();
    c->world->LoadScene("Login");
    // After the probe, the sign-in is configured to hand out server codes.
    ASSERT_TRUE(RunUntil(*c->world, [&] { return c->google->IsActive(); }));
    EXPECT_TRUE(c->google->Config().requestServerAuthCode);
    EXPECT_EQ(c->google->Config().scopes, std::vector<std::string>{"profile"});
    ASSERT_TRUE(c->Tap("GoogleLoginButton"));
    ASSERT_TRUE(RunUntil(*c->world, [&] { return InMenu(*c); }));
    EXPECT_FALSE(c->backend()->AuthTicket.empty());
    // The recorded argument is part of the match, so this checks the kind of grant and not just
    // that one was asked for: Social_Type pays 500 coins where a guest gets 250.
    EXPECT_EQ(c->calls->Count("ExecuteCloudFunction:AddUserVirtualCurrency:{\"rewardType\":\"Social_Type\"}"), 1);
    ASSERT_TRUE(BalanceBecomes(*c, 500));
}

}  // namespace
}  // namespace vantrel::testing
