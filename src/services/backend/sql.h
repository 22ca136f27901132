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
    ConnectionLost,   // the server went away; the connection is broken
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
    virtual Dialect GetDialect() const = 0;
    /// One statement with $1..$n parameters. Throws Failure.
    virtual Rows Execute(const std::string& sql, const std::vector<Value>& params = {}) = 0;
    /// Several statements without parameters (schema set-up). Throws Failure.
    virtual void ExecuteScript(const std::string& sql) = 0;
    /// A broken connection is dropped by the pool instead of being reused.
    virtual bool IsBroken() const = 0;
};

/// Begins on construction, rolls back on destruction unless Commit() ran. A write transaction on
/// SQLite takes the write lock at once (BEGIN IMMEDIATE), so two writers never deadlock.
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
    bool open_ = true;
};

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

  private:
    void Release(std::unique_ptr<Connection> connection);

    Factory factory_;
    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;  // idle plus leased
};

/// Opens a SQLite database file (created if missing). `synchronousFull`: every commit reaches the
/// disk (PRAGMA synchronous=FULL); otherwise NORMAL, which in WAL mode can lose the last commits
/// on power loss but never corrupts.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, bool synchronousFull);
/// Connects with a libpq connection string ("postgresql://..." or "host=... dbname=...").
std::unique_ptr<Connection> OpenPostgres(const std::string& conninfo);

}  // namespace vantrel::backend::sql
