// Kept seats: a dropped player's seat, objects and calls wait for it; it comes back as the same
// actor with its secret; every other way back is refused with the reason and changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "room_core_harness.h"

namespace vantrel::room {
namespace {

using platform::Delivery;
using platform::RoomError;
using test::CoreHarness;

constexpr int kSeatMs = 30000;

/// Three players (A the master, B, C) in a room that keeps seats for 30 s and whose master has
/// loaded the arena; B has a fighter and a buffered call; then B's connection drops.
struct SeatRoom {
    CoreHarness h;
    ConnectionId a = 0, b = 0, c = 0;
    RoomId room = 0;
    std::string bKey;

    explicit SeatRoom(int seatMs = kSeatMs, bool arenaLoaded = true) {
        a = h.Login("A", "ua");
        b = h.Login("B", "ub");
        c = h.Login("C", "uc");
        platform::RoomOptions o;
        o.playerTtlMs = seatMs;
        room = h.Create(a, "R", o);
        h.Send(b, msg::JoinRoom{"R", ""});
        auto keys = h.TakeAll<msg::SeatKey>(b);
        EXPECT_EQ(keys.size(), 1u);
        if (!keys.empty()) bKey = keys.front().key;
        h.Join(c, "R");
        if (arenaLoaded) h.Send(a, msg::LoadScene{room, "Map2"});
        h.Send(b, msg::Instantiate{room, {"Hero", 2001, 0, {}, {}, 0}});
        h.Send(b, msg::RemoteCall{room, {2001, "SetGameSystemData", {std::string("100/100/1/5")}, Delivery::AllBuffered, 0}});
        h.ClearInboxes();
    }
    void DropB() {
        h.core.OnDisconnected(b);
        h.Drain();
    }
    /// A new connection of the player with `userId` asks for actor 2's seat with `key`.
    std::vector<MessageType> Rejoin(const std::string& userId, const std::string& key, ConnectionId* out = nullptr) {
        ConnectionId again = h.Login("B again", userId);
        if (out) *out = again;
        h.Send(again, msg::RejoinRoom{"R", 2, key});
        return h.Types(again);
    }
};

TEST(RoomSeats, ADroppedPlayerKeepsItsSeatAndComesBackAsTheSameActorWithItsObjects) {
    SeatRoom s;
    EXPECT_EQ(s.bKey.size(), kSeatKeyChars);
    s.DropB();
    auto away = s.h.TakeAll<msg::PlayerAway>(s.a);
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].actor, 2);
    EXPECT_EQ(away[0].masterActor, 1);
    EXPECT_TRUE(s.h.TakeAll<msg::Destroyed>(s.c).empty());  // the fighter stays
    // The master runs the away player's fighter; nobody else may.
    s.h.Send(s.a, msg::Sync{s.room, 2001, {1.0f}});
    EXPECT_EQ(s.h.TakeAll<msg::SyncFrom>(s.c).size(), 1u);
    s.h.Send(s.c, msg::Sync{s.room, 2001, {2.0f}});
    EXPECT_TRUE(s.h.TakeAll<msg::SyncFrom>(s.a).empty());
    // A newcomer sees the away player in the list and its seat taken.
    ConnectionId d = s.h.Login("D", "ud");
    msg::JoinedRoom seen = s.h.Join(d, "R");
    EXPECT_EQ(seen.room.players.size(), 4u);
    EXPECT_EQ(seen.room.awayActors, std::vector<std::int32_t>{2});
    s.h.ClearInboxes();

    s.h.now += kSeatMs - 1;
    s.h.core.Tick();
    ConnectionId back = 0;
    ConnectionId again = s.h.Login("B again", "ub");
    s.h.Send(again, msg::RejoinRoom{"R", 2, s.bKey});
    // The replay closes with the newest state of its fighter, the one the master streamed, so
    // it comes back where the master left it.
    std::vector<MessageType> types;
    std::vector<msg::SyncFrom> states;
    for (auto& r : s.h.inbox[again]) {
        types.push_back(TypeOf(r.message));
        if (auto* st = std::get_if<msg::SyncFrom>(&r.message)) states.push_back(*st);
    }
    s.h.inbox[again].clear();
    back = again;
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types.front(), MessageType::JoinedRoom);
    EXPECT_EQ(types.back(), MessageType::SeatKey);  // the end of the replay
    EXPECT_EQ(types[types.size() - 2], MessageType::SyncFrom);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].viewId, 2001);
    EXPECT_EQ(states[0].state, platform::NetArgs{1.0f});
    // The replay brings its own fighter and calls back too.
    EXPECT_EQ(std::count(types.begin(), types.end(), MessageType::Instantiated), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), MessageType::RemoteCallFrom), 1);
    EXPECT_EQ(s.h.TakeAll<msg::PlayerBack>(s.a).size(), 1u);
    // Its fighter is its own again: its states go out, the master's no longer do.
    s.h.Send(back, msg::Sync{s.room, 2001, {3.0f}});
    EXPECT_EQ(s.h.TakeAll<msg::SyncFrom>(s.c).size(), 1u);
    s.h.Send(s.a, msg::Sync{s.room, 2001, {4.0f}});
    EXPECT_TRUE(s.h.TakeAll<msg::SyncFrom>(s.c).empty());
}

