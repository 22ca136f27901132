#pragma once
// Shared pieces of the backend tests: throwaway stores on SQLite and PostgreSQL, a clock the
// test moves, and a log that the test reads.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/backend/backend_core.h"
#include "services/backend/backend_service.h"
#include "services/backend/store.h"

namespace vantrel::backend::testing {

/// Unix milliseconds that only the test moves. Starts at 2024-05-17T10:20:30Z.
class ManualClock {
  public:
    std::int64_t now = 1715941230000;
    Clock AsClock() {
        return [this] { return now; };
    }
    void Advance(std::int64_t seconds) { now += seconds * 1000; }
};

/// Collects log lines; thread-safe.
class LogCapture {
  public:
    LogSink AsSink() {
        return [this](LogLevel level, std::string_view category, std::string_view text) {
            std::lock_guard lock(mutex_);
            const char* name = level == LogLevel::Error     ? "error "
                               : level == LogLevel::Warning ? "warning "
                                                            : "info ";
            lines_.push_back(std::string(name) + "[" + std::string(category) + "] " +
                             std::string(text));
        };
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    /// Lines holding every one of `parts`.
    std::size_t Count(std::initializer_list<std::string_view> parts) const {
        std::size_t count = 0;
        for (const auto& line : Lines()) {
            bool all = true;
            for (const auto part : parts) all = all && line.find(part) != std::string::npos;
            count += all;
        }
        return count;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

/// A SQLite store in a fresh temporary file, removed afterwards.
class SqliteTarget {
  public:
    static constexpr const char* kName = "sqlite";
    SqliteTarget() {
        folder_ = std::filesystem::temp_directory_path() / UniqueName("vantrel-store-");
        std::filesystem::remove_all(folder_);
    }
    ~SqliteTarget() { std::filesystem::remove_all(folder_); }
    static bool Available(std::string*) { return true; }
    std::string Address() const { return "sqlite:" + (folder_ / "backend.sqlite3").string(); }

  private:
    std::filesystem::path folder_;
};

/// A PostgreSQL store in a fresh database of the server named by VANTREL_TEST_PG (see
/// scripts/with-postgres.sh), dropped afterwards.
class PostgresTarget {
  public:
    static constexpr const char* kName = "postgresql";
    PostgresTarget() : database_(UniqueName("vt_")) {
        if (Available(nullptr)) Admin("CREATE DATABASE " + database_);
    }
    ~PostgresTarget() {
        if (Available(nullptr)) Admin("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    }
    static bool Available(std::string* why) {
        const char* url = std::getenv("VANTREL_TEST_PG");
        if (url && *url) return true;
        if (why) *why = "VANTREL_TEST_PG is not set: run the tests under scripts/with-postgres.sh";
        return false;
    }
    /// The server's address with our database in place of its own.
    std::string Address() const {
        std::string url = std::getenv("VANTREL_TEST_PG");
        const auto start = url.find('/', url.find("://") + 3);
        const auto end = url.find('?', start);
        return url.substr(0, start + 1) + database_ +
               (end == std::string::npos ? "" : url.substr(end));
    }

  private:
    static void Admin(const std::string& statement) {
        PGconn* conn = PQconnectdb(std::getenv("VANTREL_TEST_PG"));
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
        PGresult* result = PQexec(conn, statement.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQresultErrorMessage(result);
        PQclear(result);
        PQfinish(conn);
    }
    std::string database_;
};

/// Opens the target's store or fails the test.
template <class Target>
std::unique_ptr<Store> OpenOrFail(const Target& target, StoreOptions options = {}) {
    auto store = OpenStore(target.Address(), options);
    EXPECT_TRUE(store.Ok()) << (store.Ok() ? "" : store.Error().errorMessage);
    return store.Ok() ? std::move(store).Value() : nullptr;
}

/// A whole backend on the store at `address`, with a fixed identity key, the cheapest password
/// hashes and the log going to `log`. Null (with the test failed) when it cannot open.
inline std::unique_ptr<BackendService> OpenTestService(const std::string& address, LogSink log) {
    BackendServiceConfig config;
    config.storeAddress = address;
    config.identityKey = device::IdentityKey{};
    config.passwordCost = PasswordCost::Min;
    config.log = std::move(log);
    auto service = BackendService::Open(std::move(config));
    EXPECT_TRUE(service.Ok()) << (service.Ok() ? "" : service.Error().errorMessage);
    return service.Ok() ? std::move(service).Value() : nullptr;
}

}  // namespace vantrel::backend::testing
