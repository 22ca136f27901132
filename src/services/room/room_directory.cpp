/*
 * Keeps the table of cores and rooms that room placement, lobby lists and random joins are
 * answered from. DirectoryCopy does the work on two maps and takes no lock; LocalRoomDirectory
 * wraps one copy, and its methods hold the mutex while they touch it. Place charges a claim to the
 * chosen core, LoadOf adds the claims that still hold to the published load, and Settle trades a
 * claim for a real load. Publish and Unregister collect the other cores' callbacks under the lock
 * and call them after releasing it.
 */
#include "services/room/room_directory.h"

#include <algorithm>
#include <chrono>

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
    // The map iterates by name, so creation order has to be restored here.
    std::sort(all.begin(), all.end(),
              [](const DirectoryListing& a, const DirectoryListing& b) { return a.order < b.order; });
    return all;
}

// A core without a heartbeat time is never late. The limit itself is still in time: with
// lateAfterMs 3000 and a beat at 10000, the core is late from 13001, not at 13000.
bool DirectoryCopy::Late(const Core& core, std::int64_t nowMs) const {
    return lateAfterMs > 0 && core.beatAtMs && nowMs - *core.beatAtMs > lateAfterMs;
}

std::optional<DirectoryListing> DirectoryCopy::OldestJoinable(std::int64_t nowMs) const {
    const DirectoryListing* best = nullptr;
    for (const auto& [name, listing] : rooms) {
        // Comparing orders first spares the core lookup for rooms that could not win anyway.
        if (!listing.joinableAtRandom || (best != nullptr && listing.order >= best->order))
            continue;
        auto core = cores.find(listing.core);
        // Only a core that is known and late rules its room out; a room whose core has no entry
        // stays a candidate.
        if (core != cores.end() && Late(core->second, nowMs)) continue;
        best = &listing;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

namespace {

/// How long a claim on `core` holds: until its room arrives on a core of this process, one
/// store read on another server's.
std::int64_t ClaimTtl(const DirectoryCopy& copy, const DirectoryCopy::Core& core) {
    return core.changed ? copy.claimTtlMs : copy.remoteClaimTtlMs;
}

}  // namespace

// Expired claims are skipped rather than removed, since this method is const; Place does the
// removing. The two tests must stay exact opposites: with a limit of 5000, a claim made at 1000
// counts at 5999 and is gone at 6000.
std::size_t DirectoryCopy::LoadOf(const Core& core, std::int64_t nowMs) const {
    std::size_t load = core.load;
    const std::int64_t ttl = ClaimTtl(*this, core);
    for (const Claim& claim : core.claims)
        if (nowMs - claim.atMs < ttl) load += claim.seats;
    return load;
}

std::optional<std::pair<std::string, std::size_t>> DirectoryCopy::LeastLoaded(
    std::int64_t nowMs) const {
    const std::string* best = nullptr;
    std::size_t bestLoad = 0;
    for (const auto& [name, core] : cores) {
        if (Late(core, nowMs)) continue;
        std::size_t load = LoadOf(core, nowMs);
        // The strict comparison gives a tie to the core whose name sorts first.
        if (best == nullptr || load < bestLoad) {
            best = &name;
            bestLoad = load;
        }
    }
    if (best == nullptr) return std::nullopt;
    return std::make_pair(*best, bestLoad);
}

std::optional<std::string> DirectoryCopy::Place(const std::string& core, std::size_t seats,
                                                std::size_t margin, std::int64_t nowMs) {
    for (auto& [name, c] : cores) {
        const std::int64_t ttl = ClaimTtl(*this, c);
        std::erase_if(c.claims, [&](const Claim& claim) { return nowMs - claim.atMs >= ttl; });
    }
    auto own = cores.find(core);
    auto least = LeastLoaded(nowMs);
    // An unknown core, or no core that is on time, also leaves the room where it was asked for.
    // With margin 8 and a least load of 4, a core at 11 keeps the room, while one at 12 sends it
    // away.
    if (own == cores.end() || !least || least->first == core ||
        LoadOf(own->second, nowMs) < least->second + margin)
        return std::nullopt;
    // The name was just read from this map, so the lookup cannot miss. A claim of 8 seats on a
    // load of 4 makes the next call see 12.
    cores.find(least->first)->second.claims.push_back(Claim{seats, nowMs});
    return least->first;
}

void DirectoryCopy::Settle(const std::string& core, std::size_t load) {
    auto it = cores.find(core);
    if (it == cores.end()) return;
    // There may be no claim left when the room arrives, because Place drops those that ran out.
    if (!it->second.claims.empty()) it->second.claims.erase(it->second.claims.begin());
    // The load is replaced, not added to: load 4 with a claim of 8 becomes load 12 with no claim,
    // so the room is not counted twice.
    it->second.load = load;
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
        // The listing is moved out before its map entry is erased, and keeps its name and order so
        // listeners can tell which room went.
        DirectoryListing listing = std::move(it->second);
        listing.info.removed = true;
        gone.push_back(std::move(listing));
        it = rooms.erase(it);
    }
    return gone;
}

// Returns copies of the callbacks, so the caller can run them without holding its lock.
std::vector<RoomDirectory::Changed> DirectoryCopy::ListenersBut(const std::string& except) const {
    std::vector<RoomDirectory::Changed> targets;
    for (const auto& [name, core] : cores)
        if (name != except && core.changed) targets.push_back(core.changed);
    return targets;
}

// The directory of one process --------------------------------------------------------------------

LocalRoomDirectory::LocalRoomDirectory(std::function<std::int64_t()> clockMs)
    : clock_(clockMs ? std::move(clockMs) : [] {
          using namespace std::chrono;
          // A steady clock does not jump when the system time is set, which would stretch or cut
          // the life of claims.
          return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
      }) {}

void LocalRoomDirectory::Register(const std::string& core, RoomEndpoint endpoint,
                                  Changed changed) {
    std::lock_guard lock(mutex_);
    // Registering a name again replaces its whole entry, so the load returns to 0 and claims are
    // dropped. Its rooms are not touched.
    copy_.cores[core] = DirectoryCopy::Core{std::move(endpoint), std::move(changed), 0, {}, {}};
}

void LocalRoomDirectory::Unregister(const std::string& core) {
    std::vector<DirectoryListing> gone;
    std::vector<Changed> targets;
    {
        std::lock_guard lock(mutex_);
        gone = copy_.DropCore(core);
        targets = copy_.ListenersBut(core);
    }
    // Runs outside the lock: the mutex is not recursive, so a callback that asked this directory
    // anything would otherwise deadlock.
    for (const DirectoryListing& listing : gone)
        for (const Changed& changed : targets) changed(listing);
}

bool LocalRoomDirectory::Reserve(std::string_view name, const std::string& core) {
    std::lock_guard lock(mutex_);
    // The check and the insertion share one lock, so of two cores asking for the same name only
    // one gets it.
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
        // An update keeps the order given at reservation, so a room does not move in the list when
        // it changes. A name never reserved gets the next number.
        listing.order = it != copy_.rooms.end() ? it->second.order : nextOrder_++;
        if (listing.info.removed) {
            if (it != copy_.rooms.end()) copy_.rooms.erase(it);
        } else {
            // Copied rather than moved, as the callbacks below still need the listing.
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
    // The time passed does not matter here: lateAfterMs stays 0 in this class, so no core counts
    // as late.
    return copy_.OldestJoinable(0);
}

void LocalRoomDirectory::SetLoad(const std::string& core, std::size_t load) {
    std::lock_guard lock(mutex_);
    auto it = copy_.cores.find(core);
    // Claims stay as they are, unlike in Settle: a changed load does not mean that a placed room
    // has arrived.
    if (it != copy_.cores.end()) it->second.load = load;
}

std::optional<std::string> LocalRoomDirectory::Place(const std::string& core, std::size_t seats,
                                                     std::size_t margin) {
    std::int64_t now = clock_();
    std::lock_guard lock(mutex_);
    return copy_.Place(core, seats, margin, now);
}

void LocalRoomDirectory::Settle(const std::string& core, std::size_t load) {
    std::lock_guard lock(mutex_);
    copy_.Settle(core, load);
}

std::optional<std::pair<std::string, std::size_t>> LocalRoomDirectory::LeastLoaded() const {
    std::int64_t now = clock_();
    std::lock_guard lock(mutex_);
    return copy_.LeastLoaded(now);
}

std::optional<RoomEndpoint> LocalRoomDirectory::EndpointOf(const std::string& core) const {
    std::lock_guard lock(mutex_);
    return copy_.EndpointOf(core);
}

}  // namespace vantrel::room
