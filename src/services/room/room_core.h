#pragma once
// The room service's server logic, free of any transport: connections log in, browse the lobby,
// create, join and leave rooms, and exchange networked objects, remote calls and states.
//
// The transport feeds the core with connection events and raw packets and sends what the core
// produces (Output: a connection, encoded bytes, a channel, or a request to close). The core
// trusts no client: a packet that does not decode is dropped and counted; a request in the wrong
// state, about a room the sender is not in, or beyond the sender's rights is refused with a
// Refused message, logged, and the connection stays usable.
//
// Threading: not thread-safe. One owner (the in-process hub or the ENet server thread) calls it.
// It never blocks. The log callback runs inside the core's calls, on the owner's thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/room.h"
#include "services/backend/session_lookup.h"
#include "services/room/invitation.h"
#include "services/room/match_results.h"
#include "services/room/password.h"
#include "services/room/protocol.h"
#include "services/room/replay_cache.h"
#include "services/room/room_directory.h"

namespace vantrel::room {

class RateLimitedLog;

/// Opaque id of one transport connection, chosen by the transport; never 0.
using ConnectionId = std::uint32_t;

enum class LogLevel : std::uint8_t { Info, Warning, Error };
/// Receives one finished log line (without a trailing newline). Called on the caller's thread.
using LogFn = std::function<void(LogLevel level, std::string_view line)>;
/// A monotonic clock in milliseconds.
using ClockFn = std::function<std::int64_t()>;
/// std::chrono::steady_clock in milliseconds.
ClockFn SteadyClockMs();

/// One thing for the transport to do, in order.
struct Output {
    ConnectionId connection = 0;
    /// The packet; null for a close. The same pointer is shared by every recipient of a fan-out
    /// (a transport may build one network packet for a run of equal pointers).
    SharedBytes bytes;
    Channel channel = Channel::Reliable;
    /// Not None: close this connection once the packets before it have gone out. The core has
    /// already forgotten the connection; a later OnDisconnected for it does nothing.
    CloseReason close = CloseReason::None;
};

/// Memory that several cores of one server draw from (one per worker thread). Thread-safe.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
    /// Takes `bytes` when they fit under the limit.
    bool TryTake(std::size_t bytes);
    void Give(std::size_t bytes);
    std::size_t Used() const { return used_.load(std::memory_order_relaxed); }
    std::size_t Limit() const { return limit_; }

  private:
    std::atomic<std::size_t> used_{0};
    std::size_t limit_;
};

/// What the server allows, whatever a client asks for. Replay caches are counted as the memory
/// their entries take (ReplayCache::CostOf).
struct RoomLimits {
    /// The replay cache of one room.
    std::size_t cacheBytesPerRoom = 4u * 1024u * 1024u;
    /// Everything one connection has put into replay caches (objects and buffered calls) and
    /// that is still there, in every room.
    std::size_t cacheBytesPerClient = 2u * 1024u * 1024u;
    /// Rooms on this core at once.
    std::size_t maxRooms = 20000;
    /// Room options a client chooses are clamped to these.
    int maxPlayersPerRoom = kMaxPlayersPerRoom;
    std::int32_t maxEmptyRoomTtlMs = 60000;
    /// The longest a room may keep a dropped player's seat for it to rejoin (playerTtlMs).
    std::int32_t maxPlayerTtlMs = 300000;
    /// False: every room cleans up a leaver's objects and buffered calls, whatever its creator
    /// asked for (a room that keeps them holds memory for players who are gone).
    bool allowKeepingCacheOnLeave = false;
    /// Wrong passwords one player may give for one room within `passwordWindowMs`, asked
    /// (CheckPassword) and at joins together, over all its connections (a reconnect does not
    /// start again); beyond that it is answered LimitReached without a comparison until its
    /// oldest wrong try is out of the window. 0: no limit.
    int wrongPasswordsPerWindow = 5;
    std::int32_t passwordWindowMs = 60000;
    /// Players whose wrong passwords are remembered at once (the least recent go first).
    std::size_t passwordPlayersTracked = 65536;
    /// Match results kept for players away at their match's end, in all and for one player,
    /// and for how long (never beyond the time the backend takes a result).
    std::size_t keptMatchResults = 20000;
    std::size_t keptMatchResultsPerPlayer = 8;
    std::int64_t keptMatchResultTtlMs = 15 * 60 * 1000;
    /// A kept result handed over goes again to a login this long after or later (its player's
    /// program may have died before it claimed it), at most this many times in all.
    std::int64_t keptMatchResultRedeliverMs = 30000;
    int keptMatchResultHandOvers = 3;
    /// The rules above, for a KeptResultStore.
    KeptResultRules KeptRules() const {
        return {keptMatchResults, keptMatchResultsPerPlayer, keptMatchResultRedeliverMs, keptMatchResultHandOvers};
    }
};

