#include "server/room_settings.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace vantrel::server {

namespace {

using nlohmann::json;

/// Reads one whole-number key within [lo, hi] into `out`, when present.
template <class T>
bool Number(const json& root, const char* key, long long lo, long long hi, T& out,
            std::string* error) {
    auto it = root.find(key);
    if (it == root.end()) return true;
    if (!it->is_number_integer() || it->get<long long>() < lo || it->get<long long>() > hi) {
        if (error)
            *error = std::string("room settings: \"") + key + "\" must be a whole number from " +
                     std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    out = static_cast<T>(it->get<long long>());
    return true;
}

}  // namespace

std::optional<RoomSettings> LoadRoomSettings(const std::filesystem::path& file,
                                             std::string* error) {
    RoomSettings s;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return s;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    json root = json::parse(text.str(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        if (error) *error = "room settings: " + file.string() + " is not a JSON object";
        return std::nullopt;
    }
    static const std::set<std::string> known = {
        "workers",          "maxPeersPerWorker", "cacheBytesPerRoom", "cacheBytesPerClient",
        "cacheBytesTotal",  "maxRooms",          "maxPlayersPerRoom", "maxEmptyRoomTtlMs",
        "maxPlayerTtlMs",   "allowKeepingCacheOnLeave", "wrongPasswordsPerWindow", "passwordWindowMs",
        "passwordPlayersTracked", "keptMatchResults", "keptMatchResultsPerPlayer",
        "keptMatchResultTtlMs", "keptMatchResultRedeliverMs", "keptMatchResultHandOvers"};
    for (auto& [key, value] : root.items()) {
        if (known.count(key) == 0) {
            if (error) *error = "room settings: unknown key \"" + key + "\"";
            return std::nullopt;
        }
    }
    constexpr long long kBig = std::numeric_limits<std::int64_t>::max() / 4;
    room::RoomLimits& l = s.limits;
    bool ok = Number(root, "workers", 0, 64, s.workers, error) &&
              Number(root, "maxPeersPerWorker", 1, 4095, s.maxPeersPerWorker, error) &&
              Number(root, "cacheBytesPerRoom", 1024, kBig, l.cacheBytesPerRoom, error) &&
              Number(root, "cacheBytesPerClient", 1024, kBig, l.cacheBytesPerClient, error) &&
              Number(root, "cacheBytesTotal", 1024, kBig, s.cacheBytesTotal, error) &&
              Number(root, "maxRooms", 1, 10000000, l.maxRooms, error) &&
              Number(root, "maxPlayersPerRoom", room::kMinPlayersPerRoom,
                     room::kMaxPlayersPerRoom, l.maxPlayersPerRoom, error) &&
              Number(root, "maxEmptyRoomTtlMs", 0, room::kMaxTtlMs, l.maxEmptyRoomTtlMs, error) &&
              Number(root, "maxPlayerTtlMs", 0, room::kMaxTtlMs, l.maxPlayerTtlMs, error) &&
              Number(root, "wrongPasswordsPerWindow", 0, 1000, l.wrongPasswordsPerWindow, error) &&
              Number(root, "passwordWindowMs", 1000, 86400000, l.passwordWindowMs, error) &&
              Number(root, "passwordPlayersTracked", 1, 10000000, l.passwordPlayersTracked, error) &&
              Number(root, "keptMatchResults", 1, 10000000, l.keptMatchResults, error) &&
              Number(root, "keptMatchResultsPerPlayer", 1, 1000, l.keptMatchResultsPerPlayer, error) &&
              Number(root, "keptMatchResultTtlMs", 1000, 86400000, l.keptMatchResultTtlMs, error) &&
              Number(root, "keptMatchResultRedeliverMs", 0, 86400000, l.keptMatchResultRedeliverMs, error) &&
              Number(root, "keptMatchResultHandOvers", 1, 100, l.keptMatchResultHandOvers, error);
    if (!ok) return std::nullopt;
    if (auto it = root.find("allowKeepingCacheOnLeave"); it != root.end()) {
        if (!it->is_boolean()) {
            if (error) *error = "room settings: \"allowKeepingCacheOnLeave\" must be true or false";
            return std::nullopt;
        }
        l.allowKeepingCacheOnLeave = it->get<bool>();
    }
    return s;
}

}  // namespace vantrel::server
