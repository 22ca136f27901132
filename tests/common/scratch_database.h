#pragma once
// A fresh PostgreSQL database on the server of VANTREL_TEST_PG (scripts/with-postgres.sh), made
// for one test and dropped with it.

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantrel::testing {

class ScratchDatabase {
  public:
    /// Whether a server to make databases on was given.
    static bool Available() { return std::getenv("VANTREL_TEST_PG") != nullptr; }

    /// `prefix`: a short lower-case name part; the process id makes it unique.
    explicit ScratchDatabase(const std::string& prefix) : name_(prefix + "_" + std::to_string(::getpid())) {
        Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        Admin("CREATE DATABASE " + name_);
    }
    ~ScratchDatabase() { Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    /// Its postgresql:// address.
    std::string Address() const {
        std::string url = std::getenv("VANTREL_TEST_PG");
        auto start = url.find('/', url.find("://") + 3);
        auto end = url.find('?', start);
        return url.substr(0, start + 1) + name_ + (end == std::string::npos ? "" : url.substr(end));
    }

  private:
    static void Admin(const std::string& statement) {
        PGconn* conn = PQconnectdb(std::getenv("VANTREL_TEST_PG"));
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        PQclear(PQexec(conn, statement.c_str()));
        PQfinish(conn);
    }
    std::string name_;
};

}  // namespace vantrel::testing
