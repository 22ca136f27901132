#pragma once
// The waiting room's countdown in "Main". The room's master client counts the room's wait down
// once a second and tells the room with SetTime; with five seconds left it closes the room; at
// zero, with two or more players, it sends StartMatch, which takes every client still in the
// lobby into the match; alone at one second it reopens the room, offers the private-room
// suggestion and counts again. Only the master counts; the others show what it sends and keep
// the last count they were told (`roomTime`).
//
// When the master leaves or drops, the new master takes the count on from `roomTime`, not from
// the full wait, and goes on with it as if it had counted all along; a master that left between
// StartMatch and loading the arena leaves the load to the new master, so the match starts once,
// with everybody still in the room.
//
// The component carries its own network identity (a scene view id), so its calls reach every
// client of the room. Main thread only.

#include <string>

#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class TimeCountDownManager : public Component {
public:
    Text* TimeUIText = nullptr;
    std::string sceneName;
    /// Seconds left; the lobby sets it from the title setting "room_timer" when it loads.
    int timeToStartMatch = 30;
    bool startTimer = false;
    /// The wait the countdown starts again from after a reopen ("room_timer").
    int roomTimer = 30;
    /// The last count the room was told with SetTime (-1 before the first): what a new master
    /// goes on from.
    int roomTime = -1;

    void Awake() override;
    void Update() override;

    void StartTimer() { startTimer = true; }
    // Remote calls.
    void SetTime(int time);
    void StartMatch();

    /// StartMatch arrived: the per-frame work has stopped.
    bool stopped() const { return stopped_; }
    /// This client counts (or counted) the room's wait as its master.
    bool counts() const { return counts_; }

private:
    Sequence CountDown();
    /// After StartMatch: a master that finds the room still without its arena loads it.
    void LoadArenaIfLeftToThisClient();
    net::NetworkIdentity* identity_ = nullptr;
    bool stopped_ = false;
    bool counts_ = false;
    bool counting_ = false;
    bool loadedHere_ = false;
};

/// The hero-selection portal: a hero body tagged "Player" that comes within `radius` of the
/// portal's centre is swallowed (hidden), the portal effect shows, and 1.5 s later the weapon
/// screen opens.
class NetworkManager;
class PortalTrigger : public Component {
public:
    NetworkManager* manager = nullptr;
    GameObject* player = nullptr;
    GameObject* VFX = nullptr;
    /// The trigger volume: a sphere around the portal, in world units.
    float radius = 0.8f;

    void Update() override;
    /// A body entered the trigger volume.
    void OnEnter(GameObject& body);

private:
    Sequence OpenWeaponScreen();
    bool busy_ = false;
};

}  // namespace vantrel::game
