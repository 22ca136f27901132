// The PostgreSQL driver of the SQL layer (libpq): text-format parameters, one named prepared
// statement per SQL text and connection, SQLSTATE-based failure kinds.

#include <libpq-fe.h>

#include <map>
#include <string>

#include "services/backend/sql.h"

namespace vantrel::backend::sql {
namespace {

// Owns one libpq connection and the names of the statements prepared on it. Execute prepares a
// statement on first use and then runs it by name, while ExecuteScript sends plain text; both pass
// their result through Checked, which turns a failure into a thrown Failure.
class PostgresConnection final : public Connection {
  public:
    explicit PostgresConnection(const std::string& conninfo)
        : conn_(PQconnectdb(conninfo.c_str())) {
        // PQconnectdb returns null only when it cannot allocate; a refused connection still yields
        // an object that holds the message and has to be freed. The message is copied first, since
        // PQfinish releases its buffer.
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // libpq's message may repeat the connection string; it never holds a password we add.
            const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw Failure(FailureKind::ConnectionLost, "cannot connect to PostgreSQL: " + message);
        }
        ExecuteScript("SET client_min_messages TO warning");
    }

    ~PostgresConnection() override { PQfinish(conn_); }

    Dialect GetDialect() const override { return Dialect::Postgres; }
    bool IsBroken() const override { return PQstatus(conn_) != CONNECTION_OK; }

    Rows Execute(const std::string& sql, const std::vector<Value>& params) override {
        CheckParameters(params);
        const std::string& name = Prepare(sql);
        // Sized up front, so the strings do not move and the pointers taken into them stay valid
        // until the call. An entry left null in `values` is sent as SQL NULL.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*number);
                values[i] = texts[i].c_str();
            } else if (const auto* text = std::get_if<std::string>(&params[i])) {
                values[i] = text->c_str();
            }
        }
        PGresult* result =
            Checked(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                                   values.data(), nullptr, nullptr, 0));
        Rows out;
        const int rows = PQntuples(result);
        const int columns = PQnfields(result);
        out.rows.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            std::vector<Value> row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result, r, c)) {
                    row.emplace_back(nullptr);
                } else {
                    // Results come in text format, so integers are stored as strings here too. The
                    // explicit length spares a scan for the terminator.
                    row.emplace_back(
                        std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
                }
            }
            out.rows.emplace_back(std::move(row));
        }
        const char* affected = PQcmdTuples(result);
        // PQcmdTuples gives an empty string for commands without a row count, such as CREATE
        // TABLE, and std::stoll would throw on that.
        out.affected = affected && *affected ? std::stoll(affected) : 0;
        PQclear(result);
        return out;
    }

    void ExecuteScript(const std::string& sql) override {
        // PQexec accepts several statements separated by semicolons, which a prepared statement
        // does not, but takes no parameters.
        PQclear(Checked(PQexec(conn_, sql.c_str())));
    }

  private:
    // The first text becomes "vs1", the next new one "vs2". A name is remembered only after the
    // server has accepted the statement, so a failed prepare is tried again next time. Entries
    // stay as long as the connection, and the returned reference stays valid because map nodes do
    // not move.
    const std::string& Prepare(const std::string& sql) {
        if (const auto it = names_.find(sql); it != names_.end()) return it->second;
        std::string name = "vs" + std::to_string(names_.size() + 1);
        PQclear(Checked(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr)));
        return names_.emplace(sql, std::move(name)).first->second;
    }

    /// A good result is handed back to the caller, who frees it; a failed one is freed and thrown.
    PGresult* Checked(PGresult* result) {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
        // The field belongs to the result, so it is copied before PQclear. A null result has no
        // SQLSTATE and leaves the code empty.
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        const std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
        PQclear(result);
        FailureKind kind = FailureKind::Other;
        // Checked first, so a dead connection is reported as lost whatever the code says. The
        // rfind call tests for the prefix "08", the class of connection errors.
        if (PQstatus(conn_) != CONNECTION_OK || code.rfind("08", 0) == 0) {
            kind = FailureKind::ConnectionLost;
        } else if (code == "23505") {
            // Kept apart from the other kinds so that callers can tell a duplicate key from a real
            // fault.
            kind = FailureKind::UniqueViolation;
        } else if (code == "40001" || code == "40P01" || code == "55P03") {
            // Serialization failure, deadlock and lock not available: conflicts with other
            // transactions, which may be gone on another try.
            kind = FailureKind::Busy;
        }
        throw Failure(kind, message);
    }

    PGconn* conn_ = nullptr;
    std::map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& conninfo) {
    return std::make_unique<PostgresConnection>(conninfo);
}

}  // namespace vantrel::backend::sql
