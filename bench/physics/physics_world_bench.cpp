// Cost of a physics step in an arena-sized scene (8 fighter capsules, 24 boxes) and of queries.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/physics/physics_world.h"

namespace vantrel::physics {
namespace {

constexpr float kDt = 0.02f;

// The scene that these benchmarks share. Building it leaves eight fighters, kept in index order
// for Drive, and four rows of boxes that have had a second to come to rest, so timing does not
// start on a falling pile.
struct Arena {
    PhysicsWorld world;
    std::vector<BodyId> fighters, boxes;

    Arena() {
        BodyId ground = world.CreateBody({.type = BodyType::Static, .position = {0, -0.5f, 0}});
        world.AddCollider(ground, ColliderDesc::Box({60, 1, 60}));
        // Four walls with a trigger barrier in front of each.
        for (int i = 0; i < 4; ++i) {
            // Wall i sits 25 units from the centre at i quarter turns: i = 1 gives a = pi/2 and p
            // = (25, 2, 0). The position uses radians and the rotation degrees, and both must
            // describe the same turn.
            float a = i * kPi * 0.5f;
            Vec3 p{std::sin(a) * 25, 2, std::cos(a) * 25};
            BodyId wall = world.CreateBody({.type = BodyType::Static,
                                            .position = p,
                                            .rotation = Quat::AngleAxis(i * 90.0f, Vec3::Up())});
            world.AddCollider(wall, ColliderDesc::Box({50, 4, 1}));
            // The offset is in the wall's own frame, whose z axis points away from the centre, so
            // -1.5 moves the barrier inwards on all four walls.
            world.AddCollider(wall, ColliderDesc::Box({50, 4, 2}, {0, 0, -1.5f}).Trigger());
        }
        for (int i = 0; i < 8; ++i) {
            // Fighters stand in a line at x = -7, -5, ... 7. With gravity off and rotation locked,
            // nothing but Drive and contacts moves them.
            BodyId f = world.CreateBody({.position = {i * 2.0f - 7, 1.0f, -3},
                                         .useGravity = false,
                                         .locks = Lock::Rotation});
            world.AddCollider(f, ColliderDesc::Capsule(0.4f, 1.8f));
            world.AddCollider(f, ColliderDesc::Sphere(0.2f, {0, -0.9f, 0}).Trigger());
            fighters.push_back(f);
        }
        for (int i = 0; i < 24; ++i) {
            BodyId b =
                world.CreateBody({.position = {(i % 6) * 1.5f - 4, 0.5f + (i / 6) * 1.05f, 5}});
            world.AddCollider(b, ColliderDesc::Box({1, 1, 1}));
            boxes.push_back(b);
        }
        for (int i = 0; i < 50; ++i) world.Step(kDt);  // let the stacks settle
    }

    // Fighters run in circles by setting their velocity each step, as the movement code does.
    void Drive(int step) {
        for (size_t i = 0; i < fighters.size(); ++i) {
            // Each fighter's heading turns 0.7 radians per simulated second and is 0.7 radians
            // ahead of the one before it. At speed 6 that is a circle of radius 6 / 0.7, about
            // 8.6. The 0.02 here has to match kDt for these figures to hold.
            float a = (step * 0.02f + static_cast<float>(i)) * 0.7f;
            world.SetLinearVelocity(fighters[i], {std::cos(a) * 6, 0, std::sin(a) * 6});
        }
    }
};

void BM_Step(benchmark::State& state) {
    Arena arena;
    int step = 0;
    size_t events = 0;
    for (auto _ : state) {
        arena.Drive(step++);
        events += arena.world.Step(kDt).size();
    }
    // The division is by the steps run in this call, so the figure does not depend on how many
    // iterations the library picks.
    state.counters["events/step"] = benchmark::Counter(static_cast<double>(events) / step);
}
BENCHMARK(BM_Step)->Unit(benchmark::kMicrosecond);

// Per-step latency distribution over 2000 steps.
void BM_StepLatency(benchmark::State& state) {
    std::vector<double> us;
    for (auto _ : state) {
        state.PauseTiming();
        Arena arena;
        // Samples start afresh in each iteration, so the percentiles describe the 2000 steps of
        // the last one.
        us.clear();
        state.ResumeTiming();
        for (int s = 0; s < 2000; ++s) {
            arena.Drive(s);
            // The clock starts after Drive, so a sample holds the step alone.
            auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(arena.world.Step(kDt).size());
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
    }
    std::sort(us.begin(), us.end());
    // With 2000 sorted samples, the median is at index 1000 and p99 at index 1980.
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["max_us"] = us.back();
}
BENCHMARK(BM_StepLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Raycast(benchmark::State& state) {
    Arena arena;
    int i = 0;
    size_t hits = 0;
    for (auto _ : state) {
        // One degree further per iteration, so the cost is averaged over all directions. The ray
        // drops 0.05 per horizontal unit from height 1 and would reach the ground about 20 units
        // out, short of the walls.
        float a = static_cast<float>(i++ % 360) * kDeg2Rad;
        auto hit = arena.world.Raycast({0, 1, 0}, {std::cos(a), -0.05f, std::sin(a)}, 100);
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_ratio"] = benchmark::Counter(static_cast<double>(hits) / i);
}
BENCHMARK(BM_Raycast);

void BM_RaycastAll(benchmark::State& state) {
    Arena arena;
    int i = 0;
    for (auto _ : state) {
        float a = static_cast<float>(i++ % 360) * kDeg2Rad;
        // A level ray at height 1 does not end on the ground as the one above does, so it can run
        // on to the walls.
        benchmark::DoNotOptimize(arena.world.RaycastAll({0, 1, 0}, {std::cos(a), 0, std::sin(a)},
                                                        100, kAllLayers, true));
    }
}
BENCHMARK(BM_RaycastAll);

void BM_OverlapSphere(benchmark::State& state) {
    Arena arena;
    for (auto _ : state) {
        // The sphere is centred one unit from the plane of the box stacks at z = 5, while the
        // fighters at z = -3 are out of its reach.
        benchmark::DoNotOptimize(arena.world.OverlapSphere({0, 0.5f, 4}, 4));
    }
}
BENCHMARK(BM_OverlapSphere);

}  // namespace
}  // namespace vantrel::physics

BENCHMARK_MAIN();
