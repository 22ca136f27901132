#pragma once
// What an Attacker bot does with the daggers or the gun in hand, given how far its quarry is and
// how well its aim (the point the camera's centre meets) lies on it: throw a dagger, whirl,
// fire bullets, hold the laser beam, throw a grenade, or nothing this frame. Melee swings with
// the daggers are the fighter bot's own. `roll` is a uniform draw in [0, 1) from the bot's own
// random source, so the choice repeats for a seed.

namespace vantrel::bots {

struct ArsenalMove {
    enum class Kind { None, Fire, Beam, ThrowDagger, Special };
    Kind kind = Kind::None;
    double hold = 0;  // seconds the button stays down
};

struct ArsenalSituation {
    int weaponType = 0;       // 3 daggers, 4 gun; others get no move
    float distance = 0;       // to the quarry, on the ground plane
    float aimError = 0;       // how far the aim point lies from the quarry (units)
    bool specialReady = false;  // a charge, the recharge done, nothing cast now
    bool throwLocked = false;   // a dagger throw is still under way
    bool firing = false;        // a gun button is still held
};

ArsenalMove ChooseArsenalMove(const ArsenalSituation& s, float roll);

}  // namespace vantrel::bots
