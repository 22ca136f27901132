#pragma once
// Where the backend keeps its data. One interface, two stores behind it: SQLite (the default; a
// file with a WAL journal) and PostgreSQL. Both are the same SqlStore over a different driver,
// so they share every statement and every rule; the store test suite runs on both.
//
// Every method is one atomic unit: it either happens completely or not at all. All methods are
// thread-safe. On PostgreSQL each borrows a pooled connection; on SQLite reads borrow a pooled
// reader and every write goes to one writer thread that commits the writes waiting together
// under one sync (group commit), so writers queue instead of polling for SQLite's lock. Failures of the database itself come back as
// ServiceUnavailable (unreachable, busy for too long) or InternalError; outcomes that belong to
// the game (a name taken, not enough coins) are values, not errors. Times are unix milliseconds.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/backend/result.h"

namespace vantrel::backend {

/// Ways to log in that are keyed by an outside identifier. E-mail accounts are kept with the
/// player (see RegisterEmailAccount).
enum class IdentityKind { Custom, Facebook, Google, Android };
/// "custom", "facebook", "google", "android": the kind's name in the store and in AccountInfo.
std::string_view ToString(IdentityKind kind);

struct PlayerRow {
    std::string playerId;
    std::string displayName;  // empty: none
    std::string username;
    std::string email;
    std::int64_t createdAt = 0;
    std::int64_t lastLoginAt = 0;
    std::int64_t bannedAt = 0;  // 0: not banned
    std::string banReason;
};

/// A session a login opens in its own transaction, so that a login costs one durable write.
/// An empty ticket hash opens none.
struct NewSession {
    std::string ticketHash;
    std::int64_t expiresAt = 0;
};

struct IdentityLogin {
    std::string playerId;
    bool created = false;
    std::int64_t previousLoginAt = 0;  // 0 for a new account
    PlayerRow player;                  // as the login left it
    /// The session asked for was opened. Never for a banned player, whose login is not recorded
    /// either.
    bool sessionOpened = false;
};

struct NewEmailAccount {
    std::string playerId;
    std::string email;        // as typed
    std::string emailKey;     // the lower-case form: unique
    std::string username;     // empty: none
    std::string usernameKey;  // the lower-case form: unique when present
    std::string displayName;  // empty: none; unique exactly
    std::string passwordHash;
};
enum class RegisterOutcome { Created, EmailTaken, UsernameTaken, DisplayNameTaken, PlayerIdTaken };

struct EmailCredentials {
    std::string playerId;
    std::string passwordHash;
};

enum class LinkOutcome {
    Linked,            // newly linked (or, with force, moved over from another player)
    AlreadyLinked,     // this player already had exactly this identity
    ClaimedByAnother,  // another player holds it and force was not set
    PlayerHasAnother,  // this player has another identity of the kind and force was not set
};

/// The keys by which a player can be found.
enum class PlayerKey { PlayerId, Username, Email, DisplayName };

enum class NameOutcome { Updated, Taken, NoSuchPlayer };

struct UserDataEntry {
    std::string value;
    std::int64_t updatedAt = 0;
};
struct UserDataRead {
    std::map<std::string, UserDataEntry> data;
    std::int64_t dataVersion = 0;
};
struct UserDataWrite {
    bool written = false;  // false: too many keys, or refusedKey
    std::int64_t dataVersion = 0;
    std::string refusedKey;  // a create-only key the player holds already
};

/// How an add or subtraction relates to what the player spent before.
enum class CurrencyRule {
    Plain,   // a grant
    Spend,   // a subtraction the player may later get back: raises the refundable amount
    Refund,  // an add that gives spent coins back: needs and lowers the refundable amount
};

struct CurrencyChange {
    std::string playerId;
    std::string currency;
    std::int64_t delta = 0;  // > 0 adds, < 0 subtracts
    std::string reason;      // recorded in the ledger, e.g. "spend", "refund", "grant:DAILY"
    std::string grantKey;    // not empty: refused (AlreadyGranted) if the player has one
    CurrencyRule rule = CurrencyRule::Plain;
    std::string intervalMark;  // not empty: refused (TooSoon) within minIntervalMs of the last
    std::int64_t minIntervalMs = 0;
    std::int64_t maxBalance = 2147483647;  // the game keeps balances in 32 bits
    /// Spend and Refund: each spend stays refundable this long after it was made (0: for ever);
    /// a refund is paid from what is left of the spends still inside the window.
    std::int64_t refundWindowMs = 0;
    std::int64_t now = 0;
};

enum class CurrencyStatus {
    Applied,
    InsufficientFunds,  // the balance would go below zero
    AlreadyGranted,     // the grant key was used before
    NotRefundable,      // a refund larger than what was spent within the window and not refunded
    TooSoon,            // the interval mark is younger than the minimum interval
    BalanceLimit,       // the balance would pass maxBalance
};

struct CurrencyOutcome {
    CurrencyStatus status = CurrencyStatus::Applied;
    std::int64_t balance = 0;     // after the change (or unchanged when refused)
    /// Spend and Refund: what is left to refund within the window, after the change (or before a
    /// refused one); 0 for other changes.
    std::int64_t refundable = 0;
};

struct LedgerEntry {
    std::int64_t entryId = 0;
    std::string currency;
    std::int64_t delta = 0;
    std::int64_t balanceAfter = 0;
    std::string reason;
    std::string grantKey;
    std::int64_t createdAt = 0;
};

enum class ReferralStatus { Applied, AlreadyRedeemed, NoSuchReferrer, BalanceLimit };
struct ReferralOutcome {
    ReferralStatus status = ReferralStatus::Applied;
    std::int64_t balance = 0;
};

struct LeaderboardRow {
    std::string playerId;
    std::string displayName;
    std::int64_t value = 0;
    std::int32_t position = 0;
};

/// What one statistics update may do: raise each named statistic by at most its amount, and
/// raise nothing within `minIntervalMs` of the last raise. A value asked beyond that is stored at
/// what is allowed (so an update that was lost is caught up by the later ones); lowering is
/// always allowed.
struct StatisticsBounds {
    std::map<std::string, std::int64_t> maxIncrease;  // absent: unbounded
    std::int64_t minIntervalMs = 0;
    /// Not empty: the update counts once per player and key (a match's signed result); a second
    /// one changes nothing and reports alreadyCounted.
    std::string onceKey;
};
struct StatisticsOutcome {
    std::map<std::string, std::int64_t> stored;  // the values after the update
    bool clamped = false;                        // some value was stored below what was asked
    bool alreadyCounted = false;                 // the once key was used before; nothing changed
};

/// What the retention job removes: expired sessions, and events, failed logins and spends (past
/// refunding) older than the given times (unix ms).
struct RetentionRules {
    std::int64_t now = 0;
    std::int64_t eventsBefore = 0;
    std::int64_t loginFailuresBefore = 0;
    std::int64_t spendsBefore = 0;
};
struct RetentionReport {
    std::int64_t sessions = 0;
    std::int64_t events = 0;
    std::int64_t loginFailures = 0;
    std::int64_t spends = 0;
};

enum class FriendOutcome { Added, AlreadyFriends };
struct FriendRow {
    std::string playerId;
    std::string displayName;
    std::string username;
};

class Store {
  public:
    virtual ~Store() = default;

