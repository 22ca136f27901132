#pragma once
// The settings of one vantrel-server process, from its command line.
//
//   --bind ADDR           address every service listens on (default 127.0.0.1)
//   --backend-port N      the backend's HTTP port (default 8470; 0: any free port, printed)
//   --room-port N         the room service's UDP port (default 8471; 0: any free port, printed)
//   --chat-port N         the chat service's WebSocket port (default 8472; 0: any free port)
//   --chat-app-id ID      the chat application id clients must name (default VANTREL_CHAT)
//   --db ADDRESS          sqlite:PATH or postgresql://... (default: SQLite file backend.sqlite3
//                         in $XDG_DATA_HOME/vantrel or ~/.local/share/vantrel)
//   --data DIR            the operator files: DIR/backend/settings.json, title_data.json
//                         (default: the source tree's data folder)
//   --identity-key FILE   the identity key shared with the sign-in stand-ins
//                         (default: identity.key next to the default database)
//   --invitation-key FILE the key invitation tickets to rooms are signed with
//                         (default: invitation.key beside the identity key, or next to the
//                         default database; made if missing)
//   --match-result-key FILE the key the room service signs each player's match result with
//                         and the backend checks rewards and statistics against (default:
//                         match-result.key beside the invitation key; made if missing). It
//                         replaces the backend settings' "matchResultKey".
//   --http-threads N      threads serving HTTP requests (default 32)
//   --http-request-deadline MS  a request must arrive whole within MS of its first byte (10000)
//   --http-idle-timeout MS      a kept-alive connection may wait MS for its next request (60000)
//   --http-max-per-address N    connections one address may hold (default 256)
//   --http-max-connections N    connections the server holds at most (default 20000)
//   --log-level LEVEL     info, warning or error (default info)
//   --access-log WHERE    one line per HTTP request: "-" for stderr, a file (created 0600), or
//                         "off" (default "-")
//   --room-directory ADDRESS  postgresql://... shared by a fleet of room servers: its rooms, and
//                         the results kept for players away at a match's end, which they get
//                         at their next login on any server (default: none, this server's only)
//   --room-advertise HOST the address clients are sent to for this server's rooms (default: the
//                         bind address, or 127.0.0.1 when binding every address)
//   --room-server-name NAME  this server's name in the fleet's directory (default: random)
//   --help
// The PostgreSQL password never needs to be in --db (where `ps` shows it): libpq reads it from
// the PGPASSWORD environment variable or from the password file ~/.pgpass (or PGPASSFILE).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::server {

struct ServerConfig {
    std::string bindAddress = "127.0.0.1";
    int backendPort = 8470;
    int roomPort = 8471;
    int chatPort = 8472;
    std::string chatAppId = "VANTREL_CHAT";
    std::string roomDirectory;   // empty: no fleet
    std::string roomAdvertise;   // empty: see above
    std::string roomServerName;  // empty: a random one
    std::string database;                   // empty: the default SQLite file
    std::filesystem::path dataFolder;       // empty: the built-in data folder
    std::filesystem::path identityKeyFile;  // empty: the default key file
    std::filesystem::path invitationKeyFile;  // empty: the default key file
    std::filesystem::path matchResultKeyFile;  // empty: the default key file
    std::size_t httpThreads = 32;
    long long httpRequestDeadlineMs = 10000;
    long long httpIdleTimeoutMs = 60000;
    std::size_t httpMaxPerAddress = 256;
    std::size_t httpMaxConnections = 20000;
    std::string logLevel = "info";
    std::string accessLog = "-";
    bool showHelp = false;
};

/// Whether a --db address carries a password ("postgresql://user:secret@..." or "password=...").
bool AddressHoldsPassword(const std::string& address);

/// The usage text printed by --help and after a bad argument.
std::string Usage();

/// Parses the arguments after the program name. Nullopt with `error` set on a bad argument.
std::optional<ServerConfig> ParseServerArgs(const std::vector<std::string>& args,
                                            std::string* error);

}  // namespace vantrel::server
