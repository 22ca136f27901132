// The backend core: sessions, logins, registration, linking, profiles, user data and title data.
// Coins and cloud functions are in backend_core_economy.cpp; friends, leaderboards, segments
// and push in backend_core_social.cpp.

#include "services/backend/backend_core.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <set>

#include "services/backend/sql.h"
#include "services/device/identity_token.h"

namespace vantrel::backend {

using platform::LoginResult;

namespace {

// Counted in code points, and shared by custom ids and Android device ids. The error texts spell
// out the limit of 100, so change them together with it.
constexpr std::size_t kMaxCustomIdChars = 100;
// Checked before a ticket is hashed, so an oversized one costs neither a hash nor a store lookup.
constexpr std::size_t kMaxTicketChars = 128;
constexpr std::size_t kMaxPlayerIdChars = 64;
// Applies to registration alone. A login accepts shorter passwords for checking, so raising this
// minimum does not lock out accounts that already exist.
constexpr std::size_t kMinPasswordBytes = 6;
constexpr std::size_t kMaxPasswordBytes = 100;
constexpr std::size_t kMaxTokenChars = 4096;
// How often RegisterUser draws a new player id when the store reports that the drawn one is taken.
constexpr int kPlayerIdAttempts = 3;
// Password hashing is slow on purpose, so this caps how many requests may do it at once. With 4
// slots, six simultaneous password logins mean four hashing and two waiting.
constexpr std::ptrdiff_t kConcurrentHashes = 4;
// The one user-data key with rules of its own; UpdateUserData enforces them. The error texts there
// repeat this name literally.
constexpr const char* kReferralsKey = "Referrals";

/// The number of UTF-8 code points, or npos when `text` is not valid UTF-8.
std::size_t Utf8Length(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        // The lead byte tells how many continuation bytes follow. 0xC3 shifted right by 5 is 0x6,
        // so one follows; 0xE2 shifted by 4 is 0xe, so two; 0xF0 shifted by 3 is 0x1e, so three. A
        // stray continuation byte such as 0xA9 matches none of these and makes the text invalid.
        if (lead < 0x80)
            extra = 0;
        else if ((lead >> 5) == 0x6)
            extra = 1;
        else if ((lead >> 4) == 0xe)
            extra = 2;
        else if ((lead >> 3) == 0x1e)
            extra = 3;
        else
            return std::string_view::npos;
        // Stops a sequence cut off by the end of the text before the loop below reads past it. For
        // a lone 0xC3, i is 0, extra is 1 and the size is 1, so 1 >= 1 refuses it.
        if (i + extra >= text.size() && extra > 0) return std::string_view::npos;
        for (std::size_t k = 1; k <= extra; ++k) {
            // A continuation byte has 10 as its top two bits: 0xA9 shifted right by 6 is 0x2. The
            // cast matters because a plain char may be signed, and the shift would then give a
            // negative number.
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return std::string_view::npos;
        }
        // Steps over the lead byte and its continuation bytes together, so a sequence of three
        // bytes adds one to the count.
        i += extra + 1;
        ++count;
    }
    return count;
}

}  // namespace

