#include "lobby/time_countdown_manager.h"

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "lobby/network_manager.h"

namespace vantrel::game {

namespace {
net::NetworkSession* SessionOf(World& w) { return w.GetSystem<net::NetworkSession>(); }
}

void TimeCountDownManager::Awake() {
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    if (!identity_) {
        world().log().Error("lobby", "the room countdown has no network identity");
        return;
    }
    identity_->RegisterRpc("SetTime", this, &TimeCountDownManager::SetTime);
    identity_->RegisterRpc("StartMatch", this, &TimeCountDownManager::StartMatch);
}

void TimeCountDownManager::Update() {
    if (stopped_) {
        LoadArenaIfLeftToThisClient();
        return;
    }
    sceneName = world().activeScene();
    auto* session = SessionOf(world());
    if (!session || !session->InRoom()) return;
    // Until the first count arrives the wait reads its full length, not a blank.
    if (TimeUIText && TimeUIText->text.empty() && timeToStartMatch > 0)
        TimeUIText->text = std::to_string(timeToStartMatch);
    const bool master = session->IsMasterClient();
    if (master && !counts_ && (startTimer || roomTime >= 0)) {
        counts_ = true;
        startTimer = false;
        if (roomTime >= 0) {
            // The master that counted so far has gone: the count goes on from what the room saw.
            timeToStartMatch = roomTime;
            world().log().Log("lobby", "this client counts the room's wait now, from " + std::to_string(roomTime) + " s");
        }
    }
    if (master && counts_ && startTimer) startTimer = false;
    // A count set back by a reopen after the sequence ended needs a new one.
    if (master && counts_ && !counting_ && timeToStartMatch > 0) {
        counting_ = true;
        StartSequence(CountDown());
    }
    if (!counts_ || timeToStartMatch > 5) return;
    auto* manager = world().Instance<NetworkManager>();
    if (manager) manager->CloseRoom();
    const int players = session->PlayerCount();
    if (timeToStartMatch <= 0 && players > 1) {
        if (identity_) identity_->RPC("StartMatch", net::Delivery::AllBuffered);
        return;
    }
    if (timeToStartMatch <= 1 && manager && manager->roomExists && players < 2) {
        manager->OpenRoom();
        manager->ShowPrivateRoomSuggestion();
        timeToStartMatch = roomTimer;
    }
}

Sequence TimeCountDownManager::CountDown() {
    while (timeToStartMatch > 0) {
        co_await Seconds{1};
        auto* session = SessionOf(world());
        if (stopped_ || !session || !session->InRoom() || !session->IsMasterClient()) break;
        --timeToStartMatch;
        if (identity_) identity_->RPC("SetTime", net::Delivery::AllBuffered, timeToStartMatch);
    }
    counting_ = false;
}

void TimeCountDownManager::SetTime(int time) {
    roomTime = time;
    if (TimeUIText) TimeUIText->text = time <= 0 ? "0" : std::to_string(time);
}

void TimeCountDownManager::StartMatch() {
    stopped_ = true;
    if (sceneName != "Main" && sceneName != "Login") return;
    auto* manager = world().Instance<NetworkManager>();
    if (!manager) return;
    auto* session = SessionOf(world());
    // Only a master loads the arena; a client that is not one now may have to later.
    loadedHere_ = session && session->InRoom() && session->IsMasterClient();
    // Last: the arena may replace this component at once.
    manager->OnStartGameButtonClicked();
}

void TimeCountDownManager::LoadArenaIfLeftToThisClient() {
    // StartMatch reached this client before the master that sent it loaded the arena (it left or
    // dropped first): whoever is master now loads it, once, for everybody still here.
    if (loadedHere_) return;
    auto* session = SessionOf(world());
    if (!session || !session->InRoom() || !session->IsMasterClient()) return;
    const platform::CurrentRoom* room = session->client()->Room();
    if (!room || !room->scene.empty() || world().activeScene() != "Main") return;
    auto* manager = world().Instance<NetworkManager>();
    if (!manager) return;
    loadedHere_ = true;
    world().log().Log("lobby", "the match was started by a master that left before loading the arena: loading it here");
    manager->LoadRoomArena();
}

void PortalTrigger::Update() {
    if (busy_) return;
    for (GameObject* body : world().FindGameObjectsWithTag("Player")) {
        Vec3 d = body->transform().position() - transform().position();
        d.y = 0;
        if (d.Length() <= radius) {
            OnEnter(*body);
            return;
        }
    }
}

void PortalTrigger::OnEnter(GameObject& body) {
    if (busy_ || body.tag() != "Player") return;
    busy_ = true;
    player = &body;
    body.SetActive(false);
    if (VFX) VFX->SetActive(true);
    StartSequence(OpenWeaponScreen());
}

Sequence PortalTrigger::OpenWeaponScreen() {
    co_await Seconds{1.5};
    busy_ = false;
    if (manager) manager->OpenWeaponPanel();
}

}  // namespace vantrel::game
