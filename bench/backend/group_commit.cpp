// Coin operations on SQLite at synchronous=FULL: the backend's store (one writer, group commit)
// against the same transaction done raw, one transaction per operation, in the same run.
//
//   build/bench/backend/vantrel_backend_group_commit [--seconds N]
//
// raw     one connection of the plain C API runs the store's statements for one coin change
//         (create the balance row if missing, read it, update it, append the ledger entry) in
//         BEGIN IMMEDIATE ... COMMIT, one operation after the other: the FULL rate a single
//         writer gets without grouping. Also shown with 8 threads on 8 connections, which is
//         what separate connections per request give (they wait on SQLite's busy retries).
// ours    Store::ApplyCurrencyChange from 1 and 8 client threads, each on a player of its own.
// Prints operations per second, p50/p99/max latency, the average group size and the ratio of
// ours at 8 clients to raw.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/backend/metrics.h"
#include "services/backend/store.h"

namespace {

using namespace vantrel::backend;
using SteadyClock = std::chrono::steady_clock;

struct Run {
    double perSecond = 0;
    double p50 = 0, p99 = 0, max = 0;  // milliseconds
    long failures = 0;
};

// Takes the latencies by value because it sorts them. They hold successful operations only, so
// failures do not raise the rate. With no success at all the percentiles stay 0.
Run Summarise(std::vector<double> latencies, double seconds, long failures) {
    Run run;
    run.failures = failures;
    run.perSecond = static_cast<double>(latencies.size()) / seconds;
    if (latencies.empty()) return run;
    std::sort(latencies.begin(), latencies.end());
    // Picks the value at rank p * n, rounded down and kept inside the vector. With 150 samples,
    // p50 reads index 75 and p99 reads index 148 (from 148.5).
    const auto at = [&](double p) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(p * static_cast<double>(latencies.size())))];
    };
    run.p50 = at(0.5);
    run.p99 = at(0.99);
    run.max = latencies.back();
    return run;
}

void Print(const char* name, int clients, const Run& run) {
    std::printf("%-5s %d client%s %9.0f ops/s  p50 %6.3f ms  p99 %7.3f ms  max %8.3f ms  failures %ld\n",
                name, clients, clients == 1 ? " " : "s", run.perSecond, run.p50, run.p99, run.max,
                run.failures);
    // Shows each result as soon as its run ends, even when the output goes to a pipe.
    std::fflush(stdout);
}

