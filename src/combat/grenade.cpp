/*
 * Carries a grenade from a throw request to its blast through timed sequences. The launcher's
 * Update consumes the request flag and starts Launch, which waits out the wind-up, creates the
 * object, names its thrower and gives it one impulse. From then on the grenade runs by itself:
 * Start sets its bounce and lights Fuse, and Fuse starts SoundStep and PushStep side by side.
 * PushStep must end last, since it removes the object the other steps run on. Push keeps the body
 * impulse and the damage report apart, because different clients can be responsible for them.
 */
#include "combat/grenade.h"

#include <set>

#include "combat/ultimate_attack.h"
#include "combat/throw_weapon.h"
#include "combat/turn_to_target.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/net/network_session.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_stats.h"

namespace vantrel::game {

namespace {
constexpr double kWindUp = 1.5;
constexpr double kSoundDelay = 0.5;

// A fighter with an empty player name goes by its object name, and a null fighter or one without
// stats becomes "?", so a blow can still be noted after its thrower is gone.
std::string NameOf(GameObject* fighter) {
    auto* s = fighter ? fighter->GetComponent<PlayerStats>() : nullptr;
    if (!s) return "?";
    return s->playerName.empty() ? fighter->name() : s->playerName;
}
}  // namespace

void GrenadeLaunch::Awake() {
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    // The gun's special attack throws through this launcher.
    if (auto* special = gameObject().GetComponent<SpecialAttack>()) special->throwGrenade = [this] { throwBomb = true; };
}

void GrenadeLaunch::Start() {
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    owner_ = !id || id->isMine();
    if (owner_)
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
}

void GrenadeLaunch::Update() {
    if (!owner_) {
        throwBomb = false;
        return;
    }
    if (!AimCam)
        if (GameObject* cam = world().Find("Camera")) AimCam = cam->GetComponent<Camera>();
    if (!throwBomb) return;
    throwBomb = false;
    Vec3 ahead = AimCam ? AimCam->transform().forward() : transform().forward();
    // Flattening keeps the turn level. A camera looking straight down leaves almost no length, and
    // the check below then skips the turn rather than normalising a zero vector.
    ahead.y = 0;
    if (!rotateState && ahead.SqrLength() > 1e-6f)
        StartSequence(TurnToTarget(world(), transform(), rotateState, 0, transform().position() + ahead.Normalized() * 4));
    StartSequence(Launch());
}

Vec3 GrenadeLaunch::AimPoint() const {
    // The aim point the thrower keeps from the camera's centre, whatever is in the hand.
    if (auto* thrower = gameObject().GetComponent<ThrowWeapon>(); thrower && thrower->targetDirection != Vec3{})
        return thrower->targetDirection;
    return transform().position() + transform().forward() * 8;
}

Sequence GrenadeLaunch::Launch() {
    if (anim) anim->SetBool("Grenade", true);
    co_await Seconds{kWindUp};
    if (handGrenade) handGrenade->SetActive(false);
    Vec3 at = spawnPoint ? spawnPoint->position() : transform().position() + Vec3{0, 1.5f, 0};
    Vec3 forward = spawnPoint ? spawnPoint->forward() : transform().forward();
    GameObject* bomb = nullptr;
    auto* session = world().GetSystem<net::NetworkSession>();
    if (session && session->InRoom()) bomb = session->Instantiate(grenade, at, Quat::Identity());
    else bomb = world().Instantiate(grenade, at, Quat::Identity());
    if (bomb) {
        ++grenadesThrown;
        bomb->transform().SetRotation(Quat::LookRotation(forward));
        // Only this client's object gets the pointer; copies elsewhere find the fighter in
        // Thrower().
        if (auto* fuse = bomb->GetComponent<GrenadeMechanism>()) fuse->thrower = &gameObject();
        Vec3 toward = AimPoint() - bomb->transform().position();
        // The impulse grows with distance up to the cap. With the defaults, an aim point 6 units
        // away gives 60, while one 30 units away is cut to 18 and gives 180.
        if (toward.Length() > maxThrow) toward = toward.Normalized() * maxThrow;
        if (auto* rb = bomb->GetComponent<Rigidbody>()) rb->AddForce(toward * range, ForceMode::Impulse);
    } else {
        world().log().Warning("combat", "a grenade is thrown, but no resource '" + grenade + "' exists");
    }
    if (anim) anim->SetBool("Grenade", false);
}

// The grenade --------------------------------------------------------------------------------

void GrenadeMechanism::Start() {
    // A grenade bounces off the floor and the walls before it goes off.
    if (auto* rb = gameObject().GetComponent<Rigidbody>()) {
        auto& physics = PhysicsSystem::Of(world());
        physics.Flush();
        if (auto b = rb->body()) physics.physicsWorld().SetMaterial(b, friction, bounciness);
    }
    StartSequence(Fuse());
}

// The pointer is checked for life because the fighter may be destroyed while the fuse burns.
GameObject* GrenadeMechanism::Thrower() const {
    if (thrower && world().IsAlive(thrower)) return thrower;
    // On other clients the thrower is the fighter owned by the grenade's owner.
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    if (!id) return nullptr;
    for (GameObject* f : world().FindGameObjectsWithTag("Player"))
        if (auto* fid = f->GetComponent<net::NetworkIdentity>(); fid && fid->ownerActor == id->ownerActor) return f;
    return nullptr;
}

// With the defaults the effect appears 3 s after Start, the sound plays at 3.5 s, and the push and
// removal come at 4 s.
Sequence GrenadeMechanism::Fuse() {
    co_await Seconds{delay};
    exploded = true;
    StartSequence(SoundStep());
    StartSequence(PushStep());
    world().Instantiate(explosionEffect, transform().position(), transform().rotation());
}

// kSoundDelay has to stay below explosionTime, or the object is removed before its sound is due.
Sequence GrenadeMechanism::SoundStep() {
    co_await Seconds{kSoundDelay};
    if (auto* audio = gameObject().GetComponent<AudioSource>()) audio->PlayOneShot(explosionSFX);
}

Sequence GrenadeMechanism::PushStep() {
    co_await Seconds{explosionTime};
    Push();
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    auto* session = world().GetSystem<net::NetworkSession>();
    // The owner removes it everywhere; the others remove their own copy once it has pushed.
    if (id && id->isMine() && session && session->InRoom()) session->Destroy(&gameObject());
    else world().Destroy(&gameObject());
}

void GrenadeMechanism::Push() {
    Vec3 at = transform().position();
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    bool reporter = !id || id->isMine();  // the thrower's client reports the damage
    GameObject* by = Thrower();
    // A body may have several colliders in the sphere. They are grouped by rigidbody object, so a
    // fighter with three of them is pushed and hurt once.
    std::set<GameObject*> seen;
    for (Collider* c : PhysicsSystem::Of(world()).OverlapSphere(at, radius)) {
        if (c->isTrigger) continue;
        Rigidbody* rb = c->attachedRigidbody();
        GameObject* obj = rb ? &rb->gameObject() : &c->gameObject();
        if (obj == &gameObject() || !seen.insert(obj).second) continue;
        bool fighter = obj->CompareTag("Player");
        // This client simulates the body: push it.
        if (rb && !rb->isKinematic) {
            rb->AddExplosionForce(fighter ? fighterForce : explosionForce, at, radius, upwardsModifier, ForceMode::Impulse);
            ++bodiesPushed;
        }
        // Damage does not depend on the push above: a fighter whose body is kinematic here can
        // still be hurt.
        if (!fighter || !reporter) continue;
        auto* s = obj->GetComponent<PlayerStats>();
        if (!s || s->playerRole != "Defender" || s->isMyself) continue;
        s->NoteBlow(NameOf(by), "a grenade");
        s->BombExplosion(at);
        ++defendersHurt;
    }
}

}  // namespace vantrel::game
