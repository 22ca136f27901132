#include "engine/scene_components.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/physics_system.h"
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
    // A system given particles after it stepped as a purely visual one steps again.
    if (emitCount > 0) ResumeFixedUpdate();
    playing_ = true;
    startedAt_ = world().time().time;
    ++playCount;
    emitted_ = 0;
}

void ParticleSystem::Stop() {
    playing_ = false;
    emitted_ = emitCount;  // nothing more comes out; live particles run their course
}

void ParticleSystem::OnDisable() {
    particles_.clear();
    emitted_ = emitCount;
}

void ParticleSystem::Emit(int index) {
    Particle p;
    float k = static_cast<float>(index);
    Vec3 local = emitOffsetStep * k;
    if (emitRingRadius > 0) {
        float a = 2 * kPi * k / static_cast<float>(emitCount);
        local = Vec3{std::sin(a), 0, std::cos(a)} * emitRingRadius;
    }
    p.position = transform().TransformPoint(local);
    p.velocity = transform().rotation() * emitVelocity;
    particles_.push_back(p);
}

void ParticleSystem::ReportContact(GameObject& other) {
    ++contactsReported;
    GameObject& self = gameObject();
    // The system's components hear what was touched; the touched object's hear who touched it.
    std::vector<Component*> mine, theirs;
    mine.reserve(self.components().size());
    for (auto& c : self.components()) mine.push_back(c.get());
    if (&other != &self) {
        theirs.reserve(other.components().size());
        for (auto& c : other.components()) theirs.push_back(c.get());
    }
    for (Component* c : mine) c->OnParticleCollision(other);
    for (Component* c : theirs) c->OnParticleCollision(self);
}

void ParticleSystem::FixedUpdate() {
    // Purely visual: nothing to move on any step (most effects in a scene are).
    if (emitCount <= 0) {
        SkipFixedUpdate();
        return;
    }
    float dt = world().time().fixedDeltaTime;
    if (startedAt_ >= 0 && emitted_ < emitCount) {
        double since = world().time().time - startedAt_;
        while (emitted_ < emitCount && since + 1e-6 >= emitted_ * static_cast<double>(emitDelayStep)) Emit(emitted_++);
    }
    if (particles_.empty()) return;
    auto* physics = world().GetSystem<PhysicsSystem>();
    // Moved first (in place, the expired ones dropped), then all asked at once: a stream of
    // bullets costs one broadphase look.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.position = p.position + p.velocity * dt;
        p.age += dt;
        if (p.age <= particleLifetime) particles_[kept++] = p;
    }
    particles_.resize(kept);
    std::vector<GameObject*> touched;
    centers_.clear();
    for (const Particle& p : particles_) centers_.push_back(p.position);
    overlaps_.clear();
    if (physics && !particles_.empty()) physics->OverlapSpheres(centers_, particleRadius, overlaps_);
    std::size_t k = 0;
    kept = 0;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        GameObject* hit = nullptr;
        for (; k < overlaps_.size() && overlaps_[k].first == i; ++k) {
            Collider* c = overlaps_[k].second;
            if (hit || c->isTrigger) continue;
            Rigidbody* rb = c->attachedRigidbody();
            GameObject* owner = rb ? &rb->gameObject() : &c->gameObject();
            if (owner->CompareTag("Ground") || !owner->activeInHierarchy()) continue;
            hit = owner;
        }
        if (hit) touched.push_back(hit);
        else if (kept++ != i) particles_[kept - 1] = particles_[i];
    }
    particles_.resize(kept);
    // Reported after the sweep: a handler may stop or move this system.
    for (GameObject* g : touched)
        if (world().IsAlive(g)) ReportContact(*g);
}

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
