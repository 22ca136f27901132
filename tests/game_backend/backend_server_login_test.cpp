// The login scene against a real vantrel-server process on 127.0.0.1: the probe requests the
// server's health address over HTTP, the guest logs in over HTTP, and the next start of the game
// logs in again by itself.

#include <chrono>
#include <optional>
#include <string>

#include "common/server_process.h"
#include "game_backend/game_backend_fixture.h"

namespace vantrel::testing {
namespace {

/// A vantrel-server child process on a free port with its own store and identity key, through
/// the tests' one launcher; stopped when the object goes.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& folder)
        : keyFile_(folder / "identity.key"),
          process_(VANTREL_SERVER_BIN,
                   {"--backend-port", "0", "--db", "sqlite:" + (folder / "server.sqlite3").string(), "--identity-key",
                    keyFile_.string(), "--room-port", "0", "--chat-port", "0"}) {
        // The port is the first capture group of the listening line, but it is stored only after
        // the ready line has appeared too. If either wait fails, port_ stays 0, which the test
        // checks before it makes a client.
        if (const auto port = process_.WaitFor(R"(backend listening on http://127\.0\.0\.1:(\d+))", 20)) {
            if (process_.WaitFor("vantrel-server ready", 20)) port_ = std::stoi(*port);
        }
    }

    int port() const { return port_; }
    const std::filesystem::path& keyFile() const { return keyFile_; }
    /// What the server printed.
    std::string output() const { return process_.output(); }

private:
    // Declared before process_ because members are initialised in declaration order and the
    // process arguments use this path.
    std::filesystem::path keyFile_;
    // The qualified name is needed: inside this class, plain ServerProcess means the class itself,
    // not the shared launcher.
    vantrel::testing::ServerProcess process_;
    int port_ = 0;
};

class BackendManagerServerLogin : public GameBackendTest {
protected:
    // Builds a client as the fixture's MakeClientOn does, but with services that reach the server
    // process by port and identity key file. When the services cannot be made it records a test
    // failure and returns null, so callers must check the pointer.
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
        // The recorder has to wrap the backend before the services are moved into the World,
        // otherwise calls and inFlight would miss the game's requests.
        client->calls = std::make_shared<RecordingBackendClient>(services->backend);
        services->backend = client->calls;
        app::InstallClientServices(*client->world, std::move(*services));
        return client;
    }
    // As a fixture member it outlives the locals of the test body, so clients and server are gone
    // before the folder with their files is removed.
    TempFolder folder_;
};

TEST_F(BackendManagerServerLogin, AGuestLogsInThroughTheLoginSceneAndTheNextStartLogsInAgain) {
    ServerProcess server(folder_.path());
    ASSERT_GT(server.port(), 0) << server.output();
    ClientOptions device = Device("server-phone");
    // The settings file is the one client-side file that both starts share; no credential file is
    // configured.
    device.settingsFile = folder_.path() / "phone-settings.json";

    std::string firstId;
    {
        // This client lives only inside the block, so its World is destroyed before the second one
        // opens the same settings file, as in a restart of the game.
        auto c = ServerClient(server, device);
        ASSERT_NE(c, nullptr);
        c->world->LoadScene("Login");
        ASSERT_TRUE(RunUntil(*c->world, [&] {
            auto* status = c->Find<Text>("InternetStatus");
            return status && status->text == "Connected to the internet :)";
        }));
        ASSERT_TRUE(c->Tap("GuestLoginButton"));
        // Frames of zero game time keep timed sequences from running out while the answer travels
        // over HTTP in real time.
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
    // Nothing is tapped this time: reaching the menu shows that the login was made without the
    // player.
    ASSERT_TRUE(RunUntil(*again->world, [&] { return InMenu(*again); }));
    EXPECT_EQ(again->backend()->backendID, firstId);
    EXPECT_FALSE(again->backend()->isNewPlayer);
    ASSERT_TRUE(RunUntil(*again->world, [&] { return again->backend()->player_coins == 250; }));
}

}  // namespace
}  // namespace vantrel::testing
