/*
 * Answers the local cores' questions about rooms and cores from an in-memory copy of two
 * PostgreSQL tables, and keeps both sides in step. Changes made here go into the copy and a write
 * queue under mutex_. The thread in Run drains that queue through RunOnce, rereads both tables and
 * rebuilds the copy, keeping the cores registered here as the copy has them. Registering,
 * reserving and looking up unknown rooms use a second connection under blockingMutex_. No method
 * holds mutex_ and blockingMutex_ together, and listeners are called after mutex_ is released,
 * from targets copied while it was held.
 */
#include "services/room/pg_room_directory.h"

#include <libpq-fe.h>

#include "services/room/pg_connection.h"

#include <algorithm>
#include <chrono>

#include "services/room/protocol.h"

namespace vantrel::room {

namespace {

// Two lowercase digits per byte, high half first: the byte 0x2F becomes "2f". Unhex accepts only
// this lowercase form.
std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

// The inverse of Hex. An odd length, an uppercase digit or any other character gives nullopt
// instead of a partial result; empty text gives an empty byte list, which DecodeListing then
// refuses as a packet without a type byte.
std::optional<Bytes> Unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

/// A listing in the protocol's own encoding (a one-room RoomList), hex for a text column.
std::string EncodeListing(const platform::RoomInfo& info) {
    Bytes bytes;
    // A listing that breaks a field rule of the protocol gives empty text, which reads back as "no
    // listing" and not as a damaged one.
    if (EncodeMessage(msg::RoomList{false, false, {info}}, bytes) != WireError::None) return {};
    return Hex(bytes);
}

// Takes the same path back: hex, then a server packet, then a RoomList holding exactly one room.
// Failure at any of these steps gives nullopt, and the callers then go on with a listing that has
// only its name and the row's other columns.
std::optional<platform::RoomInfo> DecodeListing(std::string_view text) {
    auto bytes = Unhex(text);
    if (!bytes) return std::nullopt;
    auto decoded = DecodeServerMessage(*bytes);
    if (!decoded.Ok()) return std::nullopt;
    auto* list = std::get_if<msg::RoomList>(&decoded.message);
    if (list == nullptr || list->rooms.size() != 1) return std::nullopt;
    return list->rooms[0];
}

// Milliseconds on the steady clock, which does not jump when the system time is set. The values
// mean something only inside this process, so they are not written to the database.
std::int64_t SteadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

/// How long ago a core's heartbeat was, in milliseconds, as a column.
constexpr const char* kBeatAge =
    "(extract(epoch FROM (now() - c.heartbeat)) * 1000)::bigint";

// Deleting a row of room_cores deletes that core's listings through the cascade, which is why
// Unregister and the reaping in Run touch only the one table. The reference also means a core must
// have its row before Reserve can insert a room for it. The created column numbers rooms across
// all servers and becomes DirectoryListing::order.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS room_cores (
    core text PRIMARY KEY,
    host text NOT NULL,
    port integer NOT NULL,
    load integer NOT NULL DEFAULT 0,
    heartbeat timestamptz NOT NULL DEFAULT now());
CREATE TABLE IF NOT EXISTS room_listings (
    name text PRIMARY KEY,
    core text NOT NULL REFERENCES room_cores(core) ON DELETE CASCADE,
    listing text NOT NULL DEFAULT '',
    visible boolean NOT NULL DEFAULT false,
    joinable boolean NOT NULL DEFAULT false,
    created bigserial);
)";

}  // namespace

PgRoomDirectory::PgRoomDirectory(PgRoomDirectoryConfig config) : config_(std::move(config)) {
    // The copy needs these two limits itself, because the calls that choose a core or a room are
    // answered by it without the database.
    copy_.lateAfterMs = config_.lateAfterMs;
    copy_.remoteClaimTtlMs = config_.remoteClaimMs;
}

