/*
 * Holds the state of one room server core and turns transport events into queued packets and
 * closes. Packets enter through OnPacket, are decoded and reach the Handle overload for their
 * message; answers collect in outputs_ until TakeOutputs hands them over. Ticket checks and
 * kept-result fetches also leave through queues and come back by their own calls. Connections,
 * rooms and the lobby point at each other, so AddMember, RemoveMember and RemoveRoom keep them in
 * step, along with the replay accounts and the directory. No lock guards the maps, so calls into
 * one core must not overlap; just the byte budget is atomic.
 */
#include "services/room/room_core.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "services/room/error_log.h"

namespace vantrel::room {

using platform::RoomError;

namespace {

// Every delivery except All is meant to reach later joiners too, so RemoteCall puts such calls in
// the replay cache.
bool Buffered(platform::Delivery d) {
    return d != platform::Delivery::All;
}

}  // namespace

// Milliseconds on a clock that never steps back when the system time is set. The starting point is
// arbitrary, so only differences between two readings mean anything.
ClockFn SteadyClockMs() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
}

// Takes the bytes or takes nothing. With a limit of 100 and 90 in use, a request for 20 fails and
// the counter stays at 90. Cores may share a budget, hence the atomic counter.
bool MemoryBudget::TryTake(std::size_t bytes) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    // A failed exchange loads the current counter into used, so the limit is tested again with the
    // fresh value on each round.
    do {
        // The second test catches a sum that wrapped around: it would look small and pass the
        // first one.
        if (used + bytes > limit_ || used + bytes < used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

// Must get exactly what a successful TryTake took. Giving back more would wrap the unsigned
// counter, and every later TryTake would fail.
void MemoryBudget::Give(std::size_t bytes) {
    used_.fetch_sub(bytes, std::memory_order_relaxed);
}

// A budget in the config is shared with whoever else holds it; otherwise the core makes its own.
// errors_ is built from clock_, so clock_ must be declared before it in the class, because members
// are set up in declaration order.
RoomCore::RoomCore(RoomCoreConfig config, LogFn log, ClockFn clock)
    : config_(std::move(config)),
      budget_(config_.serverBudget ? config_.serverBudget
                                   : std::make_shared<MemoryBudget>(config_.serverCacheBytes)),
      log_(std::move(log)),
      clock_(clock ? std::move(clock) : SteadyClockMs()),
      errors_(std::make_unique<RateLimitedLog>(
          [this](LogLevel level, std::string_view line) { Log(level, std::string(line)); },
          clock_)) {
    // A signer with its own random key accepts only the invitations it issued itself. Cores that
    // should honour each other's invitations need a common signer in the config.
    if (!config_.invitations)
        config_.invitations = std::make_shared<const InvitationSigner>(InvitationSigner::WithRandomKey());
    keptResults_ = config_.keptResults ? config_.keptResults
                                       : std::make_shared<KeptMatchResults>(config_.limits.KeptRules());
}

RoomCore::~RoomCore() {
    // A budget shared with other cores gets back what this core's rooms held.
    for (auto& [name, room] : rooms_) room->cache.Clear([&](const ReplayEntry& e) { Release(e); });
}

// Transport events -------------------------------------------------------------------------------

void RoomCore::OnConnected(ConnectionId id) {
    // A second open for a known id must not reset the entry, which may already be logged in or sit
    // in a room.
    auto [it, inserted] = connections_.try_emplace(id);
    if (!inserted) {
        Log(LogLevel::Error, "connection " + std::to_string(id) + " opened twice; kept the first");
        return;
    }
    it->second.id = id;
    stats_.connections = connections_.size();
    PublishLoad();
}

// Every client message passes here. A packet for an unknown id is ignored, since packets can still
// arrive after the core has dropped the connection. Otherwise it is counted, decoded, checked
// against the login state and dispatched by type.
void RoomCore::OnPacket(ConnectionId id, std::span<const std::uint8_t> packet) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    ++stats_.packetsIn;
    stats_.bytesIn += packet.size();

    auto decoded = DecodeClientMessage(packet);
    if (!decoded.Ok()) {
        ++stats_.droppedPackets;
        ++c.dropped;
        // Only a connection that is not logged in and whose packet starts with the Hello type gets
        // an answer. Other malformed packets are counted and dropped, and so is a Hello with a bad
        // magic.
        if (!c.loggedIn && !packet.empty() &&
            packet[0] == static_cast<std::uint8_t>(MessageType::Hello) &&
            decoded.error != WireError::BadMagic) {
            // A client that cannot log in is told why instead of waiting for nothing.
            Refuse(c, MessageType::Hello, RoomError::InvalidRequest,
                   "malformed hello: " + std::string(ToString(decoded.error)) +
                       (*decoded.field ? std::string(" in ") + decoded.field : ""));
            return;
        }
        // Goes through the rate-limited log, so a stream of bad packets does not write a line for
        // each one. Tick flushes what has been gathered.
        errors_->Count("dropped a malformed packet",
                       std::string(ToString(decoded.error)) +
                           (*decoded.field ? std::string(" in ") + decoded.field : "") + ", " +
                           std::to_string(packet.size()) + " bytes from " + Describe(c) + " (" +
                           std::to_string(c.dropped) + " from it so far)");
        return;
    }
    MessageType type = TypeOf(decoded.message);
    // Until the ticket check succeeds, Hello is the only message handled. The handlers below rely
    // on this: they use userId without testing loggedIn.
    if (!c.loggedIn && type != MessageType::Hello) {
        Refuse(c, type, RoomError::NotConnected, "log in first");
        return;
    }
    // The handlers get the message by mutable reference and move strings out of it. Some end the
    // connection, such as a Hello with the wrong version or a redirect, so c may be gone
    // afterwards and nothing may follow this call.
    std::visit([&](auto& m) { Handle(c, m); }, decoded.message);
}

// Ends a connection, whether the transport lost it or the core closes it. Callers holding a
// Connection reference must not use it after this returns.
void RoomCore::OnDisconnected(ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    // The seat is either kept for a return or given up. This has to come before the erase below:
    // RemoveMember works on c, and releasing cached entries looks the connection up to settle its
    // byte account.
    if (c.room != nullptr && !KeepSeat(c)) RemoveMember(c);
    lobby_.erase(id);
    connections_.erase(it);
    stats_.connections = connections_.size();
    PublishLoad();
}

std::size_t RoomCore::PlacementLoad() const {
    // What a core relays grows with the players of its rooms. The seats a room still has free
    // count too: its players will come here, so a burst of new rooms does not all go to the
    // core that looked emptiest before their players followed. A connection outside any room
    // (in the lobby, or just connected to whichever worker the system handed it) is not
    // counted: it costs little, and it is on its way to a seat counted where that room lives.
    std::size_t load = 0;
    // An open room with maxPlayers 8 and 3 seated adds 8; once it is closed it adds 3. A room
    // whose replay is incomplete takes no joiners, so it also counts only its seated players. The
    // inner max keeps a negative maxPlayers from turning into a huge unsigned number.
    for (const auto& [name, room] : rooms_) {
        std::size_t seated = Seated(*room);
        load += room->options.isOpen && !room->replayIncomplete
                    ? std::max(seated, static_cast<std::size_t>(std::max(0, room->options.maxPlayers)))
                    : seated;
    }
    return load;
}

// Does nothing without a directory. Whatever changes a room's seats, its openness or the set of
// rooms has to call this, or other cores place new rooms by an old figure.
void RoomCore::PublishLoad() {
    if (config_.directory) config_.directory->SetLoad(config_.coreId, PlacementLoad());
}

// Stricter than a join by name: the room must also be visible and have no password, because a
// random joiner cannot give one. The actor number test matters since each join uses up a new
// number and a long-lived room can run out.
bool RoomCore::JoinableAtRandom(const Room& r) const {
    return r.options.isOpen && r.options.isVisible && r.password.Empty() &&
           static_cast<int>(Seated(r)) < r.options.maxPlayers &&
           r.nextActor <= kMaxActorNumber && !r.replayIncomplete;
}

// Sends the client to another core and ends its connection here. On true, c no longer exists and
// the caller must return at once. On false nothing has changed and the caller goes on locally. The
// callers make sure that c is not in a room.
bool RoomCore::Redirect(Connection& c, MessageType request, const std::string& core,
                        const std::string& roomName) {
    auto endpoint = config_.directory->EndpointOf(core);
    if (!endpoint) return false;
    Log(LogLevel::Info, Describe(c) + ": " + std::string(ToString(request)) + " sent on to " +
                            core + " (" + endpoint->host + ":" + std::to_string(endpoint->port) +
                            ")");
    // Copied because OnDisconnected destroys c, while the id is needed up to that call.
    ConnectionId id = c.id;
    SendTo(id, msg::Redirect{request, endpoint->host, endpoint->port, roomName});
    // The client goes on at the other address: this connection is done once the Redirect is
    // out, and its slot is free for the next newcomer (a client that stays would hold it until
    // it timed out).
    outputs_.push_back(Output{id, nullptr, Channel::Reliable, CloseReason::Redirected});
    OnDisconnected(id);
    return true;
}

// Passes a change from the directory on to the clients in this core's lobby. A room that is no
// longer visible is reported as removed, so hiding and deleting look the same to them. The packet
// is encoded once and shared by all receivers.
void RoomCore::OnDirectoryListing(const DirectoryListing& listing) {
    if (lobby_.empty()) return;
    msg::RoomList update;
    update.rooms.push_back(listing.info);
    update.rooms.back().removed = listing.info.removed || !listing.visible;
    SharedBytes bytes = Pack(update);
    for (ConnectionId id : lobby_) Send(id, bytes, Channel::Reliable);
}

// Time-driven work: flushes the gathered log lines, lets kept seats run out and removes rooms that
// stayed empty too long. The two counters let an idle core skip reading the clock and walking the
// rooms, so every change to emptySince or to an open seat must update them.
void RoomCore::Tick() {
    errors_->Flush();
    if (emptyRoomsWaiting_ == 0 && openSeats_ == 0) return;
    std::int64_t now = clock_();
    ExpireSeats(now);
    // Collected first and removed afterwards, because RemoveRoom erases from rooms_ and would
    // invalidate the iterator of this loop.
    std::vector<Room*> expired;
    for (auto& [name, room] : rooms_) {
        if (room->emptySince && now - *room->emptySince >= room->options.emptyRoomTtlMs)
            expired.push_back(room.get());
    }
    for (Room* room : expired) RemoveRoom(*room);
}

// Says goodbye to every connection and forgets all state at once. No LeftRoom or PlayerLeft goes
// out and no seat is kept; the Goodbye with its reason is all a client gets.
void RoomCore::CloseAll(CloseReason reason) {
    SharedBytes goodbye = Pack(msg::Goodbye{reason});
    std::vector<ConnectionId> ids;
    ids.reserve(connections_.size());
    for (auto& [id, c] : connections_) ids.push_back(id);
    // Sorted so that the order of the output does not depend on how the map stores its entries.
    std::sort(ids.begin(), ids.end());
    for (ConnectionId id : ids) {
        Send(id, goodbye, Channel::Reliable);
        // An output without bytes but with a reason tells the transport to close. It is queued
        // after the Goodbye so that the message goes first.
        outputs_.push_back(Output{id, nullptr, Channel::Reliable, reason});
    }
    connections_.clear();
    lobby_.clear();
    // The entries must be released before the rooms go, or a shared budget would never get these
    // bytes back. The connections are already gone, so Release skips their accounts.
    for (auto& [name, room] : rooms_) room->cache.Clear([&](const ReplayEntry& e) { Release(e); });
    rooms_.clear();
    // Both counters describe the rooms just cleared. Left above zero, they would make Tick scan
    // for nothing from then on.
    emptyRoomsWaiting_ = 0;
    openSeats_ = 0;
    stats_.connections = 0;
    stats_.rooms = 0;
}

// Hands over everything queued so far in the order it was queued, which matters because a close
// follows the last message to its connection. An empty out is swapped in, so its storage is reused
// for the next round; otherwise the outputs are appended.
void RoomCore::TakeOutputs(std::vector<Output>& out) {
    if (out.empty()) {
        out.swap(outputs_);
    } else {
        std::move(outputs_.begin(), outputs_.end(), std::back_inserter(out));
    }
    outputs_.clear();
}

bool RoomCore::HasRoom(std::string_view name) const {
    return rooms_.find(name) != rooms_.end();
}

// Zero for a room that does not exist, which looks the same as a room with nothing cached.
std::size_t RoomCore::CacheEntries(std::string_view name) const {
    auto it = rooms_.find(name);
    return it == rooms_.end() ? 0 : it->second->cache.Size();
}

std::size_t RoomCore::CacheBytes(std::string_view name) const {
    auto it = rooms_.find(name);
    return it == rooms_.end() ? 0 : it->second->cache.MemoryBytes();
}

// Login and lobby --------------------------------------------------------------------------------

void RoomCore::Handle(Connection& c, msg::Hello& m) {
    if (c.loggedIn) {
        Refuse(c, MessageType::Hello, RoomError::InvalidRequest, "already logged in");
        return;
    }
    if (m.version != kProtocolVersion) {
        Log(LogLevel::Info, "connection " + std::to_string(c.id) + " speaks protocol version " +
                                std::to_string(m.version) + ", this server " +
                                std::to_string(kProtocolVersion) + ": closed");
        // The id outlives c, which OnDisconnected destroys. The Goodbye is queued before the close
        // so that the client learns the reason.
        ConnectionId id = c.id;
        SendTo(id, msg::Goodbye{CloseReason::VersionMismatch});
        outputs_.push_back(Output{id, nullptr, Channel::Reliable, CloseReason::VersionMismatch});
        OnDisconnected(id);
        return;
    }
    // The check returns an empty string when all is well, or else a phrase that completes a
    // sentence beginning with "the nickname".
    if (std::string problem = NicknameProblem(m.nickname); !problem.empty()) {
        Refuse(c, MessageType::Hello, RoomError::InvalidRequest, "the nickname " + problem);
        return;
    }
    // One check at a time: a second Hello would overwrite the nickname and the serial that the
    // pending answer has to match.
    if (c.checking != 0) {
        Refuse(c, MessageType::Hello, RoomError::InvalidRequest, "already logging in");
        return;
    }
    if (m.sessionTicket.empty()) {
        ++stats_.refusedLogins;
        Log(LogLevel::Info, Describe(c) + " refused: no session ticket");
        Refuse(c, MessageType::Hello, RoomError::NotAuthenticated,
               "no session ticket: log in to the game first");
        return;
    }
    // Who this is comes from the backend, once for the connection; until it answers, the
    // connection may do nothing else.
    c.nickname = std::move(m.nickname);
    // The serial ties the answer to this very check. An answer with another serial, or one that
    // arrives after the connection has ended, is ignored by OnTicketChecked.
    c.checking = nextCheckSerial_++;
    ticketChecks_.push_back({c.id, c.checking, std::move(m.sessionTicket)});
}

// Hands the waiting checks to the caller, who asks the backend and reports each answer to
// OnTicketChecked with the same connection id and serial. Appends to out and leaves the queue
// empty.
void RoomCore::TakeTicketChecks(std::vector<TicketCheck>& out) {
    for (TicketCheck& check : ticketChecks_) out.push_back(std::move(check));
    ticketChecks_.clear();
}

// Gives one and the same answer to every waiting check, without a backend. The queue is emptied
// into a local list first, so the loop does not run over ticketChecks_ while answers are
// processed.
void RoomCore::AnswerTicketChecks(const backend::SessionOwner& owner) {
    std::vector<TicketCheck> checks;
    TakeTicketChecks(checks);
    for (const TicketCheck& check : checks) OnTicketChecked(check.connection, check.serial, owner);
}

// Completes a login or ends the connection. Before it, the connection has a nickname but no user
// id; after success userId is set for good and kept match results follow.
void RoomCore::OnTicketChecked(ConnectionId id, std::uint64_t serial, const backend::SessionOwner& owner) {
    auto it = connections_.find(id);
    // A checking value of 0 means that no check is pending, so serial 0 has to be refused
    // separately: it would match every idle connection.
    if (it == connections_.end() || it->second.checking != serial || serial == 0) return;
    Connection& c = it->second;
    c.checking = 0;
    // After these three lines an empty text means accepted. An accepted ticket can still fail here
    // when the player id is not usable text; a refused one carries the backend's error, or a
    // general phrase if the backend gave none.
    std::string why = owner.ok ? TextProblem(owner.playerId, kMaxUserIdBytes, false) : owner.error;
    if (owner.ok && !why.empty()) why = "the backend's player id " + why;
    if (!owner.ok && why.empty()) why = "the backend did not accept it";
    if (!why.empty()) {
        ++stats_.refusedLogins;
        Log(LogLevel::Info, Describe(c) + " refused: its session ticket: " + why);
        Refuse(c, MessageType::Hello, RoomError::NotAuthenticated, "the session ticket was refused: " + why);
        // One lookup per connection: another ticket needs another connection, so that nobody
        // can make the backend look tickets up as fast as it sends Hellos.
        outputs_.push_back(Output{id, nullptr, Channel::Reliable, CloseReason::NotAuthenticated});
        OnDisconnected(id);
        return;
    }
    c.loggedIn = true;
    c.userId = owner.playerId;
    // Welcome goes first, so the client knows it is logged in before any match result reaches it.
    SendTo(c.id, msg::Welcome{kProtocolVersion, c.userId});
    DeliverKeptResults(c);
}

// Hands over results of matches that ended while the player was away. A store that would have to
// wait is not asked here, as that would hold up the whole core: the fetch is queued for the caller
// and returns through OnKeptResultsFetched.
void RoomCore::DeliverKeptResults(Connection& c) {
    if (keptResults_->Waits()) {
        keptFetches_.push_back({c.id, c.userId});
        return;
    }
    SendKeptResults(c, keptResults_->Take(c.userId, clock_()));
}

// The room id in these messages is 0, which CreateRoom skips when its counter wraps, since the
// player is not in the room where the match was played.
void RoomCore::SendKeptResults(Connection& c, std::vector<platform::SignedMatchResult> results) {
    for (platform::SignedMatchResult& r : results) {
        ++stats_.deliveredKeptResults;
        Log(LogLevel::Info, Describe(c) + ": handed over the result of a match that ended while it was away");
        SendTo(c.id, msg::MatchResult{0, std::move(r.payload), std::move(r.signature)});
    }
}

void RoomCore::TakeKeptResultsFetches(std::vector<KeptResultsFetch>& out) {
    for (KeptResultsFetch& f : keptFetches_) out.push_back(std::move(f));
    keptFetches_.clear();
}

// The second half of a queued fetch. Time has passed since it was asked for, so the connection may
// have ended; the player id is compared as well, so that results never go to another player.
void RoomCore::OnKeptResultsFetched(ConnectionId id, const std::string& playerId,
                                    std::vector<platform::SignedMatchResult> results) {
    if (results.empty()) return;
    auto it = connections_.find(id);
    if (it == connections_.end() || !it->second.loggedIn || it->second.userId != playerId) {
        Log(LogLevel::Info, "player " + playerId + " left before its " + std::to_string(results.size()) +
                                " kept match results reached it; they go again at a later login");
        return;
    }
    SendKeptResults(it->second, std::move(results));
}

void RoomCore::Handle(Connection& c, msg::SetNickname& m) {
    if (std::string problem = NicknameProblem(m.nickname); !problem.empty()) {
        Refuse(c, MessageType::SetNickname, RoomError::InvalidRequest,
               "the nickname " + problem + "; kept '" + c.nickname + "'");
        return;
    }
    c.nickname = std::move(m.nickname);
}

void RoomCore::Handle(Connection& c, msg::JoinLobby&) {
    if (c.room != nullptr) {
        Refuse(c, MessageType::JoinLobby, RoomError::AlreadyInRoom, "leave the room first");
        return;
    }
    // inLobby and the lobby_ set say the same thing and must change together. A connection is in
    // the lobby or in a room, never both: this handler refuses members, and AddMember takes a
    // joiner out of the lobby.
    c.inLobby = true;
    lobby_.insert(c.id);
    SendTo(c.id, msg::JoinedLobby{});
    SendRoomList(c.id);
}

void RoomCore::Handle(Connection& c, msg::LeaveLobby&) {
    if (!c.inLobby) {
        Refuse(c, MessageType::LeaveLobby, RoomError::InvalidRequest, "not in the lobby");
        return;
    }
    c.inLobby = false;
    lobby_.erase(c.id);
    SendTo(c.id, msg::LeftLobby{});
}

// What the lobby and the directory learn about a room. The password appears only as a yes or no. A
// removal carries no properties, and of a live room only those named in lobbyProperties that
// currently have a value.
platform::RoomInfo RoomCore::ListingOf(const Room& room, bool removed) const {
    platform::RoomInfo info;
    info.name = room.name;
    info.playerCount = static_cast<int>(Seated(room));
    info.maxPlayers = room.options.maxPlayers;
    info.isOpen = room.options.isOpen;
    info.hasPassword = !room.password.Empty();
    info.removed = removed;
    if (!removed) {
        for (const std::string& key : room.options.lobbyProperties) {
            auto it = room.options.customProperties.find(key);
            if (it != room.options.customProperties.end()) info.properties.insert(*it);
        }
    }
    return info;
}

void RoomCore::SendRoomList(ConnectionId to) {
    // Split so that no part passes the packet limit; the client applies the parts as one list.
    msg::RoomList part;
    // Set on the first part only: it tells the client to start a new list, and the following parts
    // add to it.
    part.replace = true;
    std::size_t bytes = kRoomListHeaderBytes;
    std::vector<platform::RoomInfo> listings;
    if (config_.directory) {
        // The directory's list also covers rooms hosted by other cores; without a directory there
        // are only the rooms here.
        for (DirectoryListing& l : config_.directory->All()) listings.push_back(std::move(l.info));
    } else {
        for (auto& [name, room] : rooms_)
            if (room->options.isVisible) listings.push_back(ListingOf(*room, false));
    }
    for (platform::RoomInfo& info : listings) {
        std::size_t size = ListingBytes(info);
        // A part is sent when the next listing would take it over the byte or the room limit. The
        // test for an empty part lets a single oversized listing through alone instead of sending
        // an empty part before it.
        if (!part.rooms.empty() &&
            (bytes + size > kMaxPacketBytes || part.rooms.size() >= kMaxRoomsPerList)) {
            part.more = true;
            SendTo(to, part);
            part = msg::RoomList{};
            bytes = kRoomListHeaderBytes;
        }
        part.rooms.push_back(std::move(info));
        bytes += size;
    }
    // The last part always goes out, even with no rooms at all, so the client gets exactly one
    // part that ends the list.
    part.more = false;
    SendTo(to, part);
}

// Tells the directory and the local lobby how a room stands now. It is called after every change
// that shows in a listing.
void RoomCore::PublishListing(Room& room) {
    // Being in rooms_ decides whether this announces a room or its removal, so RemoveRoom erases
    // the room from the map before it calls here.
    bool exists = rooms_.count(room.name) != 0;
    // Invisible rooms are published as well, with their flag, because a join by name on another
    // core finds them through the directory.
    if (config_.directory) {
        DirectoryListing listing;
        listing.info = ListingOf(room, !exists);
        listing.visible = room.options.isVisible;
        listing.joinableAtRandom = exists && JoinableAtRandom(room);
        listing.password = room.password;
        config_.directory->Publish(config_.coreId, std::move(listing));
    }
    bool show = room.options.isVisible && exists;
    // room.listed remembers whether the lobby knows the room. When a visible room is hidden, show
    // is false and listed is true, so one removal goes out; on the next change both are false and
    // nothing is sent.
    if (!show && !room.listed) return;
    room.listed = show;
    if (lobby_.empty()) return;
    msg::RoomList update;
    update.rooms.push_back(ListingOf(room, !show));
    SharedBytes bytes = Pack(update);
    for (ConnectionId id : lobby_) Send(id, bytes, Channel::Reliable);
}

// Rooms ------------------------------------------------------------------------------------------

void RoomCore::Handle(Connection& c, msg::CreateRoom& m) {
    // The checks run from cheap and local to binding: state, name, existing rooms, options,
    // placement on another core, and only then the claim on the name.
    if (c.room != nullptr) {
        Refuse(c, MessageType::CreateRoom, RoomError::AlreadyInRoom, "already in a room");
        return;
    }
    if (std::string problem = RoomNameProblem(m.name); !problem.empty()) {
        Refuse(c, MessageType::CreateRoom, RoomError::InvalidRequest, "the room name " + problem);
        return;
    }
    if (rooms_.count(m.name) != 0 ||
        (config_.directory && config_.directory->Find(m.name).has_value())) {
        Refuse(c, MessageType::CreateRoom, RoomError::RoomExists,
               "a room named '" + m.name + "' exists");
        return;
    }
    if (std::string problem = ValidateRoomOptions(m.options); !problem.empty()) {
        Refuse(c, MessageType::CreateRoom, RoomError::InvalidRequest, "room options: " + problem);
        return;
    }
    if (config_.directory) {
        if (!m.placed) {
            // The room's seats, as it will be made here or there.
            std::size_t seats = static_cast<std::size_t>(
                std::clamp(m.options.maxPlayers, 1, std::max(1, config_.limits.maxPlayersPerRoom)));
            // The directory may name another core as the better host. A request that was already
            // sent on carries placed and skips this, so a client is not passed around in circles.
            // If the redirect fails, the room is made here.
            auto target = config_.directory->Place(config_.coreId, seats, config_.placementMargin);
            if (target && Redirect(c, MessageType::CreateRoom, *target, "")) return;
        }
        // The Find above may be out of date by now, as another core can take the name in between.
        // This claim decides who gets it.
        if (!config_.directory->Reserve(m.name, config_.coreId)) {
            Refuse(c, MessageType::CreateRoom, RoomError::RoomExists,
                   "a room named '" + m.name + "' exists");
            return;
        }
    }
    if (rooms_.size() >= config_.limits.maxRooms) {
        Refuse(c, MessageType::CreateRoom, RoomError::LimitReached,
               "this server holds its most rooms (" + std::to_string(config_.limits.maxRooms) +
                   ")");
        return;
    }
    // Values over the limits are lowered rather than refused, so the room may differ from what was
    // asked for. The creator sees the real values in JoinedRoom.
    ClampOptions(c, m.name, m.options);
    auto room = std::make_unique<Room>(&config_.replayRules);
    room->id = nextRoomId_++;
    // Ids skip 0 when the counter wraps, so 0 stays free to mean no room, as kept match results
    // use it.
    if (nextRoomId_ == 0) nextRoomId_ = 1;
    // A separate count of creation order. Ids can wrap, so they could not tell which room is the
    // oldest for random joins.
    room->order = nextRoomOrder_++;
    room->name = m.name;
    // Only a core that can sign results follows matches. Without a tally, RemoteCall skips the
    // whole evaluation.
    if (config_.matchResults) {
        room->tally = std::make_unique<MatchTally>();
        room->matchId = MatchResultSigner::NewMatchId();
    }
    room->password = PasswordDigest::Of(m.options.password);
    room->options = std::move(m.options);
    // The clear text goes no further than this.
    std::fill(room->options.password.begin(), room->options.password.end(), '\0');
    room->options.password.clear();
    // Taken before the pointer moves into the map. The Room itself stays where it is on the heap,
    // which keeps this reference and the room pointers in connections valid.
    Room& r = *room;
    rooms_.emplace(r.name, std::move(room));
    stats_.rooms = rooms_.size();
    // A room another core sent here has arrived: its claim on this core gives way to the room.
    if (m.placed && config_.directory) config_.directory->Settle(config_.coreId, PlacementLoad());
    Log(LogLevel::Info, Describe(c) + " created room '" + r.name + "'");
    // The creator gets CreatedRoom first and then, through AddMember, the same JoinedRoom sequence
    // as any other joiner.
    SendTo(c.id, msg::CreatedRoom{});
    AddMember(c, r);
}

void RoomCore::Handle(Connection& c, msg::JoinRoom& m) {
    auto refuse = [&](RoomError error, std::string text) {
        Refuse(c, MessageType::JoinRoom, error, std::move(text));
    };
    // The password comes before the checks for closed and full, so only someone who may enter
    // learns how the room stands.
    if (c.room != nullptr) return refuse(RoomError::AlreadyInRoom, "already in a room");
    if (std::string problem = RoomNameProblem(m.name); !problem.empty())
        return refuse(RoomError::InvalidRequest, "the room name " + problem);
    // A room hosted here wins over the directory. Only when it is missing locally is the client
    // sent on, and never to this same core: a listing that still names it ends in RoomNotFound.
    auto it = rooms_.find(m.name);
    if (it == rooms_.end() && config_.directory) {
        auto elsewhere = config_.directory->Find(m.name);
        if (elsewhere && elsewhere->core != config_.coreId &&
            Redirect(c, MessageType::JoinRoom, elsewhere->core, m.name))
            return;
    }
    if (it == rooms_.end()) return refuse(RoomError::RoomNotFound, "no room '" + m.name + "'");
    Room& room = *it->second;
    // An invitation ticket to this very room stands in for its password.
    if (!room.password.Empty() && !config_.invitations->Verify(m.password, room.id, room.name, clock_())) {
        // Tested before the comparison, so while the tries are used up even the right password is
        // refused. A valid invitation never gets this far.
        if (!PasswordTriesLeft(c, m.name))
            return refuse(RoomError::LimitReached,
                          "too many wrong passwords for '" + m.name + "': try again in a minute");
        // The password field carries either a password or an invitation. If it fails as both, its
        // form decides only the wording of the refusal; the try counts either way.
        if (!room.password.Matches(m.password)) {
            CountWrongPassword(c, m.name);
            return refuse(RoomError::WrongPassword,
                          InvitationSigner::LooksLikeTicket(m.password)
                              ? "the invitation to '" + m.name + "' has expired or is not for this room"
                              : "wrong password for '" + m.name + "'");
        }
    }
    if (!room.options.isOpen || room.nextActor > kMaxActorNumber)
        return refuse(RoomError::RoomClosed, "room '" + m.name + "' is closed");
    if (room.replayIncomplete)
        return refuse(RoomError::RoomClosed,
                      "room '" + m.name + "' is closed to joiners: its replay went over budget");
    if (static_cast<int>(Seated(room)) >= room.options.maxPlayers)
        return refuse(RoomError::RoomFull, "room '" + m.name + "' is full");
    AddMember(c, room);
}

void RoomCore::Handle(Connection& c, msg::CheckPassword& m) {
    // The same checks as a join by name, in the same order, so the answer tells what a join
    // would meet; the password itself never leaves the server.
    msg::PasswordChecked answer;
    answer.name = m.name;
    if (!PasswordTriesLeft(c, m.name)) {
        // Guessing: no comparison until the window has moved on.
        answer.result = RoomError::LimitReached;
        SendTo(c.id, answer);
        return;
    }
    auto it = rooms_.find(m.name);
    std::optional<DirectoryListing> elsewhere;
    if (it == rooms_.end() && config_.directory) elsewhere = config_.directory->Find(m.name);
    if (elsewhere && !elsewhere->info.removed) {
        // Another core hosts the room: its listing tells, and its digest when the directory
        // keeps it; a directory without digests cannot check here (the join will).
        const platform::RoomInfo& info = elsewhere->info;
        // The listing says there is a password but brings no digest, so the question cannot be
        // answered from here. InvalidRequest is reported instead of a guess, and no try is
        // counted.
        if (info.hasPassword && elsewhere->password.Empty())
            answer.result = RoomError::InvalidRequest;
        else if (info.hasPassword && !elsewhere->password.Matches(m.password))
            answer.result = RoomError::WrongPassword;
        else if (!info.isOpen)
            answer.result = RoomError::RoomClosed;
        else if (info.playerCount >= info.maxPlayers)
            answer.result = RoomError::RoomFull;
    } else if (it == rooms_.end()) {
        answer.result = RoomError::RoomNotFound;
    } else {
        const Room& room = *it->second;
        if (!room.password.Empty() && !room.password.Matches(m.password))
            answer.result = RoomError::WrongPassword;
        else if (!room.options.isOpen || room.nextActor > kMaxActorNumber)
            answer.result = RoomError::RoomClosed;
        else if (static_cast<int>(room.members.size()) >= room.options.maxPlayers)
            answer.result = RoomError::RoomFull;
    }
    // Counted in the same window as failed joins, so the two ways of trying a password share one
    // allowance.
    if (answer.result == RoomError::WrongPassword) {
        CountWrongPassword(c, m.name);
        Log(LogLevel::Info, Describe(c) + " gave a wrong password for '" + m.name + "'");
    }
    SendTo(c.id, answer);
}

// Tells whether the player may try another password for this room. Tries are kept by user id, not
// by connection, so connecting again does not reset them. A limit of zero or less switches the
// count off.
bool RoomCore::PasswordTriesLeft(Connection& c, const std::string& name) {
    const int allowed = config_.limits.wrongPasswordsPerWindow;
    if (allowed <= 0) return true;
    auto player = wrongPasswords_.find(c.userId);
    if (player == wrongPasswords_.end()) return true;
    auto& rooms = player->second.byRoom;
    auto it = rooms.find(name);
    if (it == rooms.end()) return true;
    // Everything at or before this time is out of the window. With a window of 60000 and the clock
    // at 100000, a try at 40000 is forgotten and one at 40001 still counts.
    const std::int64_t since = clock_() - config_.limits.passwordWindowMs;
    auto& times = it->second;
    while (!times.empty() && times.front() <= since) times.pop_front();
    // A list that has run empty is erased at once. CountWrongPassword relies on this, because it
    // calls back() on every stored list.
    if (times.empty()) {
        rooms.erase(it);
        if (rooms.empty()) wrongPasswords_.erase(player);
        return true;
    }
    return static_cast<int>(times.size()) < allowed;
}

// Records one failed try. Both levels of the table are bounded before a new key goes in, so
// neither many players nor many room names can make it grow without end.
void RoomCore::CountWrongPassword(Connection& c, const std::string& name) {
    if (config_.limits.wrongPasswordsPerWindow <= 0) return;
    const std::int64_t now = clock_();
    const std::int64_t since = now - config_.limits.passwordWindowMs;
    // Bounded: players whose tries are all out of the window are forgotten first, then the one
    // whose last try is the oldest.
    if (wrongPasswords_.size() >= std::max<std::size_t>(1, config_.limits.passwordPlayersTracked) &&
        !wrongPasswords_.contains(c.userId)) {
        std::erase_if(wrongPasswords_, [since](const auto& entry) { return entry.second.last <= since; });
        // If forgetting the expired players made no space, exactly one is evicted, which is enough
        // for the single new entry.
        if (wrongPasswords_.size() >= std::max<std::size_t>(1, config_.limits.passwordPlayersTracked)) {
            auto oldest = std::min_element(wrongPasswords_.begin(), wrongPasswords_.end(),
                                           [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
            wrongPasswords_.erase(oldest);
        }
    }
    WrongPasswords& mine = wrongPasswords_[c.userId];
    mine.last = now;
    // Tries at many rooms: forget the rooms whose tries are all out of the window, then the one
    // tried longest ago.
    constexpr std::size_t kRoomsTracked = 64;
    if (mine.byRoom.size() >= kRoomsTracked && !mine.byRoom.contains(name)) {
        std::erase_if(mine.byRoom, [since](const auto& entry) { return entry.second.back() <= since; });
        if (mine.byRoom.size() >= kRoomsTracked) {
            auto oldest = std::min_element(mine.byRoom.begin(), mine.byRoom.end(), [](const auto& a, const auto& b) {
                return a.second.back() < b.second.back();
            });
            mine.byRoom.erase(oldest);
        }
    }
    auto& times = mine.byRoom[name];
    // Appended at the end, so each list is sorted by time: the front is the oldest try and the
    // back the newest. Only as many as the limit are kept, because more would not change the
    // answer of PasswordTriesLeft.
    times.push_back(now);
    while (static_cast<int>(times.size()) > config_.limits.wrongPasswordsPerWindow) times.pop_front();
}

void RoomCore::Handle(Connection& c, msg::JoinRandomRoom&) {
    if (c.room != nullptr) {
        Refuse(c, MessageType::JoinRandomRoom, RoomError::AlreadyInRoom, "already in a room");
        return;
    }
    // The oldest matching room first, so that rooms fill up before new ones start.
    Room* best = nullptr;
    if (config_.directory) {
        // The directory picks the oldest joinable room across all cores. If another core hosts it,
        // the client goes there with the room's name, so that it can join it by name.
        auto oldest = config_.directory->OldestJoinable();
        if (oldest && oldest->core != config_.coreId &&
            Redirect(c, MessageType::JoinRandomRoom, oldest->core, oldest->info.name))
            return;
        if (oldest) {
            auto it = rooms_.find(oldest->info.name);
            // Checked again against the room itself, because the listing may be older than the
            // room's present state.
            if (it != rooms_.end() && JoinableAtRandom(*it->second)) best = it->second.get();
        }
    } else {
        for (auto& [name, room] : rooms_) {
            // Without a directory the map is searched. Its order says nothing about age, so the
            // lowest creation number among the joinable rooms wins.
            if (JoinableAtRandom(*room) && (best == nullptr || room->order < best->order))
                best = room.get();
        }
    }
    if (best == nullptr) {
        Refuse(c, MessageType::JoinRandomRoom, RoomError::NoMatchFound, "no open room with space");
        return;
    }
    AddMember(c, *best);
}

// A deliberate leave gives the seat up at once; unlike in OnDisconnected, no seat is kept.
// LeftRoom is sent after the removal, when the player is already out of the member list and free
// to join elsewhere.
void RoomCore::Handle(Connection& c, msg::LeaveRoom&) {
    if (c.room == nullptr) {
        Refuse(c, MessageType::LeaveRoom, RoomError::InvalidRequest, "not in a room");
        return;
    }
    ConnectionId id = c.id;
    RemoveMember(c);
    SendTo(id, msg::LeftRoom{});
}

// The picture of a room as one player may see it. User ids are blank unless the room publishes
// them, except for the viewer's own.
platform::CurrentRoom RoomCore::StateFor(const Room& room, std::int32_t viewer) const {
    platform::CurrentRoom state;
    state.name = room.name;
    state.maxPlayers = room.options.maxPlayers;
    state.isOpen = room.options.isOpen;
    state.isVisible = room.options.isVisible;
    state.hasPassword = !room.password.Empty();
    state.customProperties = room.options.customProperties;
    for (const Member& m : room.members) {
        auto it = connections_.find(m.connection);
        if (it == connections_.end()) continue;
        const Connection& c = it->second;
        bool showId = room.options.publishUserId || m.actor == viewer;
        state.players.push_back({m.actor, c.nickname, showId ? c.userId : std::string()});
    }
    // Away players still hold their seats, so they appear among the players as well, and
    // awayActors marks which ones they are.
    for (const AwaySeat& a : room.away) {
        bool showId = room.options.publishUserId || a.actor == viewer;
        state.players.push_back({a.actor, a.nickname, showId ? a.userId : std::string()});
        state.awayActors.push_back(a.actor);
    }
    // Members and away seats were added one group after the other; sorting gives every viewer the
    // same order by actor number.
    std::sort(state.players.begin(), state.players.end(),
              [](const platform::PlayerInfo& x, const platform::PlayerInfo& y) { return x.actorNumber < y.actorNumber; });
    state.masterActor = room.masterActor;
    state.scene = room.scene;
    return state;
}

// Seats a player and brings it up to date. It makes no checks of its own: the callers have already
// made sure that the room takes joiners and that c is in none.
void RoomCore::AddMember(Connection& c, Room& room) {
    if (c.inLobby) {
        // Entering a room leaves the lobby; the client knows this from JoinedRoom.
        c.inLobby = false;
        lobby_.erase(c.id);
    }
    // A number is never handed out twice in a room, so late messages and cached calls of someone
    // who left cannot be taken for a newcomer's.
    std::int32_t actor = room.nextActor++;
    room.members.push_back({actor, c.id, NewSeatKey()});
    // The room was waiting for its removal. The counter goes down together with the timestamp,
    // since Tick relies on the two agreeing.
    if (room.emptySince) {
        room.emptySince.reset();
        --emptyRoomsWaiting_;
    }
    // 0 means that the room has no master, as when it is new or was empty, so the first to enter
    // becomes master.
    if (room.masterActor == 0) room.masterActor = actor;
    c.room = &room;
    c.actor = actor;

    // The state comes first, because the replayed objects and calls that follow only make sense to
    // a client that is in the room.
    SendTo(c.id, msg::JoinedRoom{room.id, actor, StateFor(room, actor)});
    for (const ReplayEntry& entry : room.cache.InOrder())
        Send(c.id, entry.bytes, Channel::Reliable);
    // After the replay: the joiner also learns there that it has caught up.
    SendTo(c.id, msg::SeatKey{room.id, room.members.back().seatKey});

    msg::PlayerEntered entered{{actor, c.nickname, room.options.publishUserId ? c.userId : ""}};
    // The joiner is left out: it already found itself in the player list of JoinedRoom.
    SendToRoom(room, Pack(entered), Channel::Reliable, actor);
    PublishListing(room);
    PublishLoad();
}

// Takes a player out for good and cleans up after it. The room itself may be gone when this
// returns. The entry of c must still be in connections_, because released cache entries are
// credited to it.
void RoomCore::RemoveMember(Connection& c) {
    Room& room = *c.room;
    std::int32_t actor = c.actor;
    c.room = nullptr;
    c.actor = 0;
    std::erase_if(room.members, [&](const Member& m) { return m.actor == actor; });

    if (room.options.cleanupCacheOnLeave) {
        // The ids are collected before the objects are erased, since both the cache filter and the
        // Destroyed messages need them afterwards.
        std::vector<std::int32_t> gone;
        for (const Object& o : room.objects)
            if (o.owner == actor) gone.push_back(o.viewId);
        std::erase_if(room.objects, [&](const Object& o) { return o.owner == actor; });
        // The leaver's calls go, and so does every call on the leaver's objects.
        EraseCacheWhere(room, [&](const ReplayEntry& e) {
            return e.sender == actor || std::find(gone.begin(), gone.end(), e.viewId) != gone.end();
        });
        for (std::int32_t viewId : gone)
            SendToRoom(room, Pack(msg::Destroyed{viewId}), Channel::Reliable, 0);
    }
    // The first member still in the list takes over, or nobody in an empty room. This comes before
    // PlayerLeft, which tells the others who the master is now.
    if (room.masterActor == actor)
        room.masterActor = room.members.empty() ? 0 : room.members.front().actor;
    SendToRoom(room, Pack(msg::PlayerLeft{actor, room.masterActor}), Channel::Reliable, 0);

    if (room.members.empty()) {
        // Nobody is left to run the away players' objects or to meet them again.
        DropAwaySeats(room);
        // With no time to live, the room goes now. RemoveRoom destroys it and publishes the
        // changes itself, so returning here is essential: room would be dangling below.
        if (room.options.emptyRoomTtlMs == 0) {
            RemoveRoom(room);
            return;
        }
        // The time is noted, and Tick removes the room once emptyRoomTtlMs has passed, unless
        // AddMember clears it first.
        room.emptySince = clock_();
        ++emptyRoomsWaiting_;
    }
    PublishListing(room);
    PublishLoad();
}

// Deletes a room and everything accounted to it. The reference passed in is dead when this
// returns, and so is any pointer to the room.
void RoomCore::RemoveRoom(Room& room) {
    auto it = rooms_.find(room.name);
    if (it == rooms_.end()) return;
    for (const Member& m : room.members) {
        // Only empty rooms are removed, but stay safe if that ever changes.
        auto c = connections_.find(m.connection);
        if (c != connections_.end()) {
            c->second.room = nullptr;
            c->second.actor = 0;
            SendTo(m.connection, msg::LeftRoom{});
        }
    }
    if (room.emptySince) --emptyRoomsWaiting_;
    // Only seats that are still open were counted in openSeats_; one with a closing reason has
    // left the count already.
    for (const AwaySeat& seat : room.away)
        if (seat.closedBecause.empty()) --openSeats_;
    room.away.clear();
    room.cache.Clear([&](const ReplayEntry& e) { Release(e); });
    // Keeps the room alive past the erase. PublishListing needs its name and options, but must no
    // longer find it in rooms_, so that it announces a removal.
    std::unique_ptr<Room> owned = std::move(it->second);
    rooms_.erase(it);
    stats_.rooms = rooms_.size();
    PublishListing(*owned);
    PublishLoad();
    Log(LogLevel::Info, "room '" + owned->name + "' removed");
}

// Finds the room a request is about, or answers with a refusal and returns null. The id check
// catches requests that were meant for a room the player has meanwhile left for another.
RoomCore::Room* RoomCore::RoomOf(Connection& c, RoomId id, MessageType request) {
    if (c.room == nullptr) {
        Refuse(c, request, RoomError::InvalidRequest, "not in a room");
        return nullptr;
    }
    if (c.room->id != id) {
        Refuse(c, request, RoomError::InvalidRequest, "not in that room");
        return nullptr;
    }
    return c.room;
}

// Answers the refusal itself, so a handler just returns on false.
bool RoomCore::RequireMaster(Connection& c, Room& room, MessageType request) {
    if (room.masterActor == c.actor) return true;
    Refuse(c, request, RoomError::NotMaster, "only the master client may do this");
    return false;
}

void RoomCore::Handle(Connection& c, msg::SetRoomOpen& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::SetRoomOpen);
    if (room == nullptr || !RequireMaster(c, *room, MessageType::SetRoomOpen)) return;
    // The countdown closes the room every frame: only a change is worth telling anyone.
    if (room->options.isOpen == m.open) return;
    room->options.isOpen = m.open;
    SendToRoom(*room, Pack(msg::RoomFlags{room->options.isOpen, room->options.isVisible}),
               Channel::Reliable, 0);
    PublishListing(*room);
    // Openness changes the load: free seats count only while the room is open. Visibility has no
    // part in it, so SetRoomVisible publishes just the listing.
    PublishLoad();
}

void RoomCore::Handle(Connection& c, msg::SetRoomVisible& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::SetRoomVisible);
    if (room == nullptr || !RequireMaster(c, *room, MessageType::SetRoomVisible)) return;
    if (room->options.isVisible == m.visible) return;
    room->options.isVisible = m.visible;
    SendToRoom(*room, Pack(msg::RoomFlags{room->options.isOpen, room->options.isVisible}),
               Channel::Reliable, 0);
    PublishListing(*room);
}

void RoomCore::Handle(Connection& c, msg::SetRoomProperties& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::SetRoomProperties);
    if (room == nullptr || !RequireMaster(c, *room, MessageType::SetRoomProperties)) return;
    platform::Properties& props = room->options.customProperties;
    // New keys are counted before anything is written, so a request over the limit is refused
    // whole. Of two keys where one exists already, only the other adds to the count.
    std::size_t added = 0;
    for (auto& [key, value] : m.changed)
        if (props.count(key) == 0) ++added;
    if (props.size() + added > kMaxProperties) {
        Refuse(c, MessageType::SetRoomProperties, RoomError::InvalidRequest,
               "more than " + std::to_string(kMaxProperties) + " properties");
        return;
    }
    platform::Properties changed;
    bool listedChanged = false;
    for (auto& [key, value] : m.changed) {
        auto it = props.find(key);
        // Values that stay the same are dropped, so the others get only real changes, and no
        // message at all if nothing is left.
        if (it != props.end() && it->second == value) continue;
        props[key] = value;
        const auto& listed = room->options.lobbyProperties;
        if (std::find(listed.begin(), listed.end(), key) != listed.end()) listedChanged = true;
        changed.emplace(key, value);
    }
    if (changed.empty()) return;
    SendToRoom(*room, Pack(msg::RoomPropertiesChanged{std::move(changed)}), Channel::Reliable, 0);
    // The lobby sees only the properties in lobbyProperties, so other changes do not trigger an
    // update there.
    if (listedChanged) PublishListing(*room);
}

