// The room half of NetworkManager: entry fees, the selection screens' hand-over, public, private
// and practice rooms, the waiting room's player list, leaving with a refund, and the start of
// the match.

#include <algorithm>

#include "app/client_services.h"
#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "lobby/lobby_rules.h"
#include "lobby/network_manager.h"
#include "lobby/time_countdown_manager.h"
#include "platform/room_connector.h"
#include "profile/ad_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
constexpr const char* kLog = "lobby";

// The phrases are lower-case fragments because callers put them after a lead such as "Could not
// enter the room: " or "Cannot join: ".
std::string Describe(platform::RoomError e) {
    switch (e) {
        case platform::RoomError::RoomFull: return "the room is full";
        case platform::RoomError::RoomClosed: return "the room is closed";
        case platform::RoomError::RoomNotFound: return "the room no longer exists";
        case platform::RoomError::RoomExists: return "a room of that name exists already";
        case platform::RoomError::WrongPassword: return "wrong room password";
        case platform::RoomError::NotConnected: return "not connected to the room service";
        case platform::RoomError::LimitReached: return "the room service is holding back (too many tries): try again in a minute";
        // An error without wording of its own still gives some text, its platform name. Because of
        // this default the compiler will not point out a newly added enumerator that has no case
        // here.
        default: return std::string(platform::ToString(e));
    }
}
}  // namespace

void NetworkManager::RecordUsage(const std::string& event) { world().log().Log("usage", event); }

// Clamps before multiplying, so the result lies between 0 and 300000 and the product cannot
// overflow: a setting of 400 gives 300000, and -5 gives 0.
int NetworkManager::SeatMs() const {
    // Within what the protocol carries; the room service caps it further.
    return std::clamp(app::ClientSettingsOf(world()).matchSeatSeconds, 0, 300) * 1000;
}

// The value decides what RoomType() does after the selection screens: 0 joins a random public
// room, 1 creates a private one, 2 joins the room whose password was checked. RefundSpent() pays
// back only for these three.
void NetworkManager::SetRoomType(int type) {
    roomType = type;
    RecordUsage("Selected Room :" + std::to_string(type));
}

void NetworkManager::EntryFeePanel() { Show(EntryPanel, true); }

// Does not compare the balance itself, so callers must do that first. The callback captures the
// World instead of this object and looks both instances up again, because the lobby may have been
// reloaded by the time it runs. It lowers coinSpent so that a later refund does not hand back
// coins that were never taken.
void NetworkManager::ChargeFee(int amount) {
    World* w = &world();
    if (auto* gs = Profile())
        gs->UpdateCoinData(amount, 1, [w, amount] {
            // The backend did not take the fee (the balance changed meanwhile): nothing was spent.
            if (auto* profile = w->Instance<GameSystem>()) profile->coinSpent -= amount;
            if (auto* self = w->Instance<NetworkManager>()) self->ShowJoinFailed("the entry fee could not be paid");
        });
    Step("paid " + std::to_string(amount) + " coins");
}

// Without a profile the balance counts as 0, which ends in the refusal. Once the balance suffices,
// the player moves on to character selection without waiting for the charge to be confirmed; a
// charge that fails later shows up through ShowJoinFailed().
void NetworkManager::PayEntryFee() {
    auto* gs = Profile();
    int balance = gs ? gs->playerCoins : 0;
    if (balance < lobby::kPublicFee) {
        SetText(DiamondInfo, "You do not have sufficient coins !");
        Step("public fee refused: balance " + std::to_string(balance));
        return;
    }
    // 1 stands for character selection and 2 for weapon selection; AcceptMatchInvite() puts it
    // back to 0 when it drops the selection.
    screen_state = 1;
    Show(EntryPanel, false);
    Show(GameOptions_UI_Panel, false);
    Show(CharacterPanel, true);
    ChargeFee(lobby::kPublicFee);
}

// Puts the prompt back because PayEntryFee() may have replaced it with the refusal for too few
// coins.
void NetworkManager::CloseEntryFeePanel() {
    Show(EntryPanel, false);
    SetText(DiamondInfo, "Pay 50 Coins to Play Match");
}

// Setting the type here is what later makes RoomType() create a room instead of joining a random
// one; cancelling the panel sets it back to 0.
void NetworkManager::OpenPrivateRoomPanel() {
    Show(CreateRoom_UI_Panel, true);
    roomType = 1;
}