std::shared_ptr<PgRoomDirectory> PgRoomDirectory::Open(PgRoomDirectoryConfig config,
                                                       std::string* error) {
    std::shared_ptr<PgRoomDirectory> d(new PgRoomDirectory(std::move(config)));
    // Two separate connections, so that a caller waiting in Reserve or LookUp does not share one
    // with the background thread's longer passes.
    for (auto* c : {&d->blocking_, &d->background_}) {
        *c = std::make_unique<Connection>();
        std::string why;
        if (!(*c)->Open(d->config_.address, &why)) {
            if (error) *error = "room directory: " + why;
            return nullptr;
        }
    }
    if (std::string why; !d->blocking_->RunScript(kSchema, &why)) {
        if (error) *error = "room directory: " + why;
        return nullptr;
    }
    // Started last, since Run uses the background connection and the tables at once. It captures a
    // raw pointer: a shared_ptr held by the thread would keep the directory alive and its
    // destructor, which joins the thread, would not run.
    d->thread_ = std::thread([raw = d.get()] { raw->Run(); });
    return d;
}

PgRoomDirectory::~PgRoomDirectory() {
    std::vector<std::string> own;
    {
        // The names are collected first and the lock released, because Unregister takes mutex_
        // itself and a std::mutex cannot be locked twice by one thread. A core with a Changed
        // callback is one registered here; the others came from the database.
        std::lock_guard lock(mutex_);
        for (auto& [name, core] : copy_.cores)
            if (core.changed) own.push_back(name);
    }
    for (const auto& core : own) Unregister(core);
    stop_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PgRoomDirectory::Log(LogLevel level, const std::string& line) const {
    if (config_.log) config_.log(level, "room directory: " + line);
}

// Writes the core's row and then enters it in the copy, even when the database refused the row
// (that is logged). The callback marks the core as local: RunOnce keeps cores that have one and
// replaces the rest with what the table says, so `changed` must not be empty. Registering a name
// again takes over its row with the new address and a new heartbeat.
void PgRoomDirectory::Register(const std::string& core, RoomEndpoint endpoint, Changed changed) {
    {
        std::lock_guard lock(blockingMutex_);
        std::string error;
        if (!blocking_->Exec("INSERT INTO room_cores (core, host, port) VALUES ($1, $2, $3) "
                             "ON CONFLICT (core) DO UPDATE SET host = $2, port = $3, "
                             "heartbeat = now()",
                             {core, endpoint.host, std::to_string(endpoint.port)}, &error))
            Log(LogLevel::Error, "cannot register " + core + ": " + error);
    }
    std::lock_guard lock(mutex_);
    copy_.cores[core] = DirectoryCopy::Core{std::move(endpoint), std::move(changed), 0, {}, {}};
}

void PgRoomDirectory::Unregister(const std::string& core) {
    {
        std::lock_guard lock(blockingMutex_);
        std::string error;
        // The cascade in the schema removes the core's listings together with this row.
        if (!blocking_->Exec("DELETE FROM room_cores WHERE core = $1", {core}, &error))
            Log(LogLevel::Error, "cannot remove " + core + ": " + error);
    }
    std::vector<DirectoryListing> gone;
    std::vector<Changed> targets;
    {
        std::lock_guard lock(mutex_);
        gone = copy_.DropCore(core);
        // Writes still queued for this core are dropped: its row is gone, so inserting a listing
        // for it would break the foreign key.
        std::erase_if(writes_, [&](const Write& w) { return w.core == core; });
        targets = copy_.ListenersBut(core);
    }
    for (const auto& l : gone)
        for (const auto& t : targets) t(l);
}

// Claims a room name for the whole fleet. The copy turns away names already known here without a
// query; for the others the primary key decides, so of two servers inserting the same name at once
// only one gets a row back. False means taken or that the database failed, and only the failure is
// logged.
bool PgRoomDirectory::Reserve(std::string_view name, const std::string& core) {
    {
        std::lock_guard lock(mutex_);
        if (copy_.rooms.count(name) != 0) return false;
    }
    std::unique_ptr<Connection::Result> result;
    {
        std::lock_guard lock(blockingMutex_);
        std::string error;
        result = blocking_->Exec(
            "INSERT INTO room_listings (name, core) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING "
            "RETURNING created",
            {std::string(name), core}, &error);
        if (!result) {
            Log(LogLevel::Error, "cannot reserve '" + std::string(name) + "': " + error);
            return false;
        }
    }
    // With DO NOTHING, RETURNING yields a row only when this insert made it.
    if (result->Rows() != 1) return false;  // another server has it
    DirectoryListing listing;
    listing.info.name = std::string(name);
    listing.core = core;
    listing.order = std::stoull(result->Text(0, 0));
    std::lock_guard lock(mutex_);
    // Entered with nothing but name, core and order. Publish fills in the listing later and keeps
    // this order number.
    copy_.rooms.emplace(std::string(name), std::move(listing));
    return true;
}

void PgRoomDirectory::Publish(const std::string& core, DirectoryListing listing) {
    std::vector<Changed> targets;
    {
        std::lock_guard lock(mutex_);
        auto it = copy_.rooms.find(listing.info.name);
        // A room of that name that belongs to another core is left alone, so a late publish cannot
        // overwrite or remove it.
        if (it != copy_.rooms.end() && it->second.core != core) return;
        listing.core = core;
        // The order comes from the reservation, not from the caller, so republishing a room does
        // not change its place among the oldest.
        if (it != copy_.rooms.end()) listing.order = it->second.order;
        if (listing.info.removed) {
            if (it != copy_.rooms.end()) copy_.rooms.erase(it);
            writes_.push_back({Write::Kind::Remove, core, listing, 0});
        } else {
            copy_.rooms[listing.info.name] = listing;
            writes_.push_back({Write::Kind::Upsert, core, listing, 0});
        }
        targets = copy_.ListenersBut(core);
    }
    wake_.notify_all();
    // Called without the lock, so a listener may call back into the directory. The publishing core
    // is not among the targets.
    for (const auto& t : targets) t(listing);
}

std::optional<DirectoryListing> PgRoomDirectory::Find(std::string_view name) const {
    {
        std::lock_guard lock(mutex_);
        if (auto found = copy_.Find(name)) return found;
    }
    return LookUp(name);
}

// One query for a room missing from the copy. It finds only rooms whose core has beaten within
// deadAfterMs, and returns the listing without storing it. It does store the address of a core not
// seen before, so that EndpointOf can answer for the room just found.
std::optional<DirectoryListing> PgRoomDirectory::LookUp(std::string_view name) const {
    std::unique_ptr<Connection::Result> row;
    {
        std::lock_guard lock(blockingMutex_);
        auto second = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        // Counts per whole second of the steady clock. With a limit of 50, the 51st look-up within
        // the same second returns nullopt without a query, and the first one in the next second
        // starts again from 1.
        if (second != lookUpSecond_) {
            lookUpSecond_ = second;
            lookUpsThisSecond_ = 0;
        }
        // Over the rate the copy alone answers: the room is not there yet.
        if (++lookUpsThisSecond_ > config_.lookUpsPerSecond) return std::nullopt;
        std::string error;
        row = blocking_->Exec(
            std::string("SELECT l.core, l.listing, l.visible, l.joinable, l.created, c.host, "
                        "c.port, c.load, ") +
                kBeatAge +
                " FROM room_listings l JOIN room_cores c ON c.core = l.core WHERE l.name = $1 "
                "AND c.heartbeat >= now() - $2::integer * interval '1 millisecond'",
            {std::string(name), std::to_string(config_.deadAfterMs)}, &error);
        if (!row) Log(LogLevel::Error, "cannot look up '" + std::string(name) + "': " + error);
    }
    if (!row || row->Rows() != 1) return std::nullopt;
    DirectoryListing l;
    // Without a decodable listing, as for a room reserved but not yet published, the result still
    // carries name, core, flags and order.
    if (auto info = DecodeListing(row->Text(0, 1))) l.info = std::move(*info);
    l.info.name = std::string(name);
    l.core = row->Text(0, 0);
    // PostgreSQL sends booleans as the text "t" or "f".
    l.visible = row->Text(0, 2) == "t";
    l.joinableAtRandom = row->Text(0, 3) == "t";
    l.order = std::stoull(row->Text(0, 4));
    std::lock_guard lock(mutex_);
    // The next refresh brings the room itself; its core's address is needed now.
    if (copy_.cores.count(l.core) == 0) {
        DirectoryCopy::Core c;
        c.endpoint = {row->Text(0, 5), static_cast<std::uint16_t>(std::stoi(row->Text(0, 6)))};
        c.load = static_cast<std::size_t>(std::stoll(row->Text(0, 7)));
        // The age was measured by the database's clock and is subtracted from this process's own,
        // so the clocks of two servers are never compared. An age of 400 ms read at 10000 gives
        // 9600.
        c.beatAtMs = SteadyNowMs() - std::stoll(row->Text(0, 8));
        copy_.cores.emplace(l.core, std::move(c));
    }
    return l;
}

std::vector<DirectoryListing> PgRoomDirectory::All() const {
    std::lock_guard lock(mutex_);
    return copy_.All();
}

std::optional<DirectoryListing> PgRoomDirectory::OldestJoinable() const {
    std::int64_t now = SteadyNowMs();
    std::lock_guard lock(mutex_);
    return copy_.OldestJoinable(now);
}

void PgRoomDirectory::SetLoad(const std::string& core, std::size_t load) {
    std::lock_guard lock(mutex_);
    auto it = copy_.cores.find(core);
    // An unknown core or an unchanged load queues nothing, so repeating the same value costs no
    // database write.
    if (it == copy_.cores.end() || it->second.load == load) return;
    it->second.load = load;
    writes_.push_back({Write::Kind::Load, core, {}, load});
}

std::optional<std::string> PgRoomDirectory::Place(const std::string& core, std::size_t seats,
                                                  std::size_t margin) {
    std::int64_t now = SteadyNowMs();
    std::lock_guard lock(mutex_);
    return copy_.Place(core, seats, margin, now);
}

void PgRoomDirectory::Settle(const std::string& core, std::size_t load) {
    std::lock_guard lock(mutex_);
    auto it = copy_.cores.find(core);
    if (it == copy_.cores.end()) return;
    // Compared before copy_.Settle runs, so that it is measured against the load held until now.
    // The copy is settled in either case; only a real change is queued for the table.
    bool changed = it->second.load != load;
    copy_.Settle(core, load);
    if (changed) writes_.push_back({Write::Kind::Load, core, {}, load});
}

std::optional<std::pair<std::string, std::size_t>> PgRoomDirectory::LeastLoaded() const {
    std::int64_t now = SteadyNowMs();
    std::lock_guard lock(mutex_);
    return copy_.LeastLoaded(now);
}

std::optional<RoomEndpoint> PgRoomDirectory::EndpointOf(const std::string& core) const {
    std::lock_guard lock(mutex_);
    return copy_.EndpointOf(core);
}

// A pass under way may have taken the write queue before the caller's last change, so its end
// proves nothing. With passesDone_ at 5 the target is 7: pass 6 may be that one, and pass 7 starts
// after this call. Gives up after ten seconds, or when the directory stops, without telling the
// caller.
void PgRoomDirectory::Sync() {
    std::unique_lock lock(wakeMutex_);
    std::uint64_t wanted = passesDone_ + 2;  // one that may be under way, and a whole one after
    passesWanted_ = std::max(passesWanted_, wanted);
    wake_.notify_all();
    wake_.wait_for(lock, std::chrono::seconds(10), [&] { return passesDone_ >= wanted || stop_; });
}

void PgRoomDirectory::Run() {
    auto nextBeat = std::chrono::steady_clock::now();
    while (!stop_) {
        auto now = std::chrono::steady_clock::now();
        // Passes come every refreshMs and beats only every heartbeatMs; with 100 and 500, about
        // every fifth pass beats. The decision is made before the pass, the beat is sent after it.
        bool beat = now >= nextBeat;
        if (beat) nextBeat = now + std::chrono::milliseconds(config_.heartbeatMs);
        RunOnce();
        if (beat) {
            std::vector<std::pair<std::string, std::size_t>> own;
            {
                std::lock_guard lock(mutex_);
                for (auto& [name, c] : copy_.cores)
                    if (c.changed) own.emplace_back(name, c.load);
            }
            std::string error;
            for (auto& [core, load] : own)
                background_->Exec("UPDATE room_cores SET heartbeat = now(), load = $2 WHERE core = $1",
                                  {core, std::to_string(load)}, &error);
            // A server that stopped beating is gone, and its rooms with it.
            auto reaped = background_->Exec(
                "DELETE FROM room_cores WHERE heartbeat < now() - $1::integer * interval '1 "
                "millisecond' RETURNING core",
                {std::to_string(config_.deadAfterMs)}, &error);
            if (reaped)
                for (int i = 0; i < reaped->Rows(); ++i)
                    Log(LogLevel::Warning, "core " + reaped->Text(i, 0) +
                                               " stopped answering; its rooms are gone");
        }
        std::unique_lock lock(wakeMutex_);
        ++passesDone_;
        wake_.notify_all();
        // Someone in Sync wants more passes, so the next one starts without the refreshMs pause.
        if (passesWanted_ > passesDone_) continue;
        wake_.wait_for(lock, std::chrono::milliseconds(config_.refreshMs), [&] {
            return stop_.load() || passesWanted_ > passesDone_;
        });
    }
}

void PgRoomDirectory::RunOnce() {
    std::vector<Write> writes;
    {
        std::lock_guard lock(mutex_);
        // Takes the queue in one swap, so mutex_ is free while the statements run and the cores
        // can go on queuing. The writes are carried out in the order they were queued, which
        // matters when a room is published and then removed.
        writes.swap(writes_);
    }
    std::string error;
    for (const Write& w : writes) {
        bool ok = true;
        switch (w.kind) {
            case Write::Kind::Upsert:
                // Inserts the room or updates it, but the WHERE lets the update touch only a row
                // owned by the same core.
                ok = background_->Exec(
                         "INSERT INTO room_listings (name, core, listing, visible, joinable) "
                         "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (name) DO UPDATE SET "
                         "listing = $3, visible = $4, joinable = $5 WHERE room_listings.core = $2",
                         {w.listing.info.name, w.core, EncodeListing(w.listing.info),
                          w.listing.visible ? "true" : "false",
                          w.listing.joinableAtRandom ? "true" : "false"},
                         &error) != nullptr;
                break;
            case Write::Kind::Remove:
                ok = background_->Exec("DELETE FROM room_listings WHERE name = $1 AND core = $2",
                                       {w.listing.info.name, w.core}, &error) != nullptr;
                break;
            case Write::Kind::Load:
                ok = background_->Exec("UPDATE room_cores SET load = $2 WHERE core = $1",
                                       {w.core, std::to_string(w.load)}, &error) != nullptr;
                break;
        }
        if (!ok) Log(LogLevel::Error, "cannot write " + w.core + "'s change: " + error);
    }

    // Read everything again; this server's own cores are their own truth.
    auto cores = background_->Exec(
        std::string("SELECT c.core, c.host, c.port, c.load, ") + kBeatAge +
            " FROM room_cores c WHERE c.heartbeat >= now() - $1::integer * interval "
            "'1 millisecond'",
        {std::to_string(config_.deadAfterMs)}, &error);
    auto rooms = background_->Exec(
        "SELECT name, core, listing, visible, joinable, created FROM room_listings", {}, &error);
    // When either read fails the copy stays as it was. The heartbeats in it then grow older, so
    // the other servers' cores count as late after lateAfterMs.
    if (!cores || !rooms) {
        Log(LogLevel::Error, "cannot read the directory: " + error);
        return;
    }
    std::vector<DirectoryListing> changes;
    std::vector<Changed> targets;
    // The ages were taken a moment ago at most: a beat looks that much younger, never older.
    std::int64_t readAt = SteadyNowMs();
    {
        std::lock_guard lock(mutex_);
        std::map<std::string, DirectoryCopy::Core, std::less<>> fresh;
        // The cores registered here go in first and unchanged; their rows from the table are
        // skipped below, since those may be older than the load and callback held here.
        for (auto& [name, c] : copy_.cores)
            if (c.changed) fresh.emplace(name, c);
        for (int i = 0; i < cores->Rows(); ++i) {
            std::string name = cores->Text(i, 0);
            if (fresh.count(name) != 0) continue;
            DirectoryCopy::Core c;
            c.endpoint = {cores->Text(i, 1),
                          static_cast<std::uint16_t>(std::stoi(cores->Text(i, 2)))};
            c.load = static_cast<std::size_t>(std::stoll(cores->Text(i, 3)));
            // An age of 1200 ms at readAt 50000 gives 48800.
            c.beatAtMs = readAt - std::stoll(cores->Text(i, 4));
            // Rooms this server sent there lately still count until their time is up.
            if (auto old = copy_.cores.find(name); old != copy_.cores.end())
                c.claims = std::move(old->second.claims);
            fresh.emplace(std::move(name), std::move(c));
        }
        std::map<std::string, DirectoryListing, std::less<>> now;
        // Rooms of local cores are carried over from the copy, because a change queued during this
        // pass is not in the rows just read.
        for (auto& [name, l] : copy_.rooms) {
            auto core = copy_.cores.find(l.core);
            if (core != copy_.cores.end() && core->second.changed) now.emplace(name, l);
        }
        for (int i = 0; i < rooms->Rows(); ++i) {
            std::string core = rooms->Text(i, 1);
            auto c = fresh.find(core);
            // Skipping rows of local cores also keeps a room from coming back that was removed
            // here while its delete is still queued.
            if (c == fresh.end() || c->second.changed) continue;  // gone, or one of ours
            DirectoryListing l;
            auto info = DecodeListing(rooms->Text(i, 2));
            if (info) l.info = std::move(*info);  // a reservation has no listing yet
            l.info.name = rooms->Text(i, 0);
            l.core = core;
            l.visible = rooms->Text(i, 3) == "t";
            l.joinableAtRandom = rooms->Text(i, 4) == "t";
            l.order = std::stoull(rooms->Text(i, 5));
            now.emplace(l.info.name, std::move(l));
        }
        // What changed elsewhere, for the local lobbies.
        for (auto& [name, l] : now) {
            auto old = copy_.rooms.find(name);
            // Compared with the old copy, which is why it is replaced only further down. Only the
            // listing and its visibility count: a change of joinableAtRandom or of order alone is
            // taken over without telling the lobbies.
            bool same = old != copy_.rooms.end() && old->second.info == l.info &&
                        old->second.visible == l.visible;
            if (!same && l.info.maxPlayers > 0) changes.push_back(l);
        }
        for (auto& [name, l] : copy_.rooms) {
            if (now.count(name) != 0) continue;
            // A room that was in the old copy and is in no row now is announced as its last known
            // listing with `removed` set.
            DirectoryListing gone = l;
            gone.info.removed = true;
            changes.push_back(std::move(gone));
        }
        copy_.rooms = std::move(now);
        copy_.cores = std::move(fresh);
        targets = copy_.ListenersBut("");
    }
    for (const auto& l : changes)
        for (const auto& t : targets) t(l);
}

}  // namespace vantrel::room
