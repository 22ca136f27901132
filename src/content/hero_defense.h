#pragma once
// The Defender's side of a hero template: the defender controller with its powerless effect,
// and the invisibility cloak with the see-through copy of the body and its sound.

#include <vector>

#include "engine/world.h"

namespace vantrel::content {

/// Fits `hero` (the template's root) with its defense components; `body` are its visible parts
/// (each a shape), copied see-through for the cloak.
void FitHeroDefense(World& w, GameObject* hero, const std::vector<GameObject*>& body);

}  // namespace vantrel::content
