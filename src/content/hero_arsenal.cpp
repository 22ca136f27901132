#include "content/hero_arsenal.h"

#include "combat/attack_collision.h"
#include "combat/attack_controller.h"
#include "combat/grenade.h"
#include "combat/shooter_weapon.h"
#include "combat/throw_dagger.h"
#include "combat/throw_weapon.h"
#include "content/builder_util.h"
#include "engine/animator_component.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "fighter/player_stats.h"
#include "fighter/weapon_holder.h"

namespace vantrel::content {

namespace {
using S = ShapeRenderer::Shape;
constexpr Color kSteel{0.8f, 0.8f, 0.86f, 1};
constexpr Color kBulletColour{1, 0.85f, 0.25f, 1};
constexpr Color kBeamColour{1, 0.15f, 0.2f, 0.85f};
constexpr float kBulletSpeed = 30;  // m/s
constexpr float kBulletLife = 1.2f;

AudioSource* Sound(World& w, GameObject* root, const std::string& clip) {
    auto* a = w.CreateObject("Sound " + clip, root)->AddComponent<AudioSource>();
    a->clip = clip;
    return a;
}
// Bullets: moving particles straight ahead, each hurting the Defender it meets.
void MakeBullets(GameObject* g) {
    auto* p = g->AddComponent<ParticleSystem>();
    p->duration = kBulletLife;
    p->emitCount = 1;
    p->emitVelocity = {0, 0, kBulletSpeed};
    p->particleLifetime = kBulletLife;
    p->particleRadius = 0.15f;
    p->particleSize = {0.08f, 0.08f, 0.3f};
    p->particleColor = kBulletColour;
    auto* rule = g->AddComponent<game::AttackCollision>();
    rule->shotType = 1;
    rule->blowName = "the gun";
}
}  // namespace

void FitArsenal(World& w, GameObject* root) {
    auto* anim = root->GetComponent<AnimatorComponent>();
    auto* attack = root->GetComponent<game::AttackController>();
    auto* stats = root->GetComponent<game::PlayerStats>();
    auto* thrower = root->GetComponent<game::ThrowWeapon>();
    Transform* throwPoint = thrower ? thrower->spawnPoint : nullptr;
    if (!throwPoint) throwPoint = &Point(w, "ThrowPoint", {0.4f, 1.5f, 0.9f}, root)->transform();

    auto* daggers = root->AddComponent<game::ThrowDagger>();
    daggers->anim = anim;
    daggers->attackCon = attack;
    daggers->playerStats = stats;
    daggers->spawnPoint = &Point(w, "DaggerPoint", {0.35f, 1.45f, 0.9f}, root)->transform();
    daggers->throwGrunt = Sound(w, root, "dagger grunt");
    daggers->throwSound = Sound(w, root, "dagger throw");
    // Hand weapons leave a trail of their striking part as they swing: ghosts of that shape
    // where it was on the fighter, so a run with the weapon held still leaves none.
    auto addTrail = [&](const std::string& name, GameObject* part, std::vector<GameObject*>& trails) {
        if (!part) return;
        auto* trail = w.CreateObject(name, part)->AddComponent<MotionTrail>();
        trail->trailOn = true;
        trail->ghostOf = part->GetComponent<ShapeRenderer>();
        trail->relativeTo = &root->transform();
        trails.push_back(&trail->gameObject());
    };
    // Each hand dagger's blade, as it swings, whirls and throws.
    if (attack && attack->handWeapon)
        for (GameObject* blade : attack->handWeapon->Dagger) addTrail("Dagger Trail", blade, daggers->weaponTrails);
    // The axe's blade and the hammer's head; their thrower hides the trails while a throw is on.
    if (attack && attack->handWeapon && thrower) {
        addTrail("Axe Trail", attack->handWeapon->Axe, thrower->weaponTrails);
        if (GameObject* hammer = attack->handWeapon->Hammer)
            addTrail("Hammer Trail", hammer->FindChild("Hammer Head"), thrower->weaponTrails);
    }

    // The muzzle: ahead of the chest, clear of the fighter's own body.
    auto* gun = root->AddComponent<game::ShooterWeapon>();
    gun->attackCon = attack;
    gun->FirePoint = Point(w, "FirePoint", {0.3f, 1.4f, 0.85f}, root);
    GameObject* barrel = Point(w, "Bullets", {}, gun->FirePoint);
    MakeBullets(barrel);
    gun->bulletEmitter = barrel->GetComponent<ParticleSystem>();

    auto* launcher = root->AddComponent<game::GrenadeLaunch>();
    launcher->anim = anim;
    launcher->spawnPoint = throwPoint;
    launcher->handGrenade = Shape(w, "HandGrenade", root, S::Sphere, {-0.3f, 1.0f, 0.15f}, {0.2f, 0.2f, 0.2f},
                                  Color{0.25f, 0.4f, 0.2f, 1});
}

void AddArsenalTemplates(ContentRegistry& registry) {
    registry.AddTemplate("FlyingDagger", [](World& w) {
        GameObject* g = Shape(w, "FlyingDagger", nullptr, S::Box, {}, {0.05f, 0.05f, 0.45f}, kSteel);
        g->SetTag("ThrowObject");
        auto* rb = g->AddComponent<Rigidbody>();
        rb->mass = 1;
        rb->useGravity = false;
        auto* edge = g->AddComponent<BoxCollider>();
        edge->isTrigger = true;
        edge->size = {0.35f, 0.35f, 0.7f};
        g->AddComponent<game::DaggerShootDamage>();
        g->AddComponent<MotionTrail>()->trailOn = true;
        return g;
    });
    registry.AddTemplate("Bullet", [](World& w) {
        GameObject* g = w.CreateObject("Bullet");
        MakeBullets(g);
        g->AddComponent<game::TimedEffect>()->lifetime = kBulletLife + 0.1f;
        return g;
    });
    registry.AddTemplate("LaserBeam", [](World& w) {
        GameObject* g = w.CreateObject("LaserBeam");
        // The line lies along the beam's forward axis.
        GameObject* line = Shape(w, "Line", g, S::Cylinder, {}, {0.07f, 1, 0.07f}, kBeamColour);
        line->transform().SetLocalRotation(Quat::Euler(90, 0, 0));
        auto* laser = g->AddComponent<game::LaserFire>();
        laser->Laser = line->GetComponent<ShapeRenderer>();
        GameObject* impact = Shape(w, "Impact", g, S::Sphere, {}, {0.35f, 0.35f, 0.35f}, Color{1, 0.5f, 0.3f, 0.7f});
        laser->HitEffect = impact->AddComponent<ParticleSystem>();
        laser->HitEffect->duration = 0.2f;
        // The glow of the burn where the beam meets something: in the beam's own colour (left
        // white, it showed as a grey disc on the floor wherever the beam burned it).
        laser->HitEffect->particleColor = Color{1, 0.35f, 0.15f, 1};
        auto* rule = g->AddComponent<game::AttackCollision>();
        rule->shotType = 1;
        rule->blowName = "the laser beam";
        return g;
    });
    registry.AddTemplate("Grenade", [](World& w) {
        GameObject* g = Shape(w, "Grenade", nullptr, S::Sphere, {}, {0.3f, 0.3f, 0.3f}, Color{0.25f, 0.4f, 0.2f, 1});
        g->AddComponent<net::NetworkIdentity>();
        auto* rb = g->AddComponent<Rigidbody>();
        rb->mass = 10;
        rb->drag = 0.1f;
        g->AddComponent<SphereCollider>()->radius = 0.15f;
        g->AddComponent<AudioSource>();
        g->AddComponent<game::GrenadeMechanism>();
        return g;
    });
    registry.AddTemplate("Blast", [](World& w) {
        GameObject* g = Shape(w, "Blast", nullptr, S::Sphere, {}, {1, 1, 1}, Color{1, 0.55f, 0.15f, 0.8f});
        auto* life = g->AddComponent<game::TimedEffect>();
        life->lifetime = 0.8f;
        life->grow = true;
        life->startSize = {1, 1, 1};
        life->endSize = {20, 20, 20};
        return g;
    });
}

}  // namespace vantrel::content