    /// "sqlite" or "postgresql".
    virtual std::string_view Kind() const = 0;
    /// A trivial query: is the database answering?
    virtual Result<Done> Ping() = 0;

    // Accounts --------------------------------------------------------------------------------
    /// Finds the player with this identity, records the login and opens `session` (all in one
    /// transaction; a banned player's login changes nothing). When none has it and `newPlayerId`
    /// is not empty, creates that player with the identity. Nullopt: no player and no creation.
    /// An id collision of `newPlayerId` comes back as InternalError.
    virtual Result<std::optional<IdentityLogin>> LoginWithIdentity(
        IdentityKind kind, const std::string& subject, const std::string& newPlayerId,
        std::int64_t now, const NewSession& session = {}) = 0;
    /// Creates the account and, when it was created, opens `session` in the same transaction.
    virtual Result<RegisterOutcome> RegisterEmailAccount(const NewEmailAccount& account,
                                                         std::int64_t now,
                                                         const NewSession& session = {}) = 0;
    virtual Result<std::optional<EmailCredentials>> FindEmailCredentials(
        const std::string& emailKey) = 0;
    /// Records a login of a player found otherwise (by e-mail) and opens `session`, as
    /// LoginWithIdentity does. Nullopt: no such player.
    virtual Result<std::optional<IdentityLogin>> RecordLogin(const std::string& playerId,
                                                             std::int64_t now,
                                                             const NewSession& session = {}) = 0;
    virtual Result<LinkOutcome> LinkIdentity(const std::string& playerId, IdentityKind kind,
                                             const std::string& subject, bool force,
                                             std::int64_t now) = 0;
    virtual Result<std::optional<PlayerRow>> GetPlayer(const std::string& playerId) = 0;
    /// The identity kinds linked to the player, by name, sorted; "email" when it has a password.
    virtual Result<std::vector<std::string>> LinkedIdentities(const std::string& playerId) = 0;
    /// Username and e-mail are matched on their lower-case key; the others exactly.
    virtual Result<std::optional<std::string>> FindPlayerId(PlayerKey key,
                                                            const std::string& value) = 0;
    virtual Result<NameOutcome> SetDisplayName(const std::string& playerId,
                                               const std::string& name) = 0;

