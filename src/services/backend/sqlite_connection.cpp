// The SQLite driver of the SQL layer: WAL journal, a busy timeout so that concurrent writers
// wait (up to 10 s) instead of failing, foreign keys on, and one cached prepared statement per SQL
// text.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <string>

#include "services/backend/sql.h"

namespace vantrel::backend::sql {
namespace {

// Opens one SQLite database and runs SQL on it behind the Connection interface. Execute gets a
// compiled statement from a per-connection cache, binds the values, steps through the rows and
// resets the statement for its next use. ExecuteScript goes straight to SQLite and returns no
// rows. SQLite errors are thrown as Failure, with a kind that KindOf derives from the result code.
// RestrictToOwner belongs before OpenSqlite, because the file mode is narrowed before SQLite puts
// data in the file.
constexpr int kBusyTimeoutMs = 10000;

// Tells uniqueness conflicts apart by the full extended code, since the low byte is the same for
// every constraint. Busy and locked go by the low byte, so variants count too:
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff = 5, SQLITE_BUSY. A foreign key violation ends as
// Other.
FailureKind KindOf(int code) {
    const int primary = code & 0xff;
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
        return FailureKind::UniqueViolation;
    }
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return FailureKind::Busy;
    return FailureKind::Other;
}

class SqliteConnection final : public Connection {
  public:
    SqliteConnection(const std::string& path, bool synchronousFull) {
        // NOMUTEX turns off SQLite's own locking of the handle, so two threads must not use one
        // connection at the same time.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            // The message is copied before the close because its memory belongs to the handle. A
            // failed open normally still yields a handle, which has to be closed.
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw Failure(FailureKind::ConnectionLost,
                          "cannot open SQLite database " + path + ": " + message);
        }
        // Without extended codes KindOf would see a plain SQLITE_CONSTRAINT and never report
        // UniqueViolation.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        ExecuteScript("PRAGMA journal_mode=WAL;");
        // In WAL mode FULL syncs the log at each commit, while NORMAL can lose the latest commits
        // in a power cut but keeps the database consistent.
        ExecuteScript(synchronousFull ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;");
        // SQLite keeps this setting per connection, not in the file, so each new connection has to
        // set it.
        ExecuteScript("PRAGMA foreign_keys=ON;");
    }

    ~SqliteConnection() override {
        // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
        // ones.
        for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    Dialect GetDialect() const override { return Dialect::Sqlite; }
    bool IsBroken() const override { return false; }

    Rows Execute(const std::string& sql, const std::vector<Value>& params) override {
        CheckParameters(params);
        sqlite3_stmt* statement = Prepare(sql);
        // A cached statement may have been left midway by an earlier throw. Binding needs a reset
        // statement, and a reset alone keeps the old values.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        const int count = sqlite3_bind_parameter_count(statement);
        for (int i = 1; i <= count; ++i) {
            // Parameters are named "$N" in the SQL text; bind each by its number.
            const char* name = sqlite3_bind_parameter_name(statement, i);
            // SQLite numbers slots by first appearance, not by N. In "a = $2 AND b = $1" slot 1 is
            // named "$2", so it takes params[1]. An unnamed "?" gives 0 and is refused below.
            const std::size_t index = name && name[0] == '$' ? std::stoul(name + 1) : 0;
            if (index == 0 || index > params.size()) {
                throw Failure(FailureKind::Other, "missing parameter in: " + sql);
            }
            const Value& value = params[index - 1];
            int rc = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                rc = sqlite3_bind_int64(statement, i, *number);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                // TRANSIENT makes SQLite copy the text, as the cached statement outlives the
                // caller's params.
                rc = sqlite3_bind_text(statement, i, text->data(), static_cast<int>(text->size()),
                                       SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(statement, i);
            }
            if (rc != SQLITE_OK) Fail(rc);
        }
        Rows out;
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                sqlite3_reset(statement);
                Fail(rc);
            }
            const int columns = sqlite3_column_count(statement);
            std::vector<Value> values;
            values.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_NULL:
                        values.emplace_back(nullptr);
                        break;
                    case SQLITE_INTEGER:
                        values.emplace_back(sqlite3_column_int64(statement, c));
                        break;
                    // Floats and blobs also arrive here and are returned as strings. The text call
                    // must precede the byte count, since it may convert the value and change its
                    // size.
                    default: {
                        const auto* text = sqlite3_column_text(statement, c);
                        const int size = sqlite3_column_bytes(statement, c);
                        values.emplace_back(std::string(reinterpret_cast<const char*>(text), size));
                    }
                }
            }
            out.rows.emplace_back(std::move(values));
        }
        out.affected = sqlite3_changes(db_);
        sqlite3_reset(statement);
        return out;
    }

    // Runs all statements in the text and stops at the first error; earlier ones stay in effect
    // unless the script's own transaction is rolled back.
    void ExecuteScript(const std::string& sql) override {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            const std::string text = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            throw Failure(KindOf(rc), text);
        }
    }

  private:
    // Compiles just the first statement of the text; the rest is ignored. Entries stay until the
    // connection closes, so values belong in parameters, not in the SQL text. A failed compile
    // throws before anything is cached.
    sqlite3_stmt* Prepare(const std::string& sql) {
        if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) Fail(rc);
        statements_.emplace(sql, statement);
        return statement;
    }

    [[noreturn]] void Fail(int rc) { throw Failure(KindOf(rc), sqlite3_errmsg(db_)); }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

void RestrictToOwner(const std::string& path) {
    // Created with the mode already, so the file is never readable by others, not even briefly;
    // SQLite gives the journal files it creates the database file's mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A missing folder ends here too, because O_CREAT makes the file but not its directories.
    if (fd < 0) {
        throw Failure(FailureKind::ConnectionLost,
                      "cannot open SQLite database " + path + ": " + std::strerror(errno));
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        ::chmod((path + suffix).c_str(), 0600);  // absent files are fine
    }
}

std::unique_ptr<Connection> OpenSqlite(const std::string& path, bool synchronousFull) {
    return std::make_unique<SqliteConnection>(path, synchronousFull);
}

}  // namespace vantrel::backend::sql
