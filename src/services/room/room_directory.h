#pragma once
// The room directory: which core hosts which room, every room's listing, and how loaded each core
// is. Several room cores (the worker threads of one server, or the servers of a fleet) share one
// directory, so that every core's lobby lists every room, a join by name or at random reaches the
// room wherever it lives (the client is sent to that core's address), and new rooms go to the
// least loaded core.
//
// Placing new rooms: a core's load is the seats its rooms hold (PlacementLoad in room_core.cpp),
// published by the core at every change. A room sent to another core is charged to that core at
// once, as a claim, because the creator and its players take a while to get there: without it a
// burst of new rooms, asked for on every core in the same few milliseconds, would all go to the
// one core that looked lightest before any of them arrived. The claim goes when the room arrives
// (Settle) or, when it never does (the client gave up), after a while. A server of a fleet
// charges its claims in its own copy of the directory; another server learns of the room when it
// next reads the target's load, so across servers the same rule holds with the claims of the
// other servers seen one refresh late.
//
// A core never waits on the directory for long: the in-process directory below takes a short
// lock; a directory kept in a database answers from its own copy and writes behind.
//
// Threading: every member may be called from any thread. Change callbacks run on the thread of
// the core that published the change, and must only queue the change for their own core.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/room.h"
#include "services/room/password.h"

namespace vantrel::room {

/// Where a client connects to reach a core.
struct RoomEndpoint {
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const RoomEndpoint&, const RoomEndpoint&) = default;
};

struct DirectoryListing {
    platform::RoomInfo info;  // `removed` set when the room is gone
    std::string core;         // the core that hosts it
    bool visible = true;      // listed in lobbies; hidden rooms are still joined by name
    /// Open, visible, password-free, with space and a complete replay: random join may take it.
    bool joinableAtRandom = false;
    std::uint64_t order = 0;  // set by the directory: creation order across all cores
    /// The room's salted password digest (never the text), so that any core of this server can
    /// answer a password check; empty when the room has none or the directory does not keep it.
    PasswordDigest password;
};

class RoomDirectory {
  public:
    using Changed = std::function<void(const DirectoryListing&)>;
    virtual ~RoomDirectory() = default;

    /// Adds core `core`, reachable at `endpoint`. `changed` hears of every change of another
    /// core's rooms from now on.
    virtual void Register(const std::string& core, RoomEndpoint endpoint, Changed changed) = 0;
    /// The core is gone: its rooms leave the directory (the other cores hear of it).
    virtual void Unregister(const std::string& core) = 0;

    /// Reserves `name` for a new room on `core`; false when the name is taken anywhere.
    virtual bool Reserve(std::string_view name, const std::string& core) = 0;
    /// A room of `core` changed (or, with `removed`, is gone and its name free again).
    virtual void Publish(const std::string& core, DirectoryListing listing) = 0;

    virtual std::optional<DirectoryListing> Find(std::string_view name) const = 0;
    /// Every visible room, in creation order.
    virtual std::vector<DirectoryListing> All() const = 0;
    /// The oldest room that random join may take, if any (none on a core that may have died).
    virtual std::optional<DirectoryListing> OldestJoinable() const = 0;

    /// How loaded `core` is now, as the core counts it (the seats its rooms hold).
    virtual void SetLoad(const std::string& core, std::size_t load) = 0;
    /// Where a new room of `seats` seats, asked for by a client of `core`, goes. Nullopt: it
    /// stays on `core`, which is within `margin` of the least loaded core (or the least loaded
    /// itself). Otherwise the least loaded core, charged a claim of `seats` at once.
    virtual std::optional<std::string> Place(const std::string& core, std::size_t seats,
                                             std::size_t margin) = 0;
    /// A room placed on `core` by another core arrived there: the oldest claim on `core` goes,
    /// and its load is now `load` (which counts the room).
    virtual void Settle(const std::string& core, std::size_t load) = 0;
    /// The least loaded core and its load with the claims on it, leaving out cores that may
    /// have died (their heartbeat is late); nullopt when no core is registered.
    virtual std::optional<std::pair<std::string, std::size_t>> LeastLoaded() const = 0;
    virtual std::optional<RoomEndpoint> EndpointOf(const std::string& core) const = 0;
};

