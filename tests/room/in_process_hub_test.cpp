/*
 * Runs several clients against one hub inside the test process. A remote call reaches the hub
 * while it is being sent, but what the hub has for a client waits in that client's inbox until its
 * Service() passes it to the listener. The tests therefore advance by calling Service(), through
 * Step() or directly, and inspect the recorded events in between. Delays, held inboxes and raw
 * packets set on the hub shape what a client receives and when.
 */
#include "services/room/in_process_hub.h"

#include <gtest/gtest.h>

#include <deque>

#include "room_test_support.h"

namespace vantrel::room {
namespace {

using platform::Delivery;
using test::Call;
using test::RecordingListener;

/// Clients of one hub, stepped frame by frame: every Step() services each client once.
class InProcessRoomHubTest : public ::testing::Test {
  protected:
    struct Player {
        std::unique_ptr<platform::RoomClient> client;
        std::unique_ptr<RecordingListener> events;
    };

    Player& Add(const std::string& nickname) {
        auto& p = players.emplace_back();
        p.client = hub.CreateClient();
        p.events = std::make_unique<RecordingListener>(p.client.get());
        p.client->SetListener(p.events.get());
        p.client->Connect(nickname, vantrel::testing::TicketFor("id-" + nickname));
        Step(2);
        EXPECT_EQ(p.client->State(), platform::ClientState::ConnectedToMaster);
        return p;
    }

    /// A player in room "R" (created by the first one to ask).
    Player& InRoom(const std::string& nickname) {
        Player& p = Add(nickname);
        // Add() has already appended this player, so a size of 1 means it is the first and has to
        // create the room. The order of InRoom() calls also decides the actor numbers the tests
        // expect: 1 for the first player, 2 for the next.
        if (players.size() == 1) {
            p.client->CreateRoom("R", {});
        } else {
            p.client->JoinRoom("R", "");
        }
        Step(2);
        EXPECT_TRUE(p.client->InRoom()) << nickname;
        return p;
    }

    // Services clients in the order they were added. A player whose client was reset stays in the
    // deque and is skipped.
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            for (auto& p : players)
                if (p.client) p.client->Service();
    }

