#include "bots/local_match.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "backend/backend_manager.h"
#include "bots/client_services.h"
#include "bots/takeover_bot.h"
#include "chat/chat_manager.h"
#include "content/content.h"
#include "engine/credential_store.h"
#include "engine/net/network_session.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "platform/backend.h"
#include "platform/permission.h"
#include "platform/room_connector.h"
#include "profile/game_system.h"
#include "services/backend/backend_service.h"
#include "services/backend/session_lookup.h"
#include "services/chat/backend_ticket_resolver.h"
#include "services/chat/in_process_hub.h"
#include "services/device/identity_key.h"
#include "services/device/permission_standin.h"

namespace vantrel::bots {

namespace {

constexpr auto kLoginTimeout = std::chrono::seconds(10);

/// The match's own backend, only warnings printed: in memory with passwords hashed at the lowest
/// cost, or, for a `store` address, the players' kept accounts (see LocalMatchOptions). It checks
/// match results with `resultKey` (empty: it takes rewards and statistics without them).
std::unique_ptr<backend::BackendService> OpenMatchBackend(std::uint64_t seed, const std::string& store,
                                                          std::string* storeError, const std::string& resultKey) {
    backend::BackendServiceConfig config;
    config.matchResultKey = resultKey;
    config.storeAddress = "sqlite::memory:";
    config.dataFolder = content::DataDir() / "backend";
    device::IdentityKey key;
    std::mt19937_64 random(seed ^ 0x9e3779b97f4a7c15ULL);
    for (auto& byte : key.bytes) byte = static_cast<unsigned char>(random());
    config.identityKey = key;
    config.passwordCost = backend::PasswordCost::Min;
    if (!store.empty()) {
        std::string keyError;
        if (auto machineKey = device::LoadOrCreateIdentityKey(device::DefaultIdentityKeyPath(), &keyError)) {
            backend::BackendServiceConfig kept = config;
            kept.storeAddress = store;
            kept.identityKey = *machineKey;
            kept.passwordCost = backend::BackendServiceConfig{}.passwordCost;
            kept.log = [](backend::LogLevel level, std::string_view category, std::string_view text) {
                if (level != backend::LogLevel::Info)
                    std::fprintf(stderr, "backend [%.*s] %.*s\n", static_cast<int>(category.size()), category.data(),
                                 static_cast<int>(text.size()), text.data());
            };
            auto opened = backend::BackendService::Open(kept);
            if (opened) return std::move(opened).Value();
            *storeError = opened.Error().errorMessage;
        } else {
            *storeError = "identity key: " + keyError;
        }
        std::fprintf(stderr, "the game's backend cannot open (%s): this run keeps no account\n", storeError->c_str());
    }
    config.log = [](backend::LogLevel level, std::string_view category, std::string_view text) {
        if (level != backend::LogLevel::Info)
            std::fprintf(stderr, "bots backend [%.*s] %.*s\n", static_cast<int>(category.size()), category.data(),
                         static_cast<int>(text.size()), text.data());
    };
    auto opened = backend::BackendService::Open(config);
    if (!opened) {
        // Unreadable operator files in the tree: the built-in settings still make a backend.
        config.dataFolder.clear();
        opened = backend::BackendService::Open(config);
    }
    if (!opened) {
        std::fprintf(stderr, "bots: no backend: %s\n", opened.Error().errorMessage.c_str());
        return nullptr;
    }
    return std::move(opened).Value();
}

/// The room transports of one client: its online ones from the match's factory, and offline the
/// client's own in-process room service.
class LocalRoomConnector final : public platform::RoomConnector {
public:
    LocalRoomConnector(std::function<std::unique_ptr<platform::RoomClient>()> online,
                       std::unique_ptr<room::InProcessRoomHub>& offlineHub,
                       std::shared_ptr<const room::MatchResultSigner> results, backend::SessionLookup sessions)
        : online_(std::move(online)),
          offlineHub_(offlineHub),
          results_(std::move(results)),
          sessions_(std::move(sessions)) {}
    std::unique_ptr<platform::RoomClient> MakeOnline() override {
        offline_ = false;
        return online_();
    }
    std::unique_ptr<platform::RoomClient> MakeOffline() override {
        offline_ = true;
        if (!offlineHub_) {
            room::InProcessRoomHubConfig config;
            config.core.matchResults = results_;
            config.sessions = sessions_;
            if (!config.sessions) {
                // A backend elsewhere cannot be asked offline. These rooms are this program's
                // alone and sign nothing, so the player is whoever logged in here.
                config.sessions = [](const std::string&, std::function<void(backend::SessionOwner)> done) {
                    done({true, "offline-player", {}, {}});
                };
            }
            offlineHub_ = std::make_unique<room::InProcessRoomHub>(config);
        }
        return offlineHub_->CreateClient();
    }
    bool LastMadeOffline() const override { return offline_; }

private:
    std::function<std::unique_ptr<platform::RoomClient>()> online_;
    std::unique_ptr<room::InProcessRoomHub>& offlineHub_;
    std::shared_ptr<const room::MatchResultSigner> results_;
    backend::SessionLookup sessions_;  // empty: the backend is elsewhere
    bool offline_ = false;
};

}  // namespace

LocalMatch::LocalMatch(LocalMatchOptions options) : options_(std::move(options)) {
    if (!options_.content) options_.content = content::BuildContent(content::DefaultTuning());
    if (!options_.makeServices) {
        // The rooms of this process sign match results with the key their backend checks. Rooms
        // of a server elsewhere sign with its key, which this backend does not hold: it then
        // takes rewards and statistics without results, as a backend without a key does.
        std::string resultKey;
        if (!options_.makeClient) {
            std::random_device random;
            static constexpr char kHex[] = "0123456789abcdef";
            for (int i = 0; i < 64; ++i) resultKey += kHex[random() % 16];
        }
        backendService_ = OpenMatchBackend(options_.seed, options_.backendStore, &backendStoreError_, resultKey);
        room::MatchResultSettings results;
        results.keyHex = resultKey;
        if (auto signer = resultKey.empty() ? std::nullopt : room::MatchResultSigner::Make(results))
            resultSigner_ = std::make_shared<const room::MatchResultSigner>(std::move(*signer));
    }
    if (backendService_) {
        // The players' chat, as vantrel-server offers it: who a connection is comes from the
        // backend's answer for its session ticket.
        chat::InProcessChatHubConfig chatConfig;
        chatConfig.core.appId = game::ChatManager::kDefaultAppId;
        chatConfig.resolver = chat::MakeBackendTicketResolver(*backendService_);
        chatHub_ = std::make_unique<chat::InProcessChatHub>(std::move(chatConfig));
    }
    room::InProcessRoomHubConfig hubConfig;
    hubConfig.core.matchResults = resultSigner_;
    // Who a client is in the rooms is the backend's answer for its session ticket.
    if (backendService_) hubConfig.sessions = backend::MakeSessionLookup(*backendService_);
    // Seats and empty rooms wait in game time, as the frames run.
    hubConfig.clock = [this] { return static_cast<std::int64_t>(elapsed_ * 1000); };
    hub_ = std::make_unique<room::InProcessRoomHub>(hubConfig);
    for (int i = 0; i < options_.players; ++i) MakeWorld(i);
}

LocalMatch::~LocalMatch() {
    // Worlds first: their clients detach from the hub and their backend calls finish.
    worlds_.clear();
    offlineHubs_.clear();
    hub_.reset();
    chatHub_.reset();
    backendService_.reset();
}

bool LocalMatch::LogIn(World& world) {
    world.LoadScene("Login");
    GameObject* guest = world.Find("GuestLoginButton");
    Button* button = guest ? guest->GetComponent<Button>() : nullptr;
    if (!button) return false;
    button->Click();
    // Frames of no game time: the answers arrive in real time, and the match's own clock
    // must not depend on how long they took.
    const auto deadline = std::chrono::steady_clock::now() + kLoginTimeout;
    const bool bot = static_cast<int>(worlds_.size()) != options_.personClient;  // this world is next in line
    while (world.activeScene() != "Main" && std::chrono::steady_clock::now() < deadline) {
        world.Frame(0);
        // A bot answers the advert consent question as soon as it shows.
        if (GameObject* yes = bot ? world.Find("ConsentYes") : nullptr)
            if (auto* b = yes->GetComponent<Button>()) b->Click();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (GameObject* yes = bot ? world.Find("ConsentYes") : nullptr)
        if (auto* b = yes->GetComponent<Button>()) b->Click();
    return world.activeScene() == "Main";
}

World& LocalMatch::MakeWorld(int index) {
    WorldConfig cfg;
    cfg.name = "player" + std::to_string(index + 1);
    cfg.seed = options_.seed * 7919 + static_cast<std::uint64_t>(index);
    cfg.content = options_.content;
    const std::uint64_t seed = cfg.seed;
    if (options_.makeSettings) cfg.settings = options_.makeSettings(index);
    if (options_.makeCredentials) cfg.credentials = options_.makeCredentials(index);
    if (options_.dataFolderFor) cfg.dataFolder = options_.dataFolderFor(index);
    std::string deviceId = options_.deviceIdFor ? options_.deviceIdFor(index) : std::string();
    if (deviceId.empty()) deviceId = "bot-" + std::to_string(options_.seed) + "-" + std::to_string(index);
    auto w = std::make_unique<World>(std::move(cfg));
    World& world = *w;
    auto* session = world.AddSystem(std::make_unique<net::NetworkSession>(world));
    world.AddSystem(std::make_unique<TakeoverBots>(world, seed));
    std::function<std::unique_ptr<platform::RoomClient>()> online = options_.makeClient;
    if (!online) {
        room::InProcessRoomHub* hub = hub_.get();
        online = [hub] { return hub->CreateClient(); };
    }
    session->SetClient(online());
    session->automaticallySyncScene = true;
    offlineHubs_.emplace_back();
    world.SetService<platform::RoomConnector>(std::make_shared<LocalRoomConnector>(
                                                    online, offlineHubs_.back(), resultSigner_,
                                                    backendService_ ? backend::MakeSessionLookup(*backendService_)
                                                                    : backend::SessionLookup{}));
    world.SetService<platform::PermissionService>(std::make_shared<device::PermissionStandIn>());
    if (!options_.walkLobby) world.settings().SetString("user_name", options_.namePrefix + std::to_string(index + 1));
    int hero = static_cast<std::size_t>(index) < options_.heroes.size()
                   ? options_.heroes[static_cast<std::size_t>(index)]
                   : index % 12;
    world.settings().SetInt("selectedPlayer", hero);
    if (options_.makeServices || backendService_) {
        app::ClientServices services = options_.makeServices
                                           ? options_.makeServices(world, index)
                                           : MakeEmbeddedServices(world, *backendService_, deviceId, chatHub_.get());
        // The rooms its lobby makes keep seats as long as this match's own rooms do.
        services.settings.matchSeatSeconds = options_.seatSeconds;
        app::InstallClientServices(world, std::move(services));
    }
    if (options_.walkLobby) {
        world.LoadScene("Login");
        worlds_.push_back(std::move(w));
        loggedIn_.push_back(false);
        return world;
    }
    const bool loggedIn = LogIn(world);
    if (!loggedIn) world.log().Error("bots", world.name() + " could not log in; it plays without a session");
    // The match's clock and room wait stand in for the title settings; a fresh menu copies them.
    game::BackendManager* backend = world.Instance<game::BackendManager>();
    if (!backend) backend = world.CreateObject("BackendManager")->AddComponent<game::BackendManager>();
    backend->matchTimer = options_.matchSeconds;
    backend->roomTimer = 30;
    // The harness brings the clients into their room itself: no first-visit practice.
    backend->demoMode = 0;
    world.LoadScene("Main");
    // Without the lobby a bot has no avatar panel to pick from: it shows its hero's portrait
    // (the person keeps the account's own).
    if (index != options_.personClient)
        if (auto* gs = world.Instance<game::GameSystem>()) gs->UpdatePlayerAvatar(hero);
    worlds_.push_back(std::move(w));
    loggedIn_.push_back(loggedIn);
    return world;
}

int LocalMatch::AddClient() {
    MakeWorld(static_cast<int>(worlds_.size()));
    return static_cast<int>(worlds_.size()) - 1;
}

net::NetworkSession& LocalMatch::session(int i) { return *world(i).GetSystem<net::NetworkSession>(); }

void LocalMatch::Step() {
    const auto frameStart = std::chrono::steady_clock::now();
    for (auto& w : worlds_)
        if (w) w->Frame(options_.frameTime);
    elapsed_ += options_.frameTime;
    if (stepHook && !stepHook()) stopped_ = true;
    if (options_.realTimePerFrameMs <= 0) KeepPaceWithTheBackend(frameStart);
    if (options_.realTimePerFrameMs > 0) {
        // A steady frame rate, so game time keeps pace with the wall clock in every process
        // of a match however long its frames take; far behind, it catches up no further.
        const auto period = std::chrono::milliseconds(options_.realTimePerFrameMs);
        const auto now = std::chrono::steady_clock::now();
        if (nextFrameAt_.time_since_epoch().count() == 0 || now - nextFrameAt_ > 10 * period) nextFrameAt_ = now;
        nextFrameAt_ += period;
        std::this_thread::sleep_until(nextFrameAt_);
    }
}

void LocalMatch::KeepPaceWithTheBackend(std::chrono::steady_clock::time_point frameStart) {
    // Frames run here as fast as the machine allows, while the backend answers on its own
    // threads in wall-clock time. A frame with calls in flight lasts at most as long as a real
    // one would, so that a busy machine cannot make game time outrun the backend's answers (a
    // wait of a few game seconds for a login must not pass in a few milliseconds).
    const auto frameEnd = frameStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(options_.frameTime));
    const auto busy = [&] {
        for (auto& w : worlds_)
            if (w)
                if (auto* client = w->Service<platform::BackendClient>(); client && client->CallsInProgress() > 0)
                    return true;
        return false;
    };
    while (busy() && std::chrono::steady_clock::now() < frameEnd)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool LocalMatch::RunUntil(const std::function<bool()>& done, double maxSeconds) {
    double until = elapsed_ + maxSeconds;
    while (elapsed_ < until && !stopped_) {
        if (done()) return true;
        Step();
    }
    return done();
}

bool LocalMatch::ConnectAll() {
    for (int i = 0; i < size(); ++i)
        if (alive(i) && !client(i).IsConnected()) {
            // Every client logs in to the rooms with its backend session; one that has none is
            // refused there, and says so.
            auto* b = backend(i);
            client(i).Connect(world(i).settings().GetString("user_name"), b ? b->SessionTicket() : std::string());
        }
    return RunUntil(
        [&] {
            for (int i = 0; i < size(); ++i)
                if (alive(i) && !client(i).IsConnected()) return false;
            return true;
        },
        5);
}

bool LocalMatch::JoinRoom(int maxPlayers) {
    platform::RoomOptions opts;
    opts.maxPlayers = maxPlayers;
    opts.playerTtlMs = options_.seatSeconds * 1000;
    client(0).CreateRoom(options_.roomName, opts);
    if (!RunUntil([&] { return client(0).InRoom(); }, 5)) return false;
    for (int i = 1; i < size(); ++i)
        if (alive(i) && !JoinOne(i)) return false;
    return true;
}

bool LocalMatch::JoinOne(int i) {
    client(i).JoinRoom(options_.roomName, "");
    return RunUntil([&] { return client(i).InRoom(); }, 5);
}

bool LocalMatch::JoinOrCreateRoom(int maxPlayers, double maxSeconds) {
    double until = elapsed_ + maxSeconds;
    for (int i = 0; i < size(); ++i) {
        if (!alive(i)) continue;
        bool create = false;
        while (!client(i).InRoom() && elapsed_ < until && !stopped_) {
            if (create) {
                platform::RoomOptions opts;
                opts.maxPlayers = maxPlayers;
                opts.playerTtlMs = options_.seatSeconds * 1000;
                client(i).CreateRoom(options_.roomName, opts);
            } else {
                client(i).JoinRoom(options_.roomName, "");
            }
            RunUntil([&] { return client(i).InRoom(); }, 2);
            create = !create;  // not there yet: make it; taken meanwhile: join it
        }
        if (!client(i).InRoom()) return false;
    }
    return true;
}

bool LocalMatch::AwaitArena(int expectedPlayers, const std::string& scene, double maxSeconds) {
    auto inArena = [&](int i) { return world(i).activeScene().rfind("Map", 0) == 0; };
    return RunUntil(
        [&] {
            bool all = true;
            for (int i = 0; i < size(); ++i) {
                if (!alive(i) || !client(i).InRoom()) return false;
                const platform::CurrentRoom* room = client(i).Room();
                bool full = room && static_cast<int>(room->players.size()) >= expectedPlayers;
                if (full && client(i).IsMasterClient() && !inArena(i) && !world(i).sceneLoadPending()) {
                    client(i).SetRoomOpen(false);
                    session(i).LoadLevel(scene);
                }
                all = all && inArena(i);
            }
            return all;
        },
        maxSeconds);
}

bool LocalMatch::LoadArena(const std::string& scene) {
    session(0).LoadLevel(scene);
    return RunUntil(
        [&] {
            for (int i = 0; i < size(); ++i)
                if (alive(i) && client(i).InRoom() && world(i).activeScene() != scene) return false;
            return true;
        },
        5);
}

game::MobileGameManager* LocalMatch::manager(int i) {
    GameObject* g = world(i).Find("GameManager");
    return g ? g->GetComponent<game::MobileGameManager>() : nullptr;
}

game::GameSystem* LocalMatch::profile(int i) { return world(i).Instance<game::GameSystem>(); }
game::BackendManager* LocalMatch::backend(int i) { return world(i).Instance<game::BackendManager>(); }

game::PlayerStats* LocalMatch::ownFighter(int i) {
    for (GameObject* g : world(i).FindGameObjectsWithTag("Player")) {
        auto* id = g->GetComponent<net::NetworkIdentity>();
        if (id && id->ownerActor == client(i).LocalActor()) return g->GetComponent<game::PlayerStats>();
    }
    return nullptr;
}

game::PlayerStats* LocalMatch::fighterOf(int i, int owner) {
    int actor = client(owner).LocalActor();
    for (GameObject* g : world(i).FindGameObjectsWithTag("Player")) {
        auto* id = g->GetComponent<net::NetworkIdentity>();
        if (id && id->ownerActor == actor) return g->GetComponent<game::PlayerStats>();
    }
    return nullptr;
}

void LocalMatch::Drop(int i) { worlds_[static_cast<std::size_t>(i)].reset(); }

void LocalMatch::CutConnection(int i) { hub_->DropConnection(client(i)); }

}  // namespace vantrel::bots
