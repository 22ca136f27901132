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
    if (stopped_) return;
    sceneName = world().activeScene();
    auto* session = SessionOf(world());
    if (!session || !session->InRoom()) return;
    const bool master = session->IsMasterClient();
    if (master && timeToStartMatch >= 0 && startTimer) {
        startTimer = false;
        StartSequence(CountDown());
    }
    if (timeToStartMatch > 5) return;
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
        --timeToStartMatch;
        if (identity_) identity_->RPC("SetTime", net::Delivery::AllBuffered, timeToStartMatch);
    }
}

void TimeCountDownManager::SetTime(int time) {
    if (TimeUIText) TimeUIText->text = time <= 0 ? "0" : std::to_string(time);
}

void TimeCountDownManager::StartMatch() {
    if (sceneName == "Main" || sceneName == "Login")
        if (auto* manager = world().Instance<NetworkManager>()) manager->OnStartGameButtonClicked();
    stopped_ = true;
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