    // Sessions (the ticket's hash only; the ticket itself is never stored) ------------------
    /// A player keeps at most StoreLimits::maxSessionsPerPlayer sessions: the oldest end first.
    virtual Result<Done> CreateSession(const std::string& ticketHash, const std::string& playerId,
                                       std::int64_t now, std::int64_t expiresAt) = 0;
    /// The player of a session that has not expired at `now`.
    virtual Result<std::optional<std::string>> FindSession(const std::string& ticketHash,
                                                           std::int64_t now) = 0;
    virtual Result<Done> DeleteSession(const std::string& ticketHash) = 0;
    /// Returns how many expired sessions were removed.
    virtual Result<std::int64_t> PurgeExpiredSessions(std::int64_t now) = 0;

    // User data ---------------------------------------------------------------------------
    /// Writes the keys; refused as a whole (written = false) when the player would then hold more
    /// than `maxKeys` keys, or when `data` holds a key of `createOnly` that the player has already.
    virtual Result<UserDataWrite> UpdateUserData(const std::string& playerId,
                                                 const std::map<std::string, std::string>& data,
                                                 std::int64_t now, std::size_t maxKeys,
                                                 const std::set<std::string>& createOnly = {}) = 0;
    /// `keys` empty: every key.
    virtual Result<UserDataRead> GetUserData(const std::string& playerId,
                                             const std::vector<std::string>& keys) = 0;

    // Currency ----------------------------------------------------------------------------
    virtual Result<std::map<std::string, std::int64_t>> GetBalances(
        const std::string& playerId) = 0;
    /// Checks every rule of `change` and applies it with its ledger entry, or refuses it and
    /// changes nothing. Concurrent changes of one player are serialised.
    virtual Result<CurrencyOutcome> ApplyCurrencyChange(const CurrencyChange& change) = 0;
    /// Newest first, at most `limit` entries.
    virtual Result<std::vector<LedgerEntry>> GetLedger(const std::string& playerId, int limit) = 0;
    /// Records that `redeemer` used `referrer`'s code, credits `amount` of `currency` to the
    /// redeemer (ledger reason "referral") and adds one to the referrer's "Referrals" user data.
    /// Each player redeems at most one code.
    virtual Result<ReferralOutcome> RedeemReferral(const std::string& redeemer,
                                                   const std::string& referrer,
                                                   const std::string& currency, std::int64_t amount,
                                                   std::int64_t now) = 0;

