#pragma once
// The stand-in for players who drop out of a match: on the room's master it gives each fighter
// whose player is away a stick, jump and roll buttons and a set of attack buttons of its own,
// binds them to the fighter's controller and attack controller as the HUD's are bound to the own
// fighter, and lets a FighterBot press them: it moves, and as the Attacker it draws, punches,
// kicks and swings. When the player comes back the controls are taken away again. One per
// client World; main thread.

#include <cstdint>
#include <map>

#include "match/fighter_stand_in.h"

namespace vantrel {
class GameObject;
}

namespace vantrel::bots {

class TakeoverBots final : public game::FighterStandIn {
public:
    TakeoverBots(World& world, std::uint64_t seed) : world_(world), seed_(seed) {}

    void TakeOver(game::PlayerStats& fighter) override;
    void HandBack(game::PlayerStats& fighter) override;

    /// Fighters played now.
    int playing() const;
    /// Fighters taken over since this client started.
    int takenOver = 0;

private:
    World& world_;
    std::uint64_t seed_;
    /// The controls object by the fighter's view id.
    std::map<int, GameObject*> controls_;
};

}  // namespace vantrel::bots
