#pragma once
// How a Defender bot uses its power: when the Attacker comes close (or it is already hurt and
// the Attacker is near) and the power is ready, it presses the HUD's power button for a moment,
// as a person would; after a high jump it also jumps. Each power has its own threat range: the
// shield and the cloak are kept for a close Attacker, speed and teleport fire a little earlier.
// Main thread only.

#include "engine/math.h"

namespace vantrel {
class Button;
class World;
class GameObject;
}  // namespace vantrel

namespace vantrel::game {
class MobileGameManager;
class PlayerStats;
}  // namespace vantrel::game

namespace vantrel::bots {

class DefensePowerUser {
public:
    /// Call every frame while the bot plays a Defender; `hunter` is the nearest standing Attacker
    /// (or null). Returns true on the frame the bot presses the power button.
    bool Update(World& world, game::MobileGameManager& gm, game::PlayerStats& me, GameObject* hunter);
    /// Lets go of the button (when the bot stops playing).
    void Release();
    /// The power wants a jump now (after a high jump); the bot presses its jump button.
    bool wantsJump() const { return wantJump_; }
    void JumpDone() { wantJump_ = false; }
    bool holding() const { return held_ != nullptr; }
    /// Whether Update has anything to do at `now` (a press to let go, or time for a look).
    bool Due(double now) const { return held_ || now >= nextLook_; }

    int presses = 0;

private:
    Button* held_ = nullptr;
    double until_ = 0;
    bool wantJump_ = false;
    double nextLook_ = 0;
};

}  // namespace vantrel::bots
