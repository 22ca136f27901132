// The login scene against a real vantrel-server process on 127.0.0.1: the probe requests the
// server's health address over HTTP, the guest logs in over HTTP, and the next start of the game
// logs in again by itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "game_backend/game_backend_fixture.h"

namespace vantrel::testing {
namespace {

/// A vantrel-server child process on a free port with its own store and identity key; stopped
/// (SIGTERM, then SIGKILL after 10 s) when the object goes.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& folder)
        : keyFile_(folder / "identity.key"), logFile_(folder / "server.log") {
        int out[2];
        if (::pipe(out) != 0) return;
        const std::string db = "sqlite:" + (folder / "server.sqlite3").string();
        const std::string key = keyFile_.string();
        const std::string log = logFile_.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(VANTREL_SERVER_BIN, VANTREL_SERVER_BIN, "--backend-port", "0", "--db", db.c_str(),
                    "--identity-key", key.c_str(), "--room-port", "0", "--chat-port", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = out[0];
        ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
        WaitUntilReady(std::chrono::seconds(20));
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int status = 0;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (output_ >= 0) ::close(output_);
    }

    int port() const { return port_; }
    const std::filesystem::path& keyFile() const { return keyFile_; }
    /// What the server printed, its log included.
    std::string output() const {
        std::ifstream in(logFile_);
        return text_ + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    void WaitUntilReady(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const std::regex listening(R"(backend listening on http://127\.0\.0\.1:(\d+))");
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                const auto n = ::read(output_, buffer, sizeof buffer);
                if (n == 0) return;  // the server ended
                if (n > 0) text_.append(buffer, static_cast<std::size_t>(n));
            }
            std::smatch m;
            if (std::regex_search(text_, m, listening) && text_.find("vantrel-server ready") != std::string::npos) {
                port_ = std::stoi(m[1].str());
                return;
            }
        }
    }

    std::filesystem::path keyFile_;
    std::filesystem::path logFile_;
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
    std::string text_;
};

class BackendManagerServerLogin : public GameBackendTest {
protected:
    std::unique_ptr<TestClient> ServerClient(const ServerProcess& server, const ClientOptions& device) {
        auto client = std::make_unique<TestClient>();
        WorldConfig config;
        config.name = device.deviceId;
        config.content = content_;
        config.settings = std::make_unique<SettingsStore>(device.settingsFile);
        client->world = std::make_unique<World>(std::move(config));
        bots::ServerServicesOptions options;
        options.port = server.port();
        options.identityKeyFile = server.keyFile();
        options.deviceUniqueIdentifier = device.deviceId;
        options.pushPollInterval = std::chrono::milliseconds(100);
        std::string error;
        auto services = bots::MakeServerServices(*client->world, options, &error);
        EXPECT_TRUE(services.has_value()) << error;
        if (!services) return nullptr;
        client->calls = std::make_shared<RecordingBackendClient>(services->backend);
        services->backend = client->calls;
        app::InstallClientServices(*client->world, std::move(*services));
        return client;
    }
    TempFolder folder_;
};

TEST_F(BackendManagerServerLogin, AGuestLogsInThroughTheLoginSceneAndTheNextStartLogsInAgain) {
    ServerProcess server(folder_.path());
    ASSERT_GT(server.port(), 0) << server.output();
    ClientOptions device = Device("server-phone");
    device.settingsFile = folder_.path() / "phone-settings.json";

    std::string firstId;
    {
        auto c = ServerClient(server, device);
        ASSERT_NE(c, nullptr);
        c->world->LoadScene("Login");
        ASSERT_TRUE(RunUntil(*c->world, [&] {
            auto* status = c->Find<Text>("InternetStatus");
            return status && status->text == "Connected to the internet :)";
        }));
        ASSERT_TRUE(c->Tap("GuestLoginButton"));
        ASSERT_TRUE(AwaitAnswers(*c->world, [&] { return InMenu(*c); })) << server.output();
        firstId = c->backend()->backendID;
        EXPECT_FALSE(firstId.empty());
        EXPECT_EQ(c->backend()->matchTimer, 120);
        ASSERT_TRUE(RunUntil(*c->world, [&] { return c->backend()->player_coins == 250 && c->calls->inFlight == 0; }));
        EXPECT_EQ(c->calls->Count("LoginWithCustomId:server-phone"), 1);
    }
    auto again = ServerClient(server, device);
    ASSERT_NE(again, nullptr);
    again->world->LoadScene("Login");
    ASSERT_TRUE(RunUntil(*again->world, [&] { return InMenu(*again); }));
    EXPECT_EQ(again->backend()->backendID, firstId);
    EXPECT_FALSE(again->backend()->isNewPlayer);
    ASSERT_TRUE(RunUntil(*again->world, [&] { return again->backend()->player_coins == 250; }));
}

}  // namespace
}  // namespace vantrel::testing