void RoomCore::Handle(Connection& c, msg::LoadScene& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::LoadScene);
    if (room == nullptr || !RequireMaster(c, *room, MessageType::LoadScene)) return;
    // Stored before the name is moved into the message below, because StateFor gives it to
    // everyone who joins later.
    room->scene = m.scene;
    // The master loads the scene itself; everybody else follows.
    SendToRoom(*room, Pack(msg::SceneChanged{std::move(m.scene)}), Channel::Reliable, c.actor);
}

// Networked objects, calls and states ------------------------------------------------------------

void RoomCore::Handle(Connection& c, msg::Instantiate& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::Instantiate);
    if (room == nullptr) return;
    std::int32_t viewId = m.info.viewId;
    // A player may only use ids from its own range, and an id divisible by kViewIdsPerActor is
    // turned down as well. This lets clients choose ids on their own without clashing.
    if (ActorOfViewId(viewId) != c.actor || viewId % kViewIdsPerActor == 0) {
        Refuse(c, MessageType::Instantiate, RoomError::InvalidRequest,
               "view id " + std::to_string(viewId) + " is not one of actor " +
                   std::to_string(c.actor) + "'s");
        return;
    }
    auto live = std::find_if(room->objects.begin(), room->objects.end(),
                             [&](const Object& o) { return o.viewId == viewId; });
    if (live != room->objects.end()) {
        Refuse(c, MessageType::Instantiate, RoomError::InvalidRequest,
               "view id " + std::to_string(viewId) + " is in use");
        return;
    }
    // The owner is set by the server, whatever the client wrote, because Destroy and Sync decide
    // by it.
    m.info.ownerActor = c.actor;
    SharedBytes bytes = Pack(msg::Instantiated{std::move(m.info)});
    if (!bytes) return;
    // An object nobody could replay would leave joiners without it: it is not made at all.
    if (!TakeBudget(c, *room, ReplayCache::CostOf(*bytes), MessageType::Instantiate)) return;
    // Only reached with the budget taken. From here the live object and its replay entry exist
    // together until Destroy or the owner's leaving removes both.
    room->objects.push_back({viewId, c.actor});
    room->cache.AddObject(ReplayEntry{true, c.actor, viewId, c.id, bytes, 0, {}});
    ++stats_.cacheEntries;
    SendToRoom(*room, bytes, Channel::Reliable, c.actor);
}

