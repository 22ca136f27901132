#include "bots/arsenal_tactics.h"

namespace vantrel::bots {

namespace {
constexpr int kDaggers = 3;
constexpr int kGun = 4;
}  // namespace

ArsenalMove ChooseArsenalMove(const ArsenalSituation& s, float roll) {
    using K = ArsenalMove::Kind;
    float d = s.distance;
    bool onTarget = s.aimError < 2.0f;
    if (s.weaponType == kDaggers) {
        // Whirl when the quarry is close; throw from a few steps away.
        if (s.specialReady && d < 3.5f && roll < 0.05f) return {K::Special, 0.1};
        if (!s.throwLocked && d > 2.5f && d < 14 && onTarget && roll < 0.08f) return {K::ThrowDagger, 0.1};
        return {};
    }
    if (s.weaponType == kGun) {
        if (s.firing) return {};
        if (s.specialReady && d > 5 && d < 16 && roll < 0.02f) return {K::Special, 0.1};
        if (d < 22 && onTarget) {
            // Mostly bursts of bullets, now and then the beam.
            if (roll < 0.15f) return {K::Beam, 1.0};
            if (roll < 0.6f) return {K::Fire, 0.5};
        }
        return {};
    }
    return {};
}

}  // namespace vantrel::bots
