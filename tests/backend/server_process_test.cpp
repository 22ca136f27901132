// vantrel-server as a real process on 127.0.0.1: it starts, prints its port, serves the
// backend to clients, and stops cleanly on SIGTERM and SIGINT.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "backend/backend_test_support.h"
#include "backend/test_paths.h"
#include "device/fake_main_thread_queue.h"
#include "services/backend/http_client.h"

namespace vantrel::backend {
namespace {

namespace p = platform;

/// One child process with its stdout read line by line.
class ServerProcess {
  public:
    explicit ServerProcess(const std::vector<std::string>& args) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(testing::kServerProgram));
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(testing::kServerProgram, argv.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
    }
    ~ServerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }

    /// The next line holding `pattern`'s match (group 1), within `timeout`; empty if none.
    std::string WaitFor(const std::regex& pattern,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto end = buffer_.find('\n'); end != std::string::npos;
                 end = buffer_.find('\n')) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                output_ += line + "\n";
                std::smatch match;
                if (std::regex_search(line, match, pattern))
                    return match.size() > 1 ? match[1].str() : line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd fds{fd_, POLLIN, 0};
            if (poll(&fds, 1, static_cast<int>(left.count())) <= 0) return "";
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, n);
        }
    }
    /// Waits for the process to end; its exit code, or -1 after `timeout`.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                WaitFor(std::regex("$^"), std::chrono::milliseconds(500));  // keep the last lines
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Signal(int signal) { kill(pid_, signal); }
    const std::string& Output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string buffer_;
    std::string output_;
};

class VantrelServerProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / testing::UniqueName("vantrel-server-");
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::vector<std::string> Args() const {
        return {"--backend-port", "0",
                "--room-port",    "0",
                "--chat-port",    "0",
                "--db",           "sqlite:" + (folder_ / "db.sqlite3").string(),
                "--identity-key", (folder_ / "identity.key").string(),
                "--data",         testing::kDataFolder};
    }
    std::filesystem::path folder_;
};

TEST_F(VantrelServerProcess, ServesClientsOnLoopbackAndStopsOnSigterm) {
    ServerProcess server(Args());
    const std::string port =
        server.WaitFor(std::regex(R"(backend listening on http://127\.0\.0\.1:(\d+))"));
    ASSERT_FALSE(port.empty()) << server.Output();
    ASSERT_FALSE(server.WaitFor(std::regex("vantrel-server ready")).empty());

    vantrel::testing::FakeMainThreadQueue queue;
    const std::string url = "http://127.0.0.1:" + port;
    std::vector<std::unique_ptr<HttpBackendClient>> clients;
    int logins = 0;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<HttpBackendClient>(queue, url));
        p::LoginWithCustomIdRequest request;
        request.customId = "device-" + std::to_string(i);
        clients.back()->LoginWithCustomId(
            request, [&](const p::LoginResult&) { ++logins; },
            [&](const p::BackendError& e) { ADD_FAILURE() << e.report; });
    }
    ASSERT_TRUE(queue.RunUntil([&] { return logins == 3; }));
    std::optional<p::GetTitleDataResult> title;
    clients[0]->GetTitleData(
        {}, [&](const p::GetTitleDataResult& r) { title = r; }, nullptr);
    ASSERT_TRUE(queue.RunUntil([&] { return title.has_value(); }));
    EXPECT_EQ(title->data.count("GameDetails"), 1u) << "the operator files were read";
    clients.clear();

    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    EXPECT_NE(server.Output().find("stopped"), std::string::npos) << server.Output();
}

TEST_F(VantrelServerProcess, StopsOnSigintAndKeepsItsDataForTheNextStart) {
    {
        ServerProcess server(Args());
        ASSERT_FALSE(server.WaitFor(std::regex("vantrel-server ready")).empty()) << server.Output();
        server.Signal(SIGINT);
        EXPECT_EQ(server.Wait(), 0) << server.Output();
    }
    ServerProcess again(Args());
    EXPECT_FALSE(again.WaitFor(std::regex("vantrel-server ready")).empty()) << again.Output();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0);
}

TEST_F(VantrelServerProcess, RefusesBadArgumentsAndUnusableStores) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {"port out of range", {"--backend-port", "70000"}, 2},
        {"unknown flag", {"--frobnicate", "1"}, 2},
        {"missing value", {"--db"}, 2},
        {"unknown store", {"--db", "mysql://x"}, 2},
        {"unusable store",
         {"--db", "sqlite:/proc/forbidden/db.sqlite3", "--identity-key", (folder_ / "k").string()},
         1},
    };
    for (const auto& c : cases) {
        ServerProcess server(c.args);
        EXPECT_EQ(server.Wait(), c.code) << c.name;
    }
}

}  // namespace
}  // namespace vantrel::backend
