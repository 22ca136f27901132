// The one Store implementation, over the SQL layer: the same statements run on SQLite and on
// PostgreSQL. Differences are kept to the driver and to the row lock clause (PostgreSQL locks the
// rows a write transaction reads with FOR UPDATE; SQLite's write transaction already holds the
// database's single write lock).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <limits>
#include <set>

#include "services/backend/metrics.h"
#include "services/backend/schema.h"
#include "services/backend/sql.h"
#include "services/backend/store.h"

namespace vantrel::backend {

// These texts are written to identities.kind and matched against it, so renaming one would cut the
// existing rows off from their logins. A value without a case falls through to the last line and
// would share its identities with Custom.
std::string_view ToString(IdentityKind kind) {
    switch (kind) {
        case IdentityKind::Custom:
            return "custom";
        case IdentityKind::Facebook:
            return "facebook";
        case IdentityKind::Google:
            return "google";
        case IdentityKind::Android:
            return "android";
    }
    return "custom";
}

namespace {

using sql::Failure;
using sql::FailureKind;
using sql::Transaction;
using Mode = sql::Transaction::Mode;
using Params = std::vector<sql::Value>;

// The number of runs, not of extra tries: Attempt counts from 1, so the first and second Busy lead
// to another run and a third is returned as an error. A run lost to a broken connection counts
// too.
constexpr int kBusyRetries = 3;

// Changes only A to Z and leaves every other byte alone, so UTF-8 sequences stay intact and the
// result does not depend on the locale. "Ann@X" becomes "ann@x", while an accented capital stays
// as it is.
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Optional texts are stored as NULL when empty. A UNIQUE constraint lets many rows hold NULL but
// only one hold an empty string, so players without a name do not collide. Row::Text reads the
// NULL back as "".
sql::Value TextOrNull(const std::string& text) {
    return text.empty() ? sql::Value(nullptr) : sql::Value(text);
}

// Operations wrap their SQL in a lambda and hand it to Read or Write, which choose the connection,
// time the call, repeat it when allowed and turn exceptions into error results. A lambda may run
// more than once, so it must work only from its arguments and the database. Returning from one
// before tx.Commit() rolls its transaction back, which is how a refusal leaves no trace.
class SqlStore final : public Store {
  public:
    /// `writer`: SQLite's one writer (null on PostgreSQL); `readers`: the pooled connections
    /// (null for a SQLite database in memory, which only the writer's connection sees).
    SqlStore(std::unique_ptr<sql::Writer> writer, std::unique_ptr<sql::Pool> readers,
             sql::Dialect dialect, Metrics* metrics, StoreLimits limits)
        : writer_(std::move(writer)), pool_(std::move(readers)), dialect_(dialect),
          metrics_(metrics), limits_(limits) {}

    /// Runs the schema migration on one connection.
    Result<Done> Migrate() {
        // Going through Write puts the migration on the writer's connection on SQLite, the only
        // one that sees an in-memory database. The writer has a transaction open by then, so the
        // migration runs inside it.
        return Write<Done>("Migrate", [&](sql::Connection& c) {
            MigrateSchema(c);
            return Done{};
        });
    }

    std::string_view Kind() const override {
        return dialect_ == sql::Dialect::Sqlite ? "sqlite" : "postgresql";
    }

    Result<Done> Ping() override {
        // Takes the same path as real reads, so success also shows that a connection could be
        // leased and not just that the database is up.
        return Read<Done>("Ping", [&](sql::Connection& c) {
            c.Execute("SELECT 1");
            return Done{};
        });
    }

    // Accounts ------------------------------------------------------------------------------

    Result<std::optional<IdentityLogin>> LoginWithIdentity(IdentityKind kind,
                                                           const std::string& subject,
                                                           const std::string& newPlayerId,
                                                           std::int64_t now,
                                                           const NewSession& session) override {
        const std::string kindName(ToString(kind));
        return Write<std::optional<IdentityLogin>>("LoginWithIdentity", 
            [&](sql::Connection& c) -> std::optional<IdentityLogin> {
                // By the time of the second run the first transaction has been rolled back by the
                // unwinding of LoginWithIdentityOnce. That matters on PostgreSQL, where a
                // transaction that hit an error accepts no further queries. A violation in the
                // second run, for example because newPlayerId already belongs to someone, is
                // passed on to Attempt.
                for (int attempt = 0;; ++attempt) {
                    try {
                        return LoginWithIdentityOnce(c, kindName, subject, newPlayerId, now,
                                                     session);
                    } catch (const Failure& failure) {
                        // Two first logins with one identity at once: the loser finds the winner's
                        // account.
                        if (failure.Kind() != FailureKind::UniqueViolation || attempt > 0) throw;
                    }
                }
            });
    }

    Result<RegisterOutcome> RegisterEmailAccount(const NewEmailAccount& a, std::int64_t now,
                                                 const NewSession& session) override {
        return Write<RegisterOutcome>("RegisterEmailAccount", [&](sql::Connection& c) {
            // The checks run in a fixed order, so a request that clashes on several fields reports
            // the e-mail first, then the username, the display name and the player id. Username
            // and display name are optional: an empty one skips its check and is stored as NULL.
            Transaction tx(c, Mode::Write);
            if (!c.Execute("SELECT 1 FROM players WHERE email_key = $1", {a.emailKey}).Empty()) {
                return RegisterOutcome::EmailTaken;
            }
            if (!a.usernameKey.empty() &&
                !c.Execute("SELECT 1 FROM players WHERE username_key = $1", {a.usernameKey})
                     .Empty()) {
                return RegisterOutcome::UsernameTaken;
            }
            if (!a.displayName.empty() &&
                !c.Execute("SELECT 1 FROM players WHERE display_name = $1", {a.displayName})
                     .Empty()) {
                return RegisterOutcome::DisplayNameTaken;
            }
            if (!c.Execute("SELECT 1 FROM players WHERE player_id = $1", {a.playerId}).Empty()) {
                return RegisterOutcome::PlayerIdTaken;
            }
            // $2 fills both created_at and last_login_at, so registering counts as the first
            // login.
            c.Execute(
                "INSERT INTO players (player_id, created_at, last_login_at, display_name, username,"
                " username_key, email, email_key, password_hash) VALUES ($1, $2, $2, $3, $4, $5, "
                "$6,"
                " $7, $8)",
                {a.playerId, now, TextOrNull(a.displayName), TextOrNull(a.username),
                 TextOrNull(a.usernameKey), a.email, a.emailKey, a.passwordHash});
            // Account and session are committed together. If the session cannot be written, no
            // account stays behind and the same registration can be sent again.
            OpenSession(c, session, a.playerId, now);
            tx.Commit();
            return RegisterOutcome::Created;
        });
    }

    Result<std::optional<EmailCredentials>> FindEmailCredentials(
        const std::string& emailKey) override {
        return Read<std::optional<EmailCredentials>>("FindEmailCredentials", 
            [&](sql::Connection& c) -> std::optional<EmailCredentials> {
                // A row without a password hash counts as no match, so the caller gets either a
                // hash to verify or nullopt.
                const auto rows = c.Execute(
                    "SELECT player_id, password_hash FROM players WHERE email_key = $1 AND"
                    " password_hash IS NOT NULL",
                    {emailKey});
                if (rows.Empty()) return std::nullopt;
                return EmailCredentials{rows[0].Text(0), rows[0].Text(1)};
            });
    }

