#pragma once
// The login scene's wrapper of the Facebook sign-in service (platform::FacebookSignIn): it
// initialises the service and reports app activations, pauses the game's time while the
// service's own screens cover it, and runs one sign-in at a time for the backend component.
// A single instance per World, belonging to its scene. Main thread only.

#include <functional>
#include <memory>

#include "engine/component.h"
#include "platform/signin.h"

namespace vantrel::game {

class FBAuthentication : public Component {
public:
    /// The callbacks of the sign-in in progress; each runs at most once, then is forgotten.
    std::function<void(const platform::FacebookLoginResult&)> onLoginComplete;
    std::function<void()> onLoginFail;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    /// Asks the service to sign in with the read permissions "public_profile", "email" and
    /// "user_friends". A newer call replaces the callbacks of an older one still open. Without
    /// a Facebook service the failure callback runs at once.
    void FBLogin(std::function<void(const platform::FacebookLoginResult&)> onComplete,
                 std::function<void()> onFail);
    /// Whether the service holds a signed-in session (false without a service).
    bool isLoggedIn() const;

    /// The service's sign-in answer: the completion callback when a session is now signed in,
    /// else the failure callback.
    void AuthCallback(const platform::FacebookLoginResult& result);
    /// The service's initialisation finished.
    void InitCallback(bool success);

private:
    platform::FacebookSignIn* Service() const;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace vantrel::game
