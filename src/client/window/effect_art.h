#pragma once
// The look of the effects that have no shape of their own: the speed trail (fading copies of
// the fighter along the path it just ran), the teleport blink (a flash of sparks where the
// fighter leaves and arrives). The scene renderer draws the shapes it lists. Pure logic, no GL,
// so tests can read what would be drawn.

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/scene_components.h"
#include "engine/ui.h"

namespace vantrel {
class World;
}

namespace vantrel::client::window {

struct EffectShape {
    ShapeRenderer::Shape shape = ShapeRenderer::Shape::Sphere;
    Vec3 position{};
    Quat rotation{};
    Vec3 size{1, 1, 1};
    Color color{};
};

class EffectArt {
public:
    /// Ghosts kept per trail, and the spacing of the samples they are drawn from (seconds).
    static constexpr int kTrailGhosts = 6;
    static constexpr double kTrailStep = 0.05;

    /// The effect shapes of this frame (and it remembers the paths trails need).
    std::vector<EffectShape> Collect(World& world);

private:
    struct Path {
        std::deque<Vec3> points;
        double lastSample = -1;
    };
    std::unordered_map<std::uint64_t, Path> paths_;
};

}  // namespace vantrel::client::window