void RoomCore::Handle(Connection& c, msg::Destroy& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::Destroy);
    if (room == nullptr) return;
    auto it = std::find_if(room->objects.begin(), room->objects.end(),
                           [&](const Object& o) { return o.viewId == m.viewId; });
    if (it == room->objects.end()) {
        Refuse(c, MessageType::Destroy, RoomError::InvalidRequest,
               "no object with view id " + std::to_string(m.viewId));
        return;
    }
    // The master may destroy objects of others, so that the room can be tidied when their owner
    // does not do it.
    if (it->owner != c.actor && room->masterActor != c.actor) {
        Refuse(c, MessageType::Destroy, RoomError::InvalidRequest,
               "view id " + std::to_string(m.viewId) + " belongs to another actor");
        return;
    }
    // The iterator and the object are gone after this, so the steps below work from the view id in
    // the message.
    room->objects.erase(it);
    // A late joiner should neither create the object nor receive calls meant for it.
    EraseCacheWhere(*room, [&](const ReplayEntry& e) { return e.viewId == m.viewId; });
    SendToRoom(*room, Pack(msg::Destroyed{m.viewId}), Channel::Reliable, c.actor);
}

void RoomCore::Handle(Connection& c, msg::RemoteCall& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::RemoteCall);
    if (room == nullptr) return;
    platform::Delivery delivery = m.call.delivery;
    std::int32_t viewId = m.call.viewId;
    // Set by the server, so receivers can rely on who made the call.
    m.call.senderActor = c.actor;
    // Moved into the outgoing message and back: the arguments are not copied.
    msg::RemoteCallFrom from{std::move(m.call)};
    SharedBytes bytes = Pack(from);
    // Needed back because the name and arguments are used again below, for the replay plan and for
    // the tally.
    m.call = std::move(from.call);
    if (!bytes) return;
    if (Buffered(delivery)) {
        // A call on an object that no longer exists has nothing to act on for a late joiner.
        bool objectView = ActorOfViewId(viewId) != 0;
        bool live = std::any_of(room->objects.begin(), room->objects.end(),
                                [&](const Object& o) { return o.viewId == viewId; });
        if (!objectView || live) {
            // The plan says what keeping this call costs and whether it replaces an earlier entry.
            // It is made before the budget is asked, so a refusal leaves the cache as it was.
            ReplayCache::Plan plan = room->cache.PlanCall(viewId, m.call.name, m.call.args, *bytes);
            // The players in the room get the call either way; only its replay is at stake.
            if (TakeBudget(c, *room, plan.cost, MessageType::RemoteCall)) {
                // Read before the plan is moved into AddCall. The entry it replaces goes back
                // through Release, which also lowers the entry count again.
                if (plan.replaces != nullptr) ++stats_.replacedCalls;
                ++stats_.cacheEntries;
                room->cache.AddCall(std::move(plan), ReplayEntry{false, c.actor, viewId, c.id, bytes, 0, {}},
                                    [&](const ReplayEntry& e) { Release(e); });
            }
        }
    }
    // With AllBufferedViaServer the caller gets its own call back, in the same order as everyone
    // else; 0 excludes nobody. With the other kinds the caller is left out.
    std::int32_t except = delivery == platform::Delivery::AllBufferedViaServer ? 0 : c.actor;
    SendToRoom(*room, bytes, Channel::Reliable, except);
    // Comes after the relay, so the call that ends a match is queued ahead of the MatchResult it
    // causes.
    if (room->tally && MatchTally::Watches(m.call.name)) TallyCall(*room, c.actor, m.call);
}