struct RoomCoreConfig {
    RoomLimits limits;
    /// Which buffered calls replace older ones in the replay cache.
    ReplayRules replayRules = GameReplayRules();
    /// Replay caches of the whole server; shared by its cores. Null: a budget of this core alone
    /// of `serverCacheBytes`.
    std::shared_ptr<MemoryBudget> serverBudget;
    std::size_t serverCacheBytes = 512u * 1024u * 1024u;
    /// Signs and checks invitation tickets (vantrel-server: the key from its settings). Null: a
    /// random key of this core, so tickets hold while it runs.
    std::shared_ptr<const InvitationSigner> invitations;
    /// Counts each room's match and signs each player's result at its end (match_results.h).
    /// Null: rooms issue no results.
    std::shared_ptr<const MatchResultSigner> matchResults;
    /// Results of players away at their match's end, until they log in again; shared by the
    /// cores of a server, or in a database by the servers of a fleet. Null: this core's own
    /// (rules from `limits`).
    std::shared_ptr<KeptResultStore> keptResults;
    /// Shared with the other cores of the server or fleet; null: this core stands alone. With a
    /// directory the lobby lists every core's rooms, joins reach rooms on other cores through a
    /// Redirect, and new rooms go to the least loaded core.
    std::shared_ptr<RoomDirectory> directory;
    std::string coreId;  // this core's name in the directory
    /// A new room goes elsewhere only when this core's load (the seats its rooms hold: players
    /// and the free seats of open rooms) is at least this much above the least loaded one's
    /// (so that clients are not sent to and fro).
    std::size_t placementMargin = 2;
};

/// Running totals since the core was made. Packet counts are per recipient.
struct RoomCoreStats {
    std::uint64_t packetsIn = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t packetsOut = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t droppedPackets = 0;   // did not decode
    std::uint64_t refusedRequests = 0;  // answered with Refused
    std::uint64_t ignoredSyncs = 0;     // states for a room or object the sender has no right to
    std::uint64_t uncachedCalls = 0;    // buffered calls not kept: over a memory budget
    std::uint64_t replacedCalls = 0;    // buffered calls that replaced an older one in a cache
    std::uint64_t clampedOptions = 0;   // rooms created with options beyond the server's limits
    std::uint64_t refusedLogins = 0;    // Hellos whose session ticket was missing or refused
    std::uint64_t keptResults = 0;      // match results kept for a player who was away
    std::uint64_t deliveredKeptResults = 0;  // ... and handed over at a later login (each time)
    std::size_t connections = 0;        // now
    std::size_t rooms = 0;              // now
    std::size_t cacheEntries = 0;       // now, every room
    std::size_t cacheBytes = 0;         // now, every room
};

class RoomCore {
  public:
    explicit RoomCore(RoomCoreConfig config = {}, LogFn log = {}, ClockFn clock = {});
    ~RoomCore();
    RoomCore(const RoomCore&) = delete;
    RoomCore& operator=(const RoomCore&) = delete;