    Result<std::optional<IdentityLogin>> RecordLogin(const std::string& playerId,
                                                     std::int64_t now,
                                                     const NewSession& session) override {
        return Write<std::optional<IdentityLogin>>("RecordLogin", 
            [&](sql::Connection& c) -> std::optional<IdentityLogin> {
                Transaction tx(c, Mode::Write);
                // The row stays locked from reading the ban to writing the login. On PostgreSQL a
                // concurrent SetBan therefore either commits first and is seen here, or waits for
                // this commit and then deletes the session opened here.
                const auto rows =
                    c.Execute(kSelectPlayer + " WHERE player_id = $1" + Lock(), {playerId});
                if (rows.Empty()) return std::nullopt;
                IdentityLogin login{playerId, false, 0, ReadPlayer(rows[0]), false};
                // For a banned player nothing was written, so there is nothing to commit. The
                // login is still returned: the caller recognises the case by player.bannedAt above
                // 0 and sessionOpened being false.
                if (RecordKnownLogin(c, login, now, session)) tx.Commit();
                return login;
            });
    }

    Result<LinkOutcome> LinkIdentity(const std::string& playerId, IdentityKind kind,
                                     const std::string& subject, bool force,
                                     std::int64_t now) override {
        const std::string kindName(ToString(kind));
        return Write<LinkOutcome>("LinkIdentity", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // Two rows can stand in the way: the one that gives this subject to some player, and
            // the one that gives this player another subject of the same kind. Each is looked up
            // and locked before anything changes, and each has its own refusal when `force` is
            // off.
            const auto holder = c.Execute(
                "SELECT player_id FROM identities WHERE kind = $1 AND subject = $2" + Lock(),
                {kindName, subject});
            // Tested before `force` is looked at, so repeating a link that is already in place
            // changes nothing and keeps its linked_at.
            if (!holder.Empty() && holder[0].Text(0) == playerId) return LinkOutcome::AlreadyLinked;
            if (!holder.Empty() && !force) return LinkOutcome::ClaimedByAnother;
            const auto mine = c.Execute(
                "SELECT subject FROM identities WHERE player_id = $1 AND kind = $2" + Lock(),
                {playerId, kindName});
            if (!mine.Empty() && !force) return LinkOutcome::PlayerHasAnother;
            // With `force` both obstacles are removed before the insert. If subject S belongs to
            // player A and player B holds T of the same kind, linking S to B deletes A's S and B's
            // T and leaves B with S. A keeps the account but can no longer log in to it through S.
            // Without `force` the two deletes find nothing.
            c.Execute("DELETE FROM identities WHERE kind = $1 AND subject = $2",
                      {kindName, subject});
            c.Execute("DELETE FROM identities WHERE player_id = $1 AND kind = $2",
                      {playerId, kindName});
            c.Execute(
                "INSERT INTO identities (kind, subject, player_id, linked_at) VALUES ($1, $2, $3, "
                "$4)",
                {kindName, subject, playerId, now});
            tx.Commit();
            return LinkOutcome::Linked;
        });
    }

    Result<std::optional<PlayerRow>> GetPlayer(const std::string& playerId) override {
        return Read<std::optional<PlayerRow>>("GetPlayer", [&](sql::Connection& c) -> std::optional<PlayerRow> {
            const auto rows = c.Execute(kSelectPlayer + " WHERE player_id = $1", {playerId});
            if (rows.Empty()) return std::nullopt;
            return ReadPlayer(rows[0]);
        });
    }

    Result<std::vector<std::string>> LinkedIdentities(const std::string& playerId) override {
        return Read<std::vector<std::string>>("LinkedIdentities", [&](sql::Connection& c) {
            std::vector<std::string> kinds;
            // Looping over the `rows` member of the returned temporary keeps the whole Rows object
            // alive until the loop ends. Fetching the vector through a function that returns a
            // reference would not.
            for (const auto& row :
                 c.Execute("SELECT kind FROM identities WHERE player_id = $1", {playerId}).rows) {
                kinds.push_back(row.Text(0));
            }
            // A password login has no row in identities. It is derived from the player's password
            // hash and listed as "email" beside the linked kinds.
            if (!c.Execute(
                      "SELECT 1 FROM players WHERE player_id = $1 AND password_hash IS NOT NULL",
                      {playerId})
                     .Empty()) {
                kinds.emplace_back("email");
            }
            // Sorted here because neither query sets an order and "email" is added last: google,
            // email comes back as email, google.
            std::sort(kinds.begin(), kinds.end());
            return kinds;
        });
    }

    Result<std::optional<std::string>> FindPlayerId(PlayerKey key,
                                                    const std::string& value) override {
        return Read<std::optional<std::string>>("FindPlayerId", 
            [&](sql::Connection& c) -> std::optional<std::string> {
                std::string query;
                std::string needle = value;
                // The cases supply only fixed pieces of SQL, and the caller's value goes in as $1.
                // Username and e-mail are lowered before the comparison, so they find only rows
                // whose key column was stored in lower case. Player id and display name are
                // compared as given.
                switch (key) {
                    case PlayerKey::PlayerId:
                        query = "player_id = $1";
                        break;
                    case PlayerKey::Username:
                        query = "username_key = $1";
                        needle = AsciiLower(value);
                        break;
                    case PlayerKey::Email:
                        query = "email_key = $1";
                        needle = AsciiLower(value);
                        break;
                    case PlayerKey::DisplayName:
                        query = "display_name = $1";
                        break;
                }
                const auto rows =
                    c.Execute("SELECT player_id FROM players WHERE " + query, {needle});
                if (rows.Empty()) return std::nullopt;
                return rows[0].Text(0);
            });
    }

    Result<NameOutcome> SetDisplayName(const std::string& playerId,
                                       const std::string& name) override {
        return Write<NameOutcome>("SetDisplayName", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // Finds a taken name before trying the update. A player who already holds the name
            // passes, so setting the same name again reports Updated and not Taken.
            const auto holder =
                c.Execute("SELECT player_id FROM players WHERE display_name = $1", {name});
            if (!holder.Empty() && holder[0].Text(0) != playerId) return NameOutcome::Taken;
            NameOutcome outcome = NameOutcome::Updated;
            try {
                const auto rows = c.Execute(
                    "UPDATE players SET display_name = $2 WHERE player_id = $1", {playerId, name});
                // No changed row means that the player id is unknown. Returning here skips the
                // commit, and there is nothing to save.
                if (rows.affected == 0) return NameOutcome::NoSuchPlayer;
            } catch (const Failure& failure) {
                // PostgreSQL: another transaction took the name between our check and the update.
                if (failure.Kind() != FailureKind::UniqueViolation) throw;
                // Only noted here, since the failed UPDATE has aborted the transaction on
                // PostgreSQL. The commit below is skipped for this outcome, and leaving the scope
                // rolls back.
                outcome = NameOutcome::Taken;
            }
            if (outcome == NameOutcome::Updated) tx.Commit();
            return outcome;
        });
    }

    // Sessions ------------------------------------------------------------------------------

    Result<Done> CreateSession(const std::string& ticketHash, const std::string& playerId,
                               std::int64_t now, std::int64_t expiresAt) override {
        return Write<Done>("CreateSession", [&](sql::Connection& c) {
            // The insert and the trimming of old sessions share one commit. An empty ticket hash
            // makes OpenSession do nothing, and the call still reports Done.
            Transaction tx(c, Mode::Write);
            OpenSession(c, NewSession{ticketHash, expiresAt}, playerId, now);
            tx.Commit();
            return Done{};
        });
    }

    Result<std::optional<std::string>> FindSession(const std::string& ticketHash,
                                                   std::int64_t now) override {
        return Read<std::optional<std::string>>("FindSession", 
            [&](sql::Connection& c) -> std::optional<std::string> {
                // A session ends at the very moment expires_at names: with 5000 it is found at
                // 4999 and no longer at 5000. The two cleanups use the exact opposite, expires_at
                // <= now, so for the same `now` they remove just the rows this query already
                // ignores. An expired session is therefore refused whether or not a purge has run.
                const auto rows = c.Execute(
                    "SELECT player_id FROM sessions WHERE ticket_hash = $1 AND expires_at > $2",
                    {ticketHash, now});
                if (rows.Empty()) return std::nullopt;
                return rows[0].Text(0);
            });
    }

