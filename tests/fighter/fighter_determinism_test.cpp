#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "solo_arena.h"

namespace vantrel::game {
namespace {

using testing::SoloArena;

// FNV-1a over the bytes of the values that make up a fighter's state.
struct Hasher {
    std::uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void Add(float v) { Bytes(&v, sizeof v); }
    void Add(bool v) { Bytes(&v, sizeof v); }
    void Add(Vec3 v) { Add(v.x), Add(v.y), Add(v.z); }
    void Add(Quat q) { Add(q.x), Add(q.y), Add(q.z), Add(q.w); }
    void Add(const std::string& s) { Bytes(s.data(), s.size()); }
};

// A scripted player: walks, runs a curve, rolls, jumps standing and running, runs into a prop
// and a wall, over 20 s of frames.
std::uint64_t ScriptedRun() {
    SoloArena a({3, 0, -4});
    Hasher hash;
    for (int frame = 0; frame < 1000; ++frame) {
        int second = frame / 50;
        float t = static_cast<float>(frame) * SoloArena::kFrame;
        switch (second) {
            case 0: case 1: a.stick->SetInput(0, 0.5f); break;
            case 2: case 3: case 4: a.stick->SetInput(std::sin(t), 1); break;
            case 5: a.stick->SetInput(0, 0); break;
            case 6: case 7: a.stick->SetInput(-1, 0.2f); break;
            case 8: case 9: case 10: case 11: a.stick->SetInput(1, 1); break;
            default: a.stick->SetInput(std::cos(t * 0.7f), std::sin(t * 0.3f)); break;
        }
        a.Press(a.roll(), frame % 170 < 5);
        a.Press(a.jump(), frame % 230 > 200 && frame % 230 < 204);
        a.Step();
        hash.Add(a.body().position());
        hash.Add(a.body().rotation());
        hash.Add(a.velocity());
        hash.Add(a.pc->MoveSpeed);
        hash.Add(a.pc->gravityMultiplier);
        hash.Add(a.pc->isGrounded());
        hash.Add(a.pc->RollOnce);
        hash.Add(a.pc->Force_Applied);
        hash.Add(a.anim().CurrentState(0));
    }
    std::uint64_t physics = PhysicsSystem::Of(*a.w).physicsWorld().StateHash();
    hash.Bytes(&physics, sizeof physics);
    return hash.h;
}

TEST(PlayerControllerDeterminism, AScriptedRunEndsInTheRecordedStateHash) {
    std::uint64_t first = ScriptedRun();
    EXPECT_EQ(first, ScriptedRun());
    // Recorded from this build (heroes with limbs and hit volumes); a change here means movement,
    // physics or the animator changed.
    EXPECT_EQ(first, 7195427687708965387ull) << "state hash " << first;
}

}  // namespace
}  // namespace vantrel::game
