/*
 * Turns the owner's held buttons and camera aim into remote calls, and carries out those calls on
 * each copy. Update decides between bullets, beam and nothing, then shares the aim point when it
 * has moved. The handlers keep the shared state: ShootBullets restarts fireCountdown,
 * FireLaserBeam and DisableLaserBeam set laserFired, and Update reads both to decide what to send.
 * A beam object then runs on its own LaserFire, which measures its reach and burns a fighter it
 * meets, while TimedEffect grows, fades and removes short-lived effects.
 */
#include "combat/shooter_weapon.h"

#include <cmath>

#include "combat/attack_collision.h"
#include "combat/attack_controller.h"
#include "combat/turn_to_target.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/weapon_holder.h"

namespace vantrel::game {

namespace {
constexpr int kGun = 4;
constexpr float kAimRange = 200;
constexpr double kBeamLinger = 1;
// The aim is shared again only when it has moved this far (units): a still aim sends nothing.
constexpr float kAimResend = 0.05f;

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

void ShooterWeapon::Awake() {
    if (!attackCon) attackCon = gameObject().GetComponent<AttackController>();
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    if (!identity_) return;
    identity_->RegisterRpc("RotateToTargetDirection", this, &ShooterWeapon::RotateToTargetDirection);
    identity_->RegisterRpc("ShootBullets", this, &ShooterWeapon::ShootBullets);
    identity_->RegisterRpc("FireLaserBeam", this, &ShooterWeapon::FireLaserBeam);
    identity_->RegisterRpc("DisableLaserBeam", this, &ShooterWeapon::DisableLaserBeam);
}

void ShooterWeapon::Start() {
    owner_ = !identity_ || identity_->isMine();
    // Done before the owner check, because each client plays its own copy's emitter and its
    // bullets need a caster.
    if (bulletEmitter) StampCaster(bulletEmitter->gameObject());
    if (!owner_) return;
    if (GameObject* tp = world().Find("TPCamera")) Cam = tp->GetComponentInChildren<Camera>();
}

// 0 is the fist button, 1 the kick button and other values the left fire button. attackCon is used
// unchecked, so Update tests it first.
bool ShooterWeapon::Held(int button) const {
    AttackFixedButton* b = button == 0 ? attackCon->FistBtn : (button == 1 ? attackCon->KickBtn : attackCon->LeftFireBtn);
    return b && b->Pressed;
}

void ShooterWeapon::Send(const char* call) {
    if (identity_) identity_->RPC(call, net::Delivery::AllBuffered);
}

void ShooterWeapon::TurnToCamera() {
    if (rotateState || !Cam) return;
    Vec3 ahead = Cam->transform().forward();
    ahead.y = 0;
    if (ahead.SqrLength() > 1e-6f) RotateToTarget(0, transform().position() + ahead.Normalized() * 4);
}

void ShooterWeapon::RotateToTarget(float rotatingTime, Vec3 targetPoint) {
    StartSequence(TurnToTarget(world(), transform(), rotateState, rotatingTime, targetPoint));
}

void ShooterWeapon::Update() {
    if (!owner_ || !attackCon) return;
    bool inHand = attackCon->handWeapon && attackCon->handWeapon->weaponInHand;
    auto* stats = gameObject().GetComponent<PlayerStats>();
    if (!inHand || attackCon->weaponType != kGun || (stats && stats->playerRole != "Attacker")) {
        if (laserFired) Send("DisableLaserBeam");
        weaponshooting = false;
        return;
    }
    if (!Cam)
        if (GameObject* tp = world().Find("TPCamera")) Cam = tp->GetComponentInChildren<Camera>();
    bool bullets = Held(0) || Held(2);
    // The countdown is restarted in ShootBullets, not here. From 0.1 with frames of 0.03 s it goes
    // 0.07, 0.04, 0.01, -0.02, and the next shot may go out. Between shots with the button held
    // none of the branches runs, so weaponshooting stays true.
    if (bullets && fireCountdown <= 0) {
        TurnToCamera();
        weaponshooting = true;
        Send("ShootBullets");
    } else if (Held(1) && fireCountdown <= 0) {
        TurnToCamera();
        weaponshooting = true;
        if (!laserFired) Send("FireLaserBeam");
    } else if (!bullets) {
        if (laserFired) Send("DisableLaserBeam");
        weaponshooting = false;
    }
    fireCountdown -= world().time().deltaTime;
    if (auto* pc = gameObject().GetComponent<PlayerController>()) pc->weaponshooting = weaponshooting;
    // Aim through the middle of the screen, from the muzzle.
    if (!Cam || !FirePoint) return;
    Vec3 origin, dir;
    Cam->ViewportPointToRay({0.5f, 0.5f}, 16.0f / 9.0f, origin, dir);
    // Only the direction comes from the camera; the ray starts at the muzzle, so nothing between
    // camera and fighter can catch the aim. A miss keeps the last targetDirection.
    auto hit = PhysicsSystem::Of(world()).Raycast(FirePoint->transform().position(), dir, kAimRange);
    if (!hit) return;
    targetDirection = hit->point;
    // aimSent_ lets the first point through wherever it lies. Distance is taken from the last
    // point sent, so slow drift adds up: three moves of 0.02 in one line make 0.06 and are sent.
    if (!aimSent_ || Distance(hit->point, lastAimSent_) > kAimResend) {
        aimSent_ = true;
        lastAimSent_ = hit->point;
        if (identity_) identity_->RPC("RotateToTargetDirection", net::Delivery::AllBuffered, hit->point);
    }
    if (laserFired && currentLaser && world().IsAlive(currentLaser)) currentLaser->transform().LookAt(hit->point);
}

void ShooterWeapon::StampCaster(GameObject& effect) {
    for (auto* rule : effect.GetComponentsInChildren<AttackCollision>(true)) {
        rule->caster = &gameObject();
        rule->blowName = "the gun";
    }
}

void ShooterWeapon::ShootBullets() {
    fireCountdown = hSliderValue;
    if (bulletEmitter) {
        bulletEmitter->Play();
        ++bulletsFired;
        return;
    }
    if (!FirePoint || EffectTemplates.empty()) return;
    const Transform& muzzle = FirePoint->transform();
    GameObject* bullet = world().Instantiate(EffectTemplates[0], muzzle.position(), muzzle.rotation(), nullptr,
                                             [this](GameObject& g) { StampCaster(g); });
    if (bullet) ++bulletsFired;
}

void ShooterWeapon::FireLaserBeam() {
    // Set even if no beam can be made below, so the owner does not send the call again each frame.
    laserFired = true;
    if (Instance && world().IsAlive(Instance)) world().Destroy(Instance);
    Instance = currentLaser = nullptr;
    LaserScript = nullptr;
    if (!FirePoint || EffectTemplates.size() < 2) return;
    const Transform& muzzle = FirePoint->transform();
    Instance = world().Instantiate(EffectTemplates[1], muzzle.position(), muzzle.rotation(), nullptr,
                                   [this](GameObject& g) { StampCaster(g); });
    currentLaser = Instance;
    if (Instance) {
        LaserScript = Instance->GetComponent<LaserFire>();
        ++beamsFired;
    }
}

void ShooterWeapon::DisableLaserBeam() {
    laserFired = false;
    if (LaserScript && Instance && world().IsAlive(Instance)) LaserScript->DisablePrepare();
    if (Instance) StartSequence(DestroyLater(Instance, kBeamLinger));
    // The pointers are cleared while the old beam lingers for its last second, so a new beam can
    // start without destroying it.
    Instance = currentLaser = nullptr;
    LaserScript = nullptr;
}

Sequence ShooterWeapon::DestroyLater(GameObject* obj, double seconds) {
    co_await Seconds{seconds};
    if (world().IsAlive(obj)) world().Destroy(obj);
}

void ShooterWeapon::RotateToTargetDirection(Vec3 destination) {
    // A NaN or infinite point would spoil the poses written below, so it is refused before any
    // use.
    if (!Finite(destination)) {
        world().log().Warning("combat", "RotateToTargetDirection ignored: the aim point is not a number");
        return;
    }
    if (!FirePoint) return;
    FirePoint->transform().LookAt(destination);
    if (laserFired && currentLaser && world().IsAlive(currentLaser)) {
        // The beam was only placed at the muzzle when made, so it has to be moved along here.
        currentLaser->transform().SetPosition(FirePoint->transform().position());
        currentLaser->transform().LookAt(destination);
    }
}

// The beam -----------------------------------------------------------------------------------

void LaserFire::Start() {
    rule_ = gameObject().GetComponent<AttackCollision>();
    for (ParticleSystem* e : Effects)
        if (e) e->Play();
}

void LaserFire::Update() {
    // The line is switched on once. switchedOn_ keeps this from undoing DisablePrepare while the
    // object lingers.
    if (Laser && !Laser->enabled() && !switchedOn_) Laser->SetEnabled(true);
    switchedOn_ = switchedOn_ || (Laser && Laser->enabled());
}

void LaserFire::FixedUpdate() {
    if (!Laser || !Laser->enabled()) return;
    Vec3 from = transform().position();
    Vec3 along = transform().forward();
    // If the first hit is the caster at 0.4, the second ray starts at 0.45 with 59.6 of the 60
    // units left.
    auto hit = PhysicsSystem::Of(world()).Raycast(from, along, MaxLength);
    // A beam starts inside its own fighter's reach: skip that body.
    if (hit && rule_ && rule_->caster && &hit->collider->gameObject() == rule_->caster)
        hit = PhysicsSystem::Of(world()).Raycast(hit->point + along * 0.05f, along, MaxLength - hit->distance);
    length = hit ? Distance(from, hit->point) : MaxLength;
    // The line is drawn by a child lying along the forward axis, half its length ahead.
    Laser->size.y = length;
    Laser->center = {0, length * 0.5f, 0};
    if (HitEffect) {
        // On a miss the effect still moves to the end of the line, but here only a hit starts it.
        HitEffect->transform().SetPosition(from + along * length);
        if (hit && !HitEffect->isPlaying()) HitEffect->Play();
    }
    double now = world().time().time;
    if (!hit || !rule_ || now < nextBurn_) return;
    GameObject& met = hit->collider->gameObject();
    if (!met.CompareTag("Player")) return;
    // The next burn is set only on a fighter, so walls use up no time. A burn at 10.0 s allows the
    // next at 10.25 s.
    nextBurn_ = now + burnInterval;
    rule_->OnParticleCollision(met);
}

void LaserFire::DisablePrepare() {
    if (Laser) Laser->SetEnabled(false);
    for (ParticleSystem* e : Effects)
        if (e && e->isPlaying()) e->Stop();
    if (HitEffect) HitEffect->Stop();
}

// Short-lived effects ---------------------------------------------------------------------------

void TimedEffect::Start() {
    startedAt_ = world().time().time;
    if (auto* p = gameObject().GetComponent<ParticleSystem>()) p->Play();
    StartSequence(RemoveLater());
}

void TimedEffect::Update() {
    if (!grow || lifetime <= 0) return;
    auto* r = gameObject().GetComponent<ShapeRenderer>();
    if (!r) return;
    // With a lifetime of 2, half a second in gives t = 0.25: a quarter of the growth and an alpha
    // of 0.6.
    float t = static_cast<float>((world().time().time - startedAt_) / lifetime);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    r->size = startSize + (endSize - startSize) * t;
    r->color.a = 0.8f * (1 - t);
}

Sequence TimedEffect::RemoveLater() {
    co_await Seconds{lifetime};
    world().Destroy(&gameObject());
}

}  // namespace vantrel::game
