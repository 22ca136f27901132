/*
 * Puts client messages to a room server core through a hand-stepped harness and checks the
 * answers, what other members hear and what later joiners are replayed. A test opens connections
 * with Login, or with OnConnected and a Hello of its own, sends requests and reads the
 * per-connection inboxes, from which TakeAll removes one message type. Outputs of calls made
 * directly on the core, such as OnDisconnected or Tick, reach the inboxes through Drain, and time
 * moves when a test changes h.now. Setup leaves messages behind, so inboxes are cleared before a
 * test asserts that one is empty. The last groups join several cores through a shared directory
 * and follow the Redirects between them by hand.
 */
#include "services/room/room_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "room_core_harness.h"

namespace vantrel::room {
namespace {

using platform::Delivery;
using platform::RoomError;
using test::CoreHarness;

// Builds a call with a single integer argument, which the ordering test reads back as
// std::int32_t. The last field stays 0: the late joiner test sends calls built here and still
// finds real sender numbers on them, so the sender is not the client's to state.
platform::RemoteCall MakeCall(std::int32_t viewId, const std::string& name, Delivery d,
                              std::int32_t arg) {
    return {viewId, name, {arg}, d, 0};
}

// Keeps the order of room.players and does not sort, so a comparison with a literal list checks
// the order in which players are reported as well as who is there.
std::vector<std::int32_t> Actors(const platform::CurrentRoom& room) {
    std::vector<std::int32_t> a;
    for (const auto& p : room.players) a.push_back(p.actorNumber);
    return a;
}

// Login and state checks -------------------------------------------------------------------------

TEST(RoomCore, NothingButHelloBeforeLogin) {
    CoreHarness h;
    // The connection is opened by hand with id 1 because Login would already carry out the Hello
    // exchange, and this test needs the state before it.
    h.core.OnConnected(1);
    h.Send(1, msg::JoinLobby{});
    auto refused = h.TakeAll<msg::Refused>(1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].error, RoomError::NotConnected);
    EXPECT_EQ(refused[0].request, MessageType::JoinLobby);

    h.Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "Ria", testing::TicketFor("u1")});
    EXPECT_EQ(h.TakeAll<msg::Welcome>(1).size(), 1u);
    h.Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "Ria", testing::TicketFor("u1")});
    // The second Hello is identical to the one just accepted, yet it is refused: a login cannot be
    // repeated on a connection. Here and below, at(0) throws when no such message came, which
    // fails the test instead of reading past the end.
    EXPECT_EQ(h.TakeAll<msg::Refused>(1).at(0).error, RoomError::InvalidRequest);
}

TEST(RoomCore, AnotherProtocolVersionIsToldAndClosed) {
    CoreHarness h;
    h.core.OnConnected(1);
    // Adding 1 promotes the version to int, so it is cast back to fit the 16-bit field without
    // narrowing. Nickname and ticket are empty, and an empty ticket alone would earn a refusal, so
    // the version mismatch must be what decides the answer here.
    h.Send(1, msg::Hello{kProtocolMagic, static_cast<std::uint16_t>(kProtocolVersion + 1), "", ""});
    auto bye = h.TakeAll<msg::Goodbye>(1);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].reason, CloseReason::VersionMismatch);
    EXPECT_EQ(h.closed[1], CloseReason::VersionMismatch);
    // The core has let go of the connection while handling the Hello, before any OnDisconnected.
    // The later call therefore names an id it no longer knows and must be tolerated.
    EXPECT_EQ(h.core.Stats().connections, 0u);
    // The transport's own disconnect afterwards is harmless.
    h.core.OnDisconnected(1);
}

TEST(RoomCore, MalformedPacketsAreDroppedAndCountedAndTheConnectionGoesOn) {
    CoreHarness h;
    ConnectionId a = h.Login("A");
    ConnectionId b = h.Login("B");
    RoomId room = h.Create(a, "R");
    h.Join(b, "R");
    h.ClearInboxes();

    // One packet starts with 0xFF, the other names a known message type but ends one byte later.
    // Both are counted, which gives 2, and neither is answered. A malformed Hello is treated
    // differently: ARefusedHelloIsAnsweredWithTheReason expects a Refused for it.
    h.SendRaw(a, {0xFF, 1, 2, 3});
    h.SendRaw(a, {static_cast<std::uint8_t>(MessageType::RemoteCall), 1});
    EXPECT_EQ(h.core.Stats().droppedPackets, 2u);
    EXPECT_TRUE(h.inbox[a].empty()) << "a dropped packet gets no answer";

    // A well-formed call on the same connection must still reach B, which shows that the two bad
    // packets left neither the connection nor its room membership damaged.
    h.Send(a, msg::RemoteCall{room, MakeCall(1, "SetTime", Delivery::All, 5)});
    EXPECT_EQ(h.TakeAll<msg::RemoteCallFrom>(b).size(), 1u);
}

TEST(RoomCore, InRoomRequestsForAnotherRoomAreRefused) {
    CoreHarness h;
    ConnectionId a = h.Login("A");
    ConnectionId b = h.Login("B");
    RoomId ra = h.Create(a, "RA");
    RoomId rb = h.Create(b, "RB");
    ASSERT_NE(ra, rb);

    // A is in RA but names RB. The buffered delivery is chosen so that a wrongly accepted call
    // would show up twice: in B's inbox and as an entry in RB's cache.
    h.Send(a, msg::RemoteCall{rb, MakeCall(1, "SetTime", Delivery::AllBuffered, 5)});
    EXPECT_EQ(h.TakeAll<msg::Refused>(a).at(0).error, RoomError::InvalidRequest);
    EXPECT_TRUE(h.inbox[b].empty());
    EXPECT_EQ(h.core.CacheEntries("RB"), 0u);

    // C is in no room at all, so naming an existing room id must not be enough to act on it. The
    // error is InvalidRequest, as for a member of another room, and not NotMaster.
    ConnectionId c = h.Login("C");
    h.Send(c, msg::SetRoomOpen{ra, false});
    EXPECT_EQ(h.TakeAll<msg::Refused>(c).at(0).error, RoomError::InvalidRequest);
}

// Rooms, actors and the master client ------------------------------------------------------------

TEST(RoomCore, ActorNumbersStartAtOneAndAreNeverReused) {
    CoreHarness h;
    // Logging in hands out no actor numbers; entering a room does. A gets 1, B 2, B leaves, C gets
    // 3, B comes back as 4 and D is 5, so D sees 1, 3, 4, 5. Reusing 2 would matter beyond the
    // list, because view ids such as 2001 are tied to the actor number.
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C"), d = h.Login("D");
    h.Create(a, "R");
    EXPECT_EQ(h.Join(b, "R").localActor, 2);
    h.Send(b, msg::LeaveRoom{});
    EXPECT_EQ(h.Join(c, "R").localActor, 3);
    auto joined = h.Join(b, "R");
    EXPECT_EQ(joined.localActor, 4) << "a returning player gets a new number";
    auto late = h.Join(d, "R");
    EXPECT_EQ(late.localActor, 5);
    EXPECT_EQ(Actors(late.room), (std::vector<std::int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(late.room.masterActor, 1);
}

TEST(RoomCore, MasterPassesToTheLowestRemainingActor) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C"), d = h.Login("D");
    h.Create(a, "R");
    h.Join(b, "R");
    h.Join(c, "R");
    h.Join(d, "R");
    // The actors are A 1, B 2, C 3 and D 4. With C gone first, A's leave passes the master to 2,
    // and B's leave must then skip the missing 3 and pass it to 4. The inboxes are cleared next,
    // or D would still hold the PlayerLeft for C and the count of one would fail.
    h.Send(c, msg::LeaveRoom{});  // not the master: nothing changes hands
    h.ClearInboxes();

    h.Send(a, msg::LeaveRoom{});
    auto left = h.TakeAll<msg::PlayerLeft>(d);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].actor, 1);
    EXPECT_EQ(left[0].masterActor, 2);
    EXPECT_EQ(h.TakeAll<msg::LeftRoom>(a).size(), 1u);

    h.core.OnDisconnected(b);  // a dropped connection leaves like anybody else
    // OnDisconnected is called on the core itself, so its outputs have to be collected before D's
    // inbox shows them.
    h.Drain();
    left = h.TakeAll<msg::PlayerLeft>(d);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].masterActor, 4);
}

TEST(RoomCore, CreateAndJoinRefusals) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C");
    platform::RoomOptions two;
    two.maxPlayers = 2;
    h.Create(a, "R", two);

    // The requests build on each other's outcome. B's refused create and join leave it in no room,
    // so it can still take the second and last seat of R, and only then does C meet a full room.
    h.Send(b, msg::CreateRoom{"R", {}});
    EXPECT_EQ(h.TakeAll<msg::Refused>(b).at(0).error, RoomError::RoomExists);
    h.Send(a, msg::CreateRoom{"Other", {}});
    EXPECT_EQ(h.TakeAll<msg::Refused>(a).at(0).error, RoomError::AlreadyInRoom);
    h.Send(b, msg::JoinRoom{"Nope", ""});
    EXPECT_EQ(h.TakeAll<msg::Refused>(b).at(0).error, RoomError::RoomNotFound);

    h.Join(b, "R");
    h.Send(c, msg::JoinRoom{"R", ""});
    EXPECT_EQ(h.TakeAll<msg::Refused>(c).at(0).error, RoomError::RoomFull);
}

TEST(RoomCore, ClosedRoomsRefuseJoiners) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B");
    RoomId r = h.Create(a, "R");
    // The creator is the master and so may close the room. One seat filled out of a default room
    // leaves space, so the refusal B gets is about the closed flag and not about the room being
    // full.
    h.Send(a, msg::SetRoomOpen{r, false});
    h.Send(b, msg::JoinRoom{"R", ""});
    EXPECT_EQ(h.TakeAll<msg::Refused>(b).at(0).error, RoomError::RoomClosed);
}

