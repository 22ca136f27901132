#pragma once
// Game time of one World. Frames are driven with an explicit frame time, so runs repeat exactly.

#include <cstdint>

namespace vantrel {

struct Time {
    /// Scaled seconds of the current phase: the frame time, or the fixed step inside FixedUpdate.
    float deltaTime = 0;
    float unscaledDeltaTime = 0;
    /// Scaled seconds since the World started (includes the current frame).
    double time = 0;
    double unscaledTime = 0;
    /// 0 pauses scaled time (sequences waiting on Seconds stop, fixed steps stop).
    float timeScale = 1;
    std::int64_t frameCount = 0;
    /// Seconds of one physics step. Usually 0.02.
    float fixedDeltaTime = 0.02f;
    std::int64_t fixedStepCount = 0;
};

}  // namespace vantrel
