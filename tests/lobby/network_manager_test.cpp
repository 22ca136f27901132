// The lobby over the in-process room service: several clients in one process press the lobby's
// controls, stepped frame by frame.

#include "lobby/network_manager.h"

#include <gtest/gtest.h>

#include "chat/chat_manager.h"
#include "chat/listing_entry.h"
#include "lobby/time_countdown_manager.h"
#include "match/mobile_game_manager.h"
#include "platform/adverts.h"
#include "platform/room_connector.h"
#include "profile/ad_manager.h"
#include "services/backend/backend_service.h"
#include "common/coin_balance.h"
#include "lobby_fixture.h"

namespace vantrel {
namespace {

using testing::LobbyFixture;

/// Client 0 fills in the private-room form, pays and enters its room through the selection.
void CreatePrivateRoom(LobbyFixture& f, const std::string& name, const std::string& pass, const std::string& fee) {
    // A failed ASSERT only returns from this helper. The failure is recorded, but the calling test
    // carries on, so later failures in the same test may just follow from this one.
    ASSERT_TRUE(f.Press(0, "CreatePrivateButton"));
    f.TypeIn(0, "RoomNameInput", name);
    f.TypeIn(0, "RoomPasswordInput", pass);
    f.TypeIn(0, "RoomFeeInput", fee);
    // Tests that start this room's match expect the scene "Map3" because of this choice.
    ASSERT_TRUE(f.Press(0, "ArenaFrame3"));
    ASSERT_TRUE(f.Press(0, "CreateRoomButton"));
    // The panel opens only if the form passed its checks; otherwise the form's own message is
    // printed with the failure.
    ASSERT_TRUE(f.Visible(0, "Private_EntryPanel")) << f.TextOf(0, "CreateRoomMessage");
    // The fee is paid before the hero selection, and the room is entered only at the end of it. A
    // balance read after this helper therefore already lacks the fee.
    ASSERT_TRUE(f.Press(0, "PayPrivateFeeButton"));
    ASSERT_TRUE(f.SelectAndJoin(0));
    ASSERT_TRUE(f.Run([&] { return f.session(0).InRoom() && f.Visible(0, "InsideRoom_UI_Panel"); }));
}

/// Client i opens the room list and the password panel of `name`.
void OpenPasswordPanel(LobbyFixture& f, int i, const std::string& name) {
    ASSERT_TRUE(f.Press(i, "RoomListButton"));
    // The list arrives some frames after the panel opens, and at() below would throw if the room
    // were not in it yet.
    ASSERT_TRUE(f.Run([&] { return f.nm(i)->roomListEntries.count(name) == 1; }));
    GameObject* entry = f.nm(i)->roomListEntries.at(name);
    // Clicked through the row itself, because Press looks a control up by name alone and could hit
    // the button of another room's row.
    entry->FindChild("JoinRoomButton")->GetComponent<Button>()->Click();
    ASSERT_TRUE(f.Visible(i, "EnterPasswordUI"));
}

// Returns once the room service has answered, so callers can check the text and the panels
// straight away. It does not say whether the password was right.
void EnterPassword(LobbyFixture& f, int i, const std::string& pass) {
    f.TypeIn(i, "JoinPasswordInput", pass);
    ASSERT_TRUE(f.Press(i, "EnterPasswordButton"));
    ASSERT_TRUE(f.Run([&] { return f.TextOf(i, "PasswordLogText") != "Checking..."; }));
}

TEST(NetworkManager, WithoutANameNothingConnectsUntilANameIsAccepted) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "GuestLoginButton"); }));
    f.Press(0, "GuestLoginButton");
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "Login_UI_Panel"); }));
    // Thirty frames give a connection that should not have been started time to show up.
    f.m().Step(30);
    EXPECT_FALSE(f.session(0).IsConnected());
    EXPECT_TRUE(f.Press(0, "LoginButton"));
    EXPECT_EQ(f.TextOf(0, "ReportLog"), "Cannot keep username empty!");
    // The tab is the control character that gets this name refused.
    f.TypeIn(0, "PlayerNameInput", "Bad\tName");
    f.Press(0, "LoginButton");
    EXPECT_EQ(f.TextOf(0, "ReportLog"), "This username cannot hold control characters");
    f.m().Step(30);
    EXPECT_FALSE(f.session(0).IsConnected());
    // This test walks through the login by hand instead of using EnterLobby, so it has to switch
    // off the first-visit practice itself or the menu would not be what comes next.
    f.backend(0)->demoMode = 0;
    f.TypeIn(0, "PlayerNameInput", "Ria");
    f.Press(0, "LoginButton");
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "GameOptions_UI_Panel"); }));
    EXPECT_TRUE(f.session(0).IsConnected());
    EXPECT_EQ(f.session(0).client()->Nickname(), "Ria");
    // The accepted name must reach both the room connection and the saved settings.
    EXPECT_EQ(f.w(0).settings().GetString("user_name"), "Ria");
}

