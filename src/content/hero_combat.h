#pragma once
// The fighting parts of a hero: arms and legs on pivots with their hit volumes, the weapons in
// the hand and on the back with the holster volume, the sword's ground spikes, the special
// attack's effects and markers, the throw point, and the flying copies of thrown weapons.

#include <vector>

#include "engine/content_registry.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace vantrel::content {

struct HeroCombatParts {
    std::vector<GameObject*> limbs;  // drawn body parts, hidden with the body
};

/// Fits the combat components to a hero whose PlayerStats, PlayerController and animator exist;
/// `back` is the object that carries the back weapons.
HeroCombatParts FitCombat(World& w, GameObject* root, GameObject* back, Color colour);

/// Templates the fighting makes at run time: "ThrownAxe", "ThrownHammer", "WaterPatch".
void AddCombatTemplates(ContentRegistry& registry);

}  // namespace vantrel::content
