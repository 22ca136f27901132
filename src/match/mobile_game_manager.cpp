// Arrival of the fighters, the per-frame checks, practice mode and leaving the arena.

#include "match/mobile_game_manager.h"

#include "combat/defender_controller.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "profile/ad_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
// Looked up anew at each use and may be null, so callers check it; without a session, Start counts
// one player.
net::NetworkSession* Session(World& w) { return w.GetSystem<net::NetworkSession>(); }
}  // namespace

// Takes null because the HUD and scene pieces default to null, so an arena may leave any of them
// out.
void MobileGameManager::Show(GameObject* obj, bool on) {
    if (obj) obj->SetActive(on);
}

// Without an identity nothing is registered and identity_ stays null, which is why Update and
// OnPlayerLeftRoom test it before sending.
void MobileGameManager::Awake() {
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    if (!identity_) {
        world().log().Error("match", "GameManager has no network identity; remote calls cannot reach it");
        return;
    }
    // The string is what a sender uses, not the method's name: renaming a call means changing it
    // here, at its RPC calls and in the catalogue.
    identity_->RegisterRpc("SequenceOtherPlayers", this, &MobileGameManager::SequenceOtherPlayers);
    identity_->RegisterRpc("SetReadyTimer", this, &MobileGameManager::SetReadyTimer);
    identity_->RegisterRpc("TimerFormat", this, &MobileGameManager::TimerFormat);
    identity_->RegisterRpc("UpdateLives", this, &MobileGameManager::UpdateLives);
    identity_->RegisterRpc("UpdatePlayerCount", this, &MobileGameManager::UpdatePlayerCount);
    identity_->RegisterRpc("EndRound", this, &MobileGameManager::EndRound);
}

void MobileGameManager::OnEnable() {
    if (auto* s = Session(world())) s->AddCallbackTarget(this);
}

// Undoes OnEnable, so the session does not keep a pointer to a disabled or destroyed manager.
void MobileGameManager::OnDisable() {
    if (auto* s = Session(world())) s->RemoveCallbackTarget(this);
}

// A kept fighter pointer can outlast its object, so the world is asked whether it is alive before
// the pointer is followed.
PlayerStats* MobileGameManager::StatsOf(GameObject* fighter) const {
    if (!fighter || !world().IsAlive(fighter)) return nullptr;
    return fighter->GetComponent<PlayerStats>();
}

PlayerStats* MobileGameManager::MyStats() const { return StatsOf(myPlayer); }

// The result points into hud.avatarSprites and is valid only until that list changes. With 8
// sprites, 0 to 7 are listed, while -1 and 8 give null.
const std::string* MobileGameManager::ListedAvatar(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= hud.avatarSprites.size()) return nullptr;
    return &hud.avatarSprites[static_cast<std::size_t>(index)];
}

// With 8 sprites listed, index 12 gives "avatar_12", so the result is never empty merely because
// the index is unknown.
std::string MobileGameManager::AvatarSprite(int index) const {
    if (const std::string* listed = ListedAvatar(index)) return *listed;
    return "avatar_" + std::to_string(index);
}

