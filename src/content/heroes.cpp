// The twelve hero templates, in hero-index order. Each is a networked fighter: identity,
// animator, physics body, health, movement, object sync, and the body parts, ground sensor,
// effect objects, health bar, back weapons and the cameras.

#include "content/builder_util.h"
#include "content/content.h"
#include "content/hero_animator.h"
#include "content/hero_arsenal.h"
#include "content/hero_combat.h"
#include "content/hero_defense.h"
#include "content/hero_look.h"
#include "engine/animator_component.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "fighter/fighter_sync.h"
#include "fighter/ground_trigger.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/weapon_holder.h"

namespace vantrel::content {

namespace {

// Builds one hero under a single root and returns that root. The parts are made first and kept in
// locals, because the controller and stats added near the end are wired to them by pointer;
// combat, defense and arsenal come last and work on the nearly finished hero.
GameObject* BuildHero(World& w, const std::string& name, Color colour) {
    using S = ShapeRenderer::Shape;
    GameObject* root = w.CreateObject(name);
    root->SetTag("Player");
    root->AddComponent<net::NetworkIdentity>();
    auto* anim = root->AddComponent<AnimatorComponent>();
    anim->SetController(HeroAnimator());
    // The body: simulated on the owner only (its controller switches it on), rotation locked.
    auto* capsule = root->AddComponent<CapsuleCollider>();
    // The centre lies at half the height (0.9 of 1.8), so the body stands on the root's origin and
    // placing the root on a floor puts the feet there.
    capsule->radius = 0.35f;
    capsule->height = 1.8f;
    capsule->center = {0, 0.9f, 0};
    auto* body = root->AddComponent<Rigidbody>();
    // Until the controller switches the body on, neither gravity nor forces move it, so a copy on
    // another player's machine stays where it is put.
    body->useGravity = false;
    body->isKinematic = true;
    body->constraints = Lock::Rotation;
    // The camera follows the first child, at chest height.
    GameObject* focus = Point(w, "CameraFocus", {0, 1.2f, 0}, root);
    (void)focus;
    // These children have to come after CameraFocus: one created ahead of it would become the
    // first child and take over the camera.
    GameObject* torso = Shape(w, "Body", root, S::Capsule, look::kTorsoAt, look::kTorsoSize, colour);
    GameObject* head = Shape(w, "Head", root, S::Sphere, look::kHeadAt, look::kHeadSize, look::Head(colour));
    GameObject* nose = Shape(w, "Face", root, S::Box, look::kFaceAt, look::kFaceSize, Color::Black());

    // Effect objects: the chain of a freeze, the shield, the teleport sparks and the entry close-up.
    GameObject* chain = Shape(w, "ChainLock", root, S::Cylinder, {0, 0.9f, 0}, {0.9f, 1.2f, 0.9f},
                              Color{0.55f, 0.55f, 0.6f, 0.8f});
    chain->SetActive(false);
    GameObject* shield = Shape(w, "Shield", root, S::Sphere, {0, 1, 0}, {2.2f, 2.2f, 2.2f}, Color{0.3f, 0.6f, 1, 0.35f});
    auto* shieldVolume = shield->AddComponent<SphereCollider>();
    // Half of the drawn sphere's 2.2 diameter, so the volume ends where the visible shield does.
    // Resize both together.
    shieldVolume->radius = 1.1f;
    shieldVolume->isTrigger = true;
    shield->SetActive(false);
    GameObject* sparks = Point(w, "TeleportFX", {0, 1, 0}, root);
    auto* teleportFx = sparks->AddComponent<ParticleSystem>();
    teleportFx->duration = 0.3f;
    GameObject* closeUp = w.CreateObject("BodyCam", root);
    // Stands 1.8 in front of the face, which looks along +z, and is turned half round to look back
    // at it. ScoreCam below is the same view from 3 away.
    closeUp->transform().SetLocalPosition({0, 1.6f, 1.8f});
    closeUp->transform().SetLocalRotation(Quat::Euler(10, 180, 0));
    closeUp->AddComponent<Camera>()->depth = 4;
    closeUp->SetActive(false);

    GameObject* barRoot = w.CreateObject("HealthUI", root);
    // The head ends at 1.95 + 0.45 / 2 = 2.175, so the bar floats about 0.3 above it.
    barRoot->transform().SetLocalPosition({0, 2.5f, 0});
    auto* canvas = barRoot->AddComponent<Canvas>();
    canvas->renderMode = Canvas::Mode::WorldSpace;
    canvas->rect.size = {1.2f, 0.15f};
    GameObject* barObj = w.CreateObject("HealthBar", barRoot);
    auto* bar = barObj->AddComponent<Image>();
    bar->color = Color{0.1f, 0.9f, 0.2f, 1};
    bar->rect.size = {1.2f, 0.15f};

    GameObject* back = w.CreateObject("BackWeapons", root);
    // The torso reaches 0.25 behind its centre, so at -0.4 the thin blades hang clear of the back.
    back->transform().SetLocalPosition({0, 1.3f, -0.4f});
    auto* holder = back->AddComponent<game::WeaponHolder>();
    Color steel{0.75f, 0.75f, 0.8f, 1};
    holder->Sword = Shape(w, "Sword", back, S::Box, {0.1f, 0, 0}, {0.08f, 1.0f, 0.05f}, steel);
    holder->Axe = Shape(w, "Axe", back, S::Box, {-0.1f, 0, 0}, {0.3f, 0.8f, 0.05f}, steel);
    holder->Hammer = Shape(w, "Hammer", back, S::Box, {0, 0.1f, 0}, {0.35f, 0.9f, 0.2f}, steel);
    holder->Gun = Shape(w, "Gun", back, S::Box, {0, -0.1f, 0}, {0.12f, 0.2f, 0.6f}, Color{0.2f, 0.2f, 0.2f, 1});
    holder->Dagger[0] = Shape(w, "Dagger1", back, S::Box, {0.2f, -0.2f, 0}, {0.05f, 0.35f, 0.03f}, steel);
    holder->Dagger[1] = Shape(w, "Dagger2", back, S::Box, {-0.2f, -0.2f, 0}, {0.05f, 0.35f, 0.03f}, steel);
    // Comes after the last slot is filled, since the holder can only hide weapons it already
    // points to.
    holder->HideAll();

    GameObject* scoreCam = w.CreateObject("ScoreCam", root);
    scoreCam->transform().SetLocalPosition({0, 1.6f, 3});
    scoreCam->transform().SetLocalRotation(Quat::Euler(10, 180, 0));
    scoreCam->AddComponent<Camera>()->depth = 5;
    scoreCam->SetActive(false);

    // The ground sensor reaches a little below the feet.
    GameObject* ground = Point(w, "GroundChecker", {0, 0, 0}, root);
    auto* sensor = ground->AddComponent<BoxCollider>();
    // Centred on the root's origin, the box spans y from -0.1 to 0.1, so it overlaps the floor a
    // hero stands on.
    sensor->size = {0.5f, 0.2f, 0.5f};
    sensor->isTrigger = true;
    ground->AddComponent<game::GroundTrigger>();

    auto* pc = root->AddComponent<game::PlayerController>();
    pc->anim = anim;
    pc->rd = body;
    pc->GroundChecker = ground;
    pc->bodyMesh = {torso, head, nose};
    pc->bodyCam = closeUp;
    pc->VFXLock = chain;
    pc->sheildCollider = shield;
    pc->teleportFX = teleportFx;
    pc->trail = root->AddComponent<MotionTrail>();
    root->AddComponent<game::FighterSync>();
    auto* stats = root->AddComponent<game::PlayerStats>();
    stats->damageAnim = anim;
    // Stats and controller point at each other; the other half of the link is set below, once the
    // stats are complete.
    stats->playerCon = pc;
    stats->backWeapons = holder;
    stats->healthUI = canvas;
    stats->healthBar = bar;
    stats->ScoreCam = scoreCam;
    // Gives each clip a child object with its own source, so a looping sound does not occupy the
    // source of another.
    auto sound = [&](const std::string& clip) {
        GameObject* g = w.CreateObject("Sound " + clip, root);
        auto* a = g->AddComponent<AudioSource>();
        a->clip = clip;
        return a;
    };
    stats->DamageSFX = {sound("hit"), sound("heavy hit"), sound("hit spare")};
    stats->GameOver = sound("game over");
    stats->MatchStart = sound("match start");
    stats->playerFall = sound("fall");
    stats->DaggerSpin = sound("dagger spin");
    stats->DaggerSpin->loop = true;
    // These three lists hold clip names only; no source is created for them here.
    stats->FightSFX = {"fight 1", "fight 2", "fight 3"};
    stats->SwingSFX = {"swing 1", "swing 2", "swing 3"};
    stats->ThrowSFX = {"throw 1", "throw 2"};
    pc->playerStat = stats;
    HeroCombatParts combat = FitCombat(w, root, back, colour);
    // The limbs must join bodyMesh before the next call, which copies the listed parts for the
    // cloak; otherwise the cloaked body would lack them.
    pc->bodyMesh.insert(pc->bodyMesh.end(), combat.limbs.begin(), combat.limbs.end());
    FitHeroDefense(w, root, pc->bodyMesh);
    FitArsenal(w, root);
    return root;
}

}  // namespace

// Registers one factory per hero and builds nothing yet. The loop index picks both name and
// colour, so the tuning's colours must follow the order of kHeroNames.
void AddHeroes(ContentRegistry& registry, const Tuning& tuning) {
    for (std::size_t i = 0; i < kHeroNames.size(); ++i) {
        const Color colour = look::HeroColour(tuning.heroColours, i);
        std::string name = kHeroNames[i];
        // Name and colour are captured by value: both locals end with this loop pass, while the
        // factory runs later.
        registry.AddTemplate(name, [name, colour](World& w) { return BuildHero(w, name, colour); });
    }
}

}  // namespace vantrel::content
