#pragma once
// A pick-up of the practice arena. Walking the own fighter into it switches that fighter, on
// this client only, to a weapon (and the Attacker's controls) or to a defense power (and the
// Defender's controls); the weapon change itself is then shared by the attack controller as
// usual. Pick-ups stay in place and can be used any number of times; the last one touched
// decides. Kinds: "sword", "axe", "hammer", "dagger", "gun", "invisibility", "speed",
// "shield", "teleport", "highjump"; any other kind does nothing.

#include <string>

#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel {
class Collider;
}

namespace vantrel::game {

class AttackFixedButton;
class CombatHost;

class TestObject : public Component {
public:
    std::string objectType;
    AttackFixedButton* attackweapon = nullptr;  // the HUD button that carries the wanted weapon
    CombatHost* gameManager = nullptr;
    GameObject* testPlayer = nullptr;
    Canvas* canvas = nullptr;
    GameObject* title = nullptr;  // the floating label, turned to face the viewer

    int pickups = 0;

    void Start() override;
    void Update() override;
    void OnTriggerEnter(Collider& other) override;

    /// The weapon type of a weapon kind (0 to 4), or -1.
    static int WeaponOf(const std::string& kind);
    /// The power number of a power kind (0 to 4), or -1.
    static int PowerOf(const std::string& kind);

private:
    void GiveWeapon(GameObject& fighter, int type);
    void GivePower(GameObject& fighter, int power);
};

}  // namespace vantrel::game
