#pragma once
// The kept match results of a fleet: several vantrel-server processes share the results of
// players who were away when their match ended through the PostgreSQL database of their room
// directory, so that the player gets its result at its next login wherever the lobby sends it.
//
// Table (created when missing): room_kept_results, one row per player and match: the signed
// result, when it expires (the database's clock), when it was last handed over and how often.
//
// Keep writes behind on a thread of its own (a core never waits for the database); Take first
// writes what is still queued, then marks and returns the player's results in one UPDATE, so
// that two servers taking them at the same moment never both get one (the second finds them
// handed over). A result handed over stays until it expires or has been handed over as often
// as the rules allow, and goes again to a login `redeliverAfterMs` after the last hand-over: a
// program that died between the hand-over and its claim gets it again, and the backend pays and
// counts it once. Bounds as for the in-process store: in all (the soonest to expire go first),
// per player (its oldest go first); keeps are serialised across the fleet by an advisory lock.
//
// Threading: every member may be called from any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/room/match_results.h"
#include "services/room/room_core.h"

namespace vantrel::room {

struct PgConnection;  // pg_connection.h

struct PgKeptResultsConfig {
    std::string address;  // a libpq connection string or postgresql:// address
    KeptResultRules rules;
    /// A write that failed (the database was away) is tried again after this long.
    std::int64_t retryMs = 1000;
    LogFn log;
};

class PgKeptMatchResults final : public KeptResultStore {
  public:
    /// Connects and creates the table; null with `error` set when the database cannot be used.
    static std::shared_ptr<PgKeptMatchResults> Open(PgKeptResultsConfig config, std::string* error);
    /// Writes what is still queued (while the database answers) and stops the thread.
    ~PgKeptMatchResults() override;

    /// Queued for the writer thread; returns 0 (results pushed out are logged).
    std::size_t Keep(const std::string& playerId, const std::string& matchId, platform::SignedMatchResult result,
                     std::int64_t ttlMs, std::int64_t now) override;
    /// Waits for the database. Empty (and logged) when it does not answer: the results stay.
    std::vector<platform::SignedMatchResult> Take(const std::string& playerId, std::int64_t now) override;
    bool Waits() const override { return true; }

    /// Writes every result queued so far; false when some could not be written yet.
    bool Flush();

  private:
    struct Pending {
        std::string playerId;
        std::string matchId;
        platform::SignedMatchResult result;
        std::int64_t ttlMs = 0;
    };
    explicit PgKeptMatchResults(PgKeptResultsConfig config);
    void Run();
    /// With connectionMutex_ held. False when the database did not take it.
    bool Write(const Pending& p);
    /// With connectionMutex_ held.
    bool FlushLocked();
    void Log(LogLevel level, const std::string& line) const;

    const PgKeptResultsConfig config_;
    std::mutex connectionMutex_;  // the connection, and the order of writes
    std::unique_ptr<PgConnection> connection_;
    std::mutex queueMutex_;
    std::deque<Pending> queue_;
    std::condition_variable wake_;
    bool stop_ = false;  // under queueMutex_
    std::thread thread_;
};

}  // namespace vantrel::room
