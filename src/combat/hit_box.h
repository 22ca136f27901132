#pragma once
// A fighter's limb volume (a fist or a foot): a trigger that rides on the limb with a kinematic
// body of its own. While the owner's punch or kick window is open, a Defender the limb touches
// is struck half a second later (one pending blow per limb at a time, on the fighter the limb
// touched last); the owner's hand also draws and sheathes the weapon at the holster on its back.
// The attack controller opens the volume only on the owned copy of the Attacker, so only that
// client ever starts a blow.

#include <cstdint>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_components.h"

namespace vantrel {
class Collider;
}

namespace vantrel::game {

class AttackController;
class PlayerStats;

class HitBox : public Component {
public:
    GameObject* parentBody = nullptr;
    int damageAmount = 10;
    ParticleSystem* hitFX = nullptr;
    Vec3 bodyDir{0, 0, 1};
    PlayerStats* stats = nullptr;  // the fighter this limb touched last
    AttackController* attack = nullptr;
    bool hitDelay = false;
    /// The trigger volume (opened and closed by the attack controller).
    Collider* volume = nullptr;
    /// What the report calls a blow of this limb ("a punch", "a kick").
    std::string blowName = "a punch";

    void Start() override;
    void Update() override;
    void OnTriggerEnter(Collider& other) override;

private:
    Sequence PendingBlow(float delay);

    // The body and its pose when bodyDir was last worked out.
    const GameObject* dirOf_ = nullptr;
    std::uint64_t dirChain_ = 0, dirStructure_ = 0;
};

}  // namespace vantrel::game