TEST(NetworkManager, ASessionTheBackendNoLongerKnowsIsRefusedByTheRoomsAndTheLobbySaysSo) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Ria"));
    // The session ends (signed out elsewhere) and the room connection drops: the lobby connects
    // again with the ticket it has.
    ASSERT_TRUE(f.m().backendService()->Core().Logout({f.backend(0)->SessionTicket()}));
    // The drop has to come after the logout: the client still holds its ticket, and the reconnect
    // then presents one that the backend has already forgotten.
    f.m().hub().DropConnection(*f.session(0).client());
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "JoinFailedPanel"); }, 10));
    EXPECT_EQ(f.TextOf(0, "JoinFailedText"),
              "Could not log in to the rooms: the session ticket was refused: The session ticket is unknown or "
              "expired. Log in to the game again.");
    EXPECT_FALSE(f.session(0).IsConnected());
    // Asking again with the same ticket would only be refused again: it does not.
    f.m().Step(600);
    // Any retry during those 600 frames would have raised this count above the one refusal that
    // opened the panel.
    EXPECT_EQ(f.m().hub().Stats().refusedLogins, 1u);
    EXPECT_TRUE(f.Visible(0, "JoinFailedPanel"));
}

TEST(NetworkManager, TheRoomServiceChecksThePrivatePasswordBeforeAnyFeeIsCharged) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Host"));
    ASSERT_TRUE(f.EnterLobby(1, "Guest"));
    const int hostStart = f.Balance(0), guestStart = f.Balance(1);
    // Without enough coins the guest's payment would fail for a reason this test is not about.
    ASSERT_GE(guestStart, 120);
    CreatePrivateRoom(f, "Hall", "abcd", "120");
    EXPECT_EQ(f.Balance(0), hostStart - 120);

    OpenPasswordPanel(f, 1, "Hall");
    EXPECT_EQ(f.TextOf(1, "EntryFeeDisplay"), "By joining you are paying 120 coins");
    GameObject* row = f.nm(1)->roomListEntries.at("Hall");
    // Only the host is inside so far, out of the eight seats of a private room.
    EXPECT_EQ(row->FindChild("RoomPlayersText")->GetComponent<Text>()->text, "1 / 8");
    // What the lobby was told about the room holds no password.
    for (const auto& listing : f.session(1).client()->RoomList())
        for (const auto& [k, v] : listing.properties) EXPECT_EQ(v.find("abcd"), std::string::npos) << k;

    // Differs from the real password only in case, so this also shows that the comparison is
    // case-sensitive.
    EnterPassword(f, 1, "ABCD");
    EXPECT_EQ(f.TextOf(1, "PasswordLogText"), "Wrong room password");
    EXPECT_TRUE(f.Visible(1, "EnterPasswordUI"));
    EXPECT_FALSE(f.Visible(1, "CharacterPanel"));
    // Both the profile's record of what was spent and the backend's balance must be untouched,
    // since either one could be changed without the other.
    EXPECT_EQ(f.profile(1)->coinSpent, 0);
    EXPECT_EQ(f.Balance(1), guestStart);

    EnterPassword(f, 1, "abcd");
    // For a guest the right password leads straight to the charge and the hero selection; there is
    // no separate pay button to press as there is for the creator.
    EXPECT_TRUE(f.Visible(1, "CharacterPanel"));
    EXPECT_EQ(f.nm(1)->roomType, 2);
    EXPECT_EQ(f.Balance(1), guestStart - 120);
    ASSERT_TRUE(f.SelectAndJoin(1));
    ASSERT_TRUE(f.Run([&] { return f.session(1).InRoom(); }));
    EXPECT_EQ(f.session(0).PlayerCount(), 2);
    // SelectAndJoin confirms the hero on show without changing it, which is index 0. The default
    // of -1 tells a setting that was never written from hero 0. The weapon and power below match
    // its presses of WeaponFrame1 and PowerFrame2.
    EXPECT_EQ(f.w(1).settings().GetInt("selectedPlayer", -1), 0);
    EXPECT_EQ(f.profile(1)->Weapon, 1);
    EXPECT_EQ(f.profile(1)->DefensePower, 2);

    // The creator starts by hand; both go to the room's arena.
    ASSERT_TRUE(f.Visible(0, "StartGameButton"));
    // The guest must not see the button even though both are in the same room.
    EXPECT_FALSE(f.Visible(1, "StartGameButton"));
    f.Press(0, "StartGameButton");
    ASSERT_TRUE(f.Run([&] { return f.w(0).activeScene() == "Map3" && f.w(1).activeScene() == "Map3"; }));
}