    Result<Done> DeleteSession(const std::string& ticketHash) override {
        return Write<Done>("DeleteSession", [&](sql::Connection& c) {
            // An unknown ticket deletes no row and is still Done, so ending a session twice is
            // harmless.
            c.Execute("DELETE FROM sessions WHERE ticket_hash = $1", {ticketHash});
            return Done{};
        });
    }

    Result<std::int64_t> PurgeExpiredSessions(std::int64_t now) override {
        return Write<std::int64_t>("PurgeExpiredSessions", [&](sql::Connection& c) {
            return c.Execute("DELETE FROM sessions WHERE expires_at <= $1", {now}).affected;
        });
    }

    // User data -----------------------------------------------------------------------------

    Result<UserDataWrite> UpdateUserData(const std::string& playerId,
                                         const std::map<std::string, std::string>& data,
                                         std::int64_t now, std::size_t maxKeys,
                                         const std::set<std::string>& createOnly) override {
        return Write<UserDataWrite>("UpdateUserData", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // Locking the player's row makes concurrent updates of one player queue here on
            // PostgreSQL. Without it two batches could each see room for their keys, or each find
            // a create-only key missing, and both write.
            const auto version = c.Execute(
                "SELECT data_version FROM players WHERE player_id = $1" + Lock(), {playerId});
            // Thrown, not returned as a refusal, so the caller sees an internal error. Callers are
            // expected to pass the id of an existing player.
            if (version.Empty()) throw Failure(FailureKind::Other, "unknown player");
            std::set<std::string> keys;
            for (const auto& row :
                 c.Execute("SELECT data_key FROM user_data WHERE player_id = $1", {playerId})
                     .rows) {
                keys.insert(row.Text(0));
            }
            for (const auto& [key, value] : data) {
                // One create-only key that exists already refuses the whole batch, before anything
                // is written. The key is handed back, which tells this refusal apart from the key
                // limit below, where the key is empty. The version returned with either is the
                // unchanged one.
                if (createOnly.count(key) && keys.count(key)) {
                    return UserDataWrite{false, version[0].Int(0), key};
                }
            }
            // The limit applies to the union of stored and new keys, so overwriting is free. With
            // 9 stored keys, a batch that overwrites one and adds two gives 11, which a limit of
            // 10 refuses, while overwriting one and adding one gives 10 and passes.
            for (const auto& [key, value] : data) keys.insert(key);
            if (keys.size() > maxKeys) return UserDataWrite{false, version[0].Int(0), ""};
            for (const auto& [key, value] : data) WriteUserData(c, playerId, key, value, now);
            // One step per batch, however many keys it holds, and an empty batch counts as well.
            // It is committed with the values, so the new version does not become visible without
            // them.
            const auto bumped = BumpDataVersion(c, playerId);
            tx.Commit();
            return UserDataWrite{true, bumped};
        });
    }

    Result<UserDataRead> GetUserData(const std::string& playerId,
                                     const std::vector<std::string>& keys) override {
        return Read<UserDataRead>("GetUserData", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Read);
            UserDataRead out;
            const auto version =
                c.Execute("SELECT data_version FROM players WHERE player_id = $1", {playerId});
            // An unknown player is not an error here: the version keeps the default of
            // UserDataRead and the data stays empty.
            if (!version.Empty()) out.dataVersion = version[0].Int(0);
            // An empty list asks for everything. The filter is applied to the rows here and not in
            // the SQL, so the statement text is the same for any number of keys and one prepared
            // statement serves them all. Keys that are asked for but not stored are simply left
            // out of the result.
            const std::set<std::string> wanted(keys.begin(), keys.end());
            for (const auto& row :
                 c.Execute(
                      "SELECT data_key, data_value, updated_at FROM user_data WHERE player_id = $1",
                      {playerId})
                     .rows) {
                std::string key = row.Text(0);
                if (!wanted.empty() && !wanted.count(key)) continue;
                out.data[std::move(key)] = UserDataEntry{row.Text(1), row.Int(2)};
            }
            tx.Commit();
            return out;
        });
    }

    // Currency ------------------------------------------------------------------------------

    Result<std::map<std::string, std::int64_t>> GetBalances(const std::string& playerId) override {
        return Read<std::map<std::string, std::int64_t>>("GetBalances", [&](sql::Connection& c) {
            // A currency the player has never had a balance row for is absent from the map, not
            // present as 0, so callers have to allow for a missing entry.
            std::map<std::string, std::int64_t> out;
            for (const auto& row :
                 c.Execute("SELECT currency, balance FROM balances WHERE player_id = $1",
                           {playerId})
                     .rows) {
                out[row.Text(0)] = row.Int(1);
            }
            return out;
        });
    }

    Result<CurrencyOutcome> ApplyCurrencyChange(const CurrencyChange& change) override {
        return Write<CurrencyOutcome>("ApplyCurrencyChange", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            const CurrencyOutcome outcome = ApplyInTransaction(c, change);
            // A refused change may already have inserted an empty balance row, so it is left to
            // roll back. The refusal itself is an ordinary result with its status, and only
            // database failures come back as errors.
            if (outcome.status == CurrencyStatus::Applied) tx.Commit();
            return outcome;
        });
    }

    Result<std::vector<LedgerEntry>> GetLedger(const std::string& playerId, int limit) override {
        return Read<std::vector<LedgerEntry>>("GetLedger", [&](sql::Connection& c) {
            std::vector<LedgerEntry> out;
            // Ordered by entry id and not by time, so entries made at the same instant keep a
            // fixed order, newest first. An entry without a grant key has NULL there, which reads
            // as "".
            for (const auto& row :
                 c.Execute("SELECT entry_id, currency, delta, balance_after, reason, grant_key, "
                           "created_at"
                           " FROM ledger WHERE player_id = $1 ORDER BY entry_id DESC LIMIT $2",
                           {playerId, std::int64_t{limit}})
                     .rows) {
                out.push_back(LedgerEntry{row.Int(0), row.Text(1), row.Int(2), row.Int(3),
                                          row.Text(4), row.Text(5), row.Int(6)});
            }
            return out;
        });
    }

    Result<ReferralOutcome> RedeemReferral(const std::string& redeemer, const std::string& referrer,
                                           const std::string& currency, std::int64_t amount,
                                           std::int64_t now) override {
        return Write<ReferralOutcome>("RedeemReferral", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // Shows that the referrer exists and holds their row until the end. Two players naming
            // the same referrer therefore take turns on PostgreSQL, and each adds one to the count
            // the other left.
            const auto referrerVersion = c.Execute(
                "SELECT data_version FROM players WHERE player_id = $1" + Lock(), {referrer});
            if (referrerVersion.Empty()) return ReferralOutcome{ReferralStatus::NoSuchReferrer, 0};
            // The fixed grant key allows a player one referral credit for good. ApplyInTransaction
            // looks for the key by player alone, so a second attempt is stopped even with another
            // referrer or another currency.
            CurrencyChange credit;
            credit.playerId = redeemer;
            credit.currency = currency;
            credit.delta = amount;
            credit.reason = "referral";
            credit.grantKey = "referral";
            credit.now = now;
            // The credit locks the redeemer's balance first, which also orders two redemptions
            // of one player, so the referrals check below cannot race.
            const CurrencyOutcome outcome = ApplyInTransaction(c, credit);
            // A redemption on record in either the ledger or the referrals table ends the call.
            // The credit may have been written by this point, and leaving without a commit takes
            // it back.
            if (outcome.status == CurrencyStatus::AlreadyGranted ||
                !c.Execute("SELECT 1 FROM referrals WHERE player_id = $1", {redeemer}).Empty()) {
                return ReferralOutcome{ReferralStatus::AlreadyRedeemed, outcome.balance};
            }
            // Reached for any other refusal of the credit, all of which are reported under this
            // one status.
            if (outcome.status != CurrencyStatus::Applied) {
                return ReferralOutcome{ReferralStatus::BalanceLimit, outcome.balance};
            }
            c.Execute(
                "INSERT INTO referrals (player_id, referrer_id, created_at) VALUES ($1, $2, $3)",
                {redeemer, referrer, now});
            // The referrer's count is kept in their user data as decimal text, where they can read
            // it like any other key. It is read under lock because it is about to be replaced.
            const auto count = c.Execute(
                "SELECT data_value FROM user_data WHERE player_id = $1 AND data_key = 'Referrals'" +
                    Lock(),
                {referrer});
            std::int64_t referrals = 0;
            if (!count.Empty()) {
                const std::string text = count[0].Text(0);
                // from_chars leaves `referrals` untouched when the text is no number, so a missing
                // or unreadable count starts again from 0. A stored "4" is written back as "5",
                // and a stored "abc" as "1".
                std::from_chars(text.data(), text.data() + text.size(), referrals);
            }
            // Written directly and not through UpdateUserData, so the key limit does not apply to
            // this entry. The version is then raised by hand, as it is after any change of user
            // data.
            WriteUserData(c, referrer, "Referrals", std::to_string(referrals + 1), now);
            BumpDataVersion(c, referrer);
            tx.Commit();
            return ReferralOutcome{ReferralStatus::Applied, outcome.balance};
        });
    }

    // Statistics ----------------------------------------------------------------------------

    Result<StatisticsOutcome> UpdateStatistics(const std::string& playerId,
                                               const std::map<std::string, std::int64_t>& values,
                                               std::int64_t now,
                                               const StatisticsBounds& bounds) override {
        return Write<StatisticsOutcome>("UpdateStatistics", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // The player's row orders two updates of one player (PostgreSQL), so both cannot
            // pass the bounds on the same old values.
            if (c.Execute("SELECT 1 FROM players WHERE player_id = $1" + Lock(), {playerId})
                    .Empty()) {
                throw Failure(FailureKind::Other, "unknown player");
            }
            std::map<std::string, std::int64_t> current;
            std::int64_t lastRaise = 0;  // a value above 0 was reached by a raise
            for (const auto& row :
                 c.Execute("SELECT stat_name, stat_value, updated_at FROM statistics WHERE"
                           " player_id = $1",
                           {playerId})
                     .rows) {
                // Holds all of the player's statistics, not only those being updated, because the
                // interval below is judged across all of them.
                current[row.Text(0)] = row.Int(1);
                if (row.Int(1) > 0) lastRaise = std::max(lastRaise, row.Int(2));
            }
            if (!bounds.onceKey.empty()) {
                // Under the player's lock: two updates with one key cannot both pass.
                if (!c.Execute("SELECT 1 FROM statistics_claims WHERE player_id = $1 AND claim_key = $2",
                               {playerId, bounds.onceKey})
                         .Empty()) {
                    // A key that was counted before writes nothing. The answer then holds
                    // everything the player has stored, whereas a normal update returns only the
                    // names it was given.
                    StatisticsOutcome counted;
                    counted.stored = current;
                    counted.alreadyCounted = true;
                    return counted;
                }
                // The claim commits together with the values. If a later step fails, the claim
                // disappears too and the same update can be sent again under the same key.
                c.Execute("INSERT INTO statistics_claims (player_id, claim_key, claimed_at) VALUES ($1, $2, $3)",
                          {playerId, bounds.onceKey, now});
            }
            // The interval is shared by the player's statistics: with 1000 ms and a last raise at
            // 5000, raises are held back until 6000. An interval of 0 or less, or a player with no
            // value above 0, lifts the limit.
            const bool mayRaise = bounds.minIntervalMs <= 0 || lastRaise == 0 ||
                                  now - lastRaise >= bounds.minIntervalMs;
            StatisticsOutcome outcome;
            for (const auto& [name, asked] : values) {
                const std::int64_t before = current.count(name) ? current[name] : 0;
                std::int64_t value = asked;
                // Only raises are bounded; an equal or lower value is taken as asked, even within
                // the interval. With 100 stored and an allowed increase of 20, asking for 150
                // stores 120 and sets `clamped`, and asking for 110 stores 110. During the
                // interval the value stays at 100. A name without an entry in maxIncrease has no
                // cap on its raise.
                if (asked > before) {
                    const auto bound = bounds.maxIncrease.find(name);
                    const std::int64_t most =
                        !mayRaise ? before
                        : bound == bounds.maxIncrease.end() ? asked
                                                            : before + bound->second;
                    value = std::min(asked, most);
                }
                outcome.clamped = outcome.clamped || value != asked;
                outcome.stored[name] = value;
            }
            // Names whose raise was held back are written as well, with their old value. A name
            // that had no row yet therefore gets one holding 0.
            for (const auto& [name, value] : outcome.stored) {
                // The time a value was reached orders equal values, so it moves only on change.
                c.Execute(
                    "INSERT INTO statistics (player_id, stat_name, stat_value, updated_at) VALUES"
                    " ($1, $2, $3, $4) ON CONFLICT (player_id, stat_name) DO UPDATE SET"
                    " stat_value = excluded.stat_value, updated_at = CASE WHEN"
                    " statistics.stat_value = excluded.stat_value THEN statistics.updated_at ELSE"
                    " excluded.updated_at END",
                    {playerId, name, value, now});
            }
            tx.Commit();
            return outcome;
        });
    }

    Result<std::map<std::string, std::int64_t>> GetStatistics(
        const std::string& playerId) override {
        return Read<std::map<std::string, std::int64_t>>("GetStatistics", [&](sql::Connection& c) {
            std::map<std::string, std::int64_t> out;
            for (const auto& row :
                 c.Execute("SELECT stat_name, stat_value FROM statistics WHERE player_id = $1",
                           {playerId})
                     .rows) {
                out[row.Text(0)] = row.Int(1);
            }
            return out;
        });
    }

    Result<std::vector<LeaderboardRow>> GetLeaderboard(const std::string& statistic,
                                                       std::int32_t start,
                                                       std::int32_t max) override {
        return Read<std::vector<LeaderboardRow>>("GetLeaderboard", [&](sql::Connection& c) {
            std::vector<LeaderboardRow> out;
            // Positions count from zero and continue from the offset: a page with start 20 numbers
            // its rows 20, 21, 22. The player id closes the sort order, so rows with equal value
            // and time have one fixed order and do not swap between pages.
            std::int32_t position = start;
            for (const auto& row :
                 c.Execute(
                      "SELECT s.player_id, p.display_name, s.stat_value FROM statistics s JOIN"
                      " players p ON p.player_id = s.player_id WHERE s.stat_name = $1 ORDER BY"
                      " s.stat_value DESC, s.updated_at ASC, s.player_id ASC LIMIT $2 OFFSET $3",
                      {statistic, std::int64_t{max}, std::int64_t{start}})
                     .rows) {
                out.push_back(LeaderboardRow{row.Text(0), row.Text(1), row.Int(2), position++});
            }
            return out;
        });
    }

    Result<std::optional<std::int32_t>> GetLeaderboardPosition(const std::string& statistic,
                                                               const std::string& playerId) override {
        return Read<std::optional<std::int32_t>>(
            "GetLeaderboardPosition", [&](sql::Connection& c) -> std::optional<std::int32_t> {
            Transaction tx(c, Mode::Read);
            const auto mine = c.Execute(
                "SELECT stat_value, updated_at FROM statistics WHERE player_id = $1 AND stat_name = $2",
                {playerId, statistic});
            // No entry for the statistic gives nullopt, which is different from position 0, the
            // top of the board.
            if (mine.Empty()) return std::nullopt;
            // The position is the number of entries ahead, so it counts from zero as in
            // GetLeaderboard. With A at 50, B at 40 reached at time 100 and C at 40 reached at
            // time 200, C has two ahead and gets 2. The condition below spells out that method's
            // three sort keys, and a change to one of the two needs the same change in the other.
            const std::int64_t value = mine[0].Int(0), reached = mine[0].Int(1);
            // Everybody ranked before the player in the leaderboard's own order.
            const auto ahead = c.Execute(
                "SELECT COUNT(*) FROM statistics WHERE stat_name = $1 AND (stat_value > $2 OR"
                " (stat_value = $2 AND (updated_at < $3 OR (updated_at = $3 AND player_id < $4))))",
                {statistic, value, reached, playerId});
            tx.Commit();
            return static_cast<std::int32_t>(ahead[0].Int(0));
        });
    }

    // Friends -------------------------------------------------------------------------------

    Result<FriendOutcome> AddFriend(const std::string& playerId, const std::string& friendId,
                                    std::int64_t now) override {
        return Write<FriendOutcome>("AddFriend", [&](sql::Connection& c) {
            // The row is one-way: it puts friendId on playerId's list and leaves the other list
            // alone. A repeated insert is skipped by the conflict clause, reports no affected row
            // and keeps the first created_at.
            const auto rows = c.Execute(
                "INSERT INTO friends (player_id, friend_id, created_at) VALUES ($1, $2, $3)"
                " ON CONFLICT (player_id, friend_id) DO NOTHING",
                {playerId, friendId, now});
            return rows.affected == 0 ? FriendOutcome::AlreadyFriends : FriendOutcome::Added;
        });
    }

    Result<std::vector<FriendRow>> ListFriends(const std::string& playerId) override {
        return Read<std::vector<FriendRow>>("ListFriends", [&](sql::Connection& c) {
            std::vector<FriendRow> out;
            // The join runs over the friend's id, so the names are the friend's current ones and
            // not copies from when the friendship was made. A friend without a name comes back
            // with "".
            for (const auto& row :
                 c.Execute(
                      "SELECT f.friend_id, p.display_name, p.username FROM friends f JOIN players p"
                      " ON p.player_id = f.friend_id WHERE f.player_id = $1 ORDER BY f.seq",
                      {playerId})
                     .rows) {
                out.push_back(FriendRow{row.Text(0), row.Text(1), row.Text(2)});
            }
            return out;
        });
    }

    // Players -------------------------------------------------------------------------------

    Result<std::int64_t> CountPlayers() override {
        return Read<std::int64_t>("CountPlayers", [&](sql::Connection& c) {
            return c.Execute("SELECT COUNT(*) FROM players")[0].Int(0);
        });
    }

    Result<std::vector<PlayerRow>> ListPlayers(std::int64_t offset, std::int32_t limit) override {
        return Read<std::vector<PlayerRow>>("ListPlayers", [&](sql::Connection& c) {
            std::vector<PlayerRow> out;
            // Players created at the same time are ordered by id. Without that second key they
            // could change places between two queries, and a page could repeat one player and miss
            // another.
            for (const auto& row :
                 c.Execute(kSelectPlayer + " ORDER BY created_at, player_id LIMIT $1 OFFSET $2",
                           {std::int64_t{limit}, offset})
                     .rows) {
                out.push_back(ReadPlayer(row));
            }
            return out;
        });
    }

    // Push and events -----------------------------------------------------------------------

    Result<Done> RegisterPushDevice(const std::string& playerId, const std::string& token,
                                    std::int64_t now) override {
        return Write<Done>("RegisterPushDevice", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // The token stands for the device: registering it for a second player moves it, and
            // the first player's list no longer contains it. Registering it again for the same
            // player renews its time, which keeps it away from the trimming below.
            c.Execute(
                "INSERT INTO push_devices (device_token, player_id, registered_at) VALUES ($1, $2,"
                " $3) ON CONFLICT (device_token) DO UPDATE SET player_id = excluded.player_id,"
                " registered_at = excluded.registered_at",
                {token, playerId, now});
            // Ranks the player's devices newest first, skips as many as the limit allows and
            // deletes the rest. With a limit of 2 and devices registered at 10, 20 and 30, the one
            // from 10 goes. SQLite accepts OFFSET only together with LIMIT, so the large LIMIT
            // simply stands for all that remain.
            c.Execute(
                "DELETE FROM push_devices WHERE player_id = $1 AND device_token IN (SELECT"
                " device_token FROM push_devices WHERE player_id = $1 ORDER BY registered_at DESC,"
                " device_token DESC LIMIT 1000000 OFFSET $2)",
                {playerId, Count(limits_.maxPushDevicesPerPlayer)});
            tx.Commit();
            return Done{};
        });
    }

    Result<std::vector<std::string>> PushDevices(const std::string& playerId) override {
        return Read<std::vector<std::string>>("PushDevices", [&](sql::Connection& c) {
            std::vector<std::string> out;
            for (const auto& row :
                 c.Execute("SELECT device_token FROM push_devices WHERE player_id = $1 ORDER BY"
                           " registered_at, device_token",
                           {playerId})
                     .rows) {
                out.push_back(row.Text(0));
            }
            return out;
        });
    }

    Result<Done> RecordPlayerEvent(const std::string& playerId, const std::string& name,
                                   const std::string& bodyJson, std::int64_t now) override {
        // Counts the bytes of the JSON text, and a body of exactly the limit is accepted. The test
        // comes before Write, so an oversized body takes no connection and no place in the
        // writer's queue.
        if (bodyJson.size() > limits_.maxEventBytes) {
            return MakeError(BackendErrorCode::DataLimitExceeded,
                             "An event body is larger than " +
                                 std::to_string(limits_.maxEventBytes) + " bytes");
        }
        return Write<Done>("RecordPlayerEvent", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            c.Execute(
                "INSERT INTO player_events (player_id, event_name, body, created_at) VALUES ($1,"
                " $2, $3, $4)",
                {playerId, name, bodyJson, now});
            // The subquery finds the newest event that no longer fits, and that one and all older
            // ones are deleted. With a limit of 3 and the player's events 1 to 4, it skips 4, 3
            // and 2 and yields 1. When there are no more events than the limit it yields NULL, the
            // comparison is not true for any row, and nothing is deleted.
            c.Execute(
                "DELETE FROM player_events WHERE player_id = $1 AND event_id <= (SELECT event_id"
                " FROM player_events WHERE player_id = $1 ORDER BY event_id DESC LIMIT 1 OFFSET"
                " $2)",
                {playerId, Count(limits_.maxEventsPerPlayer)});
            tx.Commit();
            return Done{};
        });
    }

    Result<std::int64_t> CountPlayerEvents(const std::string& playerId) override {
        return Read<std::int64_t>("CountPlayerEvents", [&](sql::Connection& c) {
            return c
                .Execute("SELECT COUNT(*) FROM player_events WHERE player_id = $1", {playerId})[0]
                .Int(0);
        });
    }

    // Failed logins --------------------------------------------------------------------------

    Result<Done> RecordLoginFailure(const std::string& key, std::int64_t now) override {
        return Write<Done>("RecordLoginFailure", [&](sql::Connection& c) {
            // A single insert gets an explicit transaction because repeating it would count one
            // failure twice. A connection that breaks at COMMIT is then reported as
            // OutcomeUnknown, which Attempt does not repeat, whereas a plain ConnectionLost would
            // be run again.
            Transaction tx(c, Mode::Write);
            c.Execute("INSERT INTO login_failures (throttle_key, failed_at) VALUES ($1, $2)",
                      {key, now});
            tx.Commit();
            return Done{};
        });
    }

    Result<std::int64_t> CountLoginFailures(const std::string& key, std::int64_t since) override {
        return Read<std::int64_t>("CountLoginFailures", [&](sql::Connection& c) {
            // `since` itself is excluded: a failure recorded exactly at that time is not counted.
            return c
                .Execute("SELECT COUNT(*) FROM login_failures WHERE throttle_key = $1 AND"
                         " failed_at > $2",
                         {key, since})[0]
                .Int(0);
        });
    }

    Result<Done> ClearLoginFailures(const std::string& key) override {
        return Write<Done>("ClearLoginFailures", [&](sql::Connection& c) {
            c.Execute("DELETE FROM login_failures WHERE throttle_key = $1", {key});
            return Done{};
        });
    }

    // Operators ------------------------------------------------------------------------------

    Result<bool> SetBan(const std::string& playerId, bool banned, const std::string& reason,
                        std::int64_t now) override {
        return Write<bool>("SetBan", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // banned_at is flag and time in one: 0 means not banned, and RecordKnownLogin tests
            // for a value above 0, so `now` must be positive for a ban to take hold. Lifting a ban
            // also clears the reason, whatever reason was passed in.
            const auto rows = c.Execute(
                "UPDATE players SET banned_at = $2, ban_reason = $3 WHERE player_id = $1",
                {playerId, banned ? now : std::int64_t{0},
                 banned ? TextOrNull(reason) : sql::Value(nullptr)});
            // No such player, so there is nothing to commit.
            if (rows.affected == 0) return false;
            // Ends the player's sessions in the same commit as the ban, so tickets handed out
            // earlier are no longer found by FindSession. Lifting the ban brings none of them
            // back, and the player has to log in again.
            if (banned) c.Execute("DELETE FROM sessions WHERE player_id = $1", {playerId});
            tx.Commit();
            return true;
        });
    }

    Result<RetentionReport> RunRetention(const RetentionRules& rules) override {
        return Write<RetentionReport>("RunRetention", [&](sql::Connection& c) {
            Transaction tx(c, Mode::Write);
            // The deletes share one transaction, so the counts in the report are either all real
            // or, after a failure, not returned at all. Sessions go when they expire at or before
            // `now`, while the other cutoffs are exclusive and a row exactly at its cutoff stays.
            RetentionReport report;
            report.sessions =
                c.Execute("DELETE FROM sessions WHERE expires_at <= $1", {rules.now}).affected;
            report.events = c.Execute("DELETE FROM player_events WHERE created_at < $1",
                                      {rules.eventsBefore})
                                .affected;
            report.loginFailures = c.Execute("DELETE FROM login_failures WHERE failed_at < $1",
                                             {rules.loginFailuresBefore})
                                       .affected;
            // A spend deleted here can no longer be refunded. The cutoff must therefore not lie
            // later than the start of the refund window in use, or players would lose refunds they
            // still have a right to.
            report.spends = c.Execute("DELETE FROM refundable_spends WHERE spent_at < $1",
                                      {rules.spendsBefore})
                                .affected;
            tx.Commit();
            return report;
        });
    }

  private:
    // ReadPlayer takes these columns by index, so the two lists have to change together, along
    // with the joined query in LoginWithIdentityOnce that repeats the same order. Callers append
    // their clause with a leading space.
    inline static const std::string kSelectPlayer =
        "SELECT player_id, display_name, username, email, created_at, last_login_at, banned_at,"
        " ban_reason FROM players";

    // Columns that are NULL come out as "" or 0, so a player without a name has an empty one and a
    // missing ban time reads as not banned.
    static PlayerRow ReadPlayer(const sql::Row& row) {
        return PlayerRow{row.Text(0), row.Text(1), row.Text(2), row.Text(3),
                         row.Int(4),  row.Int(5),  row.Int(6),  row.Text(7)};
    }

    // sql::Value has no unsigned alternative, so sizes are converted to the signed 64-bit one
    // before they are bound.
    static sql::Value Count(std::size_t value) { return static_cast<std::int64_t>(value); }

    // Appended directly to a SELECT, hence the leading space. It belongs only in write
    // transactions: the lock lasts until the transaction ends, and outside one it would be gone as
    // soon as the statement finished.
    std::string Lock() const { return dialect_ == sql::Dialect::Postgres ? " FOR UPDATE" : ""; }

    /// Runs a work that only reads: on a pooled connection (SQLite: a reader beside the writer).
    template <class T, class Work>
    Result<T> Read(std::string_view operation, Work&& work) {
        return Timed<T>(operation, false, work);
    }
    /// Runs a work that writes: on SQLite in the writer's next group commit, on PostgreSQL on a
    /// pooled connection. Every write either runs in a transaction or is one statement whose
    /// repetition changes nothing (an upsert, a delete, an insert under a unique key), so a
    /// connection lost before COMMIT is retried once, on a new connection.
    template <class T, class Work>
    Result<T> Write(std::string_view operation, Work&& work) {
        return Timed<T>(operation, true, work);
    }

    template <class T, class Work>
    Result<T> Timed(std::string_view operation, bool write, Work& work) {
        // Measures all that the caller waits for: the lease or the writer's queue, the commit and
        // any repeated runs. Failed operations are recorded as well. The steady clock keeps the
        // figure right when the system time is changed.
        const auto start = std::chrono::steady_clock::now();
        Result<T> result = Attempt<T>(write, work);
        if (metrics_) {
            metrics_->ObserveStore(
                operation,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return result;
    }

    /// Database failures become BackendErrors. Busy conflicts are retried a few times, each
    /// from the start; a lost connection once.
    template <class T, class Work>
    Result<T> Attempt(bool write, Work& work) {
        bool reconnected = false;
        for (int attempt = 1;; ++attempt) {
            try {
                // On SQLite writes go to the writer, and so do reads of an in-memory database,
                // which has no pool. On PostgreSQL there is no writer, and both kinds of work take
                // a lease.
                if (writer_ && (write || !pool_)) {
                    std::optional<T> out;
                    // The work fills `out` on the writer's thread while this one waits. Run
                    // returns only after the group's commit and rethrows a failure, so `out` is
                    // read below without a race and only when the work went through. It is created
                    // anew for each attempt, so no value survives from an earlier run.
                    writer_->Run([&](sql::Connection& c) { out.emplace(work(c)); });
                    return Result<T>(std::move(*out));
                }
                // The lease ends with the try block, before a catch handler runs. A broken
                // connection has therefore already left the pool when DropIdle closes the idle
                // ones.
                auto lease = pool_->Acquire();
                return Result<T>(work(*lease));
            } catch (const Failure& failure) {
                // Acquire also reports Busy when no connection comes free within its wait of ten
                // seconds, so with the pool exhausted a caller can wait about 30 seconds before it
                // gets the error.
                if (failure.Kind() == FailureKind::Busy && attempt < kBusyRetries) continue;
                // ConnectionLost means that the commit was not reached, so the work can run again
                // from the start. OutcomeUnknown is not treated this way: the first run may have
                // been committed, and a second could apply a currency change twice.
                if (failure.Kind() == FailureKind::ConnectionLost && !reconnected && pool_ &&
                    !writer_) {
                    reconnected = true;
                    pool_->DropIdle();
                    continue;
                }
                // The caller's text is at fault here, not the database, so this becomes an invalid
                // request and is not repeated.
                if (failure.Kind() == FailureKind::InvalidText) {
                    return MakeError(BackendErrorCode::InvalidRequest,
                                     "A text holds a NUL byte or is not UTF-8");
                }
                // For OutcomeUnknown the error does not say that the write was undone: it may be
                // in the database, and a caller who sends it again has to allow for that. A unique
                // violation that no operation handled ends up as an internal error.
                const bool unavailable = failure.Kind() == FailureKind::ConnectionLost ||
                                         failure.Kind() == FailureKind::OutcomeUnknown ||
                                         failure.Kind() == FailureKind::Busy;
                return MakeError(unavailable ? BackendErrorCode::ServiceUnavailable
                                             : BackendErrorCode::InternalError,
                                 std::string("store: ") + failure.what());
            } catch (const std::exception& failure) {
                return MakeError(BackendErrorCode::InternalError,
                                 std::string("store: ") + failure.what());
            }
        }
    }

    /// Inserts the session (if any) and ends the player's oldest beyond the cap.
    void OpenSession(sql::Connection& c, const NewSession& session, const std::string& playerId,
                     std::int64_t now) {
        // An empty ticket hash means that the caller wants the login or account without a session.
        if (session.ticketHash.empty()) return;
        c.Execute(
            "INSERT INTO sessions (ticket_hash, player_id, created_at, expires_at) VALUES"
            " ($1, $2, $3, $4)",
            {session.ticketHash, playerId, now, session.expiresAt});
        // Trims after the insert, so the new session counts towards the limit: with a limit of 3
        // and three older sessions, the oldest by creation time is ended. Expired sessions that
        // have not been purged yet take up places too.
        c.Execute(
            "DELETE FROM sessions WHERE player_id = $1 AND ticket_hash IN (SELECT ticket_hash"
            " FROM sessions WHERE player_id = $1 ORDER BY created_at DESC, ticket_hash DESC"
            " LIMIT 1000000 OFFSET $2)",
            {playerId, Count(limits_.maxSessionsPerPlayer)});
    }

    /// The login of an existing player whose row is in `login.player`: unless banned, records
    /// the time and opens the session. Returns whether anything was written.
    bool RecordKnownLogin(sql::Connection& c, IdentityLogin& login, std::int64_t now,
                          const NewSession& session) {
        // Saved before the row's time is replaced below, so the caller can still tell when the
        // player was last here. A banned player's login gets it as well.
        login.previousLoginAt = login.player.lastLoginAt;
        if (login.player.bannedAt > 0) return false;
        c.Execute("UPDATE players SET last_login_at = $2 WHERE player_id = $1",
                  {login.playerId, now});
        login.player.lastLoginAt = now;
        OpenSession(c, session, login.playerId, now);
        login.sessionOpened = !session.ticketHash.empty();
        return true;
    }

    std::optional<IdentityLogin> LoginWithIdentityOnce(sql::Connection& c, const std::string& kind,
                                                       const std::string& subject,
                                                       const std::string& newPlayerId,
                                                       std::int64_t now,
                                                       const NewSession& session) {
        Transaction tx(c, Mode::Write);
        // The player's columns come in the order of kSelectPlayer, because ReadPlayer takes them
        // by index.
        const auto found = c.Execute(
            "SELECT p.player_id, p.display_name, p.username, p.email, p.created_at,"
            " p.last_login_at, p.banned_at, p.ban_reason FROM identities i JOIN players p ON"
            " p.player_id = i.player_id WHERE i.kind = $1 AND i.subject = $2",
            {kind, subject});
        if (!found.Empty()) {
            IdentityLogin login{found[0].Text(0), false, 0, ReadPlayer(found[0]), false};
            if (RecordKnownLogin(c, login, now, session)) tx.Commit();
            return login;
        }
        // An empty id means that the caller only wants to log in an existing account, so an
        // unknown identity gives nullopt and creates nothing.
        if (newPlayerId.empty()) return std::nullopt;
        // Player and identity are written in one transaction. If another login claimed the
        // identity first, the violation on the second insert also takes back the new player, and
        // no account without a login remains.
        c.Execute("INSERT INTO players (player_id, created_at, last_login_at) VALUES ($1, $2, $2)",
                  {newPlayerId, now});
        c.Execute(
            "INSERT INTO identities (kind, subject, player_id, linked_at) VALUES ($1, $2, $3, $4)",
            {kind, subject, newPlayerId, now});
        OpenSession(c, session, newPlayerId, now);
        tx.Commit();
        // Put together here and not read back from the database. Fields that are not set keep
        // their defaults, which fits a player who has neither names nor an e-mail address yet.
        PlayerRow row;
        row.playerId = newPlayerId;
        row.createdAt = now;
        row.lastLoginAt = now;
        return IdentityLogin{newPlayerId, true, 0, row, !session.ticketHash.empty()};
    }

    // Inserts the key or replaces its value and time. It leaves data_version alone, so a caller
    // has to follow its writes with one BumpDataVersion in the same transaction.
    static void WriteUserData(sql::Connection& c, const std::string& playerId,
                              const std::string& key, const std::string& value, std::int64_t now) {
        c.Execute(
            "INSERT INTO user_data (player_id, data_key, data_value, updated_at) VALUES ($1, $2, "
            "$3,"
            " $4) ON CONFLICT (player_id, data_key) DO UPDATE SET data_value = excluded.data_value,"
            " updated_at = excluded.updated_at",
            {playerId, key, value, now});
    }

    static std::int64_t BumpDataVersion(sql::Connection& c, const std::string& playerId) {
        // RETURNING hands back the new version from the update itself, so no second query can see
        // a later one. An unknown player yields no row and the access to row 0 throws, which is
        // why callers make sure of the player first.
        return c
            .Execute(
                "UPDATE players SET data_version = data_version + 1 WHERE player_id = $1"
                " RETURNING data_version",
                {playerId})[0]
            .Int(0);
    }

    /// The currency rules, inside a write transaction the caller commits when Applied.
    CurrencyOutcome ApplyInTransaction(sql::Connection& c, const CurrencyChange& change) {
        // Makes sure that there is a balance row to lock and read, even for a currency the player
        // never had. Without it two first changes would find nothing to lock and could both start
        // from 0. If the change is refused, the caller's rollback removes the new row again.
        c.Execute(
            "INSERT INTO balances (player_id, currency, balance) VALUES ($1, $2, 0)"
            " ON CONFLICT (player_id, currency) DO NOTHING",
            {change.playerId, change.currency});
        // The balance row's lock (PostgreSQL) also orders every change of the player's spends.
        const auto current = c.Execute(
            "SELECT balance FROM balances WHERE player_id = $1 AND currency = $2" + Lock(),
            {change.playerId, change.currency});
        CurrencyOutcome out;
        out.balance = current[0].Int(0);
        // Each spend stays refundable for the window after it was made: what is left of the
        // spends still inside it, newest first.
        const bool refundRules = change.rule != CurrencyRule::Plain;
        // A window of 0 or less means no limit: the lowest possible time lets every spend count.
        // With `now` at 10000 and a window of 3000, spends from 7000 on are refundable.
        const std::int64_t windowStart = change.refundWindowMs > 0
                                             ? change.now - change.refundWindowMs
                                             : std::numeric_limits<std::int64_t>::min();
        std::vector<std::pair<std::int64_t, std::int64_t>> spends;  // spend id, amount left
        if (refundRules) {
            for (const auto& row :
                 c.Execute("SELECT spend_id, amount FROM refundable_spends WHERE player_id = $1"
                           " AND currency = $2 AND spent_at >= $3 ORDER BY spent_at DESC,"
                           " spend_id DESC",
                           {change.playerId, change.currency, windowStart})
                     .rows) {
                spends.emplace_back(row.Int(0), row.Int(1));
                out.refundable += row.Int(1);
            }
        }
        // Refusals happen before the balance, the spends or the ledger are changed, and they
        // return the balance and the refundable amount as they stood, so the caller can show the
        // current figures.
        const auto refuse = [&](CurrencyStatus status) {
            out.status = status;
            return out;
        };
        // Makes a grant repeatable: the ledger entry of the first one carries the key, and a
        // second request with it is refused before any other rule is tested. The key is matched
        // per player, whatever the currency.
        if (!change.grantKey.empty() &&
            !c.Execute("SELECT 1 FROM ledger WHERE player_id = $1 AND grant_key = $2",
                       {change.playerId, change.grantKey})
                 .Empty()) {
            return refuse(CurrencyStatus::AlreadyGranted);
        }
        if (!change.intervalMark.empty()) {
            const auto mark =
                c.Execute("SELECT last_at FROM currency_marks WHERE player_id = $1 AND mark = $2",
                          {change.playerId, change.intervalMark});
            // The interval is over once the full time has passed: with a mark at 1000 and an
            // interval of 500, 1499 is too soon and 1500 is accepted. A mark that was never set
            // does not hold the change back.
            if (!mark.Empty() && change.now - mark[0].Int(0) < change.minIntervalMs) {
                return refuse(CurrencyStatus::TooSoon);
            }
        }
        // The delta is signed, so one sum serves credits and spends: 100 with -30 gives 70, and 20
        // with -30 gives -10, which is refused. A balance of exactly 0 or exactly the maximum is
        // allowed.
        const std::int64_t balance = out.balance + change.delta;
        if (balance < 0) return refuse(CurrencyStatus::InsufficientFunds);
        if (balance > change.maxBalance) return refuse(CurrencyStatus::BalanceLimit);
        std::int64_t refundable = out.refundable;
        if (change.rule == CurrencyRule::Refund) {
            // A refund can return no more than what is left of the spends inside the window,
            // however high the balance is.
            if (change.delta > refundable) return refuse(CurrencyStatus::NotRefundable);
            // Paid back from the newest spend on: what the player just paid (the fee of the
            // room they leave) is what they get back, and older spends run out first.
            std::int64_t owed = change.delta;
            // With 30 left of the newest spend and 50 of the one before, a refund of 40 deletes
            // the first and leaves 40 of the second, so the refundable amount falls from 80 to 40.
            // The loop cannot run out of spends, because the check above compared the refund with
            // their sum.
            for (const auto& [spendId, amount] : spends) {
                if (owed <= 0) break;
                const std::int64_t paid = std::min(owed, amount);
                if (paid == amount) {
                    c.Execute("DELETE FROM refundable_spends WHERE spend_id = $1", {spendId});
                } else {
                    c.Execute("UPDATE refundable_spends SET amount = $2 WHERE spend_id = $1",
                              {spendId, amount - paid});
                }
                owed -= paid;
            }
            refundable -= change.delta;
        }
        if (change.rule == CurrencyRule::Spend && change.delta < 0) {
            // Spends past the window can never be refunded again: the player's go here.
            if (change.refundWindowMs > 0) {
                c.Execute(
                    "DELETE FROM refundable_spends WHERE player_id = $1 AND currency = $2 AND"
                    " spent_at < $3",
                    {change.playerId, change.currency, windowStart});
            }
            // The spend is stored as a positive amount, so a delta of -30 is kept as 30. This is
            // the row that later refunds use up, and its time decides when it leaves the window.
            c.Execute(
                "INSERT INTO refundable_spends (player_id, currency, amount, spent_at) VALUES ($1,"
                " $2, $3, $4)",
                {change.playerId, change.currency, -change.delta, change.now});
            refundable += -change.delta;
        }
        c.Execute("UPDATE balances SET balance = $3 WHERE player_id = $1 AND currency = $2",
                  {change.playerId, change.currency, balance});
        // Each applied change leaves one entry with the balance after it, in the same commit as
        // the balance itself, so the two cannot drift apart. Without a grant key the column is
        // NULL, and only entries with a key can block a later grant.
        c.Execute(
            "INSERT INTO ledger (player_id, currency, delta, balance_after, reason, grant_key,"
            " created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
            {change.playerId, change.currency, change.delta, balance, change.reason,
             TextOrNull(change.grantKey), change.now});
        // The mark moves only when a change is applied. A refused attempt therefore does not start
        // the interval again.
        if (!change.intervalMark.empty()) {
            c.Execute(
                "INSERT INTO currency_marks (player_id, mark, last_at) VALUES ($1, $2, $3) ON"
                " CONFLICT (player_id, mark) DO UPDATE SET last_at = excluded.last_at",
                {change.playerId, change.intervalMark, change.now});
        }
        out.status = CurrencyStatus::Applied;
        out.balance = balance;
        out.refundable = refundable;
        return out;
    }

    // Null on PostgreSQL. Attempt chooses its path by which of this and pool_ is set, so at least
    // one of them must be.
    std::unique_ptr<sql::Writer> writer_;
    std::unique_ptr<sql::Pool> pool_;
    sql::Dialect dialect_;
    // Not owned and may be null. The writer's thread also reports to the same object, so it has to
    // outlive the store.
    Metrics* metrics_;
    StoreLimits limits_;
};

}  // namespace

