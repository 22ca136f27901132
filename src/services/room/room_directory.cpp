#include "services/room/room_directory.h"

#include <algorithm>

namespace vantrel::room {

// The copy ----------------------------------------------------------------------------------------

std::optional<DirectoryListing> DirectoryCopy::Find(std::string_view name) const {
    auto it = rooms.find(name);
    if (it == rooms.end()) return std::nullopt;
    return it->second;
}

std::vector<DirectoryListing> DirectoryCopy::All() const {
    std::vector<DirectoryListing> all;
    all.reserve(rooms.size());
    for (const auto& [name, listing] : rooms) {
        // A reserved name whose room has not published yet is not listed.
        if (listing.info.maxPlayers > 0 && listing.visible) all.push_back(listing);
    }
    std::sort(all.begin(), all.end(),
              [](const DirectoryListing& a, const DirectoryListing& b) { return a.order < b.order; });
    return all;
}

bool DirectoryCopy::Late(const Core& core, std::int64_t nowMs) const {
    return lateAfterMs > 0 && core.beatAtMs && nowMs - *core.beatAtMs > lateAfterMs;
}

std::optional<DirectoryListing> DirectoryCopy::OldestJoinable(std::int64_t nowMs) const {
    const DirectoryListing* best = nullptr;
    for (const auto& [name, listing] : rooms) {
        if (!listing.joinableAtRandom || (best != nullptr && listing.order >= best->order))
            continue;
        auto core = cores.find(listing.core);
        if (core != cores.end() && Late(core->second, nowMs)) continue;
        best = &listing;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<std::pair<std::string, std::size_t>> DirectoryCopy::LeastLoaded(
    std::int64_t nowMs) const {
    const std::pair<const std::string, Core>* best = nullptr;
    for (const auto& entry : cores)
        if (!Late(entry.second, nowMs) && (best == nullptr || entry.second.load < best->second.load))
            best = &entry;
    if (best == nullptr) return std::nullopt;
    return std::make_pair(best->first, best->second.load);
}

std::optional<RoomEndpoint> DirectoryCopy::EndpointOf(const std::string& core) const {
    auto it = cores.find(core);
    if (it == cores.end()) return std::nullopt;
    return it->second.endpoint;
}

std::vector<DirectoryListing> DirectoryCopy::DropCore(const std::string& core) {
    cores.erase(core);
    std::vector<DirectoryListing> gone;
    for (auto it = rooms.begin(); it != rooms.end();) {
        if (it->second.core != core) {
            ++it;
            continue;
        }
        DirectoryListing listing = std::move(it->second);
        listing.info.removed = true;
        gone.push_back(std::move(listing));
        it = rooms.erase(it);
    }
    return gone;
}

std::vector<RoomDirectory::Changed> DirectoryCopy::ListenersBut(const std::string& except) const {
    std::vector<RoomDirectory::Changed> targets;
    for (const auto& [name, core] : cores)
        if (name != except && core.changed) targets.push_back(core.changed);
    return targets;
}

// The directory of one process --------------------------------------------------------------------

void LocalRoomDirectory::Register(const std::string& core, RoomEndpoint endpoint,
                                  Changed changed) {
    std::lock_guard lock(mutex_);
    copy_.cores[core] = DirectoryCopy::Core{std::move(endpoint), std::move(changed), 0, {}};
}

void LocalRoomDirectory::Unregister(const std::string& core) {
    std::vector<DirectoryListing> gone;
    std::vector<Changed> targets;
    {
        std::lock_guard lock(mutex_);
        gone = copy_.DropCore(core);
        targets = copy_.ListenersBut(core);
    }
    for (const DirectoryListing& listing : gone)
        for (const Changed& changed : targets) changed(listing);
}

bool LocalRoomDirectory::Reserve(std::string_view name, const std::string& core) {
    std::lock_guard lock(mutex_);
    if (copy_.rooms.count(name) != 0) return false;
    DirectoryListing listing;
    listing.info.name = std::string(name);
    listing.core = core;
    listing.order = nextOrder_++;
    copy_.rooms.emplace(std::string(name), std::move(listing));
    return true;
}

void LocalRoomDirectory::Publish(const std::string& core, DirectoryListing listing) {
    std::vector<Changed> targets;
    {
        std::lock_guard lock(mutex_);
        auto it = copy_.rooms.find(listing.info.name);
        if (it != copy_.rooms.end() && it->second.core != core) return;  // not this core's room
        listing.core = core;
        listing.order = it != copy_.rooms.end() ? it->second.order : nextOrder_++;
        if (listing.info.removed) {
            if (it != copy_.rooms.end()) copy_.rooms.erase(it);
        } else {
            copy_.rooms[listing.info.name] = listing;
        }
        targets = copy_.ListenersBut(core);
    }
    for (const Changed& changed : targets) changed(listing);
}

std::optional<DirectoryListing> LocalRoomDirectory::Find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return copy_.Find(name);
}

std::vector<DirectoryListing> LocalRoomDirectory::All() const {
    std::lock_guard lock(mutex_);
    return copy_.All();
}

std::optional<DirectoryListing> LocalRoomDirectory::OldestJoinable() const {
    std::lock_guard lock(mutex_);
    return copy_.OldestJoinable(0);
}

void LocalRoomDirectory::SetLoad(const std::string& core, std::size_t connections) {
    std::lock_guard lock(mutex_);
    auto it = copy_.cores.find(core);
    if (it != copy_.cores.end()) it->second.load = connections;
}

std::optional<std::pair<std::string, std::size_t>> LocalRoomDirectory::LeastLoaded() const {
    std::lock_guard lock(mutex_);
    return copy_.LeastLoaded(0);
}

std::optional<RoomEndpoint> LocalRoomDirectory::EndpointOf(const std::string& core) const {
    std::lock_guard lock(mutex_);
    return copy_.EndpointOf(core);
}

}  // namespace vantrel::room
