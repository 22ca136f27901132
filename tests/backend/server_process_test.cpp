// vantrel-server as a real process on 127.0.0.1: it starts, prints its port, serves the
// backend to clients, and stops cleanly on SIGTERM and SIGINT.

#include <gtest/gtest.h>
#include <signal.h>

#include "common/server_process.h"

#include "backend/backend_test_support.h"
#include "backend/test_paths.h"
#include "device/fake_main_thread_queue.h"
#include "services/backend/http_client.h"

namespace vantrel::backend {
namespace {

namespace p = platform;

/// vantrel-server with `args`, through the tests' one launcher.
class ServerProcess : public vantrel::testing::ServerProcess {
  public:
    explicit ServerProcess(const std::vector<std::string>& args)
        : vantrel::testing::ServerProcess(testing::kServerProgram, args) {}
};

class VantrelServerProcess : public ::testing::Test {
  protected:
    // Each test gets its own folder, so neither the database nor the identity key is shared with
    // another test or an earlier run.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / testing::UniqueName("vantrel-server-");
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Port 0 lets the system pick free ports, so the tests can run next to other servers but have
    // to learn the port from the output. The paths are the same on each call within one test,
    // which is what lets a second start find the first one's files.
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
    // The group in the pattern captures the port digits, and that text is what the URL below is
    // built from.
    const auto port = server.WaitFor(R"(backend listening on http://127\.0\.0\.1:(\d+))");
    ASSERT_TRUE(port) << server.output();
    ASSERT_TRUE(server.WaitFor("vantrel-server ready"));

    vantrel::testing::FakeMainThreadQueue queue;
    const std::string url = "http://127.0.0.1:" + *port;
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
    // The clients go before the signal, so the shutdown is tested with none of them left, and
    // before the locals that their callbacks refer to.
    clients.clear();

    server.Signal(SIGTERM);
    // A process that did not handle SIGTERM would be ended by the signal and would not exit with
    // code 0.
    EXPECT_EQ(server.Wait(), 0) << server.output();
    EXPECT_NE(server.output().find("stopped"), std::string::npos) << server.output();
}

TEST_F(VantrelServerProcess, StopsOnSigintAndKeepsItsDataForTheNextStart) {
    {
        // The inner block ends the first server before the second opens the same database and
        // identity key.
        ServerProcess server(Args());
        ASSERT_TRUE(server.WaitFor("vantrel-server ready")) << server.output();
        server.Signal(SIGINT);
        EXPECT_EQ(server.Wait(), 0) << server.output();
    }
    ServerProcess again(Args());
    EXPECT_TRUE(again.WaitFor("vantrel-server ready")) << again.output();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0);
}

// Exit code 2 stands for arguments that cannot be used, 1 for good arguments whose store does not
// open. The port case takes 70000 because ports end at 65535. The last case puts its identity key
// in the writable folder, which leaves the store as the thing that fails.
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