namespace core_detail {

// The limits count code points, not bytes, so 25 accented letters pass a maximum of 25 although
// they take 50 bytes. Empty text has length 0 and passes only when minChars is 0.
bool IsPrintableText(std::string_view text, std::size_t minChars, std::size_t maxChars) {
    for (const char c : text) {
        // Control characters below 0x20, which include NUL and line breaks, and DEL are refused.
        // Through the unsigned cast the bytes of a multi-byte character are 0x80 or more, so none
        // of them is mistaken for a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    const std::size_t length = Utf8Length(text);
    return length != std::string_view::npos && length >= minChars && length <= maxChars;
}

// Besides the length it requires something other than a space: three spaces are printable but are
// refused as a name. Spaces around other characters are kept and count towards the 25.
bool IsValidDisplayName(std::string_view name) {
    return IsPrintableText(name, 1, 25) && name.find_first_not_of(' ') != std::string_view::npos;
}

// A check of form, not of whether the address exists. There must be exactly one @ with at least
// one byte on both sides, so "a@b" is the shortest that passes: size 3 and @ at index 1.
bool IsValidEmail(std::string_view email) {
    if (email.size() < 3 || email.size() > 254) return false;
    const auto at = email.find('@');
    // Since the size is at least 3 here, the sums with at cannot overflow. The npos test must come
    // first, because npos + 1 wraps round to 0.
    if (at == std::string_view::npos || at == 0 || at + 1 == email.size() ||
        email.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    for (const char c : email) {
        const auto byte = static_cast<unsigned char>(c);
        // Space is 0x20 and is refused along with the control characters. Bytes from 0x80 upwards
        // pass, without a check that they form valid UTF-8.
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// The allowed characters are ASCII, so size() in bytes equals the number of characters.
bool IsValidUsername(std::string_view username) {
    if (username.size() < 3 || username.size() > 20) return false;
    for (const char c : username) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Works on a copy and does not depend on the locale. Bytes of non-ASCII characters stay as they
// are, so UTF-8 text remains intact, but accented capitals are not lowered. The e-mail and
// user-name keys are built with it, so a change here would no longer match keys stored earlier.
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Copies only what a profile shows. The player's e-mail address, user name and ban data stay
// behind, which matters because GetPlayerProfile also answers for other players.
platform::PlayerProfile ToProfile(const PlayerRow& row) {
    platform::PlayerProfile profile;
    profile.playerId = row.playerId;
    profile.displayName = row.displayName;
    profile.created = FormatIso8601(row.createdAt);
    profile.lastLogin = FormatIso8601(row.lastLoginAt);
    return profile;
}

}  // namespace core_detail

using namespace core_detail;

// Wall-clock time, which can be stored and formatted as a date. It may jump when the system clock
// is set, so it is not fit for measuring durations.
std::int64_t SystemClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string FormatIso8601(std::int64_t unixMs) {
    // The division drops the milliseconds: 1999 gives the same text as 1000, one second past the
    // epoch.
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    // The _r form fills the caller's struct. Plain gmtime may return a shared static buffer that
    // concurrent requests would overwrite.
    gmtime_r(&seconds, &utc);
    // A four-digit year gives 20 characters and the closing NUL, so 32 bytes leave room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Missing dependencies get defaults: the system clock, a log sink to stderr and a Metrics object
// owned here. The identity checker may stay null, and provider logins are then refused. Members
// are initialised in the order the class declares them, so settings_ must be declared before
// hasher_ and ownMetrics_ before metrics_, because the later ones read the earlier ones.
BackendCore::BackendCore(Store& store, BackendSettings settings, CoreDependencies dependencies)
    : store_(store),
      settings_(std::move(settings)),
      identity_(dependencies.identity),
      push_(dependencies.push),
      clock_(dependencies.clock ? std::move(dependencies.clock) : Clock(SystemClockMs)),
      log_(dependencies.log ? std::move(dependencies.log) : StderrLogSink()),
      ownMetrics_(dependencies.metrics ? nullptr : std::make_unique<Metrics>()),
      metrics_(dependencies.metrics ? dependencies.metrics : ownMetrics_.get()),
      hasher_(settings_.passwordCost),
      hashSlots_(kConcurrentHashes) {}

void BackendCore::Log(LogLevel level, std::string_view category, const std::string& text) const {
    log_(level, category, text);
}

// Faults are logged as errors, whereas calls turned down by Refuse are logged as warnings, so the
// level separates trouble in the service from rejected requests.
void BackendCore::LogFault(std::string_view route, const std::string& detail) const {
    Log(LogLevel::Error, "fault", std::string(route) + ": " + detail);
}

// Logs the refusal and hands the same error back, so a caller can log and return in one statement.
// The player id is empty when the player is not known yet, as during a login. The error's message
// goes into the log as well as to the client, so it must hold nothing that belongs in neither.
BackendError BackendCore::Refuse(std::string_view category, const std::string& playerId,
                                 BackendError error) const {
    Log(LogLevel::Warning, category,
        "refused " + error.errorName + (playerId.empty() ? "" : " for player " + playerId) + ": " +
            error.errorMessage);
    return error;
}

std::string BackendCore::HashPassword(std::string_view password) {
    // Blocks until one of the kConcurrentHashes slots is free. HashPassword and VerifyPassword
    // draw on the same slots, so registrations and logins share one limit. Do not call one while
    // holding a slot for the other: if enough threads did so, they would wait for one another.
    hashSlots_.acquire();
    std::string hash = hasher_.Hash(password);
    hashSlots_.release();
    return hash;
}

bool BackendCore::VerifyPassword(std::string_view password, const std::string& hash) {
    hashSlots_.acquire();
    const bool ok = hasher_.Verify(password, hash);
    hashSlots_.release();
    return ok;
}

// Sessions ----------------------------------------------------------------------------------

Result<std::string> BackendCore::AuthenticateTicket(const std::string& ticket) {
    // Refuses tickets that cannot be valid before any hashing or store access.
    if (ticket.empty() || ticket.size() > kMaxTicketChars) {
        return MakeError(BackendErrorCode::NotAuthenticated,
                         "A session ticket is required; log in first");
    }
    // The store is asked for the ticket's hash, the same form SessionFor hands over when a session
    // is opened. Both places must use the same function, or no session would be found.
    auto session = store_.FindSession(TicketHash(ticket), Now());
    // Two levels of failure: an error in the result means the lookup itself failed and is passed
    // on, while an empty value means that no live session has this ticket. Merging them would tell
    // a client to log in again whenever the store has trouble.
    if (!session) return session.Error();
    if (!session.Value()) {
        return MakeError(BackendErrorCode::NotAuthenticated,
                         "The session ticket is unknown or expired");
    }
    return *session.Value();
}

// AuthenticateTicket plus a log line with the peer address. Methods that need a player call this
// first and use the returned id, not one from the request, as the identity of the caller.
Result<std::string> BackendCore::Authenticate(const CallContext& context) {
    auto player = AuthenticateTicket(context.sessionTicket);
    // Only refused tickets are logged here. A store error is returned unchanged, without being
    // reported as a bad session.
    if (!player && player.Error().code == BackendErrorCode::NotAuthenticated) {
        Log(LogLevel::Warning, "session",
            "refused a call from " + context.peerAddress + ": " + player.Error().errorMessage);
    }
    return player;
}

// The ticket must still be valid, so logging out with an unknown or expired ticket is an error
// rather than a silent success. Just the session of this ticket is named for deletion.
Result<platform::EmptyResult> BackendCore::Logout(const CallContext& context) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    auto deleted = store_.DeleteSession(TicketHash(context.sessionTicket));
    if (!deleted) return deleted.Error();
    return platform::EmptyResult{};
}

// Logins ------------------------------------------------------------------------------------

std::optional<BackendError> BackendCore::CheckTitle(const std::string& titleId) const {
    // An exact, case-sensitive comparison. The login methods and RegisterUser make this test
    // first, so a request for another title costs no store access.
    if (titleId != settings_.titleId) {
        return MakeError(BackendErrorCode::InvalidTitleId,
                         "This service does not serve that title");
    }
    return std::nullopt;
}

// Counts the attempts recorded under the key since the start of the window. With a limit of 5 and
// a window of 900 seconds, it counts from now - 900000 ms, and once five are found the next
// request is refused. A limit of 0 refuses everything.
bool BackendCore::Throttled(const std::string& key, int limit, std::int64_t windowSeconds) {
    auto count = store_.CountLoginFailures(key, Now() - windowSeconds * 1000);
    if (!count) {
        Log(LogLevel::Warning, "login", "cannot count attempts: " + count.Error().errorMessage);
        // When the count cannot be read the answer is yes. Logins and registrations are then
        // refused rather than let through unlimited.
        return true;
    }
    return count.Value() >= limit;
}

// Adds one entry at the current time. A failure to record is logged and otherwise ignored, so the
// client still gets the answer to its own request. Despite the store call's name, RegisterUser
// also records registrations this way.
void BackendCore::RecordAttempt(const std::string& key) {
    if (auto recorded = store_.RecordLoginFailure(key, Now()); !recorded) {
        Log(LogLevel::Warning, "login", "cannot record an attempt: " + recorded.Error().errorMessage);
    }
}

Result<RetentionReport> BackendCore::RunRetention() {
    // Read once so that the cutoffs below and lastRetention_ refer to the same moment.
    const std::int64_t now = Now();
    RetentionRules rules;
    rules.now = now;
    rules.eventsBefore = now - settings_.playerLimits.eventRetentionDays * 24 * 3600 * 1000;
    // Failed logins and registrations are recorded through the same store call, so the longer
    // window decides. With windows of 900 and 3600 seconds, entries are kept for 3600; using 900
    // would drop registrations that Throttled still has to count.
    rules.loginFailuresBefore =
        now - std::max(settings_.loginLimits.windowSeconds,
                       settings_.registrationLimits.windowSeconds) *
                  1000;
    // Spends must outlive the refund window, since this cutoff is what marks them as past
    // refunding.
    rules.spendsBefore = now - settings_.refundWindowSeconds * 1000;
    auto report = store_.RunRetention(rules);
    if (!report) {
        Log(LogLevel::Warning, "retention", "failed: " + report.Error().errorMessage);
        return report;
    }
    // Set after a successful run only, so a failed one leaves the time of the last success in
    // place.
    lastRetention_.store(now);
    // A run that removed nothing stays out of the log.
    if (report->sessions + report->events + report->loginFailures + report->spends > 0) {
        Log(LogLevel::Info, "retention",
            "removed " + std::to_string(report->sessions) + " expired sessions, " +
                std::to_string(report->events) + " old events, " +
                std::to_string(report->loginFailures) + " old failed logins, " +
                std::to_string(report->spends) + " spends past refunding");
    }
    return report;
}

// Returns an error when the peer address has used up its failures, and nothing when the login may
// go on. The way appears in the message but not in the key, so custom id, provider and e-mail
// logins from one address share a single counter.
std::optional<BackendError> BackendCore::CheckAddressThrottle(const CallContext& context,
                                                              std::string_view way) {
    if (!Throttled("address:" + context.peerAddress, settings_.loginLimits.maxFailuresPerAddress,
                   settings_.loginLimits.windowSeconds)) {
        return std::nullopt;
    }
    return Refuse("login", "",
                  MakeError(BackendErrorCode::TooManyAttempts,
                            "Too many failed logins from " + context.peerAddress + " (" +
                                std::string(way) + "); try again later"));
}

// Pairs the ticket's hash with its expiry time; the ticket itself goes to the client. The lifetime
// is in seconds and the clock in milliseconds, so a lifetime of 3600 expires at now + 3600000.
NewSession BackendCore::SessionFor(const std::string& ticket, std::int64_t now) const {
    return NewSession{TicketHash(ticket), now + settings_.sessionLifetimeSeconds * 1000};
}

// The common last step of the login methods and of RegisterUser. By now the store has looked up or
// created the player and been given the session; this turns its answer into the client's result
// and adds the extra data the client asked for.
Result<LoginResult> BackendCore::FinishLogin(const IdentityLogin& login, const std::string& ticket,
                                             const platform::PlayerInfoRequest& info) {
    const std::string& playerId = login.playerId;
    // Tested before sessionOpened, so a banned player is told about the ban and its reason instead
    // of getting an internal error. The ticket is not handed out on this path.
    if (login.player.bannedAt > 0) {
        return Refuse("login", playerId,
                      MakeError(BackendErrorCode::NotAuthorized,
                                "This account is banned" +
                                    (login.player.banReason.empty()
                                         ? std::string()
                                         : ": " + login.player.banReason)));
    }
    // Guards the promise that a returned ticket belongs to a session. Without it the client would
    // seem logged in and then fail on its next call.
    if (!login.sessionOpened) {
        return MakeError(BackendErrorCode::InternalError, "The login opened no session");
    }
    LoginResult result;
    result.playerId = playerId;
    result.newlyCreated = login.created;
    result.sessionTicket = ticket;
    // The time of the login before this one, so a client can tell how long the player was away. It
    // is empty when there is none.
    result.lastLoginTime = login.previousLoginAt > 0 ? FormatIso8601(login.previousLoginAt) : "";

    auto& payload = result.infoPayload;
    if (info.getPlayerProfile) {
        payload.hasPlayerProfile = true;
        payload.playerProfile = ToProfile(login.player);
    }
    if (info.getUserData) {
        // A failed read here or of the balances below fails the whole login. The client gets an
        // error and no ticket, not a result with parts missing.
        auto data = store_.GetUserData(playerId, {});
        if (!data) return data.Error();
        payload.hasUserData = true;
        for (const auto& [key, entry] : data->data) {
            payload.userData[key] =
                platform::UserDataRecord{entry.value, FormatIso8601(entry.updatedAt)};
        }
    }
    if (info.getUserVirtualCurrency) {
        auto balances = store_.GetBalances(playerId);
        if (!balances) return balances.Error();
        payload.hasUserVirtualCurrency = true;
        payload.userVirtualCurrency = balances.Value();
        // Gives a player without a balance in the main currency an explicit 0, so the client finds
        // an entry. try_emplace leaves an existing balance untouched.
        payload.userVirtualCurrency.try_emplace(settings_.currency, 0);
    }
    if (info.getTitleData) {
        payload.hasTitleData = true;
        payload.titleData = settings_.titleData;
    }
    Log(LogLevel::Info, "login",
        "player " + playerId + (login.created ? " created and logged in" : " logged in"));
    return result;
}

Result<LoginResult> BackendCore::LoginWithCustomId(
    const CallContext& context, const std::string& titleId,
    const platform::LoginWithCustomIdRequest& request) {
    if (auto error = CheckTitle(titleId)) return *error;
    // Checked before the throttle, so a malformed id neither reads nor adds to the address's
    // count.
    if (!IsPrintableText(request.customId, 1, kMaxCustomIdChars)) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The custom id must be 1 to 100 characters", "customId",
                              "1 to 100 printable characters");
    }
    if (auto error = CheckAddressThrottle(context, "custom id")) return *error;
    const std::string ticket = NewSessionTicket();
    // One reading serves both the login time and the session's expiry, so the two cannot drift
    // apart.
    const std::int64_t now = Now();
    // Lookup, optional creation and opening of the session go to the store as one call. An empty
    // player id tells it not to create an account; otherwise the fresh id is there in case one is
    // needed.
    auto login = store_.LoginWithIdentity(IdentityKind::Custom, request.customId,
                                          request.createAccount ? NewPlayerId() : "", now,
                                          SessionFor(ticket, now));
    if (!login) return login.Error();
    if (!login.Value()) {
        // An unknown custom id counts as a failed login, so guessing ids from one address runs
        // into the limit. A store error above does not count.
        RecordAttempt("address:" + context.peerAddress);
        return MakeError(BackendErrorCode::AccountNotFound, "No account has this custom id");
    }
    return FinishLogin(*login.Value(), ticket, request.infoRequestParameters);
}

Result<LoginResult> BackendCore::LoginWithProvider(const CallContext& context,
                                                   const std::string& titleId, IdentityKind kind,
                                                   const std::string& token, bool createAccount,
                                                   const platform::PlayerInfoRequest& info) {
    if (auto error = CheckTitle(titleId)) return *error;
    // Anything but Google is treated as Facebook, so a third kind of provider needs a case of its
    // own here and in the field name of the error below. The two callers pass just these two
    // kinds.
    const auto provider = kind == IdentityKind::Google ? device::IdentityProvider::Google
                                                       : device::IdentityProvider::Facebook;
    const std::string way(device::ToString(provider));
    if (auto error = CheckAddressThrottle(context, way)) return *error;
    if (!identity_) {
        return Refuse("login", "",
                      MakeError(BackendErrorCode::InvalidIdentityToken,
                                "This service cannot check " + way + " credentials"));
    }
    // The upper limit keeps an oversized token from reaching the verifier. The field name follows
    // the request type: serverAuthCode for Google, accessToken for Facebook.
    if (token.empty() || token.size() > kMaxTokenChars) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The " + way + " credential is missing",
                              kind == IdentityKind::Google ? "serverAuthCode" : "accessToken",
                              "required, at most 4096 characters");
    }
    // The clock gives milliseconds and the verifier gets seconds, hence the division.
    const auto check = identity_->Verify(provider, token, Now() / 1000);
    if (check.check != device::TokenCheck::Valid) {
        RecordAttempt("address:" + context.peerAddress);
        return Refuse("login", "",
                      MakeError(BackendErrorCode::InvalidIdentityToken,
                                "The " + way + " credential is not valid (" +
                                    std::string(device::ToString(check.check)) + ")"));
    }
    const std::string ticket = NewSessionTicket();
    const std::int64_t now = Now();
    // The account is looked up by the subject from the verified claims, not by anything else the
    // client sent. This must stay below the validity check, because the claims count for nothing
    // until then.
    auto login = store_.LoginWithIdentity(kind, check.claims.subject,
                                          createAccount ? NewPlayerId() : "", now,
                                          SessionFor(ticket, now));
    if (!login) return login.Error();
    if (!login.Value()) {
        // Not recorded as an attempt, unlike an unknown custom id: the credential was valid, there
        // is just no account for it.
        return MakeError(BackendErrorCode::AccountNotFound,
                         "No account is linked to this " + way + " user");
    }
    return FinishLogin(*login.Value(), ticket, info);
}

// Facebook and Google logins differ in the request field that holds the credential;
// LoginWithProvider does the rest for both.
Result<LoginResult> BackendCore::LoginWithFacebook(
    const CallContext& context, const std::string& titleId,
    const platform::LoginWithFacebookRequest& request) {
    return LoginWithProvider(context, titleId, IdentityKind::Facebook, request.accessToken,
                             request.createAccount, request.infoRequestParameters);
}

Result<LoginResult> BackendCore::LoginWithGoogle(const CallContext& context,
                                                 const std::string& titleId,
                                                 const platform::LoginWithGoogleRequest& request) {
    return LoginWithProvider(context, titleId, IdentityKind::Google, request.serverAuthCode,
                             request.createAccount, request.infoRequestParameters);
}

// Checks form, then the limits for the address and the account, and then the password. The order
// matters: the slow password check comes after the limits, so a throttled client cannot make the
// server hash.
Result<LoginResult> BackendCore::LoginWithEmail(const CallContext& context,
                                                const std::string& titleId,
                                                const platform::LoginWithEmailRequest& request) {
    if (auto error = CheckTitle(titleId)) return *error;
    if (!IsValidEmail(request.email)) {
        return MakeFieldError(BackendErrorCode::InvalidEmail, "The e-mail address is not valid",
                              "email", "an address with one @");
    }
    // Bounded by the maximum alone. A password below the registration minimum is simply compared
    // and counted as wrong if it does not match.
    if (request.password.empty() || request.password.size() > kMaxPasswordBytes) {
        return MakeFieldError(BackendErrorCode::InvalidPassword,
                              "The password is missing or too long", "password",
                              "1 to 100 characters");
    }
    // Lower-cased so that different spellings of an address find the same credentials and share
    // one failure counter. Otherwise changing the case of a letter would start a fresh count.
    const std::string emailKey = AsciiLower(request.email);
    const std::string accountKey = "account:email:" + emailKey;
    if (auto error = CheckAddressThrottle(context, "e-mail")) return *error;
    // A second limit beside the one per address: it holds when the failures for one account come
    // from many addresses. Addresses without an account are counted as well.
    if (Throttled(accountKey, settings_.loginLimits.maxFailuresPerAccount,
                  settings_.loginLimits.windowSeconds)) {
        return Refuse("login", "",
                      MakeError(BackendErrorCode::TooManyAttempts,
                                "Too many failed logins for this account; try again later"));
    }
    auto credentials = store_.FindEmailCredentials(emailKey);
    if (!credentials) return credentials.Error();
    bool ok = false;
    if (credentials.Value()) {
        ok = VerifyPassword(request.password, credentials.Value()->passwordHash);
    } else {
        // Spend the same time on an unknown address as on a wrong password.
        std::call_once(dummyOnce_,
                       [this] { dummyHash_ = HashPassword("not a password of anybody"); });
        VerifyPassword(request.password, dummyHash_);
    }
    if (!ok) {
        // A failure counts twice, once for the account and once for the address. An unknown e-mail
        // address takes the same path and gets the same message, so the answer does not reveal
        // which addresses are registered.
        RecordAttempt(accountKey);
        RecordAttempt("address:" + context.peerAddress);
        return Refuse("login", "",
                      MakeError(BackendErrorCode::InvalidCredentials,
                                "The e-mail address or the password is wrong"));
    }
    // Success clears the account's counter but not the address's. Otherwise logging in to one's
    // own account now and then would reset the count of failures against others. If clearing
    // fails, the login still goes on.
    if (auto cleared = store_.ClearLoginFailures(accountKey); !cleared) {
        Log(LogLevel::Warning, "login", "cannot clear failed logins: " + cleared.Error().errorMessage);
    }
    const std::string ticket = NewSessionTicket();
    const std::int64_t now = Now();
    // The credentials exist here, because ok can become true only in the branch that found them.
    auto login = store_.RecordLogin(credentials.Value()->playerId, now, SessionFor(ticket, now));
    if (!login) return login.Error();
    // The account may have vanished between reading the credentials and recording the login.
    if (!login.Value()) {
        return MakeError(BackendErrorCode::AccountNotFound, "The account no longer exists");
    }
    return FinishLogin(*login.Value(), ticket, request.infoRequestParameters);
}

// Creates an e-mail account and logs it in. Names are checked twice: a lookup first gives a quick
// answer before the costly hash, and the store's outcome then decides, since another request may
// take a name in between.
Result<LoginResult> BackendCore::RegisterUser(const CallContext& context,
                                              const std::string& titleId,
                                              const platform::RegisterUserRequest& request) {
    if (auto error = CheckTitle(titleId)) return *error;
    if (!IsValidEmail(request.email)) {
        return MakeFieldError(BackendErrorCode::InvalidEmail, "The e-mail address is not valid",
                              "email", "an address with one @");
    }
    if (request.password.size() < kMinPasswordBytes ||
        request.password.size() > kMaxPasswordBytes) {
        return MakeFieldError(BackendErrorCode::InvalidPassword,
                              "The password must be 6 to 100 characters", "password",
                              "6 to 100 characters");
    }
    if (!request.username.empty() && !IsValidUsername(request.username)) {
        return MakeFieldError(BackendErrorCode::InvalidUsername,
                              "The user name must be 3 to 20 letters, digits, _ - or .", "username",
                              "3 to 20 of A-Z a-z 0-9 _ - .");
    }
    if (!request.displayName.empty() && !IsValidDisplayName(request.displayName)) {
        return MakeFieldError(BackendErrorCode::InvalidDisplayName, "The display name is not valid",
                              "displayName", "1 to 25 characters");
    }
    // Everything cheap comes before the password hash, which is what a flood would cost us.
    const std::string registerKey = "register:" + context.peerAddress;
    // Uses the same counting as failed logins, but under its own key prefix and with its own
    // limit, so registrations do not use up an address's login attempts.
    if (Throttled(registerKey, settings_.registrationLimits.maxPerAddress,
                  settings_.registrationLimits.windowSeconds)) {
        return Refuse("register", "",
                      MakeError(BackendErrorCode::TooManyAttempts,
                                "Too many registrations from " + context.peerAddress +
                                    "; try again later"));
    }
    const std::pair<PlayerKey, const std::string*> taken[] = {
        {PlayerKey::Email, &request.email},
        {PlayerKey::Username, &request.username},
        {PlayerKey::DisplayName, &request.displayName},
    };
    for (const auto& [key, value] : taken) {
        // User name and display name are optional; an empty one is neither looked up nor reported
        // as taken.
        if (value->empty()) continue;
        auto holder = store_.FindPlayerId(key, *value);
        if (!holder) return holder.Error();
        if (!holder.Value()) continue;
        if (key == PlayerKey::Email) {
            return MakeFieldError(BackendErrorCode::EmailNotAvailable,
                                  "This e-mail address is already registered", "email", "taken");
        }
        if (key == PlayerKey::Username) {
            return MakeFieldError(BackendErrorCode::UsernameNotAvailable,
                                  "This user name is already taken", "username", "taken");
        }
        return MakeFieldError(BackendErrorCode::NameNotAvailable,
                              "This display name is already taken", "displayName", "taken");
    }
    // Recorded before the hash and the insert, so an attempt counts even if it fails later.
    // Requests turned down above for their form or a taken name do not reach this line and are not
    // counted.
    RecordAttempt(registerKey);
    NewEmailAccount account;
    account.email = request.email;
    // Must be built like the key in LoginWithEmail, or the new account could not be found at
    // login. The address as typed is kept beside it for display.
    account.emailKey = AsciiLower(request.email);
    account.username = request.username;
    account.usernameKey = AsciiLower(request.username);
    account.displayName = request.displayName;
    account.passwordHash = HashPassword(request.password);
    // An empty hash signals that hashing failed. Storing it would leave an account with no usable
    // password.
    if (account.passwordHash.empty()) {
        return MakeError(BackendErrorCode::InternalError, "The password could not be hashed");
    }
    // The password is hashed once, outside the loop, since only the player id can call for another
    // try. Each round draws a new id, ticket and time.
    for (int attempt = 0; attempt < kPlayerIdAttempts; ++attempt) {
        account.playerId = NewPlayerId();
        const std::string ticket = NewSessionTicket();
        const std::int64_t now = Now();
        auto outcome = store_.RegisterEmailAccount(account, now, SessionFor(ticket, now));
        if (!outcome) return outcome.Error();
        switch (outcome.Value()) {
            case RegisterOutcome::Created: {
                IdentityLogin login;
                login.playerId = account.playerId;
                login.created = true;
                // Filled by position, so the order must follow the fields of PlayerRow. Creation
                // and last login are both now, and the closing 0 and empty text mean not banned.
                login.player = PlayerRow{account.playerId, account.displayName, account.username,
                                         account.email, now, now, 0, ""};
                login.sessionOpened = true;
                // Goes through FinishLogin like a normal login, with no extra data requested.
                return FinishLogin(login, ticket, {});
            }
            case RegisterOutcome::EmailTaken:
                return MakeFieldError(BackendErrorCode::EmailNotAvailable,
                                      "This e-mail address is already registered", "email",
                                      "taken");
            case RegisterOutcome::UsernameTaken:
                return MakeFieldError(BackendErrorCode::UsernameNotAvailable,
                                      "This user name is already taken", "username", "taken");
            case RegisterOutcome::DisplayNameTaken:
                return MakeFieldError(BackendErrorCode::NameNotAvailable,
                                      "This display name is already taken", "displayName", "taken");
            case RegisterOutcome::PlayerIdTaken:
                // Leaves the switch, not the loop, so the next attempt starts with a new id. After
                // three taken ids in a row the loop ends in the internal error below.
                break;  // 1 in 2^64: draw another id
        }
    }
    return MakeError(BackendErrorCode::InternalError, "No free player id");
}

// Account -----------------------------------------------------------------------------------

Result<platform::EmptyResult> BackendCore::LinkFacebookAccount(
    const CallContext& context, const platform::LinkFacebookAccountRequest& request) {
    // The session comes first, so the token check is done just for logged-in players, and the
    // player to link is the one the ticket names.
    auto player = Authenticate(context);
    if (!player) return player.Error();
    if (!identity_) {
        return Refuse("link", player.Value(),
                      MakeError(BackendErrorCode::InvalidIdentityToken,
                                "This service cannot check Facebook tokens"));
    }
    if (request.accessToken.empty() || request.accessToken.size() > kMaxTokenChars) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The Facebook token is missing",
                              "accessToken", "required, at most 4096 characters");
    }
    const auto check =
        identity_->Verify(device::IdentityProvider::Facebook, request.accessToken, Now() / 1000);
    if (check.check != device::TokenCheck::Valid) {
        return Refuse("link", player.Value(),
                      MakeError(BackendErrorCode::InvalidIdentityToken,
                                "The Facebook token is not valid (" +
                                    std::string(device::ToString(check.check)) + ")"));
    }
    // The subject from the verified token identifies the Facebook user. The client's forceLink is
    // passed on, and the store decides what it means for an account that is already claimed.
    auto outcome = store_.LinkIdentity(player.Value(), IdentityKind::Facebook, check.claims.subject,
                                       request.forceLink, Now());
    if (!outcome) return outcome.Error();
    switch (outcome.Value()) {
        case LinkOutcome::Linked:
        // Linking the same account again is a success, so a client may repeat the call after
        // losing the answer.
        case LinkOutcome::AlreadyLinked:
            return platform::EmptyResult{};
        case LinkOutcome::ClaimedByAnother:
            return MakeError(BackendErrorCode::LinkedAccountAlreadyClaimed,
                             "This Facebook account is linked to another player");
        case LinkOutcome::PlayerHasAnother:
            return MakeError(BackendErrorCode::AccountAlreadyLinked,
                             "This player is linked to another Facebook account");
    }
    // Reached only by an outcome the switch does not list. Without a default label, compilers can
    // warn when a new outcome is added and not handled.
    return MakeError(BackendErrorCode::InternalError, "unexpected link outcome");
}

