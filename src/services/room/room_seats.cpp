// Kept seats: a player whose connection drops in a room that keeps seats (playerTtlMs > 0) stays
// in the room as an away seat, with its objects and calls, and may come back as the same actor
// with the secret the room gave it, until the seat's time runs out or the master closes the seats.
// Meanwhile the master may stream the away player's objects (it runs them). Seats are kept only
// once the master has loaded the room's level: a player who drops in the waiting room goes back
// to its menu, so a seat kept there would only stand for somebody who is not coming, and would
// count as a player when the match starts.

#include <sodium.h>

#include <algorithm>

#include "services/room/room_core.h"

namespace vantrel::room {

using platform::RoomError;

std::string RoomCore::NewSeatKey() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint8_t bytes[kSeatKeyChars / 2];
    randombytes_buf(bytes, sizeof bytes);
    std::string key;
    key.reserve(kSeatKeyChars);
    for (std::uint8_t b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 0xF];
    }
    return key;
}

std::int32_t RoomCore::SeatTtlMs(const Room& room) const {
    if (room.seatsClosed) return 0;
    return std::clamp(room.options.playerTtlMs, 0, config_.limits.maxPlayerTtlMs);
}

bool RoomCore::IsAway(const Room& room, std::int32_t actor) {
    return std::any_of(room.away.begin(), room.away.end(), [&](const AwaySeat& a) { return a.actor == actor; });
}

bool RoomCore::KeepSeat(Connection& c) {
    Room& room = *c.room;
    if (SeatTtlMs(room) <= 0 || room.members.size() < 2 || room.scene.empty()) return false;
    auto it = std::find_if(room.members.begin(), room.members.end(), [&](const Member& m) { return m.actor == c.actor; });
    if (it == room.members.end()) return false;
    AwaySeat seat{c.actor, c.nickname, c.userId, it->seatKey, clock_(), {}};
    room.members.erase(it);
    auto at = std::lower_bound(room.away.begin(), room.away.end(), seat.actor,
                               [](const AwaySeat& a, std::int32_t actor) { return a.actor < actor; });
    room.away.insert(at, std::move(seat));
    ++openSeats_;
    std::int32_t actor = c.actor;
    c.room = nullptr;
    c.actor = 0;
    if (room.masterActor == actor) room.masterActor = room.members.front().actor;
    Log(LogLevel::Info, "actor " + std::to_string(actor) + " of room '" + room.name + "' dropped; seat kept for " +
                            std::to_string(SeatTtlMs(room)) + " ms");
    SendToRoom(room, Pack(msg::PlayerAway{actor, room.masterActor}), Channel::Reliable, 0);
    return true;
}

void RoomCore::ExpireSeats(std::int64_t now) {
    if (openSeats_ == 0) return;
    for (auto& [name, room] : rooms_) {
        std::int32_t ttl = std::clamp(room->options.playerTtlMs, 0, config_.limits.maxPlayerTtlMs);
        for (AwaySeat& seat : room->away) {
            if (!seat.closedBecause.empty() || now - seat.since < ttl) continue;
            seat.closedBecause = "its seat was kept for " + std::to_string(ttl / 1000) + " s and the time ran out";
            --openSeats_;
            Log(LogLevel::Info, "room '" + name + "': the seat of actor " + std::to_string(seat.actor) + " is closed");
        }
    }
}

void RoomCore::DropAwaySeats(Room& room) {
    std::vector<AwaySeat> away = std::move(room.away);
    room.away.clear();
    for (const AwaySeat& seat : away) {
        if (seat.closedBecause.empty()) --openSeats_;
        if (room.options.cleanupCacheOnLeave) {
            std::vector<std::int32_t> gone;
            for (const Object& o : room.objects)
                if (o.owner == seat.actor) gone.push_back(o.viewId);
            std::erase_if(room.objects, [&](const Object& o) { return o.owner == seat.actor; });
            EraseCacheWhere(room, [&](const ReplayEntry& e) {
                return e.sender == seat.actor || std::find(gone.begin(), gone.end(), e.viewId) != gone.end();
            });
            for (std::int32_t viewId : gone) SendToRoom(room, Pack(msg::Destroyed{viewId}), Channel::Reliable, 0);
        }
        SendToRoom(room, Pack(msg::PlayerLeft{seat.actor, room.masterActor}), Channel::Reliable, 0);
    }
}