TEST(RoomCore, OnlyTheMasterChangesTheRoom) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B");
    RoomId r = h.Create(a, "R");
    h.Join(b, "R");
    h.ClearInboxes();

    // The four requests are kept as closures so that the same check runs after each one. B is a
    // member and names the right room, so NotMaster is the one thing wrong. A's empty inbox shows
    // that no change was announced before the refusal.
    for (auto send : std::vector<std::function<void()>>{
             [&] {
                 h.Send(b, msg::SetRoomOpen{r, false});
             },
             [&] {
                 h.Send(b, msg::SetRoomVisible{r, false});
             },
             [&] {
                 h.Send(b, msg::SetRoomProperties{r, {{"k", "v"}}});
             },
             [&] {
                 h.Send(b, msg::LoadScene{r, "Map1"});
             },
         }) {
        send();
        EXPECT_EQ(h.TakeAll<msg::Refused>(b).at(0).error, RoomError::NotMaster);
        EXPECT_TRUE(h.inbox[a].empty());
    }

    h.Send(a, msg::SetRoomOpen{r, false});
    auto flags = h.TakeAll<msg::RoomFlags>(b);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_FALSE(flags[0].open);
    EXPECT_EQ(h.TakeAll<msg::RoomFlags>(a).size(), 1u) << "the master hears it too";
    // The flag already has this value. B's earlier RoomFlags was taken out above, so its empty
    // inbox means that the repeated request sent nothing new.
    h.Send(a, msg::SetRoomOpen{r, false});
    EXPECT_TRUE(h.inbox[b].empty()) << "closing a closed room tells nobody";
}

TEST(RoomCore, PropertiesMergeAndOnlyChangesAreSent) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B");
    platform::RoomOptions o;
    o.customProperties = {{"CustomSceneName", "Map1"}, {"50", "60"}};
    RoomId r = h.Create(a, "R", o);
    h.Join(b, "R");
    h.ClearInboxes();

    // One key is sent with its old value, one with a new value and one is new to the room. The
    // announcement must carry just the last two, {50: 70, new: x}, while the room keeps all three,
    // as C sees when it joins.
    h.Send(a, msg::SetRoomProperties{r, {{"CustomSceneName", "Map1"}, {"50", "70"}, {"new", "x"}}});
    auto changed = h.TakeAll<msg::RoomPropertiesChanged>(b);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].changed, (platform::Properties{{"50", "70"}, {"new", "x"}}));

    ConnectionId c = h.Login("C");
    EXPECT_EQ(h.Join(c, "R").room.customProperties,
              (platform::Properties{{"CustomSceneName", "Map1"}, {"50", "70"}, {"new", "x"}}));

    platform::Properties tooMany;
    // The request itself holds exactly kMaxProperties keys, and none of them matches the three
    // already in the room. Merged, that makes kMaxProperties + 3, so the limit has to be applied
    // to the merged result and not to the request alone.
    for (std::size_t i = 0; i < kMaxProperties; ++i) tooMany["k" + std::to_string(i)] = "v";
    h.Send(a, msg::SetRoomProperties{r, tooMany});
    EXPECT_EQ(h.TakeAll<msg::Refused>(a).at(0).error, RoomError::InvalidRequest);
}

TEST(RoomCore, SceneGoesToTheOthersAndToLaterJoiners) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C");
    RoomId r = h.Create(a, "R");
    h.Join(b, "R");
    h.ClearInboxes();
    // C has logged in but is not yet in the room, so it cannot hear this change as an event. It
    // must learn the scene from the room state in its JoinedRoom.
    h.Send(a, msg::LoadScene{r, "Map3"});
    EXPECT_EQ(h.TakeAll<msg::SceneChanged>(b).at(0).scene, "Map3");
    EXPECT_TRUE(h.TakeAll<msg::SceneChanged>(a).empty()) << "the master loads it itself";
    EXPECT_EQ(h.Join(c, "R").room.scene, "Map3");
}

TEST(RoomCore, UserIdsArePublishedOnlyWhenAsked) {
    for (bool publish : {false, true}) {
        CoreHarness h;
        // The second argument gives the user id apart from the nickname. Without publishing, B
        // sees an empty id for A and its own ub, and A sees an empty id for B; with publishing, ua
        // and ub appear everywhere. Players are listed in order of joining, so index 0 is A.
        ConnectionId a = h.Login("A", "ua"), b = h.Login("B", "ub");
        platform::RoomOptions o;
        o.publishUserId = publish;
        h.Create(a, "R", o);
        auto joined = h.Join(b, "R");
        EXPECT_EQ(joined.room.players[0].userId, publish ? "ua" : "");
        EXPECT_EQ(joined.room.players[1].userId, "ub") << "one's own id is always known";
        EXPECT_EQ(h.TakeAll<msg::PlayerEntered>(a).at(0).player.userId, publish ? "ub" : "");
    }
}

// Passwords --------------------------------------------------------------------------------------

