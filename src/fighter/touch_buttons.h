#pragma once
// The match HUD's touch buttons. Each is a component on a button object; the window, bots and
// tests press them through the Button widget's down and up events.

#include <string>

#include "engine/component.h"

namespace vantrel::game {

/// Jump and roll buttons.
class FixedButton : public Component {
public:
    bool Pressed = false;
    std::string CType;  // "jump" or "roll"
    bool jumping = false;
    bool rollover = false;
    GameObject* player = nullptr;

    void Awake() override;
    void Update() override;
    void ClickButton() { Pressed = true; }
    void LeaveButton() { Pressed = false; }
};

/// Attack-side buttons: fist, kick, fire, attack, attack power and switch mode.
class AttackFixedButton : public Component {
public:
    bool Pressed = false;
    bool modeValue = false;
    bool attackCast = false;
    bool attackRelease = false;
    int selectedWeapon = 0;
    bool clickOnce = false;

    void Awake() override;
    void ClickButton() { Pressed = true; }
    void LeaveButton() { Pressed = false; }
    /// Toggles the weapon mode; locked for 2 s after each switch.
    void SwitchMode();
    /// First press casts the special attack, the second releases it.
    void AttackButton();
    void CombatMode(int weaponType) { selectedWeapon = weaponType; }

private:
    Sequence UnlockLater();
};

/// The defense power buttons.
class DefenseFixedButton : public Component {
public:
    bool Pressed = false;
    bool Cloaking = false, SuperSpeed = false, Shielding = false, Teleporting = false, HighJump = false;

    void Awake() override;
    void ClickButton() { Pressed = true; }
    void LeaveButton() { Pressed = false; }
    /// "Cloak", "SuperSpeed", "Shield", "Teleport" or "HighJump": sets that flag alone.
    void ActivateDefense(const std::string& type);
};

}  // namespace vantrel::game