/// The store's statements for one coin change, on the plain C API.
class RawWriter {
  public:
    // The file must already exist with its tables, since the open flags do not include CREATE.
    // NOMUTEX turns off SQLite's own locking of the connection, so one writer belongs to one
    // thread at a time.
    explicit RawWriter(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;",
                     nullptr, nullptr, nullptr);
        Prepare(&begin_, "BEGIN IMMEDIATE");
        Prepare(&commit_, "COMMIT");
        Prepare(&rollback_, "ROLLBACK");
        Prepare(&ensure_,
                "INSERT INTO balances (player_id, currency, balance) VALUES (?1, 'CO', 0)"
                " ON CONFLICT (player_id, currency) DO NOTHING");
        Prepare(&read_, "SELECT balance FROM balances WHERE player_id = ?1 AND currency = 'CO'");
        Prepare(&update_, "UPDATE balances SET balance = ?2 WHERE player_id = ?1 AND currency = 'CO'");
        Prepare(&ledger_,
                "INSERT INTO ledger (player_id, currency, delta, balance_after, reason, grant_key,"
                " created_at) VALUES (?1, 'CO', 1, ?2, 'bench', NULL, ?3)");
    }
    ~RawWriter() {
        // Statements go first: sqlite3_close refuses to close a connection that still has some.
        // Finalizing a null statement does nothing.
        for (sqlite3_stmt* s : {begin_, commit_, rollback_, ensure_, read_, update_, ledger_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    // Adds one coin. BEGIN IMMEDIATE takes the write lock before the read, so no other connection
    // can change the balance between read and update. A balance of 5 becomes 6, and the ledger
    // entry records a delta of 1 and 6 as the balance after it.
    bool Apply(const std::string& player, std::int64_t now) {
        if (!Step(begin_)) return false;
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so player must stay
        // alive and unchanged through the call. The pointer remains bound after a reset, which is
        // why each call binds again before it steps.
        sqlite3_bind_text(ensure_, 1, player.data(), static_cast<int>(player.size()), SQLITE_STATIC);
        bool ok = Step(ensure_);
        sqlite3_bind_text(read_, 1, player.data(), static_cast<int>(player.size()), SQLITE_STATIC);
        std::int64_t balance = 0;
        // Stepped by hand, not through Step, because the column has to be read before the reset
        // discards the row.
        if (ok && sqlite3_step(read_) == SQLITE_ROW) balance = sqlite3_column_int64(read_, 0);
        sqlite3_reset(read_);
        sqlite3_bind_text(update_, 1, player.data(), static_cast<int>(player.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update_, 2, balance + 1);
        ok = ok && Step(update_);
        sqlite3_bind_text(ledger_, 1, player.data(), static_cast<int>(player.size()), SQLITE_STATIC);
        sqlite3_bind_int64(ledger_, 2, balance + 1);
        sqlite3_bind_int64(ledger_, 3, now);
        ok = ok && Step(ledger_);
        // COMMIT is tried only when every step before it worked. If it fails, the transaction can
        // still be open, and without the rollback the next BEGIN on this connection would fail.
        if (!ok || !Step(commit_)) {
            Step(rollback_);
            return false;
        }
        return true;
    }

  private:
    void Prepare(sqlite3_stmt** statement, const char* sql) {
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
    }
    // Resets after every step, whatever the outcome, so the statement can be bound and run again.
    // The result code is saved first, as it decides what is returned.
    static bool Step(sqlite3_stmt* statement) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt *begin_ = nullptr, *commit_ = nullptr, *rollback_ = nullptr, *ensure_ = nullptr,
                 *read_ = nullptr, *update_ = nullptr, *ledger_ = nullptr;
};

// Runs op from several threads until a common end time. Op supplies Prepare(c), whose result is
// one client's own state, and Apply(state, c), which does one operation and returns whether it
// worked. All threads share the op object itself, so Apply must allow calls at the same time.
template <class Op>
Run Drive(int clients, double seconds, Op&& op) {
    // One vector per client lets each thread append without a lock. Only the failure count is
    // shared, hence the atomic.
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> failures{0};
    std::vector<std::thread> threads;
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    const auto started = SteadyClock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Runs on the client's own thread. Its time is in no latency, but it does use up part
            // of the run, since the end time is already fixed.
            auto state = op.Prepare(c);
            while (SteadyClock::now() < end) {
                const auto start = SteadyClock::now();
                const bool ok = op.Apply(state, c);
                const double ms =
                    std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
                if (ok) latencies[c].push_back(ms);
                else ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Operations begun just before the end finish after it, so the rate divides by the time that
    // really passed and not by the requested seconds.
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - started).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    return Summarise(std::move(all), elapsed, failures.load());
}

// Wall-clock time for the stored rows. Latencies use the steady clock, which clock adjustments do
// not move.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 4;
    // Arguments are read in pairs. An unknown pair is skipped, and a last flag without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    }
    // mkdtemp writes the final name into this array, so it cannot be a string literal, and folder
    // points into it.
    char pattern[] = "/tmp/vantrel-group-commit-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) return 1;
    const std::string rawPath = std::string(folder) + "/raw.sqlite3";
    const std::string oursPath = std::string(folder) + "/ours.sqlite3";
    // Must be at least the largest client count passed to Drive, because client c works on player
    // c.
    constexpr int kPlayers = 8;
    const auto playerId = [](int c) { return "BENCH" + std::to_string(c); };
    int status = 0;
    {
        // Both files get the store's schema and the same players.
        for (const std::string& path : {rawPath, oursPath}) {
            // Closed again at the end of each pass, so the setup store does not hold the file
            // during the measurements.
            auto store = OpenStore("sqlite:" + path);
            if (!store) {
                std::fprintf(stderr, "%s\n", store.Error().errorMessage.c_str());
                return 1;
            }
            for (int c = 0; c < kPlayers; ++c) {
                (void)store.Value()->LoginWithIdentity(IdentityKind::Custom, "bench" + std::to_string(c),
                                                       playerId(c), NowMs());
            }
        }
        std::printf("SQLite %s, WAL, synchronous=FULL, %.0f s per run\n", sqlite3_libversion(),
                    seconds);

        struct RawOp {
            const std::string& path;
            decltype(playerId)& id;
            // A connection for each client thread, opened on that thread and closed when it ends.
            std::unique_ptr<RawWriter> Prepare(int) { return std::make_unique<RawWriter>(path); }
            bool Apply(std::unique_ptr<RawWriter>& writer, int c) { return writer->Apply(id(c), NowMs()); }
        };
        const Run raw1 = Drive(1, seconds, RawOp{rawPath, playerId});
        Print("raw", 1, raw1);
        const Run raw8 = Drive(8, seconds, RawOp{rawPath, playerId});
        Print("raw", 8, raw8);

        // Declared before the store, which is given a pointer to it, so it is destroyed after the
        // store.
        Metrics metrics;
        StoreOptions options;
        options.connections = 8;
        options.metrics = &metrics;
        auto store = OpenStore("sqlite:" + oursPath, options);
        if (!store) return 1;
        // Unlike RawOp, all clients share one store, which is what gives it writes to group. There
        // is no state per client, so Prepare returns a dummy.
        struct OursOp {
            Store& store;
            decltype(playerId)& id;
            int Prepare(int) { return 0; }
            bool Apply(int&, int c) {
                CurrencyChange change;
                change.playerId = id(c);
                change.currency = "CO";
                change.delta = 1;
                change.reason = "bench";
                change.now = NowMs();
                const auto outcome = store.ApplyCurrencyChange(change);
                // A call can succeed and still not change the balance, so the status is checked as
                // well.
                return outcome.Ok() && outcome->status == CurrencyStatus::Applied;
            }
        };
        const Run ours1 = Drive(1, seconds, OursOp{*store.Value(), playerId});
        Print("ours", 1, ours1);
        // The counters run on from the single-client run. Taking the difference leaves the
        // 8-client run alone: 12,000 writes in 3,000 commits print as 4.00 writes per sync.
        const double commitsBefore = metrics.Counter("vantrel_store_group_commits_total", "");
        const double writesBefore = metrics.Counter("vantrel_store_group_commit_writes_total", "");
        const Run ours8 = Drive(8, seconds, OursOp{*store.Value(), playerId});
        Print("ours", 8, ours8);
        const double commits = metrics.Counter("vantrel_store_group_commits_total", "") - commitsBefore;
        const double writes =
            metrics.Counter("vantrel_store_group_commit_writes_total", "") - writesBefore;
        std::printf("ours  8 clients: %.0f writes in %.0f commits, %.2f writes per sync\n", writes,
                    commits, commits > 0 ? writes / commits : 0.0);

        const double ratio = raw1.perSecond > 0 ? ours8.perSecond / raw1.perSecond : 0;
        std::printf("ratio ours at 8 clients / raw one transaction per operation: %.2fx "
                    "(p99 at 8 clients %.3f ms)\n",
                    ratio, ours8.p99);
        // One failed operation in any run makes the exit code 1, though all figures are still
        // printed.
        if (raw1.failures + raw8.failures + ours1.failures + ours8.failures > 0) status = 1;
    }
    // The block above has closed the store by now.
    std::filesystem::remove_all(folder);
    return status;
}
