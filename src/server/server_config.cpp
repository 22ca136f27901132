#include "server/server_config.h"

#include <charconv>

namespace vantrel::server {
namespace {

std::optional<long long> ParseNumber(const std::string& text, long long min, long long max) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool AddressHoldsPassword(const std::string& address) {
    if (address.find("password=") != std::string::npos) return true;
    const auto scheme = address.find("://");
    if (scheme == std::string::npos) return false;
    const auto authorityEnd = address.find_first_of("/?", scheme + 3);
    const std::string authority = address.substr(scheme + 3, authorityEnd - (scheme + 3));
    const auto at = authority.rfind('@');
    return at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
}

std::string Usage() {
    return "usage: vantrel-server [--bind ADDR] [--backend-port N] [--db "
           "sqlite:PATH|postgresql://...]\n"
           "                      [--data DIR] [--identity-key FILE] [--http-threads N]\n"
           "  --bind ADDR          listen address (default 127.0.0.1)\n"
           "  --backend-port N     backend HTTP port (default 8470; 0 picks a free port)\n"
           "  --room-port N        room service UDP port (default 8471; 0 picks a free port)\n"
           "  --chat-port N        chat service WebSocket port (default 8472; 0 picks a free port)\n"
           "  --chat-app-id ID     chat application id the clients must name (default VANTREL_CHAT)\n"
           "  --db ADDRESS         store (default: SQLite in ~/.local/share/vantrel)\n"
           "  --data DIR           operator files in DIR/backend (default: the game's data "
           "folder)\n"
           "  --identity-key FILE  key that Facebook and Google credentials are checked with\n"
           "  --invitation-key FILE key invitation tickets to rooms are signed with\n"
           "  --match-result-key FILE key the rooms sign match results with and the backend\n"
           "                       checks them with (made if missing)\n"
           "  --http-threads N     HTTP worker threads (default 32)\n"
           "  --http-request-deadline MS  whole-request deadline (default 10000)\n"
           "  --http-idle-timeout MS      keep-alive wait for the next request (default 60000)\n"
           "  --http-max-per-address N    connections per client address (default 256)\n"
           "  --http-max-connections N    connections in all (default 20000)\n"
           "  --room-directory ADDRESS  postgresql://... shared by a fleet of room servers (its rooms,\n"
           "                            and the match results kept for players away at a match's end)\n"
           "  --room-advertise HOST     address clients are sent to for this server's rooms\n"
           "  --room-server-name NAME   this server's name in the fleet's directory\n"
           "  --log-level LEVEL    info, warning or error (default info)\n"
           "  --access-log WHERE   - (stderr, default), a file, or off\n"
           "The PostgreSQL password is read by libpq from PGPASSWORD or ~/.pgpass (PGPASSFILE);\n"
           "leave it out of --db, where other users of the machine can see it.\n";
}

std::optional<ServerConfig> ParseServerArgs(const std::vector<std::string>& args,
                                            std::string* error) {
    ServerConfig config;
    const auto fail = [&](const std::string& message) -> std::optional<ServerConfig> {
        if (error) *error = message;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            config.showHelp = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("missing value after " + flag);
        const std::string& value = args[++i];
        if (flag == "--bind") {
            if (value.empty()) return fail("--bind needs an address");
            config.bindAddress = value;
        } else if (flag == "--backend-port") {
            const auto port = ParseNumber(value, 0, 65535);
            if (!port) return fail("--backend-port must be 0 to 65535, not \"" + value + "\"");
            config.backendPort = static_cast<int>(*port);
        } else if (flag == "--room-port") {
            const auto port = ParseNumber(value, 0, 65535);
            if (!port) return fail("--room-port must be 0 to 65535, not \"" + value + "\"");
            config.roomPort = static_cast<int>(*port);
        } else if (flag == "--chat-port") {
            const auto port = ParseNumber(value, 0, 65535);
            if (!port) return fail("--chat-port must be 0 to 65535, not \"" + value + "\"");
            config.chatPort = static_cast<int>(*port);
        } else if (flag == "--chat-app-id") {
            if (value.empty() || value.size() > 64) return fail("--chat-app-id needs 1 to 64 characters");
            config.chatAppId = value;
        } else if (flag == "--room-directory") {
            if (value.rfind("postgresql://", 0) != 0 && value.rfind("postgres://", 0) != 0)
                return fail("--room-directory must be postgresql://...");
            config.roomDirectory = value;
        } else if (flag == "--room-advertise") {
            if (value.empty()) return fail("--room-advertise needs a host");
            config.roomAdvertise = value;
        } else if (flag == "--room-server-name") {
            if (value.empty() || value.size() > 64) return fail("--room-server-name needs 1 to 64 characters");
            config.roomServerName = value;
        } else if (flag == "--db") {
            if (value.rfind("sqlite:", 0) != 0 && value.rfind("postgresql://", 0) != 0 &&
                value.rfind("postgres://", 0) != 0) {
                return fail("--db must be sqlite:PATH or postgresql://...");
            }
            config.database = value;
        } else if (flag == "--data") {
            config.dataFolder = value;
        } else if (flag == "--invitation-key") {
            config.invitationKeyFile = value;
        } else if (flag == "--match-result-key") {
            config.matchResultKeyFile = value;
        } else if (flag == "--identity-key") {
            config.identityKeyFile = value;
        } else if (flag == "--http-threads") {
            const auto threads = ParseNumber(value, 1, 256);
            if (!threads) return fail("--http-threads must be 1 to 256");
            config.httpThreads = static_cast<std::size_t>(*threads);
        } else if (flag == "--http-request-deadline" || flag == "--http-idle-timeout") {
            const auto ms = ParseNumber(value, 100, 3600000);
            if (!ms) return fail(flag + " must be 100 to 3600000 milliseconds");
            (flag == "--http-request-deadline" ? config.httpRequestDeadlineMs
                                               : config.httpIdleTimeoutMs) = *ms;
        } else if (flag == "--http-max-per-address" || flag == "--http-max-connections") {
            const auto count = ParseNumber(value, 1, 1000000);
            if (!count) return fail(flag + " must be 1 to 1000000");
            (flag == "--http-max-per-address" ? config.httpMaxPerAddress
                                              : config.httpMaxConnections) =
                static_cast<std::size_t>(*count);
        } else if (flag == "--log-level") {
            if (value != "info" && value != "warning" && value != "error")
                return fail("--log-level must be info, warning or error");
            config.logLevel = value;
        } else if (flag == "--access-log") {
            if (value.empty()) return fail("--access-log needs -, a file or off");
            config.accessLog = value;
        } else {
            return fail("unknown argument " + flag);
        }
    }
    return config;
}

}  // namespace vantrel::server