TEST(NetworkManager, NotEnoughCoinsIsSaidAndNothingIsCharged) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Poor"));
    const int start = f.Balance(0);
    f.Press(0, "CreatePrivateButton");
    f.TypeIn(0, "RoomNameInput", "Palace");
    f.TypeIn(0, "RoomPasswordInput", "gold");
    // One coin more than the player owns is the smallest fee that cannot be paid. The form itself
    // accepts it, so the refusal has to come from the payment step.
    f.TypeIn(0, "RoomFeeInput", std::to_string(start + 1));
    f.Press(0, "CreateRoomButton");
    ASSERT_TRUE(f.Visible(0, "Private_EntryPanel"));
    f.Press(0, "PayPrivateFeeButton");
    EXPECT_EQ(f.TextOf(0, "Private_CoinInfo"), "Do not have enough coins !");
    EXPECT_FALSE(f.Visible(0, "CharacterPanel"));
    // Each look asks the backend afresh; on a loaded machine an answer can take a while.
    EXPECT_TRUE(f.Run([&] { return f.Balance(0) == start; }, 10)) << f.Balance(0) << " against " << start;
}

TEST(NetworkManager, LeavingTheWaitingRoomRefundsTheFeeAndReloadsTheLobby) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Solo"));
    const int start = f.Balance(0);
    f.Press(0, "PublicMatchButton");
    f.Press(0, "PayEntryFeeButton");
    ASSERT_TRUE(f.SelectAndJoin(0));
    ASSERT_TRUE(f.Run([&] { return f.session(0).InRoom(); }));
    // The public entry fee is 50 coins.
    EXPECT_EQ(f.Balance(0), start - 50);
    // This pointer is used only while the client is in the room; nothing below the leave may read
    // it.
    const platform::CurrentRoom* room = f.session(0).client()->Room();
    EXPECT_EQ(room->name.rfind("Room ", 0), 0u);
    EXPECT_EQ(room->maxPlayers, 8);
    EXPECT_EQ(room->customProperties.count("CustomSceneName"), 1u);
    EXPECT_EQ(f.w(0).settings().GetString("ROOM_TYPE"), "PUBLIC");
    // The room's generated name is stored in the settings along with its type, so both must agree
    // with the room really entered.
    EXPECT_EQ(f.w(0).settings().GetString("roomID"), room->name);
    auto* before = f.nm(0);
    f.Press(0, "LeaveRoomButton");
    // Reloading the lobby scene builds a new NetworkManager, so a different pointer is the sign
    // that the reload happened. `before` is only compared and must not be dereferenced, as its
    // object may be gone.
    ASSERT_TRUE(f.Run([&] { return f.nm(0) && f.nm(0) != before && f.Visible(0, "GameOptions_UI_Panel"); }));
    EXPECT_FALSE(f.session(0).InRoom());
    // Each look asks the backend afresh; on a loaded machine an answer can take a while.
    EXPECT_TRUE(f.Run([&] { return f.Balance(0) == start; }, 10)) << f.Balance(0) << " against " << start;
    EXPECT_EQ(f.profile(0)->coinSpent, 0);
}