void MobileGameManager::Start() {
    if (auto* gs = world().Find("GameSystem")) gameSystem = gs->GetComponent<GameSystem>();
    if (!gameSystem) gameSystem = world().Instance<GameSystem>();
    // Practice branches off before the round clock, the entry sound and the arrival; Totalplayers
    // is not set on this path, and Update does not compare it in test mode.
    if (gameSystem && gameSystem->testmodeON) {
        StartTestMode();
        return;
    }
    ShowRoundClock();
    if (world().activeScene() == "Map1") {
        for (auto* p : hud.trainingPanels) Show(p, false);
        for (auto* a : hud.trainingArrows) Show(a, false);
    }
    if (hud.entrySound) hud.entrySound->Play();
    auto* session = Session(world());
    if (session && session->InRoom()) {
        // The master enters at the attacker point exactly; the others scatter around the defender
        // point so that they do not all arrive on one spot.
        if (session->IsMasterClient()) {
            spawnPos = AttackerSpawnPoint ? AttackerSpawnPoint->transform().position() : Vec3{};
            master = true;
        } else {
            master = false;
            Vec3 base = DefenderSpawnPoint ? DefenderSpawnPoint->transform().position() : Vec3{};
            float dx = static_cast<float>(world().random().Range(-5, 5));
            float dz = static_cast<float>(world().random().Range(-5, 5));
            // The offsets are whole numbers and leave the height alone: a base of (10, 0, 20) with
            // -3 and 4 gives (7, 0, 24). The defender portal is then moved there, so the fighter
            // appears at it.
            spawnPos = base + Vec3{dx, 0, dz};
            if (hud.portal2) hud.portal2->transform().SetPosition(spawnPos);
        }
        if (session->rejoined()) StartRejoined();
        else if (!playerTemplates.empty()) StartSequence(PlayActionCam());
        else world().log().Warning("match", "set the hero list (playerTemplates) on GameManager");
    } else {
        world().log().Warning("match", "not in a room: nothing is spawned");
    }
    // Update waits until this many objects tagged "Player" exist before it starts the sequencing.
    Totalplayers = alivePlayers = session ? session->PlayerCount() : 1;
}

// The arrival as a timed sequence: entry camera and portal at once, the fighter after 10 s, and
// the clean-up 6 s later, so Update stays idle for about 16 s.
Sequence MobileGameManager::PlayActionCam() {
    if (master) {
        Show(hud.attackerEntryCam, true);
        Show(hud.portal1, true);
    } else {
        Show(hud.defenderEntryCam, true);
        Show(hud.portal2, true);
    }
    co_await Seconds{10};
    Show(PlayerCamera, true);
    if (hud.music.size() >= 2) hud.music[static_cast<std::size_t>(world().random().Range(0, 2))]->Play();
    if (hud.portalExitSound) hud.portalExitSound->Play();
    int hero = world().settings().GetInt("selectedPlayer", 0);
    // The stored choice may not fit this arena's list: with 4 templates, a stored 4 falls back to
    // 0. Index 0 exists because Start runs this sequence only when the list is not empty.
    if (hero < 0 || static_cast<std::size_t>(hero) >= playerTemplates.size()) {
        world().log().Warning("match", "stored hero " + std::to_string(hero) + " does not exist; using hero 0");
        hero = 0;
    }
    if (auto* session = Session(world()))
        session->Instantiate(playerTemplates[static_cast<std::size_t>(hero)], spawnPos, Quat::Identity());
    co_await Seconds{6};
    Show(master ? hud.attackerEntryCam : hud.defenderEntryCam, false);
    Show(master ? hud.portal1 : hud.portal2, false);
    if (hud.canvas) hud.canvas->renderMode = Canvas::Mode::ScreenSpaceOverlay;
    Show(hud.commonEntryCam, false);
    // Set last, since it opens Update: from the next frame the spectator switch takes over the
    // cameras and the fighters are counted.
    introComplete = true;
}

void MobileGameManager::StartRejoined() {
    // The room's replay brings this player's own fighter back: no arrival, nothing spawned.
    world().log().Log("match", "coming back into the match");
    Show(PlayerCamera, true);
    if (hud.canvas) hud.canvas->renderMode = Canvas::Mode::ScreenSpaceOverlay;
    Show(hud.commonEntryCam, false);
    introComplete = true;
}

