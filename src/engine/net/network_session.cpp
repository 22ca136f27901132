/*
 * Connects the room client to the game world. Most room events are queued as they arrive and run
 * in order by Deliver, which pauses while a scene load is pending so that later events find their
 * level. Object states normally skip that queue, except while a replay is being caught up.
 * Outgoing calls leave through Send, and AfterUpdate streams the state of owned objects at the
 * send rate. The view table ties both directions together by mapping view ids to identities, and
 * callback targets hear of room events after the session has done its own part.
 */
#include "engine/net/network_session.h"

#include <algorithm>

namespace vantrel::net {

NetworkSession::NetworkSession(World& world) : world_(world) {}

NetworkSession::~NetworkSession() {
    // The client holds a plain pointer to this session as its listener, so it is cleared before
    // the session goes.
    if (client_) client_->SetListener(nullptr);
}

// Events queued by the former client are dropped and the read position reset with them, so none of
// them reaches the game under the new client.
void NetworkSession::SetClient(std::unique_ptr<platform::RoomClient> client) {
    if (client_) client_->SetListener(nullptr);
    client_ = std::move(client);
    inbox_.clear();
    inboxHead_ = 0;
    if (client_) client_->SetListener(this);
}

// Counts the local player alone when there is no room.
int NetworkSession::PlayerCount() const {
    if (!InRoom() || !client_->Room()) return 1;
    return static_cast<int>(client_->Room()->players.size());
}

// Only the master announces the level to the room, and only with scene syncing on. The local load
// happens in either case.
void NetworkSession::LoadLevel(const std::string& scene) {
    if (InRoom() && client_->IsMasterClient() && automaticallySyncScene) client_->LoadRoomScene(scene);
    world_.LoadScene(scene);
}

// Builds the object locally first, then announces it to the room. The view id is allocated
// beforehand so the setup callback can put id, owner and template name on the root while the
// object is being created. Returns null when the template cannot be built or has no identity at
// its root.
GameObject* NetworkSession::Instantiate(const std::string& resource, Vec3 position, Quat rotation) {
    int viewId = InRoom() ? client_->AllocateViewId() : 0;
    int owner = LocalActor();
    GameObject* obj = world_.Instantiate(resource, position, rotation, nullptr, [&](GameObject& root) {
        if (auto* id = root.GetComponent<NetworkIdentity>()) {
            id->viewId = viewId;
            id->ownerActor = owner;
            id->resource = resource;
        }
    });
    if (!obj) return nullptr;
    auto* id = obj->GetComponent<NetworkIdentity>();
    if (!id) {
        world_.log().Error("net", "template '" + resource + "' has no NetworkIdentity at its root");
        world_.Destroy(obj);
        return nullptr;
    }
    if (viewId == 0) {
        // Without a room the object is local; give it an id of its own so calls still find it.
        static constexpr int kOfflineBase = 900000;
        // Takes the first free id from the base up: with 900000 and 900001 in use, the new object
        // gets 900002.
        int next = kOfflineBase;
        while (views_.count(next)) ++next;
        id->viewId = next;
    }
    // Needed for offline objects in particular: their id was still 0 during creation, and Register
    // skips 0.
    views_[id->viewId] = id;
    if (InRoom()) {
        platform::InstantiateInfo info;
        info.resource = resource;
        info.viewId = id->viewId;
        info.ownerActor = owner;
        info.position = ToNetVec(position);
        info.rotation = ToNetQuat(rotation);
        client_->SendInstantiate(info);
    }
    return obj;
}

// The room is told only about objects this client runs; the local copy goes in any case. The
// message is sent first because it needs the identity's view id.
void NetworkSession::Destroy(GameObject* obj) {
    if (!obj) return;
    if (auto* id = obj->GetComponent<NetworkIdentity>(); id && InRoom() && id->isMine())
        client_->SendDestroy(id->viewId);
    world_.Destroy(obj);
}

NetworkIdentity* NetworkSession::FindView(int viewId) const {
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second;
}

bool NetworkSession::IsAway(int actor) const {
    const platform::CurrentRoom* room = InRoom() ? client_->Room() : nullptr;
    if (!room) return false;
    return std::find(room->awayActors.begin(), room->awayActors.end(), actor) != room->awayActors.end();
}

void NetworkSession::AddCallbackTarget(platform::RoomListener* target) {
    if (std::find(targets_.begin(), targets_.end(), target) == targets_.end()) targets_.push_back(target);
}

// Leaves a null slot instead of erasing, so the indexes of a ForEachTarget loop in progress stay
// valid.
void NetworkSession::RemoveCallbackTarget(platform::RoomListener* target) {
    std::replace(targets_.begin(), targets_.end(), target, static_cast<platform::RoomListener*>(nullptr));
}

void NetworkSession::ForEachTarget(const std::function<void(platform::RoomListener&)>& fn) {
    // Index loop and null slots: targets may come and go while an event is handled.
    for (std::size_t i = 0; i < targets_.size(); ++i)
        if (targets_[i]) fn(*targets_[i]);
    // During Deliver the null slots stay, since an outer loop may still be walking the list;
    // Deliver removes them at its end.
    if (!delivering_) targets_.erase(std::remove(targets_.begin(), targets_.end(), nullptr), targets_.end());
}

// An id of 0 means none is assigned yet, so nothing is stored. When two objects share an id, the
// later one takes the entry and an error is logged.
void NetworkSession::Register(NetworkIdentity& id) {
    if (id.viewId != 0) {
        auto it = views_.find(id.viewId);
        if (it != views_.end() && it->second != &id)
            world_.log().Error("net", "view id " + std::to_string(id.viewId) + " used twice");
        views_[id.viewId] = &id;
    }
}

void NetworkSession::Unregister(NetworkIdentity& id) {
    auto it = views_.find(id.viewId);
    // The entry may by now belong to another object with the same id, so it is erased only if it
    // still points to this one.
    if (it != views_.end() && it->second == &id) views_.erase(it);
}

// Needs a view id, as other clients find the object by it. In a room the call goes out, then runs
// locally unless its delivery waits for the server's echo; without a room it runs at once whatever
// the delivery.
void NetworkSession::Send(NetworkIdentity& id, const std::string& name, Delivery delivery, NetArgs args) {
    if (id.viewId == 0) {
        world_.log().Error("net", "remote call '" + name + "' on '" + id.gameObject().name() +
                                      "' which has no view id");
        return;
    }
    bool inRoom = InRoom();
    if (inRoom) {
        // Out first, then run here: calls the handler sends are then ordered after this one on
        // every other client too. The arguments travel in the call and come back for the run.
        platform::RemoteCall call;
        call.viewId = id.viewId;
        call.name = name;
        call.args = std::move(args);
        call.delivery = delivery;
        client_->SendRemoteCall(call);
        args = std::move(call.args);
    }
    if (delivery != Delivery::AllBufferedViaServer || !inRoom) {
        // Saved and restored because sends can nest. If a handler running a call from actor 3
        // sends one itself, the inner call sees the local actor as sender, and the rest of the
        // outer handler sees 3 again.
        int outer = currentSender_;
        currentSender_ = LocalActor();
        id.Dispatch(name, args);
        currentSender_ = outer;
    }
}

// Deliver phase ---------------------------------------------------------------------------

void NetworkSession::Deliver() {
    if (!client_) return;
    // Comes before the loop, so events it queues can run in this same pass.
    client_->Service();
    delivering_ = true;
    // By index: an event may queue more (they run in this pass too).
    while (inboxHead_ < inbox_.size() && isMessageQueueRunning && !world_.sceneLoadPending()) {
        // Moved out, and the position advanced, before it runs: the event may queue more, and a
        // growing vector would invalidate a reference into it. The loop conditions are checked
        // again after each event, so if the third of five starts a scene load, the last two wait
        // at the front for a later pass.
        Event event = std::move(inbox_[inboxHead_++]);
        // Events without a function are remote calls, stored as plain data by OnRemoteCall.
        if (event.run)
            event.run();
        else
            HandleRemoteCall(event.call);
    }
    // Drained: the vector keeps its room for the next frame. Paused: the rest moves to the front.
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(inboxHead_));
    inboxHead_ = 0;
    delivering_ = false;
    targets_.erase(std::remove(targets_.begin(), targets_.end(), nullptr), targets_.end());
}