Result<std::unique_ptr<Store>> OpenStore(const std::string& address, const StoreOptions& options) {
    std::unique_ptr<SqlStore> store;
    try {
        // rfind with position 0 can match only at the start, so this is a prefix test. The seven
        // characters of "sqlite:" are then cut off: "sqlite:data/store.db" opens data/store.db,
        // relative to the working directory.
        if (address.rfind("sqlite:", 0) == 0) {
            const std::string path = address.substr(7);
            if (path.empty()) {
                return MakeError(BackendErrorCode::ServiceUnavailable,
                                 "store address has no file: " + address);
            }
            const bool memory = path == ":memory:";
            if (!memory) {
                std::error_code ignored;  // a folder that cannot be made shows up as an open failure
                const auto folder = std::filesystem::path(path).parent_path();
                if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
            }
            const bool full = options.sqliteSynchronousFull;
            // The file holds password hashes and e-mail addresses: its owner only.
            if (!memory) sql::RestrictToOwner(path);
            Metrics* metrics = options.metrics;
            // Opens its connection at once, so a file that cannot be opened is reported by the
            // handler below. Up to 256 waiting works share one commit, and the callback passes the
            // size of each group to the metrics.
            auto writer = std::make_unique<sql::Writer>(
                sql::OpenSqlite(path, full), 256, [metrics](std::size_t group) {
                    if (metrics) metrics->ObserveGroupCommit(group);
                });
            // Each connection to ":memory:" would be a database of its own: the writer's only.
            auto readers = memory ? nullptr
                                  : std::make_unique<sql::Pool>(
                                        [path, full] { return sql::OpenSqlite(path, full); },
                                        options.connections);
            store = std::make_unique<SqlStore>(std::move(writer), std::move(readers),
                                               sql::Dialect::Sqlite, options.metrics, options.limits);
        } else if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) {
            // The pool connects only when a connection is first needed, so nothing has reached the
            // server at this point. A wrong address or a server that is down shows up in Migrate.
            store = std::make_unique<SqlStore>(
                nullptr,
                std::make_unique<sql::Pool>([address] { return sql::OpenPostgres(address); },
                                            options.connections),
                sql::Dialect::Postgres, options.metrics, options.limits);
        } else {
            return MakeError(BackendErrorCode::ServiceUnavailable,
                             "unknown store address (use sqlite:PATH or postgresql://...)");
        }
    } catch (const Failure& failure) {
        return MakeError(BackendErrorCode::ServiceUnavailable, failure.what());
    }
    // The caller gets a store only after its schema is up to date, so no operation can meet
    // missing tables. For PostgreSQL this is also the first real connection.
    auto migrated = store->Migrate();
    if (!migrated) {
        // Whatever kind of error stopped the migration, the caller is told that the store is
        // unavailable, with the original message kept. The half-opened store is closed on return.
        return MakeError(BackendErrorCode::ServiceUnavailable, migrated.Error().errorMessage);
    }
    return std::unique_ptr<Store>(std::move(store));
}

}  // namespace vantrel::backend
