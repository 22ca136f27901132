#include "engine/scene_components.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel {

void Camera::ViewportPointToRay(Vec2 viewport, float aspect, Vec3& origin, Vec3& direction) const {
    float h = std::tan(fieldOfView * 0.5f * kDeg2Rad);
    float x = (viewport.x * 2 - 1) * h * aspect;
    float y = (viewport.y * 2 - 1) * h;
    origin = transform().position();
    direction = (transform().rotation() * Vec3{x, y, 1}).Normalized();
}

void AudioSource::Play() {
    SoundOutput* out = world().Service<SoundOutput>();
    // A source plays one clip at a time: a new play restarts it.
    if (out && voice_) out->Stop(voice_);
    voice_ = out ? out->Play(clip, volume, loop, group) : 0;
    playing_ = true;
    startedAt_ = world().time().time;
    ++playCount;
}

void AudioSource::PlayOneShot(const std::string& oneShotClip) {
    if (SoundOutput* out = world().Service<SoundOutput>()) out->Play(oneShotClip, volume, false, group);
    oneShots.push_back(oneShotClip);
    if (oneShots.size() > 64) oneShots.erase(oneShots.begin());
    ++playCount;
}

void AudioSource::Stop() {
    if (voice_)
        if (SoundOutput* out = world().Service<SoundOutput>()) out->Stop(voice_);
    voice_ = 0;
    playing_ = false;
}

bool AudioSource::isPlaying() const {
    if (!playing_) return false;
    return loop || world().time().time < startedAt_ + clipLength;
}

void ParticleSystem::Play() {
    playing_ = true;
    startedAt_ = world().time().time;
    ++playCount;
}

void ParticleSystem::Stop() { playing_ = false; }

bool ParticleSystem::isPlaying() const {
    if (!playing_) return false;
    return loop || world().time().time < startedAt_ + duration;
}

void CameraShake::Shake(float amp, float freq, float duration, float delay) {
    amplitude = amp;
    frequency = freq;
    startsAt_ = world().time().time + delay;
    endsAt_ = startsAt_ + duration;
    ++shakeCount;
}

bool CameraShake::shaking() const {
    double t = world().time().time;
    return t >= startsAt_ && t < endsAt_;
}

}  // namespace vantrel
