// Load generator for the backend's HTTP server: what slow and idle clients do to everybody else.
//
//   build/bench/backend/vantrel_backend_http_load [--seconds N] [--idle N] [--store ADDRESS]
//
// Starts a backend on 127.0.0.1 (32 request threads, as vantrel-server) over a throwaway SQLite
// store, or over the store at ADDRESS (a PostgreSQL URL, e.g. $VANTREL_TEST_PG under
// scripts/with-postgres.sh; its tables are kept), then measures GET /health and a guest login (LoginWithCustomId) from four
// clients in three phases:
//   quiet   nothing else is connected;
//   slow    40 connections each send one header byte every 3 s (reconnecting when the server
//           cuts them);
//   idle    2,000 kept-alive connections (spread over 20 loopback addresses, each under the
//           per-address cap) have made one request and stay open doing nothing.
// Prints p50, p99 and max in milliseconds per phase and request kind, the failures, and how
// often the server cut a slow connection.

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

#include "services/backend/backend_service.h"
#include "services/backend/http_server.h"

namespace {

using namespace vantrel::backend;
using Clock = std::chrono::steady_clock;

int Connect(int port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Sends one request and reads until the answer's body (small JSON) has arrived.
bool RequestOnce(int fd) {
    const char request[] = "GET /health HTTP/1.1\r\nHost: load\r\n\r\n";
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1) return false;
    std::string answer;
    char buffer[2048];
    while (answer.find("\r\n\r\n") == std::string::npos || answer.back() != '}') {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer.rfind("HTTP/1.1 200", 0) == 0;
}

struct Samples {
    std::vector<double> health, login;
    int failures = 0;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

/// Four clients alternate /health and a login for `seconds`.
Samples Measure(int port, double seconds) {
    Samples all;
    std::mutex mutex;
    std::vector<std::thread> clients;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // as the game's client: a body never waits for an ACK
            client.set_read_timeout(5, 0);
            client.set_connection_timeout(5, 0);
            Samples mine;
            const std::string login = R"({"titleId":"VANTREL","customId":"load-client-)" +
                                      std::to_string(c) + R"(","createAccount":true})";
            while (Clock::now() < end) {
                auto start = Clock::now();
                auto health = client.Get("/health");
                const double h = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (health && health->status == 200) mine.health.push_back(h);
                else ++mine.failures;
                start = Clock::now();
                auto answer = client.Post("/v1/LoginWithCustomId", login, "application/json");
                const double l = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (answer && answer->status == 200) mine.login.push_back(l);
                else ++mine.failures;
            }
            std::lock_guard lock(mutex);
            all.health.insert(all.health.end(), mine.health.begin(), mine.health.end());
            all.login.insert(all.login.end(), mine.login.begin(), mine.login.end());
            all.failures += mine.failures;
        });
    }
    for (auto& t : clients) t.join();
    return all;
}

void Print(const char* phase, const Samples& s) {
    std::printf("%-6s /health n=%-6zu p50=%6.2f ms p99=%6.2f ms max=%7.2f ms | login n=%-6zu "
                "p50=%6.2f ms p99=%6.2f ms max=%7.2f ms | failures=%d\n",
                phase, s.health.size(), Percentile(s.health, 0.5), Percentile(s.health, 0.99),
                Percentile(s.health, 1.0), s.login.size(), Percentile(s.login, 0.5),
                Percentile(s.login, 0.99), Percentile(s.login, 1.0), s.failures);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 12;
    int idle = 2000;
    std::string store;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--idle") == 0) idle = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--store") == 0) store = argv[i + 1];
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    char pattern[] = "/tmp/vantrel-http-load-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) return 1;
    int status = 0;
    {
        BackendServiceConfig config;
        config.storeAddress =
            store.empty() ? std::string("sqlite:") + folder + "/backend.sqlite3" : store;
        config.identityKey = vantrel::device::IdentityKey{};
        config.passwordCost = PasswordCost::Min;
        config.store.connections = 32;
        config.log = [](LogLevel, std::string_view, std::string_view) {};
        auto service = BackendService::Open(std::move(config));
        if (!service) {
            std::fprintf(stderr, "backend: %s\n", service.Error().errorMessage.c_str());
            std::filesystem::remove_all(folder);
            return 1;
        }
        HttpServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.port = 0;
        options.threads = 32;
        BackendHttpServer server(service.Value()->Api(), nullptr, options);
        std::string error;
        if (!server.Start(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::filesystem::remove_all(folder);
            return 1;
        }
        const int port = server.Port();
        std::printf("backend on 127.0.0.1:%d over %s, request deadline %lld ms, idle timeout %lld ms\n",
                    port, std::string(service.Value()->GetStore().Kind()).c_str(),
                    static_cast<long long>(options.requestDeadline.count()),
                    static_cast<long long>(options.idleTimeout.count()));
        Measure(port, 1);  // accounts made, connections warm
        Print("quiet", Measure(port, seconds));

        // 40 slow clients: one byte of a request every 3 s.
        std::atomic<bool> stop{false};
        std::atomic<int> cut{0};
        std::thread attacker([&] {
            const std::string request = "POST /v1/LoginWithCustomId HTTP/1.1\r\nHost: x\r\nX-Pad: ";
            std::vector<int> fds(40, -1);
            std::vector<std::size_t> sent(40, 0);
            while (!stop) {
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i] < 0) {
                        fds[i] = Connect(port, "127.0.0.1");
                        sent[i] = 0;
                    }
                    if (fds[i] < 0) continue;
                    char probe;
                    if (::recv(fds[i], &probe, 1, MSG_DONTWAIT) == 0) {  // the server closed it
                        ::close(fds[i]);
                        fds[i] = -1;
                        ++cut;
                        continue;
                    }
                    const char byte = request[sent[i] % request.size()];
                    if (::send(fds[i], &byte, 1, MSG_NOSIGNAL) != 1) {
                        ::close(fds[i]);
                        fds[i] = -1;
                        ++cut;
                        continue;
                    }
                    ++sent[i];
                }
                for (int t = 0; t < 30 && !stop; ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Print("slow", Measure(port, seconds));
        stop = true;
        attacker.join();
        std::printf("slow   the server cut a slow connection %d times (whole-request deadline)\n",
                    cut.load());

        // Idle kept-alive connections from 20 addresses.
        std::vector<int> idleFds;
        int refused = 0;
        for (int i = 0; i < idle; ++i) {
            const std::string from = "127.0.0." + std::to_string(2 + i % 20);
            const int fd = Connect(port, from);
            if (fd < 0 || !RequestOnce(fd)) {
                ++refused;
                if (fd >= 0) ::close(fd);
                continue;
            }
            idleFds.push_back(fd);
        }
        std::printf("idle   %zu kept-alive connections open (%d could not be opened)\n",
                    idleFds.size(), refused);
        Print("idle", Measure(port, seconds));
        int stillOpen = 0;
        for (int fd : idleFds) {
            pollfd p{fd, POLLIN, 0};
            // An idle connection the server has not closed has nothing to read.
            if (::poll(&p, 1, 0) == 0) ++stillOpen;
            ::close(fd);
        }
        std::printf("idle   %d of them were still open at the end\n", stillOpen);
        if (refused > 0) status = 1;
        server.Stop();
    }
    std::filesystem::remove_all(folder);
    return status;
}
