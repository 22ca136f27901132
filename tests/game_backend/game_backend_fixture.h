#pragma once
// Client Worlds of the game on one embedded backend (SQLite in a temporary file, quick password
// hashing), each with the real sign-in stand-ins, push channel and probe, and a recording
// backend client in front of the real one. Frames are stepped with a fixed frame time; answers
// of the backend arrive in real time, so every wait is bounded both in game time and in real
// time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/client_services.h"
#include "backend/backend_manager.h"
#include "backend/daily_rewards_panel.h"
#include "bots/client_services.h"
#include "content/content.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "game_backend/recording_backend_client.h"
#include "profile/game_system.h"
#include "services/backend/backend_service.h"
#include "services/device/push_standin.h"
#include "services/device/sign_in_standins.h"

namespace vantrel::testing {

/// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vantrel-game-backend-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The embedded backend every client of a test shares. Its log is kept for the test to read.
class EmbeddedBackend {
public:
    /// `titleDataJson`: the operator's title data file; empty: the game's own data folder.
    explicit EmbeddedBackend(const std::string& titleDataJson = "") {
        backend::BackendServiceConfig config;
        config.storeAddress = "sqlite:" + (folder_.path() / "backend.sqlite3").string();
        config.dataFolder = content::DataDir() / "backend";
        if (!titleDataJson.empty()) {
            config.dataFolder = folder_.path() / "data";
            std::filesystem::create_directories(config.dataFolder);
            std::ofstream(config.dataFolder / "title_data.json") << titleDataJson;
        }
        device::IdentityKey key;
        for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        config.identityKey = key;
        config.passwordCost = backend::PasswordCost::Min;
        config.log = [this](backend::LogLevel, std::string_view category, std::string_view text) {
            std::lock_guard lock(mutex_);
            log_.push_back("[" + std::string(category) + "] " + std::string(text));
        };
        auto opened = backend::BackendService::Open(std::move(config));
        EXPECT_TRUE(opened.Ok()) << (opened.Ok() ? "" : opened.Error().errorMessage);
        if (opened.Ok()) service_ = std::move(opened).Value();
    }
    backend::BackendService& service() { return *service_; }
    bool HasLogLine(const std::string& part) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : log_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    TempFolder folder_;
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<backend::BackendService> service_;
};

struct ClientOptions {
    std::string deviceId = "device-1";
    std::string guestIdSuffix;
    /// Files that keep the settings and the protected store across Worlds (a restart of the
    /// game on the same device); empty: in memory.
    std::filesystem::path settingsFile;
    std::filesystem::path credentialFile;
    std::filesystem::path credentialKeyFile;
    /// Replaces the embedded probe address when not empty.
    std::string probeUrl;
    /// The World's data folder (private chat files); empty: the current folder.
    std::string dataFolder;
};

/// The menu's daily-reward panel as the backend side sees it, recording what it was told.
class RecordingRewardsPanel : public Component, public game::DailyRewardsPanel {
public:
    std::vector<std::string> told;
    void Awake() override { world().SetInstance<game::DailyRewardsPanel>(this); }
    void OnDestroy() override { world().ClearInstance<game::DailyRewardsPanel>(this); }
    void RewardAvailable(int daycounter) override { told.push_back("available " + std::to_string(daycounter)); }
    void NoRewardAvailable() override { told.push_back("none"); }
    void ClaimCompleted() override { told.push_back("claimed"); }
};

/// One device running the game.
struct TestClient {
    std::unique_ptr<World> world;
    std::shared_ptr<RecordingBackendClient> calls;
    device::FacebookStandIn* facebook = nullptr;
    device::GoogleStandIn* google = nullptr;
    device::PushChannelStandIn* push = nullptr;

    game::BackendManager* backend() const { return world->Instance<game::BackendManager>(); }
    /// The named object's component, or null.
    template <class T>
    T* Find(const std::string& name) const {
        GameObject* obj = world->Find(name);
        return obj ? obj->GetComponent<T>() : nullptr;
    }
    /// Taps the named button; false when there is no such active button.
    bool Tap(const std::string& name) const {
        auto* button = Find<Button>(name);
        if (!button) return false;
        button->Click();
        return true;
    }
};

class GameBackendTest : public ::testing::Test {
protected:
    static constexpr float kFrame = 0.02f;

