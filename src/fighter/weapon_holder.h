#pragma once
// The weapon models a fighter carries: one holder in the hand, one on the back. Every fighter
// carries one copy of every weapon in each place; the attack controller shows exactly the right
// one. Weapon types: 0 sword, 1 axe, 2 hammer, 3 daggers (a pair), 4 gun.

#include <array>
#include <vector>

#include "engine/component.h"

namespace vantrel::game {

class WeaponHolder : public Component {
public:
    GameObject* Sword = nullptr;
    GameObject* Axe = nullptr;
    GameObject* Hammer = nullptr;
    GameObject* Gun = nullptr;
    std::array<GameObject*, 2> Dagger{};
    /// Meaningful on the hand holder only: true while the weapon is drawn.
    bool weaponInHand = false;

    static constexpr int kWeaponTypes = 5;
    static bool ValidType(int type) { return type >= 0 && type < kWeaponTypes; }

    /// The models of one weapon type (two for the daggers); empty for any other number.
    std::vector<GameObject*> Models(int type) const;
    /// Every model, sword, axe, hammer, gun, dagger 0, dagger 1.
    std::vector<GameObject*> All() const { return {Sword, Axe, Hammer, Gun, Dagger[0], Dagger[1]}; }
    /// Whether the model of `type` shows (for the daggers: the first one).
    bool Shown(int type) const;
    void Show(int type, bool on);
    void HideAll();
};

}  // namespace vantrel::game