void NetworkSession::AfterUpdate() {
    if (!InRoom() || sendRate <= 0) return;
    double now = world_.time().unscaledTime;
    // The small tolerance keeps rounding from delaying a due send by a whole frame.
    if (now + 1e-9 < nextSyncAt_) return;
    // Counted from now rather than from the missed slot, so a long frame causes no burst. At a
    // rate of 10, a send at 5.03 allows the next at 5.13.
    nextSyncAt_ = now + 1.0 / sendRate;
    for (auto& [viewId, id] : views_) {
        // Scene objects have owner 0 and are never streamed, even though isMine is true for them
        // on the master.
        if (id->syncHooks().empty() || !id->isMine() || id->ownerActor == 0) continue;
        if (!id->gameObject().activeInHierarchy()) continue;
        NetArgs state;
        // All hooks append to one list, and HandleSync reads it back in hook order. Hooks must
        // therefore be added in the same order on every client.
        for (auto& h : id->syncHooks())
            if (h.write) h.write(state);
        client_->SendSync(viewId, state);
    }
}

void NetworkSession::OnSceneLoaded(const std::string&) {}

// Only objects with a template name were created over the network; scene objects stay. They are
// collected first because destroying one can unregister it, which would change the map during the
// loop.
void NetworkSession::DestroyNetworkedObjects() {
    std::vector<GameObject*> doomed;
    for (auto& [viewId, id] : views_)
        if (!id->resource.empty()) doomed.push_back(&id->gameObject());
    for (GameObject* g : doomed) world_.Destroy(g);
}