    /// A transport connection opened. It must log in (Hello) before anything else.
    void OnConnected(ConnectionId id);

    /// A Hello's session ticket, for the transport to look up (backend::SessionLookup) and
    /// answer with OnTicketChecked. The core never blocks on the backend itself.
    struct TicketCheck {
        ConnectionId connection = 0;
        std::uint64_t serial = 0;  // this login attempt, handed back with the answer
        std::string ticket;
    };
    /// Moves the lookups asked for so far to the end of `out`.
    void TakeTicketChecks(std::vector<TicketCheck>& out);
    /// The backend's answer for a TicketCheck: the connection is logged in as that player, or
    /// refused (NotAuthenticated) with the reason. Ignored for a connection gone meanwhile.
    void OnTicketChecked(ConnectionId id, std::uint64_t serial, const backend::SessionOwner& owner);
    /// Answers every lookup asked for so far with `owner` (a transport with no backend).
    void AnswerTicketChecks(const backend::SessionOwner& owner);
    /// A player who just logged in, whose kept results are in a store that waits for a
    /// database: the transport calls KeptResults()->Take for it on another thread and hands the
    /// results to OnKeptResultsFetched.
    struct KeptResultsFetch {
        ConnectionId connection = 0;
        std::string playerId;
    };
    void TakeKeptResultsFetches(std::vector<KeptResultsFetch>& out);
    /// Sends the results taken for `playerId` to its connection. A connection gone or another
    /// player's by then gets nothing (the results go again at a later login, as the store's
    /// rules say).
    void OnKeptResultsFetched(ConnectionId id, const std::string& playerId,
                              std::vector<platform::SignedMatchResult> results);
    const std::shared_ptr<KeptResultStore>& KeptResults() const { return keptResults_; }
    /// One packet from `id`, as received. Unknown connections are ignored.
    void OnPacket(ConnectionId id, std::span<const std::uint8_t> packet);
    /// The connection is gone: it leaves its room (the others see it leave) and the lobby.
    void OnDisconnected(ConnectionId id);
    /// Runs the timers (empty rooms past their time-to-live are removed, error counts are
    /// logged). Cheap when nothing waits.
    void Tick();
    /// Says Goodbye with `reason` to every connection, closes them all and drops every room.
    void CloseAll(CloseReason reason);

    /// Another core's room changed (from the directory; on this core's owner thread): the lobby
    /// hears of it.
    void OnDirectoryListing(const DirectoryListing& listing);

    /// Moves the outputs produced so far to the end of `out`, in production order.
    void TakeOutputs(std::vector<Output>& out);

    const RoomCoreStats& Stats() const { return stats_; }
    bool HasRoom(std::string_view name) const;
    /// Entries in a room's replay cache (0 for an unknown room).
    std::size_t CacheEntries(std::string_view name) const;
    /// Memory charged for a room's replay cache (0 for an unknown room).
    std::size_t CacheBytes(std::string_view name) const;
    /// Connections now (new rooms are placed by the seats rooms hold instead: PlacementLoad).
    std::size_t Load() const { return connections_.size(); }

