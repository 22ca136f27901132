// The behaviour every platform::RoomClient shares, run over both implementations: the
// in-process hub and ENet against a real server on 127.0.0.1.

#include <gtest/gtest.h>

#include <deque>

#include "room_test_support.h"
#include "services/room/enet_client.h"
#include "services/room/enet_server.h"
#include "services/room/in_process_hub.h"

namespace vantrel::room {
namespace {

using platform::ClientState;
using platform::Delivery;
using platform::RoomError;
using test::Call;
using test::PumpUntil;
using test::RecordingListener;

// The fixture asks a transport for nothing but NewClient, so another implementation joins the
// suite by offering the same method.
struct HubTransport {
    InProcessRoomHub hub{test::FakeLogins()};
    std::unique_ptr<platform::RoomClient> NewClient() { return hub.CreateClient(); }
};

struct EnetTransport {
    static RoomEnetServerConfig Config() {
        RoomEnetServerConfig config;
        config.sessions = vantrel::testing::FakeSessions();
        return config;
    }
    // The server member is built before this body runs, so it can be started here. A constructor
    // cannot use ASSERT, so a failed start is recorded and the test goes on. Clients are made
    // later and ask the running server for its port.
    EnetTransport() { EXPECT_TRUE(server.Start()); }
    std::unique_ptr<platform::RoomClient> NewClient() {
        return std::make_unique<EnetRoomClient>("127.0.0.1", server.Port());
    }
    RoomEnetServer server{Config()};
};

template <class Transport>
class RoomClientContract : public ::testing::Test {
  protected:
    // The listener is built on a raw pointer to the client and is declared second, so it is
    // destroyed first. The arrow operator reaches the client, which lets tests write a-> for the
    // client and a.events for what it reported.
    struct Player {
        std::unique_ptr<platform::RoomClient> client;
        std::unique_ptr<RecordingListener> events;
        platform::RoomClient* operator->() { return client.get(); }
    };

    Player& Connected(const std::string& nickname) {
        auto& p = players.emplace_back();
        p.client = transport.NewClient();
        p.events = std::make_unique<RecordingListener>(p.client.get());
        // The listener is in place before Connect, so the first event cannot be missed. The
        // ticket's user id derives from the nickname, so different nicknames log in as different
        // users.
        p.client->SetListener(p.events.get());
        p.client->Connect(nickname, vantrel::testing::TicketFor("user-" + nickname));
        EXPECT_TRUE(Until([&] { return p.events->Saw("ConnectedToMaster"); })) << nickname;
        return p;
    }

    // The first player of the fixture creates the room and later ones join it. The count includes
    // players made through Connected, so a test that starts with Connected would have InRoom try
    // to join a room nobody created.
    Player& InRoom(const std::string& nickname, const std::string& room = "R") {
        Player& p = Connected(nickname);
        if (players.size() == 1) {
            p->CreateRoom(room, {});
        } else {
            p->JoinRoom(room, "");
        }
        EXPECT_TRUE(Until([&] { return p->InRoom(); })) << nickname;
        return p;
    }

    // Pumps all clients, not just the one being waited on, so a condition may span several
    // players. The result is false when the condition was not met, and callers must check it.
    bool Until(const std::function<bool()>& done) {
        std::vector<platform::RoomClient*> all;
        for (auto& p : players)
            if (p.client) all.push_back(p.client.get());
        return PumpUntil(all, done);
    }