// Feeds one call to the room's match tally and, when that ends the match, signs a result for each
// standing. Players who are present get theirs at once, away ones have it kept for their next
// login.
void RoomCore::TallyCall(Room& room, std::int32_t sender, const platform::RemoteCall& call) {
    // The tally gets a view of the room's seats instead of the room itself. Away players count as
    // seated, so a short absence does not take them out of the match. An unknown view has owner 0.
    MatchTally::Seats seats;
    seats.master = room.masterActor;
    seats.ownerOf = [&room](std::int32_t view) {
        for (const Object& o : room.objects)
            if (o.viewId == view) return o.owner;
        return std::int32_t{0};
    };
    seats.isAway = [&room](std::int32_t actor) { return IsAway(room, actor); };
    for (const Member& m : room.members) seats.seated.push_back(m.actor);
    for (const AwaySeat& a : room.away) seats.seated.push_back(a.actor);
    if (!room.tally->OnCall(call, sender, seats)) return;
    const MatchOutcome& outcome = room.tally->outcome();
    std::string summary;
    for (const MatchStanding& s : outcome.standings) {
        // Builds a log text such as "actor 2 3 won (first), actor 5 1 won".
        summary += (summary.empty() ? "" : ", ") + std::string("actor ") + std::to_string(s.actor) + " " +
                   std::to_string(s.wins) + " won" + (s.place == 1 ? " (first)" : "");
        const auto member = std::find_if(room.members.begin(), room.members.end(),
                                         [&](const Member& m) { return m.actor == s.actor; });
        if (member == room.members.end()) {
            // Away: kept for the player's next login, as long as the backend would take it.
            const auto seat = std::find_if(room.away.begin(), room.away.end(),
                                           [&](const AwaySeat& a) { return a.actor == s.actor; });
            // Neither here nor away means that the player gave up its seat, so there is nobody to
            // keep the result for.
            if (seat == room.away.end() || seat->userId.empty()) continue;
            const std::int64_t now = clock_();
            // The shorter of the two times wins: a result kept for longer than its signature is
            // valid would be of no use.
            const std::int64_t ttl = std::min(config_.limits.keptMatchResultTtlMs, config_.matchResults->TtlMs());
            const std::size_t pushedOut = keptResults_->Keep(
                seat->userId, room.matchId,
                config_.matchResults->Sign({room.matchId, room.name, seat->userId, s, outcome.players}), ttl, now);
            ++stats_.keptResults;
            if (pushedOut > 0)
                Log(LogLevel::Warning, std::to_string(pushedOut) +
                                           " kept match results of absent players were dropped to make room");
            continue;
        }
        const auto conn = connections_.find(member->connection);
        if (conn == connections_.end() || conn->second.userId.empty()) continue;
        MatchResultFacts facts{room.matchId, room.name, conn->second.userId, s, outcome.players};
        platform::SignedMatchResult signedResult = config_.matchResults->Sign(facts);
        SendTo(member->connection, msg::MatchResult{room.id, std::move(signedResult.payload),
                                                    std::move(signedResult.signature)});
    }
    Log(LogLevel::Info, "room \"" + room.name + "\": match " + room.matchId + " over after " +
                            std::to_string(outcome.rounds) + " rounds, " + std::to_string(outcome.players) +
                            " players: " + (summary.empty() ? "no fighters" : summary));
}