TEST(NetworkManager, AJoinRefusedAfterThePasswordShowsWhyAndBackRefunds) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Host"));
    ASSERT_TRUE(f.EnterLobby(1, "Late"));
    CreatePrivateRoom(f, "Hall", "abcd", "60");
    // Read before the password is entered, because accepting the password is what charges the 60
    // coins.
    const int start = f.Balance(1);
    OpenPasswordPanel(f, 1, "Hall");
    EnterPassword(f, 1, "abcd");
    ASSERT_TRUE(f.Visible(1, "CharacterPanel"));
    // Meanwhile the creator closes the room.
    f.session(0).client()->SetRoomOpen(false);
    // SelectAndJoin returns true as soon as the join button is pressed. The refusal comes later,
    // through the panel awaited below.
    ASSERT_TRUE(f.SelectAndJoin(1));
    ASSERT_TRUE(f.Run([&] { return f.Visible(1, "JoinFailedPanel"); }));
    EXPECT_EQ(f.TextOf(1, "JoinFailedText"), "Could not enter the room: the room is closed");
    EXPECT_FALSE(f.Visible(1, "loading_screen"));
    // The fee is still spent while the message is on show. The refund comes with the back button,
    // so a balance read at this point is 60 lower.
    EXPECT_EQ(f.Balance(1), start - 60);
    f.Press(1, "JoinFailedBackButton");
    ASSERT_TRUE(f.Run([&] { return f.Visible(1, "GameOptions_UI_Panel"); }));
    EXPECT_EQ(f.Balance(1), start);
}

TEST(NetworkManager, ThePublicCountdownReopensForALonelyMasterAndStartsWithTwo) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "First"));
    ASSERT_TRUE(f.EnterLobby(1, "Second"));
    f.Press(0, "PublicMatchButton");
    f.Press(0, "PayEntryFeeButton");
    ASSERT_TRUE(f.SelectAndJoin(0));
    ASSERT_TRUE(f.Run([&] { return f.session(0).InRoom(); }));
    // The pointer belongs to the lobby scene, so it is used only up to the wait for the arena at
    // the end.
    auto* countdown = f.nm(0)->countdownTimer;
    ASSERT_TRUE(countdown);
    const int wait = countdown->roomTimer;
    EXPECT_EQ(wait, 30);  // the title setting "room_timer"
    // At five seconds left the room closes to newcomers, so nobody can enter just before the match
    // loads.
    ASSERT_TRUE(f.Run([&] { return countdown->timeToStartMatch == 5; }, wait));
    EXPECT_TRUE(f.Run([&] { return !f.session(0).client()->Room()->isOpen; }, 0.5));
    // A countdown only falls, so a value above 5 after it has read 5 means it was set back for
    // lack of a second player. Six seconds cover the five that were left.
    ASSERT_TRUE(f.Run([&] { return countdown->timeToStartMatch > 5; }, 6));
    EXPECT_TRUE(f.Visible(0, "SuggestionDialog"));
    EXPECT_FALSE(f.nm(0)->roomExists);
    EXPECT_TRUE(f.Run([&] { return f.session(0).client()->Room()->isOpen; }, 0.5));

    f.Press(1, "PublicMatchButton");
    f.Press(1, "PayEntryFeeButton");
    ASSERT_TRUE(f.SelectAndJoin(1));
    ASSERT_TRUE(f.Run([&] { return f.session(1).InRoom(); }));
    // The second player can land here only because the room was reopened; had it stayed closed,
    // the join would have ended in some other room.
    EXPECT_EQ(f.session(1).client()->Room()->name, f.session(0).client()->Room()->name);
    EXPECT_EQ(f.TextOf(1, "CountdownText").empty(), false);
    // The arena of a public room is drawn at random, so the expected scene is read from the room
    // rather than written down here.
    const std::string scene = f.session(0).client()->Room()->customProperties.at("CustomSceneName");
    // The limit allows one full countdown and five more seconds for loading the arena.
    ASSERT_TRUE(f.Run([&] { return f.w(0).activeScene() == scene && f.w(1).activeScene() == scene; }, wait + 5));
}