Result<platform::EmptyResult> BackendCore::LinkAndroidDevice(
    const CallContext& context, const platform::LinkAndroidDeviceRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    // The same length rule as for custom ids. The identity is stored under its own kind, so a
    // device id and a custom id with the same text are passed to the store as different
    // identities.
    if (!IsPrintableText(request.androidDeviceId, 1, kMaxCustomIdChars)) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The device id must be 1 to 100 characters", "androidDeviceId",
                              "1 to 100 printable characters");
    }
    auto outcome = store_.LinkIdentity(player.Value(), IdentityKind::Android,
                                       request.androidDeviceId, request.forceLink, Now());
    if (!outcome) return outcome.Error();
    switch (outcome.Value()) {
        case LinkOutcome::Linked:
        case LinkOutcome::AlreadyLinked:
            return platform::EmptyResult{};
        case LinkOutcome::ClaimedByAnother:
            return MakeError(BackendErrorCode::LinkedAccountAlreadyClaimed,
                             "This device is linked to another player");
        case LinkOutcome::PlayerHasAnother:
            return MakeError(BackendErrorCode::AccountAlreadyLinked,
                             "This player is linked to another device");
    }
    return MakeError(BackendErrorCode::InternalError, "unexpected link outcome");
}

Result<platform::AccountInfo> BackendCore::GetAccountInfo(const CallContext& context) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    auto row = store_.GetPlayer(player.Value());
    if (!row) return row.Error();
    // A session can outlive its account, so a valid ticket does not guarantee that the row is
    // there.
    if (!row.Value())
        return MakeError(BackendErrorCode::AccountNotFound, "The account no longer exists");
    auto kinds = store_.LinkedIdentities(player.Value());
    if (!kinds) return kinds.Error();
    platform::AccountInfo info;
    // Unlike ToProfile this includes the e-mail address and user name. That fits because the
    // method takes no player id and answers for the caller alone.
    info.playerId = row.Value()->playerId;
    info.username = row.Value()->username;
    info.email = row.Value()->email;
    info.displayName = row.Value()->displayName;
    info.created = FormatIso8601(row.Value()->createdAt);
    info.linkedIdentities = kinds.Value();
    return info;
}