void NetworkManager::OnCancelPrivateRoomPanel() {
    Show(CreateRoom_UI_Panel, false);
    roomType = 0;
}

// The index counts from 0. One matching frame turns red and the others yellow; an index outside
// Frames leaves them all yellow, yet is still stored and later passed to lobby::ArenaScene().
void NetworkManager::SelectArena(int arena) {
    selectedArena = arena;
    for (std::size_t i = 0; i < Frames.size(); ++i)
        if (Frames[i]) Frames[i]->color = static_cast<int>(i) == arena ? Color::Red() : Color::Yellow();
}

// Checks the form and opens the payment panel, but charges nothing; PayPrivateRoomEntryFee() does
// that. The check's message is shown whatever the result, so a corrected form also replaces an
// earlier complaint.
void NetworkManager::OpenPrivateRoomEntryFeepanel(const std::string& fee) {
    std::string name = roomNameInputField ? roomNameInputField->text : std::string();
    std::string pass = roomPasswordInputField ? roomPasswordInputField->text : std::string();
    lobby::PrivateFormCheck check = lobby::CheckPrivateRoomForm(name, pass, fee);
    SetText(message, check.message);
    if (!check.feeIsNumber) return;
    // Stored as soon as the fee is a number, even when the name or password still fails the check
    // below.
    privateRoomFee = check.fee;
    if (!check.ok()) return;
    Show(Private_EntryPanel, true);
    SetText(Private_CoinInfo, "YOU NEED TO PAY " + fee + " COINS TO JOIN ROOM");
    // Logged counting from 1, so arena 0 appears as "Selected Arena 1".
    RecordUsage("Selected Arena " + std::to_string(selectedArena + 1));
}

// Parses the text it is given again and does not rely on privateRoomFee. Text that is no number
// and a fee below the minimum get the same message, and in both cases the panel stays open.
void NetworkManager::PayPrivateRoomEntryFee(const std::string& feeText) {
    auto fee = lobby::ParseFee(feeText);
    if (!fee || *fee < lobby::kMinPrivateFee) {
        SetText(Private_CoinInfo, "*fee should be minimum 50 coins");
        return;
    }
    auto* gs = Profile();
    int balance = gs ? gs->playerCoins : 0;
    // A balance equal to the fee is enough: with a fee of 60, 60 coins pass and 59 are refused.
    if (balance < *fee) {
        SetText(Private_CoinInfo, "Do not have enough coins !");
        Step("private fee refused: balance " + std::to_string(balance) + " below " + std::to_string(*fee));
        return;
    }
    screen_state = 1;
    Show(Private_EntryPanel, false);
    Show(CreateRoom_UI_Panel, false);
    Show(GameOptions_UI_Panel, false);
    Show(CharacterPanel, true);
    ChargeFee(*fee);
}

void NetworkManager::CheckRoomType(const platform::RoomInfo& room) {
    if (!room.hasPassword) {
        OnJoinRoomButtonClicked(room.name);
        return;
    }
    // Must be set before the next call, which takes its room from cacheInfo and not from an
    // argument.
    cacheInfo = room;
    OnJoinPrivateRoomButtonClicked();
}

// Works on the room last stored by GetRoomInfo() or CheckRoomType(), and does nothing until one of
// them has run.
void NetworkManager::OnJoinPrivateRoomButtonClicked() {
    if (!cacheInfo) return;
    if (!cacheInfo->hasPassword) OnJoinRoomButtonClicked(cacheInfo->name);
    else CheckRoomPassword(*cacheInfo);
}

// Prepares the password panel without asking the room service anything; OnEnterPassword() does
// that. The fee is shown exactly as the room states it, while feeToJoin holds the parsed amount,
// or -1 for a fee that OnEnterPassword() must turn away.
void NetworkManager::CheckRoomPassword(const platform::RoomInfo& room) {
    Show(EnterPasswordUI, true);
    checkingRoom = room;
    auto it = room.properties.find(lobby::kFeeKey);
    std::string feeText = it == room.properties.end() ? std::string() : it->second;
    SetText(entryFeeDisplay, "By joining you are paying " + feeText + " coins");
    auto fee = lobby::ParseFee(feeText);
    // A fee the game cannot read, or one below what a private room may ask, is not charged.
    feeToJoin = fee && *fee >= lobby::kMinPrivateFee ? *fee : -1;
    SetText(PasswordLogText, "");
    Step("password panel for \"" + room.name + "\" (fee " + feeText + ")");
}

void NetworkManager::ClosePasswordPanel() { Show(EnterPasswordUI, false); }