TEST(RoomCore, PasswordIsCheckedAndNeverSentToAnyone) {
    const std::string secret = "zq-Secret-9471";
    CoreHarness h;
    ConnectionId lobby = h.Login("L"), a = h.Login("A"), b = h.Login("B");
    // A lobby member is present from the start so that the room's listing is sent to somebody and
    // falls under the search for the password at the end.
    h.Send(lobby, msg::JoinLobby{});
    platform::RoomOptions o;
    o.password = secret;
    o.lobbyProperties = {"50"};
    o.customProperties = {{"50", "120"}};
    h.Create(a, "Private", o);

    // The text differs from the password in the case of one letter, so the comparison must respect
    // case. An empty text is then refused just the same, not taken as a request without a
    // password.
    h.Send(b, msg::JoinRoom{"Private", "zq-secret-9471"});
    EXPECT_EQ(h.TakeAll<msg::Refused>(b).at(0).error, RoomError::WrongPassword);
    h.Send(b, msg::JoinRoom{"Private", ""});
    EXPECT_EQ(h.TakeAll<msg::Refused>(b).at(0).error, RoomError::WrongPassword);
    auto joined = h.Join(b, "Private", secret);
    ASSERT_NE(joined.roomId, 0u);
    EXPECT_TRUE(joined.room.hasPassword);

    auto updates = h.TakeAll<msg::RoomList>(lobby);
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(updates.back().rooms.at(0).hasPassword);

    ConnectionId late = h.Login("Late");
    // Entering the lobby now brings a full list, a different message from the updates the first
    // lobby member got. The search for the password comes after it because it can only cover what
    // has been sent by then.
    h.Send(late, msg::JoinLobby{});
    EXPECT_FALSE(h.EverSent(secret)) << "the password left the server";
    for (const auto& line : h.logs) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(RoomCore, APasswordCheckAnswersWhatAJoinWouldMeetWithoutJoining) {
    const std::string secret = "k3y-of-the-hall";
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C");
    platform::RoomOptions o;
    o.password = secret;
    o.maxPlayers = 2;
    RoomId r = h.Create(a, "Hall", o);
    h.Create(c, "Open");  // no password: any text opens it
    struct Case {
        const char* room;
        std::string password;
        RoomError want;
    };
    // B makes its two wrong tries at Hall from one connection, so this table also relies on the
    // default limit of wrong passwords: with a limit of one, the empty password would already be
    // answered with LimitReached.
    const Case before[] = {
        {"Hall", secret, RoomError::Ok},
        {"Hall", "K3Y-OF-THE-HALL", RoomError::WrongPassword},
        {"Hall", "", RoomError::WrongPassword},
        {"Nowhere", secret, RoomError::RoomNotFound},
        {"Open", "anything", RoomError::Ok},
    };
    for (const Case& k : before) {
        h.Send(b, msg::CheckPassword{k.room, k.password});
        auto answers = h.TakeAll<msg::PasswordChecked>(b);
        ASSERT_EQ(answers.size(), 1u) << k.room;
        EXPECT_EQ(answers[0].name, k.room);
        EXPECT_EQ(answers[0].result, k.want) << k.room << " / " << k.password;
    }
    // Asking joins nothing: the room still has its one player and room for B.
    h.Join(b, "Hall", secret);
    // B took the second of two seats, so D has the right password and is still told RoomFull, as a
    // join would be told.
    ConnectionId d = h.Login("D");
    h.Send(d, msg::CheckPassword{"Hall", secret});
    EXPECT_EQ(h.TakeAll<msg::PasswordChecked>(d).at(0).result, RoomError::RoomFull);
    // The room is still full when it is closed, and the answer changes from RoomFull to
    // RoomClosed. The closed flag is therefore judged before the number of players.
    h.Send(a, msg::SetRoomOpen{r, false});
    h.Send(d, msg::CheckPassword{"Hall", secret});
    EXPECT_EQ(h.TakeAll<msg::PasswordChecked>(d).at(0).result, RoomError::RoomClosed);
    EXPECT_FALSE(h.EverSent(secret)) << "the password left the server";
    for (const auto& line : h.logs) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(RoomCore, WrongPasswordsAreLimitedPerPlayerAndRoomWhateverItsConnection) {
    const std::string secret = "open-sesame-42";
    CoreHarness h;
    // The harness is built without a configuration, so a default RoomLimits gives the numbers the
    // core works with. At least two tries must be allowed, because the test spends one or more on
    // checks and the last one on a join.
    const RoomLimits limits;
    const int allowed = limits.wrongPasswordsPerWindow;
    ASSERT_GT(allowed, 1);
    ConnectionId a = h.Login("A"), guesser = h.Login("G"), other = h.Login("O"), shedOwner = h.Login("S");
    platform::RoomOptions o;
    o.password = secret;
    RoomId vault = h.Create(a, "Vault", o);
    h.Create(shedOwner, "Shed", o);
    auto check = [&](ConnectionId who, const std::string& room, const std::string& password) {
        h.Send(who, msg::CheckPassword{room, password});
        auto answers = h.TakeAll<msg::PasswordChecked>(who);
        // Anything but exactly one answer becomes InvalidRequest, a result that none of the
        // expectations below asks for, so a missing or doubled answer cannot pass unnoticed.
        return answers.size() == 1 ? answers[0].result : RoomError::InvalidRequest;
    };
    auto join = [&](ConnectionId who, const std::string& room, const std::string& password) {
        h.Send(who, msg::JoinRoom{room, password});
        auto refused = h.TakeAll<msg::Refused>(who);
        // Ok here means that no Refused arrived. The JoinedRoom of a successful join stays in the
        // inbox, which is cleared further down.
        return refused.empty() ? RoomError::Ok : refused[0].error;
    };
    // Wrong tries asked and wrong tries at joins count together.
    for (int i = 0; i + 1 < allowed; ++i) EXPECT_EQ(check(guesser, "Vault", "guess" + std::to_string(i)), RoomError::WrongPassword);
    // The loop before this stops one short of the limit: with a limit of 5 it makes four wrong
    // checks, and this join is the fifth wrong try. If checks and joins were counted apart, the
    // next request would be answered by comparing the password instead of with LimitReached.
    EXPECT_EQ(join(guesser, "Vault", "one more guess"), RoomError::WrongPassword);
    // Used up: not even the right password is compared now, asked or at a join.
    EXPECT_EQ(check(guesser, "Vault", secret), RoomError::LimitReached);
    EXPECT_EQ(join(guesser, "Vault", secret), RoomError::LimitReached);
    // Connecting again, or a second connection of the same player, starts nothing afresh.
    ConnectionId second = h.Login("G2", "G");
    // This connection has another nickname but the user id G, the same as the guesser. The count
    // must follow the user id, since neither the connection nor the nickname matches.
    EXPECT_EQ(check(second, "Vault", secret), RoomError::LimitReached);
    h.core.OnDisconnected(guesser);
    guesser = h.Login("G");
    EXPECT_EQ(join(guesser, "Vault", secret), RoomError::LimitReached);
    // Others, and the guesser at another room, are not held back.
    EXPECT_EQ(check(other, "Vault", secret), RoomError::Ok);
    // The count belongs to a player and a room together. Shed has the same password as Vault, so
    // the differing result can only come from the room.
    EXPECT_EQ(check(guesser, "Shed", secret), RoomError::Ok);
    // An invitation from a member still lets the guesser in.
    h.Send(a, msg::RequestInvitation{vault});
    // The ticket travels in the password field of an ordinary JoinRoom. It has to be recognised
    // before the used-up tries are considered, since the right password in the same field was just
    // turned away.
    auto tickets = h.TakeAll<msg::InvitationTicket>(a);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(join(guesser, "Vault", tickets[0].ticket), RoomError::Ok);
    // The guesser has to leave again, or the join at the end would be refused with AlreadyInRoom.
    h.Send(guesser, msg::LeaveRoom{});
    h.ClearInboxes();
    // Just short of the window nothing has changed; once it has passed, the tries are back.
    h.now += limits.passwordWindowMs - 1;
    EXPECT_EQ(check(guesser, "Vault", secret), RoomError::LimitReached);
    h.now += 1;
    EXPECT_EQ(check(guesser, "Vault", secret), RoomError::Ok);
    EXPECT_EQ(join(guesser, "Vault", secret), RoomError::Ok);
    for (const auto& line : h.logs) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(RoomCore, TheWrongPasswordMemoryIsBoundedByPlayers) {
    RoomCoreConfig config;
    // One wrong try is enough to be held, and two players are remembered. P1 tries at 0, P2 at 10
    // and P3 at 20, so P3 displaces P1. The clock is moved between them to make it certain whose
    // try is the oldest.
    config.limits.wrongPasswordsPerWindow = 1;
    config.limits.passwordPlayersTracked = 2;
    CoreHarness h(config);
    ConnectionId owner = h.Login("A");
    platform::RoomOptions o;
    o.password = "right";
    h.Create(owner, "Vault", o);
    auto check = [&](ConnectionId who) {
        h.Send(who, msg::CheckPassword{"Vault", "wrong"});
        return h.TakeAll<msg::PasswordChecked>(who).at(0).result;
    };
    ConnectionId p1 = h.Login("P1"), p2 = h.Login("P2"), p3 = h.Login("P3");
    EXPECT_EQ(check(p1), RoomError::WrongPassword);
    h.now += 10;
    EXPECT_EQ(check(p2), RoomError::WrongPassword);
    EXPECT_EQ(check(p2), RoomError::LimitReached);
    h.now += 10;
    // A third player pushes out the one whose last try is the oldest; the others stay held.
    EXPECT_EQ(check(p3), RoomError::WrongPassword);
    EXPECT_EQ(check(p3), RoomError::LimitReached);
    EXPECT_EQ(check(p2), RoomError::LimitReached);
    // P1 has been forgotten, so its wrong password is compared again instead of being held back.
    // This check must stay last: it is itself a counted try and takes a place from one of the two
    // players remembered until then.
    EXPECT_EQ(check(p1), RoomError::WrongPassword);
}

TEST(RoomCore, TheConnectionsUserIsTheBackendsAnswerAskedOnceForTheConnection) {
    // The core alone, with the backend's answers given by hand, as a transport gives them.
    std::vector<Output> outputs;
    RoomCore core;
    // The lambda returns nothing, which ASSERT_EQ needs because it leaves the function with a
    // plain return when it fails.
    auto send = [&](ConnectionId id, const auto& m) {
        Bytes b;
        ASSERT_EQ(EncodeMessage(m, b), WireError::None);
        core.OnPacket(id, b);
    };
    auto received = [&](ConnectionId id) {
        // The core's outputs are taken for all connections at once, and those for other ids are
        // not returned, so asking for one connection discards what another was sent. The raw
        // outputs stay in the outer vector until the next call; the close reason of the third
        // connection is read from there.
        outputs.clear();
        core.TakeOutputs(outputs);
        std::vector<ServerMessage> out;
        for (const Output& o : outputs)
            if (o.connection == id && o.bytes) out.push_back(DecodeServerMessage(*o.bytes).message);
        return out;
    };
    std::vector<RoomCore::TicketCheck> checks;
    core.OnConnected(1);
    send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "Ria", "ticket-of-ria"});
    // The core does not call the backend itself. It hands out the lookups that are waiting, and
    // the answer comes back through OnTicketChecked with the connection id and the serial found
    // here.
    core.TakeTicketChecks(checks);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].ticket, "ticket-of-ria");
    EXPECT_TRUE(received(1).empty()) << "no answer before the backend's";
    // Until the backend answers, the connection can do nothing, nor log in twice.
    send(1, msg::JoinLobby{});
    send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "Ria", "ticket-of-ria"});
    // The two requests are refused for different reasons, in the order they were sent. The second
    // Hello must not start a lookup either: the next time the checks are taken, the list has to
    // hold the second connection's alone.
    auto refusals = received(1);
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(std::get<msg::Refused>(refusals[0]).error, RoomError::NotConnected);
    EXPECT_EQ(std::get<msg::Refused>(refusals[1]).message, "already logging in");
    // An answer for another attempt, or for a connection gone meanwhile, changes nothing.
    core.OnTicketChecked(1, checks[0].serial + 1, {true, "someone-else", {}, {}});
    // Id 7 was never opened. Both stray answers report success for another user, so accepting
    // either would show as a Welcome on connection 1 or as the wrong user id in the Welcome that
    // follows.
    core.OnTicketChecked(7, checks[0].serial, {true, "someone-else", {}, {}});
    EXPECT_TRUE(received(1).empty());
    core.OnTicketChecked(1, checks[0].serial, {true, "PLAYER-7", "Ria", {}});
    auto welcome = received(1);
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_EQ(std::get<msg::Welcome>(welcome[0]).userId, "PLAYER-7");
    // Everything after is served without asking the backend again; others see the backend's id.
    platform::RoomOptions o;
    // Without this the second player would be given an empty id for Ria, and the search for
    // PLAYER-7 among the players it sees would fail.
    o.publishUserId = true;
    send(1, msg::CreateRoom{"R", o});
    core.OnConnected(2);
    send(2, msg::Hello{kProtocolMagic, kProtocolVersion, "Bo", "ticket-of-bo"});
    // The list is emptied first so that its size counts only the lookups handed out by this call.
    // Neither the accepted login nor the CreateRoom of connection 1 may have added one.
    checks.clear();
    core.TakeTicketChecks(checks);
    ASSERT_EQ(checks.size(), 1u) << "only the new connection's";
    core.OnTicketChecked(2, checks[0].serial, {true, "PLAYER-9", {}, {}});
    send(2, msg::JoinRoom{"R", ""});
    bool sawRia = false;
    for (const ServerMessage& m : received(2))
        if (const auto* joined = std::get_if<msg::JoinedRoom>(&m))
            for (const auto& p : joined->room.players) sawRia |= p.nickname == "Ria" && p.userId == "PLAYER-7";
    EXPECT_TRUE(sawRia);
    checks.clear();
    core.TakeTicketChecks(checks);
    EXPECT_TRUE(checks.empty());
    // A refusal says why and closes the connection: one lookup per connection.
    core.OnConnected(3);
    send(3, msg::Hello{kProtocolMagic, kProtocolVersion, "Eve", "stolen"});
    // This form answers the waiting lookup without naming a connection or serial. The fields are
    // success, user id, nickname and the reason, and the reason must come back in the text of the
    // Refused.
    core.AnswerTicketChecks({false, {}, {}, "The session ticket is unknown or expired"});
    auto refused = received(3);
    ASSERT_EQ(refused.size(), 1u);
    // The outputs are still those taken by the call to received just above. Calling it again
    // before this point would replace them and lose the close reason.
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back().close, CloseReason::NotAuthenticated);
    // The connection has been closed by the core, so a further Hello with another ticket must not
    // reach the backend. The counter at the end stays at one refused login for the same reason.
    send(3, msg::Hello{kProtocolMagic, kProtocolVersion, "Eve", "another-guess"});
    checks.clear();
    core.TakeTicketChecks(checks);
    EXPECT_TRUE(checks.empty()) << "no second lookup on that connection";
    EXPECT_EQ(std::get<msg::Refused>(refused[0]).error, RoomError::NotAuthenticated);
    EXPECT_EQ(std::get<msg::Refused>(refused[0]).message,
              "the session ticket was refused: The session ticket is unknown or expired");
    EXPECT_EQ(core.Stats().refusedLogins, 1u);
}

TEST(RoomCore, NoLimitOnWrongPasswordsWhenTheSettingIsZero) {
    RoomCoreConfig config;
    // Zero switches the limit off; it does not mean that no wrong try is allowed. Fifty wrong
    // tries are each still compared, and the right password works afterwards.
    config.limits.wrongPasswordsPerWindow = 0;
    CoreHarness h(config);
    ConnectionId a = h.Login("A"), b = h.Login("B");
    platform::RoomOptions o;
    o.password = "right-one";
    h.Create(a, "Vault", o);
    for (int i = 0; i < 50; ++i) {
        h.Send(b, msg::CheckPassword{"Vault", "wrong"});
        ASSERT_EQ(h.TakeAll<msg::PasswordChecked>(b).at(0).result, RoomError::WrongPassword);
    }
    h.Send(b, msg::CheckPassword{"Vault", "right-one"});
    EXPECT_EQ(h.TakeAll<msg::PasswordChecked>(b).at(0).result, RoomError::Ok);
}

