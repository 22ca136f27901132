// The lobby half of NetworkManager: connection, internet probe, name entry, the main panels,
// the private-room list, the back key, music, settings and logout.

#include "lobby/network_manager.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/client_services.h"
#include "backend/backend_manager.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "lobby/lobby_rules.h"
#include "lobby/time_countdown_manager.h"
#include "platform/web_request.h"
#include "profile/game_system.h"
#include "profile/main_menu.h"

namespace vantrel::game {

namespace {
// Runs the menu's lobby as event handlers around one room-service connection. Start either shows
// name entry or goes straight to ConnectAs, and an accepted name in LoginButtonClicked ends in
// ConnectAs too. The service answers through OnConnectedToMaster, OnOperationRefused or
// OnDisconnected, which choose the next panel, an invitation or practice start, or a reload of the
// scene. Room lists arrive as changes, are merged into cachedRoomList, and the visible rows are
// rebuilt from that cache. Update runs beside this each frame for the options panel, the status
// text, the back key and the countdown. Waiting work runs in Sequences, with probing_,
// loginRefused_ and leaving_ keeping these paths from running over each other.
constexpr const char* kLog = "lobby";
}

net::NetworkSession* NetworkManager::Session() const { return world().GetSystem<net::NetworkSession>(); }

// Null when the world has no network session or the session holds no client, so callers test the
// result each time they ask.
platform::RoomClient* NetworkManager::Client() const {
    auto* s = Session();
    return s ? s->client() : nullptr;
}

GameSystem* NetworkManager::Profile() const { return world().Instance<GameSystem>(); }
BackendManager* NetworkManager::Backend() const { return world().Instance<BackendManager>(); }

// The liveness test comes before the object is touched, because a scene reference may point at an
// object already destroyed. A null reference is skipped as well.
void NetworkManager::Show(GameObject* obj, bool on) {
    if (obj && world().IsAlive(obj)) obj->SetActive(on);
}

void NetworkManager::SetText(Text* t, const std::string& s) {
    if (t) t->text = s;
}

void NetworkManager::Step(const std::string& line) {
    path.push_back(line);
    world().log().Log(kLog, line);
}

void NetworkManager::Awake() {
    // Registered under two types: as NetworkManager for callbacks that look the lobby up again,
    // and as MatchInvites for code that knows only that interface. OnDestroy has to clear both.
    world().SetInstance(this);
    world().SetInstance<MatchInvites>(this);
}

void NetworkManager::OnDestroy() {
    world().ClearInstance(this);
    world().ClearInstance<MatchInvites>(this);
}

void NetworkManager::OnEnable() {
    // Paired with OnDisable, so the session does not keep calling a lobby that has been disabled.
    if (auto* s = Session()) s->AddCallbackTarget(this);
}

void NetworkManager::OnDisable() {
    if (auto* s = Session()) s->RemoveCallbackTarget(this);
}

void NetworkManager::Start() {
    UseOfflineRooms(false);
    InternetConnection();
    Show(UICam, true);
    auto& settings = world().settings();
    // The setting is stored inverted: 1 means the music is off. A missing key reads as 0, so a new
    // player hears music.
    if (settings.GetInt("DisableMainBG", 0) == 1) {
        Show(Main_Audio_BG, false);
        if (BGMusicSwitch) BGMusicSwitch->sprite = off_state;
        bg_music_state = false;
    } else {
        Show(Main_Audio_BG, true);
        if (BGMusicSwitch) BGMusicSwitch->sprite = on_state;
        bg_music_state = true;
    }
    std::string name = settings.GetString("user_name");
    if (!Client()) {
        // A client without a room service (a menu on its own) has no lobby to offer.
        world().log().Warning(kLog, "no room service in this client: the lobby stays closed");
    } else if (name.empty()) {
        // Panels are chosen by object name. If the reference is missing, the literal stands in and
        // ActivatePanel still hides the panels with other names.
        ActivatePanel(Login_UI_Panel ? Login_UI_Panel->name() : "Login_UI_Panel");
        Step("name entry: a new player chooses a name");
    } else {
        ConnectAs(name);
    }
    if (auto* s = Session()) s->automaticallySyncScene = true;
    cachedRoomList.clear();
    roomListEntries.clear();
    if (countdownTimer) {
        // The room's wait is the title setting "room_timer" (the backend copy already holds its
        // default when the setting was unusable).
        int wait = Backend() && Backend()->roomTimer > 0 ? Backend()->roomTimer : BackendManager::kDefaultRoomTimer;
        countdownTimer->timeToStartMatch = wait;
        countdownTimer->roomTimer = wait;
    }
    if (auto* b = Backend()) coins = b->player_coins;
    SetText(DiamondCount, std::to_string(coins));
    // A one-time request left on the backend manager. It is cleared once served, otherwise each
    // later start of the lobby would open the private-room panel again.
    if (auto* b = Backend(); b && b->privateActivate) {
        OpenPrivateRoomPanel();
        b->privateActivate = false;
    }
}

void NetworkManager::ConnectAs(const std::string& name) {
    auto* client = Client();
    if (!client) {
        world().log().Error(kLog, "no room service in this client: the lobby cannot connect");
        return;
    }
    // The nickname is set before connecting. The loading screen raised below stays up until one of
    // the connection callbacks takes it down.
    client->SetNickname(name);
    // The room service asks the backend who holds this ticket: that player is who we are there.
    client->Connect(name, Backend() ? Backend()->SessionTicket() : std::string());
    Show(connectionIndicator, true);
    Show(loading_screen, true);
}

void NetworkManager::InternetConnection() {
    // Allows one probe at a time. The flag stays set through the three-second pause after the
    // answer, so calls made in that time are dropped rather than queued.
    if (probing_) return;
    probing_ = true;
    StartSequence(ProbeInternet());
}

Sequence NetworkManager::ProbeInternet() {
    auto* web = world().Service<platform::WebRequestService>();
    // An address set on the component wins over the one in the client settings. If both are empty,
    // no request is sent and the internet counts as present.
    std::string address = probeAddress.empty() ? app::ClientSettingsOf(world()).probeUrl : probeAddress;
    struct Answer {
        bool done = false, ok = false;
    };
    // Shared with the callback: the answer may arrive after this lobby is gone.
    auto answer = std::make_shared<Answer>();
    if (web && !address.empty()) {
        web->Get(address, app::ClientSettingsOf(world()).probeTimeout, [answer](const platform::WebResponse& r) {
            answer->ok = r.ok;
            answer->done = true;
        });
        while (!answer->done) co_await NextFrame{};
    } else {
        // Without a web service there is nothing to ask: the room service decides.
        answer->ok = true;
    }
    const bool ok = answer->ok;
    if (ok) {
        Show(UpdateGame_Panel, false);
        // A failed probe replaces this text and hides the button, so a good one puts both back
        // even though the panel itself is being hidden.
        SetText(UpdatePanel_Text,
                "Looks like you have an old version, Please install the latest version from play store by clicking Update");
        Show(UpdatePanel_Button, true);
        internetCheck = true;
    } else {
        Show(UpdateGame_Panel, true);
        SetText(UpdatePanel_Text, "No Internet Conenction");
        Show(UpdatePanel_Button, false);
        internetCheck = false;
    }
    co_await Seconds{3};
    // Must be cleared before the retry below, because InternetConnection returns at once while the
    // flag is set. While the probe fails, this repeats with three seconds between an answer and
    // the next request.
    probing_ = false;
    if (!ok) InternetConnection();
}

void NetworkManager::ActivatePanel(const std::string& panelToBeActivated) {
    // Forgets that Update had hidden the options for the menu. Otherwise closing the menu would
    // bring the game options back on top of the panel chosen here.
    optionsHiddenByMenu_ = false;
    for (GameObject* p : {Login_UI_Panel, GameOptions_UI_Panel, Room_List_UI_Panel, InsideRoom_UI_Panel})
        if (p) Show(p, p->name() == panelToBeActivated);
}

void NetworkManager::LoginButtonClicked() {
    std::string name = playerNameInput ? playerNameInput->text : std::string();
    if (name.empty()) {
        SetText(ReportLog, "Cannot keep username empty!");
        return;
    }
    // The limit counts bytes, not characters: thirteen two-byte letters make 26 bytes and exceed
    // the 24 allowed. The returned text completes the sentence "This username ...".
    if (std::string p = lobby::TypedTextProblem(name, lobby::kMaxPlayerNameBytes); !p.empty()) {
        SetText(ReportLog, "This username " + p);
        return;
    }
    auto* b = Backend();
    auto* client = world().Service<platform::BackendClient>();
    if (!b || !client || !client->IsClientLoggedIn()) {
        SetText(ReportLog, "Cannot set this username");
        return;
    }
    World* w = &world();
    // The answer may come after the scene was reloaded, so both callbacks keep the World and look
    // up the current lobby instead of holding this one. The name is saved and used to connect only
    // after the backend accepts it, so a refused name never reaches the settings.
    b->UpdateDisplayName(
        name,
        [w, name] {
            auto* self = w->Instance<NetworkManager>();
            if (!self) return;
            self->SetText(self->ReportLog, "Updated DisplayName Successfully!");
            if (auto* backend = self->Backend()) backend->playerProfile.displayName = name;
            w->settings().SetString("user_name", name);
            self->Step("name entry: \"" + name + "\" accepted");
            self->ConnectAs(name);
        },
        [w](const std::string& error) {
            auto* self = w->Instance<NetworkManager>();
            if (!self) return;
            self->SetText(self->ReportLog,
                          error == "TAKEN" ? "This username is already taken!" : "Cannot set this username");
            self->Step("name entry refused: " + error);
        });
}

void NetworkManager::OnShowRoomListButtonCLicked() {
    // Rooms are listed by OnRoomListUpdate once the service sends them; the panel opens without
    // waiting.
    if (auto* c = Client(); c && !c->InLobby()) c->JoinLobby();
    ActivatePanel(Room_List_UI_Panel ? Room_List_UI_Panel->name() : "Room_List_UI_Panel");
    Step("room list opened");
}

void NetworkManager::OnBackButtonCLicked() {
    if (auto* c = Client(); c && c->InLobby()) c->LeaveLobby();
    ActivatePanel(GameOptions_UI_Panel ? GameOptions_UI_Panel->name() : "GameOptions_UI_Panel");
}

void NetworkManager::OnCancelButtonClicked() {
    ActivatePanel(GameOptions_UI_Panel ? GameOptions_UI_Panel->name() : "GameOptions_UI_Panel");
}

void NetworkManager::OpenClosePanel(GameObject* Panel) {
    if (Panel) Show(Panel, !Panel->activeSelf());
}

void NetworkManager::OpenCoinPanel() { Show(CoinPanel, true); }
void NetworkManager::OpenAvatarPanel() { Show(AvatarSelectionPanel, true); }

void NetworkManager::OpenSettings() {
    Show(SettingsPanel, true);
    if (auto* b = Backend()) SetText(ReferralCode, b->backendID);
}

void NetworkManager::ChangeDisplayName() {
    if (!new_name) return;
    if (auto* b = Backend()) b->UpdateNewName(new_name->text, ProfileName);
    new_name->text.clear();
}

void NetworkManager::DisableBGMusic() {
    // Flips the switch and saves the opposite of the new bg_music_state, which is the form Start
    // reads back.
    if (bg_music_state) {
        Show(Main_Audio_BG, false);
        if (BGMusicSwitch) BGMusicSwitch->sprite = off_state;
        bg_music_state = false;
        world().settings().SetInt("DisableMainBG", 1);
    } else {
        Show(Main_Audio_BG, true);
        if (BGMusicSwitch) BGMusicSwitch->sprite = on_state;
        bg_music_state = true;
        world().settings().SetInt("DisableMainBG", 0);
    }
}

void NetworkManager::PressBackExit() {
    // The exit dialog opens only from the lobby panels (0). During hero or weapon selection the
    // back key does nothing here.
    if (screen_state == 0) Show(ExitDialog, true);
}

void NetworkManager::ExitGame() {
    quitRequested = true;
    Step("exit");
}

void NetworkManager::Logout() {
    // Erases all saved settings, not just the player name, so the music choice is lost too.
    world().settings().DeleteAll();
    if (auto* c = Client()) c->Disconnect();
    world().LoadScene("Login");
}

void NetworkManager::OnConnectedToMaster() {
    Show(connectionIndicator, false);
    ActivatePanel(GameOptions_UI_Panel ? GameOptions_UI_Panel->name() : "GameOptions_UI_Panel");
    Step("connected to the room service as \"" + (Client() ? Client()->Nickname() : std::string()) + "\"");
    // Returns before the pending invitation is looked up, so its object survives for the next
    // lobby to find.
    if (leaving_) return;  // this lobby is on its way out; the next one carries on
    if (GameObject* held = world().Find(PendingInvitation::kObjectName)) {
        // An invitation accepted in the last lobby, from inside another room.
        auto* pending = held->GetComponent<PendingInvitation>();
        // Copied before the holder is destroyed, since the invitation lives inside that object's
        // component. An empty room name falls through to the normal start below.
        MatchInvitation invitation = pending ? pending->invitation : MatchInvitation{};
        world().Destroy(held);
        if (!invitation.roomName.empty()) {
            JoinByInvitation(invitation);
            return;
        }
    }
    auto* b = Backend();
    // Excluding offline rooms keeps a connection made for offline practice from starting this
    // automatic practice as well.
    bool practiceFirst = b && b->demo_play == 0 && b->demoMode == 1 && !offline_;
    if (practiceFirst) {
        Show(loading_screen, true);
        Step("first visit: straight into practice");
        StartSequence(StartPracticeAfter(2, false));
    } else {
        Show(loading_screen, false);
    }
}

void NetworkManager::OnOperationRefused(platform::RoomError error, const std::string& text) {
    // Only a refused login is handled here; other errors pass without effect.
    if (error != platform::RoomError::NotAuthenticated) return;
    // The backend does not know this session (expired, or signed out elsewhere): asking again
    // with the same ticket would only be refused again.
    loginRefused_ = true;
    constexpr std::string_view kPrefix = "login refused: ";
    // Drops the service's own prefix so the panel does not say it twice: "login refused: expired"
    // becomes "expired", while text without the prefix is kept whole.
    const std::string why = text.starts_with(kPrefix) ? text.substr(kPrefix.size()) : text;
    world().log().Error(kLog, "the room service refused this player's login: " + why);
    Show(loading_screen, false);
    Show(JoinFailedPanel, true);
    SetText(JoinFailedText, "Could not log in to the rooms: " + why + ". Log in to the game again.");
    Step("room login refused: " + why);
}

void NetworkManager::OnDisconnected(platform::DisconnectCause cause) {
    // Tested first, because reloading Main would connect again with the ticket just refused. What
    // was spent is returned and the failure panel stays up.
    if (loginRefused_) {
        Show(connectionIndicator, false);
        RefundSpent();
        return;
    }
    // In test mode a lost connection leads to offline practice after two seconds instead of a
    // reload.
    if (testmode) {
        Show(loading_screen, true);
        StartSequence(StartPracticeAfter(2, true));
        return;
    }
    Show(loading_screen, false);
    Show(connectionIndicator, false);
    Step("disconnected from the room service (" + std::string(platform::ToString(cause)) + ")");
    // No match was played for what this visit spent (the fee, the selection's upgrades): the
    // backend gives it back, as when the player leaves the room.
    RefundSpent();
    if (auto* gs = Profile()) world().Destroy(&gs->gameObject());
    // Read before a new probe starts, since that probe overwrites internetCheck. Main is reloaded
    // only if the last finished probe had succeeded.
    bool reachable = internetCheck;
    InternetConnection();
    // A short wait, so an unreachable room service is not asked again every frame.
    if (reachable) StartSequence(ReloadMain());
}

Sequence NetworkManager::ReloadMain() {
    co_await Seconds{3};
    world().LoadScene("Main");
}

void NetworkManager::ClearRoomListView() {
    for (auto& [name, entry] : roomListEntries)
        if (world().IsAlive(entry)) world().Destroy(entry);
    roomListEntries.clear();
}

void NetworkManager::OnRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) {
    ClearRoomListView();
    for (const platform::RoomInfo& r : rooms) {
        // The list is treated as changes, not as the full set. With A and B cached, an update
        // holding only a removed B leaves A in place, and the rows below are rebuilt from the
        // whole cache.
        if (!r.isOpen || r.removed) {
            cachedRoomList.erase(r.name);
            continue;
        }
        cachedRoomList[r.name] = r;
    }
    for (auto& [name, room] : cachedRoomList) {
        // Only rooms that ask for a password are private rooms; the service never tells which.
        if (!room.hasPassword) continue;
        GameObject* entry = world().Instantiate(roomListEntryTemplate, {}, {}, roomListParent);
        if (!entry) continue;
        entry->transform().SetLocalScale({1, 1, 1});
        if (GameObject* t = entry->FindChild("RoomNameText"))
            if (auto* text = t->GetComponent<Text>()) text->text = room.name;
        if (GameObject* t = entry->FindChild("RoomPlayersText"))
            if (auto* text = t->GetComponent<Text>()) text->text = lobby::PlayersText(room.playerCount, room.maxPlayers);
        if (GameObject* b = entry->FindChild("JoinRoomButton"))
            if (auto* button = b->GetComponent<Button>()) {
                World* w = &world();
                std::string roomName = room.name;
                // The button keeps the room's name rather than its data. The click looks the room
                // up again, so it uses the newest entry and does nothing if the room has since
                // gone.
                button->onClick.push_back([w, roomName] {
                    auto* self = w->Instance<NetworkManager>();
                    if (!self) return;
                    auto it = self->cachedRoomList.find(roomName);
                    if (it != self->cachedRoomList.end()) self->CheckRoomType(it->second);
                });
            }
        roomListEntries[room.name] = entry;
        cacheInfo = room;
    }
}

