#pragma once
// The look of the effects that have no shape of their own: motion trails (fading copies of a
// fighter along the path it just ran, of a thrown weapon along its flight, of a hand dagger
// along its swing), the teleport blink (a flash of sparks where the fighter leaves and
// arrives), flying particles and glows. The scene renderer draws the shapes it lists. Pure
// logic, no GL, so tests can read what would be drawn.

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
    /// A ghost closer than this to the pose it trails (metres), and turned by less than about
    /// 2 degrees (the cosine of half of it), is not drawn: a thing at rest leaves no trail.
    static constexpr float kStillDistance = 0.02f;
    static constexpr float kStillCosine = 0.99985f;

    /// The effect shapes of this frame (and it remembers the paths trails need).
    std::vector<EffectShape> Collect(World& world);

private:
    struct Sample {
        Vec3 position{};  // in the trail's frame (the world, or its `relativeTo`)
        Quat rotation{};
    };
    struct Path {
        std::deque<Sample> points;
        double lastSample = -1;
    };
    std::unordered_map<std::uint64_t, Path> paths_;
};

}  // namespace vantrel::client::window
