#include "content/hero_defense.h"

#include "combat/defender_controller.h"
#include "combat/invisibility_cloak.h"
#include "content/builder_util.h"
#include "engine/animator_component.h"

namespace vantrel::content {

namespace {
// The cloak's see-through copy: a pale, mostly transparent version of each body part.
constexpr float kCloakAlpha = 0.3f;
}  // namespace

void FitHeroDefense(World& w, GameObject* hero, const std::vector<GameObject*>& body) {
    auto* cloak = hero->AddComponent<game::Invisibility_Cloak>();
    cloak->characterGeometry = body;
    for (GameObject* part : body) {
        auto* r = part->GetComponent<ShapeRenderer>();
        if (!r) continue;
        Color c{0.6f + 0.4f * r->color.r, 0.7f + 0.3f * r->color.g, 1, kCloakAlpha};
        // The see-through copy hangs where the part does, so it moves with a limb too.
        Transform* parent = part->transform().parent();
        GameObject* copy = Shape(w, part->name() + " Cloaked", parent ? &parent->gameObject() : hero, r->shape,
                                 part->transform().localPosition(), r->size, c);
        copy->transform().SetLocalRotation(part->transform().localRotation());
        copy->GetComponent<ShapeRenderer>()->center = r->center;
        copy->SetActive(false);
        cloak->characterCloaked.push_back(copy);
    }
    GameObject* sound = w.CreateObject("Sound cloak", hero);
    cloak->cloakAudio = sound->AddComponent<AudioSource>();
    cloak->cloakAudio->clip = "cloak";

    auto* defense = hero->AddComponent<game::DefenderController>();
    defense->anim = hero->GetComponent<AnimatorComponent>();
    // Powerless: a dark ring round the feet for the 25 s the power is blocked.
    defense->VFXPowerless = Shape(w, "VFXPowerless", hero, ShapeRenderer::Shape::Cylinder, {0, 0.05f, 0},
                                  {1.4f, 0.05f, 1.4f}, Color{0.35f, 0.1f, 0.45f, 0.7f});
    defense->VFXPowerless->SetActive(false);
}

}  // namespace vantrel::content
