#include "backend/backend_manager.h"

#include "app/client_services.h"
#include "app/single_instance.h"
#include "engine/game_object.h"
#include "engine/net/network_session.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
constexpr const char* kLog = "backend";
}

void BackendManager::Awake() {
    app::RegisterSingleInstance(this);
    world().SetInstance<FriendsBackend>(this);
    world().DontDestroyOnLoad(&gameObject());
}

void BackendManager::Start() { StartSequence(CheckInternet()); }

std::string BackendManager::SessionTicket() const {
    auto* client = Client();
    return client ? client->SessionTicket() : std::string();
}

void BackendManager::OnEnable() {
    if (auto* session = world().GetSystem<net::NetworkSession>()) session->AddCallbackTarget(this);
}

void BackendManager::OnDisable() {
    if (auto* session = world().GetSystem<net::NetworkSession>()) session->RemoveCallbackTarget(this);
}

void BackendManager::OnMatchResult(const platform::SignedMatchResult& result, bool kept) {
    // The current match's result is the match flow's to hand over, with its statistics.
    if (kept) ClaimKeptMatchResult(result);
}

void BackendManager::OnDestroy() {
    if (auto* push = world().Service<platform::PushService>())
        for (auto id : pushSubscriptions_) push->Unsubscribe(id);
    pushSubscriptions_.clear();
    // Answers still on their way find the token expired and are dropped.
    life_.reset();
    world().ClearInstance(this);
    world().ClearInstance<FriendsBackend>(this);
}

void BackendManager::Update() {
    // The friends panel lives in the menu: bind to it whenever a menu is there.
    GameObject* group = world().Find("FriendLayoutGroup");
    if (!group) return;
    GameObject* bound = friendScrollView.Get(world());
    if (!bound) {
        friendScrollView = group;
    } else if (bound != group && !bound->activeInHierarchy()) {
        // The menu has more than one friends list (its own panel, the chat's): the rows go to
        // the one on screen.
        const std::vector<Transform*> rows = bound->transform().children();
        for (Transform* row : rows)
            if (!row->gameObject().destroyed()) row->SetParent(&group->transform(), false);
        friendScrollView = group;
    }
    if (!field.Get(world()))
        if (GameObject* search = world().Find("friendsearch"))
            if (auto* input = search->GetComponent<InputField>()) field = input;
}

platform::BackendClient* BackendManager::Client() const {
    auto* client = world().Service<platform::BackendClient>();
    if (!client) world().log().Error(kLog, "no backend client on this device: the call is not made");
    return client;
}

std::string BackendManager::DeviceUniqueIdentifier() const {
    return app::ClientSettingsOf(world()).deviceUniqueIdentifier;
}

void BackendManager::ShowObject(const SceneRef<GameObject>& ref, bool show) {
    if (GameObject* obj = ref.Get(world())) obj->SetActive(show);
}

void BackendManager::OnBackendError(const platform::BackendError& error) {
    world().log().Error(kLog, error.report.empty() ? error.errorName + ": " + error.errorMessage : error.report);
}

void BackendManager::OnError(const std::string& message) { world().log().Error(kLog, message); }

void BackendManager::DestroyChildren(GameObject* parent) {
    if (!parent) return;
    // A copy: outside a frame a destruction takes effect at once and changes the list.
    const std::vector<Transform*> children = parent->transform().children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) world().Destroy(&(*it)->gameObject());
}

}  // namespace vantrel::game