Result<platform::PlayerProfile> BackendCore::GetPlayerProfile(
    const CallContext& context, const platform::GetPlayerProfileRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    // An empty id means the caller. Any logged-in player may name another, so the answer is
    // limited to what ToProfile copies.
    const std::string& id = request.playerId.empty() ? player.Value() : request.playerId;
    if (id.size() > kMaxPlayerIdChars) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The player id is too long",
                              "playerId", "at most 64 characters");
    }
    auto row = store_.GetPlayer(id);
    if (!row) return row.Error();
    if (!row.Value()) return MakeError(BackendErrorCode::AccountNotFound, "No player has this id");
    return ToProfile(*row.Value());
}

Result<platform::UpdateDisplayNameResult> BackendCore::UpdateDisplayName(
    const CallContext& context, const platform::UpdateDisplayNameRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    if (!IsValidDisplayName(request.displayName)) {
        return Refuse("name", player.Value(),
                      MakeFieldError(BackendErrorCode::InvalidDisplayName,
                                     "The display name must be 1 to 25 characters", "displayName",
                                     "1 to 25 printable characters"));
    }
    // There is no lookup beforehand: the store reports a taken name as the outcome of the write
    // itself, which leaves no gap between a check and the update.
    auto outcome = store_.SetDisplayName(player.Value(), request.displayName);
    if (!outcome) return outcome.Error();
    switch (outcome.Value()) {
        case NameOutcome::Updated:
            return platform::UpdateDisplayNameResult{request.displayName};
        case NameOutcome::Taken:
            return Refuse(
                "name", player.Value(),
                MakeFieldError(BackendErrorCode::NameNotAvailable,
                               "This display name is already taken", "displayName", "taken"));
        case NameOutcome::NoSuchPlayer:
            return MakeError(BackendErrorCode::AccountNotFound, "The account no longer exists");
    }
    return MakeError(BackendErrorCode::InternalError, "unexpected name outcome");
}