    // Members are destroyed in reverse order, so the players and their clients go before the hub
    // or server they talk to. Keep this one first.
    Transport transport;
    // A deque because tests hold references to earlier players while more are added; emplace_back
    // on a vector could move them.
    std::deque<Player> players;
};

using Transports = ::testing::Types<HubTransport, EnetTransport>;
// Without this class gtest would label the two runs 0 and 1. Types other than HubTransport are
// named Enet, so a third transport needs its own case.
class TransportNames {
  public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, HubTransport> ? "InProcessHub" : "Enet";
    }
};
TYPED_TEST_SUITE(RoomClientContract, Transports, TransportNames);

TYPED_TEST(RoomClientContract, StatesFromConnectThroughLobbyToRoom) {
    // The fixture is a dependent base class in a typed test, so its members are reached through
    // this->.
    auto& a = this->Connected("A");
    EXPECT_EQ(a->State(), ClientState::ConnectedToMaster);
    EXPECT_TRUE(a->IsConnected());
    EXPECT_EQ(platform::ToString(a->State()), "ConnectedToMaster");

    a->JoinLobby();
    // Checked without pumping in between: the state changes inside the request itself, before the
    // server has answered. Joining and Leaving below follow the same rule.
    EXPECT_EQ(a->State(), ClientState::JoiningLobby);
    ASSERT_TRUE(this->Until([&] { return a->InLobby() && !a.events->roomListUpdates.empty(); }));
    EXPECT_EQ(a->State(), ClientState::JoinedLobby);
    EXPECT_TRUE(a.events->roomListUpdates[0].empty());

    auto& b = this->Connected("B");
    platform::RoomOptions o;
    // Two properties are set but one is named for the lobby. The room list must therefore show
    // just CustomSceneName, while \"50\" becomes visible to A after joining.
    o.customProperties = {{"CustomSceneName", "Map2"}, {"50", "80"}};
    o.lobbyProperties = {"CustomSceneName"};
    b->CreateRoom("Room 1234", o);
    // With several room workers the lobby's list can show the room before its creator hears back.
    ASSERT_TRUE(this->Until([&] { return a->RoomList().size() == 1 && b.events->Saw("CreatedRoom"); }));
    EXPECT_EQ(a->RoomList()[0].properties, (platform::Properties{{"CustomSceneName", "Map2"}}));
    EXPECT_TRUE(b.events->Saw("CreatedRoom"));
    EXPECT_TRUE(b->IsMasterClient());

    a->JoinRoom("Room 1234", "");
    EXPECT_EQ(a->State(), ClientState::Joining);
    ASSERT_TRUE(this->Until([&] { return a->InRoom() && !b.events->entered.empty(); }));
    EXPECT_FALSE(a->InLobby());
    EXPECT_EQ(a->LocalActor(), 2);
    EXPECT_FALSE(a->IsMasterClient());
    ASSERT_NE(a->Room(), nullptr);
    EXPECT_EQ(a->Room()->players.size(), 2u);
    EXPECT_EQ(a->Room()->customProperties.at("50"), "80");
    EXPECT_EQ(b.events->entered[0].nickname, "A");

    a->LeaveRoom();
    EXPECT_EQ(a->State(), ClientState::Leaving);
    ASSERT_TRUE(this->Until([&] { return a.events->Saw("LeftRoom") && !b.events->left.empty(); }));
    EXPECT_EQ(a->State(), ClientState::ConnectedToMaster);
    EXPECT_EQ(a->Room(), nullptr);

    a->Connect("A", vantrel::testing::TicketFor("user-A"));  // a freshly loaded lobby connects again
    // The log still holds the first ConnectedToMaster, which would end the wait at once. Clearing
    // after Connect also means the new event has to arrive through pumping, not inside the call.
    a.events->Clear();
    ASSERT_TRUE(this->Until([&] { return a.events->Saw("ConnectedToMaster"); }));
}

TYPED_TEST(RoomClientContract, RefusalsArriveAsFailureEvents) {
    auto& a = this->Connected("A");
    auto& b = this->Connected("B");
    platform::RoomOptions o;
    o.password = "open-sesame";
    a->CreateRoom("Private", o);
    ASSERT_TRUE(this->Until([&] { return a->InRoom(); }));

    // One letter short of the real password, so a comparison that accepted a prefix would fail
    // here. The state must fall back to ConnectedToMaster so that the next request can be made on
    // the same connection.
    b->JoinRoom("Private", "open-sesam");
    ASSERT_TRUE(this->Until([&] { return !b.events->errors.empty(); }));
    EXPECT_EQ(b.events->errors.back(), RoomError::WrongPassword);
    EXPECT_EQ(b->State(), ClientState::ConnectedToMaster);

    // The one existing room has a password, so a random join finds nothing to enter. Errors are
    // not cleared in this test, so each wait is for the count to rise by one.
    b->JoinRandomRoom();
    ASSERT_TRUE(this->Until([&] { return b.events->errors.size() == 2; }));
    EXPECT_EQ(b.events->log.back(), "JoinRandomFailed NoMatchFound");

    b->CreateRoom("Private", {});
    ASSERT_TRUE(this->Until([&] { return b.events->errors.size() == 3; }));
    EXPECT_EQ(b.events->log.back(), "CreateRoomFailed RoomExists");

    platform::RoomOptions tooBig;
    tooBig.maxPlayers = 40;
    // The name is unused, so this refusal comes from the player count and not from a clash of
    // names.
    b->CreateRoom("Other", tooBig);
    ASSERT_TRUE(this->Until([&] { return b.events->errors.size() == 4; }));
    EXPECT_EQ(b.events->errors.back(), RoomError::InvalidRequest);

    b->JoinRoom("Private", "open-sesame");
    ASSERT_TRUE(this->Until([&] { return b->InRoom(); }));
    EXPECT_TRUE(b->Room()->hasPassword);
    // B joined second and is not the master. The refusal arrives as an error event while B stays
    // in the room.
    b->SetRoomOpen(false);
    ASSERT_TRUE(this->Until([&] { return b.events->errors.size() == 5; }));
    EXPECT_EQ(b.events->errors.back(), RoomError::NotMaster);
}

TYPED_TEST(RoomClientContract, BufferedCallsEchoAndReplayInOrder) {
    auto& a = this->InRoom("A");
    auto& b = this->InRoom("B");
    b.events->Clear();
    platform::InstantiateInfo hero{"Hero5", a->AllocateViewId(), 0, {3, 0, -2}, {0, 1, 0, 0}, 0};
    EXPECT_EQ(hero.viewId, 1001);
    a->SendInstantiate(hero);
    // Three deliveries, three outcomes. AllBuffered reaches B and is replayed, All reaches B but
    // is not replayed, and AllBufferedViaServer is replayed and also comes back to A. That gives
    // three calls for B, one for A and two for the late joiner.
    a->SendRemoteCall(Call(hero.viewId, "SetPlayerRole", Delivery::AllBuffered, 1));
    a->SendRemoteCall(Call(1, "TimerFormat", Delivery::All, 2));
    a->SendRemoteCall(Call(hero.viewId, "TrailEffectState", Delivery::AllBufferedViaServer, 3));
    ASSERT_TRUE(
        this->Until([&] { return b.events->calls.size() == 3 && a.events->calls.size() == 1; }));
    EXPECT_EQ(b.events->log,
              (std::vector<std::string>{"Instantiate 1001", "Call SetPlayerRole",
                                        "Call TimerFormat", "Call TrailEffectState"}));
    EXPECT_EQ(a.events->calls[0].name, "TrailEffectState")
        << "only the through-the-server call comes back";
    EXPECT_EQ(a.events->calls[0].senderActor, 1);
    EXPECT_EQ(b.events->instantiated[0].position, (platform::NetVec3{3, 0, -2}));

    auto& late = this->InRoom("Late");
    // InRoom can return before the replay has arrived, hence a second wait. This log was not
    // cleared, so it also shows that the replay follows JoinedRoom and that the object precedes
    // its calls.
    ASSERT_TRUE(this->Until([&] { return late.events->calls.size() == 2; }));
    EXPECT_EQ(late.events->log,
              (std::vector<std::string>{"ConnectedToMaster", "JoinedRoom", "Instantiate 1001",
                                        "Call SetPlayerRole", "Call TrailEffectState"}));
}

TYPED_TEST(RoomClientContract, MasterHandOverIsKnownWhenTheLeaveIsReported) {
    auto& a = this->InRoom("A");
    auto& b = this->InRoom("B");
    auto& c = this->InRoom("C");
    ASSERT_TRUE(this->Until([&] { return a->Room()->players.size() == 3; }));
    a->LeaveRoom();
    ASSERT_TRUE(
        this->Until([&] { return !b.events->masters.empty() && !c.events->masters.empty(); }));
    // The listener notes whether its client was master at the moment the leave was reported. B
    // must already say true, so the new master has to be applied before that event is raised, and
    // the single element shows one leave was seen.
    EXPECT_EQ(b.events->masterWhenPlayerLeft, std::vector<bool>{true});
    EXPECT_EQ(c.events->masterWhenPlayerLeft, std::vector<bool>{false});
    EXPECT_EQ(b.events->masters[0].actorNumber, 2);
    EXPECT_EQ(b.events->masters[0].nickname, "B");
    EXPECT_TRUE(b->IsMasterClient());
    EXPECT_EQ(c->Room()->masterActor, 2);
}

TYPED_TEST(RoomClientContract, RoomSettingsSceneAndStates) {
    auto& a = this->InRoom("A");
    auto& b = this->InRoom("B");
    a->SetRoomProperties({{"CustomSceneName", "Map6"}});
    a->SetRoomOpen(false);
    // Sent last on purpose. Once B has the scene, the properties and the closed flag sent before
    // it must have arrived too, so they are checked below without another wait. A's own scene is
    // set at once and raises no scene event for A.
    a->LoadRoomScene("Map6");
    EXPECT_EQ(a->Room()->scene, "Map6");
    ASSERT_TRUE(this->Until(
        [&] { return !b.events->scenes.empty() && !a.events->propertyUpdates.empty(); }));
    EXPECT_EQ(b.events->scenes, std::vector<std::string>{"Map6"});
    EXPECT_TRUE(a.events->scenes.empty());
    EXPECT_EQ(b->Room()->customProperties.at("CustomSceneName"), "Map6");
    EXPECT_FALSE(b->Room()->isOpen);

    platform::InstantiateInfo hero{"Hero", b->AllocateViewId(), 0, {}, {}, 0};
    b->SendInstantiate(hero);
    // States are unreliable: keep streaming until one is through.
    ASSERT_TRUE(this->Until([&] {
        // The condition sends a new state each time it is evaluated, so A may receive several.
        // They are identical, and checking the first is enough.
        b->SendSync(hero.viewId, {platform::NetVec3{1, 2, 3}, 0.5f});
        return !a.events->syncs.empty();
    }));
    EXPECT_EQ(a.events->syncs[0].first, hero.viewId);
    EXPECT_EQ(a.events->syncs[0].second, (platform::NetArgs{platform::NetVec3{1, 2, 3}, 0.5f}));
    EXPECT_TRUE(b.events->syncs.empty());

    b->SendDestroy(hero.viewId);
    ASSERT_TRUE(this->Until([&] { return !a.events->destroyed.empty(); }));
    EXPECT_EQ(a.events->destroyed[0], hero.viewId);
}

TYPED_TEST(RoomClientContract, DisconnectIsReportedAndTheOthersSeeTheLeave) {
    auto& a = this->InRoom("A");
    auto& b = this->InRoom("B");
    b->Disconnect();
    EXPECT_EQ(b->State(), ClientState::Disconnecting);
    // Waits for both sides, since B's own disconnect and the leave seen by A are separate events
    // with no order between them assumed.
    ASSERT_TRUE(
        this->Until([&] { return !b.events->disconnects.empty() && !a.events->left.empty(); }));
    EXPECT_EQ(b.events->disconnects[0], platform::DisconnectCause::ClientRequest);
    EXPECT_EQ(b->State(), ClientState::Disconnected);
    EXPECT_FALSE(b->IsConnected());
    EXPECT_EQ(a.events->left[0].actorNumber, 2);

    b->Connect("B", vantrel::testing::TicketFor("user-B"));  // and back again
    // Waits on the state and not on the log, because the log still holds ConnectedToMaster from
    // the first connection. The same client object must be usable again after a disconnect.
    ASSERT_TRUE(this->Until([&] { return b->State() == ClientState::ConnectedToMaster; }));
}

}  // namespace
}  // namespace vantrel::room