void RoomCore::Handle(Connection& c, msg::RejoinRoom& m) {
    auto refuse = [&](RoomError error, std::string text) { Refuse(c, MessageType::RejoinRoom, error, std::move(text)); };
    if (c.room != nullptr) return refuse(RoomError::AlreadyInRoom, "already in a room");
    auto it = rooms_.find(m.name);
    if (it == rooms_.end()) return refuse(RoomError::RoomNotFound, "no room '" + m.name + "' (its match is over)");
    Room& room = *it->second;
    std::string actorText = "actor " + std::to_string(m.actor);
    if (std::any_of(room.members.begin(), room.members.end(), [&](const Member& x) { return x.actor == m.actor; }))
        return refuse(RoomError::SeatRefused, actorText + " is in room '" + m.name + "' already");
    auto seat = std::find_if(room.away.begin(), room.away.end(), [&](const AwaySeat& a) { return a.actor == m.actor; });
    if (seat == room.away.end() && room.seatsClosed)
        return refuse(RoomError::SeatRefused, actorText + " cannot come back into room '" + m.name + "': the match in that room is over");
    if (seat == room.away.end())
        return refuse(RoomError::SeatRefused, "room '" + m.name + "' keeps no seat for " + actorText);
    // Both the secret and the login must be the seat's: nobody takes another player's place.
    bool keyMatches = m.key.size() == seat->seatKey.size() &&
                      sodium_memcmp(m.key.data(), seat->seatKey.data(), m.key.size()) == 0;
    if (!keyMatches || c.userId != seat->userId)
        return refuse(RoomError::SeatRefused, "the seat of " + actorText + " in room '" + m.name + "' belongs to another player");
    if (!seat->closedBecause.empty())
        return refuse(RoomError::SeatRefused, actorText + " cannot come back into room '" + m.name + "': " + seat->closedBecause);

    if (c.inLobby) {
        c.inLobby = false;
        lobby_.erase(c.id);
    }
    std::int32_t actor = seat->actor;
    std::string key = seat->seatKey;
    room.away.erase(seat);
    --openSeats_;
    auto at = std::lower_bound(room.members.begin(), room.members.end(), actor,
                               [](const Member& x, std::int32_t a) { return x.actor < a; });
    room.members.insert(at, Member{actor, c.id, key});
    c.room = &room;
    c.actor = actor;
    Log(LogLevel::Info, Describe(c) + " came back into its seat");
    SendTo(c.id, msg::JoinedRoom{room.id, actor, StateFor(room, actor)});
    for (const ReplayEntry& entry : room.cache.InOrder()) Send(c.id, entry.bytes, Channel::Reliable);
    // Its objects moved on while it was away (the master ran them): their newest states close
    // the replay, in order with it, so they come back where they stand and not where they began.
    for (const Object& o : room.objects)
        if (o.owner == actor && o.lastState) Send(c.id, o.lastState, Channel::Reliable);
    SendTo(c.id, msg::SeatKey{room.id, key});
    SendToRoom(room, Pack(msg::PlayerBack{actor}), Channel::Reliable, actor);
}

void RoomCore::Handle(Connection& c, msg::CloseSeats& m) {
    Room* room = RoomOf(c, m.roomId, MessageType::CloseSeats);
    if (room == nullptr || !RequireMaster(c, *room, MessageType::CloseSeats)) return;
    room->seatsClosed = true;
    for (AwaySeat& seat : room->away) {
        if (!seat.closedBecause.empty()) continue;
        seat.closedBecause = "the match in that room is over";
        --openSeats_;
    }
}

}  // namespace vantrel::room