// Any member may ask, not just the master. The ticket is bound to the room's id and name, so it
// does not open a later room that takes the same name.
void RoomCore::Handle(Connection& c, msg::RequestInvitation& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::RequestInvitation);
    if (room == nullptr) return;
    SendTo(c.id, msg::InvitationTicket{room->name, config_.invitations->Issue(room->id, room->name, clock_())});
}

void RoomCore::Handle(Connection& c, msg::Sync& m) {
    // States are unreliable and frequent: mismatches (a state that overtook a leave or a destroy)
    // are normal, so they are counted, not answered.
    Room* room = c.room;
    if (room == nullptr || room->id != m.roomId) {
        ++stats_.ignoredSyncs;
        return;
    }
    bool allowed = false;
    Object* object = nullptr;
    // Views without an owning actor are driven by the master alone. object stays null for them, so
    // no last state is stored.
    if (ActorOfViewId(m.viewId) == 0) {
        allowed = room->masterActor == c.actor;
    } else {
        // The master runs the objects of away players.
        bool master = room->masterActor == c.actor;
        auto it = std::find_if(room->objects.begin(), room->objects.end(), [&](const Object& o) {
            // The owner may always send. The master may do so only while the owner is away, so two
            // clients never drive one object at the same time.
            return o.viewId == m.viewId && (o.owner == c.actor || (master && IsAway(*room, o.owner)));
        });
        allowed = it != room->objects.end();
        if (allowed) object = &*it;
    }
    if (!allowed) {
        ++stats_.ignoredSyncs;
        return;
    }
    SharedBytes bytes = Pack(msg::SyncFrom{room->id, m.viewId, c.actor, std::move(m.state)});
    if (!bytes) return;
    // Kept (shared, not copied) so a player coming back finds its objects where they are now.
    if (object) object->lastState = bytes;
    SendToRoom(*room, bytes, Channel::Unreliable, c.actor);
}

