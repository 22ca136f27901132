/*
 * Puts together one player's World with its storage and backend, and drives it through the login
 * scene to the menu. The constructor works in order of dependence: the data folder, the embedded
 * backend and its chat hub when no server host is given, the World with its settings and
 * credentials, and last the services installed into it. On a failure that stops it, it fills the
 * error text and leaves the World null, which the other methods check before they use it. The
 * embedded services are made from the backend and the hub, so both must stay alive as long as the
 * World.
 */
#include "client/menu_session.h"

#include <cstdio>

#include "app/client_services.h"
#include "bots/client_services.h"
#include "chat/chat_manager.h"
#include "content/content.h"
#include "engine/credential_store.h"
#include "engine/game_object.h"
#include "engine/settings_store.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "services/backend/backend_service.h"
#include "services/chat/backend_ticket_resolver.h"
#include "services/chat/in_process_hub.h"
#include "services/device/data_paths.h"
#include "services/device/identity_key.h"

namespace vantrel::client {

MenuSession::MenuSession(const MenuSessionOptions& options, std::string& error) {
    const std::filesystem::path folder =
        options.dataFolder.empty() ? device::DefaultDataDirectory() : options.dataFolder;
    // With an error code the call reports a failure instead of throwing; a folder that is already
    // there is no error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the data folder " + folder.string() + ": " + ec.message();
        return;
    }
    if (options.serverHost.empty()) {
        backend::BackendServiceConfig config;
        config.storeAddress = "sqlite:" + (folder / "game-backend.sqlite3").string();
        config.dataFolder = content::DataDir() / "backend";
        std::string keyError;
        // The embedded backend is not opened without this key, so a failure ends the constructor
        // before service_ or world_ is set.
        auto key = device::LoadOrCreateIdentityKey(device::DefaultIdentityKeyPath(), &keyError);
        if (!key) {
            error = "identity key: " + keyError;
            return;
        }
        config.identityKey = *key;
        // The string views need not end in a zero byte, hence the explicit lengths in the format.
        // Info lines are dropped and the other levels go to stderr.
        config.log = [](backend::LogLevel level, std::string_view category, std::string_view text) {
            if (level != backend::LogLevel::Info)
                std::fprintf(stderr, "backend [%.*s] %.*s\n", static_cast<int>(category.size()), category.data(),
                             static_cast<int>(text.size()), text.data());
        };
        auto opened = backend::BackendService::Open(config);
        if (!opened) {
            error = "the game's backend cannot open: " + opened.Error().errorMessage;
            return;
        }
        service_ = std::move(opened).Value();
        // The chat of the game's own backend, as vantrel-server serves it.
        chat::InProcessChatHubConfig chatConfig;
        chatConfig.core.appId = game::ChatManager::kDefaultAppId;
        // The resolver is made from the opened backend, so service_ must be set before this and
        // dropped after the hub.
        chatConfig.resolver = chat::MakeBackendTicketResolver(*service_);
        chatHub_ = std::make_unique<chat::InProcessChatHub>(std::move(chatConfig));
    }
    WorldConfig cfg;
    cfg.name = "player";
    cfg.content = content::BuildContent(content::LoadTuning(content::DataDir() / "tuning.json"));
    // One settings file for the player, whichever way the game is opened. The menu once kept
    // its own (player-settings.json): it becomes the shared one if that does not exist yet.
    const std::filesystem::path settingsFile = options.settingsFile.empty() ? folder / "settings.json" : options.settingsFile;
    // Copies only when the shared file is missing, so settings already in it are not overwritten.
    // The old file is removed only after a good copy; a failed copy is reported and the start goes
    // on. This must come before the SettingsStore is made on the same path.
    if (const auto old = folder / "player-settings.json"; !std::filesystem::exists(settingsFile, ec) &&
                                                           std::filesystem::exists(old, ec)) {
        std::filesystem::copy_file(old, settingsFile, ec);
        if (ec) std::fprintf(stderr, "the menu's old settings cannot be moved to %s: %s\n", settingsFile.string().c_str(),
                             ec.message().c_str());
        else std::filesystem::remove(old, ec);
    }
    cfg.settings = std::make_unique<SettingsStore>(settingsFile);
    cfg.credentials = std::make_unique<CredentialStore>(folder / "credentials.bin", folder / "credentials.key");
    cfg.dataFolder = folder.string();
    world_ = std::make_unique<World>(std::move(cfg));
    std::string deviceError;
    auto device = bots::LoadOrCreateDeviceId(bots::DefaultDeviceIdPath(), &deviceError);
    const std::string deviceId = device ? *device : "device-menu";
    // A set service_ marks the embedded mode: it is filled only when no server host was given, and
    // a backend that failed to open has already returned.
    if (service_) {
        app::InstallClientServices(*world_, bots::MakeEmbeddedServices(*world_, *service_, deviceId, chatHub_.get()));
    } else {
        bots::ServerServicesOptions so;
        so.host = options.serverHost;
        so.port = options.backendPort;
        so.chatPort = options.chatPort;
        so.deviceUniqueIdentifier = deviceId;
        std::string why;
        auto services = bots::MakeServerServices(*world_, so, &why);
        if (!services) {
            error = "no backend services: " + why;
            // The World was already built here, so it is dropped again to keep the rule that a
            // failed constructor leaves world() null.
            world_.reset();
            return;
        }
        app::InstallClientServices(*world_, std::move(*services));
    }
}

// The World goes first because its services use the hub and the backend, then the hub, whose
// resolver uses the backend, and the backend last.
MenuSession::~MenuSession() {
    world_.reset();
    chatHub_.reset();
    service_.reset();
}

void MenuSession::Start() {
    if (world_) world_->LoadScene("Login");
}

// True means that the button was found and clicked, not that the login has succeeded. A missing
// World, object or Button component gives false.
bool MenuSession::TapGuestLogin() {
    if (!world_) return false;
    GameObject* guest = world_->Find("GuestLoginButton");
    Button* button = guest ? guest->GetComponent<Button>() : nullptr;
    if (!button) return false;
    button->Click();
    return true;
}

// While another scene load is pending, "Main" does not count as open even if it is still the
// active scene.
bool MenuSession::InMenu() const { return world_ && world_->activeScene() == "Main" && !world_->sceneLoadPending(); }

}  // namespace vantrel::client