// Runs the local checks in turn (coins, room, readable fee, no try under way, plausible text) and
// asks the service only when all pass. No coins move here: OnRoomPasswordChecked() charges after
// the password has been accepted.
void NetworkManager::OnEnterPassword(const std::string& pass) {
    auto* gs = Profile();
    int balance = gs ? gs->playerCoins : 0;
    if (checkingRoom && feeToJoin >= 0 && balance < feeToJoin) {
        SetText(PasswordLogText, "Not Sufficient coins!");
        return;
    }
    if (!checkingRoom) return;
    if (feeToJoin < 0) {
        SetText(PasswordLogText, "This room's entry fee cannot be read");
        return;
    }
    if (!pendingCheckRoom_.empty()) return;  // the service is still answering the last try
    // Refused with the same words as a real wrong password, but without using up a try, since the
    // service answers LimitReached after too many.
    if (pass.empty() || !lobby::TypedTextProblem(pass, lobby::kMaxPasswordBytes).empty()) {
        SetText(PasswordLogText, "Wrong room password");
        Step("password refused before asking: empty, too long or with control characters");
        return;
    }
    auto* client = Client();
    if (!client) return;
    // Both fields are filled before the request, so even an answer that arrives during the call
    // finds them. Despite its name, acceptedPassword_ holds an unconfirmed password until then; a
    // refusal clears it, and RoomType() uses it for the actual join.
    pendingCheckRoom_ = checkingRoom->name;
    acceptedPassword_ = pass;
    SetText(PasswordLogText, "Checking...");
    client->CheckRoomPassword(checkingRoom->name, pass);
}

// Accepts an answer only while a try is pending and only if it names that room; an empty room name
// is taken to mean the pending one. Clearing the pending name lets the player try again and makes
// a repeated answer harmless.
void NetworkManager::OnRoomPasswordChecked(const std::string& room, platform::RoomError checked) {
    platform::RoomError result = checked;
    if (pendingCheckRoom_.empty()) return;
    if (!room.empty() && room != pendingCheckRoom_) return;
    pendingCheckRoom_.clear();
    if (result == platform::RoomError::InvalidRequest && !room.empty()) {
        // The room lives where this service cannot compare passwords: the join will, and a
        // refused join gives the fee back.
        Step("the room service checks this password at the join");
        result = platform::RoomError::Ok;
    }
    // A refusal returns before any coins are charged and leaves the password panel open for
    // another try.
    if (result != platform::RoomError::Ok) {
        acceptedPassword_.clear();
        // A full room is shown with the same words as a wrong password; only the log line below
        // tells the two apart.
        bool passwordOrFull = result == platform::RoomError::WrongPassword || result == platform::RoomError::RoomFull;
        SetText(PasswordLogText, passwordOrFull                                  ? "Wrong room password"
                                 : result == platform::RoomError::LimitReached ? "Too many wrong passwords: try again in a minute"
                                                                               : "Cannot join: " + Describe(result));
        Step("room service refused the password: " + Describe(result) + "; nothing charged");
        return;
    }
    // The room is not joined yet. Type 2 takes the player through character and weapon selection,
    // and RoomType() then joins with the stored password.
    roomType = 2;
    Show(EnterPasswordUI, false);
    Show(Room_List_UI_Panel, false);
    screen_state = 1;
    Show(CharacterPanel, true);
    Step("room service accepted the password for \"" + (checkingRoom ? checkingRoom->name : room) + "\"");
    ChargeFee(feeToJoin);
}

void NetworkManager::GetRoomInfo(const platform::RoomInfo& info) { cacheInfo = info; }

// The empty second argument sits where the other joins pass a password or an invitation ticket, so
// this path suits rooms without a password. The lobby is left before the join is sent.
void NetworkManager::OnJoinRoomButtonClicked(const std::string& _roomName) {
    auto* client = Client();
    if (!client) return;
    if (client->InLobby()) client->LeaveLobby();
    client->JoinRoom(_roomName, "");
    Step("joining \"" + _roomName + "\"");
}

