// The six arenas, "Map1" to "Map6": ground, edge walls with their barriers, props, spawn points,
// teleport points, cameras, entry portals, the match manager and the heads-up display. Ground,
// walls and props are static solid boxes; the barriers are trigger volumes just inside the walls.

#include <cmath>

#include "content/arena_hud.h"
#include "content/builder_util.h"
#include "content/training_ground.h"
#include "content/content.h"
#include "engine/net/network_identity.h"
#include "combat/fracture_manager.h"
#include "engine/physics_system.h"
#include "fighter/touch_buttons.h"
#include "fighter/tp_camera_controller.h"
#include "fighter/wall_barrier.h"
#include "match/mobile_game_manager.h"

namespace vantrel::content {

namespace {

using S = ShapeRenderer::Shape;

struct ArenaStyle {
    Color ground;
    Color wall;
    Color prop;
    int propLayout;  // which of the prop arrangements
};

const ArenaStyle kStyles[6] = {
    {{0.35f, 0.55f, 0.30f, 1}, {0.45f, 0.40f, 0.35f, 1}, {0.60f, 0.45f, 0.25f, 1}, 0},  // training grounds
    {{0.80f, 0.72f, 0.50f, 1}, {0.65f, 0.55f, 0.40f, 1}, {0.55f, 0.35f, 0.20f, 1}, 1},  // desert
    {{0.85f, 0.90f, 0.95f, 1}, {0.60f, 0.70f, 0.80f, 1}, {0.50f, 0.65f, 0.85f, 1}, 2},  // ice
    {{0.30f, 0.30f, 0.32f, 1}, {0.20f, 0.20f, 0.22f, 1}, {0.70f, 0.25f, 0.15f, 1}, 3},  // forge
    {{0.25f, 0.45f, 0.25f, 1}, {0.30f, 0.25f, 0.20f, 1}, {0.20f, 0.55f, 0.20f, 1}, 1},  // forest
    {{0.40f, 0.35f, 0.50f, 1}, {0.30f, 0.25f, 0.40f, 1}, {0.65f, 0.55f, 0.80f, 1}, 2},  // temple
};

constexpr float kHalf = 30;  // the arena floor is 60 × 60 units
constexpr float kBarrierDepth = 1;  // how far the wall barrier reaches in from a wall

/// A static solid box matching the object's drawn box.
void Solid(GameObject* g, Vec3 size) { g->AddComponent<BoxCollider>()->size = size; }

void BuildGeometry(World& w, const ArenaStyle& style, game::MatchHud& hud) {
    GameObject* ground = Shape(w, "Ground", nullptr, S::Box, {0, -0.5f, 0}, {2 * kHalf, 1, 2 * kHalf}, style.ground);
    ground->SetTag("Ground");
    Solid(ground, {2 * kHalf, 1, 2 * kHalf});
    const struct {
        const char* name;
        Vec3 pos, size;
    } walls[] = {
        {"Wall North", {0, 2, kHalf + 0.5f}, {2 * kHalf + 2, 4, 1}},
        {"Wall South", {0, 2, -kHalf - 0.5f}, {2 * kHalf + 2, 4, 1}},
        {"Wall East", {kHalf + 0.5f, 2, 0}, {1, 4, 2 * kHalf}},
        {"Wall West", {-kHalf - 0.5f, 2, 0}, {1, 4, 2 * kHalf}},
    };
    for (auto& wall : walls) {
        GameObject* g = Shape(w, wall.name, nullptr, S::Box, wall.pos, wall.size, style.wall);
        g->SetTag("Wall");
        Solid(g, wall.size);
        // The barrier lies along the wall's inner face, as long as the floor's side.
        bool alongX = wall.size.x > wall.size.z;
        Vec3 inward = alongX ? Vec3{0, 0, wall.pos.z > 0 ? -1.0f : 1.0f} : Vec3{wall.pos.x > 0 ? -1.0f : 1.0f, 0, 0};
        Vec3 face = wall.pos + inward * 0.5f;
        GameObject* b = Point(w, std::string(wall.name) + " Barrier", face + inward * (kBarrierDepth / 2));
        auto* volume = b->AddComponent<BoxCollider>();
        volume->size = alongX ? Vec3{2 * kHalf, wall.size.y, kBarrierDepth} : Vec3{kBarrierDepth, wall.size.y, 2 * kHalf};
        volume->isTrigger = true;
        b->AddComponent<game::WallBarrier>();
    }
    // Props: pillars and crates the fighters move around; breakable ones break later in combat.
    std::vector<Vec3> props;
    switch (style.propLayout) {
        case 0: props = {{-8, 0, 0}, {8, 0, 0}, {0, 0, 8}, {0, 0, -8}}; break;
        case 1: props = {{-12, 0, -6}, {12, 0, 6}, {-6, 0, 12}, {6, 0, -12}, {0, 0, 0}}; break;
        case 2:
            for (int i = 0; i < 6; ++i) {
                float a = static_cast<float>(i) * kPi / 3;
                props.push_back({std::cos(a) * 14, 0, std::sin(a) * 14});
            }
            break;
        default: props = {{-10, 0, -10}, {10, 0, -10}, {-10, 0, 10}, {10, 0, 10}}; break;
    }
    int n = 0;
    for (Vec3 p : props) {
        GameObject* g = Shape(w, "Prop " + std::to_string(++n), nullptr, S::Box, p + Vec3{0, 1, 0}, {2, 2, 2}, style.prop);
        g->SetTag("Prop");
        Solid(g, {2, 2, 2});
        hud.arenaProps.push_back(g);
    }
    // Vases by the walls that a thrown weapon breaks.
    const Vec3 vases[] = {{-18, 0, 7}, {18, 0, -7}, {7, 0, -21}, {-7, 0, 21}};
    n = 0;
    for (Vec3 p : vases) {
        GameObject* prop = Point(w, "Vase " + std::to_string(++n), p + Vec3{0, 0.6f, 0});
        prop->AddComponent<BoxCollider>()->size = {0.8f, 1.2f, 0.8f};
        auto* fracture = prop->AddComponent<game::FractureManager>();
        fracture->vase = Shape(w, "Intact", prop, S::Cylinder, {}, {0.8f, 1.2f, 0.8f}, Color{0.75f, 0.45f, 0.3f, 1});
        fracture->fracturedVase = w.CreateObject("Broken", prop);
        for (int k = 0; k < 4; ++k)
            Shape(w, "Shard", fracture->fracturedVase, S::Box,
                  {0.25f * static_cast<float>(k % 2) - 0.12f, -0.5f, 0.25f * static_cast<float>(k / 2) - 0.12f},
                  {0.3f, 0.2f, 0.3f}, Color{0.7f, 0.42f, 0.28f, 1});
        fracture->fracturedVase->SetActive(false);
        fracture->breakSound = prop->AddComponent<AudioSource>();
        fracture->breakSound->clip = "vase breaks";
    }
    const Vec3 telepoints[] = {{-20, 0, -20}, {20, 0, 20}, {-20, 0, 20}, {20, 0, -20}};
    n = 0;
    for (Vec3 p : telepoints) {
        GameObject* g = Shape(w, "Telepoint " + std::to_string(++n), nullptr, S::Cylinder, p + Vec3{0, 0.02f, 0},
                              {1.5f, 0.04f, 1.5f}, Color{0.3f, 0.8f, 1.0f, 1});
        g->SetTag("telepoints");
    }
}

GameObject* Camera3(World& w, const std::string& name, Vec3 pos, Vec3 euler, bool active, int depth = 0) {
    GameObject* g = w.CreateObject(name);
    g->transform().SetPosition(pos);
    g->transform().SetRotation(Quat::Euler(euler));
    g->AddComponent<Camera>()->depth = depth;
    g->SetActive(active);
    return g;
}

void BuildArena(World& w, const std::string& scene, const ArenaStyle& style) {
    GameObject* managerObj = w.CreateObject("GameManager");
    auto* id = managerObj->AddComponent<net::NetworkIdentity>();
    id->viewId = kGameManagerViewId;
    auto* gm = managerObj->AddComponent<game::MobileGameManager>();
    gm->playerTemplates.assign(kHeroNames.begin(), kHeroNames.end());

    BuildGeometry(w, style, gm->hud);
    gm->AttackerSpawnPoint = Point(w, "AttackerSpawnPoint", {0, 0, -15});
    gm->DefenderSpawnPoint = Point(w, "DefenderSpawnPoint", {0, 0, 12});
    gm->testSpawnPos = Point(w, "TestSpawnPoint", {0, 0, -5});
    // Flat marks on the floor where the fighters appear (drawn only; nothing collides with them).
    const struct {
        GameObject* point;
        Color colour;
    } marks[] = {{gm->AttackerSpawnPoint, {0.9f, 0.25f, 0.2f, 0.6f}},
                 {gm->DefenderSpawnPoint, {0.2f, 0.45f, 0.95f, 0.6f}},
                 {gm->testSpawnPos, {0.9f, 0.9f, 0.9f, 0.4f}}};
    for (auto& m : marks) {
        auto* r = m.point->AddComponent<ShapeRenderer>();
        r->shape = S::Cylinder;
        r->size = {2, 0.02f, 2};
        r->center = {0, 0.01f, 0};
        r->color = m.colour;
    }

    // Cameras: the player's third-person camera ("TPCamera" with the scene camera "Camera"),
    // the spectator camera high above, and the entry shots.
    GameObject* tp = w.CreateObject("TPCamera");
    tp->transform().SetPosition({0, 4, -22});
    tp->AddComponent<game::TPCameraController>();
    tp->AddComponent<CameraShake>();
    GameObject* cam = w.CreateObject("Camera", tp);
    // The lens sits above and behind the follow point, looking slightly down, so the own
    // fighter stands in the lower part of the view instead of covering it.
    cam->transform().SetLocalPosition({0, 1.1f, -2.2f});
    cam->transform().SetLocalRotation(Quat::Euler(14, 0, 0));
    cam->AddComponent<Camera>()->depth = 1;
    gm->PlayerCamera = tp;
    tp->SetActive(false);
    gm->spectatorCam = Camera3(w, "SpectatorCamera", {0, 40, -30}, {50, 0, 0}, false, 2);
    gm->hud.attackerEntryCam = Camera3(w, "AttackerEntryCam", {0, 3, -24}, {5, 0, 0}, false, 3);
    gm->hud.defenderEntryCam = Camera3(w, "DefenderEntryCam", {0, 3, 22}, {5, 180, 0}, false, 3);
    gm->hud.commonEntryCam = Camera3(w, "EntryCam", {0, 25, -40}, {30, 0, 0}, true, 0);
    // The entry portals: a doorway of light standing on the spot where a fighter arrives, two
    // posts and a lintel. The fighter in it is seen from the entry camera behind and from its
    // own close-up in front; a see-through slab around it would veil its face for the whole
    // close-up (and cost a software renderer a blended layer over nearly the whole view).
    auto portal = [&](const std::string& name, Vec3 at, Color colour) {
        GameObject* p = Point(w, name, at);
        Shape(w, "PostLeft", p, S::Cylinder, {-1.2f, 1.5f, 0}, {0.3f, 3, 0.3f}, colour);
        Shape(w, "PostRight", p, S::Cylinder, {1.2f, 1.5f, 0}, {0.3f, 3, 0.3f}, colour);
        Shape(w, "Lintel", p, S::Box, {0, 3.1f, 0}, {2.7f, 0.3f, 0.3f}, colour);
        p->SetActive(false);
        return p;
    };
    gm->hud.portal1 = portal("Portal1", {0, 0, -15}, Color{1, 0.45f, 0.1f, 1});
    gm->hud.portal2 = portal("Portal2", {0, 0, 12}, Color{0.2f, 0.5f, 1, 1});

    auto sound = [&](const std::string& name, const std::string& clip) {
        auto* a = w.CreateObject(name)->AddComponent<AudioSource>();
        a->clip = clip;
        return a;
    };
    gm->hud.entrySound = sound("MatchEntrySound", "match entry");
    gm->hud.portalExitSound = sound("PortalExitSound", "portal exit");
    gm->hud.music = {sound("Music 1", "arena music 1"), sound("Music 2", "arena music 2")};
    for (auto* m : gm->hud.music) {
        m->loop = true;
        m->group = SoundGroup::Music;
    }

    BuildHud(w, *gm);
    if (scene == "Map1") BuildTrainingGround(w, *gm);
}

}  // namespace

void AddArenas(ContentRegistry& registry, const Tuning&) {
    for (int i = 0; i < 6; ++i) {
        std::string scene = "Map" + std::to_string(i + 1);
        ArenaStyle style = kStyles[i];
        registry.AddScene(scene, [scene, style](World& w) { BuildArena(w, scene, style); });
    }
}

}  // namespace vantrel::content
