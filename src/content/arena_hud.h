#pragma once
// The arena's heads-up display: built into every arena for its match manager.

#include "engine/world.h"

namespace vantrel::game {
class MobileGameManager;
}

namespace vantrel::content {

/// Builds the HUD canvas under the object "HUD" and hands its pieces to `gm`, then adds the HUD
/// view and the settings panel to the manager's object.
void BuildHud(World& w, game::MobileGameManager& gm);

}  // namespace vantrel::content