// Returns the invitation only for a private room with a free seat and a ticket already received
// for that very room. Otherwise it returns nullopt and writes the reason to error, which may be
// null. Without a matching ticket it requests one, so the same call can succeed once
// OnInvitationTicket() has stored it.
std::optional<MatchInvitation> NetworkManager::InvitationToCurrentRoom(std::string* error) {
    auto fail = [error](const char* why) -> std::optional<MatchInvitation> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    if (!room) return fail("You are not in a room to invite to.");
    if (!room->hasPassword) return fail("Only a private room takes invitations.");
    // Seven players of eight may still invite; at eight of eight the room counts as full.
    if (static_cast<int>(room->players.size()) >= room->maxPlayers) return fail("Your room is full.");
    if (!invitation_ || invitation_->roomName != room->name) {
        RequestInvitationTicket();
        return fail("The invitation is not ready yet: try again in a moment.");
    }
    return invitation_;
}

// Does nothing outside a private room. The ticket comes back later through OnInvitationTicket();
// OnJoinedRoom() asks early so that it is likely to be there when the player wants to invite.
void NetworkManager::RequestInvitationTicket() {
    auto* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    if (!room || !room->hasPassword) return;
    ticketAskedAt_ = world().time().unscaledTime;
    client->RequestInvitation();
}

void NetworkManager::OnInvitationTicket(const std::string& roomName, const std::string& ticket) {
    auto* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    // The player may have changed rooms between request and answer, so a ticket for any room but
    // the current one is dropped.
    if (room && room->name == roomName) invitation_ = MatchInvitation{roomName, ticket};
}

// Settles the old spending, drops any selection in progress and joins the inviting room. From
// inside another room the invitation has to outlive a scene load, so it is parked on an object
// that persists; otherwise the join starts at once.
void NetworkManager::AcceptMatchInvite(const std::string& roomID, const std::string& ticket) {
    auto* client = Client();
    if (roomID.empty() || leaving_) return;
    if (!client || !client->IsConnected()) {
        ShowJoinFailed("not connected to the room service");
        return;
    }
    // Checked before the refund, so that accepting an invitation to the player's own room does not
    // give back the fee paid for it.
    if (const platform::CurrentRoom* room = client->Room(); room && room->name == roomID) {
        Step("the invitation is to \"" + roomID + "\", the room this player is in");
        return;
    }
    // The invitation is free: what was paid on the way into another room comes back.
    RefundSpent();
    // OnLeaveGameButtonClicked() further down refunds as well; with the sum at zero it finds
    // nothing more to give back.
    if (auto* gs = Profile()) gs->coinSpent = 0;
    // Changed only after the refund, because RefundSpent() reads roomType to decide whether coins
    // are returned.
    roomType = kInvitedRoom;
    testmode = false;
    screen_state = 0;
    for (GameObject* panel : {EntryPanel, Private_EntryPanel, CreateRoom_UI_Panel, EnterPasswordUI, CharacterPanel,
                              PlayerSelectionPanel, WeaponSelectionPanel, JoinFailedPanel, SuggestionDialog})
        Show(panel, false);
    // Forgetting the pending check makes OnRoomPasswordChecked() ignore a late answer, which would
    // otherwise charge the other room's fee and reopen character selection.
    checkingRoom.reset();
    pendingCheckRoom_.clear();
    Step("accepted the invitation to \"" + roomID + "\"");
    if (client->InRoom()) {
        // Out of this room first; the lobby reloads on leaving and the next one joins.
        GameObject* held = world().Find(PendingInvitation::kObjectName);
        // An object left from an earlier invitation is reused, so the newest invitation overwrites
        // the older one and there are never two waiting.
        if (!held) {
            held = world().CreateObject(PendingInvitation::kObjectName);
            world().DontDestroyOnLoad(held);
        }
        auto* pending = held->GetComponent<PendingInvitation>();
        if (!pending) pending = held->AddComponent<PendingInvitation>();
        pending->invitation = MatchInvitation{roomID, ticket};
        // Comes after the invitation is stored, since leaving ends in a scene load that replaces
        // this component.
        OnLeaveGameButtonClicked();
        return;
    }
    JoinByInvitation(MatchInvitation{roomID, ticket});
}

// Sends the ticket in the place of the password. The room type is set here too, so the method does
// not depend on AcceptMatchInvite() having run on this same component.
void NetworkManager::JoinByInvitation(const MatchInvitation& invitation) {
    auto* client = Client();
    if (!client) return;
    roomType = kInvitedRoom;
    if (client->InLobby()) client->LeaveLobby();
    Show(UICam, true);
    Show(loading_screen, true);
    // Set before the join so that OnJoinRoomFailed() can word a refusal as a failed invitation;
    // success and failure both clear it.
    joiningByInvitation_ = invitation.roomName;
    client->JoinRoom(invitation.roomName, invitation.ticket);
    Step("joining \"" + invitation.roomName + "\" by invitation");
}