// Data --------------------------------------------------------------------------------------

Result<platform::UpdateUserDataResult> BackendCore::UpdateUserData(
    const CallContext& context, const platform::UpdateUserDataRequest& request) {
    // Checks all keys and values first and then makes a single store call. A bad entry returns
    // from inside the loop, so nothing of the request is written.
    auto player = Authenticate(context);
    if (!player) return player.Error();
    const auto& limits = settings_.userData;
    if (request.data.empty()) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "No user data to write", "data",
                              "at least one key");
    }
    if (request.data.size() > limits.maxKeysPerRequest) {
        return MakeFieldError(BackendErrorCode::DataLimitExceeded, "Too many keys in one update",
                              "data",
                              "at most " + std::to_string(limits.maxKeysPerRequest) + " keys");
    }
    // Keys the store may create but not overwrite. Whether one exists already is known only there,
    // so the rule travels with the write instead of being tested here.
    std::set<std::string> createOnly;
    for (const auto& [key, value] : request.data) {
        if (key == kReferralsKey) {
            // The server counts referrals; a client may only create the count at "0".
            if (value != "0") {
                return Refuse("data", player.Value(),
                              MakeFieldError(BackendErrorCode::InvalidRequest,
                                             "\"Referrals\" is counted by the server", "data",
                                             "\"Referrals\" may only be created as \"0\""));
            }
            createOnly.insert(key);
        }
        // Values may hold line breaks and other control characters that a key may not, so they get
        // this looser check. Keys need no separate NUL test, since IsPrintableText refuses bytes
        // below 0x20.
        if (!sql::IsStorableText(value)) {
            return MakeFieldError(BackendErrorCode::InvalidRequest,
                                  "The value of a user-data key holds a NUL byte or is not UTF-8",
                                  "data", "values of UTF-8 text without NUL bytes");
        }
        if (!IsPrintableText(key, 1, limits.maxKeyLength)) {
            return MakeFieldError(
                BackendErrorCode::DataLimitExceeded, "A user-data key is empty or too long", "data",
                "keys of 1 to " + std::to_string(limits.maxKeyLength) + " characters");
        }
        // Values are measured in bytes and keys in code points: an accented letter of two bytes
        // counts as 1 in a key and as 2 in a value.
        if (value.size() > limits.maxValueBytes) {
            return MakeFieldError(
                BackendErrorCode::DataLimitExceeded, "The value of \"" + key + "\" is too long",
                "data", "values of at most " + std::to_string(limits.maxValueBytes) + " bytes");
        }
    }
    auto written = store_.UpdateUserData(player.Value(), request.data, Now(),
                                         limits.maxKeysPerPlayer, createOnly);
    if (!written) return written.Error();
    // Tested before the written flag, so an existing \"Referrals\" gets its own message instead of
    // the one about too many keys.
    if (!written->refusedKey.empty()) {
        return Refuse("data", player.Value(),
                      MakeFieldError(BackendErrorCode::InvalidRequest,
                                     "\"" + written->refusedKey + "\" is counted by the server",
                                     "data", "\"Referrals\" exists already"));
    }
    // No refused key and still nothing written means that the update would exceed the player's
    // total. This limit concerns stored keys, while the earlier one concerns the keys in one
    // request.
    if (!written->written) {
        return Refuse(
            "data", player.Value(),
            MakeFieldError(BackendErrorCode::DataLimitExceeded,
                           "The player has too many user-data keys", "data",
                           "at most " + std::to_string(limits.maxKeysPerPlayer) + " keys"));
    }
    return platform::UpdateUserDataResult{written->dataVersion};
}

