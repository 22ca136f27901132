#include "content/training_ground.h"

#include "combat/test_object.h"
#include "content/builder_util.h"
#include "engine/physics_system.h"
#include "match/mobile_game_manager.h"

namespace vantrel::content {

namespace {
using S = ShapeRenderer::Shape;

struct PickUp {
    const char* kind;
    S shape;
    Vec3 size;
    Color colour;
};
// Weapons in steel and wood tones, powers in the colours their effects show.
constexpr PickUp kWeapons[] = {
    {"sword", S::Box, {0.12f, 1.1f, 0.05f}, {0.8f, 0.8f, 0.86f, 1}},
    {"axe", S::Box, {0.4f, 0.8f, 0.08f}, {0.75f, 0.7f, 0.65f, 1}},
    {"hammer", S::Box, {0.45f, 0.35f, 0.35f}, {0.55f, 0.45f, 0.35f, 1}},
    {"dagger", S::Box, {0.08f, 0.5f, 0.04f}, {0.9f, 0.9f, 0.95f, 1}},
    {"gun", S::Box, {0.15f, 0.25f, 0.6f}, {0.2f, 0.2f, 0.22f, 1}},
};
constexpr PickUp kPowers[] = {
    {"invisibility", S::Sphere, {0.6f, 0.6f, 0.6f}, {0.75f, 0.85f, 1, 0.35f}},
    {"speed", S::Capsule, {0.3f, 0.8f, 0.3f}, {0.4f, 0.85f, 1, 1}},
    {"shield", S::Sphere, {0.7f, 0.7f, 0.7f}, {0.3f, 0.6f, 1, 0.6f}},
    {"teleport", S::Cylinder, {0.6f, 0.1f, 0.6f}, {0.75f, 0.5f, 1, 1}},
    {"highjump", S::Box, {0.5f, 0.15f, 0.5f}, {0.3f, 0.9f, 0.4f, 1}},
};

GameObject* MakePickUp(World& w, game::MobileGameManager& gm, const PickUp& p, Vec3 at) {
    GameObject* root = Shape(w, std::string("PickUp ") + p.kind, nullptr, S::Cylinder, at + Vec3{0, 0.15f, 0},
                             {1.2f, 0.3f, 1.2f}, Color{0.95f, 0.85f, 0.3f, 1});
    GameObject* item = Shape(w, "Item", root, p.shape, {0, 1.0f, 0}, p.size, p.colour);
    (void)item;
    // The floating sign over the item, always turned to the viewer.
    GameObject* title = Shape(w, "Title", root, S::Box, {0, 2.0f, 0}, {1.0f, 0.3f, 0.04f}, Color{1, 1, 1, 0.85f});
    auto* volume = root->AddComponent<BoxCollider>();
    volume->isTrigger = true;
    volume->size = {1.4f, 2.2f, 1.4f};
    volume->center = {0, 1.0f, 0};
    auto* t = root->AddComponent<game::TestObject>();
    t->objectType = p.kind;
    t->title = title;
    if (gm.hud.attackerButtons.size() > 4) t->attackweapon = gm.hud.attackerButtons[4];
    root->SetActive(false);
    gm.hud.trainingObjects.push_back(root);
    return root;
}
}  // namespace

void BuildTrainingGround(World& w, game::MobileGameManager& gm) {
    // The pick-ups stand in two rows of five, weapons left of the practice spawn, powers right.
    Vec3 spawn = gm.testSpawnPos ? gm.testSpawnPos->transform().position() : Vec3{0, 0, -5};
    for (int i = 0; i < 5; ++i) {
        float z = spawn.z + 4 + 3.0f * static_cast<float>(i);
        MakePickUp(w, gm, kWeapons[i], {spawn.x - 6, 0, z});
        MakePickUp(w, gm, kPowers[i], {spawn.x + 6, 0, z});
    }
    // Arrows over the two rows.
    for (int side : {-1, 1}) {
        GameObject* arrow = Shape(w, side < 0 ? "TrainingArrow Weapons" : "TrainingArrow Powers", nullptr, S::Box,
                                  {spawn.x + 6.0f * static_cast<float>(side), 3.2f, spawn.z + 2}, {0.3f, 0.3f, 1.4f},
                                  Color{1, 0.9f, 0.1f, 1});
        Shape(w, "Head", arrow, S::Box, {0, 0, 0.8f}, {0.6f, 0.15f, 0.3f}, Color{1, 0.9f, 0.1f, 1});
        arrow->SetActive(false);
        gm.hud.trainingArrows.push_back(arrow);
    }
    // The instruction panels on the HUD.
    // They belong to the play, under the clock and the role line, and hide with it under a panel.
    GameObject* canvas = gm.hud.playLayer ? gm.hud.playLayer : gm.hud.canvas ? &gm.hud.canvas->gameObject() : nullptr;
    const char* lines[] = {"Walk into a weapon on the left to be the Attacker and try it",
                           "Walk into a power on the right to be a Defender and try it",
                           "Nothing is spent here: the clock gives you 15 minutes"};
    for (int i = 0; i < 3; ++i) {
        GameObject* panel = w.CreateObject("TrainingPanel " + std::to_string(i), canvas);
        Label(w, "Text", panel, {0.5f, 1}, {0, -104.0f - 24.0f * static_cast<float>(i)}, lines[i], 16, {620, 22});
        panel->SetActive(false);
        gm.hud.trainingPanels.push_back(panel);
    }
}

}  // namespace vantrel::content
