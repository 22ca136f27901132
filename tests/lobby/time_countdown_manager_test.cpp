// The waiting room's countdown when its master goes: several clients of one process in a public
// room over the in-process room service, stepped frame by frame. The master leaves or drops at
// the moments that matter; the others must go on counting from where the room was, start the
// match once and all together, and nobody may lose the coins they paid.

#include "lobby/time_countdown_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bots/lobby_bot.h"
#include "bots/room_filler.h"
#include "engine/net/network_identity.h"
#include "match/mobile_game_manager.h"
#include "lobby_fixture.h"

namespace vantrel {
namespace {

using testing::LobbyFixture;

/// Client i pays the public fee and goes through the selection into a random public room.
void JoinPublic(LobbyFixture& f, int i) {
    ASSERT_TRUE(f.Press(i, "PublicMatchButton"));
    ASSERT_TRUE(f.Press(i, "PayEntryFeeButton"));
    ASSERT_TRUE(f.SelectAndJoin(i));
    ASSERT_TRUE(f.Run([&] { return f.session(i).InRoom() && f.Visible(i, "InsideRoom_UI_Panel"); }));
}

game::TimeCountDownManager* Countdown(LobbyFixture& f, int i) {
    auto* nm = f.nm(i);
    return nm ? nm->countdownTimer : nullptr;
}

/// Log lines of client i that contain `text`.
int Lines(LobbyFixture& f, int i, const std::string& text) {
    int n = 0;
    for (const LogEntry& e : f.w(i).log().Entries())
        if (e.text.find(text) != std::string::npos) ++n;
    return n;
}

enum class Going { Leaves, Drops };

struct MasterGoes {
    const char* name;
    Going how;
    /// The count the room has seen when the master goes (open above 5, closed at 5 and below);
    /// -1: the master sends StartMatch and goes before it loads the arena.
    int atCount;
};

class WaitingRoomMaster : public ::testing::TestWithParam<MasterGoes> {};

TEST_P(WaitingRoomMaster, TheNewMasterCountsOnFromTheRoomsCountAndStartsTheMatchOnceForAll) {
    const MasterGoes c = GetParam();
    LobbyFixture f(3);
    const char* names[] = {"Opener", "Second", "Third"};
    std::vector<int> start;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(f.EnterLobby(i, names[i]));
        start.push_back(f.Balance(i));
    }
    for (int i = 0; i < 3; ++i) JoinPublic(f, i);
    ASSERT_TRUE(f.session(0).IsMasterClient());
    const std::string room = f.session(0).client()->Room()->name;
    ASSERT_EQ(f.session(2).client()->Room()->name, room);
    const std::string arena = f.session(0).client()->Room()->customProperties.at("CustomSceneName");

    auto* first = Countdown(f, 0);
    auto* heir = Countdown(f, 1);
    auto* third = Countdown(f, 2);
    ASSERT_TRUE(first && heir && third);
    if (c.atCount >= 0) {
        ASSERT_TRUE(f.Run([&] { return heir->roomTime == c.atCount && third->roomTime == c.atCount; }, 40));
        EXPECT_EQ(f.session(1).client()->Room()->isOpen, c.atCount > 5);
    } else {
        // The master's StartMatch goes out and reaches the others; the master goes before it
        // loads anything.
        ASSERT_TRUE(f.Run([&] { return heir->roomTime == 8; }, 40));
        platform::RemoteCall call;
        call.viewId = first->gameObject().GetComponent<net::NetworkIdentity>()->viewId;
        call.name = "StartMatch";
        call.delivery = platform::Delivery::AllBuffered;
        f.session(0).client()->SendRemoteCall(call);
        ASSERT_TRUE(f.Run([&] { return heir->stopped() && third->stopped(); }, 1));
        EXPECT_EQ(f.w(1).activeScene(), "Main");
    }
    const int seen = c.atCount >= 0 ? c.atCount : 8;
    EXPECT_FALSE(heir->counts());
    if (c.how == Going::Leaves) ASSERT_TRUE(f.Press(0, "LeaveRoomButton"));
    else f.m().CutConnection(0);

    // From here on the room is told nothing above what it had seen, and the two start together.
    int highest = -1;
    bool inArena = f.Run(
        [&] {
            for (int i : {1, 2})
                if (auto* cd = Countdown(f, i)) highest = std::max(highest, cd->roomTime);
            return f.w(1).activeScene() == arena && f.w(2).activeScene() == arena;
        },
        seen + 10);
    ASSERT_TRUE(inArena) << "client 1 in " << f.w(1).activeScene() << ", client 2 in " << f.w(2).activeScene();
    EXPECT_LE(highest, seen) << "the count started again from the full wait";
    EXPECT_TRUE(f.session(1).IsMasterClient());
    if (c.atCount >= 0) EXPECT_TRUE(f.w(1).log().Contains("this client counts the room's wait now, from " + std::to_string(seen)));
    else EXPECT_TRUE(f.w(1).log().Contains("loading it here"));
    for (int i : {1, 2}) EXPECT_EQ(Lines(f, i, "the match starts"), 1) << "client " << i;

