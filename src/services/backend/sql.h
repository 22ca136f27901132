#pragma once
// The small SQL layer under the backend's store: one connection interface with two drivers
// (SQLite, PostgreSQL), transactions and a connection pool. Every statement is a prepared
// statement with $1..$n parameters, prepared once per connection and reused; values never
// become part of the SQL text.
//
// Errors are thrown as sql::Failure and caught at the store's boundary (sql_store.cpp), which
// turns them into BackendErrors. A Connection is used by one thread at a time (the pool hands
// each out to one holder).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::backend::sql {

enum class Dialect { Sqlite, Postgres };

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

class Row {
  public:
    explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
    std::size_t Size() const { return values_.size(); }
    bool IsNull(std::size_t column) const;
    /// Integer columns; PostgreSQL's text form is converted. NULL reads as 0.
    std::int64_t Int(std::size_t column) const;
    /// NULL reads as "".
    std::string Text(std::size_t column) const;

  private:
    std::vector<Value> values_;
};

struct Rows {
    std::vector<Row> rows;
    std::int64_t affected = 0;  // rows changed by an INSERT, UPDATE or DELETE
    bool Empty() const { return rows.empty(); }
    const Row& operator[](std::size_t i) const { return rows.at(i); }
};

enum class FailureKind {
    UniqueViolation,  // a UNIQUE or PRIMARY KEY constraint refused the row
    Busy,             // locked or serialisation conflict: the work may be retried
    ConnectionLost,   // the server went away before the work was committed: it may be retried
    OutcomeUnknown,   // the connection broke during COMMIT: the work may or may not have happened
    InvalidText,      // a text parameter holds a NUL byte or is not UTF-8 (no store keeps those)
    Other,
};

class Failure : public std::runtime_error {
  public:
    Failure(FailureKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    FailureKind Kind() const { return kind_; }

  private:
    FailureKind kind_;
};

class Connection {
  public:
    virtual ~Connection() = default;
    /// Open transactions and savepoints on this connection (Transaction keeps it).
    int transactionDepth = 0;
    virtual Dialect GetDialect() const = 0;
    /// One statement with $1..$n parameters. Throws Failure.
    virtual Rows Execute(const std::string& sql, const std::vector<Value>& params = {}) = 0;
    /// Several statements without parameters (schema set-up). Throws Failure.
    virtual void ExecuteScript(const std::string& sql) = 0;
    /// A broken connection is dropped by the pool instead of being reused.
    virtual bool IsBroken() const = 0;
};

/// Begins on construction, rolls back on destruction unless Commit() ran. A write transaction on
/// SQLite takes the write lock at once (BEGIN IMMEDIATE), so two writers never deadlock. Inside
/// another transaction of the connection it is a savepoint: its rollback undoes only its own work.
/// A connection lost during the outermost COMMIT throws Failure(OutcomeUnknown).
class Transaction {
  public:
    enum class Mode { Read, Write };
    Transaction(Connection& connection, Mode mode);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

  private:
    Connection& connection_;
    int depth_ = 0;  // 0: the outermost transaction
    bool open_ = true;
};

/// Throws Failure(InvalidText) unless every text parameter is UTF-8 without a NUL byte. Both
/// drivers call it first, so both stores refuse the same texts.
void CheckParameters(const std::vector<Value>& params);
/// Whether `text` is UTF-8 without a NUL byte.
bool IsStorableText(std::string_view text);

/// Up to `size` connections made on demand by `factory`; thread-safe.
class Pool {
  public:
    using Factory = std::function<std::unique_ptr<Connection>()>;  // throws Failure
    Pool(Factory factory, std::size_t size);

    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Connection> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&& other) noexcept = default;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

      private:
        Pool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    /// Waits up to `wait` for a free connection; throws Failure(Busy) after that, or the
    /// factory's Failure when a new connection cannot be made.
    Lease Acquire(std::chrono::milliseconds wait = std::chrono::seconds(10));
    /// Closes every idle connection (after one was found broken, the others likely are too).
    void DropIdle();

  private:
    void Release(std::unique_ptr<Connection> connection);

    Factory factory_;
    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;  // idle plus leased
};

/// One connection that runs every write of a SQLite store on its own thread, with group commit:
/// the works waiting when a transaction starts all run in it, each in a savepoint of its own, and
/// one COMMIT (one sync to the disk) makes them all durable. A work's failure undoes only its own
/// savepoint; a failed COMMIT fails every work of the group. Run returns only once the work is
/// committed, so an answered write is as durable as the connection's synchronous setting.
class Writer {
  public:
    using Work = std::function<void(Connection&)>;
    /// `maxGroup`: the most works committed together. `onCommit` (on the writer's thread) gets
    /// the size of every group committed or failed.
    Writer(std::unique_ptr<Connection> connection, std::size_t maxGroup = 256,
           std::function<void(std::size_t)> onCommit = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    /// Runs `work` in the writer's transaction and waits for its commit. Rethrows what the work
    /// threw, or the commit's Failure.
    void Run(const Work& work);

  private:
    struct Task;
    void Loop();

    std::unique_ptr<Connection> connection_;
    std::size_t maxGroup_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task*> queue_;
    bool stopping_ = false;
    std::function<void(std::size_t)> onCommit_;
    std::thread thread_;
};

/// Opens a SQLite database file (created if missing). `synchronousFull`: every commit reaches the
/// disk (PRAGMA synchronous=FULL); otherwise NORMAL, which in WAL mode can lose the last commits
/// on power loss but never corrupts.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, bool synchronousFull);
/// Makes the SQLite file at `path` (created empty when missing) and its journal files readable
/// and writable by their owner only (0600). Throws Failure when the file cannot be made.
void RestrictToOwner(const std::string& path);
/// Connects with a libpq connection string ("postgresql://..." or "host=... dbname=...").
std::unique_ptr<Connection> OpenPostgres(const std::string& conninfo);

}  // namespace vantrel::backend::sql
