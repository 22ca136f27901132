#pragma once
// Several client Worlds in one process, joined in one room of an in-process room hub, the way
// the lobby brings players together: each connects with its nickname, the first creates the
// room, the others join it, and the master loads the arena for everybody. Used by the headless
// match, the bots and the multi-client tests. Everything is stepped frame by frame with a fixed
// frame time, so a run repeats exactly for the same seed.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/client_services.h"
#include "engine/content_registry.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "services/room/in_process_hub.h"

namespace vantrel::game {
class MobileGameManager;
class PlayerStats;
class GameSystem;
class BackendManager;
}  // namespace vantrel::game

namespace vantrel::backend {
class BackendService;
}
namespace vantrel::chat {
class InProcessChatHub;
}

namespace vantrel::bots {

struct LocalMatchOptions {
    int players = 4;
    std::uint64_t seed = 1;
    float frameTime = 0.02f;
    /// The match clock each round (the backend's "match_timer" title setting).
    int matchSeconds = 120;
    std::string roomName = "Room 1000";
    /// Players are named this followed by their number.
    std::string namePrefix = "Bot ";
    std::shared_ptr<const ContentRegistry> content;  // null: the game's content with default tuning
    /// Hero index per player (stored "selectedPlayer"); missing entries use the player number.
    std::vector<int> heroes;
    /// How long the room keeps the seat of a player whose connection drops, in seconds of game
    /// time on the in-process hub: a dropped player can come back into its fighter meanwhile,
    /// and a bot plays it until then. 60 s covers a phone's usual outages (a tunnel, a switch
    /// between Wi-Fi and mobile data) plus the up to 30 s its connection takes to notice a drop;
    /// 0: a dropped player leaves at once.
    int seatSeconds = 60;
    /// Makes each client's room transport. Empty: a client of this match's in-process hub.
    std::function<std::unique_ptr<platform::RoomClient>()> makeClient;
    /// Real time per frame (for transports on real sockets), in ms: frames then run at that
    /// steady rate. 0: as fast as they go.
    int realTimePerFrameMs = 0;
    /// Makes each client's outside services (backend, sign-in, push, probe). Empty: every
    /// client gets the embedded services of one backend that the match keeps (SQLite in memory,
    /// quick password hashing), as the device "bot-<seed>-<index>".
    std::function<app::ClientServices(World& world, int index)> makeServices;
    /// The client whose advert consent question is left to a person (the window's player);
    /// every other client answers it as a bot, yes. -1: every client is a bot.
    int personClient = -1;
    /// Makes each client's local settings store. Empty, or a null result: kept in memory.
    std::function<std::unique_ptr<SettingsStore>(int index)> makeSettings;
    /// Makes each client's protected credential store (a player's password, sign-in tokens).
    /// Empty, or a null result: kept in memory.
    std::function<std::unique_ptr<CredentialStore>(int index)> makeCredentials;
    /// Each client's device identifier and data folder (private chat files, the feed of the
    /// share stand-in). Empty, or an empty result: "bot-<seed>-<index>" and none.
    std::function<std::string(int index)> deviceIdFor;
    std::function<std::string(int index)> dataFolderFor;
    /// Where the match's own backend keeps its accounts. Empty: in memory, for this run only,
    /// passwords hashed at the lowest cost. A store address ("sqlite:FILE") keeps the players'
    /// accounts, coins and statistics from run to run: passwords are then hashed at the normal
    /// cost and sign-in tokens checked with the machine's identity key, as the game's own
    /// backend does. When the store cannot open, the match says so on stderr and keeps its
    /// accounts in memory (see `backendStoreError()`).
    std::string backendStore;
    /// The clients are not logged in by the harness: each starts on the login screen with no
    /// name, for a person or a LobbyBot to walk through the front screens. The match clock and
    /// room wait then come from the backend's title settings.
    bool walkLobby = false;
};

class LocalMatch {
public:
    explicit LocalMatch(LocalMatchOptions options);
    ~LocalMatch();

    room::InProcessRoomHub& hub() { return *hub_; }
    int size() const { return static_cast<int>(worlds_.size()); }
    World& world(int i) { return *worlds_[static_cast<std::size_t>(i)]; }
    net::NetworkSession& session(int i);
    platform::RoomClient& client(int i) { return *session(i).client(); }