    InProcessRoomHub hub{test::FakeLogins()};
    // A deque, because emplace_back leaves references to earlier elements valid and the tests hold
    // Player references while adding more. Declared after the hub, so the clients are destroyed
    // before it.
    std::deque<Player> players;
};

TEST_F(InProcessRoomHubTest, EventsArriveOnlyInsideService) {
    Player& a = InRoom("A");
    Player& b = InRoom("B");
    b.events->Clear();
    a.client->SendRemoteCall(Call(1, "SetTime", Delivery::All, 9));
    EXPECT_TRUE(b.events->calls.empty());
    // The call is already in b's inbox although nobody was serviced since it was sent.
    EXPECT_EQ(hub.PendingPackets(*b.client), 1u);
    b.client->Service();
    ASSERT_EQ(b.events->calls.size(), 1u);
    EXPECT_EQ(b.events->calls[0].senderActor, 1);
}

TEST_F(InProcessRoomHubTest, ADelayedClientReceivesLaterButInOrder) {
    Player& a = InRoom("A");
    Player& b = InRoom("B");
    Player& c = InRoom("C");
    // A delay of 3 means three steps with nothing and delivery on the fourth: Step() and Step(2)
    // leave b empty, then the next Step() brings 0, 1 and 2 together.
    hub.SetDeliveryDelay(*b.client, 3);
    for (int i = 0; i < 3; ++i)
        a.client->SendRemoteCall(Call(1, "SetTime", Delivery::AllBuffered, i));

    Step();
    EXPECT_EQ(c.events->calls.size(), 3u) << "others are not delayed";
    Step(2);
    EXPECT_TRUE(b.events->calls.empty()) << "three frames of delay";
    Step();
    ASSERT_EQ(b.events->calls.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::get<std::int32_t>(b.events->calls[i].args[0]), i);
}

TEST_F(InProcessRoomHubTest, AHeldInboxKeepsEverythingUntilReleased) {
    Player& a = InRoom("A");
    Player& b = InRoom("B");
    b.events->Clear();
    hub.HoldInbox(*b.client);
    a.client->SendRemoteCall(Call(1, "SetReadyTimer", Delivery::AllBuffered, 9));
    InRoom("C");  // b's view of the room changes while it is held
    a.client->SendRemoteCall(Call(1, "SetReadyTimer", Delivery::AllBuffered, 8));
    Step(10);
    EXPECT_TRUE(b.events->log.empty());
    EXPECT_EQ(b.client->Room()->players.size(), 2u) << "the room state waits too";
    // The three waiting packets are the first call, C's entry and the second call, the same order
    // in which they come out after the release.
    EXPECT_EQ(hub.PendingPackets(*b.client), 3u);

    hub.ReleaseInbox(*b.client);
    Step();
    EXPECT_EQ(b.events->log, (std::vector<std::string>{"Call SetReadyTimer", "PlayerEntered 3",
                                                       "Call SetReadyTimer"}));
    EXPECT_EQ(b.client->Room()->players.size(), 3u);
}

TEST_F(InProcessRoomHubTest, ALateJoinerSeesTheRoomFirstThenTheReplay) {
    Player& a = InRoom("A");
    InRoom("B");
    platform::InstantiateInfo hero{"Hero3", a.client->AllocateViewId(), 0, {1, 0, 1}, {}, 0};
    a.client->SendInstantiate(hero);
    a.client->SendRemoteCall(Call(hero.viewId, "SetSequence", Delivery::AllBuffered, 0));
    // Sent with Delivery::All instead of AllBuffered, so it is not kept for later players and is
    // absent from the replay expected below.
    a.client->SendRemoteCall(Call(1, "TimerFormat", Delivery::All, 0));
    a.client->SendRemoteCall(Call(hero.viewId, "SetPlayerRole", Delivery::AllBuffered, 1));
    Step();

    Player& late = Add("Late");
    std::size_t playersAtJoin = 0;
    // Reads the room from inside the callback; a check after Step() could not tell whether the
    // state was filled before or after OnJoinedRoom().
    struct JoinProbe : RecordingListener {
        using RecordingListener::RecordingListener;
        std::size_t* seen = nullptr;
        void OnJoinedRoom() override {
            *seen = client->Room()->players.size();
            RecordingListener::OnJoinedRoom();
        }
        platform::RoomClient* client = nullptr;
    } probe;
    probe.seen = &playersAtJoin;
    probe.client = late.client.get();
    late.client->SetListener(&probe);
    late.client->JoinRoom("R", "");
    Step();
    EXPECT_EQ(probe.log, (std::vector<std::string>{"JoinedRoom", "Instantiate 1001",
                                                   "Call SetSequence", "Call SetPlayerRole"}));
    EXPECT_EQ(playersAtJoin, 3u) << "Room() is filled before OnJoinedRoom";
    EXPECT_EQ(probe.instantiated.at(0).ownerActor, 1);
    EXPECT_EQ(probe.instantiated.at(0).resource, "Hero3");
    // The probe is a local that dies before the fixture's clients, so the client must not be left
    // pointing at it.
    late.client->SetListener(late.events.get());
}

TEST_F(InProcessRoomHubTest, DestroyingAClientIsALeaveForTheOthers) {
    Player& a = InRoom("A");
    Player& b = InRoom("B");
    Player& c = InRoom("C");
    platform::InstantiateInfo hero{"Hero", b.client->AllocateViewId(), 0, {}, {}, 0};
    b.client->SendInstantiate(hero);
    // Lets the instantiation reach a before its log is cleared, so the log then holds just what
    // B's departure causes.
    Step();
    a.events->Clear();
    b.client.reset();
    Step();
    // B is actor 2 and its first view id is 2001. Its object is destroyed before the player is
    // reported as gone.
    EXPECT_EQ(a.events->log, (std::vector<std::string>{"Destroy 2001", "PlayerLeft 2"}));
    EXPECT_EQ(c.events->left.at(0).nickname, "B");

    a.client->SendRemoteCall(Call(1, "UpdatePlayerCount", Delivery::AllBuffered, 0));
    Step();
    EXPECT_EQ(c.events->calls.back().name, "UpdatePlayerCount") << "the others go on";
}

TEST_F(InProcessRoomHubTest, ClientsOutlivingTheHubAreToldTheServerClosed) {
    // Uses a hub of its own, because the fixture's hub cannot be destroyed halfway through a test.
    auto hubInScope = std::make_unique<InProcessRoomHub>(test::FakeLogins());
    auto client = hubInScope->CreateClient();
    RecordingListener events(client.get());
    client->SetListener(&events);
    client->Connect("A", vantrel::testing::TicketFor("a"));
    client->Service();
    client->CreateRoom("R", {});
    client->Service();
    ASSERT_TRUE(client->InRoom());
    hubInScope.reset();
    client->Service();
    EXPECT_EQ(events.disconnects,
              std::vector<platform::DisconnectCause>{platform::DisconnectCause::ServerClosed});
    EXPECT_EQ(client->State(), platform::ClientState::Disconnected);
    client->SendRemoteCall(Call(1, "X", Delivery::All, 0));  // harmless now
    client->Connect("A", vantrel::testing::TicketFor("a"));
    client->Service();
    EXPECT_EQ(events.disconnects.back(), platform::DisconnectCause::ExceptionOnConnect);
}

TEST_F(InProcessRoomHubTest, MalformedPacketsAreCountedOnBothSides) {
    Player& a = InRoom("A");
    Player& b = InRoom("B");
    hub.SendRawFromClient(*a.client, {0x10, 0xFF});
    hub.SendRawFromClient(*a.client, {});
    // The hub counts a bad packet as it receives it, so no step is needed here. The client counts
    // its own when Service() reads the inbox, hence the Step() below.
    EXPECT_EQ(hub.Stats().droppedPackets, 2u);
    hub.SendRawToClient(*b.client, {0x42, 0x00, 0x01});
    Step();
    EXPECT_EQ(b.client->DroppedPackets(), 1u);
    a.client->SendRemoteCall(Call(1, "SetTime", Delivery::All, 1));
    Step();
    EXPECT_EQ(b.events->calls.size(), 1u) << "both connections still work";
}

TEST_F(InProcessRoomHubTest, TheNicknameInForceAtJoinIsTheOneOthersSee) {
    Player& a = InRoom("A");
    Player& b = Add("B");
    b.client->SetNickname("Bea");
    b.client->JoinRoom("R", "");
    Step(2);
    EXPECT_EQ(a.events->entered.at(0).nickname, "Bea");
    EXPECT_EQ(b.client->Nickname(), "Bea");

    auto bad = hub.CreateClient();
    RecordingListener events(bad.get());
    bad->SetListener(&events);
    bad->Connect("two\nlines", vantrel::testing::TicketFor("x"));
    bad->Service();
    bad->Service();
    EXPECT_EQ(events.disconnects, std::vector<platform::DisconnectCause>{
                                      platform::DisconnectCause::ExceptionOnConnect});
    EXPECT_EQ(hub.Stats().connections, 2u) << "no half-open connection is left behind";
}

TEST_F(InProcessRoomHubTest, EmptyRoomTimeToLiveRunsOnTheHubsClock) {
    std::int64_t now = 0;
    InProcessRoomHub timed(test::FakeLogins(InProcessRoomHubConfig{{}, {}, [&] { return now; }}));
    auto client = timed.CreateClient();
    client->Connect("A", vantrel::testing::TicketFor("a"));
    client->Service();
    platform::RoomOptions o;
    o.emptyRoomTtlMs = 10000;
    client->CreateRoom("R", o);
    client->Service();
    client->LeaveRoom();
    client->Service();
    EXPECT_EQ(timed.Stats().rooms, 1u);
    // The room became empty at 0 with 10000 ms to live, so it is gone at exactly 10000. No client
    // sends anything now; Tick() alone makes the hub act on the clock.
    now = 10000;
    timed.Tick();
    EXPECT_EQ(timed.Stats().rooms, 0u);
}

}  // namespace
}  // namespace vantrel::room
