#pragma once
// The outside identity providers as the game sees them: the Facebook sign-in and the Google
// game-services sign-in. Both hand the game a credential (a Facebook access token, a Google
// server authorization code) that the game passes to the backend's logins; the backend checks
// it with the provider, so a player cannot log in as somebody else by naming them.
//
// Threading: calls are made on the game's main thread and return at once; every callback runs
// later, posted to the MainThreadQueue the service was built with. Empty callbacks are allowed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::platform {

struct FacebookAccessToken {
    std::string tokenString;  // empty: no token. A secret: never log it
    std::string userId;       // the Facebook user id
    std::int64_t expiresAtUnixSeconds = 0;
    std::vector<std::string> permissions;
};

struct FacebookLoginResult {
    bool cancelled = false;           // the player declined
    std::string error;                // empty: no error
    FacebookAccessToken accessToken;  // set when the sign-in succeeded
};

class FacebookSignIn {
  public:
    virtual ~FacebookSignIn() = default;

    virtual bool IsInitialized() const = 0;
    /// onInitComplete(success) follows. onHideGame(isGameShown) runs whenever the provider's
    /// own screens cover (false) or uncover (true) the game.
    virtual void Init(std::function<void(bool success)> onInitComplete,
                      std::function<void(bool isGameShown)> onHideGame) = 0;
    /// Reports an app activation; ignored before Init has succeeded.
    virtual void ActivateApp() = 0;
    /// Whether the provider holds a signed-in session (a token that has not expired).
    virtual bool IsLoggedIn() const = 0;
    /// Shows the provider's sign-in; the callback gets the outcome. Fails at once (posted) when
    /// the service is not initialised.
    virtual void LogInWithReadPermissions(
        const std::vector<std::string>& permissions,
        std::function<void(const FacebookLoginResult&)> onResult) = 0;
    /// The current session's token; tokenString empty when not signed in.
    virtual FacebookAccessToken CurrentAccessToken() const = 0;
    virtual void LogOut() = 0;
};

struct GoogleSignInConfig {
    bool requestServerAuthCode = false;  // the game asks for one: the backend login needs it
    bool forceRefresh = false;
    std::vector<std::string> scopes;  // e.g. {"profile"}
    bool enableDebugLog = false;
};

class GoogleSignIn {
  public:
    virtual ~GoogleSignIn() = default;

    virtual void Configure(const GoogleSignInConfig& config) = 0;
    /// Makes this the platform's social sign-in.
    virtual void Activate() = 0;
    /// Signs the local user in; onDone(success) follows. On success GetServerAuthCode() holds
    /// a fresh, short-lived code when the configuration asked for one.
    virtual void Authenticate(std::function<void(bool success)> onDone) = 0;
    virtual bool IsAuthenticated() const = 0;
    /// The code of the last successful authentication; empty before. A secret: never log it.
    virtual std::string GetServerAuthCode() const = 0;
    virtual void SignOut() = 0;
};

}  // namespace vantrel::platform