// Charges the cost of a replay entry to the room, the player and the server, or to none of them.
// On success the caller must store an entry of that cost, which Release later gives back. On
// failure the client has already been told.
bool RoomCore::TakeBudget(Connection& c, Room& room, std::size_t cost, MessageType request) {
    const RoomLimits& limits = config_.limits;
    const char* over = nullptr;
    // With a room limit of 1000 and 900 in use, a cost of 150 is refused. The shared budget is
    // asked last because TryTake already takes the bytes; a later refusal would have to return
    // them.
    if (room.cache.MemoryBytes() + cost > limits.cacheBytesPerRoom)
        over = "the room's replay budget";
    else if (c.cacheBytes + cost > limits.cacheBytesPerClient)
        over = "this player's replay budget";
    else if (!budget_->TryTake(cost))
        over = "the server's replay budget";
    if (over == nullptr) {
        c.cacheBytes += cost;
        stats_.cacheBytes += cost;
        return true;
    }
    ++stats_.uncachedCalls;
    // From now on a joiner would miss part of the replay, so the room is closed to newcomers.
    // Logged and published on the first occasion only.
    if (!room.replayIncomplete) {
        room.replayIncomplete = true;
        Log(LogLevel::Warning, "room '" + room.name + "': " + over +
                                   " is spent; the room takes no more joiners");
        PublishListing(room);
    }
    std::string what = request == MessageType::Instantiate ? "object not created"
                                                           : "call delivered but not kept";
    // The refusal goes out every time; the log line once per connection.
    ++stats_.refusedRequests;
    if (!c.budgetRefusalLogged) {
        c.budgetRefusalLogged = true;
        Log(LogLevel::Warning, Describe(c) + " is over " + over + " (" + what + ")");
    }
    SendTo(c.id, msg::Refused{request, RoomError::LimitReached, std::string(over) + " is spent: " + what});
    return false;
}

