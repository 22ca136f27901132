#pragma once
// Who plays a fighter whose player dropped out of the room while its seat is kept. The room's
// master runs such fighters; the program gives each client one stand-in (the bots' takeover
// player, bots/takeover_bot.h) as a World system, and the match asks it to take a fighter over
// and to hand it back. Without one the fighter stands still until its player returns.

#include "engine/world.h"

namespace vantrel::game {

class PlayerStats;

class FighterStandIn : public WorldSystem {
public:
    /// Starts playing `fighter` through its controls. Called on the master, again after a
    /// hand-over of the master mark; taking over a fighter already played does nothing.
    virtual void TakeOver(PlayerStats& fighter) = 0;
    /// Stops playing `fighter` (its player came back); unknown fighters are ignored.
    virtual void HandBack(PlayerStats& fighter) = 0;
};

}  // namespace vantrel::game
