#pragma once
// The ranged side of a hero: throwing daggers, the gun with its bullets and laser beam, the
// grenade launcher; and the templates they make at run time ("FlyingDagger", "Bullet",
// "LaserBeam", "Grenade", "Blast").

#include "engine/content_registry.h"
#include "engine/world.h"

namespace vantrel::content {

/// Fits the dagger thrower, the gun and the grenade launcher to a hero that already carries
/// its combat parts (FitCombat).
void FitArsenal(World& w, GameObject* root);

void AddArsenalTemplates(ContentRegistry& registry);

}  // namespace vantrel::content