// Builds the local copy of an object announced by the room, under the id and owner it has there,
// so that calls and states find it.
void NetworkSession::HandleInstantiate(const platform::InstantiateInfo& info) {
    if (views_.count(info.viewId)) return;  // our own object, or already built
    GameObject* obj = world_.Instantiate(info.resource, FromNet(info.position), FromNet(info.rotation),
                                         nullptr, [&](GameObject& root) {
                                             if (auto* id = root.GetComponent<NetworkIdentity>()) {
                                                 id->viewId = info.viewId;
                                                 id->ownerActor = info.ownerActor;
                                                 id->resource = info.resource;
                                             }
                                         });
    if (!obj) {
        world_.log().Error("net", "cannot build networked object '" + info.resource + "'");
        return;
    }
    if (auto* id = obj->GetComponent<NetworkIdentity>()) views_[info.viewId] = id;
}

// Calls for an unknown view and calls that match no handler both add to the dropped count. The
// sender is set only while the handler runs.
void NetworkSession::HandleRemoteCall(const platform::RemoteCall& call) {
    NetworkIdentity* id = FindView(call.viewId);
    if (!id) {
        ++droppedCalls_;
        world_.log().Warning("net", "remote call '" + call.name + "' for unknown view " +
                                        std::to_string(call.viewId) + " dropped");
        return;
    }
    int outer = currentSender_;
    currentSender_ = call.senderActor;
    if (!id->Dispatch(call.name, call.args)) ++droppedCalls_;
    currentSender_ = outer;
}

// Own objects ignore incoming state unless `evenOwn` is set, since this client is the source of
// their state.
void NetworkSession::HandleSync(int viewId, const platform::NetArgs& state, bool evenOwn) {
    NetworkIdentity* id = FindView(viewId);
    if (!id || (id->isMine() && !evenOwn)) return;
    // One index is shared by all hooks, each starting where the previous one stopped. When a hook
    // reports a misfit the rest are skipped, but hooks before it have already taken their values.
    std::size_t index = 0;
    for (auto& h : id->syncHooks())
        if (h.read && !h.read(state, index)) {
            world_.log().Warning("net", "state of view " + std::to_string(viewId) + " does not fit; ignored");
            return;
        }
}

