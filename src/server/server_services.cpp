#include "server/server_services.h"

#include "server/build_paths.h"
#include "server/room_settings.h"
#include "services/backend/backend_service.h"
#include "services/backend/http_server.h"
#include "services/backend/session_lookup.h"
#include "services/chat/backend_ticket_resolver.h"
#include "services/chat/websocket_server.h"
#include "services/device/data_paths.h"
#include "services/room/enet_server.h"
#include "services/room/pg_kept_results.h"
#include "services/room/pg_room_directory.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

namespace vantrel::server {

namespace {
/// The cores this process may run on (taskset, a container's CPU set), not the machine's: one
/// room worker per core it can really use.
std::size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

/// A name for this server in the fleet's directory when the operator gives none.
std::string RandomServerName() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "room-";
    for (int i = 0; i < 12; ++i) name += kHex[random() % 16];
    return name;
}

}  // namespace

using backend::LogLevel;

ServerServices::ServerServices() = default;
ServerServices::~ServerServices() {
    Stop();
}

int ServerServices::RoomPort() const { return room_ ? room_->Port() : 0; }

int ServerServices::ChatPort() const { return chat_ ? chat_->Port() : 0; }

int ServerServices::BackendPort() const {
    return backendHttp_ ? backendHttp_->Port() : 0;
}