TEST(NetworkManager, APlayerWhoDropsInAMatchTheLobbyStartedComesBackIntoItsSeat) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Host"));
    ASSERT_TRUE(f.EnterLobby(1, "Guest"));
    CreatePrivateRoom(f, "Den", "abcd", "50");
    OpenPasswordPanel(f, 1, "Den");
    EnterPassword(f, 1, "abcd");
    ASSERT_TRUE(f.SelectAndJoin(1));
    ASSERT_TRUE(f.Run([&] { return f.session(1).InRoom() && f.session(0).PlayerCount() == 2; }));
    ASSERT_TRUE(f.Press(0, "StartGameButton"));
    // The managers exist only once the arena scene has loaded, so the pointers are checked before
    // their fields. Both sides must have started, or the cut below would hit a match still being
    // set up.
    ASSERT_TRUE(f.Run([&] {
        auto* a = f.m().manager(0);
        auto* b = f.m().manager(1);
        return a && b && a->startmatch && b->startmatch;
    }, 60));
    // Kept to prove later that the guest got its old seat back: a fresh join would be given a
    // number of its own.
    const int actor = f.session(1).LocalActor();
    // The guest's connection drops: the room keeps its seat and the host's bot plays for it.
    f.m().hub().SetReachable(false);
    // The hub is made unreachable before the cut; the other way round, the client could be back
    // before the host was seen to notice its absence.
    f.m().CutConnection(1);
    ASSERT_TRUE(f.Run([&] { return f.session(0).IsAway(actor); }, 1));
    EXPECT_EQ(f.m().manager(0)->standInActors, std::vector<int>{actor});
    f.m().Step(100);
    f.m().hub().SetReachable(true);
    // Being in the room again is not enough. The guest must also have its match manager, be past
    // the intro and own a fighter before it can play.
    ASSERT_TRUE(f.Run([&] {
        return f.session(1).InRoom() && f.m().manager(1) && f.m().manager(1)->introComplete && f.m().ownFighter(1);
    }, 10));
    EXPECT_EQ(f.session(1).LocalActor(), actor);
    EXPECT_TRUE(f.Run([&] { return !f.session(0).IsAway(actor); }, 1));
}

TEST(NetworkManager, TheBackKeyOpensTheExitDialogOnlyOutsideTheSelection) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Keys"));
    // Called directly because the back key is not a control that Press could find.
    f.nm(0)->PressBackExit();
    EXPECT_TRUE(f.Visible(0, "ExitDialog"));
    f.Press(0, "ExitNoButton");
    const int start = f.Balance(0);
    f.Press(0, "PublicMatchButton");
    f.Press(0, "PayEntryFeeButton");
    // State 1 is what paying the entry fee leads to, and the back key must do nothing visible
    // there.
    ASSERT_EQ(f.nm(0)->screen_state, 1);
    f.nm(0)->PressBackExit();
    EXPECT_FALSE(f.Visible(0, "ExitDialog"));
    // The charge has to be seen before the cancel. Otherwise the final balance check would also
    // pass if nothing had ever been taken.
    ASSERT_TRUE(f.Run([&] { return f.Balance(0) == start - 50; }, 10)) << f.Balance(0) << " against " << start;
    // Cancelling the selection refunds and reloads the lobby.
    f.Press(0, "CancelSelectionButton");
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "GameOptions_UI_Panel"); }));
    // Each look asks the backend afresh; on a loaded machine an answer can take a while.
    EXPECT_TRUE(f.Run([&] { return f.Balance(0) == start; }, 10)) << f.Balance(0) << " against " << start;
}

TEST(NetworkManager, PracticeOfflineIsARoomOfOneOnMap1AndComesBackOnline) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.EnterLobby(0, "Trainee"));
    f.Press(0, "PracticeButton");
    // Practice skips the hero selection and the waiting room, so a single press ends in the arena.
    ASSERT_TRUE(f.Run([&] { return f.w(0).activeScene() == "Map1"; }, 15));
    const platform::CurrentRoom* room = f.session(0).client()->Room();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->maxPlayers, 1);
    EXPECT_EQ(room->name.rfind("Demo Game", 0), 0u);
    EXPECT_TRUE(room->hasPassword);
    EXPECT_TRUE(f.profile(0)->testmodeON);
    // Fetched from the world and read again after the return to the lobby, to show that the
    // connection was switched back.
    auto* connector = f.w(0).Service<platform::RoomConnector>();
    ASSERT_TRUE(connector);
    EXPECT_TRUE(connector->LastMadeOffline());
    // Leaving goes through the match manager, as the lobby's own controls are not there in the
    // arena.
    f.m().manager(0)->LeaveRoom();
    ASSERT_TRUE(f.Run([&] { return f.Visible(0, "GameOptions_UI_Panel") && f.session(0).IsConnected(); }, 10));
    EXPECT_FALSE(connector->LastMadeOffline());
}