    // Nothing waits for the one who went: the arena counts two players and the round begins.
    ASSERT_TRUE(f.Run([&] {
        auto* a = f.m().manager(1);
        auto* b = f.m().manager(2);
        return a && b && a->startmatch && b->startmatch;
    }, 60));
    EXPECT_EQ(f.m().manager(1)->Totalplayers, 2);
    EXPECT_EQ(f.m().manager(2)->Totalplayers, 2);

    // The one who went is back in the menu with its fee; the others paid theirs once.
    ASSERT_TRUE(f.Run([&] { return f.w(0).activeScene() == "Main" && f.nm(0) && f.Visible(0, "GameOptions_UI_Panel"); }, 15));
    EXPECT_EQ(f.Balance(0), start[0]);
    EXPECT_EQ(f.Balance(1), start[1] - 50);
    EXPECT_EQ(f.Balance(2), start[2] - 50);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, WaitingRoomMaster,
    ::testing::Values(MasterGoes{"LeavesWhileOpen", Going::Leaves, 14}, MasterGoes{"DropsWhileOpen", Going::Drops, 14},
                      MasterGoes{"LeavesOnceClosed", Going::Leaves, 4}, MasterGoes{"DropsOnceClosed", Going::Drops, 4},
                      MasterGoes{"LeavesBetweenStartAndArena", Going::Leaves, -1},
                      MasterGoes{"DropsBetweenStartAndArena", Going::Drops, -1}),
    [](const ::testing::TestParamInfo<MasterGoes>& info) { return std::string(info.param.name); });

// From the moment the waiting room shows, the countdown reads a number: the whole wait until the
// master's first count arrives, then each count.
TEST(WaitingRoomCountdown, ReadsTheWholeWaitBeforeTheFirstCountThenEachCount) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Opener"));
    JoinPublic(f, 0);
    auto* own = Countdown(f, 0);
    ASSERT_TRUE(own && own->TimeUIText);
    EXPECT_EQ(own->TimeUIText->text, std::to_string(own->roomTimer));
    ASSERT_TRUE(f.EnterLobby(1, "Joiner"));
    JoinPublic(f, 1);
    auto* joiner = Countdown(f, 1);
    ASSERT_TRUE(f.Run([&] { return joiner->roomTime > 0 && joiner->roomTime < joiner->roomTimer - 1; }, 10));
    f.Run([] { return false; }, 0.1);
    EXPECT_EQ(joiner->TimeUIText->text, std::to_string(joiner->roomTime));
    EXPECT_EQ(own->TimeUIText->text, std::to_string(own->roomTime));
}

TEST(WaitingRoomMaster, ANewMasterAloneReopensAndCountsTheWholeWaitAgain) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Opener"));
    ASSERT_TRUE(f.EnterLobby(1, "Stayer"));
    JoinPublic(f, 0);
    JoinPublic(f, 1);
    auto* heir = Countdown(f, 1);
    ASSERT_TRUE(f.Run([&] { return heir->roomTime == 3; }, 40));
    f.m().CutConnection(0);
    // Alone at 1 s the room opens again, the suggestion shows and the wait starts again in full.
    ASSERT_TRUE(f.Run([&] { return heir->roomTime > 5; }, 6));
    EXPECT_TRUE(f.Visible(1, "SuggestionDialog"));
    EXPECT_TRUE(f.session(1).client()->Room()->isOpen);
    EXPECT_EQ(f.w(1).activeScene(), "Main");
    EXPECT_GE(heir->roomTime, heir->roomTimer - 1);
    // And it keeps counting.
    const int now = heir->roomTime;
    ASSERT_TRUE(f.Run([&] { return heir->roomTime <= now - 3; }, 5));
}