void NetworkManager::OnLeftLobby() {
    ClearRoomListView();
    cachedRoomList.clear();
    Show(loading_screen, false);
}

void NetworkManager::Update() {
    // The menu's own panels open where the game options are: the options step aside meanwhile.
    auto* menu = world().FindObjectOfType<MainMenu>();
    const bool menuOpen = menu && !menu->OpenPanelName().empty();
    if (GameOptions_UI_Panel) {
        // The flag records that the menu caused the hiding, so the options return only if they
        // were open before.
        if (menuOpen && GameOptions_UI_Panel->activeSelf()) {
            GameOptions_UI_Panel->SetActive(false);
            optionsHiddenByMenu_ = true;
        } else if (!menuOpen && optionsHiddenByMenu_) {
            optionsHiddenByMenu_ = false;
            GameOptions_UI_Panel->SetActive(true);
        }
    }
    // The hero choice is seen in the scene, the heroes and the portal: the menu's screen makes
    // way for it (and for the weapon choice that follows) and comes back when it closes.
    if (menu) menu->ShowScreen(!(CharacterPanel && CharacterPanel->activeInHierarchy()));
    if (auto* c = Client()) SetText(connectionStatusText, "Connection Status : " + std::string(platform::ToString(c->State())));
    // The starting value of -1e9 makes the first test pass at once. Unscaled time keeps the
    // interval unaffected by changes to game speed.
    if (world().time().unscaledTime - ticketAskedAt_ >= kInvitationRefreshSeconds) RequestInvitationTicket();
    if (world().input().GetKeyDown("escape")) PressBackExit();
    if (timeStart >= 0) {
        timeStart -= world().time().deltaTime;
        // The subtraction can pass below zero, so the value is clamped for display. For example,
        // 125.4 gives 2 minutes and 5.4 seconds left over, shown as "02:05".
        float left = std::max(timeStart, 0.0f);
        int minutes = static_cast<int>(std::floor(left / 60));
        int seconds = static_cast<int>(std::floor(left - 60.0f * static_cast<float>(minutes)));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d", minutes, seconds);
        SetText(timerDisplay, buf);
    } else {
        // Reached on the frame after the countdown went negative: it starts again from 600 seconds
        // and raises the coins shown by 10.
        timeStart = 600;
        SetText(timerDisplay, "00:00");
        coins += 10;
        SetText(DiamondCount, std::to_string(coins));
    }
    // Only an empty picture is filled, so one already set is kept. A code outside avatar_pics
    // leaves it empty and the test repeats next frame, which also covers a code that arrives late.
    if (AvatarPic && AvatarPic->sprite.empty()) {
        int code = Backend() ? Backend()->avatar_code : 0;
        if (code >= 0 && static_cast<std::size_t>(code) < avatar_pics.size())
            AvatarPic->sprite = avatar_pics[static_cast<std::size_t>(code)];
    }
}

}  // namespace vantrel::game