    /// Each client logs in as a guest through the login scene when it is made; false when the
    /// login did not reach the menu in time (the client is then in the menu without a session).
    bool loggedIn(int i) const { return loggedIn_[static_cast<std::size_t>(i)]; }
    /// The embedded backend the clients share; null when `makeServices` was given.
    backend::BackendService* backendService() { return backendService_.get(); }
    /// The chat service of the embedded backend's players (their session tickets checked with
    /// that backend); null when `makeServices` was given.
    chat::InProcessChatHub* chatHub() { return chatHub_.get(); }
    /// Why `backendStore` could not be used ("" when it was, or when none was asked for).
    const std::string& backendStoreError() const { return backendStoreError_; }

    /// Adds one more client World (a late joiner), logged in and in the menu but not connected.
    int AddClient();
    /// Connects every client that is not yet connected and waits until all are.
    bool ConnectAll();
    /// Client 0 creates the room; the others join it. False if anybody failed.
    bool JoinRoom(int maxPlayers = 8);
    /// Joins one client into the existing room.
    bool JoinOne(int i);
    /// For a room on a shared server, where other processes bring players too: every client
    /// joins the named room, or creates it when it does not exist yet (a race with another
    /// creator ends in a join). False if a client is still outside after `maxSeconds`.
    bool JoinOrCreateRoom(int maxPlayers, double maxSeconds);
    /// Waits until the room holds `expectedPlayers`; then the room's master, wherever it runs,
    /// loads `scene` for everybody. True once every client of this process is in an arena.
    bool AwaitArena(int expectedPlayers, const std::string& scene, double maxSeconds);
    /// The master loads `scene` for the room; true once every client in the room has it.
    bool LoadArena(const std::string& scene);

    /// One frame of every World.
    void Step();
    void Step(int frames) {
        for (int i = 0; i < frames; ++i) Step();
    }
    /// Steps until `done` or `maxSeconds` of game time pass. True if `done` was met.
    bool RunUntil(const std::function<bool()>& done, double maxSeconds);
    double elapsed() const { return elapsed_; }
    /// Game time one Step moves on.
    double frameTime() const { return options_.frameTime; }
    /// Runs after every Step (a window presents its frame and reads its events there). Returning
    /// false stops every wait of this match: RunUntil and the join helpers then give up.
    std::function<bool()> stepHook;

    game::MobileGameManager* manager(int i);
    game::GameSystem* profile(int i);
    game::BackendManager* backend(int i);
    /// Client i's own fighter, once instantiated.
    game::PlayerStats* ownFighter(int i);
    /// Client i's copy of the fighter owned by client `owner`.
    game::PlayerStats* fighterOf(int i, int owner);

    /// Removes client i from the process (its connection drops; the others see it leave).
    void Drop(int i);
    /// Client i's connection breaks (the World stays and tries to come back by itself).
    void CutConnection(int i);
    bool alive(int i) const { return worlds_[static_cast<std::size_t>(i)] != nullptr; }

private:
    void KeepPaceWithTheBackend(std::chrono::steady_clock::time_point frameStart);
    World& MakeWorld(int index);
    bool LogIn(World& world);
    LocalMatchOptions options_;
    std::unique_ptr<backend::BackendService> backendService_;  // outlives the worlds
    std::unique_ptr<chat::InProcessChatHub> chatHub_;          // outlives the worlds
    std::unique_ptr<room::InProcessRoomHub> hub_;
    /// The match results of this match's room services, signed with the key the embedded
    /// backend checks them with; null when the backend is not this match's own.
    std::shared_ptr<const room::MatchResultSigner> resultSigner_;
    /// Each client's own room service for practice without a network (made when first asked).
    std::deque<std::unique_ptr<room::InProcessRoomHub>> offlineHubs_;  // grows only: entries stay put
    std::vector<std::unique_ptr<World>> worlds_;
    std::vector<bool> loggedIn_;
    std::string backendStoreError_;
    double elapsed_ = 0;
    std::chrono::steady_clock::time_point nextFrameAt_{};
    bool stopped_ = false;
};

}  // namespace vantrel::bots
