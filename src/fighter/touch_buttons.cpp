/*
 * Turns the down and up events of the HUD's Button widgets into a Pressed flag on each component.
 * FixedButton copies that flag into jump or roll every frame, while the attack and defense buttons
 * keep state that lasts between presses.
 */
#include "fighter/touch_buttons.h"

#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
// Wires the object's Button widget (if any) to press and release.
template <class T>
void BindPress(T* self) {
    if (auto* b = self->gameObject().template GetComponent<Button>()) {
        b->onDown.push_back([self] { self->ClickButton(); });
        b->onUp.push_back([self] { self->LeaveButton(); });
    }
}
}  // namespace

void FixedButton::Awake() { BindPress(this); }

void FixedButton::Update() {
    if (!player) player = world().FindWithTag("Player");
    // Copied anew each frame, so a flag cleared from outside comes back while the button is still
    // held.
    if (CType == "jump") jumping = Pressed;
    else if (CType == "roll") rollover = Pressed;
}

void AttackFixedButton::Awake() { BindPress(this); }

void AttackFixedButton::SwitchMode() {
    if (clickOnce) return;
    clickOnce = true;
    modeValue = !modeValue;
    StartSequence(UnlockLater());
}

Sequence AttackFixedButton::UnlockLater() {
    co_await Seconds{2};
    clickOnce = false;
}

void AttackFixedButton::AttackButton() {
    // The two flags swap roles: the first call gives cast true and release false, the second cast
    // false and release true, the third is like the first.
    bool old = attackCast;
    attackRelease = old;
    attackCast = !old;
}

void DefenseFixedButton::Awake() { BindPress(this); }

void DefenseFixedButton::ActivateDefense(const std::string& type) {
    bool* flags[] = {&Cloaking, &SuperSpeed, &Shielding, &Teleporting, &HighJump};
    const char* names[] = {"Cloak", "SuperSpeed", "Shield", "Teleport", "HighJump"};
    for (int i = 0; i < 5; ++i) {
        if (type != names[i]) continue;
        // Choosing the power that is already on changes nothing; it does not switch it off.
        if (*flags[i]) return;
        for (int j = 0; j < 5; ++j) *flags[j] = (j == i);
        return;
    }
}

}  // namespace vantrel::game