TEST(NetworkManager, APracticeShowsAnInterstitialAsItStartsAndAsThePlayerLeavesItWhateverThePacing) {
    LobbyFixture f(1);
    ASSERT_TRUE(f.AnswerConsent(0));
    ASSERT_TRUE(f.EnterLobby(0, "Trainee"));
    auto* ads = f.w(0).Service<platform::AdvertService>();
    auto* manager = f.w(0).Instance<game::AdManager>();
    ASSERT_TRUE(ads && manager);
    // An interstitial must be loaded before the practice is started, or there would be nothing to
    // show at that moment.
    ASSERT_TRUE(f.Run([&] { return manager->interstitial && ads->IsLoaded(manager->interstitial); }, 30));
    f.Press(0, "PracticeButton");
    ASSERT_TRUE(f.Run([&] { return f.w(0).activeScene() == "Map1" && f.m().manager(0); }, 15));
    f.m().Step(2);
    ASSERT_TRUE(ads->OnScreen()) << "no interstitial as the practice starts";
    // No paced interstitials from here on: the practice's own are not paced.
    manager->adMode = 0;
    // Closed as soon as it may be; the next one loaded meanwhile.
    ASSERT_TRUE(f.Run([&] {
        // The predicate acts as well as checks: on each look it closes the advert if that is
        // allowed yet, then reports whether the screen is free.
        if (auto up = ads->OnScreen(); up && up->canClose) ads->Close();
        return !ads->OnScreen();
    }, 10));
    manager->RequestInterstitial();
    // The advert on leaving has to be ready in advance, just like the first one.
    ASSERT_TRUE(f.Run([&] { return ads->IsLoaded(manager->interstitial); }, 30));
    f.m().manager(0)->LeaveRoom();
    // No frame is stepped in between, so LeaveRoom itself has to put the advert up before the
    // scene changes.
    EXPECT_TRUE(ads->OnScreen()) << "no interstitial as the player leaves the practice";
    ASSERT_TRUE(f.Run([&] { return f.w(0).activeScene() == "Main"; }, 10));
}

TEST(NetworkManager, GuessingAPrivatePasswordIsHeldBackAfterAFewWrongTries) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Host"));
    ASSERT_TRUE(f.EnterLobby(1, "Guesser"));
    CreatePrivateRoom(f, "Hall", "abcd", "60");
    const int start = f.Balance(1);
    OpenPasswordPanel(f, 1, "Hall");
    // All five wrong tries must still get the ordinary answer; only the sixth is held back.
    for (int i = 0; i < 5; ++i) {
        EnterPassword(f, 1, "wrong" + std::to_string(i));
        ASSERT_EQ(f.TextOf(1, "PasswordLogText"), "Wrong room password") << i;
    }
    // The right password is used on purpose: while the hold lasts even this one is refused, so an
    // answer gives no hint whether a guess was correct.
    EnterPassword(f, 1, "abcd");
    EXPECT_EQ(f.TextOf(1, "PasswordLogText"), "Too many wrong passwords: try again in a minute");
    EXPECT_FALSE(f.Visible(1, "CharacterPanel"));
    EXPECT_EQ(f.Balance(1), start);
}

// Invitations ------------------------------------------------------------------------------------

game::ChatManager* Chat(LobbyFixture& f, int i) {
    // Looked up afresh on each call rather than kept, and null while the object does not exist, so
    // callers that poll must check it first.
    GameObject* owner = f.w(i).Find(game::ChatManager::kObjectName);
    return owner ? owner->GetComponent<game::ChatManager>() : nullptr;
}

bool Chatting(LobbyFixture& f, int i) {
    // A client that can chat but has not joined the "world" channel yet does not count as ready.
    auto* chat = Chat(f, i);
    return chat && chat->chatClient && chat->chatClient->CanChat() && chat->channelToggles.count("world") == 1;
}

/// The row of `name` in the friends list on client i's screen, once it shows the friend online.
game::ListingEntry* OnlineFriendRow(LobbyFixture& f, int i, const std::string& name) {
    GameObject* list = f.w(i).Find("FriendLayoutGroup");
    const std::vector<game::ListingEntry*> entries =
        list ? list->GetComponentsInChildren<game::ListingEntry>() : std::vector<game::ListingEntry*>{};
    // An active invite button is taken as the sign that the friend is online. Null covers a
    // missing list, a missing row and a friend still shown offline, so callers can simply poll.
    for (auto* entry : entries)
        if (entry->FriendName() == name && entry->InviteButton && entry->InviteButton->activeInHierarchy()) return entry;
    return nullptr;
}

