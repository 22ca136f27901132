#pragma once
// What the fighting components need from the match they take place in, offered by the match
// manager (the object "GameManager"), so that combat does not reach into the match's insides.
// Every call is made on the main thread by the local player's own fighter.

#include <string>

namespace vantrel {
class World;
}

namespace vantrel::game {

class CombatHost {
public:
    virtual ~CombatHost() = default;
    /// The ready countdown has ended and the round's clock runs.
    virtual bool MatchStarted() const = 0;
    /// Action icons of the attack buttons for a weapon in hand, and without one.
    virtual void UpdateIcons(int weaponType) = 0;
    virtual void DefaultIcons() = 0;
    /// The local fighter's HUD buttons are missing: attach them again.
    virtual void ReattachControls() = 0;
    /// Practice rooms: the four instruction labels of the attack buttons (fist, kick, roll,
    /// special), and the label telling how to release the special attack.
    virtual void SetInstructionLabels(const std::string& slice, const std::string& kick, const std::string& mini,
                                      const std::string& ultimateCast) = 0;
    virtual void SetUltimateIndicator(const std::string& text) = 0;
    /// Practice rooms: the label telling how to use the defense power.
    virtual void SetPowerIndicator(const std::string& text) = 0;
    /// Practice rooms: the own fighter changed sides; bind its jump and roll buttons to the
    /// Attacker's (true) or the Defender's controls.
    virtual void SwitchPracticeControls(bool attacker) = 0;

    /// The host of `world`'s arena (the component on "GameManager"), or null.
    static CombatHost* Find(World& world);
};

}  // namespace vantrel::game