// Random join ------------------------------------------------------------------------------------

TEST(RoomCore, RandomJoinTakesOnlyOpenVisiblePasswordFreeRoomsWithSpace) {
    struct Case {
        const char* what;
        std::function<void(platform::RoomOptions&)> shape;
    };
    // Each entry spoils one option and leaves the others at their defaults, so a room that is
    // wrongly chosen points to the one condition that was missed. A limit of one player makes the
    // room full through its creator alone.
    std::vector<Case> unfit = {
        {"closed", [](platform::RoomOptions& o) { o.isOpen = false; }},
        {"invisible", [](platform::RoomOptions& o) { o.isVisible = false; }},
        {"with a password", [](platform::RoomOptions& o) { o.password = "pass"; }},
        {"full", [](platform::RoomOptions& o) { o.maxPlayers = 1; }},
    };
    CoreHarness h;
    for (const Case& c : unfit) {
        platform::RoomOptions o;
        c.shape(o);
        // A fresh login is made for each room because a connection can be in one room at a time.
        h.Create(h.Login(c.what), c.what, o);
    }
    ConnectionId seeker = h.Login("seeker");
    h.Send(seeker, msg::JoinRandomRoom{});
    EXPECT_EQ(h.TakeAll<msg::Refused>(seeker).at(0).error, RoomError::NoMatchFound);

    // Both rooms fit, so the choice between them is what is tested. It must be the older one,
    // which also makes the result the same on every run.
    h.Create(h.Login("first"), "first fit");
    h.Create(h.Login("second"), "second fit");
    h.Send(seeker, msg::JoinRandomRoom{});
    auto joined = h.TakeAll<msg::JoinedRoom>(seeker);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].room.name, "first fit") << "the oldest room fills first";
}

// The replay cache -------------------------------------------------------------------------------

TEST(RoomCore, LateJoinerGetsObjectsAndBufferedCallsInSendingOrderRightAfterJoining) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B"), late = h.Login("Late");
    RoomId r = h.Create(a, "R");
    h.Join(b, "R");
    h.Send(a, msg::Instantiate{r, {"Hero1", 1001, 0, {1, 2, 3}, {}, 0}});
    h.Send(a, msg::RemoteCall{r, MakeCall(1001, "SetSequence", Delivery::AllBuffered, 0)});
    h.Send(b, msg::Instantiate{r, {"Hero2", 2001, 0, {}, {}, 0}});
    // This call is sent with Delivery::All and is therefore not kept. It stands between buffered
    // entries so that the replay must leave it out without disturbing the order around it: Hero1,
    // SetSequence, Hero2, TrailEffectState, UpdateHealth, and then the SeatKey.
    h.Send(a, msg::RemoteCall{r, MakeCall(1, "TimerFormat", Delivery::All, 99)});
    h.Send(b, msg::RemoteCall{
                  r, MakeCall(2001, "TrailEffectState", Delivery::AllBufferedViaServer, 1)});
    h.Send(a, msg::RemoteCall{r, MakeCall(2001, "UpdateHealth", Delivery::AllBuffered, 20)});

    h.Send(late, msg::JoinRoom{"R", ""});
    auto types = h.Types(late);
    std::vector<MessageType> expected = {MessageType::JoinedRoom,     MessageType::Instantiated,
                                         MessageType::RemoteCallFrom, MessageType::Instantiated,
                                         MessageType::RemoteCallFrom, MessageType::RemoteCallFrom,
                                         MessageType::SeatKey};
    ASSERT_EQ(types, expected);

    h.Send(late, msg::LeaveRoom{});
    h.Join(late, "R");
    std::vector<std::string> names;
    std::vector<std::int32_t> owners;
    for (auto& rcv : h.inbox[late]) {
        if (auto* call = std::get_if<msg::RemoteCallFrom>(&rcv.message)) {
            names.push_back(call->call.name);
            owners.push_back(call->call.senderActor);
        }
        // Objects are entered with their owner negated so that one list shows both kinds in the
        // order they arrived. It reads -1 for A's object, 1 for A's call on it, -2 for B's object,
        // 2 for B's call and 1 for A's call on B's object.
        if (auto* obj = std::get_if<msg::Instantiated>(&rcv.message))
            owners.push_back(-obj->info.ownerActor);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"SetSequence", "TrailEffectState", "UpdateHealth"}));
    EXPECT_EQ(owners, (std::vector<std::int32_t>{-1, 1, -2, 2, 1}))
        << "owners and senders filled by the server";
}

TEST(RoomCore, DeliveriesReachTheRightClients) {
    struct Case {
        Delivery delivery;
        bool senderGetsIt;
        bool cached;
    };
    for (const Case& c :
         {Case{Delivery::All, false, false}, Case{Delivery::AllBuffered, false, true},
          Case{Delivery::AllBufferedViaServer, true, true}}) {
        CoreHarness h;
        ConnectionId a = h.Login("A"), b = h.Login("B"), d = h.Login("D");
        RoomId r = h.Create(a, "R");
        h.Join(b, "R");
        h.Join(d, "R");
        h.ClearInboxes();
        // B sends, so the master A and the plain member D are both receivers. The sender gets its
        // own call back only with AllBufferedViaServer, and the cache gains an entry for the two
        // buffered kinds.
        h.Send(b, msg::RemoteCall{r, MakeCall(1, "Cloak", c.delivery, 1)});
        EXPECT_EQ(h.TakeAll<msg::RemoteCallFrom>(a).size(), 1u);
        EXPECT_EQ(h.TakeAll<msg::RemoteCallFrom>(d).size(), 1u);
        EXPECT_EQ(h.TakeAll<msg::RemoteCallFrom>(b).size(), c.senderGetsIt ? 1u : 0u);
        EXPECT_EQ(h.core.CacheEntries("R"), c.cached ? 1u : 0u);
    }
}

TEST(RoomCore, CallsFromOneSenderKeepTheirOrder) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B");
    RoomId r = h.Create(a, "R");
    h.Join(b, "R");
    h.ClearInboxes();
    // The deliveries alternate so that each kind is sent 100 times between the others. If buffered
    // calls or those returned to the sender took another path to B, they could overtake the rest
    // and the running number in the argument would show it.
    const Delivery cycle[] = {Delivery::All, Delivery::AllBuffered, Delivery::AllBufferedViaServer};
    for (int i = 0; i < 300; ++i)
        h.Send(a, msg::RemoteCall{r, MakeCall(1, "SetTime", cycle[i % 3], i)});
    auto got = h.TakeAll<msg::RemoteCallFrom>(b);
    // This has to stop the test on failure, because the loop below indexes the list up to 299.
    ASSERT_EQ(got.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(std::get<std::int32_t>(got[i].call.args[0]), i);
}

TEST(RoomCore, LeaverObjectsAndCallsAreCleanedUpBeforeTheLeaveIsReported) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C");
    RoomId r = h.Create(a, "R");
    h.Join(b, "R");
    // B is actor 2 and owns 2001 and 2002. When it leaves, its objects go, its own call on view 1
    // goes, and so does A's call on 2001, because that object no longer exists. A's call on view 1
    // depends on nothing of B's and is the one entry left.
    h.Send(b, msg::Instantiate{r, {"Hero", 2001, 0, {}, {}, 0}});
    h.Send(b, msg::Instantiate{r, {"Grenade", 2002, 0, {}, {}, 0}});
    h.Send(b, msg::RemoteCall{r, MakeCall(1, "UpdateLives", Delivery::AllBuffered, 1)});
    h.Send(a, msg::RemoteCall{r, MakeCall(2001, "UpdateHealth", Delivery::AllBuffered, 10)});
    h.Send(a, msg::RemoteCall{r, MakeCall(1, "SetReadyTimer", Delivery::AllBuffered, 9)});
    h.ClearInboxes();

    h.Send(b, msg::LeaveRoom{});
    // The removals come first and in the order of creation, so that a client never holds objects
    // of a player it has already been told is gone.
    std::vector<MessageType> expected = {MessageType::Destroyed, MessageType::Destroyed,
                                         MessageType::PlayerLeft};
    auto& box = h.inbox[a];
    ASSERT_EQ(box.size(), 3u);
    EXPECT_EQ(std::get<msg::Destroyed>(box[0].message).viewId, 2001);
    EXPECT_EQ(std::get<msg::Destroyed>(box[1].message).viewId, 2002);
    EXPECT_EQ(h.Types(a), expected);

    h.Join(c, "R");
    auto replay = h.TakeAll<msg::RemoteCallFrom>(c);
    ASSERT_EQ(replay.size(), 1u) << "only A's call on a scene object is left";
    EXPECT_EQ(replay[0].call.name, "SetReadyTimer");
}

TEST(RoomCore, WithoutCleanupTheLeaversCacheStaysWhereTheServerAllowsIt) {
    RoomCoreConfig config;
    // Two settings have to agree before a leaver's entries are kept: this server limit and the
    // room's own option below. Where the server does not allow it, the room option is overridden,
    // as RoomOptionsAreClampedToWhatTheServerAllows shows.
    config.limits.allowKeepingCacheOnLeave = true;
    CoreHarness h(config);
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C");
    platform::RoomOptions o;
    o.cleanupCacheOnLeave = false;
    RoomId r = h.Create(a, "R", o);
    h.Join(b, "R");
    h.Send(b, msg::Instantiate{r, {"Hero", 2001, 0, {}, {}, 0}});
    h.Send(b, msg::RemoteCall{r, MakeCall(1, "UpdateLives", Delivery::AllBuffered, 1)});
    h.ClearInboxes();
    h.Send(b, msg::LeaveRoom{});
    // The remaining player is told of the leave and of no removal. C then receives B's object and
    // call although B has gone, in sending order and ahead of its SeatKey.
    EXPECT_EQ(h.Types(a), std::vector<MessageType>{MessageType::PlayerLeft});
    h.Join(c, "R");
    EXPECT_EQ(h.Types(c), (std::vector<MessageType>{MessageType::Instantiated, MessageType::RemoteCallFrom,
                                                     MessageType::SeatKey}));
}

