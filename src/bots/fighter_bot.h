#pragma once
// A computer player for one client: it plays that client's own fighter the way a person does,
// only through the HUD's joystick ("Fixed Joystick") and the jump and roll buttons of the
// control panel its role shows. It looks at the arena as a player would (where the other
// fighters are, which are still standing) and every so often decides what to do: the Attacker
// mostly chases the nearest standing Defender, a Defender flees when the Attacker comes near and
// otherwise wanders; both walk, run, stop, and now and then jump or roll. It keeps away from the
// walls. It plays only while the round clock runs and lets go of everything otherwise, also while
// an advert covers its screen: it closes that as soon as the advert lets it (advert_eyes.h). A
// bot standing in for a dropped player is not looking at this client's screen and plays on.
//
// Deterministic: its choices come from its own random source seeded by `seed`, so they do not
// disturb the game's draws. Main thread only.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bots/defense_powers.h"
#include "engine/component.h"
#include "engine/math.h"

namespace vantrel {
class Button;
class Joystick;
class TouchField;
}  // namespace vantrel

namespace vantrel::game {
class AttackFixedButton;
class FixedButton;
class MobileGameManager;
class PlayerStats;
}  // namespace vantrel::game

namespace vantrel::bots {

class FighterBot : public Component {
public:
    enum class Mode { Stand, Wander, Chase, Flee };

    std::uint64_t seed = 1;
    /// The fighter played; null: this client's own fighter.
    game::PlayerStats* fighter = nullptr;
    /// The controls pressed; null: the HUD's "Fixed Joystick" and the role panel's buttons.
    Joystick* stick = nullptr;
    game::FixedButton* jumpButton = nullptr;
    game::FixedButton* rollButton = nullptr;
    /// The attack buttons pressed (fist, kick, fire, special, power, switch); empty: the HUD's.
    /// A bot standing in for a dropped player has its own: it draws, punches, kicks and swings,
    /// but leaves alone what is aimed with this client's camera (throws, shots, the special,
    /// the sword's smash), since that camera follows this client's own fighter.
    std::vector<game::AttackFixedButton*> attackButtons;
    /// Seconds between two decisions, drawn uniformly.
    float decideMin = 0.6f, decideMax = 2.0f;
    /// A Defender flees when the Attacker is nearer than this (units).
    float fleeRange = 12;
    /// The Attacker stops this close to its quarry (units).
    float reach = 1.5f;
    /// Chance per decision to jump, and to roll.
    float jumpChance = 0.2f, rollChance = 0.25f;
    /// Beyond this distance from the centre on x or z the bot turns back inwards (units).
    float edge = 24;
    /// The Attacker strikes (false: it only chases, so rounds run out of time).
    bool fights = true;
    /// Chance per round that the Attacker starts bare-handed (punches and kicks) before it draws.
    float unarmedStartChance = 0.35f;
    /// It closes the adverts on its screen itself (false: somebody else on this client does, a
    /// LobbyBot; the fighter bot still lets go under them).
    bool closesAdverts = true;
    /// Called with each thing it does outside the fight ("closed the advert after 3.0 s on the
    /// screen"); empty: written to the client's log.
    std::function<void(const std::string&)> onLine;
    int advertsClosed = 0;

    Mode mode() const { return mode_; }
    int jumps = 0, rolls = 0, decisions = 0;
    int blows = 0, kicks = 0, draws = 0, smashes = 0, throws = 0, specials = 0, shots = 0, beams = 0;
    /// Presses of the defense power button.
    int powerPresses() const { return powers_.presses; }

    void Start() override;
    void Update() override;

private:
    struct Press {
        Button* button = nullptr;
        double until = 0;
    };
    void Decide(game::PlayerStats& me, bool attacker);
    Vec3 Heading(game::PlayerStats& me) const;
    GameObject* NearestStanding(game::PlayerStats& me, bool wantAttacker) const;
    void Steer(game::PlayerStats& me, Vec3 worldDirection, float magnitude);
    bool Hold(Press& p, Button* b, double seconds);
    void ReleaseAll();
    void UsePower(game::PlayerStats& me);
    /// The fighter's power button is not the HUD's (a stand-in's own).
    bool HasOwnPowerButton(game::PlayerStats& me) const;
    float Uniform(float lo, float hi);
    // The Attacker's fighting, through the attack buttons and the camera drag.
    void Fight(game::PlayerStats& me);
    void AimCamera(game::PlayerStats& me, Vec3 at, float pitchError);
    const std::vector<game::AttackFixedButton*>& AttackButtons() const;
    Button* AttackButtonAt(std::size_t i) const;
    /// The arena's third-person camera controller (null outside an arena).
    Component* Camera();
    bool Tap(Press& p, Button* b, double seconds);
    /// With the daggers or the gun drawn: throws, shots, the beam and the special at range.
    /// False when the quarry is within the daggers' swing (the blows take over).
    bool FightAtRange(game::PlayerStats& me, int type, float d, Vec3 there);

    std::mt19937_64 rng_;
    game::MobileGameManager* gm_ = nullptr;
    Joystick* stick_ = nullptr;
    Mode mode_ = Mode::Stand;
    double nextDecision_ = 0;
    Vec3 wanderDir_{0, 0, 1};
    float magnitude_ = 0;
    GameObject* quarry_ = nullptr;
    float reach_ = 1.5f;
    Press jump_, roll_, fist_, kick_, switch_, special_;
    TouchField* drag_ = nullptr;
    Component* camera_ = nullptr;  // the arena's third-person camera controller
    bool wasAttacker_ = false;
    double drawAt_ = 0;  // game time at which the Attacker draws its weapon
    double specialArmedAt_ = -1;
    DefensePowerUser powers_;
};

}  // namespace vantrel::bots