    // Statistics ----------------------------------------------------------------------------
    /// Sets the values within `bounds` (all or none).
    virtual Result<StatisticsOutcome> UpdateStatistics(
        const std::string& playerId, const std::map<std::string, std::int64_t>& values,
        std::int64_t now, const StatisticsBounds& bounds = {}) = 0;
    virtual Result<std::map<std::string, std::int64_t>> GetStatistics(
        const std::string& playerId) = 0;
    /// Highest value first; equal values by the time they were reached, then by player id.
    virtual Result<std::vector<LeaderboardRow>> GetLeaderboard(const std::string& statistic,
                                                               std::int32_t start,
                                                               std::int32_t max) = 0;
    /// The player's position (from 0) in that order; nullopt when the player has no value.
    virtual Result<std::optional<std::int32_t>> GetLeaderboardPosition(const std::string& statistic,
                                                                       const std::string& playerId) = 0;

    // Friends -----------------------------------------------------------------------------
    virtual Result<FriendOutcome> AddFriend(const std::string& playerId,
                                            const std::string& friendId, std::int64_t now) = 0;
    /// In the order they were added.
    virtual Result<std::vector<FriendRow>> ListFriends(const std::string& playerId) = 0;

    // Players (segments) ------------------------------------------------------------------
    virtual Result<std::int64_t> CountPlayers() = 0;
    /// In the order they were created.
    virtual Result<std::vector<PlayerRow>> ListPlayers(std::int64_t offset, std::int32_t limit) = 0;

    // Push and events ---------------------------------------------------------------------
    /// A token registered before by another player moves to this one. A player keeps at most
    /// StoreLimits::maxPushDevicesPerPlayer tokens: the oldest go first.
    virtual Result<Done> RegisterPushDevice(const std::string& playerId, const std::string& token,
                                            std::int64_t now) = 0;
    virtual Result<std::vector<std::string>> PushDevices(const std::string& playerId) = 0;
    /// A player keeps at most StoreLimits::maxEventsPerPlayer events (the oldest go first); a
    /// body over maxEventBytes is refused (DataLimitExceeded) and nothing is stored.
    virtual Result<Done> RecordPlayerEvent(const std::string& playerId, const std::string& name,
                                           const std::string& bodyJson, std::int64_t now) = 0;
    virtual Result<std::int64_t> CountPlayerEvents(const std::string& playerId) = 0;

    // Failed logins, counted here so that several servers on one database count together ------
    virtual Result<Done> RecordLoginFailure(const std::string& key, std::int64_t now) = 0;
    /// Failures of `key` after `since` (a failure leaves the window when it is as old as it).
    virtual Result<std::int64_t> CountLoginFailures(const std::string& key, std::int64_t since) = 0;
    virtual Result<Done> ClearLoginFailures(const std::string& key) = 0;

    // Operators -------------------------------------------------------------------------------
    /// Bans (ending every session of the player) or lifts a ban. False: no such player.
    virtual Result<bool> SetBan(const std::string& playerId, bool banned, const std::string& reason,
                                std::int64_t now) = 0;
    virtual Result<RetentionReport> RunRetention(const RetentionRules& rules) = 0;
};

/// The per-player caps that the store keeps by itself.
struct StoreLimits {
    std::size_t maxSessionsPerPlayer = 20;  // a new session ends the oldest beyond this
    std::size_t maxPushDevicesPerPlayer = 10;
    std::size_t maxEventsPerPlayer = 1000;
    std::size_t maxEventBytes = 4096;
};

class Metrics;

struct StoreOptions {
    std::size_t connections = 8;        // pooled connections (SQLite: readers beside the writer)
    bool sqliteSynchronousFull = true;  // every SQLite commit reaches the disk
    Metrics* metrics = nullptr;         // where the time of each operation is counted
    StoreLimits limits;
};

/// Opens a store by address and creates or migrates its schema:
/// "sqlite:PATH" (the file and its folder are created), "postgresql://..." or
/// "postgres://..." (a libpq connection string). Failure: ServiceUnavailable with the reason.
Result<std::unique_ptr<Store>> OpenStore(const std::string& address,
                                         const StoreOptions& options = {});

}  // namespace vantrel::backend
