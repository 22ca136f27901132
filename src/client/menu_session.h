#pragma once
// The game on this device as one player runs it between matches: one client World with the
// game's content, its settings and protected store in files of the data folder (so a restart
// keeps the login, the name and bought upgrades), and its backend either embedded in this process
// (SQLite in the data folder) or a running vantrel-server. Login through the "Login" scene, then
// the menu "Main". Main thread only.

#include <filesystem>
#include <memory>
#include <string>

namespace vantrel {
class World;
}
namespace vantrel::backend {
class BackendService;
}
namespace vantrel::chat {
class InProcessChatHub;
}

namespace vantrel::client {

struct MenuSessionOptions {
    /// A running vantrel-server's host (backend on `backendPort`); empty: the embedded backend.
    std::string serverHost;
    int backendPort = 8470;
    int chatPort = 8472;
    /// Where the settings, the protected store and the embedded backend's SQLite file live;
    /// empty: the machine's data folder for the game.
    std::filesystem::path dataFolder;
    /// The player's settings file, the one the whole game in the window keeps (advert consent,
    /// login kind, name, hero, volumes); empty: settings.json in the data folder.
    std::filesystem::path settingsFile;
};

class MenuSession {
public:
    /// Builds the World and its services; `error` says why when it cannot (world() is then null).
    MenuSession(const MenuSessionOptions& options, std::string& error);
    ~MenuSession();
    World* world() { return world_.get(); }

    /// Loads "Login"; the login screen logs a returning player in by itself.
    void Start();
    /// Taps "Play as Guest" when the login screen shows it; false when it is not there.
    bool TapGuestLogin();
    /// True once the menu "Main" is open.
    bool InMenu() const;

private:
    std::unique_ptr<backend::BackendService> service_;  // outlives the world
    std::unique_ptr<chat::InProcessChatHub> chatHub_;    // the embedded backend's chat; outlives the world
    std::unique_ptr<World> world_;
};

}  // namespace vantrel::client
