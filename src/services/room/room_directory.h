#pragma once
// The room directory: which core hosts which room, every room's listing, and how loaded each core
// is. Several room cores (the worker threads of one server, or the servers of a fleet) share one
// directory, so that every core's lobby lists every room, a join by name or at random reaches the
// room wherever it lives (the client is sent to that core's address), and new rooms go to the
// least loaded core.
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

    /// How loaded `core` is now: its connections and the free seats of its open rooms.
    virtual void SetLoad(const std::string& core, std::size_t connections) = 0;
    /// The least loaded core and its load, leaving out cores that may have died (their
    /// heartbeat is late); nullopt when no core is registered.
    virtual std::optional<std::pair<std::string, std::size_t>> LeastLoaded() const = 0;
    virtual std::optional<RoomEndpoint> EndpointOf(const std::string& core) const = 0;
};

/// A directory's rooms and cores as one process holds them, with the questions cores ask.
/// Not thread-safe: its owner locks around it.
struct DirectoryCopy {
    struct Core {
        RoomEndpoint endpoint;
        RoomDirectory::Changed changed;  // set for the cores of this process
        std::size_t load = 0;
        /// When its last heartbeat was, on this process's steady clock in milliseconds; unset
        /// for the cores of this process (they answer for themselves).
        std::optional<std::int64_t> beatAtMs;
    };
    std::map<std::string, Core, std::less<>> cores;
    std::map<std::string, DirectoryListing, std::less<>> rooms;
    /// A core whose heartbeat is older than this may have died: it gets no new rooms and no
    /// random joins until it beats again (0: no core is ever late).
    std::int64_t lateAfterMs = 0;

    bool Late(const Core& core, std::int64_t nowMs) const;
    std::optional<DirectoryListing> Find(std::string_view name) const;
    std::vector<DirectoryListing> All() const;
    /// The oldest room random join may take, on a core that is not late.
    std::optional<DirectoryListing> OldestJoinable(std::int64_t nowMs) const;
    /// The least loaded core that is not late.
    std::optional<std::pair<std::string, std::size_t>> LeastLoaded(std::int64_t nowMs) const;
    std::optional<RoomEndpoint> EndpointOf(const std::string& core) const;
    /// Forgets `core` and its rooms; returns those rooms as removed listings.
    std::vector<DirectoryListing> DropCore(const std::string& core);
    /// The change callbacks of this process's cores other than `except`.
    std::vector<RoomDirectory::Changed> ListenersBut(const std::string& except) const;
};

/// The directory of one process: the worker threads of one vantrel-server.
class LocalRoomDirectory final : public RoomDirectory {
  public:
    void Register(const std::string& core, RoomEndpoint endpoint, Changed changed) override;
    void Unregister(const std::string& core) override;
    bool Reserve(std::string_view name, const std::string& core) override;
    void Publish(const std::string& core, DirectoryListing listing) override;
    std::optional<DirectoryListing> Find(std::string_view name) const override;
    std::vector<DirectoryListing> All() const override;
    std::optional<DirectoryListing> OldestJoinable() const override;
    void SetLoad(const std::string& core, std::size_t connections) override;
    std::optional<std::pair<std::string, std::size_t>> LeastLoaded() const override;
    std::optional<RoomEndpoint> EndpointOf(const std::string& core) const override;

  private:
    mutable std::mutex mutex_;
    DirectoryCopy copy_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace vantrel::room