// Sets up practice without an arrival or a ready count: the scene is switched over, the fighter
// spawned and the clock started in one go.
void MobileGameManager::StartTestMode() {
    for (auto* p : hud.trainingPanels) Show(p, true);
    ShowPracticeCaptions();
    for (auto* a : hud.trainingArrows) Show(a, true);
    for (auto* p : hud.arenaProps) Show(p, false);
    for (auto* o : hud.trainingObjects) Show(o, true);
    Show(PlayerCamera, true);
    if (hud.canvas) hud.canvas->renderMode = Canvas::Mode::ScreenSpaceOverlay;
    Show(hud.commonEntryCam, false);
    introComplete = true;
    auto* session = Session(world());
    if (session && session->InRoom() && session->IsMasterClient()) {
        int hero = world().settings().GetInt("selectedPlayer", 0);
        if (hero < 0 || static_cast<std::size_t>(hero) >= playerTemplates.size()) hero = 0;
        if (!playerTemplates.empty()) {
            Vec3 at = testSpawnPos ? testSpawnPos->transform().position() : Vec3{};
            session->Instantiate(playerTemplates[static_cast<std::size_t>(hero)], at, Quat::Identity());
        }
        // Update's practice clock runs only while this is set, so a client that is not the room's
        // master gets no running clock here.
        master = true;
        Show(hud.attackerEntryCam, false);
        Show(hud.portal1, false);
    }
    startmatch = true;
    // 900 s is 15 minutes, in place of the clock that a normal round uses.
    countdownTime = 900;
    if (gameSystem) gameSystem->UpdateTestMode();
    ShowInterstitial();
}

// Runs nothing until the arrival is complete. After that the order is profile data, cameras, the
// running clock, and then the one-time start of the sequencing.
void MobileGameManager::Update() {
    if (!introComplete) return;
    bool testMode = gameSystem && gameSystem->testmodeON;
    // Tried again on each frame until playerDataAssign is set, because the fighter and its role
    // can arrive in later frames.
    if (gameSystem && myPlayer && !playerDataAssign && myplayer_roleassigned) AssignPlayerData();
    SpectatorSwitch();
    if (startmatch) {
        // Whoever is master now runs the clock, from the time the room last saw. A client whose
        // connection broke is out of the room and no master: it waits to come back.
        bool masterNow = (!Session(world()) || Session(world())->IsMasterClient()) && !rejoinPending_;
        if (testMode) {
            // Practice counts down locally and sends nothing; at zero it just clears startmatch,
            // with no round end or scoring.
            if (master && countdownTime > 0) {
                countdownTime -= world().time().deltaTime;
                if (hud.timerText) hud.timerText->text = FormatClock(countdownTime);
                if (countdownTime <= 0) startmatch = false;
            }
        } else if (masterNow && identity_) {
            if (countdownTime > 0) {
                countdownTime -= world().time().deltaTime;
                // Only the master subtracts time and sends the result, so clients do not run
                // clocks of their own that could drift apart.
                identity_->RPC("TimerFormat", net::Delivery::AllBuffered, countdownTime);
            }
            if (countdownTime <= 0) MasterEndsRound(RoundEnd::Clock);
        }
        Show(hud.readyPanel, false);
    }
    if (!testMode) {
        // Counted only until the match starts: the list is built again whenever an object comes
        // or goes, a bullet too.
        if (!initiateStart && static_cast<int>(world().FindGameObjectsWithTag("Player").size()) == Totalplayers) {
            // Set before the calls below so that this block runs once, even though the fighter
            // count may match again later.
            initiateStart = true;
            Show(hud.readyPanel, true);
            PlayerSequencing();
            InitiatePlayerProfile();
        }
        UpdateRechargeBar();
        RechargeStandIns();
    }
}

// Applied on every frame once the arrival is over, so hiding PlayerCamera elsewhere lasts only
// until the next Update; change spectatorMode instead.
void MobileGameManager::SpectatorSwitch() {
    Show(spectatorCam, spectatorMode);
    Show(waitPanel, spectatorMode);
    // The result camera draws above the player camera, so showing it here does not hide results.
    Show(PlayerCamera, !spectatorMode);
}

void MobileGameManager::SetTestControl(GameObject* fighter) {
    auto* stats = StatsOf(fighter);
    if (!stats) return;
    BindLocal(*stats, true);
    // Together with myPlayer this opens the AssignPlayerData step in Update.
    myplayer_roleassigned = true;
    // The practice's one fighter is the Attacker: its slot shows the player, as a match's would.
    // Its name is not sent in a practice room; the player's own stored name stands for it.
    if (stats->playerName.empty()) stats->playerName = world().settings().GetString("user_name");
    if (hud.attackerName) hud.attackerName->text = stats->playerName;
    if (hud.attackerAvatar) {
        hud.attackerAvatar->sprite = AvatarSprite(stats->profilePic);
        hud.attackerAvatar->color = Color::White();
    }
}

