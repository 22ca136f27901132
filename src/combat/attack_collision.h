#pragma once
// The contact rule of an effect object (the particles and areas of the special attacks, the
// sword's ground spikes, the gun's shots). Particles: 1 a bullet (3 damage), 2 power removal,
// 3 a ground spike (5 damage per particle). Areas, on entry: 0 freeze, 1 slow (an ice or water
// surface, ended again on exit), 2 a hammer fall. Shielded and cloaked Defenders are spared
// (except the slow's end on exit). Only the caster's own client reports, so each contact is
// sent once; an area counts only while its effect plays.

#include <string>

#include "engine/component.h"
#include "engine/scene_components.h"

namespace vantrel {
class Collider;
}

namespace vantrel::game {

class PlayerStats;

class AttackCollision : public Component {
public:
    int shotType = 0;
    int UltAttackTyp = -1;
    /// The fighter whose attack this effect is (set by the content or when the effect is made).
    GameObject* caster = nullptr;
    /// What the report calls a blow of this effect.
    std::string blowName = "the sword's ground spikes";
    /// The area counts only while this effect plays (null: always).
    ParticleSystem* liveWhile = nullptr;

    void OnParticleCollision(GameObject& other) override;
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerExit(Collider& other) override;

    int contactsReported = 0;

private:
    /// The Defender touched, when this client should report it; null otherwise.
    PlayerStats* Victim(GameObject& other) const;
    bool Spared(PlayerStats& s) const;
};

}  // namespace vantrel::game
