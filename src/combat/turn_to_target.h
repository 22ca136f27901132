#pragma once
// The turn toward a point that several attacks share: the fighter yaws toward `point` (height
// ignored), blending its rotation by frame time x 20 each frame, for `seconds` or until it faces
// the point; a duration of 0 takes exactly one blend step. `busy` is raised while it runs so
// that a second turn is not started on top of it. When `blendWhile` is given, frames where it is
// false let the time run without turning. Start it with the fighter's component's StartSequence.

#include <functional>

#include "engine/sequence.h"
#include "engine/math.h"

namespace vantrel {
class Transform;
class World;
}  // namespace vantrel

namespace vantrel::game {

Sequence TurnToTarget(World& world, Transform& fighter, bool& busy, float seconds, Vec3 point,
                      std::function<bool()> blendWhile = {});

}  // namespace vantrel::game
