#pragma once
// The practice arena's teaching pieces on "Map1": the ten pick-ups (five weapons on the left,
// five defense powers on the right), the instruction panels and the two arrows pointing at the
// two groups. All of them show only in practice rooms.

#include "engine/world.h"

namespace vantrel::game {
class MobileGameManager;
}

namespace vantrel::content {

/// Call after the HUD exists (the instruction panels sit on its canvas).
void BuildTrainingGround(World& w, game::MobileGameManager& gm);

}  // namespace vantrel::content