  private:
    struct Room;
    struct Connection {
        ConnectionId id = 0;
        bool loggedIn = false;
        /// Waiting for the backend's answer about the Hello's ticket (this attempt's serial).
        std::uint64_t checking = 0;
        std::string nickname;
        std::string userId;
        bool inLobby = false;
        Room* room = nullptr;
        std::int32_t actor = 0;
        std::uint64_t dropped = 0;
        std::size_t cacheBytes = 0;  // this connection's entries in replay caches
        bool budgetRefusalLogged = false;
    };
    /// One player's recent wrong passwords (clock ms), by room name.
    struct WrongPasswords {
        std::map<std::string, std::deque<std::int64_t>> byRoom;
        std::int64_t last = 0;
    };
    struct Member {
        std::int32_t actor = 0;
        ConnectionId connection = 0;
        std::string seatKey;  // the secret this member rejoins with (room_seats.cpp)
    };
    /// A member whose connection dropped in a room that keeps seats (room_seats.cpp).
    struct AwaySeat {
        std::int32_t actor = 0;
        std::string nickname;
        std::string userId;
        std::string seatKey;
        std::int64_t since = 0;
        /// Empty while the player may come back; otherwise why it may not.
        std::string closedBecause;
    };
    struct Object {
        std::int32_t viewId = 0;
        std::int32_t owner = 0;
        /// The newest state streamed for it (a packed SyncFrom), for its player's comeback.
        SharedBytes lastState;
    };
    struct Room {
        explicit Room(const ReplayRules* rules) : cache(rules) {}
        RoomId id = 0;
        std::uint64_t order = 0;  // creation order, for random join
        std::string name;
        platform::RoomOptions options;  // password always empty here
        PasswordDigest password;
        std::vector<Member> members;  // ascending actor numbers = join order
        std::int32_t nextActor = 1;
        std::int32_t masterActor = 0;
        std::string scene;
        std::vector<Object> objects;  // creation order
        ReplayCache cache;            // sending order
        /// A buffered call or object went uncached: a joiner would not see what the others see,
        /// so nobody joins any more.
        bool replayIncomplete = false;
        bool listed = false;  // lobby members currently have it in their list
        std::optional<std::int64_t> emptySince;
        std::vector<AwaySeat> away;  // ascending actor numbers
        bool seatsClosed = false;    // the master said nobody comes back any more
        /// The room's match as the room counts it; null when results are not signed.
        std::unique_ptr<MatchTally> tally;
        std::string matchId;  // random, so that no two matches share one
    };

    void Handle(Connection& c, msg::Hello& m);
    void Handle(Connection& c, msg::SetNickname& m);
    void Handle(Connection& c, msg::JoinLobby& m);
    void Handle(Connection& c, msg::LeaveLobby& m);
    void Handle(Connection& c, msg::CreateRoom& m);
    void Handle(Connection& c, msg::JoinRoom& m);
    void Handle(Connection& c, msg::JoinRandomRoom& m);
    void Handle(Connection& c, msg::LeaveRoom& m);
    void Handle(Connection& c, msg::SetRoomOpen& m);
    void Handle(Connection& c, msg::SetRoomVisible& m);
    void Handle(Connection& c, msg::SetRoomProperties& m);
    void Handle(Connection& c, msg::LoadScene& m);
    void Handle(Connection& c, msg::Instantiate& m);
    void Handle(Connection& c, msg::Destroy& m);
    void Handle(Connection& c, msg::RemoteCall& m);
    void Handle(Connection& c, msg::Sync& m);
    void Handle(Connection& c, msg::CheckPassword& m);
    void Handle(Connection& c, msg::RequestInvitation& m);
    void Handle(Connection& c, msg::RejoinRoom& m);
    void Handle(Connection& c, msg::CloseSeats& m);
    /// Feeds a relayed call to the room's tally; at the match's end sends each connected player
    /// its signed result.
    void TallyCall(Room& room, std::int32_t sender, const platform::RemoteCall& call);

    // Kept seats (room_seats.cpp) -------------------------------------------------------------
    /// The seat keeping time of `room`, in ms, after the server's limit; 0 when it keeps none.
    std::int32_t SeatTtlMs(const Room& room) const;
    /// A dropped connection's member becomes an away seat when the room keeps seats and someone
    /// else is still connected; false when it must leave as usual.
    bool KeepSeat(Connection& c);
    /// Closes the seats whose time ran out.
    void ExpireSeats(std::int64_t now);
    /// Players seated in the room: connected members and away seats.
    static std::size_t Seated(const Room& room) { return room.members.size() + room.away.size(); }
    static bool IsAway(const Room& room, std::int32_t actor);
    /// The away seats leave the room for good (objects and calls as for a leaver).
    void DropAwaySeats(Room& room);
    static std::string NewSeatKey();