void NetworkManager::OpenWeaponPanel() {
    Show(PlayerSelectionPanel, false);
    Show(WeaponSelectionPanel, true);
    screen_state = 2;
    Step("weapon selection");
    // Any advert mode but none at all shows an interstitial over the weapon screen.
    if (auto* ads = world().Instance<AdManager>(); ads && ads->adMode != 0) ads->ShowInterstitial();
}

void NetworkManager::BackToPlayerSelection() {
    screen_state = 1;
    Show(PlayerSelectionPanel, true);
    Show(WeaponSelectionPanel, false);
}

// Carries out the choice once the selection screens are done; WeaponSelection::JoinRoom() calls
// it. The loading screen goes up before the request is sent, so a failure reported straight away
// can still take it down in ShowJoinFailed(). Types other than 0, 1 and 2 only close the weapon
// panel.
void NetworkManager::RoomType() {
    if (roomType == 0) {
        Show(UICam, true);
        Show(loading_screen, true);
        OnJoinRandomRoomButtonClicked();
    } else if (roomType == 1) {
        Show(UICam, true);
        Show(loading_screen, true);
        OnCreatePrivateRoomClicked();
    } else if (roomType == 2) {
        Show(UICam, true);
        Show(loading_screen, true);
        if (checkingRoom && Client()) {
            Client()->JoinRoom(checkingRoom->name, acceptedPassword_);
            Step("joining \"" + checkingRoom->name + "\" with its password");
        }
    }
    Show(WeaponSelectionPanel, false);
}

void NetworkManager::OnJoinRandomRoomButtonClicked() {
    // OnJoinedRoom() reads this mark to know that it must store the room's name, which for a
    // random join is not known before the room is entered.
    world().settings().SetString("ROOM_TYPE", "PUBLIC");
    if (auto* c = Client()) c->JoinRandomRoom();
    Show(countdownText, true);
    if (countdownTimer) countdownTimer->StartTimer();
    Step("random join");
}

// Not shown to the player as a failure: whatever the error, a new public room with a random name
// and arena is created in its place. If that fails too, OnCreateRoomFailed() reports it.
void NetworkManager::OnJoinRandomFailed(platform::RoomError error, const std::string&) {
    auto* client = Client();
    if (!client) return;
    std::string name = lobby::RandomRoomName(world().random());
    std::string scene = lobby::RandomPublicArena(world().random());
    client->CreateRoom(name, lobby::PublicRoomOptions(scene, SeatMs()));
    Step("no public room free (" + std::string(platform::ToString(error)) + "): creating \"" + name + "\" on " + scene);
}

// Reads the form fields again when the room is made, after the selection screens. The name is
// settled first, with a random one for an empty field, so the stored roomID and the created room
// agree. The fee is passed on as typed text.
void NetworkManager::OnCreatePrivateRoomClicked() {
    // Shown in advance because the creator is expected to be master; OnJoinedRoom() hides the
    // button again for anyone who is not.
    Show(startGameButton, true);
    std::string name = roomNameInputField ? roomNameInputField->text : std::string();
    std::string pass = roomPasswordInputField ? roomPasswordInputField->text : std::string();
    std::string fee = roomEntryFeeInputField ? roomEntryFeeInputField->text : std::string();
    if (name.empty()) name = lobby::RandomRoomName(world().random());
    world().settings().SetString("roomID", name);
    invitePassword = pass;
    if (auto* c = Client())
        c->CreateRoom(name, lobby::PrivateRoomOptions(pass, fee, lobby::ArenaScene(selectedArena), SeatMs()));
    Step("creating private room \"" + name + "\" on " + lobby::ArenaScene(selectedArena) + ", fee " + fee);
}

// Creates a room for eight from the name field alone; password, fee and arena are not set here, so
// those options keep their defaults.
void NetworkManager::OnCreateRoomButtonClicked() {
    std::string name = roomNameInputField ? roomNameInputField->text : std::string();
    if (name.empty()) name = lobby::RandomRoomName(world().random());
    platform::RoomOptions o;
    o.maxPlayers = 8;
    if (auto* c = Client()) c->CreateRoom(name, o);
}

void NetworkManager::OnCreatedRoom() { world().log().Log(kLog, "room created"); }

