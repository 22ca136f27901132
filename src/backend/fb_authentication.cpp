/*
 * Connects the game to the Facebook sign-in service, which it asks the world for each time and
 * which may be absent on a device. On start the service is initialised, or just activated if that
 * was done before. A login stores the caller's two callbacks, starts the request, and ends in
 * AuthCallback, which calls at most one of them and clears both. Callbacks given to the service
 * hold a weak reference to life_, so an answer that comes after this object is gone does nothing.
 */
#include "backend/fb_authentication.h"

#include <memory>

#include "app/single_instance.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
constexpr const char* kLog = "facebook";
}

platform::FacebookSignIn* FBAuthentication::Service() const {
    return world().Service<platform::FacebookSignIn>();
}

void FBAuthentication::Awake() {
    app::RegisterSingleInstance(this);
}

void FBAuthentication::OnDestroy() { world().ClearInstance(this); }

void FBAuthentication::Start() {
    auto* fb = Service();
    if (!fb) {
        world().log().Warning(kLog, "no Facebook sign-in service on this device");
        return;
    }
    if (fb->IsInitialized()) {
        fb->ActivateApp();
        return;
    }
    // The service keeps these callbacks past this scene: they check that we still exist.
    std::weak_ptr<char> alive = life_;
    fb->Init(
        [this, alive](bool success) {
            if (!alive.expired()) InitCallback(success);
        },
        [this, alive](bool isGameShown) {
            // A time scale of 0 halts scaled game time while the game is hidden, and 1 sets it
            // running again.
            if (!alive.expired()) world().time().timeScale = isGameShown ? 1.0f : 0.0f;
        });
}

void FBAuthentication::InitCallback(bool success) {
    if (!success) {
        world().log().Error(kLog, "Failed to Initialize the Facebook SDK");
        return;
    }
    if (auto* fb = Service()) fb->ActivateApp();
}

void FBAuthentication::FBLogin(std::function<void(const platform::FacebookLoginResult&)> onComplete,
                               std::function<void()> onFail) {
    // Stored before the request, since AuthCallback takes them from these fields and the branch
    // without a service calls it at once. A second login replaces callbacks still waiting.
    onLoginComplete = std::move(onComplete);
    onLoginFail = std::move(onFail);
    auto* fb = Service();
    if (!fb) {
        world().log().Error(kLog, "no Facebook sign-in service on this device");
        // With no service isLoggedIn returns false, so this takes the ordinary failure path and
        // the callbacks are cleared there.
        AuthCallback(platform::FacebookLoginResult{false, "no Facebook sign-in service", {}});
        return;
    }
    std::weak_ptr<char> alive = life_;
    fb->LogInWithReadPermissions({"public_profile", "email", "user_friends"},
                                 [this, alive](const platform::FacebookLoginResult& result) {
                                     if (!alive.expired()) AuthCallback(result);
                                 });
}

bool FBAuthentication::isLoggedIn() const {
    auto* fb = Service();
    return fb && fb->IsLoggedIn();
}

void FBAuthentication::AuthCallback(const platform::FacebookLoginResult& result) {
    // The service's own state decides, not the result, which on failure only supplies the wording
    // of the log.
    if (!isLoggedIn()) {
        world().log().Log(kLog, result.cancelled ? "User cancelled login"
                                                 : "Facebook login failed: " + result.error);
        // The callback is moved out and both fields are emptied before the call, so it can start a
        // new login without its fresh callbacks being wiped afterwards.
        auto fail = std::exchange(onLoginFail, nullptr);
        onLoginComplete = nullptr;
        if (fail) fail();
        return;
    }
    world().log().Log(kLog, "Facebook login succeeded for user " + result.accessToken.userId);
    auto complete = std::exchange(onLoginComplete, nullptr);
    onLoginFail = nullptr;
    if (complete) complete(result);
}

}  // namespace vantrel::game
