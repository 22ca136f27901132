#pragma once
// One libpq connection of the room service's fleet store (the room directory, the kept match
// results). Every statement goes with bound text parameters, never spliced into the SQL.
//
// Threading: one user at a time (its owner locks around it).

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

namespace vantrel::room {

struct PgConnection {
    PGconn* conn = nullptr;
    PgConnection() = default;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection() {
        if (conn != nullptr) PQfinish(conn);
    }
    struct Result {
        PGresult* r = nullptr;
        ~Result() {
            if (r != nullptr) PQclear(r);
        }
        bool Ok() const {
            auto s = PQresultStatus(r);
            return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
        }
        int Rows() const { return PQntuples(r); }
        std::string Text(int row, int col) const { return PQgetvalue(r, row, col); }
    };
    /// Connects to `address`; false with `error` set when it cannot.
    bool Open(const std::string& address, std::string* error) {
        conn = PQconnectdb(address.c_str());
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        if (PQstatus(conn) == CONNECTION_OK) return true;
        if (error) *error = PQerrorMessage(conn);
        return false;
    }
    /// Runs a script of several statements with no parameters (the tables' creation); false with
    /// `error` set when a statement fails.
    bool RunScript(const char* sql, std::string* error) {
        Result result;
        result.r = PQexec(conn, sql);
        if (PQresultStatus(result.r) == PGRES_COMMAND_OK) return true;
        if (error) *error = PQresultErrorMessage(result.r);
        return false;
    }
    /// Runs `sql` with `params`; reconnects once when the connection was lost (outside a
    /// transaction: a lost transaction is lost, and its statement fails).
    std::unique_ptr<Result> Exec(const std::string& sql, const std::vector<std::string>& params,
                                 std::string* error, bool mayReconnect = true) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (PQstatus(conn) != CONNECTION_OK) {
                if (!mayReconnect) break;
                PQreset(conn);
            }
            std::vector<const char*> values;
            for (const auto& p : params) values.push_back(p.c_str());
            auto result = std::make_unique<Result>();
            result->r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0);
            if (result->Ok()) return result;
            if (error) *error = PQerrorMessage(conn);
            if (PQstatus(conn) == CONNECTION_OK || !mayReconnect) return nullptr;
        }
        if (error && error->empty()) *error = PQerrorMessage(conn);
        return nullptr;
    }
};

}  // namespace vantrel::room
