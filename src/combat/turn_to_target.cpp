/*
 * Turns a fighter level toward a point over several frames, holding the caller's `busy` flag up
 * from the first step to the last.
 */
#include "combat/turn_to_target.h"

#include "engine/transform.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
// Normalised linear blend of two rotations along the shorter way.
Quat Nlerp(Quat a, Quat b, float t) {
    t = mathf::Clamp01(t);
    // A quaternion and its negative are the same rotation; flipping one keeps the blend from going
    // the long way round.
    if (QuatDot(a, b) < 0) b = Quat{-b.x, -b.y, -b.z, -b.w};
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .Normalized();
}
}  // namespace

Sequence TurnToTarget(World& world, Transform& fighter, bool& busy, float seconds, Vec3 point,
                      std::function<bool()> blendWhile) {
    busy = true;
    Vec3 from = fighter.position();
    Vec3 flat{point.x - from.x, 0, point.z - from.z};
    // A point straight above or below gives no heading, so nothing turns and `busy` falls at once.
    if (flat.SqrLength() > 1e-8f) {
        Quat goal = Quat::LookRotation(flat);
        float remaining = seconds;
        while (true) {
            float dt = world.time().deltaTime;
            // At 60 frames a second each step covers a third of the remaining turn; from 0.05 s
            // per frame the clamp finishes it in one.
            if (!blendWhile || blendWhile()) fighter.SetRotation(Nlerp(fighter.rotation(), goal, dt * 20));
            remaining -= dt;
            if (remaining <= 0 || fighter.rotation() == goal) break;
            co_await NextFrame{};
        }
    }
    busy = false;
}

}  // namespace vantrel::game