void MobileGameManager::LeaveRoom() {
    // Set before the room is left, so that a disconnect on the way out is not taken for a lost
    // connection and answered with a rejoin.
    leaving_ = true;
    Show(loading_screen, true);
    if (gameSystem && gameSystem->testmodeON) ShowInterstitial();
    auto* session = Session(world());
    if (session && session->InRoom()) session->client()->LeaveRoom();
    else OnLeftRoom();
}

// Also called directly, when there is no room to leave or when a return is refused, so it must not
// rely on a room being present.
void MobileGameManager::OnLeftRoom() {
    if (auto* gs = world().Instance<GameSystem>()) world().Destroy(&gs->gameObject());
    world().LoadScene("Main");
}

// Handles two cases: a failed connect during a return is retried after a pause, while a fresh loss
// in a running match takes the seat's ticket and connects again. Leaving, a finished match and a
// disconnect the client asked for start no return.
void MobileGameManager::OnDisconnected(platform::DisconnectCause cause) {
    auto* session = Session(world());
    if (rejoinPending_ && cause == platform::DisconnectCause::ExceptionOnConnect) {
        // The service is not reachable yet: try again a little later.
        if (++reconnectTries_ < 10) StartSequence(ReconnectLater());
        else world().log().Warning("match", "the room service stays unreachable; the match is lost");
        return;
    }
    if (leaving_ || final_round || !session || cause == platform::DisconnectCause::ClientRequest) return;
    rejoinTicket_ = session->client()->Ticket();
    if (rejoinTicket_.room.empty() || rejoinTicket_.key.empty()) return;
    world().log().Log("match", "connection lost (" + std::string(platform::ToString(cause)) +
                                   "); coming back into room '" + rejoinTicket_.room + "'");
    // Set before Connect because OnConnectedToMaster and OnJoinRoomFailed ignore their events
    // without it; it also keeps Update from running the match clock meanwhile.
    rejoinPending_ = true;
    reconnectTries_ = 0;
    session->client()->Connect(session->client()->Nickname(), session->client()->SessionTicket());
}

Sequence MobileGameManager::ReconnectLater() {
    co_await Seconds{2};
    auto* session = Session(world());
    // Checked again after the wait, since in those 2 s the return may have been given up or the
    // connection made.
    if (rejoinPending_ && session && !session->IsConnected())
        session->client()->Connect(session->client()->Nickname(), session->client()->SessionTicket());
}

// Second step of a return: being connected is not yet being in the room, so the saved ticket is
// used to ask for the seat.
void MobileGameManager::OnConnectedToMaster() {
    if (!rejoinPending_) return;
    if (auto* session = Session(world())) session->Rejoin(rejoinTicket_);
}

void MobileGameManager::OnJoinRoomFailed(platform::RoomError, const std::string& message) {
    if (!rejoinPending_) return;
    // Cleared first, so that later connection events no longer act on a return that was refused.
    rejoinPending_ = false;
    world().log().Warning("match", "could not come back into the match: " + message);
    OnLeftRoom();
}

void MobileGameManager::OnPlayerLeftRoom(const platform::PlayerInfo& player) {
    world().log().Log("match", "player " + player.nickname + " left the room");
    if (identity_) identity_->RPC("UpdatePlayerCount", net::Delivery::AllBuffered);
}

void MobileGameManager::ShowInterstitial() {
    // Counted before the controller is looked up, so a skipped interstitial counts too.
    ++interstitialsShown;
    if (auto* ads = world().Instance<AdManager>()) ads->ShowInterstitial();
    else world().log().Log("match", "no advert controller: the interstitial is skipped");
}

}  // namespace vantrel::game
