#pragma once
// Keeps the arena's HUD true to the match every frame, on the GameManager object next to the
// match manager:
// - the Attacker slot shows the fighter whose role is "Attacker" now (blank until one is named),
//   and the defender list shows every other fighter in sequence order, packed from the top, the
//   fallen ones greyed;
// - while a panel covers the screen (result, quit, settings, loading) the play layer is hidden,
//   and the health bars over the fighters are not drawn over the result panel;
// - in the spectator view the spectator camera follows a living fighter, keeping to it until it
//   falls, and the wait panel names it;
// - each second of the ready countdown ticks, and the start of the round sounds.
// Runs after every frame's updates (LateUpdate), so it sees the frame's role and death calls.
// Main thread only.

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace vantrel::game {

class MobileGameManager;
class PlayerStats;

class MatchHudView : public Component {
public:
    /// Spectator camera placement behind and above the watched fighter, units.
    float followDistance = 7, followHeight = 4.5f;
    /// How quickly the spectator camera closes on its place, per second.
    float followSharpness = 4;

    void Start() override;
    void LateUpdate() override;

    /// The fighter the spectator camera watches (null when none).
    GameObject* watched() const { return watched_; }
    /// Name shown in the Attacker slot ("" until one is named).
    const std::string& shownAttacker() const { return shownAttacker_; }

private:
    void RefreshSlots();
    void RefreshLayers();
    void FollowLivingFighter();
    void CountdownSounds();
    bool Alive(GameObject* fighter) const;
    struct SlotFighter {
        GameObject* fighter;
        PlayerStats* stats;
    };
    MobileGameManager* gm_ = nullptr;
    std::vector<SlotFighter> slotFighters_;  // reused by RefreshSlots
    GameObject* watched_ = nullptr;
    std::string shownAttacker_;
    std::string lastCountdown_;
    bool roundRunning_ = false;
};

}  // namespace vantrel::game