/// A directory's rooms and cores as one process holds them, with the questions cores ask.
/// Not thread-safe: its owner locks around it.
struct DirectoryCopy {
    /// Seats of a room sent to a core and not there yet, charged to that core.
    struct Claim {
        std::size_t seats = 0;
        std::int64_t atMs = 0;  // when it was sent, on this process's steady clock
    };
    struct Core {
        RoomEndpoint endpoint;
        RoomDirectory::Changed changed;  // set for the cores of this process
        std::size_t load = 0;  // as the core published it
        /// When its last heartbeat was, on this process's steady clock in milliseconds; unset
        /// for the cores of this process (they answer for themselves).
        std::optional<std::int64_t> beatAtMs;
        std::vector<Claim> claims;  // oldest first
    };
    std::map<std::string, Core, std::less<>> cores;
    std::map<std::string, DirectoryListing, std::less<>> rooms;
    /// A core whose heartbeat is older than this may have died: it gets no new rooms and no
    /// random joins until it beats again (0: no core is ever late).
    std::int64_t lateAfterMs = 0;
    /// A claim on a core of this process that no room settled in this long is forgotten (its
    /// client never came).
    std::int64_t claimTtlMs = 5000;
    /// A claim on another server's core is forgotten after this long: by then the load read from
    /// the store counts the room.
    std::int64_t remoteClaimTtlMs = 1000;

    bool Late(const Core& core, std::int64_t nowMs) const;
    /// The core's published load and the claims on it that still hold at `nowMs`.
    std::size_t LoadOf(const Core& core, std::int64_t nowMs) const;
    std::optional<DirectoryListing> Find(std::string_view name) const;
    std::vector<DirectoryListing> All() const;
    /// The oldest room random join may take, on a core that is not late.
    std::optional<DirectoryListing> OldestJoinable(std::int64_t nowMs) const;
    /// The least loaded core that is not late, with the claims on it.
    std::optional<std::pair<std::string, std::size_t>> LeastLoaded(std::int64_t nowMs) const;
    /// RoomDirectory::Place on this copy.
    std::optional<std::string> Place(const std::string& core, std::size_t seats,
                                     std::size_t margin, std::int64_t nowMs);
    /// RoomDirectory::Settle on this copy.
    void Settle(const std::string& core, std::size_t load);
    std::optional<RoomEndpoint> EndpointOf(const std::string& core) const;
    /// Forgets `core` and its rooms; returns those rooms as removed listings.
    std::vector<DirectoryListing> DropCore(const std::string& core);
    /// The change callbacks of this process's cores other than `except`.
    std::vector<RoomDirectory::Changed> ListenersBut(const std::string& except) const;
};

/// The directory of one process: the worker threads of one vantrel-server.
class LocalRoomDirectory final : public RoomDirectory {
  public:
    /// `clockMs`: a monotonic clock in milliseconds, for claims that are never settled (steady
    /// clock when empty).
    explicit LocalRoomDirectory(std::function<std::int64_t()> clockMs = {});
    void Register(const std::string& core, RoomEndpoint endpoint, Changed changed) override;
    void Unregister(const std::string& core) override;
    bool Reserve(std::string_view name, const std::string& core) override;
    void Publish(const std::string& core, DirectoryListing listing) override;
    std::optional<DirectoryListing> Find(std::string_view name) const override;
    std::vector<DirectoryListing> All() const override;
    std::optional<DirectoryListing> OldestJoinable() const override;
    void SetLoad(const std::string& core, std::size_t load) override;
    std::optional<std::string> Place(const std::string& core, std::size_t seats,
                                     std::size_t margin) override;
    void Settle(const std::string& core, std::size_t load) override;
    std::optional<std::pair<std::string, std::size_t>> LeastLoaded() const override;
    std::optional<RoomEndpoint> EndpointOf(const std::string& core) const override;

  private:
    std::function<std::int64_t()> clock_;
    mutable std::mutex mutex_;
    DirectoryCopy copy_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace vantrel::room