// Transport events --------------------------------------------------------------------------

void NetworkSession::OnConnectedToMaster() {
    // Targets are called later, from Deliver, so they hear of this in order with the other queued
    // events.
    Enqueue([this] { ForEachTarget([](auto& t) { t.OnConnectedToMaster(); }); });
}
void NetworkSession::OnDisconnected(platform::DisconnectCause cause) {
    Enqueue([this, cause] {
        // Networked objects go first, so targets react to a world already being cleared of them.
        DestroyNetworkedObjects();
        ForEachTarget([cause](auto& t) { t.OnDisconnected(cause); });
    });
}
void NetworkSession::OnJoinedLobby() {
    Enqueue([this] { ForEachTarget([](auto& t) { t.OnJoinedLobby(); }); });
}
void NetworkSession::OnLeftLobby() {
    Enqueue([this] { ForEachTarget([](auto& t) { t.OnLeftLobby(); }); });
}
void NetworkSession::OnRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) {
    // The list is captured by value because the event runs after this call has returned.
    Enqueue([this, rooms] { ForEachTarget([&](auto& t) { t.OnRoomListUpdate(rooms); }); });
}
void NetworkSession::OnCreatedRoom() {
    Enqueue([this] { ForEachTarget([](auto& t) { t.OnCreatedRoom(); }); });
}
void NetworkSession::OnCreateRoomFailed(platform::RoomError e, const std::string& m) {
    Enqueue([this, e, m] { ForEachTarget([&](auto& t) { t.OnCreateRoomFailed(e, m); }); });
}
void NetworkSession::Rejoin(const platform::RejoinTicket& ticket) {
    if (!client_) return;
    // Set before the request, because OnSync checks it as soon as states arrive. It is cleared
    // when the queued join or join failure runs.
    rejoining_ = true;
    client_->RejoinRoom(ticket);
}
void NetworkSession::OnReplayDone() {
    // Cleared in queue order, so the replayed events ahead of it still run as part of the
    // catch-up.
    Enqueue([this] {
        catchingUp_ = false;
        ForEachTarget([](auto& t) { t.OnReplayDone(); });
    });
}
void NetworkSession::OnJoinedRoom() {
    Enqueue([this] {
        // A new room holds a new match; a return to the same seat keeps its result.
        if (!rejoining_) matchResult_ = {};
        // Remembers the kind of join before the pending flag is cleared. It holds until the next
        // join, and OnSync uses it to let a replay update own objects.
        rejoined_ = rejoining_;
        rejoining_ = false;
        catchingUp_ = true;
        // A room whose master already loaded a level takes the newcomer there first; the room's
        // buffered calls wait in the queue until that level exists.
        const platform::CurrentRoom* room = client_ ? client_->Room() : nullptr;
        // A player coming back rebuilds its level from the replay, even the one it is in.
        if (automaticallySyncScene && room && !room->scene.empty() && (room->scene != world_.activeScene() || rejoined_))
            world_.LoadScene(room->scene);
        ForEachTarget([](auto& t) { t.OnJoinedRoom(); });
    });
}
void NetworkSession::OnRoomPasswordChecked(const std::string& room, platform::RoomError result) {
    Enqueue([this, room, result] { ForEachTarget([&](auto& t) { t.OnRoomPasswordChecked(room, result); }); });
}