// The counterpart of TakeBudget, run for every entry that leaves a cache. Skipping it anywhere
// would use up the budgets for good.
void RoomCore::Release(const ReplayEntry& entry) {
    budget_->Give(entry.cost);
    // The min stops the unsigned total at zero: with 40 left and a cost of 60 it becomes 0 instead
    // of wrapping around.
    stats_.cacheBytes -= std::min(stats_.cacheBytes, entry.cost);
    if (stats_.cacheEntries > 0) --stats_.cacheEntries;
    // The player who caused the entry may have left by now; its account went with the connection.
    auto it = connections_.find(entry.connection);
    if (it != connections_.end())
        it->second.cacheBytes -= std::min(it->second.cacheBytes, entry.cost);
}

void RoomCore::EraseCacheWhere(Room& room, const std::function<bool(const ReplayEntry&)>& match) {
    room.cache.EraseWhere(match, [&](const ReplayEntry& e) { Release(e); });
}

// Lowers options to this server's limits and logs what changed, for example " maxPlayers 50->16".
// The creator is not refused, so a client that asks for too much still gets its room.
void RoomCore::ClampOptions(const Connection& c, const std::string& name,
                            platform::RoomOptions& options) {
    const RoomLimits& limits = config_.limits;
    std::string clamped;
    if (options.maxPlayers > limits.maxPlayersPerRoom) {
        clamped += " maxPlayers " + std::to_string(options.maxPlayers) + "->" +
                   std::to_string(limits.maxPlayersPerRoom);
        options.maxPlayers = limits.maxPlayersPerRoom;
    }
    if (options.emptyRoomTtlMs > limits.maxEmptyRoomTtlMs) {
        clamped += " emptyRoomTtlMs " + std::to_string(options.emptyRoomTtlMs) + "->" +
                   std::to_string(limits.maxEmptyRoomTtlMs);
        options.emptyRoomTtlMs = limits.maxEmptyRoomTtlMs;
    }
    if (options.playerTtlMs > limits.maxPlayerTtlMs) {
        clamped += " playerTtlMs " + std::to_string(options.playerTtlMs) + "->" +
                   std::to_string(limits.maxPlayerTtlMs);
        options.playerTtlMs = limits.maxPlayerTtlMs;
    }
    if (!options.cleanupCacheOnLeave && !limits.allowKeepingCacheOnLeave) {
        clamped += " cleanupCacheOnLeave false->true";
        options.cleanupCacheOnLeave = true;
    }
    if (clamped.empty()) return;
    ++stats_.clampedOptions;
    Log(LogLevel::Info, Describe(c) + ": room '" + name + "' options clamped:" + clamped);
}

