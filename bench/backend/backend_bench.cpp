// Throughput of logins and coin operations on each store, at the core (no network) and over
// HTTP on loopback. PostgreSQL runs when VANTREL_TEST_PG names a server:
//   scripts/with-postgres.sh build/bench/backend/vantrel_backend_bench
// Each iteration is one request; items/s is requests per second.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "services/backend/backend_service.h"
#include "services/backend/http_server.h"

namespace vantrel::backend {
namespace {

namespace p = platform;

/// One backend (store, core, HTTP server) per store kind, shared by every benchmark on it.
class Environment {
  public:
    // A failure does not throw: it leaves a message in error. When Open fails, the constructor
    // returns at once and service_ and server_ stay null, so a caller must find error empty before
    // it uses Core() or Port(). A failed server start fills error too, but the accounts are still
    // made.
    Environment(const std::string& address, bool full, PasswordCost cost) {
        BackendServiceConfig config;
        config.storeAddress = address;
        config.identityKey = device::IdentityKey{};
        config.passwordCost = cost;
        // Twice the largest thread count registered below (8).
        config.store.connections = 16;
        config.store.sqliteSynchronousFull = full;
        config.log = [](LogLevel, std::string_view, std::string_view) {};
        auto service = BackendService::Open(std::move(config));
        if (!service.Ok()) {
            error = service.Error().errorMessage;
            return;
        }
        service_ = std::move(service).Value();
        server_ = std::make_unique<BackendHttpServer>(service_->Api(), &service_->Push(),
                                                      LoopbackHttpOptions(16));
        server_->Start(&error);
        // Accounts made once: guests for logins and coins, e-mail accounts for password logins.
        for (int i = 0; i < 64; ++i) {
            // The customId made here must match the one GuestLogin and HttpGuestLogin build,
            // prefix and range 0 to 63 alike, so that they log in to accounts that already exist.
            p::LoginWithCustomIdRequest guest;
            guest.customId = "bench-device-" + std::to_string(i);
            auto login = service_->Core().LoginWithCustomId({}, "VANTREL", guest);
            tickets.push_back(login->sessionTicket);
            // The grant runs as the new guest, through its session ticket. It comes before any
            // measurement because each coin benchmark spends first and refunds second, so a guest
            // with no coins could not start.
            CallContext context{login->sessionTicket, "bench"};
            p::ExecuteCloudFunctionRequest grant{"AddUserVirtualCurrency",
                                                 R"({"rewardType":"Guest_Type"})", false};
            (void)service_->Core().ExecuteCloudFunction(context, grant);
            (void)service_->Core().RegisterUser(
                {}, "VANTREL", {"bench" + std::to_string(i) + "@example.com", "secret-1", "", ""});
        }
    }
    BackendCore& Core() { return service_->Core(); }
    int Port() const { return server_->Port(); }

    std::string error;
    std::vector<std::string> tickets;

