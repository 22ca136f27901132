#pragma once
// How a hero looks: the sizes and places of its torso, head, face, arms and legs, and the shades
// of its colour that they wear. The fighter of the match and the figure of the hero choice are
// both drawn from these, so the hero a player picks is the hero that walks into the arena.

#include <array>
#include <cstddef>
#include <vector>

#include "engine/math.h"
#include "engine/ui.h"

namespace vantrel::content::look {

constexpr float kArmLength = 0.72f;  // shoulder to fist centre
constexpr float kLegLength = 0.9f;   // hip to foot centre
constexpr float kArmThickness = 0.16f;
constexpr float kLegThickness = 0.2f;
constexpr float kFistRadius = 0.13f;
constexpr float kFootRadius = 0.14f;

constexpr Vec3 kTorsoAt{0, 1.3f, 0}, kTorsoSize{0.62f, 0.95f, 0.5f};
constexpr Vec3 kHeadAt{0, 1.95f, 0}, kHeadSize{0.45f, 0.45f, 0.45f};
constexpr Vec3 kFaceAt{0, 1.95f, 0.25f}, kFaceSize{0.12f, 0.12f, 0.12f};
constexpr Vec3 kRightShoulder{0.48f, 1.6f, 0}, kLeftShoulder{-0.48f, 1.6f, 0};
constexpr Vec3 kRightHip{0.17f, 0.95f, 0}, kLeftHip{-0.17f, 0.95f, 0};

constexpr Color Shade(Color c, float f) { return Color{c.r * f, c.g * f, c.b * f, 1}; }
constexpr Color Head(Color c) { return Shade(c, 0.8f); }
constexpr Color Skin(Color c) { return Shade(c, 0.9f); }
constexpr Color Fist(Color c) { return Shade(c, 0.6f); }

/// Hero `index`'s colour from the tuning's list (a light grey for a hero the list lacks).
inline Color HeroColour(const std::vector<std::array<float, 3>>& colours, std::size_t index) {
    if (index >= colours.size()) return Color{0.8f, 0.8f, 0.8f, 1};
    const auto& c = colours[index];
    return Color{c[0], c[1], c[2], 1};
}

}  // namespace vantrel::content::look
