#pragma once
// Plain scene pieces: shapes to draw, cameras, sound sources, particle systems, camera shake and
// motion trails. All are real state that tests read without a window.

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/sound_output.h"
#include "engine/ui.h"

namespace vantrel {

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

private:
    double startedAt_ = -1;
    bool playing_ = false;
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
};

}  // namespace vantrel