TEST(RoomCore, ObjectsBelongToTheirCreator) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C");
    RoomId r = h.Create(a, "R");
    h.Join(b, "R");
    h.Join(c, "R");
    h.ClearInboxes();

    // B is actor 2, so its ids lie above 2000. 1001 and 3001 fall to actors 1 and 3, 2000 is just
    // outside B's own range, 5 is among the low ids used for scene objects, and -2001 must not
    // pass because of its digits.
    for (std::int32_t bad : {1001, 2000, 5, -2001, 3001}) {
        h.Send(b, msg::Instantiate{r, {"Hero", bad, 0, {}, {}, 0}});
        EXPECT_EQ(h.TakeAll<msg::Refused>(b).size(), 1u) << "view id " << bad;
    }
    h.Send(b, msg::Instantiate{r, {"Hero", 2001, 0, {}, {}, 0}});
    EXPECT_EQ(h.TakeAll<msg::Instantiated>(a).at(0).info.ownerActor, 2);
    EXPECT_TRUE(h.TakeAll<msg::Instantiated>(b).empty()) << "the creator builds its own copy";
    h.Send(b, msg::Instantiate{r, {"Hero", 2001, 0, {}, {}, 0}});
    EXPECT_EQ(h.TakeAll<msg::Refused>(b).size(), 1u) << "view id in use";

    h.Send(c, msg::Destroy{r, 2001});
    EXPECT_EQ(h.TakeAll<msg::Refused>(c).size(), 1u) << "neither owner nor master";
    // The cache now holds the object and this call on it. Destroying the object has to remove
    // both, which is why the count goes to 0 and not to 1.
    h.Send(a, msg::RemoteCall{r, MakeCall(2001, "UpdateHealth", Delivery::AllBuffered, 5)});
    h.Send(a, msg::Destroy{r, 2001});  // the master may
    EXPECT_EQ(h.TakeAll<msg::Destroyed>(b).size(), 1u);
    EXPECT_EQ(h.core.CacheEntries("R"), 0u) << "neither the object nor calls on it are replayed";
    h.Send(b, msg::Destroy{r, 2001});
    EXPECT_EQ(h.TakeAll<msg::Refused>(b).size(), 1u) << "already gone";

    // Players may still send calls for an object that was just destroyed. Such a call is passed
    // on, but keeping it would replay to a later joiner a call on an object it never receives.
    h.Send(a, msg::RemoteCall{r, MakeCall(2001, "UpdateHealth", Delivery::AllBuffered, 5)});
    EXPECT_EQ(h.TakeAll<msg::RemoteCallFrom>(b).size(), 1u) << "still relayed";
    EXPECT_EQ(h.core.CacheEntries("R"), 0u) << "but not kept for a gone object";
}

TEST(RoomCore, StatesGoUnreliablyToTheOthersFromTheOwnerOnly) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B");
    RoomId r = h.Create(a, "R");
    h.Join(b, "R");
    h.Send(b, msg::Instantiate{r, {"Hero", 2001, 0, {}, {}, 0}});
    h.ClearInboxes();

    h.Send(b, msg::Sync{r, 2001, {platform::NetVec3{1, 2, 3}}});
    // The inbox is read directly because the channel belongs to the received entry and not to the
    // message. The reference taken below points into that inbox, so it must not be used after the
    // inboxes are cleared.
    ASSERT_EQ(h.inbox[a].size(), 1u);
    EXPECT_EQ(h.inbox[a][0].channel, Channel::Unreliable);
    auto& sync = std::get<msg::SyncFrom>(h.inbox[a][0].message);
    EXPECT_EQ(sync.senderActor, 2);
    EXPECT_EQ(sync.roomId, r);
    EXPECT_TRUE(h.inbox[b].empty());
    h.ClearInboxes();

    h.Send(a, msg::Sync{r, 2001, {}});        // not the owner
    h.Send(b, msg::Sync{r, 1, {}});           // a scene object, and b is not the master
    h.Send(b, msg::Sync{r + 100, 2001, {}});  // another room
    EXPECT_TRUE(h.inbox[a].empty());
    EXPECT_TRUE(h.inbox[b].empty()) << "states are never answered";
    // No refusal is sent for these three, so the counter is the only trace they leave: one from a
    // player who is not the owner, one for a scene object from a player who is not the master, and
    // one for another room.
    EXPECT_EQ(h.core.Stats().ignoredSyncs, 3u);
    h.Send(a, msg::Sync{r, 1, {}});  // the master streams scene objects
    EXPECT_EQ(h.TakeAll<msg::SyncFrom>(b).size(), 1u);
}

// The lobby --------------------------------------------------------------------------------------

class RoomCoreLobby : public ::testing::Test {
  protected:
    /// The single listing in the one update the lobby member got, after checking there is one.
    platform::RoomInfo OnlyUpdate() {
        // Taking the updates out means that each call accounts for what was sent since the
        // previous one. A step that causes two updates, or none, fails here and is not mixed up
        // with its neighbour.
        auto updates = h.TakeAll<msg::RoomList>(lobby);
        EXPECT_EQ(updates.size(), 1u);
        // EXPECT_EQ lets the test run on after a failure, so this keeps the indexing below within
        // bounds.
        if (updates.size() != 1 || updates[0].rooms.size() != 1) return {};
        EXPECT_FALSE(updates[0].replace);
        return updates[0].rooms[0];
    }
    CoreHarness h;
    // The harness must be declared before this member, because members are initialised in order of
    // declaration and this one logs in through it.
    ConnectionId lobby = h.Login("L");
};

TEST_F(RoomCoreLobby, TheLobbyHearsOfEveryChangeOfAListedRoom) {
    h.Send(lobby, msg::JoinLobby{});
    auto first = h.TakeAll<msg::RoomList>(lobby);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].replace);
    EXPECT_TRUE(first[0].rooms.empty());

    ConnectionId a = h.Login("A"), b = h.Login("B");
    platform::RoomOptions o;
    o.customProperties = {
        {"RoomPassword", "shown by the game's choice"}, {"50", "60"}, {"hidden", "x"}};
    // CustomSceneName is listed although the room has no such property yet, so it is absent from
    // the first listing and appears once the master sets it. RoomPassword is an ordinary property
    // that is not listed and stays out of the lobby.
    o.lobbyProperties = {"50", "CustomSceneName"};
    RoomId r = h.Create(a, "R", o);
    auto listing = OnlyUpdate();
    EXPECT_EQ(listing.name, "R");
    EXPECT_EQ(listing.playerCount, 1);
    EXPECT_EQ(listing.properties, (platform::Properties{{"50", "60"}})) << "only listed keys";

    h.Join(b, "R");
    EXPECT_EQ(OnlyUpdate().playerCount, 2);
    h.Send(a, msg::SetRoomOpen{r, false});
    EXPECT_FALSE(OnlyUpdate().isOpen);
    h.Send(a, msg::SetRoomProperties{r, {{"hidden", "y"}}});
    EXPECT_TRUE(h.inbox[lobby].empty()) << "unlisted keys do not concern the lobby";
    h.Send(a, msg::SetRoomProperties{r, {{"CustomSceneName", "Map5"}}});
    EXPECT_EQ(OnlyUpdate().properties.at("CustomSceneName"), "Map5");
    // Hiding the room is reported to the lobby as a removal, although the room goes on. Showing it
    // again must bring a full listing, since the lobby's clients have dropped it.
    h.Send(a, msg::SetRoomVisible{r, false});
    EXPECT_TRUE(OnlyUpdate().removed);
    h.Send(a, msg::SetRoomVisible{r, true});
    EXPECT_FALSE(OnlyUpdate().removed);
    h.Send(a, msg::LeaveRoom{});
    EXPECT_EQ(OnlyUpdate().playerCount, 1);
    h.Send(b, msg::LeaveRoom{});
    EXPECT_TRUE(OnlyUpdate().removed) << "an empty room with no time-to-live goes at once";
    EXPECT_FALSE(h.core.HasRoom("R"));
}

TEST_F(RoomCoreLobby, JoiningARoomLeavesTheLobby) {
    h.Send(lobby, msg::JoinLobby{});
    ConnectionId a = h.Login("A");
    h.Create(a, "R");
    h.Join(lobby, "R");
    h.ClearInboxes();
    // The room is created after the lobby connection entered R, so an update for it would mean
    // that the connection was still counted as a lobby member. The two refusals after it confirm
    // both halves: it has no lobby to leave, and it cannot enter one from inside a room.
    h.Create(h.Login("B"), "R2");
    EXPECT_TRUE(h.TakeAll<msg::RoomList>(lobby).empty());
    h.Send(lobby, msg::LeaveLobby{});
    EXPECT_EQ(h.TakeAll<msg::Refused>(lobby).at(0).error, RoomError::InvalidRequest);
    h.Send(lobby, msg::JoinLobby{});
    EXPECT_EQ(h.TakeAll<msg::Refused>(lobby).at(0).error, RoomError::AlreadyInRoom);
}

TEST_F(RoomCoreLobby, ALongListArrivesInPartsWithinThePacketLimit) {
    platform::RoomOptions o;
    // The default list is emptied so that the eight keys below are all that is listed. Each value
    // has the largest permitted size, which makes one listing at least eight such values long and
    // 300 of them too much for one packet.
    o.lobbyProperties.clear();
    for (int k = 0; k < 8; ++k) {
        std::string key = "key" + std::to_string(k);
        o.customProperties[key] = std::string(kMaxPropertyValueBytes, 'v');
        o.lobbyProperties.push_back(key);
    }
    for (int i = 0; i < 300; ++i)
        h.Create(h.Login("c" + std::to_string(i)), "Room " + std::to_string(i), o);
    // Bytes sent while the rooms were created are dropped, so the size check at the end looks at
    // the packets of the list.
    h.raw.clear();
    h.Send(lobby, msg::JoinLobby{});
    auto parts = h.TakeAll<msg::RoomList>(lobby);
    ASSERT_GT(parts.size(), 1u);
    std::size_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Only the first part tells the client to start afresh; a later one saying so would wipe
        // out the parts before it. With three parts, replace reads true, false, false and more
        // reads true, true, false.
        EXPECT_EQ(parts[i].replace, i == 0);
        EXPECT_EQ(parts[i].more, i + 1 < parts.size());
        total += parts[i].rooms.size();
    }
    EXPECT_EQ(total, 300u);
    for (const Bytes& b : h.raw) EXPECT_LE(b.size(), kMaxPacketBytes);
}

