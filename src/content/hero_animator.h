#pragma once
// The animator controller every hero shares: its parameters, its three layers (0 the body's
// locomotion, jumps, roll, block, death and revival; 1 the upper body's blows and casts; 2 the
// reactions: hit reactions, the chain and the knock-down "FallDown") and the transitions that
// take the fighter through the states the fighter code looks for.
//
// Built once per process and shared read-only by every fighter of every World.

#include <memory>

#include "engine/animator/animator_controller.h"

namespace vantrel::content {

/// Layers of the hero controller.
constexpr int kHeroBaseLayer = 0;
constexpr int kHeroUpperLayer = 1;
constexpr int kHeroReactionLayer = 2;

/// The shared controller (built on first use; thread-safe to call).
std::shared_ptr<const animation::AnimatorController> HeroAnimator();

}  // namespace vantrel::content
