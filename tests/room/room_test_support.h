#pragma once
// Helpers for the room service tests: a listener that records every event, and a pump that
// services clients until a condition holds or a deadline passes.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "common/fake_sessions.h"
#include "platform/room.h"
#include "services/room/in_process_hub.h"

namespace vantrel::room::test {

/// Records events in arrival order: `log` as short lines, plus the payloads worth checking.
class RecordingListener : public platform::RoomListener {
  public:
    explicit RecordingListener(platform::RoomClient* client = nullptr) : client_(client) {}

    std::vector<std::string> log;
    std::vector<platform::RemoteCall> calls;
    std::vector<platform::InstantiateInfo> instantiated;
    std::vector<std::int32_t> destroyed;
    std::vector<std::vector<platform::RoomInfo>> roomListUpdates;
    std::vector<platform::PlayerInfo> entered;
    std::vector<platform::PlayerInfo> left;
    std::vector<platform::PlayerInfo> masters;
    std::vector<std::pair<std::int32_t, platform::NetArgs>> syncs;
    std::vector<platform::RoomError> errors;
    std::vector<platform::DisconnectCause> disconnects;
    std::vector<std::string> scenes;
    std::vector<platform::Properties> propertyUpdates;
    /// IsMasterClient() as seen from inside each OnPlayerLeftRoom.
    std::vector<bool> masterWhenPlayerLeft;
    /// Signed match results, and whether each was kept while the player was away.
    std::vector<std::pair<platform::SignedMatchResult, bool>> results;

    bool Saw(const std::string& line) const {
        for (const auto& l : log)
            if (l == line) return true;
        return false;
    }
    void Clear() { *this = RecordingListener(client_); }

    void OnConnectedToMaster() override { log.push_back("ConnectedToMaster"); }
    void OnDisconnected(platform::DisconnectCause cause) override {
        disconnects.push_back(cause);
        log.push_back("Disconnected " + std::string(platform::ToString(cause)));
    }
    void OnJoinedLobby() override { log.push_back("JoinedLobby"); }
    void OnLeftLobby() override { log.push_back("LeftLobby"); }
    void OnRoomListUpdate(const std::vector<platform::RoomInfo>& rooms) override {
        roomListUpdates.push_back(rooms);
        log.push_back("RoomListUpdate");
    }
    void OnCreatedRoom() override { log.push_back("CreatedRoom"); }
    void OnCreateRoomFailed(platform::RoomError error, const std::string&) override {
        errors.push_back(error);
        log.push_back("CreateRoomFailed " + std::string(platform::ToString(error)));
    }
    void OnJoinedRoom() override { log.push_back("JoinedRoom"); }
    void OnJoinRoomFailed(platform::RoomError error, const std::string&) override {
        errors.push_back(error);
        log.push_back("JoinRoomFailed " + std::string(platform::ToString(error)));
    }
    void OnJoinRandomFailed(platform::RoomError error, const std::string&) override {
        errors.push_back(error);
        log.push_back("JoinRandomFailed " + std::string(platform::ToString(error)));
    }
    void OnLeftRoom() override { log.push_back("LeftRoom"); }
    void OnPlayerEnteredRoom(const platform::PlayerInfo& p) override {
        entered.push_back(p);
        log.push_back("PlayerEntered " + std::to_string(p.actorNumber));
    }
    void OnPlayerLeftRoom(const platform::PlayerInfo& p) override {
        left.push_back(p);
        if (client_) masterWhenPlayerLeft.push_back(client_->IsMasterClient());
        log.push_back("PlayerLeft " + std::to_string(p.actorNumber));
    }
    void OnMasterClientSwitched(const platform::PlayerInfo& p) override {
        masters.push_back(p);
        log.push_back("MasterSwitched " + std::to_string(p.actorNumber));
    }
    void OnRoomPropertiesUpdate(const platform::Properties& changed) override {
        propertyUpdates.push_back(changed);
        log.push_back("PropertiesUpdate");
    }
    void OnRoomSceneChanged(const std::string& scene) override {
        scenes.push_back(scene);
        log.push_back("Scene " + scene);
    }
    void OnInstantiate(const platform::InstantiateInfo& info) override {
        instantiated.push_back(info);
        log.push_back("Instantiate " + std::to_string(info.viewId));
    }
    void OnDestroy(std::int32_t viewId) override {
        destroyed.push_back(viewId);
        log.push_back("Destroy " + std::to_string(viewId));
    }
    void OnRemoteCall(const platform::RemoteCall& call) override {
        calls.push_back(call);
        log.push_back("Call " + call.name);
    }
    void OnSync(std::int32_t viewId, std::int32_t, const platform::NetArgs& state) override {
        syncs.emplace_back(viewId, state);
    }
    void OnPlayerAway(const platform::PlayerInfo& p) override { log.push_back("PlayerAway " + std::to_string(p.actorNumber)); }
    void OnMatchResult(const platform::SignedMatchResult& result, bool kept) override {
        results.emplace_back(result, kept);
        log.push_back(kept ? "KeptMatchResult" : "MatchResult");
    }
    void OnOperationRefused(platform::RoomError error, const std::string&) override {
        errors.push_back(error);
        log.push_back("Refused " + std::string(platform::ToString(error)));
    }

