#pragma once
// Simulated Facebook sign-in and Google game-services sign-in. They behave like the vendors'
// services as the game sees them: asynchronous sign-in screens that the player can accept or
// decline, a provider session, and credentials (access token, server authorization code) that
// the backend verifies. Credentials are signed tokens (identity_token.h), so the backend can
// check them without a round trip to a vendor.
//
// Tests choose the signed-in account, the next outcome and a delay. Callbacks are posted to the
// MainThreadQueue given at construction (which must outlive the stand-in), after `delay` of real
// time (0: posted at once); callbacks still queued when the stand-in is destroyed do not run.
// The signer must outlive the stand-in. Calls are thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "platform/signin.h"
#include "services/device/delayed_poster.h"
#include "services/device/identity_token.h"

namespace vantrel::device {

/// What the player does on the next sign-in screens.
enum class SignInOutcome { Accept, Decline, Fail };

/// Unix seconds now; the stand-ins use the system clock unless a test gives its own.
using UnixClock = std::function<std::int64_t()>;
std::int64_t SystemUnixSeconds();

struct ProviderAccount {
    std::string userId = "1000000000000001";  // the provider's user id (1 to 128 characters)
    std::string name = "Vantrel Player";
    std::string email;
};

struct FacebookStandInSettings {
    ProviderAccount account;
    std::chrono::seconds tokenLifetime = std::chrono::hours(24 * 60);  // long-lived tokens
    std::chrono::milliseconds delay{0};
    bool initSucceeds = true;
};

class FacebookStandIn final : public platform::FacebookSignIn {
  public:
    /// `signer` must outlive the stand-in.
    FacebookStandIn(platform::MainThreadQueue& queue, const IdentityTokenSigner& signer,
                    FacebookStandInSettings settings = {}, UnixClock clock = {});

    bool IsInitialized() const override;
    void Init(std::function<void(bool success)> onInitComplete,
              std::function<void(bool isGameShown)> onHideGame) override;
    void ActivateApp() override;
    bool IsLoggedIn() const override;
    void LogInWithReadPermissions(
        const std::vector<std::string>& permissions,
        std::function<void(const platform::FacebookLoginResult&)> onResult) override;
    platform::FacebookAccessToken CurrentAccessToken() const override;
    void LogOut() override;

    // Controls for tests and for the game's settings.
    void SetNextOutcome(SignInOutcome outcome);  // stays in force until changed
    void SetAccount(const ProviderAccount& account);
    void SetDelay(std::chrono::milliseconds delay);
    int ActivationCount() const;

  private:
    struct State {
        const IdentityTokenSigner* signer = nullptr;
        UnixClock clock;
        std::mutex mutex;
        FacebookStandInSettings settings;
        SignInOutcome outcome = SignInOutcome::Accept;
        bool initialized = false;
        int activations = 0;
        std::function<void(bool)> onHideGame;
        platform::FacebookAccessToken token;
    };

    platform::MainThreadQueue& queue_;
    // Posted tasks hold the state weakly: a task that runs after the stand-in is gone does nothing.
    std::shared_ptr<State> state_;
    std::unique_ptr<DelayedPoster> poster_;
};

struct GoogleStandInSettings {
    ProviderAccount account{"g-1000000000000001", "Vantrel Player", ""};
    std::chrono::seconds codeLifetime = std::chrono::minutes(5);  // server codes are short-lived
    std::chrono::milliseconds delay{0};
};

class GoogleStandIn final : public platform::GoogleSignIn {
  public:
    GoogleStandIn(platform::MainThreadQueue& queue, const IdentityTokenSigner& signer,
                  GoogleStandInSettings settings = {}, UnixClock clock = {});

    void Configure(const platform::GoogleSignInConfig& config) override;
    void Activate() override;
    void Authenticate(std::function<void(bool success)> onDone) override;
    bool IsAuthenticated() const override;
    std::string GetServerAuthCode() const override;
    void SignOut() override;

    void SetNextOutcome(SignInOutcome outcome);
    void SetAccount(const ProviderAccount& account);
    void SetDelay(std::chrono::milliseconds delay);
    bool IsActive() const;
    platform::GoogleSignInConfig Config() const;

  private:
    struct State {
        const IdentityTokenSigner* signer = nullptr;
        UnixClock clock;
        std::mutex mutex;
        GoogleStandInSettings settings;
        platform::GoogleSignInConfig config;
        SignInOutcome outcome = SignInOutcome::Accept;
        bool active = false;
        bool authenticated = false;
        std::string serverAuthCode;
    };

    platform::MainThreadQueue& queue_;
    std::shared_ptr<State> state_;
    std::unique_ptr<DelayedPoster> poster_;
};

}  // namespace vantrel::device
