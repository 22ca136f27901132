// The six arenas, "Map1" to "Map6": ground, edge walls with their barriers, props, spawn points,
// teleport points, cameras, entry portals, the match manager and the heads-up display. Ground,
// walls and props are static solid boxes; the barriers are trigger volumes just inside the walls.

#include <cmath>

#include "content/builder_util.h"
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

GameObject* Panel(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 offset, Vec2 size,
                  Color colour, bool active) {
    auto* img = Widget<Image>(w, name, parent, anchor, offset, size);
    img->color = colour;
    img->gameObject().SetActive(active);
    return &img->gameObject();
}

template <class B>
B* TouchButton(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 offset) {
    auto* button = Widget<Button>(w, name, parent, anchor, offset, {90, 90});
    auto* img = button->gameObject().AddComponent<Image>();
    img->rect = button->rect;
    img->color = Color{1, 1, 1, 0.35f};
    Label(w, name + " Label", &button->gameObject(), {0.5f, 0.5f}, {0, 0}, name, 14, {90, 20});
    return button->gameObject().AddComponent<B>();
}

void BuildHud(World& w, game::MobileGameManager& gm) {
    auto& hud = gm.hud;
    GameObject* canvasObj = w.CreateObject("HUD");
    hud.canvas = canvasObj->AddComponent<Canvas>();
    hud.canvas->rect.anchor = {0, 0};
    hud.canvas->rect.size = {1280, 720};
    GameObject* c = canvasObj;

    hud.readyPanel = Panel(w, "ReadyPanel", c, {0.5f, 0.6f}, {0, 0}, {260, 120}, Color{0, 0, 0, 0.5f}, false);
    hud.readyText = Label(w, "ReadyText", hud.readyPanel, {0.5f, 0.5f}, {0, 0}, "10", 48, {200, 60});
    hud.timerText = Label(w, "TimerText", c, {0.5f, 0.97f}, {0, 0}, "00:00", 28, {120, 36});
    hud.roleText = Label(w, "RoleText", c, {0.5f, 0.91f}, {0, 0}, "", 20);
    hud.attackerName = Label(w, "AttackerName", c, {0.08f, 0.95f}, {0, 0}, "", 16, {180, 24});
    hud.attackerAvatar = Widget<Image>(w, "AttackerAvatar", c, {0.03f, 0.95f}, {0, 0}, {48, 48});
    for (int i = 0; i < 8; ++i) {
        GameObject* slot = Panel(w, "DefenderSlot " + std::to_string(i), c, {0.91f, 0.95f - 0.07f * i}, {0, 0},
                                 {200, 44}, Color{0, 0, 0, 0.3f}, false);
        hud.defenderSlots.push_back(slot);
        hud.defenderNames.push_back(Label(w, "DefenderName", slot, {0.6f, 0.5f}, {0, 0}, "", 14, {140, 20}));
        hud.defenderAvatars.push_back(Widget<Image>(w, "DefenderAvatar", slot, {0.12f, 0.5f}, {0, 0}, {36, 36}));
    }
    GameObject* healthBack = Panel(w, "HealthBack", c, {0.2f, 0.06f}, {0, 0}, {300, 20}, Color{0.2f, 0, 0, 0.7f}, true);
    hud.healthBar = Widget<Image>(w, "HealthFill", healthBack, {0.5f, 0.5f}, {0, 0}, {300, 20});
    hud.healthBar->color = Color{0.1f, 0.9f, 0.2f, 1};
    hud.damageFlash = Panel(w, "DamageFlash", c, {0.5f, 0.5f}, {0, 0}, {1280, 720}, Color{1, 0, 0, 0.25f}, false);
    GameObject* rechargeBack = Panel(w, "RechargeBack", c, {0.8f, 0.06f}, {0, 0}, {200, 14}, Color{0, 0, 0.3f, 0.7f}, true);
    gm.rechargebar = Widget<Image>(w, "RechargeFill", rechargeBack, {0.5f, 0.5f}, {0, 0}, {200, 14});
    gm.rechargebar->color = Color{0.3f, 0.6f, 1, 1};

    // Stick and camera drag area.
    auto* stick = Widget<Joystick>(w, "Fixed Joystick", c, {0.12f, 0.22f}, {0, 0}, {180, 180});
    stick->gameObject().AddComponent<Image>()->color = Color{1, 1, 1, 0.2f};
    Widget<TouchField>(w, "TouchField", c, {0.6f, 0.5f}, {0, 0}, {700, 500});

    hud.attackControlPanel = w.CreateObject("AttackControls", c);
    hud.attackControlPanel->SetActive(false);
    hud.defenseControlPanel = w.CreateObject("DefenseControls", c);
    hud.defenseControlPanel->SetActive(false);
    GameObject* a = hud.attackControlPanel;
    GameObject* d = hud.defenseControlPanel;
    hud.attackerJump = TouchButton<game::FixedButton>(w, "Jump", a, {0.93f, 0.15f}, {0, 0});
    hud.attackerJump->CType = "jump";
    hud.attackerRoll = TouchButton<game::FixedButton>(w, "Roll", a, {0.85f, 0.08f}, {0, 0});
    hud.attackerRoll->CType = "roll";
    const char* attackNames[] = {"Fist", "Kick", "Fire", "Attack", "Power", "Switch"};
    const Vec2 attackPos[] = {{0.85f, 0.25f}, {0.77f, 0.15f}, {0.77f, 0.32f}, {0.93f, 0.32f}, {0.93f, 0.45f}, {0.85f, 0.42f}};
    for (int i = 0; i < 6; ++i)
        hud.attackerButtons.push_back(TouchButton<game::AttackFixedButton>(w, attackNames[i], a, attackPos[i], {0, 0}));
    // The switch button draws or sheathes; the attack button arms and then releases the special.
    if (auto* b = hud.attackerButtons[5]->gameObject().GetComponent<Button>()) {
        game::AttackFixedButton* sw = hud.attackerButtons[5];
        b->onDown.push_back([sw] { sw->SwitchMode(); });
    }
    if (auto* b = hud.attackerButtons[3]->gameObject().GetComponent<Button>()) {
        game::AttackFixedButton* at = hud.attackerButtons[3];
        b->onDown.push_back([at] { at->AttackButton(); });
    }
    // The crosshair the special attack hides while its marker shows the aim.
    Label(w, "Aim", c, {0.5f, 0.55f}, {0, 0}, "+", 28, {40, 40});
    // Practice rooms: what each attack button does with the weapon in hand.
    GameObject* practice = w.CreateObject("PracticeLabels", a);
    practice->SetActive(false);
    gm.SliceIndicator = Label(w, "SliceIndicator", practice, {0.85f, 0.31f}, {0, 0}, "punch", 14, {110, 18});
    gm.KickIndicator = Label(w, "KickIndicator", practice, {0.77f, 0.21f}, {0, 0}, "kick", 14, {110, 18});
    gm.MiniIndicator = Label(w, "MiniIndicator", practice, {0.85f, 0.02f}, {0, 0}, "roll", 14, {110, 18});
    gm.UltimateCastIndicator = Label(w, "UltimateCastIndicator", practice, {0.93f, 0.38f}, {0, 0}, "", 14, {110, 18});
    gm.UltimateAttackIndicator = Label(w, "UltimateAttackIndicator", practice, {0.5f, 0.62f}, {0, 0}, "", 16, {260, 20});
    hud.trainingPanels.push_back(practice);
    gm.attackCounter = Label(w, "AttackCounter", a, {0.93f, 0.52f}, {0, 0}, "0", 16, {60, 20});
    hud.defenderJump = TouchButton<game::FixedButton>(w, "Jump", d, {0.93f, 0.15f}, {0, 0});
    hud.defenderJump->CType = "jump";
    hud.defenderRoll = TouchButton<game::FixedButton>(w, "Roll", d, {0.85f, 0.08f}, {0, 0});
    hud.defenderRoll->CType = "roll";
    hud.defenseButtons.push_back(TouchButton<game::DefenseFixedButton>(w, "Power", d, {0.85f, 0.25f}, {0, 0}));
    gm.defenseCounter = Label(w, "DefenseCounter", d, {0.85f, 0.33f}, {0, 0}, "0", 16, {60, 20});

    // Spectator view, quit and loading.
    gm.waitPanel = Panel(w, "WaitPanel", c, {0.5f, 0.8f}, {0, 0}, {400, 40}, Color{0, 0, 0, 0.5f}, false);
    Label(w, "WaitText", gm.waitPanel, {0.5f, 0.5f}, {0, 0}, "Wait for the next round", 18);
    gm.QuitPanel = Panel(w, "QuitPanel", c, {0.5f, 0.5f}, {0, 0}, {360, 180}, Color{0, 0, 0, 0.8f}, false);
    gm.loading_screen = Panel(w, "LoadingScreen", c, {0.5f, 0.5f}, {0, 0}, {1280, 720}, Color{0, 0, 0, 1}, false);

    // The result panel.
    gm.ScorePanel = Panel(w, "ScorePanel", c, {0.5f, 0.5f}, {0, 0}, {900, 560}, Color{0.05f, 0.05f, 0.1f, 0.85f}, false);
    gm.PlayerRole = Label(w, "PlayerRole", gm.ScorePanel, {0.5f, 0.92f}, {0, 0}, "", 26, {500, 36});
    for (int i = 0; i < 8; ++i) {
        game::PlayerBoard b;
        b.board = Panel(w, "PlayerBoard " + std::to_string(i), gm.ScorePanel, {0.25f + 0.5f * (i % 2), 0.75f - 0.15f * (i / 2)},
                        {0, 0}, {400, 70}, Color{1, 1, 1, 0.1f}, false);
        b.ScoreAvatar = Widget<Image>(w, "ScoreAvatar", b.board, {0.1f, 0.5f}, {0, 0}, {56, 56});
        b.PlayerName = Label(w, "PlayerName", b.board, {0.45f, 0.7f}, {0, 0}, "", 18, {220, 24});
        b.PlayerWinScore = Label(w, "PlayerWinScore", b.board, {0.4f, 0.3f}, {0, 0}, "", 16, {120, 22});
        b.PlayerLostScore = Label(w, "PlayerLostScore", b.board, {0.75f, 0.3f}, {0, 0}, "", 16, {120, 22});
        gm.PlayerBoards.push_back(b);
    }
    gm.PlayerReward = Label(w, "PlayerReward", gm.ScorePanel, {0.5f, 0.12f}, {0, 0}, "", 22, {400, 30});
    gm.PlayerReward->gameObject().SetActive(false);
    gm.DoneBT = &Widget<Button>(w, "DoneBT", gm.ScorePanel, {0.85f, 0.06f}, {0, 0}, {120, 44})->gameObject();
    gm.DoneBT->SetActive(false);
    gm.FB_Share_BT = &Widget<Button>(w, "FB_Share_BT", gm.ScorePanel, {0.15f, 0.06f}, {0, 0}, {120, 44})->gameObject();
    gm.FB_Share_BT->SetActive(false);
    gm.WA_Share_BT = &Widget<Button>(w, "WA_Share_BT", gm.ScorePanel, {0.32f, 0.06f}, {0, 0}, {120, 44})->gameObject();
    gm.WA_Share_BT->SetActive(false);

    for (int i = 0; i < 8; ++i) hud.avatarSprites.push_back("avatar_" + std::to_string(i));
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
    gm->hud.portal1 = Shape(w, "Portal1", nullptr, S::Cylinder, {0, 1.5f, -15}, {2.5f, 3, 0.3f}, Color{1, 0.4f, 0.1f, 0.8f});
    gm->hud.portal1->SetActive(false);
    gm->hud.portal2 = Shape(w, "Portal2", nullptr, S::Cylinder, {0, 1.5f, 12}, {2.5f, 3, 0.3f}, Color{0.2f, 0.5f, 1, 0.8f});
    gm->hud.portal2->SetActive(false);

    auto sound = [&](const std::string& name, const std::string& clip) {
        auto* a = w.CreateObject(name)->AddComponent<AudioSource>();
        a->clip = clip;
        return a;
    };
    gm->hud.entrySound = sound("MatchEntrySound", "match entry");
    gm->hud.portalExitSound = sound("PortalExitSound", "portal exit");
    gm->hud.music = {sound("Music 1", "arena music 1"), sound("Music 2", "arena music 2")};
    for (auto* m : gm->hud.music) m->loop = true;

    if (scene == "Map1") {
        // Training instructions and arrows, shown only in practice.
        for (int i = 0; i < 3; ++i)
            gm->hud.trainingPanels.push_back(Point(w, "TrainingPanel " + std::to_string(i), {0, 0, 0}));
        for (int i = 0; i < 2; ++i)
            gm->hud.trainingArrows.push_back(Shape(w, "TrainingArrow " + std::to_string(i), nullptr, S::Box,
                                                   {i == 0 ? -4.0f : 4.0f, 2.5f, 0}, {0.3f, 0.3f, 1.2f},
                                                   Color{1, 0.9f, 0.1f, 1}));
    }
    BuildHud(w, *gm);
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
