#include "client/window/effect_art.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::client::window {

namespace {
using S = ShapeRenderer::Shape;
constexpr Color kTrailColour{0.4f, 0.85f, 1.0f, 0.35f};
constexpr Color kSparkColour{0.75f, 0.5f, 1.0f, 0.55f};
}  // namespace

std::vector<EffectShape> EffectArt::Collect(World& world) {
    std::vector<EffectShape> out;
    double now = world.time().time;

    // Motion trails: ghosts of the shape along its last poses, fading with age. A fighter
    // leaves ghosts of its body; a thrown thing or a blade ghosts of its own shape.
    std::unordered_map<std::uint64_t, Path> kept;
    for (MotionTrail* trail : world.FindObjectsOfType<MotionTrail>()) {
        if (!trail->trailOn || !trail->isActiveAndEnabled()) continue;
        GameObject& obj = trail->gameObject();
        const ShapeRenderer* shape = trail->ghostOf ? trail->ghostOf : obj.GetComponent<ShapeRenderer>();
        const Transform& moving = trail->ghostOf ? trail->ghostOf->transform() : obj.transform();
        const Transform* frame = trail->relativeTo;
        // Poses are kept in the trail's frame and drawn from it as it is now.
        auto toFrame = [&](Vec3 p, Quat r) {
            return frame ? Sample{frame->InverseTransformPoint(p), frame->rotation().Conjugate() * r} : Sample{p, r};
        };
        auto fromFrame = [&](const Sample& s) {
            return frame ? Sample{frame->TransformPoint(s.position), frame->rotation() * s.rotation} : s;
        };
        Sample current = toFrame(moving.position(), moving.rotation());
        auto found = paths_.find(obj.id());
        Path path = found != paths_.end() ? found->second : Path{};
        if (path.lastSample < 0 || now - path.lastSample >= kTrailStep || now < path.lastSample) {
            path.points.push_front(current);
            while (path.points.size() > static_cast<std::size_t>(kTrailGhosts) + 1) path.points.pop_back();
            path.lastSample = now;
        }
        for (std::size_t i = 1; i < path.points.size(); ++i) {
            const Sample& was = path.points[i];
            bool turned = std::fabs(QuatDot(was.rotation, current.rotation)) < kStillCosine;
            if ((was.position - current.position).Length() < kStillDistance && !turned) continue;
            Sample at = fromFrame(path.points[i]);
            float fade = 1.0f - static_cast<float>(i) / static_cast<float>(kTrailGhosts + 1);
            Color c = kTrailColour;
            c.a *= fade;
            if (shape)
                out.push_back({shape->shape, at.position + at.rotation * shape->center, at.rotation,
                               shape->size * (0.5f + 0.5f * fade), c});
            else
                out.push_back({S::Capsule, at.position + Vec3{0, 0.9f, 0}, at.rotation,
                               {0.6f * fade + 0.2f, 1.7f, 0.6f * fade + 0.2f}, c});
        }
        kept[obj.id()] = std::move(path);
    }
    paths_ = std::move(kept);

    // Teleport blink: a bright, quickly swelling sphere of sparks while the effect plays.
    for (ParticleSystem* p : world.FindObjectsOfType<ParticleSystem>()) {
        if (!p->isActiveAndEnabled() || !p->isPlaying()) continue;
        if (p->gameObject().name() != "TeleportFX") continue;
        float pulse = 0.5f + 0.5f * static_cast<float>(std::sin(now * 40.0));
        float r = 1.2f + 0.8f * pulse;
        out.push_back({S::Sphere, p->transform().position(), Quat::Identity(), {r, r * 1.4f, r}, kSparkColour});
    }

    // Particles that fly and touch (ground spikes, the spikes of a cast) where they are, and a
    // short glow where a blow lands or an aura plays.
    for (ParticleSystem* p : world.FindObjectsOfType<ParticleSystem>()) {
        for (const ParticleSystem::Particle& part : p->particles())
            out.push_back({S::Box, part.position + Vec3{0, p->particleSize.y * 0.5f, 0}, p->transform().rotation(),
                           p->particleSize, p->particleColor});
        if (p->emitCount > 0 || !p->isActiveAndEnabled() || !p->isPlaying()) continue;
        if (p->gameObject().name() == "TeleportFX") continue;
        Color c = p->particleColor;
        c.a = 0.35f;
        float r = p->duration < 0.5f ? 0.45f : 1.4f;
        out.push_back({S::Sphere, p->transform().position(), Quat::Identity(), {r, r, r}, c});
    }
    return out;
}

}  // namespace vantrel::client::window