  private:
    platform::RoomClient* client_;
};

/// Services every client until `done()` holds; false if `timeout` passes first. Sleeps a
/// millisecond between rounds so that network threads can run.
inline bool PumpUntil(const std::vector<platform::RoomClient*>& clients,
                      const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        for (auto* c : clients) c->Service();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/// Services every client for a while regardless (to show that something does NOT arrive).
inline void PumpFor(const std::vector<platform::RoomClient*>& clients,
                    std::chrono::milliseconds duration) {
    PumpUntil(
        clients, [] { return false; }, duration);
}

/// A remote call with one int argument, the usual shape in these tests.
inline platform::RemoteCall Call(std::int32_t viewId, const std::string& name,
                                 platform::Delivery delivery, std::int32_t arg) {
    platform::RemoteCall c;
    c.viewId = viewId;
    c.name = name;
    c.delivery = delivery;
    c.args = {arg};
    return c;
}

/// The round flow of a match as the room counts it (services/room/match_results.h), sent by the
/// clients of a room whose players' fighters are view actor × 1000 + 1 and whose arena manager
/// is scene object 1.
namespace match_calls {
inline platform::RemoteCall On(std::int32_t view, const std::string& name, platform::NetArgs args) {
    return {view, name, std::move(args), platform::Delivery::AllBuffered, 0};
}
/// Each player makes its fighter.
inline void MakeFighter(platform::RoomClient& client) {
    client.SendInstantiate({"Hero", client.LocalActor() * 1000 + 1, 0, {}, {}, 0});
}
/// The master sequences the fighters of `actors`, names `attacker`'s the Attacker and starts
/// round 1.
inline void StartRound(platform::RoomClient& master, const std::vector<std::int32_t>& actors, std::int32_t attacker) {
    for (std::int32_t actor : actors) master.SendRemoteCall(On(actor * 1000 + 1, "SetSequence", {actor - 1}));
    for (std::int32_t actor : actors)
        master.SendRemoteCall(
            On(actor * 1000 + 1, "SetPlayerRole", {std::string(actor == attacker ? "Attacker" : "Defender")}));
    master.SendRemoteCall(On(1, "SetReadyTimer", {0}));
}
/// `actor`'s fighter fell in `round`, as its own client reports it (or the master, for an away
/// player's).
inline platform::RemoteCall Fall(std::int32_t actor, int round) {
    return On(1, "UpdateLives", {1, round, actor * 1000 + 1});
}
/// The master ends `round` and with it the match; `fallen`: the fallen fighters' views, "1001,3001".
inline platform::RemoteCall EndMatch(int round, const std::string& fallen) {
    return On(1, "EndRound", {round, 1, fallen, true});
}
}  // namespace match_calls

/// A hub whose logins are checked with the fake tickets of common/fake_sessions.h.
inline InProcessRoomHubConfig FakeLogins(InProcessRoomHubConfig config = {}) {
    config.sessions = vantrel::testing::FakeSessions();
    return config;
}

}  // namespace vantrel::room::test
