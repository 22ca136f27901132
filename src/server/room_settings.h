#pragma once
// The room service's operator settings: DIR/room/settings.json (see data/room/README.md). A
// missing file keeps the defaults; a file that is not JSON, an unknown key or a value of the
// wrong type or out of range stops the start with a message naming the key.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "services/room/room_core.h"

namespace vantrel::server {

struct RoomSettings {
    /// Worker threads, each with its own network host and rooms; 0: one per core, at most 16.
    std::size_t workers = 0;
    /// Connections one worker holds at once (1..4095).
    std::size_t maxPeersPerWorker = 1024;
    room::RoomLimits limits;
    /// Replay caches of all workers together.
    std::size_t cacheBytesTotal = 512u * 1024u * 1024u;
};

/// Reads `file`; the defaults when it does not exist. Nullopt with `error` set otherwise.
std::optional<RoomSettings> LoadRoomSettings(const std::filesystem::path& file, std::string* error);

}  // namespace vantrel::server