// Common end for a failed creation, join, practice room or fee payment. It gives no coins back
// itself: coinSpent stays until the player leaves or cancels, and RefundSpent() settles it then.
void NetworkManager::ShowJoinFailed(const std::string& why) {
    Show(loading_screen, false);
    Show(JoinFailedPanel, true);
    SetText(JoinFailedText, "Could not enter the room: " + why);
    Step("could not enter the room: " + why);
}

void NetworkManager::OnCreateRoomFailed(platform::RoomError error, const std::string&) {
    ShowJoinFailed(Describe(error));
}

void NetworkManager::OnJoinRoomFailed(platform::RoomError error, const std::string&) {
    if (!joiningByInvitation_.empty()) {
        // Cleared before reporting, so that a later ordinary join which fails is not described as
        // an invitation.
        joiningByInvitation_.clear();
        // A ticket stands in for the password: refused, it has run out or is for another room.
        ShowJoinFailed(error == platform::RoomError::WrongPassword ? "the invitation has expired"
                                                                     : "the invitation no longer holds: " + Describe(error));
        return;
    }
    ShowJoinFailed(Describe(error));
}

void NetworkManager::RefreshRoomInfo() {
    auto* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    if (!room) return;
    SetText(roomInfoText, "Room name: " + room->name + " Players/Max.players: " + std::to_string(room->players.size()) +
                              "/" + std::to_string(room->maxPlayers));
}

// Adds one row to the waiting room's list and files it under the actor number, by which
// OnPlayerLeftRoom() finds it. The row's parts are looked up by child name, so renaming a child in
// the template silently drops that part. OnJoinedRoom() hides "Add Friend" on the rows it builds;
// rows for later arrivals keep it.
void NetworkManager::AddPlayerEntry(const platform::PlayerInfo& player, bool hideAddFriend) {
    GameObject* entry = world().Instantiate(playerListEntryTemplate, {}, {}, playerListContent);
    if (!entry) return;
    entry->transform().SetLocalScale({1, 1, 1});
    if (GameObject* t = entry->FindChild("PlayerNameText"))
        if (auto* text = t->GetComponent<Text>()) text->text = player.nickname;
    // The indicator is lit only on the local player's own row.
    if (GameObject* ind = entry->FindChild("PlayerIndicator"))
        ind->SetActive(Client() && player.actorNumber == Client()->LocalActor());
    if (hideAddFriend)
        if (GameObject* f = entry->FindChild("Add Friend")) f->SetActive(false);
    // The map exists only while there is a list; ClearPlayerList() resets it, so it is created
    // again on first use.
    if (!playerListEntries) playerListEntries.emplace();
    (*playerListEntries)[player.actorNumber] = entry;
}

// Switches from the selection to the waiting room. The previous room's invitation is dropped
// before a new ticket is requested, so an old ticket cannot be offered for this room.
void NetworkManager::OnJoinedRoom() {
    joiningByInvitation_.clear();
    invitation_.reset();
    RequestInvitationTicket();
    Show(UICam, true);
    Show(loading_screen, false);
    Show(CharacterPanel, false);  // the selection is over (its Cancel would sit on the waiting room)
    ActivatePanel(InsideRoom_UI_Panel ? InsideRoom_UI_Panel->name() : "InsideRoom_UI_Panel");
    auto* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    if (!room) return;
    // Private and practice rooms stored their roomID when they were created; a public room's name
    // is only known now.
    if (world().settings().GetString("ROOM_TYPE") == "PUBLIC") world().settings().SetString("roomID", room->name);
    // This only hides the button. Showing it is left to the creation of a private room and to
    // OnPlayerLeftRoom().
    if (!client->IsMasterClient()) Show(startGameButton, false);
    // A room with a single seat has nobody to invite, so the button needs more than one seat as
    // well as a password.
    Show(inviteFriendsButton, room->hasPassword && room->maxPlayers > 1);
    RefreshRoomInfo();
    if (!playerListEntries) playerListEntries.emplace();
    for (const platform::PlayerInfo& p : room->players) AddPlayerEntry(p, true);
    Step("in the waiting room of \"" + room->name + "\" (" + std::to_string(room->players.size()) + "/" +
         std::to_string(room->maxPlayers) + ")" + (client->IsMasterClient() ? " as master" : ""));
}

void NetworkManager::OnPlayerEnteredRoom(const platform::PlayerInfo& player) {
    RefreshRoomInfo();
    AddPlayerEntry(player, false);
    Step(player.nickname + " entered the room");
}

