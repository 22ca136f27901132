#pragma once
// The room directory of a fleet: several vantrel-server processes, on one machine or many, share
// their rooms through one PostgreSQL database (the store the backend runs on already, so a fleet
// needs nothing new to operate; its transactions make a room name unique across the fleet).
//
// Tables (created when missing):
//   room_cores    one row per worker of every server: its address, its load, a heartbeat
//   room_listings one row per room: its core, its listing (the protocol's own encoding), whether
//                 it is visible and open to random joins, and a creation number for ordering
//
// Every server keeps a copy of both tables and answers the cores' questions from it; a thread of
// its own writes the local changes, beats the heart of the local cores, removes cores whose
// heart has stopped (a killed server: its rooms leave every lobby), and reads the tables again
// every `refreshMs`, telling the local cores what changed elsewhere. A core whose heart is late
// (it may have just died) keeps its rooms listed but gets no new rooms and no random joins. Only Register, Unregister,
// Reserve (a new room's name) and Find of a room the copy does not know yet (one created
// elsewhere a moment ago) wait for the database, each for one short statement.
//
// Threading: every member may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/room/room_core.h"
#include "services/room/room_directory.h"

namespace vantrel::room {

struct PgConnection;  // pg_connection.h

struct PgRoomDirectoryConfig {
    std::string address;  // a libpq connection string or postgresql:// address
    std::int64_t refreshMs = 100;
    std::int64_t heartbeatMs = 500;
    /// A core whose heartbeat is older than this may have died: no new rooms and no random
    /// joins go to it (its rooms stay listed until it is gone).
    std::int64_t lateAfterMs = 1500;
    /// A core whose heartbeat is older than this is gone, with its rooms.
    std::int64_t deadAfterMs = 3000;
    /// Database look-ups of rooms the copy does not know, per second at most: joins by made-up
    /// names must not keep a worker waiting on the database.
    int lookUpsPerSecond = 50;
    /// A new room this server sends to another server's core counts on that core here for this
    /// long: by then the core's own load, read again from the database, counts it.
    std::int64_t remoteClaimMs = 1000;
    LogFn log;
};

class PgRoomDirectory final : public RoomDirectory {
  public:
    /// Connects and creates the tables; null with `error` set when the database cannot be used.
    static std::shared_ptr<PgRoomDirectory> Open(PgRoomDirectoryConfig config, std::string* error);
    /// Removes this server's cores and rooms from the database and stops the thread.
    ~PgRoomDirectory() override;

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

    /// Waits until the background thread has written every local change so far and read the
    /// tables once more (tests and shutdown).
    void Sync();

    using Connection = PgConnection;

  private:
    explicit PgRoomDirectory(PgRoomDirectoryConfig config);
    void Run();
    void RunOnce();
    void Log(LogLevel level, const std::string& line) const;

    struct Write {
        enum class Kind { Upsert, Remove, Load } kind = Kind::Upsert;
        std::string core;
        DirectoryListing listing;
        std::size_t load = 0;
    };

    PgRoomDirectoryConfig config_;
    std::unique_ptr<Connection> blocking_;  // Register, Unregister, Reserve, Find's misses
    std::unique_ptr<Connection> background_;  // the thread's own
    mutable std::mutex blockingMutex_;
    mutable std::int64_t lookUpSecond_ = 0;  // under blockingMutex_
    mutable int lookUpsThisSecond_ = 0;
    /// Asks the database for a room this copy does not know yet (made elsewhere a moment ago).
    std::optional<DirectoryListing> LookUp(std::string_view name) const;

    mutable std::mutex mutex_;
    mutable DirectoryCopy copy_;  // Find's misses add the address of a core seen first there
    std::vector<Write> writes_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::uint64_t passesDone_ = 0;
    std::uint64_t passesWanted_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantrel::room