void NetworkSession::OnJoinRoomFailed(platform::RoomError e, const std::string& m) {
    Enqueue([this, e, m] {
        // Otherwise the next ordinary join would count as a comeback and keep the old match
        // result.
        rejoining_ = false; ForEachTarget([&](auto& t) { t.OnJoinRoomFailed(e, m); }); });
}
void NetworkSession::OnJoinRandomFailed(platform::RoomError e, const std::string& m) {
    Enqueue([this, e, m] { ForEachTarget([&](auto& t) { t.OnJoinRandomFailed(e, m); }); });
}
void NetworkSession::OnLeftRoom() {
    Enqueue([this] {
        DestroyNetworkedObjects();
        ForEachTarget([](auto& t) { t.OnLeftRoom(); });
    });
}
void NetworkSession::OnPlayerEnteredRoom(const platform::PlayerInfo& p) {
    Enqueue([this, p] { ForEachTarget([&](auto& t) { t.OnPlayerEnteredRoom(p); }); });
}
void NetworkSession::OnPlayerLeftRoom(const platform::PlayerInfo& p) {
    Enqueue([this, p] { ForEachTarget([&](auto& t) { t.OnPlayerLeftRoom(p); }); });
}
void NetworkSession::OnMasterClientSwitched(const platform::PlayerInfo& p) {
    Enqueue([this, p] { ForEachTarget([&](auto& t) { t.OnMasterClientSwitched(p); }); });
}
void NetworkSession::OnPlayerAway(const platform::PlayerInfo& p) {
    Enqueue([this, p] { ForEachTarget([&](auto& t) { t.OnPlayerAway(p); }); });
}
void NetworkSession::OnPlayerBack(const platform::PlayerInfo& p) {
    Enqueue([this, p] { ForEachTarget([&](auto& t) { t.OnPlayerBack(p); }); });
}
void NetworkSession::OnRoomPropertiesUpdate(const platform::Properties& changed) {
    Enqueue([this, changed] { ForEachTarget([&](auto& t) { t.OnRoomPropertiesUpdate(changed); }); });
}
void NetworkSession::OnInvitationTicket(const std::string& roomName, const std::string& ticket) {
    Enqueue([this, roomName, ticket] { ForEachTarget([&](auto& t) { t.OnInvitationTicket(roomName, ticket); }); });
}
void NetworkSession::OnMatchResult(const platform::SignedMatchResult& result, bool kept) {
    Enqueue([this, result, kept] {
        // A kept result is of a match this client has left: the current match's stays.
        if (!kept) matchResult_ = result;
        ForEachTarget([&](auto& t) { t.OnMatchResult(result, kept); });
    });
}
void NetworkSession::OnOperationRefused(platform::RoomError error, const std::string& message) {
    Enqueue([this, error, message] { ForEachTarget([&](auto& t) { t.OnOperationRefused(error, message); }); });
}
void NetworkSession::OnRoomSceneChanged(const std::string& scene) {
    Enqueue([this, scene] {
        // Skips the load when this client is already in that scene.
        if (automaticallySyncScene && scene != world_.activeScene()) world_.LoadScene(scene);
        ForEachTarget([&](auto& t) { t.OnRoomSceneChanged(scene); });
    });
}
void NetworkSession::OnInstantiate(const platform::InstantiateInfo& info) {
    Enqueue([this, info] { HandleInstantiate(info); });
}
void NetworkSession::OnDestroy(std::int32_t viewId) {
    Enqueue([this, viewId] {
        // Looked up when the event runs, not when it arrives: the object may be built by an event
        // still ahead in the queue, or be gone already.
        if (auto* id = FindView(viewId)) world_.Destroy(&id->gameObject());
    });
}
void NetworkSession::OnRemoteCall(const platform::RemoteCall& call) {
    // The empty function marks this as a remote call for Deliver.
    inbox_.push_back(Event{{}, call});
}
void NetworkSession::OnSync(std::int32_t viewId, std::int32_t, const platform::NetArgs& state) {
    // Both flags are needed: the first covers the wait for the queued join event, the second the
    // replay after it. The condition for own objects is read when the event runs, so it holds only
    // for states queued ahead of the end of the replay.
    if (rejoining_ || catchingUp_) {
        // During a replay states wait their turn behind the objects they belong to. A comeback's
        // replay ends with the newest states of the player's own objects (the master ran them
        // meanwhile): those apply to the own copies too, once, before they move again.
        Enqueue([this, viewId, state] { HandleSync(viewId, state, rejoined_ && catchingUp_); });
        return;
    }
    // State is not ordered with calls and never worth waiting for: apply the newest at once.
    HandleSync(viewId, state, false);
}

}  // namespace vantrel::net
