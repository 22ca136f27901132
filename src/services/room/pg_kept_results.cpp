/*
 * Keeps signed match results in a PostgreSQL table until a player's login takes them. Keep only
 * appends to a queue in memory; a background thread writes the queue to the table, one transaction
 * per result, and Take flushes the queue itself before it marks and returns the player's rows.
 * connectionMutex_ guards the connection, queueMutex_ the queue and stop_. Where both are held,
 * connectionMutex_ is taken first, and no SQL runs under queueMutex_, so Keep does not wait for
 * the database.
 */
#include "services/room/pg_kept_results.h"

#include <algorithm>
#include <chrono>

#include "services/room/pg_connection.h"

namespace vantrel::room {

namespace {

/// Advisory lock keys: the table's creation (7245001, in kSchema), and keeps (whose bounds look
/// at the whole table).
constexpr const char* kKeepLock = "7245002";

// The lock makes servers that start together create the table one after another; COMMIT releases
// it. Write's ON CONFLICT relies on the UNIQUE pair.
constexpr const char* kSchema = R"(
BEGIN;
SELECT pg_advisory_xact_lock(7245001);
CREATE TABLE IF NOT EXISTS room_kept_results (
    id bigserial PRIMARY KEY,
    player_id text NOT NULL,
    match_id text NOT NULL,
    payload text NOT NULL,
    signature text NOT NULL,
    expires_at timestamptz NOT NULL,
    handed_at timestamptz,
    hand_overs integer NOT NULL DEFAULT 0,
    UNIQUE (player_id, match_id));
CREATE INDEX IF NOT EXISTS room_kept_results_expiry ON room_kept_results (expires_at);
COMMIT;
)";

}  // namespace

PgKeptMatchResults::PgKeptMatchResults(PgKeptResultsConfig config) : config_([&] {
        // Zeros would break the code below: with maxResults 0, Keep's loop would pop from an empty
        // queue; with perPlayer or handOvers 0, Write would delete the row it has just inserted.
        config.rules.maxResults = std::max<std::size_t>(1, config.rules.maxResults);
        config.rules.perPlayer = std::max<std::size_t>(1, config.rules.perPlayer);
        config.rules.handOvers = std::max(1, config.rules.handOvers);
        config.rules.redeliverAfterMs = std::max<std::int64_t>(0, config.rules.redeliverAfterMs);
        return config;
    }()) {}

std::shared_ptr<PgKeptMatchResults> PgKeptMatchResults::Open(PgKeptResultsConfig config, std::string* error) {
    std::shared_ptr<PgKeptMatchResults> store(new PgKeptMatchResults(std::move(config)));
    std::string why;
    store->connection_ = std::make_unique<PgConnection>();
    if (!store->connection_->Open(store->config_.address, &why)) {
        if (error) *error = "kept match results: " + why;
        return nullptr;
    }
    if (!store->connection_->RunScript(kSchema, &why)) {
        if (error) *error = "kept match results: " + why;
        return nullptr;
    }
    // Started last, so an early return above leaves no thread to join. It gets a raw pointer,
    // because a shared_ptr would keep the store alive and the destructor that stops the thread
    // would not run.
    store->thread_ = std::thread([raw = store.get()] { raw->Run(); });
    return store;
}

PgKeptMatchResults::~PgKeptMatchResults() {
    {
        std::lock_guard lock(queueMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Run returns on stop_ without emptying the queue, so what is left gets one last try here.
    std::lock_guard lock(connectionMutex_);
    if (!FlushLocked()) {
        std::lock_guard queued(queueMutex_);
        Log(LogLevel::Error, std::to_string(queue_.size()) +
                                 " kept match results could not be written before the server stopped; they are lost");
    }
}

void PgKeptMatchResults::Log(LogLevel level, const std::string& line) const {
    if (config_.log) config_.log(level, "kept match results: " + line);
}

std::size_t PgKeptMatchResults::Keep(const std::string& playerId, const std::string& matchId,
                                     platform::SignedMatchResult result, std::int64_t ttlMs, std::int64_t) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(queueMutex_);
        // While the database is away the queue holds no more than the table would.
        while (queue_.size() >= config_.rules.maxResults) {
            queue_.pop_front();
            ++dropped;
        }
        queue_.push_back({playerId, matchId, std::move(result), ttlMs});
    }
    wake_.notify_all();
    if (dropped > 0)
        Log(LogLevel::Error, std::to_string(dropped) +
                                 " results waiting for the database were dropped to make room: it has not answered");
    return 0;
}