bool ServerServices::Start(const ServerConfig& config, std::ostream& out, std::string* error) {
    // Beside the identity key when that is given, else in the data directory.
    const auto invitationKeyFile =
        !config.invitationKeyFile.empty() ? config.invitationKeyFile
        : !config.identityKeyFile.empty() ? config.identityKeyFile.parent_path() / "invitation.key"
                                          : device::DefaultDataDirectory() / "invitation.key";
    // The rooms sign match results and the backend checks them with one key.
    const auto resultKeyFile = !config.matchResultKeyFile.empty()
                                   ? config.matchResultKeyFile
                                   : invitationKeyFile.parent_path() / "match-result.key";
    std::string resultKeyError;
    const auto resultKey = room::LoadOrCreateMatchResultKey(resultKeyFile, &resultKeyError);
    if (!resultKey) {
        if (error) *error = "match results: key " + resultKeyError;
        return false;
    }
    room::MatchResultSettings resultSettings;
    resultSettings.keyHex = *resultKey;
    auto resultSigner = room::MatchResultSigner::Make(resultSettings);
    if (!resultSigner) {
        if (error) *error = "match results: the key in " + resultKeyFile.string() + " cannot sign";
        return false;
    }

    backend::BackendServiceConfig backendConfig;
    backendConfig.matchResultKey = *resultKey;
    backendConfig.storeAddress = config.database;
    backendConfig.dataFolder =
        (config.dataFolder.empty() ? std::filesystem::path(kDefaultDataDir) : config.dataFolder) /
        "backend";
    backendConfig.identityKeyFile = config.identityKeyFile;
    backendConfig.store.connections = config.httpThreads;
    const LogLevel level = backend::ParseLogLevel(config.logLevel).value_or(LogLevel::Info);
    backendConfig.log = backend::StderrLogSink(level);
    if (AddressHoldsPassword(config.database)) {
        backendConfig.log(LogLevel::Warning, "config",
                          "the --db address holds a password, which every user of this machine "
                          "can read with ps; put it in PGPASSWORD or ~/.pgpass instead");
    }
    auto opened = backend::BackendService::Open(std::move(backendConfig));
    if (!opened) {
        if (error) *error = "backend: " + opened.Error().errorMessage;
        return false;
    }
    backend_ = std::move(opened).Value();

    backend::HttpServerOptions http;
    http.bindAddress = config.bindAddress;
    http.port = config.backendPort;
    http.threads = config.httpThreads;
    http.requestDeadline = std::chrono::milliseconds(config.httpRequestDeadlineMs);
    http.idleTimeout = std::chrono::milliseconds(config.httpIdleTimeoutMs);
    http.maxConnectionsPerAddress = config.httpMaxPerAddress;
    http.maxConnections = config.httpMaxConnections;
    if (config.accessLog == "-") {
        http.accessLog = backend::StderrLogSink(LogLevel::Info);
    } else if (config.accessLog != "off") {
        const int fd = ::open(config.accessLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        accessLogFile_ = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        if (!accessLogFile_) {
            if (fd >= 0) ::close(fd);
            if (error) *error = "backend: cannot open the access log " + config.accessLog;
            Stop();
            return false;
        }
        http.accessLog = backend::StreamLogSink(LogLevel::Info, accessLogFile_);
    }
    backendHttp_ =
        std::make_unique<backend::BackendHttpServer>(backend_->Api(), &backend_->Push(), http);
    std::string reason;
    if (!backendHttp_->Start(&reason)) {
        if (error) *error = "backend: " + reason;
        Stop();
        return false;
    }
    // Only the store's kind: a PostgreSQL address may hold a password.
    const std::string store(backend_->GetStore().Kind());
    out << "backend listening on http://" << config.bindAddress << ":" << backendHttp_->Port()
        << " (store " << store << ")" << std::endl;

    const std::filesystem::path data =
        config.dataFolder.empty() ? std::filesystem::path(kDefaultDataDir) : config.dataFolder;
    std::string settingsError;
    auto roomSettings = LoadRoomSettings(data / "room" / "settings.json", &settingsError);
    if (!roomSettings) {
        if (error) *error = settingsError;
        Stop();
        return false;
    }
    room::RoomEnetServerConfig roomConfig;
    roomConfig.bindAddress = config.bindAddress;
    roomConfig.maxPeers = roomSettings->maxPeersPerWorker;
    roomConfig.workers = roomSettings->workers != 0
                             ? roomSettings->workers
                             : std::clamp<std::size_t>(UsableCores(), 1, 16);
    roomConfig.core.limits = roomSettings->limits;
    roomConfig.core.serverCacheBytes = roomSettings->cacheBytesTotal;
    roomConfig.port = static_cast<std::uint16_t>(config.roomPort);
    std::string keyError;
    const auto invitationKey = room::LoadOrCreateInvitationKey(invitationKeyFile, &keyError);
    if (!invitationKey) {
        if (error) *error = "room: invitation key " + keyError;
        Stop();
        return false;
    }
    roomConfig.core.invitations = std::make_shared<const room::InvitationSigner>(*invitationKey);
    roomConfig.core.matchResults = std::make_shared<const room::MatchResultSigner>(std::move(*resultSigner));
    // A room connection is the player the backend names for its session ticket, never the
    // name the client gives.
    roomConfig.sessions = backend::MakeSessionLookup(*backend_);
    roomConfig.sessionThreads = 4;
    // Warnings and errors only: a busy room logs every refused message otherwise.
    roomConfig.log = [](room::LogLevel level, std::string_view line) {
        if (level != room::LogLevel::Info) std::cerr << "room: " << line << std::endl;
    };
    roomConfig.advertiseHost = config.roomAdvertise;
    if (!config.roomDirectory.empty()) {
        if (AddressHoldsPassword(config.roomDirectory)) {
            if (error) *error = "room: --room-directory must not hold a password (use PGPASSWORD)";
            Stop();
            return false;
        }
        room::PgRoomDirectoryConfig directoryConfig;
        directoryConfig.address = config.roomDirectory;
        directoryConfig.log = roomConfig.log;
        std::string reason;
        roomConfig.directory = room::PgRoomDirectory::Open(directoryConfig, &reason);
        if (!roomConfig.directory) {
            if (error) *error = "room: " + reason;
            Stop();
            return false;
        }
        roomConfig.serverId = config.roomServerName.empty() ? RandomServerName()
                                                            : config.roomServerName;
        // A player away at its match's end gets its result at its next login on any server of
        // the fleet.
        room::PgKeptResultsConfig keptConfig;
        keptConfig.address = config.roomDirectory;
        keptConfig.rules = roomConfig.core.limits.KeptRules();
        keptConfig.log = roomConfig.log;
        roomConfig.core.keptResults = room::PgKeptMatchResults::Open(keptConfig, &reason);
        if (!roomConfig.core.keptResults) {
            if (error) *error = "room: " + reason;
            Stop();
            return false;
        }
    }
    room_ = std::make_unique<room::RoomEnetServer>(roomConfig);
    if (!room_->Start()) {
        if (error) *error = "room: cannot listen on " + config.bindAddress + ":" + std::to_string(config.roomPort);
        Stop();
        return false;
    }
    out << "room listening on " << config.bindAddress << ":" << room_->Port() << " ("
        << roomConfig.workers << (roomConfig.workers == 1 ? " worker" : " workers")
        << (config.roomDirectory.empty() ? std::string()
                                         : ", in the fleet as " + roomConfig.serverId)
        << ")" << std::endl;

    chat::ChatWebSocketServerConfig chatConfig;
    chatConfig.bindAddress = config.bindAddress;
    chatConfig.port = static_cast<std::uint16_t>(config.chatPort);
    chatConfig.core.appId = config.chatAppId;
    chatConfig.resolver = chat::MakeBackendTicketResolver(*backend_);
    chatConfig.log = [](chat::LogLevel level, std::string_view line) {
        if (level != chat::LogLevel::Info) std::cerr << "chat: " << line << std::endl;
    };
    chat_ = std::make_unique<chat::ChatWebSocketServer>(chatConfig);
    if (!chat_->Start()) {
        if (error) *error = "chat: cannot listen on " + config.bindAddress + ":" + std::to_string(config.chatPort);
        Stop();
        return false;
    }
    out << "chat listening on ws://" << config.bindAddress << ":" << chat_->Port() << "/chat" << std::endl;
    return true;
}

void ServerServices::Stop() {
    if (chat_) chat_->Stop();
    chat_.reset();
    if (room_) room_->Stop();
    room_.reset();
    if (backendHttp_) backendHttp_->Stop();
    backendHttp_.reset();
    backend_.reset();
    if (accessLogFile_) std::fclose(accessLogFile_);
    accessLogFile_ = nullptr;
}

}  // namespace vantrel::server