    void AddMember(Connection& c, Room& room);
    void RemoveMember(Connection& c);
    void RemoveRoom(Room& room);
    /// The room as the room list shows it.
    platform::RoomInfo ListingOf(const Room& room, bool removed) const;
    /// Tells the lobby and the directory about a change of the room's listing (or that it is no
    /// longer listed).
    void PublishListing(Room& room);
    /// Sends `c` to another core for its request and closes it (`c` is gone when this returns
    /// true); false when `core` has no known address.
    bool Redirect(Connection& c, MessageType request, const std::string& core,
                  const std::string& roomName);
    bool JoinableAtRandom(const Room& room) const;
    /// How loaded this core is for placing new rooms: the seats its rooms hold (their players,
    /// and the seats open rooms still have free).
    std::size_t PlacementLoad() const;
    void PublishLoad();
    void SendRoomList(ConnectionId to);
    platform::CurrentRoom StateFor(const Room& room, std::int32_t viewer) const;
    /// The sender's room when it is in the room `id`; otherwise refuses the request and returns
    /// null.
    Room* RoomOf(Connection& c, RoomId id, MessageType request);
    /// False when the player of `c` has used up its wrong passwords for the room `name` for now.
    bool PasswordTriesLeft(Connection& c, const std::string& name);
    /// Hands the player of `c` the results kept for it while it was away (at once, or once the
    /// transport has fetched them).
    void DeliverKeptResults(Connection& c);
    void SendKeptResults(Connection& c, std::vector<platform::SignedMatchResult> results);
    void CountWrongPassword(Connection& c, const std::string& name);
    bool RequireMaster(Connection& c, Room& room, MessageType request);
    void EraseCacheWhere(Room& room, const std::function<bool(const ReplayEntry&)>& match);
    /// Charges `cost` to the sender and the server, or refuses (false) over a budget.
    bool TakeBudget(Connection& c, Room& room, std::size_t cost, MessageType request);
    void Release(const ReplayEntry& entry);
    /// Brings a client's room options within the server's limits (logged when it changes any).
    void ClampOptions(const Connection& c, const std::string& name, platform::RoomOptions& options);

    template <class M>
    SharedBytes Pack(const M& message);
    template <class M>
    void SendTo(ConnectionId to, const M& message);
    void Send(ConnectionId to, const SharedBytes& bytes, Channel channel);
    /// To every member of the room except `exceptActor` (0: everybody).
    void SendToRoom(const Room& room, const SharedBytes& bytes, Channel channel,
                    std::int32_t exceptActor);
    void Refuse(Connection& c, MessageType request, platform::RoomError error, std::string message);
    void Log(LogLevel level, std::string line) const;
    std::string Describe(const Connection& c) const;

    RoomCoreConfig config_;
    std::shared_ptr<MemoryBudget> budget_;
    LogFn log_;
    ClockFn clock_;
    std::unique_ptr<RateLimitedLog> errors_;  // malformed packets, by kind of fault
    std::unordered_map<ConnectionId, Connection> connections_;
    std::map<std::string, std::unique_ptr<Room>, std::less<>> rooms_;
    std::set<ConnectionId> lobby_;
    std::vector<TicketCheck> ticketChecks_;
    std::uint64_t nextCheckSerial_ = 1;
    std::shared_ptr<KeptResultStore> keptResults_;
    std::vector<KeptResultsFetch> keptFetches_;
    std::unordered_map<std::string, WrongPasswords> wrongPasswords_;  // by player
    RoomId nextRoomId_ = 1;
    std::uint64_t nextRoomOrder_ = 0;
    std::size_t emptyRoomsWaiting_ = 0;
    std::size_t openSeats_ = 0;  // away seats still waiting for their player, every room
    std::vector<Output> outputs_;
    RoomCoreStats stats_;
};

}  // namespace vantrel::room