    static ClientOptions Device(const std::string& deviceId) {
        ClientOptions o;
        o.deviceId = deviceId;
        return o;
    }
    std::unique_ptr<TestClient> MakeClient(const ClientOptions& options = {}) { return MakeClientOn(backend_, options); }
    std::unique_ptr<TestClient> MakeClientOn(EmbeddedBackend& on, const ClientOptions& options = {}) {
        auto client = std::make_unique<TestClient>();
        WorldConfig config;
        config.name = options.deviceId;
        config.content = content_;
        config.dataFolder = options.dataFolder;
        if (!options.settingsFile.empty()) config.settings = std::make_unique<SettingsStore>(options.settingsFile);
        if (!options.credentialFile.empty())
            config.credentials = std::make_unique<CredentialStore>(options.credentialFile, options.credentialKeyFile);
        client->world = std::make_unique<World>(std::move(config));
        app::ClientServices services = bots::MakeEmbeddedServices(*client->world, on.service(), options.deviceId);
        client->calls = std::make_shared<RecordingBackendClient>(services.backend);
        services.backend = client->calls;
        client->facebook = dynamic_cast<device::FacebookStandIn*>(services.facebook.get());
        client->google = dynamic_cast<device::GoogleStandIn*>(services.google.get());
        client->push = dynamic_cast<device::PushChannelStandIn*>(services.push.get());
        services.settings.guestIdSuffix = options.guestIdSuffix;
        if (!options.probeUrl.empty()) services.settings.probeUrl = options.probeUrl;
        app::InstallClientServices(*client->world, std::move(services));
        return client;
    }

    /// Steps `world` until `done` holds, at most `maxGameSeconds` of game time and 20 s of
    /// real time. True when `done` was met.
    static bool RunUntil(World& world, const std::function<bool()>& done, double maxGameSeconds = 1e9) {
        const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const double until = world.time().time + maxGameSeconds;
        while (!done()) {
            if (world.time().time >= until || std::chrono::steady_clock::now() >= realDeadline) return done();
            world.Frame(kFrame);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }
    /// Steps `world` with frames of no game time (so no timed sequence moves on) until `done`
    /// holds, at most 20 s of real time: for answers that must arrive before a timer runs out.
    static bool AwaitAnswers(World& world, const std::function<bool()>& done) {
        const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= realDeadline) return done();
            world.Frame(0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }
    /// Steps `world` for `seconds` of game time (letting answers in flight arrive meanwhile).
    static void RunFor(World& world, double seconds) {
        RunUntil(world, [] { return false; }, seconds);
    }
    /// Steps the client's World until every backend call it has sent is answered (at most 20 s
    /// of real time), then one frame more for what those answers posted.
    static bool Settle(TestClient& client) {
        const bool idle = RunUntil(*client.world, [&] { return client.calls->inFlight == 0; });
        client.world->Frame(kFrame);
        return idle;
    }
    static bool InMenu(const TestClient& c) { return c.world->activeScene() == "Main" && !c.world->sceneLoadPending(); }

    /// Loads the login scene and taps "Play as Guest"; true once the menu is open.
    bool LoginAsGuest(TestClient& client) {
        client.world->LoadScene("Login");
        client.world->Frame(kFrame);
        if (!client.Tap("GuestLoginButton")) return false;
        return RunUntil(*client.world, [&] { return InMenu(client); });
    }
    /// Waits until the backend component's balance copy equals `coins`.
    static bool BalanceBecomes(TestClient& client, int coins) {
        return RunUntil(*client.world, [&] { return client.backend() && client.backend()->player_coins == coins; });
    }

    /// The user data the backend holds for the client's player, read on the service itself.
    std::map<std::string, std::string> StoredUserData(const TestClient& c) {
        backend::CallContext context{c.calls->SessionTicket()};
        auto data = backend_.service().Core().GetUserData(context, {});
        std::map<std::string, std::string> out;
        if (data.Ok())
            for (const auto& [key, record] : data->data) out[key] = record.value;
        return out;
    }
    /// The client's backend balance of "CO"; -1 without a session.
    std::int64_t StoredBalance(const TestClient& c) {
        backend::CallContext context{c.calls->SessionTicket()};
        auto inventory = backend_.service().Core().GetUserInventory(context);
        return inventory.Ok() ? inventory->virtualCurrency.at("CO") : -1;
    }

    EmbeddedBackend backend_;
    std::shared_ptr<const ContentRegistry> content_ = content::BuildContent(content::DefaultTuning());
};

}  // namespace vantrel::testing
