/*
 * Builds and reads rotations and blends angles, vectors and quaternions over time. LookRotation
 * turns two directions into a unit quaternion, and EulerAngles reads one back as wrapped degrees.
 * The smoothing functions keep no state here: the caller holds the velocity and passes the same
 * variable each step. Angle smoothing first moves the target to the nearest equivalent turn, then
 * uses the plain spring.
 */
#include "engine/math.h"

namespace vantrel {

// A forward of almost zero length gives the identity. `up` need not be perpendicular to it,
// because the up axis is rebuilt from the other two.
Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.Normalized();
    if (f.SqrLength() < 1e-12f) return Identity();
    Vec3 r = Cross(up, f);
    if (r.SqrLength() < 1e-12f) {
        // Looking straight up or down: pick any right axis.
        r = Cross(Vec3::Forward(), f);
        // Still zero when both `up` and forward lie along z; x is perpendicular to that.
        if (r.SqrLength() < 1e-12f) r = Vec3::Right();
    }
    r = r.Normalized();
    Vec3 u = Cross(f, r);
    // Columns r, u, f form the rotation matrix.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quat q;
    // Each branch divides by a component known to be large, so `s` stays away from zero. Facing
    // (0, 0, -1) gives the diagonal -1, 1, -1 and trace -1, so the m11 branch runs with s = 4 and
    // yields (0, 1, 0, 0), a half turn about y.
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

static float Wrap360(float deg) {
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    // A tiny negative angle plus 360 can round to exactly 360, which must become 0.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Vec3 Quat::EulerAngles() const {
    // Inverse of yaw * pitch * roll: read pitch from the forward axis' height.
    Vec3 f = Forward();
    Vec3 u = Up();
    // Rounding can push f.y just past 1, where asin would return NaN.
    float pitch = std::asin(mathf::Clamp(-f.y, -1.0f, 1.0f));
    float yaw, roll;
    if (std::fabs(f.y) < 0.9999f) {
        yaw = std::atan2(f.x, f.z);
        Vec3 r = Right();
        // Both heights carry the same cos(pitch) factor, which cancels in atan2.
        roll = std::atan2(r.y, u.y);
    } else {
        // Gimbal lock: fold roll into yaw.
        Vec3 r = Right();
        yaw = std::atan2(-r.z, r.x);
        roll = 0;
    }
    return {Wrap360(pitch * kRad2Deg), Wrap360(yaw * kRad2Deg), Wrap360(roll * kRad2Deg)};
}

Quat Slerp(Quat a, Quat b, float t) {
    t = mathf::Clamp01(t);
    float d = QuatDot(a, b);
    // q and -q are the same rotation; flipping one takes the shorter way round.
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Nearly equal rotations make sin(th) almost zero, so blend linearly instead of dividing by
    // it.
    if (d > 0.9995f) {
        Quat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
               a.w + (b.w - a.w) * t};
        return q.Normalized();
    }
    float th = std::acos(d);
    float s = std::sin(th);
    float wa = std::sin((1 - t) * th) / s;
    float wb = std::sin(t * th) / s;
    return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
        .Normalized();
}

// Turns the direction and blends the length separately: (2, 0, 0) to (0, 4, 0) at t = 0.5 points
// at 45 degrees with length 3. Parallel or exactly opposite inputs define no turning plane, so a's
// direction is kept.
Vec3 SlerpVec(Vec3 a, Vec3 b, float t) {
    t = mathf::Clamp01(t);
    float la = a.Length(), lb = b.Length();
    if (la < 1e-6f || lb < 1e-6f) return Lerp(a, b, t);
    Vec3 na = a / la, nb = b / lb;
    float d = mathf::Clamp(Dot(na, nb), -1.0f, 1.0f);
    float th = std::acos(d) * t;
    Vec3 rel = (nb - na * d);
    Vec3 dir = rel.SqrLength() < 1e-12f ? na : na * std::cos(th) + rel.Normalized() * std::sin(th);
    return dir * (la + (lb - la) * t);
}

namespace mathf {

// From 350 to 10, fmod gives -340 and adding 360 gives 20.
float DeltaAngle(float a, float b) {
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x) with a polynomial, which stays stable for large steps.
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float original = target;
    float maxChange = maxSpeed * smoothTime;
    change = Clamp(change, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // True when the step reached or passed the real target: snap to it and stop.
    if ((original - current > 0.0f) == (out > original)) {
        out = original;
        velocity = dt > 0 ? (out - original) / dt : 0;
    }
    return out;
}

float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt,
                      float maxSpeed) {
    // From 350 to 10 the target becomes 370, so results may leave [0, 360).
    target = current + DeltaAngle(current, target);
    return SmoothDamp(current, target, velocity, smoothTime, dt, maxSpeed);
}

Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float dt) {
    return {SmoothDamp(current.x, target.x, velocity.x, smoothTime, dt),
            SmoothDamp(current.y, target.y, velocity.y, smoothTime, dt),
            SmoothDamp(current.z, target.z, velocity.z, smoothTime, dt)};
}

Vec3 SmoothDampAngles(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float dt) {
    return {SmoothDampAngle(current.x, target.x, velocity.x, smoothTime, dt),
            SmoothDampAngle(current.y, target.y, velocity.y, smoothTime, dt),
            SmoothDampAngle(current.z, target.z, velocity.z, smoothTime, dt)};
}

}  // namespace mathf
}  // namespace vantrel