/// Two programs: the master's program fills the room with its bots; then that program goes, bots
/// and all, late in the wait. The new master's program fills the room again at once, in time for
/// the countdown, and the match has its players.
TEST(WaitingRoomMaster, BotsOfAProgramThatWentAreMadeUpForByTheNewMastersProgram) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Opener"));
    ASSERT_TRUE(f.EnterLobby(1, "Stayer"));
    auto* opener = Countdown(f, 0);
    opener->timeToStartMatch = opener->roomTimer = 45;
    JoinPublic(f, 0);
    JoinPublic(f, 1);
    bots::RoomFiller programA, programB;
    std::vector<std::string> saidByB;
    for (bots::RoomFiller* filler : {&programA, &programB}) {
        filler->wantedPlayers = 4;
        filler->adjustPlan = [](bots::LobbyPlan& p) { p.matchTimerOverride = 20; };
    }
    programA.waitSeconds = 2;
    programB.seed = 2;
    programB.namePrefix = "Other bot ";
    programB.onLine = [&](int, const std::string& line) { saidByB.push_back(line); };
    auto fill = [&] {
        programA.Step(f.m(), {0});
        programB.Step(f.m(), {1});
    };
    auto roomSize = [&] { return static_cast<int>(f.session(1).client()->Room()->players.size()); };
    auto* heir = Countdown(f, 1);
    ASSERT_TRUE(f.Run([&] { fill(); return roomSize() == 4; }, 30)) << roomSize();
    ASSERT_EQ(programA.bots().size(), 2u);
    EXPECT_TRUE(programB.bots().empty());
    ASSERT_TRUE(f.Run([&] { fill(); return heir->roomTime == 5 + programB.walkInSeconds; }, 40));
    // Program A ends: its player and its bots drop together.
    std::vector<int> gone = programA.bots();
    gone.push_back(0);
    for (int i : gone) f.m().Drop(i);
    ASSERT_TRUE(f.Run([&] { fill(); return roomSize() == 1; }, 2));
    ASSERT_TRUE(f.session(1).IsMasterClient());
    // Program B sends its bots at once, not after its usual wait: the room closes soon.
    ASSERT_TRUE(f.Run([&] { fill(); return programB.bots().size() == 3u; }, 0.5));
    ASSERT_FALSE(saidByB.empty());
    EXPECT_NE(saidByB.back().find("the room's wait is nearly over"), std::string::npos) << saidByB.back();
    const std::string arena = f.session(1).client()->Room()->customProperties.at("CustomSceneName");
    ASSERT_TRUE(f.Run([&] { fill(); return f.w(1).activeScene() == arena; }, 30)) << roomSize() << " in the room";
    ASSERT_TRUE(f.Run([&] { return f.m().manager(1) && f.m().manager(1)->startmatch; }, 60));
    EXPECT_EQ(f.m().manager(1)->Totalplayers, 4);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

/// Bots sent to fill a room that closes before they come stay in the menu as not needed: the
/// players they were sent for came first, so that is no failure of theirs (a run whose real
/// players all played must not be reported as failed).
TEST(RoomFiller, BotsThatFindTheRoomClosedAreNotNeededNotFailed) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Opener"));
    ASSERT_TRUE(f.EnterLobby(1, "Second"));
    auto* countdown = Countdown(f, 0);
    // The room closes with 5 s left: this one a second after it opens, before any bot can walk in.
    countdown->timeToStartMatch = countdown->roomTimer = 6;
    JoinPublic(f, 0);
    JoinPublic(f, 1);
    bots::RoomFiller filler;
    filler.wantedPlayers = 4;
    filler.adjustPlan = [](bots::LobbyPlan& p) { p.matchTimerOverride = 20; };
    auto botOf = [&](int i) { return f.w(i).Find("LobbyBot")->GetComponent<bots::LobbyBot>(); };
    auto allDone = [&] {
        for (int b : filler.bots())
            if (!botOf(b)->done) return false;
        return !filler.bots().empty();
    };
    ASSERT_TRUE(f.Run([&] { filler.Step(f.m(), {0}); return allDone(); }, 30));
    for (int b : filler.bots()) {
        bots::LobbyBot* bot = botOf(b);
        EXPECT_EQ(bot->failure, "") << b;
        EXPECT_NE(bot->notNeeded.find("the room is closed"), std::string::npos) << bot->notNeeded;
        EXPECT_EQ(bot->matchesPlayed, 0);
    }
}

// A bot's account of its walk holds every step of the menu on each visit: back from the first
// visit's practice the menu is a new one (perhaps made where the old one stood), and its steps
// are told from its first.
TEST(LobbyBotWalk, EveryVisitToTheMenuIsToldFromItsFirstStep) {
    LobbyFixture f(1);
    auto* bot = f.w(0).CreateObject("LobbyBot")->AddComponent<bots::LobbyBot>();
    bot->plan.playerName = "Walker";
    bot->plan.practiceSeconds = 2;
    auto after = [&](const std::string& first, const std::string& then) {
        auto a = std::find(bot->lines.begin(), bot->lines.end(), first);
        return a != bot->lines.end() && std::find(a, bot->lines.end(), then) != bot->lines.end();
    };
    auto all = [&] {
        std::string text;
        for (const auto& l : bot->lines) text += l + "\n";
        return text;
    };
    ASSERT_TRUE(f.Run([&] { return after("back from practice", "weapon selection"); }, 60)) << all();
    const std::string connected = "connected to the room service as \"Walker\"";
    EXPECT_EQ(std::count(bot->lines.begin(), bot->lines.end(), connected), 2) << "once before the practice, once after it\n"
                                                                               << all();
    EXPECT_TRUE(after("back from practice", "paid 50 coins")) << all();
}

}  // namespace
}  // namespace vantrel
