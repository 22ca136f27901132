#pragma once
// Runs a real server program (vantrel-server) for a test: started with the given arguments, its
// output (stdout and stderr together) read line by line until it reports what the test waits
// for, stopped (SIGTERM, then SIGKILL after a grace period) when the object goes. Every wait has a
// deadline. The one launcher of server processes for every test layer.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vantrel::testing {

class ServerProcess {
public:
    ServerProcess(const std::string& binary, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& output() const { return text_; }

    /// Waits for a line matching `pattern` and returns its first capture (or the whole line).
    std::optional<std::string> WaitFor(const std::string& pattern, double seconds = 15) {
        std::regex re(pattern);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::size_t scanned = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            for (;;) {
                std::size_t nl = text_.find('\n', scanned);
                if (nl == std::string::npos) break;
                std::string line = text_.substr(scanned, nl - scanned);
                scanned = nl + 1;
                std::smatch m;
                if (std::regex_search(line, m, re)) return m.size() > 1 ? m[1].str() : line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(out_, buf, sizeof buf);
                if (n > 0) text_.append(buf, static_cast<std::size_t>(n));
                else if (n == 0) return std::nullopt;  // the server exited
            }
        }
        return std::nullopt;
    }

    /// SIGKILL at once: the server gets no chance to say goodbye or clean up.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        Drain();
    }

    /// Sends `signal` to the process (while it runs).
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }

    /// Waits up to `seconds` for the process to end by itself; its exit code (128 + the signal
    /// when a signal ended it), or -1 when it still runs. Its last output is kept.
    int Wait(double seconds = 20) {
        if (pid_ <= 0) return -1;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                Drain();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    /// SIGTERM, a grace period, then SIGKILL. Returns the exit status (or -1).
    int Stop(double graceSeconds = 5) {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                Drain();
                return status;
            }
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        Drain();
        return status;
    }

private:
    void Drain() {
        char buf[4096];
        ssize_t n;
        if (out_ >= 0) fcntl(out_, F_SETFL, 0);  // the writer is gone: read to the end
        while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<std::size_t>(n));
        if (out_ >= 0) close(out_);
        out_ = -1;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

/// The vantrel-server program `binary` on 127.0.0.1 with every port picked by the system, its
/// backend in a SQLite file and its identity key in `dir`, and `extra` arguments after those.
inline std::unique_ptr<ServerProcess> StartLocalServer(const std::string& binary, const std::filesystem::path& dir,
                                                       const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--bind", "127.0.0.1", "--backend-port", "0", "--room-port", "0", "--chat-port", "0",
                                  "--db", "sqlite:" + (dir / "backend.db").string(),
                                  "--identity-key", (dir / "identity.key").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ServerProcess>(binary, args);
}

}  // namespace vantrel::testing