void NetworkManager::OnPlayerLeftRoom(const platform::PlayerInfo& player) {
    RefreshRoomInfo();
    if (playerListEntries) {
        auto it = playerListEntries->find(player.actorNumber);
        if (it != playerListEntries->end()) {
            // The row may already have gone with its scene, so it is destroyed only while alive;
            // its map entry is removed either way.
            if (world().IsAlive(it->second)) world().Destroy(it->second);
            playerListEntries->erase(it);
        }
    }
    // The player who left may have been the master. If that role has passed to this client, it
    // needs the start button it did not have before.
    if (auto* c = Client(); c && c->IsMasterClient()) Show(startGameButton, true);
    Step(player.nickname + " left the room");
}

void NetworkManager::OnStartGameButtonClicked() {
    // Copied to the profile first, because this component and its own flag go away when the arena
    // loads.
    if (auto* gs = Profile()) gs->testmodeON = testmode;
    Show(startGameButton, false);
    auto* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    RecordUsage("Players in Room " + std::to_string(room ? room->players.size() : 0));
    Step("the match starts");
    // Last: outside a frame the scene (and this component) is replaced at once.
    if (client && room && client->IsMasterClient()) LoadRoomArena();
}

// Checks room and master role itself, so it is harmless when called without them. A missing arena
// property and an empty one are treated alike, and both lead to Map1.
void NetworkManager::LoadRoomArena() {
    auto* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    if (!room || !client->IsMasterClient()) return;
    auto it = room->customProperties.find(lobby::kSceneKey);
    std::string scene = it == room->customProperties.end() ? std::string() : it->second;
    if (scene.empty()) {
        world().log().Warning(kLog, "the room names no arena; the match starts on Map1");
        scene = "Map1";
    }
    StartGame(scene);
}

void NetworkManager::StartGame(const std::string& level_name) {
    auto* client = Client();
    // Closed before the level loads, so that nobody new enters while the match is starting.
    if (client) client->SetRoomOpen(false);
    if (auto* s = Session()) s->LoadLevel(level_name);
}

// The request goes out only from the master and only while the room is open, which avoids
// repeating it. The roomExists flag changes on every client, master or not.
void NetworkManager::CloseRoom() {
    auto* client = Client();
    if (client && client->IsMasterClient() && client->Room() && client->Room()->isOpen) client->SetRoomOpen(false);
    roomExists = true;
}

void NetworkManager::OpenRoom() {
    if (auto* c = Client(); c && c->IsMasterClient()) c->SetRoomOpen(true);
    roomExists = false;
}

void NetworkManager::ShowPrivateRoomSuggestion() {
    Show(SuggestionDialog, true);
    Step("alone in the room: the private-room suggestion shows and the countdown starts again");
}

void NetworkManager::GoPrivateMode() {
    // Recorded before leaving, since the leave ends by reloading the lobby and this component does
    // not survive that.
    if (auto* b = Backend()) b->privateActivate = true;
    OnLeaveGameButtonClicked();
}

// Pays back only for room types 0 to 2. It does not reset coinSpent here, so each caller sets it
// to zero straight afterwards.
void NetworkManager::RefundSpent() {
    auto* gs = Profile();
    if (!gs || roomType < 0 || roomType > 2) return;
    // The fee and whatever the selection screens sold, together.
    if (gs->coinSpent > 0) Step("refunded " + std::to_string(gs->coinSpent) + " coins");
    gs->RefundSpending();
}

// The leaving_ flag makes a second press do nothing, so the refund runs once. The profile is
// settled before the room is left, because LeaveToMain() destroys it. Outside a room OnLeftRoom()
// is called directly, so both cases end in the same clean-up.
void NetworkManager::OnLeaveGameButtonClicked() {
    if (leaving_) return;
    leaving_ = true;
    RefundSpent();
    auto* gs = Profile();
    if (testmode) {
        testmode = false;
        if (gs) gs->UpdateTestMode();
    }
    if (gs) gs->coinSpent = 0;
    auto* client = Client();
    if (client && client->InRoom()) client->LeaveRoom();
    else OnLeftRoom();
}

// The list and panels are dealt with first; LeaveToMain() must stay last because it loads another
// scene.
void NetworkManager::OnLeftRoom() {
    invitation_.reset();
    ActivatePanel(GameOptions_UI_Panel ? GameOptions_UI_Panel->name() : "GameOptions_UI_Panel");
    ClearPlayerList();
    LeaveToMain();
}