TEST_F(RoomCoreLobby, AnEmptyRoomWaitsForItsTimeToLive) {
    ConnectionId a = h.Login("A"), b = h.Login("B");
    platform::RoomOptions o;
    o.emptyRoomTtlMs = 10000;
    h.Create(a, "R", o);
    h.Send(a, msg::LeaveRoom{});
    h.Send(lobby, msg::JoinLobby{});
    h.ClearInboxes();

    // A left at time 0 with 10000 ms to live, so the room must still stand at 9999. B joins and
    // leaves at that moment, which moves the end to 19999: it exists at 19998 and is gone at 19999
    // exactly.
    h.now = 9999;
    h.core.Tick();
    h.Drain();
    EXPECT_TRUE(h.core.HasRoom("R"));
    auto joined = h.Join(b, "R");
    // The room has been empty, yet the numbering goes on. B becomes actor 2, and the master is 2
    // and not 1.
    EXPECT_EQ(joined.localActor, 2);
    EXPECT_EQ(joined.room.masterActor, 2) << "the only player is the master";
    h.Send(b, msg::LeaveRoom{});
    h.now = 19998;
    h.core.Tick();
    EXPECT_TRUE(h.core.HasRoom("R")) << "the wait starts again at the last leave";
    h.now = 19999;
    h.core.Tick();
    h.Drain();
    EXPECT_FALSE(h.core.HasRoom("R"));
    auto updates = h.TakeAll<msg::RoomList>(lobby);
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(updates.back().rooms.at(0).removed);
}

TEST(RoomCore, CloseAllSaysGoodbyeToEveryone) {
    CoreHarness h;
    ConnectionId a = h.Login("A"), b = h.Login("B");
    h.Create(a, "R");
    h.core.CloseAll(CloseReason::ServerShutdown);
    h.Drain();
    // B is in no room, so the farewell must go to connections and not just to the members of
    // rooms.
    EXPECT_EQ(h.TakeAll<msg::Goodbye>(b).at(0).reason, CloseReason::ServerShutdown);
    EXPECT_EQ(h.closed.size(), 2u);
    EXPECT_EQ(h.core.Stats().rooms, 0u);
}

}  // namespace
}  // namespace vantrel::room

namespace vantrel::room {
namespace {

using platform::Delivery;
using platform::RoomError;
using test::CoreHarness;

// Names and login answers -------------------------------------------------------------------------

TEST(RoomCoreNames, ARefusedHelloIsAnsweredWithTheReason) {
    struct Case {
        const char* what;
        Bytes hello;
        const char* reason;
        RoomError error = RoomError::InvalidRequest;
        bool closes = false;  // the backend was asked: the connection is done
    };
    // The packet is encoded here and later sent as raw bytes, so a nickname that is not even valid
    // UTF-8 reaches the core as it stands. The check inside is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    auto hello = [](const std::string& nickname, const std::string& ticket = testing::TicketFor("u1")) {
        Bytes b;
        EXPECT_EQ(EncodeMessage(msg::Hello{kProtocolMagic, kProtocolVersion, nickname, ticket}, b),
                  WireError::None);
        return b;
    };
    Bytes tooLong = {static_cast<std::uint8_t>(MessageType::Hello)};
    {
        // The writer appends after the type byte that is already there. The fields follow in wire
        // order: magic, version, a nickname length of 300 with its 300 bytes, and a ticket length
        // of 0. The packet is complete, so its length field is what gets refused and not a missing
        // end.
        ByteWriter w(tooLong);
        std::uint32_t magic = kProtocolMagic;
        std::uint16_t version = kProtocolVersion, length = 300;
        w.U32(magic);
        w.U16(version);
        w.U16(length);
        std::string name(300, 'a');
        w.Raw(name, 300);
        std::uint16_t none = 0;
        w.U16(none);
    }
    std::vector<Case> cases = {
        {"bidirectional override", hello("\xE2\x80\xAEnimda"),
         "the nickname has a bidirectional control (U+202E)"},
        {"C1 control", hello("a\xC2\x85"), "the nickname has a control character (U+0085)"},
        {"invalid UTF-8", hello("a\xC3"), "the nickname is not valid UTF-8"},
        {"nickname over the byte limit", tooLong, "malformed hello: TooLong in nickname"},
        {"no session ticket", hello("Ria", ""), "no session ticket", RoomError::NotAuthenticated},
        {"a ticket the backend does not know", hello("Ria", "forged"),
         "the session ticket was refused: The session ticket is unknown or expired", RoomError::NotAuthenticated,
         true},
    };
    for (const Case& c : cases) {
        // Each case gets its own harness, so connection id 1 and the counters start afresh and a
        // connection closed by one case does not affect the next.
        CoreHarness h;
        h.core.OnConnected(1);
        h.SendRaw(1, c.hello);
        auto refused = h.TakeAll<msg::Refused>(1);
        ASSERT_EQ(refused.size(), 1u) << c.what;
        EXPECT_EQ(refused[0].request, MessageType::Hello) << c.what;
        EXPECT_EQ(refused[0].error, c.error) << c.what;
        EXPECT_NE(refused[0].message.find(c.reason), std::string::npos)
            << c.what << ": " << refused[0].message;
        // Once the backend has been asked and has said no, the connection is closed and there is
        // nothing more to try on it. The other cases are refused before any lookup, and the
        // connection stays usable.
        if (c.closes) {
            EXPECT_EQ(h.closed[1], CloseReason::NotAuthenticated) << c.what;
            EXPECT_EQ(h.core.Stats().connections, 0u) << c.what;
            continue;
        }
        // Still not logged in, and a good Hello on the same connection works.
        h.Send(1, msg::JoinLobby{});
        EXPECT_EQ(h.TakeAll<msg::Refused>(1).at(0).error, RoomError::NotConnected) << c.what;
        h.Send(1, msg::Hello{kProtocolMagic, kProtocolVersion, "Ria", testing::TicketFor("u1")});
        EXPECT_EQ(h.TakeAll<msg::Welcome>(1).size(), 1u) << c.what;
    }
}

TEST(RoomCoreNames, BadRoomNamesAndNicknamesAreRefusedWithTheReasonAndNeverShown) {
    CoreHarness h;
    ConnectionId a = h.Login("Ana"), b = h.Login("Bo");
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows, and the 1 would otherwise become part of it.
    h.Send(a, msg::CreateRoom{"Room\xE2\x80\xAE" "1", {}});
    auto refused = h.TakeAll<msg::Refused>(a);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].request, MessageType::CreateRoom);
    EXPECT_NE(refused[0].message.find("the room name has a bidirectional control"),
              std::string::npos);
    EXPECT_EQ(h.core.Stats().rooms, 0u);

    // No room has this name, but the answer must speak of the control character and not of a room
    // that was not found. The name is therefore checked before it is looked up.
    h.Send(a, msg::JoinRoom{"a\tb", ""});
    EXPECT_NE(h.TakeAll<msg::Refused>(a).at(0).message.find("control character"),
              std::string::npos);

    h.Send(b, msg::SetNickname{"evil\xC2\x85"});
    // A refused change leaves the earlier nickname in place. The answer names the one that was
    // kept and not the one that was refused, which the last check confirms for everything sent.
    EXPECT_NE(h.TakeAll<msg::Refused>(b).at(0).message.find("kept 'Bo'"), std::string::npos);
    h.Create(a, "R");
    msg::JoinedRoom joined = h.Join(b, "R");
    ASSERT_EQ(joined.room.players.size(), 2u);
    EXPECT_EQ(joined.room.players[1].nickname, "Bo");
    EXPECT_FALSE(h.EverSent("evil"));
}

// Server limits ----------------------------------------------------------------------------------

TEST(RoomCoreLimits, RoomOptionsAreClampedToWhatTheServerAllows) {
    RoomCoreConfig config;
    config.limits.maxPlayersPerRoom = 8;
    config.limits.maxEmptyRoomTtlMs = 10000;
    config.limits.maxPlayerTtlMs = 20000;
    CoreHarness h(config);
    ConnectionId a = h.Login("A");
    platform::RoomOptions o;
    o.maxPlayers = 16;
    o.emptyRoomTtlMs = 300000;
    o.playerTtlMs = 60000;
    o.cleanupCacheOnLeave = false;
    // The request succeeds with reduced values: 16 players become 8, an empty time of 300000 ms
    // becomes 10000, and a player time of 60000 ms becomes 20000. The counter stands at 1
    // afterwards, so it counts the request and not each value.
    h.Send(a, msg::CreateRoom{"R", o});
    auto joined = h.TakeAll<msg::JoinedRoom>(a);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].room.maxPlayers, 8) << "the creator is told the room it really got";
    EXPECT_EQ(h.core.Stats().clampedOptions, 1u);
    EXPECT_TRUE(std::any_of(h.logs.begin(), h.logs.end(), [](const std::string& line) {
        return line.find("playerTtlMs 60000->20000") != std::string::npos;
    }));

    // A leaver's buffered calls go although the creator asked to keep them.
    ConnectionId b = h.Login("B");
    RoomId r = joined[0].roomId;
    h.Join(b, "R");
    h.Send(b, msg::RemoteCall{r, {1, "UpdateLives", {std::int32_t{1}}, Delivery::AllBuffered, 0}});
    EXPECT_EQ(h.core.CacheEntries("R"), 1u);
    h.Send(b, msg::LeaveRoom{});
    EXPECT_EQ(h.core.CacheEntries("R"), 0u);

    // The empty room lives 10 s, not 300 s.
    h.Send(a, msg::LeaveRoom{});
    h.now += 9999;
    h.core.Tick();
    EXPECT_TRUE(h.core.HasRoom("R"));
    h.now += 1;
    h.core.Tick();
    EXPECT_FALSE(h.core.HasRoom("R"));
}

/// A room of A and B where A sends `count` buffered damage calls (which all stay).
struct FilledRoom {
    explicit FilledRoom(RoomCoreConfig config) : h(config) {
        a = h.Login("A");
        b = h.Login("B");
        // C is logged in but stays outside the room, so that a test can try to bring in a joiner
        // once the cache has been filled.
        c = h.Login("C");
        r = h.Create(a, "R");
        h.Join(b, "R");
    }
    // The calls go to view 1 and not to an object that A created, and A stays in the room, so
    // nothing removes them again and the cache only grows.
    void Damage(int count) {
        for (int i = 0; i < count; ++i)
            h.Send(a, msg::RemoteCall{r, {1, "UpdateHealth", {i}, Delivery::AllBuffered, 0}});
    }
    CoreHarness h;
    ConnectionId a = 0, b = 0, c = 0;
    RoomId r = 0;
};