bool PgKeptMatchResults::Write(const Pending& p) {
    std::string error;
    auto exec = [&](const std::string& sql, const std::vector<std::string>& params) {
        return connection_->Exec(sql, params, &error, false);
    };
    // Only BEGIN may reconnect: after a reconnect in a later statement, the rest would run outside
    // the transaction and without the lock.
    if (!connection_->Exec("BEGIN", {}, &error)) {
        Log(LogLevel::Error, "cannot keep a result: " + error);
        return false;
    }
    std::unique_ptr<PgConnection::Result> perPlayer, overall;
    // The chain stops at the first failure. Writing a result again while its row is there inserts
    // nothing. Expired and used-up rows go first, so they take no place in the two bounds. Each
    // OFFSET spares the first rows of its order: with perPlayer 8, a player's ninth row pushes out
    // the one with the lowest id; above maxResults, the soonest to expire go.
    const bool ok =
        exec("SELECT pg_advisory_xact_lock($1::bigint)", {kKeepLock}) &&
        exec("INSERT INTO room_kept_results (player_id, match_id, payload, signature, expires_at) "
             "VALUES ($1, $2, $3, $4, now() + $5::bigint * interval '1 millisecond') "
             "ON CONFLICT (player_id, match_id) DO NOTHING",
             {p.playerId, p.matchId, p.result.payload, p.result.signature, std::to_string(p.ttlMs)}) &&
        exec("DELETE FROM room_kept_results WHERE expires_at <= now() OR hand_overs >= $1::integer",
             {std::to_string(config_.rules.handOvers)}) &&
        (perPlayer = exec("WITH gone AS (DELETE FROM room_kept_results WHERE id IN (SELECT id FROM "
                          "room_kept_results WHERE player_id = $1 ORDER BY id DESC OFFSET $2::bigint) "
                          "RETURNING 1) SELECT count(*) FROM gone",
                          {p.playerId, std::to_string(config_.rules.perPlayer)})) &&
        (overall = exec("WITH gone AS (DELETE FROM room_kept_results WHERE id IN (SELECT id FROM "
                        "room_kept_results ORDER BY expires_at DESC, id DESC OFFSET $1::bigint) "
                        "RETURNING 1) SELECT count(*) FROM gone",
                        {std::to_string(config_.rules.maxResults)})) &&
        exec("COMMIT", {});
    if (!ok) {
        Log(LogLevel::Error, "cannot keep the result of match " + p.matchId + " for player " + p.playerId + ": " + error);
        // Ends the failed transaction, since the connection is used again; the result stays queued
        // for the next flush.
        std::string ignored;
        connection_->Exec("ROLLBACK", {}, &ignored, false);
        return false;
    }
    const long long pushedOut = std::stoll(perPlayer->Text(0, 0)) + std::stoll(overall->Text(0, 0));
    if (pushedOut > 0)
        Log(LogLevel::Warning,
            std::to_string(pushedOut) + " kept match results of absent players were dropped to make room");
    return true;
}

bool PgKeptMatchResults::FlushLocked() {
    for (;;) {
        // Copied, not moved: a failed write must leave the result at the front for the next try.
        // The queue is unlocked during Write, so Keep may drop it meanwhile.
        Pending next;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) return true;
            next = queue_.front();
        }
        if (!Write(next)) return false;
        std::lock_guard lock(queueMutex_);
        // Keep only pops from the front when the queue is full: drop the written one if it is
        // still there.
        if (!queue_.empty() && queue_.front().playerId == next.playerId && queue_.front().matchId == next.matchId)
            queue_.pop_front();
    }
}

bool PgKeptMatchResults::Flush() {
    std::lock_guard lock(connectionMutex_);
    return FlushLocked();
}

void PgKeptMatchResults::Run() {
    bool failed = false;
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            const auto wait = failed ? std::chrono::milliseconds(config_.retryMs) : std::chrono::milliseconds(1000);
            // After a failure the predicate ignores the queue, so a new Keep cannot cut the
            // retryMs pause short; the timeout then leads to the next try.
            wake_.wait_for(lock, wait, [&] { return stop_ || (!failed && !queue_.empty()); });
            if (stop_) return;
            if (queue_.empty()) {
                failed = false;
                continue;
            }
        }
        failed = !Flush();
    }
}

std::vector<platform::SignedMatchResult> PgKeptMatchResults::Take(const std::string& playerId, std::int64_t) {
    std::vector<platform::SignedMatchResult> out;
    std::lock_guard lock(connectionMutex_);
    // A result of a match that ended a moment ago may still be on its way to the table.
    FlushLocked();
    std::string error;
    // Marking and reading are one statement: of two logins at once, the second waits for the row
    // lock, then finds handed_at too recent and skips the row. With 30000 ms and 3 hand-overs, a
    // result taken at 0 s is held back at 10 s and given again at 30 s.
    auto rows = connection_->Exec(
        "UPDATE room_kept_results SET handed_at = now(), hand_overs = hand_overs + 1 "
        "WHERE player_id = $1 AND expires_at > now() AND hand_overs < $2::integer AND "
        "(handed_at IS NULL OR handed_at <= now() - $3::bigint * interval '1 millisecond') "
        "RETURNING id, payload, signature",
        {playerId, std::to_string(config_.rules.handOvers), std::to_string(config_.rules.redeliverAfterMs)},
        &error);
    if (!rows) {
        Log(LogLevel::Error, "cannot hand over the results kept for player " + playerId + ": " + error);
        return out;
    }
    std::vector<std::pair<long long, platform::SignedMatchResult>> taken;
    for (int i = 0; i < rows->Rows(); ++i)
        taken.emplace_back(std::stoll(rows->Text(i, 0)), platform::SignedMatchResult{rows->Text(i, 1), rows->Text(i, 2)});
    // RETURNING promises no order; ids grow with each insert, so this puts the oldest first.
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, result] : taken) out.push_back(std::move(result));
    return out;
}

}  // namespace vantrel::room
