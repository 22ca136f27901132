#pragma once
// The hit rule of a weapon: on every weapon model in the hand and on every flying copy of a
// thrown weapon. A Defender (not shielded, not cloaked) that enters the weapon's trigger volume
// is hurt: as a thrown hit while the wielder's throw is in flight, by half damage while the
// wielder whirls its daggers, and as a swing while the wielder's swing window is open (every new
// contact in the window counts). Only the wielder's own client reports hits, so each one is
// sent once however many clients see it.

#include <string>

#include "engine/component.h"

namespace vantrel {
class Collider;
}

namespace vantrel::game {

class PlayerStats;

class WeaponManagement : public Component {
public:
    GameObject* parentBody = nullptr;  // the fighter that wields or threw the weapon
    int damageAmount = 10;
    PlayerStats* stats = nullptr;  // the fighter last touched
    Collider* volume = nullptr;
    /// What the report calls this weapon ("the sword", "a thrown axe").
    std::string weaponName = "the sword";
    std::string thrownName = "a thrown weapon";

    void Start() override;
    void OnTriggerEnter(Collider& other) override;

    int hitsReported = 0;
};

}  // namespace vantrel::game
