#pragma once
// The World's seedable random source. Same seed, same draws: tests and bots are repeatable.

#include <cstdint>
#include <random>

namespace vantrel {

class Random {
public:
    explicit Random(std::uint64_t seed = 1) : engine_(seed) {}
    void Seed(std::uint64_t seed) { engine_.seed(seed); }
    /// A whole number from `min` to `maxExclusive` - 1 (min when the range is empty).
    int Range(int min, int maxExclusive) {
        if (maxExclusive <= min) return min;
        std::uniform_int_distribution<int> d(min, maxExclusive - 1);
        return d(engine_);
    }
    /// A number from `min` to `max`, both included.
    float Range(float min, float max) {
        if (max <= min) return min;
        std::uniform_real_distribution<float> d(min, max);
        return d(engine_);
    }
    /// A number from 0 to 1.
    float Value() { return Range(0.0f, 1.0f); }

private:
    std::mt19937_64 engine_;
};

}  // namespace vantrel
