// The login scene "Login": the backend component (kept across scenes), the Facebook sign-in
// wrapper, and the login screen: the connectivity line, the login-way buttons, the e-mail login
// and registration forms and the loading overlay.

#include <functional>

#include "app/client_services.h"
#include "backend/backend_manager.h"
#include "backend/fb_authentication.h"
#include "backend/leaderboard_row.h"
#include "content/advert_consent.h"
#include "content/builder_util.h"
#include "content/content.h"

namespace vantrel::content {

namespace {

// Registers a builder for the login scene and two for list rows. The scene builder creates the
// backend component, copies the client settings into it, then stores the widgets it makes in that
// component's fields. Presses on the login buttons go the other way: they look up the World's
// backend instance and call one of its methods. LoginOptions starts shown, while CustomLogin,
// RegistrationPanel, Mismatch and LoadingScreen start hidden, so the scene opens on the login
// ways.
GameObject* Panel(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size, Color colour,
                  bool active) {
    auto* image = Widget<Image>(w, name, parent, anchor, {0, 0}, size);
    image->color = colour;
    image->gameObject().SetActive(active);
    return &image->gameObject();
}

/// A button that calls `action` on the World's backend component when it is pressed.
Button* LoginButton(World& w, const std::string& name, GameObject* parent, Vec2 anchor, const std::string& caption,
                    void (game::BackendManager::*action)()) {
    auto* button = Widget<Button>(w, name, parent, anchor, {0, 0}, {220, 44});
    auto* image = button->gameObject().AddComponent<Image>();
    // The Image is a second component with a rect of its own, so it takes a copy to cover the
    // button's area. Moving the button's rect later does not move this one.
    image->rect = button->rect;
    image->color = Color{0.2f, 0.35f, 0.6f, 1};
    Label(w, name + " Label", &button->gameObject(), {0.5f, 0.5f}, {0, 0}, caption, 18, {220, 30});
    World* world = &w;
    button->onClick.push_back([world, action] {
        // Looked up on the press, so the button uses the instance the World has then and does
        // nothing when there is none. The parentheses are needed because a call binds tighter than
        // ->*.
        if (auto* backend = world->Instance<game::BackendManager>()) (backend->*action)();
    });
    return button;
}

// Makes a one-size field for both forms. `secret` only sets isPassword; the limit of 100
// characters is the same for names, e-mails and passwords.
InputField* Input(World& w, const std::string& name, GameObject* parent, Vec2 anchor, bool secret) {
    auto* input = Widget<InputField>(w, name, parent, anchor, {0, 0}, {300, 36});
    input->isPassword = secret;
    input->characterLimit = 100;
    return input;
}

}  // namespace

// Only stores the builder; no object exists until the registry runs it with a World. The Tuning
// parameter is unnamed because nothing here reads it.
void AddLogin(ContentRegistry& registry, const Tuning&) {
    registry.AddScene("Login", [](World& w) {
        const app::ClientSettings& settings = app::ClientSettingsOf(w);

        AddAdManager(w);
        GameObject* backendObject = w.CreateObject("BackendManager");
        auto* backend = backendObject->AddComponent<game::BackendManager>();
        // These settings are assigned after AddComponent returns, so code that runs while the
        // component is being added cannot count on them.
        backend->probeAddress = settings.probeUrl;
        backend->probeTimeout = settings.probeTimeout;
        backend->titleId = settings.titleId;
        backend->encryptID = settings.guestIdSuffix;
        backend->nameSegmentId = settings.displayNameSegmentId;
        backend->InfoRequestParams.getPlayerProfile = true;

        w.CreateObject("FBAuthentication")->AddComponent<game::FBAuthentication>();

        GameObject* canvas = w.CreateObject("LoginCanvas");
        canvas->AddComponent<Canvas>();
        backend->InternetStatus = Label(w, "InternetStatus", canvas, {0.5f, 0.95f}, {0, 0}, "", 18, {500, 30});

        // The anchors are 0.2 apart on a panel 320 high, which puts the button centres 64 apart
        // and leaves 20 between buttons 44 high. A fifth button needs a taller panel or closer
        // anchors.
        GameObject* options = Panel(w, "LoginOptions", canvas, {0.5f, 0.5f}, {400, 320}, Color{0, 0, 0, 0.4f}, true);
        LoginButton(w, "GuestLoginButton", options, {0.5f, 0.8f}, "Play as Guest", &game::BackendManager::Guestlogin);
        LoginButton(w, "FacebookLoginButton", options, {0.5f, 0.6f}, "Facebook", &game::BackendManager::FacebookLogin);
        LoginButton(w, "GoogleLoginButton", options, {0.5f, 0.4f}, "Google", &game::BackendManager::GoogleLogin);
        LoginButton(w, "EmailLoginButton", options, {0.5f, 0.2f}, "E-mail", &game::BackendManager::OpenEmailLogin);
        backend->LoginOptions = options;

        // The outer panel starts hidden, but inside it LoginPanel starts on and RegistrationPanel
        // off. Turning on this one object therefore brings up the e-mail login form, not both
        // forms over each other.
        GameObject* custom = Panel(w, "CustomLogin", canvas, {0.5f, 0.5f}, {460, 520}, Color{0, 0, 0, 0.6f}, false);
        backend->CustomLogin = custom;

        GameObject* loginPanel = Panel(w, "LoginPanel", custom, {0.5f, 0.5f}, {440, 500}, Color::Clear(), true);
        backend->LoginPanel = loginPanel;
        Label(w, "EmailIDLabel", loginPanel, {0.5f, 0.88f}, {0, 0}, "E-mail", 16);
        // LoginButton's actions take no arguments, so the component is given the field itself
        // rather than its text.
        backend->EmailID = Input(w, "EmailID", loginPanel, {0.5f, 0.8f}, false);
        Label(w, "PasswordLabel", loginPanel, {0.5f, 0.7f}, {0, 0}, "Password", 16);
        backend->Password = Input(w, "Password", loginPanel, {0.5f, 0.62f}, true);
        LoginButton(w, "EmailSubmitButton", loginPanel, {0.5f, 0.48f}, "Login", &game::BackendManager::EmailLogin);
        LoginButton(w, "OpenRegistrationButton", loginPanel, {0.5f, 0.36f}, "Register",
                    &game::BackendManager::OpenRegistration);
        LoginButton(w, "ForgotPasswordButton", loginPanel, {0.5f, 0.24f}, "Forgot password?",
                    &game::BackendManager::ForgotPassword);
        LoginButton(w, "LoginBackButton", loginPanel, {0.5f, 0.12f}, "Back", &game::BackendManager::BackToLoginOptions);

        GameObject* registration = Panel(w, "RegistrationPanel", custom, {0.5f, 0.5f}, {440, 500}, Color::Clear(), false);
        backend->RegistrationPanel = registration;
        backend->RegisterUsername = Input(w, "RegisterUsername", registration, {0.5f, 0.88f}, false);
        backend->RegisterEmailID = Input(w, "RegisterEmailID", registration, {0.5f, 0.78f}, false);
        backend->RegisterPassword = Input(w, "RegisterPassword", registration, {0.5f, 0.68f}, true);
        backend->ConfirmPassword = Input(w, "ConfirmPassword", registration, {0.5f, 0.58f}, true);
        LoginButton(w, "RegisterSubmitButton", registration, {0.5f, 0.44f}, "Register",
                    &game::BackendManager::EmailRegister);
        LoginButton(w, "RegisterBackButton", registration, {0.5f, 0.32f}, "Back",
                    &game::BackendManager::BackToLoginOptions);
        // The message label is a child of this red box, so showing or hiding the box covers both.
        // At 0.16 of 500 the box spans 55 to 105, clear of the Back button, which starts at 138.
        GameObject* mismatch = Panel(w, "Mismatch", registration, {0.5f, 0.16f}, {420, 50}, Color{0.6f, 0, 0, 0.8f}, false);
        backend->Mismatch = mismatch;
        backend->WrongFormat = Label(w, "WrongFormat", mismatch, {0.5f, 0.5f}, {0, 0}, "", 16, {400, 30});

        GameObject* loading = Panel(w, "LoadingScreen", canvas, {0.5f, 0.5f}, {1280, 720}, Color{0, 0, 0, 0.85f}, false);
        Label(w, "LoadingText", loading, {0.5f, 0.5f}, {0, 0}, "Loading...", 28);
        backend->LoadingScreen = loading;
    });
}

void AddAccountRows(ContentRegistry& registry) {
    // Each row's object carries its background first, so a list can place the row.
    registry.AddTemplate("FriendListing", [](World& w) {
        GameObject* row = w.CreateObject("FriendListing");
        auto* back = row->AddComponent<Image>();
        back->rect.size = {740, 24};
        back->color = Color{1, 1, 1, 0.06f};
        auto* entry = row->AddComponent<game::ListingEntry>();
        entry->playerNameText = Label(w, "PlayerNameText", row, {0.3f, 0.5f}, {0, 0}, "", 16, {400, 24});
        entry->status = Widget<Image>(w, "Status", row, {0.05f, 0.5f}, {0, 0}, {14, 14});
        entry->UnReadMSG = &Widget<Image>(w, "UnReadMSG", row, {0.55f, 0.5f}, {0, 0}, {10, 10})->gameObject();
        // The helper captures by reference because it is used only while the row is built. The
        // onClick action outlives that, so it copies `entry` and `action`. It reads
        // friendBackendID on the press, which lets the id be filled in after the template has
        // returned the row.
        auto rowButton = [&](const std::string& name, Vec2 anchor, const std::string& caption,
                             void (game::ListingEntry::*action)(const std::string&)) {
            auto* button = Widget<Button>(w, name, row, anchor, {0, 0}, {80, 22});
            button->gameObject().AddComponent<Image>()->rect = button->rect;
            Label(w, name + " Label", &button->gameObject(), {0.5f, 0.5f}, {0, 0}, caption, 14, {80, 22});
            button->onClick.push_back([entry, action] { (entry->*action)(entry->friendBackendID); });
            return &button->gameObject();
        };
        entry->InviteButton = rowButton("InviteButton", {0.72f, 0.5f}, "Invite", &game::ListingEntry::MatchInvite);
        entry->ChatButton = rowButton("ChatButton", {0.9f, 0.5f}, "Chat", &game::ListingEntry::FriendChat);
        return row;
    });
    registry.AddTemplate("LeaderboardListing", [](World& w) {
        GameObject* row = w.CreateObject("LeaderboardListing");
        auto* back = row->AddComponent<Image>();
        back->rect.size = {740, 16};
        back->color = Color{1, 1, 1, 0.04f};
        auto* listing = row->AddComponent<game::LeaderboardListing>();
        listing->highlight = Widget<Image>(w, "OwnRowMark", row, {0.5f, 0.5f}, {0, 0}, {740, 16});
        listing->highlight->color = Color{1, 0.8f, 0.2f, 0.25f};
        listing->highlight->gameObject().SetActive(false);
        // On a row 740 wide the columns do not overlap: the rank spans about 29 to 89, the name
        // 116 to 476 and the score 569 to 689. Check these when changing an anchor or a width.
        listing->rank = Label(w, "Rank", row, {0.08f, 0.5f}, {0, 0}, "", 14, {60, 16});
        listing->playerName = Label(w, "PlayerName", row, {0.4f, 0.5f}, {0, 0}, "", 14, {360, 16});
        listing->score = Label(w, "Score", row, {0.85f, 0.5f}, {0, 0}, "", 14, {120, 16});
        return row;
    });
}

}  // namespace vantrel::content