TEST(RoomCoreLimits, OverABudgetCallsStillReachThePlayersButTheRoomTakesNoJoiners) {
    struct Case {
        const char* what;
        RoomCoreConfig config;
        const char* budget;
    };
    // Each case lowers one budget to 20000 bytes and leaves the other two at their defaults, so
    // the refusal has to name the one that was lowered.
    std::vector<Case> cases(3);
    cases[0] = {"room", {}, "the room's replay budget"};
    cases[0].config.limits.cacheBytesPerRoom = 20000;
    cases[1] = {"client", {}, "this player's replay budget"};
    cases[1].config.limits.cacheBytesPerClient = 20000;
    cases[2] = {"server", {}, "the server's replay budget"};
    cases[2].config.serverCacheBytes = 20000;
    for (Case& c : cases) {
        FilledRoom f(c.config);
        f.h.ClearInboxes();
        // By the measure of the next test an entry takes 150 bytes or more, so about 133 calls fit
        // at most. All 1000 must reach B all the same, and those that were not kept are each
        // answered with a refusal, so refused and kept add up to 1000.
        f.Damage(1000);
        EXPECT_EQ(f.h.TakeAll<msg::RemoteCallFrom>(f.b).size(), 1000u) << c.what;
        auto refused = f.h.TakeAll<msg::Refused>(f.a);
        ASSERT_FALSE(refused.empty()) << c.what;
        EXPECT_EQ(refused[0].error, RoomError::LimitReached) << c.what;
        EXPECT_NE(refused[0].message.find(c.budget), std::string::npos)
            << c.what << ": " << refused[0].message;
        std::size_t kept = f.h.core.CacheEntries("R");
        EXPECT_GT(kept, 0u) << c.what;
        EXPECT_EQ(refused.size(), 1000u - kept) << c.what << ": every uncached call is answered";
        EXPECT_LE(f.h.core.CacheBytes("R"), 20000u) << c.what;
        EXPECT_EQ(f.h.core.Stats().uncachedCalls, 1000u - kept) << c.what;

        // A joiner would miss calls the others have seen: it is kept out.
        auto joined = f.h.Join(f.c, "R");
        EXPECT_EQ(joined.roomId, 0u) << c.what;
        // The failed Join returns a room id of 0 and leaves the Refused in the inbox, where its
        // error is read here. A random join must pass over the room too; as it is the only one,
        // nothing matches.
        EXPECT_EQ(f.h.TakeAll<msg::Refused>(f.c).at(0).error, RoomError::RoomClosed) << c.what;
        f.h.Send(f.c, msg::JoinRandomRoom{});
        EXPECT_EQ(f.h.TakeAll<msg::Refused>(f.c).at(0).error, RoomError::NoMatchFound) << c.what;
        EXPECT_GE(std::count_if(f.h.logs.begin(), f.h.logs.end(),
                                [](const std::string& l) { return l.find("budget") != std::string::npos; }),
                  1)
            << c.what;
    }
}

TEST(RoomCoreLimits, CacheSizesCountWhatSmallEntriesReallyTake) {
    FilledRoom f({});
    // The bound below comes to 15000 bytes, while 100 calls of about 30 encoded bytes would make
    // 3000. Charging the encoded size alone would therefore fail. With a single room, the room's
    // figure and the server's total have to be equal.
    f.Damage(100);
    // A damage call is about 30 encoded bytes; each entry holds several heap blocks besides.
    EXPECT_GE(f.h.core.CacheBytes("R"), 100u * 150u);
    EXPECT_EQ(f.h.core.Stats().cacheBytes, f.h.core.CacheBytes("R"));
    EXPECT_EQ(f.h.core.Stats().cacheEntries, 100u);
}

TEST(RoomCoreLimits, ARoomFloodLeavesTheServerUnderItsBudget) {
    // One client makes rooms that ask to keep its calls for 5 minutes, fills each and leaves.
    RoomCoreConfig config;
    // The budget is 8 MiB. One round sends 2000 texts of 900 bytes, about 1.8 MB, so 40 rounds
    // come to some 72 MB, more than eight times what is allowed if nothing were given back.
    config.serverBudget = std::make_shared<MemoryBudget>(std::size_t{8} << 20);
    CoreHarness h(config);
    ConnectionId attacker = h.Login("X");
    ConnectionId player = h.Login("P");
    // This room is made before the flood starts, so that the end of the test can show that it
    // still accepts a buffered call.
    RoomId own = h.Create(player, "honest");
    platform::RoomOptions greedy;
    greedy.cleanupCacheOnLeave = false;
    greedy.emptyRoomTtlMs = kMaxTtlMs;
    std::size_t refusals = 0;
    for (int round = 0; round < 40; ++round) {
        std::string name = "flood " + std::to_string(round);
        RoomId r = h.Create(attacker, name, greedy);
        ASSERT_NE(r, 0u);
        for (int i = 0; i < 2000; ++i)
            h.Send(attacker, msg::RemoteCall{r, {1, "UpdateHealth", {std::string(900, 'x')},
                                                 Delivery::AllBuffered, 0}});
        refusals += h.TakeAll<msg::Refused>(attacker).size();
        EXPECT_LE(config.serverBudget->Used(), config.serverBudget->Limit());
        h.Send(attacker, msg::LeaveRoom{});
    }
    EXPECT_GT(refusals, 0u) << "the attacker is told it is over its budget";
    EXPECT_LE(config.serverBudget->Used(), config.serverBudget->Limit());
    // The clock never moves in this test, so no time-to-live runs out. The memory must come back
    // when the client leaves, although its rooms asked to keep the calls.
    EXPECT_LT(config.serverBudget->Used(), std::size_t{1} << 20) << "left rooms keep nothing";
    // The honest room is untouched.
    h.Send(player, msg::RemoteCall{own, {1, "UpdateLives", {std::int32_t{1}}, Delivery::AllBuffered, 0}});
    EXPECT_EQ(h.core.CacheEntries("honest"), 1u);
    EXPECT_TRUE(h.TakeAll<msg::Refused>(player).empty());
}

TEST(RoomCoreLimits, CoresSharingAServerBudgetGiveBackWhatTheyHeld) {
    auto budget = std::make_shared<MemoryBudget>(std::size_t{1} << 20);
    {
        RoomCoreConfig config;
        config.serverBudget = budget;
        FilledRoom f(config);
        f.Damage(50);
        EXPECT_GT(budget->Used(), 0u);
    }
    EXPECT_EQ(budget->Used(), 0u) << "a core that goes returns its rooms' memory";
}

TEST(RoomCoreLimits, RoomCountIsLimited) {
    RoomCoreConfig config;
    config.limits.maxRooms = 2;
    CoreHarness h(config);
    ConnectionId a = h.Login("A"), b = h.Login("B"), c = h.Login("C");
    EXPECT_NE(h.Create(a, "1"), 0u);
    EXPECT_NE(h.Create(b, "2"), 0u);
    h.Send(c, msg::CreateRoom{"3", {}});
    EXPECT_EQ(h.TakeAll<msg::Refused>(c).at(0).error, RoomError::LimitReached);
}

}  // namespace
}  // namespace vantrel::room

namespace vantrel::room {
namespace {

/// Two cores sharing one directory, as two workers of a server do.
struct TwoCores {
    // Being static, this can serve the member initialisers below without touching an object that
    // is still being built. The directory must be declared before the two cores, because their
    // initialisers read it.
    static RoomCoreConfig ConfigFor(const std::shared_ptr<RoomDirectory>& directory,
                                    const std::string& id) {
        RoomCoreConfig config;
        config.directory = directory;
        config.coreId = id;
        return config;
    }
    std::shared_ptr<RoomDirectory> directory = std::make_shared<LocalRoomDirectory>();
    CoreHarness a{ConfigFor(directory, "a")};
    CoreHarness b{ConfigFor(directory, "b")};
    TwoCores() {
        // Registration waits for the constructor body, when both cores exist for the callbacks to
        // reach. The callbacks hold this object's address, so it must not be copied or moved.
        directory->Register("a", {"127.0.0.1", 5001},
                            [this](const DirectoryListing& l) { a.core.OnDirectoryListing(l); });
        directory->Register("b", {"127.0.0.1", 5002},
                            [this](const DirectoryListing& l) { b.core.OnDirectoryListing(l); });
    }
};

struct RedirectCase {
    const char* what;
    /// Readies the cores and sends the request from a connection of core a.
    std::function<ConnectionId(TwoCores&)> ask;
    MessageType request;
    std::string roomName;  // what the Redirect names
};

class RoomCoreRedirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RoomCoreRedirect, TheClientIsSentToTheOtherCoreAndItsFirstConnectionClosed) {
    const RedirectCase& c = GetParam();
    TwoCores cores;
    // The room on core b exists before the case's request runs, so the directory has something to
    // offer to core a. Core a has no room of that name itself.
    ConnectionId host = cores.b.Login("host");
    ASSERT_NE(cores.b.Create(host, "OnB"), 0u);
    ConnectionId asker = c.ask(cores);
    cores.a.Drain();