TEST(NetworkManager, AFriendInvitedFromThePrivateWaitingRoomAcceptsInTheMenuAndJoinsFree) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Host"));
    ASSERT_TRUE(f.EnterLobby(1, "Pal"));
    ASSERT_TRUE(f.Run([&] { return Chatting(f, 0) && Chatting(f, 1); }));
    // Friends first: Host asks from the chat's friends list, Pal accepts on the request panel.
    Chat(f, 0)->OpenChat();
    // This button toggles the friends list, which is why it is pressed a second time once the
    // request has been accepted.
    ASSERT_TRUE(f.Press(0, "FriendsButton"));
    f.TypeIn(0, "friendsearch", "Pal");
    ASSERT_TRUE(f.Press(0, "AddFriendButton"));
    ASSERT_TRUE(f.Run([&] { return f.Visible(1, "FriendRQ"); }));
    ASSERT_TRUE(f.Press(1, "AcceptFriendButton"));
    ASSERT_TRUE(f.Press(0, "FriendsButton"));  // closes the list
    Chat(f, 0)->CloseChat();

    CreatePrivateRoom(f, "Hall", "abcd", "60");
    ASSERT_TRUE(f.Visible(0, "InviteFriendsButton"));
    ASSERT_TRUE(f.Press(0, "InviteFriendsButton"));
    ASSERT_TRUE(f.Visible(0, "FriendPanel"));
    // Read after the friendship steps and before the invitation, so only the invitation could
    // change it.
    const int palStart = f.Balance(1);
    game::ListingEntry* row = nullptr;
    // The lambda stores the row it finds in `row`, so the click below uses the very row that ended
    // the wait.
    ASSERT_TRUE(f.Run([&] { return (row = OnlineFriendRow(f, 0, "Pal")) != nullptr; }, 15));
    row->InviteButton->GetComponent<Button>()->Click();
    // If the request never shows up, the host's last chat notice is printed, as it may say why no
    // invitation was sent.
    ASSERT_TRUE(f.Run([&] { return f.Visible(1, "MatchRQ"); })) << Chat(f, 0)->lastNotice;
    EXPECT_EQ(f.TextOf(1, "MatchRequestDescription"), "Host invites you to a private match.");
    // What travelled is a ticket to the room, not its password.
    EXPECT_EQ(Chat(f, 1)->passKey.find("abcd"), std::string::npos);

    // Accepting leads straight into the waiting room, with no password, fee or hero selection on
    // the way.
    ASSERT_TRUE(f.Press(1, "AcceptMatchButton"));
    ASSERT_TRUE(f.Run([&] { return f.session(1).InRoom() && f.Visible(1, "InsideRoom_UI_Panel"); }));
    EXPECT_FALSE(f.Visible(1, "MatchRQ"));
    EXPECT_EQ(f.session(1).client()->Room()->name, "Hall");
    EXPECT_EQ(f.session(0).PlayerCount(), 2);
    // A room type of its own, distinct from the 2 a guest gets by entering the password.
    EXPECT_EQ(f.nm(1)->roomType, game::NetworkManager::kInvitedRoom);
    EXPECT_EQ(f.Balance(1), palStart) << "an invitation is free";
    // The creator starts by hand; the invited friend goes along.
    f.Press(0, "StartGameButton");
    ASSERT_TRUE(f.Run([&] { return f.w(0).activeScene() == "Map3" && f.w(1).activeScene() == "Map3"; }));
}

