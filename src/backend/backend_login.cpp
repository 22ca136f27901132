// The login half of the backend component: the connectivity probe, the automatic re-login from
// stored settings, the four ways of the login screen, the handling common to every login, the
// account set-up of a new player, and the linking of Facebook and of the device.
//
// The guest identifier is the device identifier followed by the configured suffix `encryptID`,
// on the first login from the screen and on every automatic re-login alike, so the account that
// a guest login creates is the one every later re-login reaches. "DEVICEID" stores the bare
// device identifier.

#include <memory>
#include <optional>

#include "backend/backend_manager.h"
#include "backend/fb_authentication.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "platform/web_request.h"

namespace vantrel::game {

namespace {

constexpr const char* kLog = "backend";

// Gives a missing client the same shape as a failed request, so callers can pass it to
// OnLoginFailure and the screen and the waiting callbacks are handled as for any other failed
// login.
platform::BackendError NoClientError() {
    platform::BackendError error;
    error.code = platform::BackendErrorCode::ConnectionError;
    error.errorName = std::string(platform::ToString(error.code));
    error.errorMessage = "no backend client on this device";
    error.report = "ConnectionError: no backend client on this device";
    return error;
}

// Runs each callback once and leaves the list empty. Empty entries are skipped because the login
// methods add their arguments without checking them.
template <class List>
void RunAndClear(List& list) {
    // Taken out first: a callback may append to the list for the next login.
    auto callbacks = std::exchange(list, {});
    for (auto& callback : callbacks)
        if (callback) callback();
}

}  // namespace

// Class-level lists --------------------------------------------------------------------------

void BackendManager::AddEventWhenLoginSuccess(World& world, std::function<void()> ev) {
    // The callback joins the list of the World's current component and runs at the next login that
    // ends in OnLoginSuccess. With no component in the World it is dropped.
    if (auto* self = world.Instance<BackendManager>()) self->eventsWhenLoginSuccess.push_back(std::move(ev));
}

void BackendManager::AddEventWhenLoginFail(World& world, std::function<void()> ev) {
    if (auto* self = world.Instance<BackendManager>()) self->eventsWhenLoginFail.push_back(std::move(ev));
}

// Start-up ----------------------------------------------------------------------------------

Sequence BackendManager::CheckInternet() {
    // Repeats the probe until it succeeds, with 5 seconds between attempts, and then starts the
    // login once. A login made from the screen in the meantime ends the loop at its next check.
    while (!isLoggedIn) {
        // Shared with the web callback, so a late answer still has valid memory to write to if
        // this sequence is already gone. Each attempt makes a new one, which keeps an old answer
        // out of a new attempt.
        auto answer = std::make_shared<std::optional<platform::WebResponse>>();
        auto* web = world().Service<platform::WebRequestService>();
        if (web && !probeAddress.empty()) {
            web->Get(probeAddress, probeTimeout, [answer](const platform::WebResponse& r) { *answer = r; });
            while (!answer->has_value()) co_await NextFrame{};
        } else {
            // A missing service or address is turned into a failed response, so it takes the same
            // path as a failed probe: message, log, wait, retry.
            platform::WebResponse none;
            none.error = web ? "no probe address is configured" : "no web request service on this device";
            *answer = none;
        }
        if (!(*answer)->ok) {
            if (Text* status = InternetStatus.Get(world())) status->text = "Fail to connect to the internet :(";
            world().log().Log(kLog, "connectivity probe failed: " +
                                        ((*answer)->error.empty() ? "status " + std::to_string((*answer)->status)
                                                                  : (*answer)->error));
            co_await Seconds{5};
            continue;
        }
        if (Text* status = InternetStatus.Get(world())) status->text = "Connected to the internet :)";
        co_await Seconds{2};
        InitializeLogin();
        co_return;
    }
}

// Google must be configured before it is activated. Its absence is just a warning, because the
// other logins work without it; CheckLogin starts either way.
void BackendManager::InitializeLogin() {
    if (auto* google = world().Service<platform::GoogleSignIn>()) {
        platform::GoogleSignInConfig config;
        // The server auth code is what LoginWithGoogle later sends to the backend.
        config.requestServerAuthCode = true;
        config.forceRefresh = false;
        config.scopes = {"profile"};
        config.enableDebugLog = true;
        google->Configure(config);
        google->Activate();
    } else {
        world().log().Warning(kLog, "no Google sign-in service on this device");
    }
    // A title already set on the client wins over the configured one.
    if (auto* client = Client(); client && client->TitleId().empty()) client->SetTitleId(titleId);
    StartSequence(CheckLogin());
}

Sequence BackendManager::CheckLogin() {
    co_await Seconds{5};
    auto& settings = world().settings();
    // The stored "Loggedin" flag decides whether to log in again without asking; without it the
    // player stays on the login screen. After that, "LOGIN_TYPE" picks the branch.
    if (settings.GetInt("Loggedin", 0) != 1) co_return;
    // The player may have logged in from the screen while the probe ran: no second login.
    if (isLoggedIn || loginsInFlight_ > 0) co_return;
    ShowObject(LoadingScreen, true);
    // Holds until the login is answered, when OnLoginSuccess replaces it with the backend's own
    // word.
    isNewPlayer = true;
    const std::string type = settings.GetString("LOGIN_TYPE");
    if (type == "Guest") {
        customID = settings.GetString("DEVICEID");
        auto* client = Client();
        if (!client) {
            OnLoginFailure(NoClientError());
            co_return;
        }
        platform::LoginWithCustomIdRequest request;
        // The stored identifier is the bare one, so the suffix is added here exactly once: "abc"
        // with the suffix "-x" logs in as "abc-x". Had "DEVICEID" held the joined text, this would
        // ask for "abc-x-x", another account.
        request.customId = customID + encryptID;
        request.createAccount = true;
        SendLogin(*client, &platform::BackendClient::LoginWithCustomId, request,
                  &BackendManager::OnLoginSuccess, &BackendManager::OnLoginFailure);
    } else if (type == "Email") {
        email = settings.GetString("EMAIL");
        password = world().credentials().Get("PASSWORD").value_or("");
        auto* client = Client();
        if (!client) {
            OnLoginFailure(NoClientError());
            co_return;
        }
        // Unlike the login from the screen, this one ends in OnLoginSuccess and OnLoginFailure, so
        // it also links the device, runs the waiting callbacks, reads the coins and hides the
        // loading screen on failure.
        SendLogin(*client, &platform::BackendClient::LoginWithEmail,
                  platform::LoginWithEmailRequest{email, password, {}}, &BackendManager::OnLoginSuccess,
                  &BackendManager::OnLoginFailure);
    } else if (type == "Facebook") {
        auto* fb = world().Instance<FBAuthentication>();
        const auto stored = [this] { return world().credentials().Get("FBAccessToken").value_or(""); };
        if (fb && fb->isLoggedIn()) {
            LoginWithFacebookToken(stored());
        } else if (fb) {
            fb->FBLogin(Guard([this, stored](const platform::FacebookLoginResult&) { LoginWithFacebookToken(stored()); }),
                        {});
        } else {
            world().log().Error(kLog, "no Facebook sign-in in this scene: the automatic login stops");
        }
    } else if (type == "Google") {
        auto* google = world().Service<platform::GoogleSignIn>();
        if (!google) {
            world().log().Error(kLog, "no Google sign-in service: the automatic login stops");
            co_return;
        }
        google->Authenticate(Guard([this](bool success) {
            // Looked up again, since the service may have been replaced or removed while the
            // player was signing in.
            auto* g = world().Service<platform::GoogleSignIn>();
            if (!success || !g) return;
            AuthTicket = g->GetServerAuthCode();
            LoginWithGoogle();
        }));
    }
}

// Ways of the login screen ---------------------------------------------------------------------

void BackendManager::Guestlogin() {
    ShowObject(LoadingScreen, true);
    LoginWithCustomID();
}

// The callbacks are queued before anything is sent, because without a client OnLoginFailure runs
// the failure list at once, within this call.
void BackendManager::LoginWithCustomID(std::function<void()> onComplete, std::function<void()> onFail) {
    eventsWhenLoginSuccess.push_back(std::move(onComplete));
    eventsWhenLoginFail.push_back(std::move(onFail));
    // Kept without the suffix: OnLoginSuccess stores this member as "DEVICEID" for later
    // re-logins.
    customID = DeviceUniqueIdentifier();
    if (auto* client = Client()) {
        platform::LoginWithCustomIdRequest request;
        request.customId = customID + encryptID;
        request.createAccount = true;
        SendLogin(*client, &platform::BackendClient::LoginWithCustomId, request,
                  &BackendManager::OnLoginSuccess, &BackendManager::OnLoginFailure);
    } else {
        OnLoginFailure(NoClientError());
    }
    world().settings().SetString("LOGIN_TYPE", "Guest");
}

void BackendManager::FacebookLogin() {
    ShowObject(LoadingScreen, true);
    LoginWithFacebook();
}

void BackendManager::InitiateFacebookLogin(std::function<void()> onComplete, std::function<void()> onFail) {
    LoginWithFacebook(std::move(onComplete), std::move(onFail));
}

// Uses the Facebook session if there is one and opens the sign-in otherwise. Both paths save the
// token under "FBAccessToken", which CheckLogin reads for the automatic login, before sending it
// to the backend.
void BackendManager::LoginWithFacebook(std::function<void()> onComplete, std::function<void()> onFail) {
    eventsWhenLoginSuccess.push_back(onComplete);
    eventsWhenLoginFail.push_back(onFail);
    world().settings().SetString("LOGIN_TYPE", "Facebook");
    // A function and not a value, because the token must be read after the sign-in has finished.
    // It is empty when there is no Facebook service.
    const auto currentToken = [this] {
        auto* service = world().Service<platform::FacebookSignIn>();
        return service ? service->CurrentAccessToken().tokenString : std::string();
    };
    auto* fb = world().Instance<FBAuthentication>();
    if (fb && fb->isLoggedIn()) {
        const std::string token = currentToken();
        world().credentials().Set("FBAccessToken", token);
        LoginWithFacebookToken(token);
        return;
    }
    if (!fb) {
        world().log().Error(kLog, "no Facebook sign-in in this scene");
        if (onFail) onFail();
        return;
    }
    fb->FBLogin(Guard([this, currentToken](const platform::FacebookLoginResult&) {
                    const std::string token = currentToken();
                    world().credentials().Set("FBAccessToken", token);
                    LoginWithFacebookToken(token);
                }),
                Guard([onFail] {
                    if (onFail) onFail();
                }));
}

// Shared by the login screen and the automatic login, which differ just in where the token comes
// from. A Facebook user without an account gets one.
void BackendManager::LoginWithFacebookToken(const std::string& token) {
    auto* client = Client();
    if (!client) {
        OnLoginFailure(NoClientError());
        return;
    }
    platform::LoginWithFacebookRequest request;
    request.accessToken = token;
    request.createAccount = true;
    SendLogin(*client, &platform::BackendClient::LoginWithFacebook, request,
              &BackendManager::OnLoginSuccess, &BackendManager::OnLoginFailure);
}

// The backend is not contacted until Google has answered. A cancelled or failed sign-in is logged
// and goes no further.
void BackendManager::GoogleLogin() {
    world().settings().SetString("LOGIN_TYPE", "Google");
    auto* google = world().Service<platform::GoogleSignIn>();
    if (!google) {
        world().log().Error(kLog, "no Google sign-in service on this device");
        return;
    }
    google->Authenticate(Guard([this](bool success) {
        auto* g = world().Service<platform::GoogleSignIn>();
        if (!success || !g) {
            world().log().Log(kLog, "Google sign-in did not succeed");
            return;
        }
        AuthTicket = g->GetServerAuthCode();
        LoginWithGoogle();
    }));
}

// Needs a fresh code in `AuthTicket`, so both callers fill it right before the call.
void BackendManager::LoginWithGoogle() {
    auto* client = Client();
    if (!client) {
        OnLoginFailure(NoClientError());
        return;
    }
    platform::LoginWithGoogleRequest request;
    request.serverAuthCode = AuthTicket;
    request.createAccount = true;
    request.infoRequestParameters = InfoRequestParams;
    SendLogin(*client, &platform::BackendClient::LoginWithGoogle, request,
              &BackendManager::OnLoginSuccess, &BackendManager::OnLoginFailure);
}

void BackendManager::OpenEmailLogin() {
    ShowObject(LoginOptions, false);
    ShowObject(CustomLogin, true);
}

void BackendManager::OpenRegistration() {
    ShowObject(LoginOptions, false);
    ShowObject(LoginPanel, false);
    ShowObject(RegistrationPanel, true);
}

// Undoes OpenEmailLogin and OpenRegistration alike by setting all four objects, so it does not
// matter which of the two was opened.
void BackendManager::BackToLoginOptions() {
    ShowObject(LoginOptions, true);
    ShowObject(LoginPanel, true);
    ShowObject(RegistrationPanel, false);
    ShowObject(CustomLogin, false);
}

void BackendManager::ForgotPassword() {}

void BackendManager::EmailLogin() {
    InputField* emailField = EmailID.Get(world());
    InputField* passwordField = Password.Get(world());
    email = emailField ? emailField->text : "";
    password = passwordField ? passwordField->text : "";
    LoginWithEmailAddress();
    world().settings().SetString("LOGIN_TYPE", "Email");
}

// Takes the address and password from the members, which EmailLogin fills from the input fields
// first. An error goes to OnBackendError, so the callbacks waiting for a failed login are not run.
void BackendManager::LoginWithEmailAddress() {
    auto* client = Client();
    if (!client) return;
    SendLogin(*client, &platform::BackendClient::LoginWithEmail,
              platform::LoginWithEmailRequest{email, password, {}},
              &BackendManager::OnEmailLoginSuccess, &BackendManager::OnBackendError);
}

// The passwords are compared first, so with two faults the player sees the mismatch message. The
// address check asks for nothing but an "@": "a@b" is sent to the backend, "ab" is not.
void BackendManager::EmailRegister() {
    const auto textOf = [this](const SceneRef<InputField>& ref) {
        InputField* input = ref.Get(world());
        return input ? input->text : std::string();
    };
    username = textOf(RegisterUsername);
    email = textOf(RegisterEmailID);
    password = textOf(RegisterPassword);
    const auto showError = [this](const std::string& text) {
        if (Text* label = WrongFormat.Get(world())) label->text = text;
        ShowObject(Mismatch, true);
    };
    if (password != textOf(ConfirmPassword)) {
        showError("PASSWORDS DO NOT MATCH");
    } else if (email.find('@') != std::string::npos) {
        // Hides the message of an earlier attempt before the new one is sent.
        ShowObject(Mismatch, false);
        if (auto* client = Client()) {
            SendLogin(*client, &platform::BackendClient::RegisterUser,
                      platform::RegisterUserRequest{email, password, username, ""},
                      &BackendManager::OnRegisterSuccess, &BackendManager::OnBackendError);
        }
    } else {
        showError("EMAIL ID IS IN WRONG FORMAT");
    }
    world().settings().SetString("LOGIN_TYPE", "Email");
}

// Outcomes -------------------------------------------------------------------------------------

void BackendManager::OnLoginSuccess(const platform::LoginResult& result) {
    auto& settings = world().settings();
    if (auto* push = world().Service<platform::PushService>()) {
        pushSubscriptions_.push_back(
            push->SubscribeTokenReceived(Guard([this](const std::string& token) { OnTokenReceived(token); })));
        pushSubscriptions_.push_back(push->SubscribeMessageReceived(
            Guard([this](const platform::PushMessage& message) { OnMessageReceived(message); })));
    }
    LinkAndroidDevice();
    ClientGetTitleData();
    // The identity must be in place before the callbacks and the profile fetch below, which asks
    // for the player by this id.
    backendID = result.playerId;
    isLoggedIn = true;
    isNewPlayer = result.newlyCreated;
    world().log().Log(kLog, std::string(isNewPlayer ? "new account " : "logged in as ") + backendID);
    // The callbacks see a component that is logged in and knows whether the account is new, but
    // they run before the new account's set-up.
    RunAndClear(eventsWhenLoginSuccess);
    // Stored after the backend accepted the login, so "DEVICEID" names an identifier that has
    // worked.
    if (settings.GetString("LOGIN_TYPE") == "Guest") settings.SetString("DEVICEID", customID);
    // A returning player reaches the menu through GetPlayerProfile, which asks for it once the
    // profile has arrived; a new one asks for it directly below.
    if (!isNewPlayer) {
        GetPlayerProfile();
        settings.SetInt("Loggedin", 1);
        GetCoinBalance();
        return;
    }
    // The set-up runs just when this device has no login on record. SetUpNewAccount raises the
    // flag itself, so a later new account does not repeat it while the flag stands.
    if (settings.GetInt("Loggedin", 0) == 0) SetUpNewAccount();
    OpenMenuWhenReady();
}

// Writes the starting statistics and asks for the welcome grant. The reward type alone tells the
// cloud function which grant it is; the last argument has no effect for type 0.
void BackendManager::SetUpNewAccount() {
    auto& settings = world().settings();
    SendPlayerStats(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
    const bool guest = settings.GetString("LOGIN_TYPE") == "Guest";
    UpdateVirtualCurrency(0, guest ? "Guest_Type" : "Social_Type", 0);
    // A provisional figure to show until GetCoinBalance is answered, when the backend's balance
    // replaces it.
    player_coins = guest ? 250 : 500;
    CreateReferralData();
    GetCoinBalance();
    settings.SetInt("Loggedin", 1);
}

// The stored "Loggedin" flag is left alone, so a failed automatic login is tried again at the next
// start.
void BackendManager::OnLoginFailure(const platform::BackendError& error) {
    isLoggedIn = false;
    ShowObject(LoadingScreen, false);
    OnBackendError(error);
    RunAndClear(eventsWhenLoginFail);
}

// Saves the address and password now that the backend has accepted them, so that CheckLogin can
// use them. The callbacks waiting for a successful login are not run on this path.
void BackendManager::OnEmailLoginSuccess(const platform::LoginResult& result) {
    auto& settings = world().settings();
    ClientGetTitleData();
    settings.SetInt("Loggedin", 1);
    settings.SetString("EMAIL", email);
    world().credentials().Set("PASSWORD", password);
    // The player's identity is needed by the profile fetch below and by the menu.
    backendID = result.playerId;
    isLoggedIn = true;
    isNewPlayer = result.newlyCreated;
    ShowObject(LoginPanel, false);
    // A new player has no profile to wait for; for a returning one the profile's arrival asks for
    // the menu.
    if (isNewPlayer) {
        OpenMenuWhenReady();
    } else {
        GetPlayerProfile();
    }
}

void BackendManager::OnRegisterSuccess(const platform::LoginResult& result) {
    auto& settings = world().settings();
    ClientGetTitleData();
    settings.SetInt("Loggedin", 1);
    settings.SetString("EMAIL", email);
    world().credentials().Set("PASSWORD", password);
    settings.SetString("USERNAME", username);
    backendID = result.playerId;
    isLoggedIn = true;
    ShowObject(RegistrationPanel, false);
    OpenMenuWhenReady();
}

// Records the wish and tries at once. If data is still loading the wish stays set, and a later
// TryOpenMenu fulfils it.
void BackendManager::OpenMenuWhenReady() {
    menuWanted_ = true;
    TryOpenMenu();
}

// Has to be called again whenever a title or user data fetch ends. With one title fetch open it
// returns and keeps the wish; at zero for both counts it opens the menu. The wish is cleared
// before the scene loads, so one request loads "Main" once.
void BackendManager::TryOpenMenu() {
    if (!menuWanted_ || titleFetchesInFlight_ > 0 || userDataFetchesInFlight_ > 0) return;
    menuWanted_ = false;
    world().LoadScene("Main");
}

// Profile and links ----------------------------------------------------------------------------

void BackendManager::GetPlayerProfile(std::function<void(const platform::PlayerProfile&)> onComplete,
                                      std::function<void()> onFail) {
    // Needs a client that is already logged in. Without one it returns silently and calls neither
    // callback.
    auto* client = world().Service<platform::BackendClient>();
    if (!client || !client->IsClientLoggedIn()) return;
    client->GetPlayerProfile(
        platform::GetPlayerProfileRequest{backendID},
        Guard([this, onComplete](const platform::PlayerProfile& profile) {
            playerProfile = profile;
            if (!profile.displayName.empty()) world().settings().SetString("user_name", profile.displayName);
            // Started before the menu is asked for, so that a fetch counted in
            // `userDataFetchesInFlight_` can hold the menu back.
            GetUserData(backendID);
            if (!isNewPlayer) OpenMenuWhenReady();
            if (onComplete) onComplete(profile);
        }),
        Guard([this, onFail](const platform::BackendError& error) {
            OnBackendError(error);
            if (onFail) onFail();
        }));
}

// Links the bare device identifier, without the guest suffix. The login does not wait for the
// answer, and a failure is reported without undoing the login.
void BackendManager::LinkAndroidDevice() {
    auto* client = Client();
    if (!client) return;
    platform::LinkAndroidDeviceRequest request;
    request.androidDeviceId = DeviceUniqueIdentifier();
    request.forceLink = false;
    client->LinkAndroidDevice(
        request, Guard([this](const platform::EmptyResult&) { world().log().Log(kLog, "Android device linked"); }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

// Signs in to Facebook first and then links that token to the account in use. The login type and
// the stored token stay as they are, so the automatic login keeps its present way.
void BackendManager::LinkAccountToFacebook(std::function<void()> onComplete, std::function<void()> onFail) {
    auto* fb = world().Instance<FBAuthentication>();
    if (!fb) {
        world().log().Error(kLog, "no Facebook sign-in in this scene");
        return;
    }
    fb->FBLogin(Guard([this, onComplete, onFail](const platform::FacebookLoginResult& result) {
                    auto* client = Client();
                    if (!client) {
                        if (onFail) onFail();
                        return;
                    }
                    client->LinkFacebookAccount(
                        platform::LinkFacebookAccountRequest{result.accessToken.tokenString, true},
                        Guard([this, onComplete](const platform::EmptyResult&) {
                            // Set when the backend confirms the link; the Facebook sign-in alone
                            // is not enough.
                            isConnectedFacebook = true;
                            if (onComplete) onComplete();
                        }),
                        Guard([this, onFail](const platform::BackendError& error) {
                            OnBackendError(error);
                            if (onFail) onFail();
                        }));
                }),
                {});
}

}  // namespace vantrel::game
