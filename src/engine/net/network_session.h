#pragma once
// The client's session with the room service, as one World system. It owns the RoomClient,
// keeps the map from view ids to objects, builds networked objects from templates, dispatches
// remote calls, streams the owned objects' state and forwards the room's events to the
// components that listen for them.
//
// Incoming events are queued and handled in the deliver phase. While a scene load is pending the
// queue pauses, so calls sent in an arena reach a late joiner only after its arena exists.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "platform/room.h"

namespace vantrel::net {

class NetworkSession final : public WorldSystem, public platform::RoomListener {
public:
    explicit NetworkSession(World& world);
    ~NetworkSession() override;

    /// The transport in use (hub client, ENet client, or an offline hub's client).
    void SetClient(std::unique_ptr<platform::RoomClient> client);
    platform::RoomClient* client() const { return client_.get(); }

    bool IsConnected() const { return client_ && client_->IsConnected(); }
    bool InRoom() const { return client_ && client_->InRoom(); }
    bool IsMasterClient() const { return !InRoom() || client_->IsMasterClient(); }
    int LocalActor() const { return client_ ? client_->LocalActor() : 0; }
    /// Whether `actor`'s connection dropped while its seat is kept (its objects are run by the
    /// master until it comes back).
    bool IsAway(int actor) const;
    /// Players in the current room (1 without a room).
    int PlayerCount() const;
    /// When set, the master client's level loads bring every other client along.
    bool automaticallySyncScene = false;
    /// Whether incoming events are being handled (the game may pause it while it loads).
    bool isMessageQueueRunning = true;
    /// Owned objects' state streams per second.
    float sendRate = 20;

    /// Back into the seat `ticket` names after a dropped connection (connect first). The join's
    /// events follow as for JoinRoom; rejoined() tells the arena it is a return.
    void Rejoin(const platform::RejoinTicket& ticket);
    /// The current room was entered by a rejoin.
    bool rejoined() const { return rejoined_; }
    /// Between joining a room and the end of its replay: the calls running now are history.
    bool CatchingUp() const { return catchingUp_; }
    /// The room's signed result of the match in the current room, once the room sent it (empty
    /// before, and again after joining another room). The game hands it to the backend.
    const platform::SignedMatchResult& MatchResult() const { return matchResult_; }

    /// Master: loads `scene` here and for every client of the room.
    void LoadLevel(const std::string& scene);

    /// Builds the named template here with a new view id owned by this client and creates it on
    /// every other client of the room (late joiners too). Null if the template is unknown or has
    /// no NetworkIdentity at its root.
    GameObject* Instantiate(const std::string& resource, Vec3 position, Quat rotation);
    /// Destroys an owned networked object everywhere.
    void Destroy(GameObject* obj);
    NetworkIdentity* FindView(int viewId) const;

    /// Game components that want the room's events (player left, left room, ...).
    void AddCallbackTarget(platform::RoomListener* target);
    void RemoveCallbackTarget(platform::RoomListener* target);

    // Used by NetworkIdentity.
    void Register(NetworkIdentity& id);
    void Unregister(NetworkIdentity& id);
    void Send(NetworkIdentity& id, const std::string& name, Delivery delivery, NetArgs args);

    // WorldSystem
    void Deliver() override;
    void AfterUpdate() override;
    void OnSceneLoaded(const std::string& scene) override;

    // RoomListener: events from the transport, queued for the deliver phase.
    void OnConnectedToMaster() override;
    void OnDisconnected(platform::DisconnectCause cause) override;
    void OnJoinedLobby() override;
    void OnLeftLobby() override;
    void OnRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) override;
    void OnCreatedRoom() override;
    void OnCreateRoomFailed(platform::RoomError error, const std::string& message) override;
    void OnJoinedRoom() override;
    void OnJoinRoomFailed(platform::RoomError error, const std::string& message) override;
    void OnJoinRandomFailed(platform::RoomError error, const std::string& message) override;
    void OnRoomPasswordChecked(const std::string& room, platform::RoomError result) override;
    void OnLeftRoom() override;
    void OnPlayerEnteredRoom(const platform::PlayerInfo& player) override;
    void OnPlayerLeftRoom(const platform::PlayerInfo& player) override;
    void OnMasterClientSwitched(const platform::PlayerInfo& newMaster) override;
    void OnPlayerAway(const platform::PlayerInfo& player) override;
    void OnReplayDone() override;
    void OnPlayerBack(const platform::PlayerInfo& player) override;
    void OnRoomPropertiesUpdate(const platform::Properties& changed) override;
    void OnRoomSceneChanged(const std::string& scene) override;
    void OnInvitationTicket(const std::string& roomName, const std::string& ticket) override;
    void OnMatchResult(const platform::SignedMatchResult& result, bool kept) override;
    void OnOperationRefused(platform::RoomError error, const std::string& message) override;
    void OnInstantiate(const platform::InstantiateInfo& info) override;
    void OnDestroy(std::int32_t viewId) override;
    void OnRemoteCall(const platform::RemoteCall& call) override;
    void OnSync(std::int32_t viewId, std::int32_t senderActor, const platform::NetArgs& state) override;

    /// The actor whose call is running now: the sender of a delivered call, this client's actor
    /// for a call it runs inside its own send; 0 outside a call. Handlers that only some player
    /// may send (the master's) check it.
    int CurrentSender() const { return currentSender_; }

    /// Remote calls that found no object or no handler.
    std::uint64_t droppedCalls() const { return droppedCalls_; }

private:
    void Enqueue(std::function<void()> event) { inbox_.push_back(Event{std::move(event), {}}); }
    void ForEachTarget(const std::function<void(platform::RoomListener&)>& fn);
    void HandleInstantiate(const platform::InstantiateInfo& info);
    void HandleRemoteCall(const platform::RemoteCall& call);
    /// `evenOwn`: also for an object this client owns (a comeback's catch-up state).
    void HandleSync(int viewId, const platform::NetArgs& state, bool evenOwn);
    void DestroyNetworkedObjects();

    World& world_;
    std::unique_ptr<platform::RoomClient> client_;
    /// What waits for the deliver phase, in arrival order: a remote call as it came (the most
    /// frequent event, kept without wrapping it in a function), or any other event.
    struct Event {
        std::function<void()> run;  // empty for a remote call
        platform::RemoteCall call;
    };
    std::vector<Event> inbox_;
    std::size_t inboxHead_ = 0;  // the events before it have run
    std::map<int, NetworkIdentity*> views_;
    std::vector<platform::RoomListener*> targets_;
    std::uint64_t droppedCalls_ = 0;
    double nextSyncAt_ = 0;
    bool delivering_ = false;
    int currentSender_ = 0;
    bool rejoining_ = false, rejoined_ = false, catchingUp_ = false;
    platform::SignedMatchResult matchResult_;
};

}  // namespace vantrel::net