    auto redirects = cores.a.TakeAll<msg::Redirect>(asker);
    ASSERT_EQ(redirects.size(), 1u) << c.what;
    EXPECT_EQ(redirects[0].request, c.request) << c.what;
    EXPECT_EQ(redirects[0].port, 5002) << c.what;
    EXPECT_EQ(redirects[0].roomName, c.roomName) << c.what;
    // Its slot on this core is free at once: a client need not leave for it to be let go.
    ASSERT_EQ(cores.a.closed.count(asker), 1u) << c.what;
    EXPECT_EQ(cores.a.closed[asker], CloseReason::Redirected) << c.what;
    // Ids are handed out in sequence from 1, so nextId - 1 connections were opened, and one less
    // remains without the asker. For the join cases that is 2 - 2 = 0, and for the creation case 4
    // - 2 = 2.
    EXPECT_EQ(cores.a.core.Load(), cores.a.nextId - 2) << c.what;  // all it opened but the asker
    // Anything it sends afterwards is not for this core any more.
    cores.a.Send(asker, msg::JoinLobby{});
    EXPECT_TRUE(cores.a.inbox[asker].empty()) << c.what;
    // The room on the other core is untouched.
    EXPECT_TRUE(cores.b.core.HasRoom("OnB")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RoomCoreRedirect,
    ::testing::Values(
        RedirectCase{"join by name",
                     [](TwoCores& t) {
                         ConnectionId id = t.a.Login("joiner");
                         t.a.Send(id, msg::JoinRoom{"OnB", ""});
                         return id;
                     },
                     MessageType::JoinRoom, "OnB"},
        RedirectCase{"random join",
                     [](TwoCores& t) {
                         ConnectionId id = t.a.Login("joiner");
                         // Core a has no room of its own, so the only match is on core b, and the
                         // Redirect must name it for the client to find it there.
                         t.a.Send(id, msg::JoinRandomRoom{});
                         return id;
                     },
                     MessageType::JoinRandomRoom, "OnB"},
        RedirectCase{"a new room while this core holds more than the other",
                     [](TwoCores& t) {
                         // b holds one player and seven free seats; a two rooms of eight.
                         for (int i = 0; i < 2; ++i) {
                             std::string name = "A" + std::to_string(i);
                             EXPECT_NE(t.a.Create(t.a.Login(name), name), 0u);
                         }
                         ConnectionId id = t.a.Login("creator");
                         // Core a counts for 16, two rooms of eight, and core b for 8, so the new
                         // room belongs on b. The Redirect carries no room name, since the room
                         // does not exist yet and the client has to ask for it again on b.
                         t.a.Send(id, msg::CreateRoom{"New", {}});
                         return id;
                     },
                     MessageType::CreateRoom, ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RoomCorePlacement, AnOpenRoomsFreeSeatsCountAsLoadTheyWillBring) {
    // b: one player in a room of eight; a: four players in a room whose match began, and a
    // creator. Whether b's room still takes joiners decides: open, seven more are on their way
    // to b, and the new room stays on a; closed (its match began too), b is the lighter and the
    // room goes there.
    for (bool open : {true, false}) {
        TwoCores cores;
        ConnectionId host = cores.b.Login("host");
        RoomId onB = cores.b.Create(host, "OnB");
        ASSERT_NE(onB, 0u);
        ConnectionId hostA = cores.a.Login("hostA");
        RoomId onA = cores.a.Create(hostA, "OnA");
        ASSERT_NE(onA, 0u);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(cores.a.Join(cores.a.Login("player" + std::to_string(i)), "OnA").roomId, 0u);
        // Closing the room stops its free seats from counting, which leaves core a at its four
        // players. An open room on b counts 1 + 7 = 8, so a is lighter and keeps the new room;
        // closed, it counts 1, and the creator is sent to b.
        cores.a.Send(hostA, msg::SetRoomOpen{onA, false});
        if (!open) cores.b.Send(host, msg::SetRoomOpen{onB, false});
        // Waiting in the lobby weighs nothing: these go wherever their rooms are.
        for (int i = 0; i < 20; ++i) cores.a.Login("idle" + std::to_string(i));
        ConnectionId creator = cores.a.Login("creator");
        cores.a.Send(creator, msg::CreateRoom{"New", {}});
        EXPECT_EQ(cores.a.TakeAll<msg::Redirect>(creator).size(), open ? 0u : 1u) << open;
        // With the Redirect the room must not have been created here as well, so its presence on
        // core a follows the same flag.
        EXPECT_EQ(cores.a.core.HasRoom("New"), open) << open;
    }
}

}  // namespace
}  // namespace vantrel::room

namespace vantrel::room {
namespace {

/// Several cores of one server sharing a directory, and players that follow Redirects from one
/// core to another, stepped by hand: where a player's first connection lands is the test's to
/// choose, as the system's hashing of its address chooses for a real server.
struct CoreFleet {
    explicit CoreFleet(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::string id = "core" + std::to_string(i);
            RoomCoreConfig config;
            config.directory = directory;
            config.coreId = id;
            cores.push_back(std::make_unique<CoreHarness>(config));
            // The callback takes the harness's own address and not a reference into the vector.
            // The harness is held through a pointer, so its address stays the same when the vector
            // grows for the next core.
            CoreHarness* core = cores.back().get();
            // The port carries the core's index: core 2 listens on 6002, and Ask subtracts
            // kFirstPort to get from a Redirect back to the index.
            directory->Register(id, {"127.0.0.1", static_cast<std::uint16_t>(kFirstPort + i)},
                                [core](const DirectoryListing& l) { core->core.OnDirectoryListing(l); });
        }
    }
    static constexpr std::uint16_t kFirstPort = 6000;

    // The core index and the connection id belong together, as an id has meaning on one core only.
    // Follow changes both when the player moves.
    struct Player {
        std::size_t core = 0;
        ConnectionId id = 0;
        std::string room;
        bool creator = false;
        std::optional<std::size_t> sentTo;  // a Redirect it has not followed yet
    };

    /// Sends the player's request for its room on its core; notes a Redirect.
    void Ask(Player& p, bool placed) {
        CoreHarness& h = *cores[p.core];
        if (p.creator) {
            platform::RoomOptions options;
            options.maxPlayers = 8;
            // The flag is true when the player was already sent here by another core and false on
            // its first request. It goes along with a creation alone; a join has no such field.
            h.Send(p.id, msg::CreateRoom{p.room, options, placed});
        } else {
            h.Send(p.id, msg::JoinRoom{p.room, ""});
        }
        auto redirects = h.TakeAll<msg::Redirect>(p.id);
        if (!redirects.empty()) p.sentTo = redirects[0].port - kFirstPort;
    }
    /// The player connects where it was sent and asks again there.
    void Follow(Player& p) {
        // The target is read before it is cleared, and it is cleared before asking again, so that
        // afterwards a value in sentTo can only come from a new Redirect.
        p.core = *p.sentTo;
        p.sentTo.reset();
        p.id = cores[p.core]->Login(p.room + " " + std::to_string(p.id));
        Ask(p, true);
    }

    // The directory's clock is a shared value that stands still unless it is moved by hand, so
    // nothing in the directory ages between two steps of a test. The directory's callback keeps
    // its own share of it.
    std::shared_ptr<std::int64_t> clock = std::make_shared<std::int64_t>(0);
    std::shared_ptr<RoomDirectory> directory =
        std::make_shared<LocalRoomDirectory>([c = clock] { return *c; });
    std::vector<std::unique_ptr<CoreHarness>> cores;
};

struct BurstCase {
    const char* what;
    /// Rooms whose eight players all first land on each core.
    std::vector<int> roomsLandingOn;
};

class RoomPlacementBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(RoomPlacementBurst, RoomsAskedForAllAtOnceSpreadEvenlyOverTheCores) {
    const BurstCase& c = GetParam();
    // The number of entries decides the number of cores. The case {15, 10, 5} gives three cores,
    // 30 rooms and 240 players, whose even share is 80 per core, while 120 of them first land on
    // core 0.
    CoreFleet fleet(c.roomsLandingOn.size());
    std::vector<CoreFleet::Player> players;
    int rooms = 0;
    for (std::size_t core = 0; core < c.roomsLandingOn.size(); ++core)
        for (int r = 0; r < c.roomsLandingOn[core]; ++r, ++rooms)
            for (int seat = 0; seat < 8; ++seat) {
                CoreFleet::Player p;
                p.core = core;
                p.room = "Room " + std::to_string(rooms);
                p.creator = seat == 0;
                p.id = fleet.cores[core]->Login(p.room + " seat " + std::to_string(seat));
                players.push_back(p);
            }
    // Every creator asks before any of them has reached the core it was sent to: the burst of
    // a full server's first minute. Asked in turn over the cores, as their threads would.
    std::vector<std::vector<CoreFleet::Player*>> creatorsOn(fleet.cores.size());
    for (auto& p : players)
        if (p.creator) creatorsOn[p.core].push_back(&p);
    std::vector<CoreFleet::Player*> creators;
    // One creator is taken from each core in turn until all are gathered. For {15, 10, 5}, five
    // passes take three each, five take two and five take one, which makes 30; a core whose list
    // has run out is passed over.
    for (std::size_t i = 0; creators.size() < static_cast<std::size_t>(rooms); ++i)
        for (auto& queue : creatorsOn)
            if (i < queue.size()) creators.push_back(queue[i]);
    for (auto* p : creators) fleet.Ask(*p, false);
    // None of these is followed until all have asked, so the rooms promised to a core do not exist
    // there while the later choices are made. A choice that looked only at existing rooms would
    // send the whole burst to the same core.
    for (auto* p : creators)
        if (p->sentTo) fleet.Follow(*p);
    // Then the others join, following their room wherever it went.
    for (auto& p : players)
        if (!p.creator) {
            fleet.Ask(p, false);
            // One Redirect is followed and no more. A second would close the player's connection
            // with nobody to open the next, and the total below would come out too low.
            if (p.sentTo) fleet.Follow(p);
        }

    std::vector<std::size_t> seated;
    std::size_t total = 0;
    for (auto& core : fleet.cores) {
        core->Drain();
        // A redirected player's first connection has been closed by its core, so each player is
        // counted where it ended up and not where it landed.
        seated.push_back(core->core.Stats().connections);
        total += seated.back();
    }
    // The spread means little if players are missing or counted twice, so the test stops here in
    // that case.
    ASSERT_EQ(total, players.size()) << c.what << ": every player is in its room, once";
    auto [least, most] = std::minmax_element(seated.begin(), seated.end());
    // Rooms cannot be split between cores, so one room of eight is the smallest step in which the
    // counts can differ.
    EXPECT_LE(*most - *least, 8u) << c.what << ": at most one room of eight apart; players per core: "
                                  << ::testing::PrintToString(seated);
}

INSTANTIATE_TEST_SUITE_P(
    Landings, RoomPlacementBurst,
    ::testing::Values(BurstCase{"three cores handed uneven shares", {15, 10, 5}},
                      BurstCase{"every player lands on one of three", {30, 0, 0}},
                      BurstCase{"four cores, most on the last", {2, 2, 2, 18}},
                      BurstCase{"two cores, even landings", {12, 12}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace vantrel::room