Result<platform::GetUserDataResult> BackendCore::GetUserData(
    const CallContext& context, const platform::GetUserDataRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    const std::string& id = request.playerId.empty() ? player.Value() : request.playerId;
    // For another player the account is looked up first, so an unknown id is answered with
    // AccountNotFound. The caller's own id comes from the session and skips both checks.
    if (id != player.Value()) {
        if (id.size() > kMaxPlayerIdChars) {
            return MakeFieldError(BackendErrorCode::InvalidRequest, "The player id is too long",
                                  "playerId", "at most 64 characters");
        }
        auto other = store_.GetPlayer(id);
        if (!other) return other.Error();
        if (!other.Value())
            return MakeError(BackendErrorCode::AccountNotFound, "No player has this id");
    }
    auto data = store_.GetUserData(id, request.keys);
    if (!data) return data.Error();
    platform::GetUserDataResult result;
    result.dataVersion = data->dataVersion;
    for (const auto& [key, entry] : data->data) {
        result.data[key] = platform::UserDataRecord{entry.value, FormatIso8601(entry.updatedAt)};
    }
    return result;
}

Result<platform::GetTitleDataResult> BackendCore::GetTitleData(
    const CallContext& context, const platform::GetTitleDataRequest& request) {
    // Title data is the same for everybody, yet a session is still required to read it.
    auto player = Authenticate(context);
    if (!player) return player.Error();
    platform::GetTitleDataResult result;
    if (request.keys.empty()) {
        result.data = settings_.titleData;
    } else {
        for (const auto& key : request.keys) {
            // A key that does not exist is skipped. A client that asks for two keys and gets one
            // back must treat the other as not set.
            if (const auto it = settings_.titleData.find(key); it != settings_.titleData.end()) {
                result.data.insert(*it);
            }
        }
    }
    return result;
}

}  // namespace vantrel::backend
