/*
 * Brings a database up to a requested schema version by running numbered SQL scripts in order. The
 * scripts are written once for both dialects, and ForDialect fills in the one part that differs.
 * MigrateSchema reads the highest version recorded in schema_migrations, runs the scripts after it
 * and records each, all inside one write transaction. A script's version is its position in
 * kMigrations counted from 1, so a database that has applied a script does not pick up later edits
 * to it: a schema change needs a new entry at the end and a higher kSchemaVersion.
 */
#include "services/backend/schema.h"

#include <chrono>
#include <string>
#include <vector>

namespace vantrel::backend {
namespace {

// {ID} becomes the dialect's auto-numbered primary key.
const std::vector<std::string> kMigrations = {
    // 1: the first schema.
    R"sql(
CREATE TABLE players (
  player_id TEXT PRIMARY KEY,
  created_at BIGINT NOT NULL,
  last_login_at BIGINT NOT NULL,
  display_name TEXT UNIQUE,
  username TEXT,
  username_key TEXT UNIQUE,
  email TEXT,
  email_key TEXT UNIQUE,
  password_hash TEXT,
  data_version BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX players_by_creation ON players(created_at, player_id);
CREATE TABLE identities (
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  player_id TEXT NOT NULL REFERENCES players(player_id),
  linked_at BIGINT NOT NULL,
  PRIMARY KEY (kind, subject)
);
CREATE INDEX identities_by_player ON identities(player_id, kind);
CREATE TABLE sessions (
  ticket_hash TEXT PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES players(player_id),
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE user_data (
  player_id TEXT NOT NULL REFERENCES players(player_id),
  data_key TEXT NOT NULL,
  data_value TEXT NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY (player_id, data_key)
);
CREATE TABLE balances (
  player_id TEXT NOT NULL REFERENCES players(player_id),
  currency TEXT NOT NULL,
  balance BIGINT NOT NULL CHECK (balance >= 0),
  refundable BIGINT NOT NULL CHECK (refundable >= 0),
  PRIMARY KEY (player_id, currency)
);
CREATE TABLE ledger (
  entry_id {ID},
  player_id TEXT NOT NULL REFERENCES players(player_id),
  currency TEXT NOT NULL,
  delta BIGINT NOT NULL,
  balance_after BIGINT NOT NULL,
  reason TEXT NOT NULL,
  grant_key TEXT,
  created_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX ledger_grant_once ON ledger(player_id, grant_key);
CREATE INDEX ledger_by_player ON ledger(player_id, entry_id);
CREATE TABLE currency_marks (
  player_id TEXT NOT NULL REFERENCES players(player_id),
  mark TEXT NOT NULL,
  last_at BIGINT NOT NULL,
  PRIMARY KEY (player_id, mark)
);
CREATE TABLE referrals (
  player_id TEXT PRIMARY KEY REFERENCES players(player_id),
  referrer_id TEXT NOT NULL REFERENCES players(player_id),
  created_at BIGINT NOT NULL
);
CREATE TABLE statistics (
  player_id TEXT NOT NULL REFERENCES players(player_id),
  stat_name TEXT NOT NULL,
  stat_value BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY (player_id, stat_name)
);
CREATE INDEX statistics_rank ON statistics(stat_name, stat_value DESC, updated_at, player_id);
CREATE TABLE friends (
  seq {ID},
  player_id TEXT NOT NULL REFERENCES players(player_id),
  friend_id TEXT NOT NULL REFERENCES players(player_id),
  created_at BIGINT NOT NULL,
  UNIQUE (player_id, friend_id)
);
CREATE TABLE push_devices (
  device_token TEXT PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES players(player_id),
  registered_at BIGINT NOT NULL
);
CREATE INDEX push_devices_by_player ON push_devices(player_id);
CREATE TABLE player_events (
  event_id {ID},
  player_id TEXT NOT NULL REFERENCES players(player_id),
  event_name TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX player_events_by_player ON player_events(player_id, event_id);
)sql",
    // 2: refunds expire, failed logins counted in the store, bans, indexes for the per-player caps
    // and the retention job.
    R"sql(
ALTER TABLE balances ADD COLUMN refundable_at BIGINT NOT NULL DEFAULT 0;
ALTER TABLE players ADD COLUMN banned_at BIGINT NOT NULL DEFAULT 0;
ALTER TABLE players ADD COLUMN ban_reason TEXT;
CREATE TABLE login_failures (
  failure_id {ID},
  throttle_key TEXT NOT NULL,
  failed_at BIGINT NOT NULL
);
CREATE INDEX login_failures_by_key ON login_failures(throttle_key, failed_at);
CREATE INDEX login_failures_by_time ON login_failures(failed_at);
CREATE INDEX sessions_by_player ON sessions(player_id, created_at);
CREATE INDEX push_devices_by_player_time ON push_devices(player_id, registered_at);
CREATE INDEX player_events_by_time ON player_events(created_at);
)sql",
    // 3: every spend refundable on its own, for the window after it (the one amount per balance
    // with the time of the last spend becomes one spend at that time).
    R"sql(
CREATE TABLE refundable_spends (
  spend_id {ID},
  player_id TEXT NOT NULL REFERENCES players(player_id),
  currency TEXT NOT NULL,
  amount BIGINT NOT NULL CHECK (amount > 0),
  spent_at BIGINT NOT NULL
);
CREATE INDEX refundable_spends_by_player ON refundable_spends(player_id, currency, spent_at);
CREATE INDEX refundable_spends_by_time ON refundable_spends(spent_at);
INSERT INTO refundable_spends (player_id, currency, amount, spent_at)
  SELECT player_id, currency, refundable, refundable_at FROM balances WHERE refundable > 0;
ALTER TABLE balances DROP COLUMN refundable;
ALTER TABLE balances DROP COLUMN refundable_at;
)sql",
    // 4: the matches whose signed results have raised a player's statistics (once each).
    R"sql(
CREATE TABLE statistics_claims (
  player_id TEXT NOT NULL REFERENCES players(player_id),
  claim_key TEXT NOT NULL,
  claimed_at BIGINT NOT NULL,
  PRIMARY KEY (player_id, claim_key)
);
)sql",
};

// Takes the script by value and edits that copy, leaving kMigrations as it is for later calls.
std::string ForDialect(std::string script, sql::Dialect dialect) {
    // Both forms number rows upwards by themselves. AUTOINCREMENT also stops SQLite from giving
    // the id of a deleted row to a new one.
    const std::string id = dialect == sql::Dialect::Sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                                           : "BIGSERIAL PRIMARY KEY";
    // Searching from the start each time is fine because neither replacement contains {ID}; every
    // pass removes one marker, so the loop ends. The first script has four: ledger, friends and
    // player_events use three of them for ids and one table for a sequence.
    for (std::size_t at = script.find("{ID}"); at != std::string::npos; at = script.find("{ID}")) {
        script.replace(at, 4, id);
    }
    return script;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Calling it again with the same version changes nothing, as the loop then has no script left to
// run. It does not go back: a version below the recorded one leaves the schema as it stands.
// Problems are reported by throwing sql::Failure.
void MigrateSchema(sql::Connection& connection, int version) {
    static_assert(kSchemaVersion >= 1);
    // The vector is built at run time, so its size cannot be checked in a static_assert. Adding a
    // script without raising kSchemaVersion, or the reverse, stops here before the database is
    // touched.
    if (kMigrations.size() != static_cast<std::size_t>(kSchemaVersion)) {
        throw sql::Failure(sql::FailureKind::Other, "schema migrations do not match the version");
    }
    // A version below kSchemaVersion is allowed and stops the migration early. The lower bound is
    // 1 because version 0 stands for a database without any script applied.
    if (version < 1 || version > kSchemaVersion) {
        throw sql::Failure(sql::FailureKind::Other,
                           "no schema version " + std::to_string(version) + " in this build");
    }
    // Both SQLite and PostgreSQL can roll back CREATE and ALTER TABLE, so the scripts and their
    // rows in schema_migrations can take effect together.
    sql::Transaction transaction(connection, sql::Transaction::Mode::Write);
    if (connection.GetDialect() == sql::Dialect::Postgres) {
        // Makes processes that migrate at the same time take turns, provided they all use this
        // key. It comes before the CREATE TABLE below, since two sessions running IF NOT EXISTS at
        // once can still collide in PostgreSQL. The lock has no unlock call: it ends with the
        // transaction.
        connection.Execute("SELECT pg_advisory_xact_lock(7461726)");
    }
    // Has to exist before the query for the version, which would fail on a new database.
    connection.ExecuteScript(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " version BIGINT PRIMARY KEY, applied_at BIGINT NOT NULL)");
    const auto rows = connection.Execute("SELECT MAX(version) FROM schema_migrations");
    // MAX over an empty table yields one row holding NULL, not zero rows, so the null test is what
    // gives a new database version 0.
    const std::int64_t current = rows.Empty() || rows[0].IsNull(0) ? 0 : rows[0].Int(0);
    // An older build must not work on tables it does not know, so this throws even when `version`
    // itself is valid.
    if (current > kSchemaVersion) {
        throw sql::Failure(sql::FailureKind::Other,
                           "the database has schema version " + std::to_string(current) +
                               ", newer than this build's " + std::to_string(kSchemaVersion));
    }
    // With 2 recorded and 4 requested, `next` takes 3 and 4 and runs kMigrations[2] and
    // kMigrations[3]. Order matters: the third script reads balances.refundable_at, which the
    // second one adds.
    for (std::int64_t next = current + 1; next <= version; ++next) {
        // ExecuteScript because a migration holds several statements and has no parameters.
        connection.ExecuteScript(ForDialect(kMigrations[next - 1], connection.GetDialect()));
        // One row per script, written right after it, so MAX(version) names the last one applied.
        // The primary key refuses to record the same version twice.
        connection.Execute("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                           {next, NowMs()});
    }
    // Reached only when every script and insert has succeeded; a failure before it leaves by
    // exception and skips the commit.
    transaction.Commit();
}

}  // namespace vantrel::backend