// Sending ----------------------------------------------------------------------------------------

template <class M>
SharedBytes RoomCore::Pack(const M& message) {
    // The bytes are shared, so one encoding serves every receiver in a room or lobby without
    // copies.
    auto bytes = std::make_shared<Bytes>();
    WireError error = EncodeMessage(message, *bytes);
    if (error != WireError::None) {
        // Everything the core sends comes from checked input, so this is a fault of the core.
        Log(LogLevel::Error, "could not encode " + std::string(ToString(M::kType)) + ": " +
                                 std::string(ToString(error)));
        // Send skips a null packet, so a failed encoding costs one message and nothing else.
        // Handlers that also store the bytes test for null themselves.
        return nullptr;
    }
    return bytes;
}

// The channel follows from the message type, so single sends cannot pick a wrong one. Send and
// SendToRoom take it from the caller because they get bytes that are already encoded.
template <class M>
void RoomCore::SendTo(ConnectionId to, const M& message) {
    Send(to, Pack(message), ChannelOf(M::kType));
}

// Only queues; nothing reaches the network before TakeOutputs. Handlers can therefore send in the
// middle of a change without being called back.
void RoomCore::Send(ConnectionId to, const SharedBytes& bytes, Channel channel) {
    if (!bytes) return;
    ++stats_.packetsOut;
    stats_.bytesOut += bytes->size();
    outputs_.push_back(Output{to, bytes, channel, CloseReason::None});
}

// Away players have no connection and are not among the members, so they get nothing here. An
// exceptActor of 0 leaves nobody out, because 0 stands for no actor.
void RoomCore::SendToRoom(const Room& room, const SharedBytes& bytes, Channel channel,
                          std::int32_t exceptActor) {
    for (const Member& m : room.members)
        if (m.actor != exceptActor) Send(m.connection, bytes, channel);
}

// The standard answer to a request that is turned down: counted, logged and sent back with the
// request's type. It leaves the connection open; callers who want it closed do that themselves.
void RoomCore::Refuse(Connection& c, MessageType request, RoomError error, std::string message) {
    ++stats_.refusedRequests;
    Log(LogLevel::Info, "refused " + std::string(ToString(request)) + " from " + Describe(c) +
                            ": " + std::string(platform::ToString(error)) + " (" + message + ")");
    // Shortened only after logging, so the log keeps the full text while the packet stays within
    // its limit.
    if (message.size() > kMaxMessageTextBytes) message.resize(kMaxMessageTextBytes);
    SendTo(c.id, msg::Refused{request, error, std::move(message)});
}

void RoomCore::Log(LogLevel level, std::string line) const {
    if (log_) log_(level, "room: " + line);
}

// Names a connection for the log. The nickname appears only after login, because before that
// nobody has confirmed who is using it.
std::string RoomCore::Describe(const Connection& c) const {
    std::string text = "connection " + std::to_string(c.id);
    if (c.loggedIn) text += " '" + c.nickname + "'";
    if (c.room != nullptr)
        text += " (actor " + std::to_string(c.actor) + " in '" + c.room->name + "')";
    return text;
}

// The kept-seat messages are sent from room_seats.cpp.
template SharedBytes RoomCore::Pack(const msg::PlayerAway&);
template SharedBytes RoomCore::Pack(const msg::PlayerBack&);
template SharedBytes RoomCore::Pack(const msg::MatchResult&);
// The template bodies exist only in this file, so each type that another source file sends needs
// its own line here, or the program does not link.
template void RoomCore::SendTo(ConnectionId, const msg::JoinedRoom&);
template void RoomCore::SendTo(ConnectionId, const msg::SeatKey&);

}  // namespace vantrel::room