  private:
    // The server is built from references into the service. Members are destroyed in reverse
    // order, so server_ has to stay declared after service_ to go first.
    std::unique_ptr<BackendService> service_;
    std::unique_ptr<BackendHttpServer> server_;
};

// The address is a function, not a string, so a store is created only when a benchmark on it first
// runs. A kind left out by the command-line filter makes no file and no database. The name is also
// the key in EnvironmentFor, so two kinds must not share one.
struct StoreKind {
    std::string name;
    std::function<std::string()> address;
    bool full = true;
};

// The process id keeps runs at the same time apart. With pid 4242, the name "full" gives a path
// ending in vantrel-bench-4242/full.sqlite3.
std::string TempSqlite(const std::string& name) {
    // Removed when the benchmark program ends.
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("vantrel-bench-" + std::to_string(::getpid()));
        ~Folder() {
            // The error_code overload is used because an exception leaving a destructor would end
            // the program. By then main has normally removed the folder, and removing a missing
            // path is no error.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder made;
    const auto& folder = made.path;
    std::filesystem::create_directories(folder);
    return "sqlite:" + (folder / (name + ".sqlite3")).string();
}

std::string FreshPostgres() {
    // getenv returns null for an unset variable, which a std::string cannot be built from.
    // RegisterAll adds this kind only when the variable is set and not empty, so call this through
    // that kind alone.
    const std::string url = std::getenv("VANTREL_TEST_PG");
    const std::string database = "vt_bench_" + std::to_string(::getpid());
    PGconn* admin = PQconnectdb(url.c_str());
    // Drop and create are sent as two commands because PostgreSQL refuses both inside a
    // transaction block, and several statements in one PQexec call run as one transaction. FORCE
    // ends sessions still connected to an old database of the same name, which would otherwise
    // block the drop.
    PQclear(PQexec(admin, ("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").c_str()));
    PQclear(PQexec(admin, ("CREATE DATABASE " + database).c_str()));
    PQfinish(admin);
    // The search starts behind "://" so that it finds the slash before the database name, which
    // the URL must have. Only that name is replaced: with pid 4242, a URL ending in
    // host/postgres?a=b comes back ending in host/vt_bench_4242?a=b, its options kept.
    const auto start = url.find('/', url.find("://") + 3);
    const auto end = url.find('?', start);
    return url.substr(0, start + 1) + database + (end == std::string::npos ? "" : url.substr(end));
}

// Each benchmark thread calls this before its timed loop. The first caller for a kind builds the
// environment while holding the lock, and the others wait for it, so the 64 accounts are made once
// and outside the measured time. The reference stays good until the program exits, as entries are
// not removed.
Environment& EnvironmentFor(const StoreKind& kind) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Environment>> environments;
    std::lock_guard lock(mutex);
    auto& environment = environments[kind.name];
    if (!environment)
        environment =
            std::make_unique<Environment>(kind.address(), kind.full, PasswordCost::Interactive);
    return *environment;
}

// Threads 0 to 7 get tickets 0 to 7, so they work on different players and do not compete for one
// balance. Beyond 64 threads the tickets repeat.
const std::string& TicketFor(Environment& environment, const benchmark::State& state) {
    return environment.tickets[state.thread_index() % environment.tickets.size()];
}

void GuestLogin(benchmark::State& state, const StoreKind& kind) {
    Environment& environment = EnvironmentFor(kind);
    if (!environment.error.empty()) return state.SkipWithError(environment.error.c_str());
    p::LoginWithCustomIdRequest request;
    request.customId = "bench-device-" + std::to_string(state.thread_index() % 64);
    for (auto _ : state) {
        auto login = environment.Core().LoginWithCustomId({"", "bench"}, "VANTREL", request);
        if (!login.Ok()) state.SkipWithError(login.Error().errorMessage.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

void EmailLogin(benchmark::State& state, const StoreKind& kind) {
    Environment& environment = EnvironmentFor(kind);
    if (!environment.error.empty()) return state.SkipWithError(environment.error.c_str());
    p::LoginWithEmailRequest request{
        "bench" + std::to_string(state.thread_index() % 64) + "@example.com", "secret-1", {}};
    for (auto _ : state) {
        auto login = environment.Core().LoginWithEmail(
            {"", "bench-" + std::to_string(state.thread_index())}, "VANTREL", request);
        if (!login.Ok()) state.SkipWithError(login.Error().errorMessage.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

/// A spend followed by its refund: two atomic ledgered changes per iteration.
void CoinSpendAndRefund(benchmark::State& state, const StoreKind& kind) {
    Environment& environment = EnvironmentFor(kind);
    if (!environment.error.empty()) return state.SkipWithError(environment.error.c_str());
    const CallContext context{TicketFor(environment, state), "bench"};
    for (auto _ : state) {
        // Taking 1 and giving 1 back leaves the balance where it was, so the coins last for
        // however many iterations the library chooses. The spend must come first for the pair to
        // be a real refund.
        auto spent = environment.Core().SubtractUserVirtualCurrency(context, {"CO", 1});
        auto refunded = environment.Core().AddUserVirtualCurrency(
            context, {"CO", 1, p::CurrencyAddReason::Refund});
        if (!spent.Ok() || !refunded.Ok()) state.SkipWithError("coin operation failed");
    }
    // Two operations per iteration: 1,000 iterations count as 2,000 items. The library adds up the
    // counts of all threads.
    state.SetItemsProcessed(state.iterations() * 2);
}

void HttpCoinSpendAndRefund(benchmark::State& state, const StoreKind& kind) {
    Environment& environment = EnvironmentFor(kind);
    if (!environment.error.empty()) return state.SkipWithError(environment.error.c_str());
    // Each thread has its own client, and keep-alive lets its requests share one connection, so
    // the loop does not pay for a connect each time. Without TCP_NODELAY, small writes could wait
    // for the peer's delayed ACK and that wait would hide the server's own time.
    httplib::Client client("127.0.0.1", environment.Port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers = {{"X-Authorization", TicketFor(environment, state)}};
    for (auto _ : state) {
        auto spent = client.Post("/v1/SubtractUserVirtualCurrency", headers,
                                 R"({"virtualCurrency":"CO","amount":1})", "application/json");
        auto refunded = client.Post("/v1/AddUserVirtualCurrency", headers,
                                    R"({"virtualCurrency":"CO","amount":1,"reason":"Refund"})",
                                    "application/json");
        // A result is empty when no response arrived at all, so it has to be tested before status
        // is read.
        if (!spent || !refunded || spent->status != 200 || refunded->status != 200)
            state.SkipWithError("HTTP coin operation failed");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void HttpGuestLogin(benchmark::State& state, const StoreKind& kind) {
    Environment& environment = EnvironmentFor(kind);
    if (!environment.error.empty()) return state.SkipWithError(environment.error.c_str());
    httplib::Client client("127.0.0.1", environment.Port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    // Built once before the loop, so the client's JSON work is not part of the measured time.
    const std::string body =
        nlohmann::json{{"titleId", "VANTREL"},
                       {"customId", "bench-device-" + std::to_string(state.thread_index() % 64)}}
            .dump();
    for (auto _ : state) {
        auto login = client.Post("/v1/LoginWithCustomId", body, "application/json");
        if (!login || login->status != 200) state.SkipWithError("HTTP login failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void RegisterAll() {
    static std::vector<StoreKind> kinds = {
        {"sqlite_full", [] { return TempSqlite("full"); }, true},
        {"sqlite_normal", [] { return TempSqlite("normal"); }, false},
    };
    if (const char* pg = std::getenv("VANTREL_TEST_PG"); pg && *pg)
        kinds.push_back({"postgresql", FreshPostgres, true});
    for (const auto& kind : kinds) {
        for (const int threads : {1, 8}) {
            // Real time is needed here: a thread waiting for a disk sync or a socket uses almost
            // no CPU, and a rate based on CPU time would come out far too high.
            benchmark::RegisterBenchmark(("GuestLogin/" + kind.name).c_str(), GuestLogin, kind)
                ->Threads(threads)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("CoinSpendAndRefund/" + kind.name).c_str(),
                                         CoinSpendAndRefund, kind)
                ->Threads(threads)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("HttpGuestLogin/" + kind.name).c_str(), HttpGuestLogin,
                                         kind)
                ->Threads(threads)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("HttpCoinSpendAndRefund/" + kind.name).c_str(),
                                         HttpCoinSpendAndRefund, kind)
                ->Threads(threads)
                ->UseRealTime();
        }
        // Password hashing with Argon2id is slow by design, so the count is fixed instead of being
        // searched for by the library. Each of the 4 threads does 10 logins, 40 in all.
        benchmark::RegisterBenchmark(("EmailLoginArgon2idInteractive/" + kind.name).c_str(),
                                     EmailLogin, kind)
            ->Threads(4)
            ->UseRealTime()
            ->Iterations(10);
    }
}

}  // namespace
}  // namespace vantrel::backend

int main(int argc, char** argv) {
    vantrel::backend::RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // This must build the same path as TempSqlite.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("vantrel-bench-" + std::to_string(::getpid())));
    return 0;
}
