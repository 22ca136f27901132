#pragma once
// The advert controller and its consent question, built into the login scene and kept across
// scenes.

#include "engine/world.h"

namespace vantrel::content {

/// Creates "AdManager" with its consent dialog on a canvas of its own, above every HUD.
void AddAdManager(World& w);

}  // namespace vantrel::content
