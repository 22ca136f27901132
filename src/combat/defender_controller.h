#pragma once
// The Defender's power on every fighter. The owned copy reads the power button: a press with a
// charge left, the recharge done and the cool-down over sends the power's call on the fighter
// (every client then plays it), spends one charge and blocks the button for the 10 s cool-down
// and until the match's recharge bar has filled again (the match sets `recharged`). Every copy
// takes the "powerless" hit, which blocks the power for 25 s.
//
// Powers: 0 invisibility, 1 super speed, 2 shield, 3 teleport, 4 high jump. Their calls are
// handled by Invisibility_Cloak (Cloak) and PlayerController (the other four). Main thread only.

#include <string>

#include "engine/animator_component.h"
#include "engine/component.h"

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class CombatHost;
class DefenseFixedButton;
class PlayerStats;

class DefenderController : public Component {
public:
    static constexpr int kPowers = 5;

    /// The power flags; when several are set the first in this order wins.
    bool cloakEffect = false, dashMove = false, sheild = false, teleport = false, highjump = false;
    AnimatorComponent* anim = nullptr;
    DefenseFixedButton* Dbutton = nullptr;  // the power button (owned copy)
    DefenseFixedButton* Dpower = nullptr;   // the power-choice control; its flags override the power
    bool defensecontrollerset = false;
    CombatHost* gameManager = nullptr;
    bool recharged = true;
    int count = 0;  // 1 while the cool-down runs
    bool disablePowers = false;
    GameObject* VFXPowerless = nullptr;

    /// Seconds of the cool-down after a use (3 in practice rooms) and of the powerless hit.
    float coolDown = 10, practiceCoolDown = 3, powerlessSeconds = 25;

    /// Uses of the power sent from this copy, by power number (for bots and the match report).
    int used[kPowers] = {};

    void Awake() override;
    void Start() override;
    void Update() override;

    /// The match hands the HUD's power button and power-choice control to the owned copy.
    void AttachControl(DefenseFixedButton* btn, DefenseFixedButton* pow);
    /// The fighter changed hands (the master's stand-in plays it, or its player came back):
    /// powers are used only from the copy owned here.
    void RefreshControl();
    void CheckDefenseType();

    // Remote-call handlers.
    void SyncDefenseType(int type);
    void DisablePlayerPower();

    /// The power the button uses now (the first set flag), or -1 when none is set.
    int ActivePower() const;
    /// Sets exactly one power flag (0 to 4); other numbers clear nothing and return false.
    bool SelectOnly(int power);
    /// A press now would use the power (owned copy: charge, recharge, cool-down, role, powerless).
    bool Ready() const;
    /// Why a press would not use the power now ("no charge left", "cooling down", ...; "ready").
    std::string BlockedReason() const;
    /// "invisibility", "super speed", "shield", "teleport", "high jump".
    static std::string PowerName(int power);
    /// The remote call that starts `power` (empty for other numbers).
    static const char* PowerCall(int power);

private:
    bool Practice() const;
    bool IsDefender() const;
    void UsePower(int power);
    void ShowLabel(int power, bool usedNow);
    Sequence ResetCount(double delay);
    Sequence EnablePower();

    net::NetworkIdentity* identity_ = nullptr;
    PlayerStats* stats_ = nullptr;
    bool owner_ = true;
    bool wasPressed_ = false;
};

}  // namespace vantrel::game
