#include "services/device/sign_in_standins.h"

namespace vantrel::device {

std::int64_t SystemUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Facebook ----------------------------------------------------------------------------------

FacebookStandIn::FacebookStandIn(platform::MainThreadQueue& queue,
                                 const IdentityTokenSigner& signer,
                                 FacebookStandInSettings settings, UnixClock clock)
    : queue_(queue),
      state_(std::make_shared<State>()),
      poster_(std::make_unique<DelayedPoster>(queue)) {
    // Only a pointer is kept, so the signer must outlive this object.
    state_->signer = &signer;
    // An empty clock falls back to system time. The clock is called with the state's mutex held,
    // so it should not call back into this object.
    state_->clock = clock ? std::move(clock) : UnixClock(SystemUnixSeconds);
    state_->settings = std::move(settings);
}

bool FacebookStandIn::IsInitialized() const {
    std::lock_guard lock(state_->mutex);
    return state_->initialized;
}

void FacebookStandIn::Init(std::function<void(bool success)> onInitComplete,
                           std::function<void(bool isGameShown)> onHideGame) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(state_->mutex);
        // Stored at once, before the delay, and replaced by every Init call. Logins started from
        // now on use this handler.
        state_->onHideGame = std::move(onHideGame);
        delay = state_->settings.delay;
    }
    std::weak_ptr<State> weak = state_;
    poster_->Post(delay, [weak, onInitComplete = std::move(onInitComplete)] {
        const auto state = weak.lock();
        if (!state) return;
        bool success;
        {
            std::lock_guard lock(state->mutex);
            success = state->settings.initSucceeds;
            // Once initialised, the state stays so: a later Init that fails reports false to its
            // callback but does not undo the earlier success.
            state->initialized = state->initialized || success;
        }
        if (onInitComplete) onInitComplete(success);
    });
}

void FacebookStandIn::ActivateApp() {
    std::lock_guard lock(state_->mutex);
    // Calls made before a successful Init are not counted.
    if (state_->initialized) ++state_->activations;
}

bool FacebookStandIn::IsLoggedIn() const {
    std::lock_guard lock(state_->mutex);
    // The expiry second itself is already outside: with expiry at 1000, the player is logged in at
    // 999 and not at 1000.
    return !state_->token.tokenString.empty() &&
           state_->clock() < state_->token.expiresAtUnixSeconds;
}

void FacebookStandIn::LogInWithReadPermissions(
    const std::vector<std::string>& permissions,
    std::function<void(const platform::FacebookLoginResult&)> onResult) {
    std::function<void(bool)> onHide;
    std::chrono::milliseconds delay;
    bool initialized;
    {
        // The hide handler is copied once, so the covering and uncovering calls of one login go to
        // the same function even if Init replaces it in between.
        std::lock_guard lock(state_->mutex);
        onHide = state_->onHideGame;
        delay = state_->settings.delay;
        initialized = state_->initialized;
    }
    if (!initialized) {
        // This refusal skips the delay and the hide handler, and still answers through the queue
        // rather than from inside the call.
        queue_.Post([onResult = std::move(onResult)] {
            platform::FacebookLoginResult result;
            result.error = "Facebook sign-in is not initialised";
            if (onResult) onResult(result);
        });
        return;
    }
    // The provider's screens cover the game until the player has answered.
    if (onHide) queue_.Post([onHide] { onHide(false); });
    std::weak_ptr<State> weak = state_;
    poster_->Post(delay, [weak, permissions, onHide, onResult = std::move(onResult)] {
        const auto state = weak.lock();
        if (!state) return;
        platform::FacebookLoginResult result;
        {
            std::lock_guard lock(state->mutex);
            // Outcome and account are read when the task runs, so a change made during the delay
            // still applies. Declining or failing leaves an earlier token in place.
            switch (state->outcome) {
                case SignInOutcome::Accept: {
                    IdentityClaims claims;
                    claims.provider = IdentityProvider::Facebook;
                    claims.subject = state->settings.account.userId;
                    claims.name = state->settings.account.name;
                    claims.email = state->settings.account.email;
                    claims.issuedAt = state->clock();
                    // The lifetime's count is added to the clock's seconds: issued at 1000 with a
                    // count of 3600, the token expires at 4600. The same value goes into the
                    // signed claims and the access token, so both sides agree on the expiry.
                    claims.expiresAt = claims.issuedAt + state->settings.tokenLifetime.count();
                    state->token.tokenString = state->signer->Issue(claims);
                    state->token.userId = claims.subject;
                    state->token.expiresAtUnixSeconds = claims.expiresAt;
                    state->token.permissions = permissions;
                    result.accessToken = state->token;
                    break;
                }
                case SignInOutcome::Decline:
                    result.cancelled = true;
                    break;
                case SignInOutcome::Fail:
                    result.error = "Facebook sign-in failed";
                    break;
            }
        }
        // The game is uncovered before the result arrives, and both calls run without the lock so
        // that they may use this object again.
        if (onHide) onHide(true);
        if (onResult) onResult(result);
    });
}