TEST(NetworkManager, AnInvitationAcceptedOnTheWayElsewhereRefundsWhatWasPaidAndDeclineStays) {
    struct Case {
        const char* where;
        std::function<void(LobbyFixture&)> goThere;
        bool accept;
    };
    // Acts for client 1, the one who is invited. A failed ASSERT inside returns from the lambda
    // only.
    auto payPublic = [](LobbyFixture& f) {
        ASSERT_TRUE(f.Press(1, "PublicMatchButton"));
        ASSERT_TRUE(f.Press(1, "PayEntryFeeButton"));
        ASSERT_TRUE(f.Run([&] { return f.Visible(1, "PlayerSelectionPanel"); }, 5));
    };
    const Case cases[] = {
        {"on the hero selection after paying the public fee", payPublic, true},
        {"in a public waiting room",
         [&](LobbyFixture& f) {
             // Goes through the same payment first, so this case also has 50 coins to get back.
             payPublic(f);
             ASSERT_TRUE(f.SelectAndJoin(1));
             ASSERT_TRUE(f.Run([&] { return f.session(1).InRoom(); }));
         },
         true},
        {"in the room list", [](LobbyFixture& f) { ASSERT_TRUE(f.Press(1, "RoomListButton")); }, true},
        {"declining in the menu", [](LobbyFixture&) {}, false},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message, since all of them run through the same lines.
        SCOPED_TRACE(c.where);
        LobbyFixture f(2);
        ASSERT_TRUE(f.EnterLobby(0, "Host"));
        ASSERT_TRUE(f.EnterLobby(1, "Pal"));
        CreatePrivateRoom(f, "Hall", "abcd", "60");
        // The invitation is ready only some time after the room is entered; a challenge sent
        // earlier would leave a notice and reach nobody.
        ASSERT_TRUE(f.Run([&] { return Chatting(f, 0) && Chatting(f, 1) && f.nm(0)->InvitationToCurrentRoom(nullptr); }));
        // Read before goThere, so the balance at the end must include the return of whatever that
        // step paid.
        const int start = f.Balance(1);
        c.goThere(f);
        // Sent by name without the friendship steps, which the test above covers.
        Chat(f, 0)->challengeFriend("Pal", "");
        ASSERT_TRUE(f.Run([&] { return f.Visible(1, "MatchRQ"); }));
        if (!c.accept) {
            ASSERT_TRUE(f.Press(1, "DeclineMatchButton"));
            // Gives a join started by mistake time to happen before its absence is checked.
            f.m().Step(50);
            EXPECT_FALSE(f.Visible(1, "MatchRQ"));
            EXPECT_FALSE(f.session(1).InRoom());
            EXPECT_TRUE(f.Visible(1, "GameOptions_UI_Panel"));
            EXPECT_EQ(f.session(0).PlayerCount(), 1);
            continue;
        }
        ASSERT_TRUE(f.Press(1, "AcceptMatchButton"));
        // In the public waiting room the client is in a room already, so the name must be checked
        // too or the wait would end before the move.
        ASSERT_TRUE(f.Run([&] {
            return f.session(1).InRoom() && f.session(1).client()->Room()->name == "Hall" &&
                   f.Visible(1, "InsideRoom_UI_Panel");
        }));
        // The selection the player was in must be gone, not just hidden behind the waiting room.
        EXPECT_FALSE(f.Visible(1, "CharacterPanel"));
        EXPECT_FALSE(f.Visible(1, "PlayerSelectionPanel"));
        EXPECT_EQ(f.session(0).PlayerCount(), 2);
        EXPECT_EQ(f.profile(1)->coinSpent, 0);
        // The refund is a write on the backend's threads: a balance read may pass it on the way.
        EXPECT_TRUE(testing::BalanceBecomes(f.m(), 1, start, 30))
            << "what was paid came back; the invitation is free: " << f.Balance(1) << " coins, not " << start;
    }
}

TEST(NetworkManager, InvitationsThatCannotBeMadeOrNoLongerHoldSayWhy) {
    LobbyFixture f(2);
    ASSERT_TRUE(f.EnterLobby(0, "Host"));
    ASSERT_TRUE(f.EnterLobby(1, "Pal"));
    ASSERT_TRUE(f.Run([&] { return Chatting(f, 0) && Chatting(f, 1); }));
    // Nothing to invite to from the menu.
    Chat(f, 0)->challengeFriend("Pal", "");
    // The refusal is given within the call, so no frames are stepped before it is read.
    EXPECT_EQ(Chat(f, 0)->lastNotice, "You are not in a room to invite to.");

    CreatePrivateRoom(f, "Hall", "abcd", "60");
    ASSERT_TRUE(f.Run([&] { return f.nm(0)->InvitationToCurrentRoom(nullptr).has_value(); }));
    Chat(f, 0)->challengeFriend("Pal", "");
    ASSERT_TRUE(f.Run([&] { return f.Visible(1, "MatchRQ"); }));
    // The room is gone before the friend accepts.
    f.Press(0, "LeaveRoomButton");
    // The host was the only player, so the room is empty from here on. Without this wait the
    // friend might accept while it still existed.
    ASSERT_TRUE(f.Run([&] { return !f.session(0).InRoom(); }));
    // The request stays on the friend's screen after the room has gone; only accepting it reveals
    // that.
    ASSERT_TRUE(f.Press(1, "AcceptMatchButton"));
    ASSERT_TRUE(f.Run([&] { return f.Visible(1, "JoinFailedPanel"); }));
    EXPECT_EQ(f.TextOf(1, "JoinFailedText"),
              "Could not enter the room: the invitation no longer holds: the room no longer exists");
    f.Press(1, "JoinFailedBackButton");
    // The friend returns to a usable menu instead of being stuck on the failure panel.
    EXPECT_TRUE(f.Run([&] { return f.Visible(1, "GameOptions_UI_Panel"); }));
}

}  // namespace
}  // namespace vantrel
