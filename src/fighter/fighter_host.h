#pragma once
// What a fighter needs from the match it stands in, offered by the match manager (the object
// "GameManager"), so that the fighter does not reach into the match's insides: the state of the
// round, the spawn points, the HUD pieces that show the own fighter, and the two things the own
// fighter tells the match (its profile arrived, it fell). Main thread only; every call concerns
// this client's own fighter unless it says otherwise.

#include <string>

#include "engine/math.h"

namespace vantrel {
class GameObject;
class Text;
class World;
}  // namespace vantrel

namespace vantrel::game {

class FighterHost {
public:
    virtual ~FighterHost() = default;
    /// The ready countdown has ended and the round's clock runs.
    virtual bool MatchStarted() const = 0;
    /// The local fighter's HUD buttons are missing or its role changed: attach them again.
    virtual void ReattachControls() = 0;
    /// The match is over (no more rounds are scored).
    virtual bool MatchOver() const = 0;
    /// Practice rooms: `fighter` is the one player's own fighter.
    virtual void SetTestControl(GameObject* fighter) = 0;
    /// The own fighter's role is set again (a round begins): bind its controls and push the
    /// profile's values to it.
    virtual void OwnRoleSet() = 0;
    /// The own fighter fell in the running round.
    virtual void OwnFighterFell() = 0;
    /// Where a fighter of the role stands at a round's start (Defenders are spread round it).
    virtual bool SpawnPoint(bool attacker, Vec3& at) const = 0;

    // The HUD of the own fighter (each may be missing: null or nothing shown).
    virtual Text* PowerCounter(bool attacker) const = 0;
    virtual void ShowRole(const std::string& role) = 0;
    virtual void ShowControlPanels(bool attacker) = 0;
    virtual void ShowOwnHealth(float ratio) = 0;
    virtual GameObject* DamageFlash() const = 0;
    /// The round is over: let go of the fist and the fire buttons.
    virtual void ReleaseAttackButtons() = 0;

    /// The host of `world`'s arena (the component on "GameManager"), or null.
    static FighterHost* Find(World& world);
};

}  // namespace vantrel::game