void NetworkManager::ClearPlayerList() {
    if (!playerListEntries) return;
    for (auto& [actor, entry] : *playerListEntries)
        if (world().IsAlive(entry)) world().Destroy(entry);
    playerListEntries.reset();
}

void NetworkManager::LeaveToMain() {
    // The profile's object is removed along with the old lobby, so anything needed from it has to
    // be read or settled before this point.
    if (auto* gs = Profile()) world().Destroy(&gs->gameObject());
    Step("back to the main menu");
    world().LoadScene("Main");
}

// Leaves from the selection screens in the manner of OnLeaveGameButtonClicked(): it shares the
// leaving_ guard, refunds while the profile still exists, and then goes back to the main menu.
void NetworkManager::CancelPlayerSelection(GameObject* player_panel) {
    if (leaving_) return;
    leaving_ = true;
    RefundSpent();
    if (auto* gs = Profile()) gs->coinSpent = 0;
    Show(player_panel, false);
    // A join that failed may have left the client between states; it is outside any room here.
    auto* client = Client();
    if (client && client->InRoom()) {
        client->LeaveRoom();
        return;  // OnLeftRoom reloads the lobby
    }
    LeaveToMain();
}

// With a connector this only asks for the disconnect, and the client is not swapped while still in
// use. Without one, the practice room is made over the present connection after two seconds.
void NetworkManager::PlayDemo() {
    testmode = true;
    Step("practice offline requested");
    if (world().Service<platform::RoomConnector>()) {
        if (auto* c = Client()) c->Disconnect();
    } else {
        // No offline room service here: practise online instead.
        world().log().Warning(kLog, "no offline room service: the practice room is made online");
        StartSequence(StartPracticeAfter(2, false));
    }
}

void NetworkManager::UseOfflineRooms(bool offline) {
    auto* connector = world().Service<platform::RoomConnector>();
    auto* session = Session();
    if (!connector || !session) return;
    // Asks the connector which kind it made last, as this component's own flag may be out of date.
    // If that kind is already in use, the client is left alone.
    offline_ = connector->LastMadeOffline();
    if (offline == offline_) return;
    // Replaces the session's client, so a pointer taken from Client() before this call must be
    // fetched again.
    session->SetClient(offline ? connector->MakeOffline() : connector->MakeOnline());
    offline_ = offline;
}

// Waits, switches to offline rooms if asked, connects, and then creates the practice room. The
// creation is attempted even if connecting failed; PracticeStart() notices a room that never came
// about and reports it.
Sequence NetworkManager::StartPracticeAfter(float seconds, bool offline) {
    co_await Seconds{seconds};
    if (offline) {
        // Outside the room service's callbacks, so the old transport is not in use any more.
        UseOfflineRooms(true);
        if (auto* c = Client()) {
            c->Connect(world().settings().GetString("user_name"), Backend() ? Backend()->SessionTicket() : std::string());
            // The comparison with Client() comes first, so a client that has been replaced
            // meanwhile is not touched. The loop also ends on Disconnected, or a failed connection
            // would keep it waiting for ever.
            while (c == Client() && !c->IsConnected() && c->State() != platform::ClientState::Disconnected)
                co_await NextFrame{};
        }
    }
    StartTestRoom();
}

// Requests the room without waiting for the answer; PracticeStart() checks three seconds later
// whether the player is in it. Name and password are stored just as for a private room.
void NetworkManager::StartTestRoom() {
    auto* client = Client();
    if (!client) return;
    lobby::PracticeRoom practice = lobby::RandomPracticeRoom(world().random());
    world().settings().SetString("roomID", practice.name);
    invitePassword = practice.password;
    client->CreateRoom(practice.name, lobby::PracticeRoomOptions(practice.password, "Map1"));
    testmode = true;
    Step("creating practice room \"" + practice.name + "\"" + (offline_ ? " offline" : ""));
    StartSequence(PracticeStart());
}

Sequence NetworkManager::PracticeStart() {
    if (auto* gs = Profile(); gs && testmode) gs->testmodeON = true;
    co_await Seconds{3};
    Show(startGameButton, false);
    // Fetched after the wait, since the client may have changed during those seconds.
    auto* client = Client();
    if (client && client->InRoom()) {
        auto it = client->Room()->customProperties.find(lobby::kSceneKey);
        Step("practice starts");
        // A practice room without an arena property is played on Map1.
        StartGame(it == client->Room()->customProperties.end() ? "Map1" : it->second);
    } else {
        ShowJoinFailed("the practice room could not be made");
    }
}

}  // namespace vantrel::game
