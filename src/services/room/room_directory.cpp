#include "services/room/room_directory.h"

#include <algorithm>

namespace vantrel::room {

void LocalRoomDirectory::Register(const std::string& core, RoomEndpoint endpoint,
                                  Changed changed) {
    std::lock_guard lock(mutex_);
    cores_[core] = Core{std::move(endpoint), std::move(changed), 0};
}

void LocalRoomDirectory::Unregister(const std::string& core) {
    std::vector<DirectoryListing> gone;
    std::vector<Changed> targets;
    {
        std::lock_guard lock(mutex_);
        cores_.erase(core);
        for (auto it = rooms_.begin(); it != rooms_.end();) {
            if (it->second.core != core) {
                ++it;
                continue;
            }
            DirectoryListing listing = std::move(it->second);
            listing.info.removed = true;
            gone.push_back(std::move(listing));
            it = rooms_.erase(it);
        }
        targets = OthersThan(core);
    }
    for (const DirectoryListing& listing : gone) Notify(targets, listing);
}

bool LocalRoomDirectory::Reserve(std::string_view name, const std::string& core) {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(name);
    if (it != rooms_.end()) return false;
    DirectoryListing listing;
    listing.info.name = std::string(name);
    listing.core = core;
    listing.order = nextOrder_++;
    rooms_.emplace(std::string(name), std::move(listing));
    return true;
}

void LocalRoomDirectory::Publish(const std::string& core, DirectoryListing listing) {
    std::vector<Changed> targets;
    {
        std::lock_guard lock(mutex_);
        auto it = rooms_.find(listing.info.name);
        if (it != rooms_.end() && it->second.core != core) return;  // not this core's room
        if (listing.info.removed) {
            if (it != rooms_.end()) {
                listing.order = it->second.order;
                rooms_.erase(it);
            }
        } else {
            listing.core = core;
            listing.order = it != rooms_.end() ? it->second.order : nextOrder_++;
            rooms_[listing.info.name] = listing;
        }
        targets = OthersThan(core);
    }
    Notify(targets, listing);
}

std::optional<DirectoryListing> LocalRoomDirectory::Find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(name);
    if (it == rooms_.end()) return std::nullopt;
    return it->second;
}

std::vector<DirectoryListing> LocalRoomDirectory::All() const {
    std::vector<DirectoryListing> all;
    {
        std::lock_guard lock(mutex_);
        all.reserve(rooms_.size());
        for (const auto& [name, listing] : rooms_) {
            // A reserved name whose room has not published yet is not listed.
            if (listing.info.maxPlayers > 0 && listing.visible) all.push_back(listing);
        }
    }
    std::sort(all.begin(), all.end(),
              [](const DirectoryListing& a, const DirectoryListing& b) { return a.order < b.order; });
    return all;
}

std::optional<DirectoryListing> LocalRoomDirectory::OldestJoinable() const {
    std::lock_guard lock(mutex_);
    const DirectoryListing* best = nullptr;
    for (const auto& [name, listing] : rooms_)
        if (listing.joinableAtRandom && (best == nullptr || listing.order < best->order))
            best = &listing;
    if (best == nullptr) return std::nullopt;
    return *best;
}

void LocalRoomDirectory::SetLoad(const std::string& core, std::size_t connections) {
    std::lock_guard lock(mutex_);
    auto it = cores_.find(core);
    if (it != cores_.end()) it->second.load = connections;
}

std::optional<std::pair<std::string, std::size_t>> LocalRoomDirectory::LeastLoaded() const {
    std::lock_guard lock(mutex_);
    const std::pair<const std::string, Core>* best = nullptr;
    for (const auto& entry : cores_)
        if (best == nullptr || entry.second.load < best->second.load) best = &entry;
    if (best == nullptr) return std::nullopt;
    return std::make_pair(best->first, best->second.load);
}

std::optional<RoomEndpoint> LocalRoomDirectory::EndpointOf(const std::string& core) const {
    std::lock_guard lock(mutex_);
    auto it = cores_.find(core);
    if (it == cores_.end()) return std::nullopt;
    return it->second.endpoint;
}

std::vector<RoomDirectory::Changed> LocalRoomDirectory::OthersThan(
    const std::string& except) const {
    std::vector<Changed> targets;
    for (const auto& [name, core] : cores_)
        if (name != except && core.changed) targets.push_back(core.changed);
    return targets;
}

void LocalRoomDirectory::Notify(const std::vector<Changed>& targets,
                                const DirectoryListing& listing) {
    for (const Changed& changed : targets) changed(listing);
}

}  // namespace vantrel::room
