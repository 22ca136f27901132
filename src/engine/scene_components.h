#pragma once
// Plain scene pieces: shapes to draw, cameras, sound sources, particle systems, camera shake and
// motion trails. All are real state that tests read without a window.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/sound_output.h"
#include "engine/ui.h"

namespace vantrel {

class Collider;

/// What the window draws for an object: a simple shape with a colour.
class ShapeRenderer : public Component {
public:
    enum class Shape { Box, Sphere, Capsule, Cylinder, Plane };
    Shape shape = Shape::Box;
    Vec3 size{1, 1, 1};  // full extents in local units
    Vec3 center{};
    Color color = Color::White();
};

class Camera : public Component {
public:
    float fieldOfView = 60;  // vertical, degrees
    float nearClip = 0.1f, farClip = 500;
    int depth = 0;
    /// Ray through a viewport point (0..1 each), in world space: origin and unit direction.
    void ViewportPointToRay(Vec2 viewport, float aspect, Vec3& origin, Vec3& direction) const;
};

/// A sound source. Clips are names; a clip's length is given where known (default 1 s). When the
/// World has a SoundOutput (the window's mixer) every play is heard there.
class AudioSource : public Component {
public:
    std::string clip;
    float clipLength = 1;
    bool loop = false;
    float volume = 1;
    SoundGroup group = SoundGroup::Effects;
    void Play();
    void PlayOneShot(const std::string& oneShotClip);
    void Stop();
    bool isPlaying() const;
    int playCount = 0;
    std::vector<std::string> oneShots;  // clips played once, newest last

    void OnDisable() override { Stop(); }
    void OnDestroy() override { Stop(); }

private:
    double startedAt_ = -1;
    bool playing_ = false;
    std::uint64_t voice_ = 0;
};

class ParticleSystem : public Component {
public:
    float duration = 1;
    bool loop = false;
    void Play();
    void Stop();
    bool isPlaying() const;
    int playCount = 0;

    /// Moving particles that touch things (ground spikes, bullets). Each Play emits
    /// `emitCount` of them, the k-th `k * emitDelayStep` seconds after the play, at the system's
    /// position plus `k * emitOffsetStep` (local axes), moving at `emitVelocity` (local axes, m/s)
    /// for `particleLifetime` seconds. On each fixed step a live particle that overlaps a solid
    /// collider (ground excluded) reports `OnParticleCollision(other)` to the components of this
    /// system's object and of the other object, then dies. 0 particles: a purely visual effect
    /// (a count set later takes effect from the next Play).
    struct Particle {
        Vec3 position{};
        Vec3 velocity{};
        float age = 0;
    };
    int emitCount = 0;
    Vec3 emitOffsetStep{};
    /// When > 0, particles come out on a ring of this radius round the system (local x-z plane)
    /// instead of along `emitOffsetStep`.
    float emitRingRadius = 0;
    Vec3 emitVelocity{};
    float emitDelayStep = 0;
    float particleLifetime = 0.5f;
    float particleRadius = 0.2f;  // metres
    Vec3 particleSize{0.2f, 0.2f, 0.2f};
    Color particleColor = Color::White();
    /// Live particles, world space (drawn by the window).
    const std::vector<Particle>& particles() const { return particles_; }
    int contactsReported = 0;

    void FixedUpdate() override;
    void OnDisable() override;

private:
    void Emit(int index);
    void ReportContact(GameObject& other);

    double startedAt_ = -1;
    bool playing_ = false;
    int emitted_ = 0;
    std::vector<Particle> particles_;
    std::vector<Vec3> centers_;                                 // reused by FixedUpdate
    std::vector<std::pair<std::uint32_t, Collider*>> overlaps_;  // reused by FixedUpdate
};

/// Shakes the camera it sits on: amplitude in units, frequency in shakes per second.
class CameraShake : public Component {
public:
    void Shake(float amplitude, float frequency, float duration, float delay = 0);
    bool shaking() const;
    float amplitude = 0, frequency = 0;
    int shakeCount = 0;

private:
    double endsAt_ = -1, startsAt_ = -1;
};

/// A motion trail behind a moving object, switched on and off.
class MotionTrail : public Component {
public:
    bool trailOn = false;
    /// The shape the trail leaves copies of, where that shape has been (a blade's trail on
    /// its own object under the blade). Null: this object's own shape, or a fighter's body.
    const ShapeRenderer* ghostOf = nullptr;
    /// The path is kept relative to this transform (the wielder of a hand weapon), so only
    /// the swing leaves a trail, not the wielder's run. Null: kept in the world.
    const Transform* relativeTo = nullptr;
};

}  // namespace vantrel