// Uses the same expiry limit as IsLoggedIn. An expired token is hidden behind an empty one, not
// erased from the state.
platform::FacebookAccessToken FacebookStandIn::CurrentAccessToken() const {
    std::lock_guard lock(state_->mutex);
    if (state_->token.tokenString.empty() ||
        state_->clock() >= state_->token.expiresAtUnixSeconds) {
        return {};
    }
    return state_->token;
}

// Drops only the session; initialisation, account and activation count remain. A login still
// waiting out its delay can set a new token afterwards.
void FacebookStandIn::LogOut() {
    std::lock_guard lock(state_->mutex);
    state_->token = {};
}

// The outcome is not reset after use, so it holds for each following login until it is set again.
void FacebookStandIn::SetNextOutcome(SignInOutcome outcome) {
    std::lock_guard lock(state_->mutex);
    state_->outcome = outcome;
}

void FacebookStandIn::SetAccount(const ProviderAccount& account) {
    std::lock_guard lock(state_->mutex);
    state_->settings.account = account;
}

// Calls already waiting keep the delay they were started with.
void FacebookStandIn::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->settings.delay = delay;
}

int FacebookStandIn::ActivationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->activations;
}

// Google ------------------------------------------------------------------------------------

GoogleStandIn::GoogleStandIn(platform::MainThreadQueue& queue, const IdentityTokenSigner& signer,
                             GoogleStandInSettings settings, UnixClock clock)
    : queue_(queue),
      state_(std::make_shared<State>()),
      poster_(std::make_unique<DelayedPoster>(queue)) {
    state_->signer = &signer;
    state_->clock = clock ? std::move(clock) : UnixClock(SystemUnixSeconds);
    state_->settings = std::move(settings);
}

void GoogleStandIn::Configure(const platform::GoogleSignInConfig& config) {
    std::lock_guard lock(state_->mutex);
    state_->config = config;
}

// Sets a flag that IsActive reports; Authenticate does not consult it.
void GoogleStandIn::Activate() {
    std::lock_guard lock(state_->mutex);
    state_->active = true;
}

// Decline and Fail both answer false here and leave an earlier sign-in and its code as they were.
// Outcome, account and config are read when the task runs, not when it is queued.
void GoogleStandIn::Authenticate(std::function<void(bool success)> onDone) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(state_->mutex);
        delay = state_->settings.delay;
    }
    std::weak_ptr<State> weak = state_;
    poster_->Post(delay, [weak, onDone = std::move(onDone)] {
        const auto state = weak.lock();
        if (!state) return;
        bool success = false;
        {
            std::lock_guard lock(state->mutex);
            if (state->outcome == SignInOutcome::Accept) {
                success = true;
                state->authenticated = true;
                // The old code goes first, so that a sign-in without a requested code does not
                // keep one from an earlier sign-in.
                state->serverAuthCode.clear();
                if (state->config.requestServerAuthCode) {
                    IdentityClaims claims;
                    claims.provider = IdentityProvider::Google;
                    claims.subject = state->settings.account.userId;
                    claims.name = state->settings.account.name;
                    claims.email = state->settings.account.email;
                    claims.issuedAt = state->clock();
                    claims.expiresAt = claims.issuedAt + state->settings.codeLifetime.count();
                    // The code is an identity token with Google as its issuer, which lets
                    // IdentityTokenSigner::Verify check it like any other.
                    state->serverAuthCode = state->signer->Issue(claims);
                }
            }
        }
        if (onDone) onDone(success);
    });
}

bool GoogleStandIn::IsAuthenticated() const {
    std::lock_guard lock(state_->mutex);
    return state_->authenticated;
}

// Empty when no code was requested or after SignOut. Reading does not use the code up, and its
// expiry is not checked here.
std::string GoogleStandIn::GetServerAuthCode() const {
    std::lock_guard lock(state_->mutex);
    return state_->serverAuthCode;
}

// Flag and code are cleared under one lock, so no caller finds a code left over from a session
// that has ended.
void GoogleStandIn::SignOut() {
    std::lock_guard lock(state_->mutex);
    state_->authenticated = false;
    state_->serverAuthCode.clear();
}

// As with Facebook, the outcome stays in force until it is changed.
void GoogleStandIn::SetNextOutcome(SignInOutcome outcome) {
    std::lock_guard lock(state_->mutex);
    state_->outcome = outcome;
}

void GoogleStandIn::SetAccount(const ProviderAccount& account) {
    std::lock_guard lock(state_->mutex);
    state_->settings.account = account;
}

void GoogleStandIn::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->settings.delay = delay;
}

bool GoogleStandIn::IsActive() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

platform::GoogleSignInConfig GoogleStandIn::Config() const {
    std::lock_guard lock(state_->mutex);
    return state_->config;
}

}  // namespace vantrel::device