TEST(RoomSeats, TheMastersDropHandsTheMarkOnAtOnce) {
    SeatRoom s;
    s.h.core.OnDisconnected(s.a);
    s.h.Drain();
    auto away = s.h.TakeAll<msg::PlayerAway>(s.b);
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].actor, 1);
    EXPECT_EQ(away[0].masterActor, 2);
}

TEST(RoomSeats, EveryOtherWayBackIsRefusedWithItsReasonAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(SeatRoom&)> before;
        std::string userId;
        bool rightKey;
        const char* reason;
    };
    const std::string otherKey(kSeatKeyChars, '0');
    std::vector<Case> cases = {
        {"another player's secret", [](SeatRoom&) {}, "ub", false, "belongs to another player"},
        {"another player's login", [](SeatRoom&) {}, "uc", true, "belongs to another player"},
        {"after the seat's time",
         [](SeatRoom& s) {
             s.h.now += kSeatMs;
             s.h.core.Tick();
         },
         "ub", true, "was kept for 30 s and the time ran out"},
        {"after the match ended",
         [](SeatRoom& s) { s.h.Send(s.a, msg::CloseSeats{s.room}); },
         "ub", true, "the match in that room is over"},
        {"a second rejoin",
         [](SeatRoom& s) {
             ConnectionId first = s.h.Login("B", "ub");
             s.h.Send(first, msg::RejoinRoom{"R", 2, s.bKey});
             s.h.ClearInboxes();
         },
         "ub", true, "is in room 'R' already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeatRoom s;
        s.DropB();
        c.before(s);
        s.h.ClearInboxes();
        std::size_t cached = s.h.core.CacheEntries("R");
        ConnectionId again = s.h.Login("B again", c.userId);
        s.h.Send(again, msg::RejoinRoom{"R", 2, c.rightKey ? s.bKey : otherKey});
        auto refused = s.h.TakeAll<msg::Refused>(again);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].request, MessageType::RejoinRoom);
        EXPECT_EQ(refused[0].error, RoomError::SeatRefused);
        EXPECT_NE(refused[0].message.find(c.reason), std::string::npos) << refused[0].message;
        // The room is as it was: nobody told anything, the cache whole, the connection usable.
        EXPECT_TRUE(s.h.Types(s.a).empty());
        EXPECT_EQ(s.h.core.CacheEntries("R"), cached);
        ConnectionId d = s.h.Login("D", "ud");
        EXPECT_NE(s.h.Join(d, "R").roomId, 0u);
    }
}

TEST(RoomSeats, WithoutSeatsADropLeavesAndTheLastConnectedPlayerTakesTheSeatsAlong) {
    // No seats at all, and a waiting room (no arena yet) of a room that would keep them: the
    // dropped player is gone at once and nothing waits for it.
    for (bool arenaLoaded : {true, false}) {
        SeatRoom s(arenaLoaded ? 0 : kSeatMs, arenaLoaded);
        s.DropB();
        EXPECT_EQ(s.h.TakeAll<msg::PlayerLeft>(s.a).size(), 1u);
        EXPECT_EQ(s.h.TakeAll<msg::Destroyed>(s.c).size(), 1u);  // its fighter goes with it
        ConnectionId again = s.h.Login("B", "ub");
        s.h.Send(again, msg::RejoinRoom{"R", 2, s.bKey});
        auto refused = s.h.TakeAll<msg::Refused>(again);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused[0].message.find("keeps no seat for actor 2"), std::string::npos);
    }
    {
        SeatRoom s;
        s.DropB();
        s.h.Send(s.c, msg::LeaveRoom{});
        s.h.Send(s.a, msg::LeaveRoom{});
        EXPECT_FALSE(s.h.core.HasRoom("R"));
        ConnectionId again = s.h.Login("B", "ub");
        s.h.Send(again, msg::RejoinRoom{"R", 2, s.bKey});
        auto refused = s.h.TakeAll<msg::Refused>(again);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].error, RoomError::RoomNotFound);
    }
}

TEST(RoomSeats, ASeatKeyThatIsNotHexDoesNotDecode) {
    Bytes bytes;
    ASSERT_EQ(EncodeMessage(msg::RejoinRoom{"R", 2, std::string(kSeatKeyChars, 'Z')}, bytes), WireError::None);
    EXPECT_FALSE(DecodeClientMessage(bytes).Ok());
    ASSERT_EQ(EncodeMessage(msg::RejoinRoom{"R", 2, "abc"}, bytes), WireError::None);
    EXPECT_FALSE(DecodeClientMessage(bytes).Ok());
}

}  // namespace
}  // namespace vantrel::room
