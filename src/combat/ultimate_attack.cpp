/*
 * Gates, aims and plays a fighter's charged special attack. On the owner, Update checks charge,
 * role and drawn weapon; daggers and gun act at once, while other weapons start PreCast, which
 * follows the camera until the button is released and then sends three calls. AssignVFXPosition
 * has to be the first of them, because it raises `casting`, which the sequences started by
 * WeaponCast and WeaponAttack test. Attack ends through StopCasting, which puts the effect object
 * away and lowers `casting`. The effect number indexes the template lists and the casting times
 * alike.
 */
#include "combat/ultimate_attack.h"

#include <algorithm>
#include <cmath>

#include "combat/attack_collision.h"
#include "combat/attack_controller.h"
#include "combat/combat_host.h"
#include "combat/turn_to_target.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/weapon_holder.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
using net::Delivery;
constexpr float kAimRaise = 2;     // the aiming ray starts this far above the camera
constexpr float kAimRange = 1000;  // "unlimited"

// Level unit direction of a vector; a vertical or zero vector has none and gives +z, so callers
// can always build a rotation from it.
Vec3 Flat(Vec3 v) {
    v.y = 0;
    return v.SqrLength() > 1e-8f ? v.Normalized() : Vec3{0, 0, 1};
}

// The rotation that turns the up direction onto `normal`.
Quat UpTo(Vec3 normal) {
    Vec3 up{0, 1, 0};
    // A zero normal counts as level ground.
    Vec3 n = normal.SqrLength() > 1e-8f ? normal.Normalized() : up;
    Vec3 axis = Cross(up, n);
    // Rounding can push the product of two unit vectors just past 1, where acos would return NaN.
    float d = std::clamp(Dot(up, n), -1.0f, 1.0f);
    // Parallel vectors have no cross product to turn about: the same direction needs no rotation,
    // the opposite one a half turn.
    if (axis.SqrLength() < 1e-10f) return d > 0 ? Quat::Identity() : Quat::Euler(180, 0, 0);
    axis = axis.Normalized();
    // A quaternion holds half the angle. For the normal (1, 0, 0) the axis is (0, 0, -1) and the
    // angle 90 degrees, which gives about (0, 0, -0.707, 0.707).
    float half = std::acos(d) * 0.5f;
    float s = std::sin(half);
    return Quat{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}
}  // namespace

void SpecialAttack::Awake() {
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    if (!playerStats) playerStats = gameObject().GetComponent<PlayerStats>();
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    if (!identity_) return;
    // These names must match the strings PreCast sends.
    identity_->RegisterRpc("AssignVFXPosition", this, &SpecialAttack::AssignVFXPosition);
    identity_->RegisterRpc("WeaponCast", this, &SpecialAttack::WeaponCast);
    identity_->RegisterRpc("WeaponAttack", this, &SpecialAttack::WeaponAttack);
}

void SpecialAttack::Start() {
    owner_ = !identity_ || identity_->isMine();
    if (owner_) {
        casting = false;
        // Camera, shaker, aim object and host serve the local player's view, so a remote copy does
        // not look them up and its pointers are left as they were.
        if (GameObject* tp = world().Find("TPCamera")) cameraShaker = tp->GetComponent<CameraShake>();
        if (GameObject* c = world().Find("Camera")) cam = c->GetComponent<Camera>();
        aim = world().Find("Aim");
        MGM = CombatHost::Find(world());
    }
    attackController = gameObject().GetComponent<AttackController>();
    if (AudioSource* s = SoundOf(EffectTemplates, 5)) soundComponent = s;
}

// Without a GameSystem instance the match counts as a normal one.
bool SpecialAttack::Practice() const {
    auto* gs = world().Instance<GameSystem>();
    return gs && gs->testmodeON;
}

AttackFixedButton* SpecialAttack::Button() const { return attackController ? attackController->AttackBtn : nullptr; }

// Gives null for a number outside the list, which lets PreCast be asked for effects that have no
// entry and take its path without an aim step.
GameObject* SpecialAttack::Entry(const std::vector<GameObject*>& list, int n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= list.size()) return nullptr;
    return list[static_cast<std::size_t>(n)];
}
ParticleSystem* SpecialAttack::ParticlesOf(const std::vector<GameObject*>& list, int n) const {
    GameObject* g = Entry(list, n);
    return g ? g->GetComponentInChildren<ParticleSystem>(true) : nullptr;
}
AudioSource* SpecialAttack::SoundOf(const std::vector<GameObject*>& list, int n) const {
    GameObject* g = Entry(list, n);
    return g ? g->GetComponentInChildren<AudioSource>(true) : nullptr;
}
// A number without an entry lasts 1 s. An entry of 0 is not "no time": OnCast and Attack read it
// as "repeat until `casting` falls".
float SpecialAttack::CastingTime(int n) const {
    if (n < 0 || static_cast<std::size_t>(n) >= castingTime.size()) return 1;
    return castingTime[static_cast<std::size_t>(n)];
}

void SpecialAttack::Shake(float amplitude, float frequency, float duration, float delay) {
    // The cast sequences run on remote copies too, but only the caster's own view may shake.
    if (owner_ && cameraShaker) cameraShaker->Shake(amplitude, frequency, duration, delay);
}

void SpecialAttack::Update() {
    if (!playerStats || !owner_) return;
    bool practice = Practice();
    AttackFixedButton* btn = Button();
    if (playerStats->powerCounter <= 0) {
        // Practice keeps the shortcuts even without charge. Otherwise the tap is cleared, so that
        // it does not fire later when the charge returns.
        if (practice) Shortcuts();
        else if (btn) btn->attackCast = false;  // no charge: the button is inert
        return;
    }
    if (practice) {
        // In practice mode there is no recharge to wait for, as long as the power counter is above
        // zero.
        recharged = true;
        // Tests the number left by a pick-up or an earlier frame, since the weapon type is copied
        // only further down.
        if (attacknum == 4) {
            if (btn && btn->attackCast) {
                btn->attackCast = false;
                if (throwGrenade) throwGrenade();
            }
            return;
        }
    }
    if (!recharged) {
        if (btn) btn->attackCast = false;  // a tap while recharging is dropped
        return;
    }
    // From here on the weapon in use decides the effect, so a change of weapon also changes the
    // special.
    if (attackController) attacknum = attackController->weaponType;
    bool armed = attackController && attackController->handWeapon && attackController->handWeapon->weaponInHand;
    if (playerStats->playerRole == "Attacker" && playerStats->isMyself && armed && btn) {
        if (attacknum == 3) {
            if (btn->attackCast) {
                auto* pc = playerStats->playerCon;
                WeaponHolder* hand = attackController->handWeapon;
                GameObject* d0 = hand ? hand->Dagger[0] : nullptr;
                GameObject* d1 = hand ? hand->Dagger[1] : nullptr;
                // The angles are saved before the spin pose overwrites them and are passed to the
                // player controller below together with the dagger objects.
                if (d0) daggerAngles1 = d0->transform().localEulerAngles();
                if (d1) daggerAngles2 = d1->transform().localEulerAngles();
                if (daggerType != 0) {
                    if (d0) d0->transform().SetLocalRotation(Quat::Euler(0, 90, 0));
                    if (d1) d1->transform().SetLocalRotation(Quat::Euler(0, -90, 0));
                } else {
                    if (d0) d0->transform().SetLocalRotation(Quat::Euler(-90, 0, 0));
                    if (d1) d1->transform().SetLocalRotation(Quat::Euler(-90, 0, 0));
                }
                if (pc) {
                    pc->handDagger1 = d0;
                    pc->handDagger2 = d1;
                    pc->daggerAngles1 = daggerAngles1;
                    pc->daggerAngles2 = daggerAngles2;
                }
                // Daggers have no aim step, so the call goes out on the tap.
                if (identity_) identity_->RPC("StartSpinning", Delivery::AllBuffered);
                btn->attackCast = false;
                recharged = false;
                // Done here because WeaponCast, which does it for aimed specials, does not run for
                // the daggers.
                playerStats->UpdatePowerCounter();
            }
            return;
        }
        if (attacknum == 4) {
            if (btn->attackCast && recharged) {
                recharged = false;
                // The tap is consumed before the launch, so one press gives one grenade.
                btn->attackCast = false;
                if (throwGrenade) throwGrenade();
                else world().log().Warning("combat", "the gun's special needs a grenade launcher on this fighter");
                playerStats->UpdatePowerCounter();
            }
            return;
        }
        // Ends an effect whose casting time is 0: OnCast and Attack see the lowered flag on their
        // next pass. An effect with a set time plays it out.
        if (btn->attackRelease && casting) casting = false;
        // One aiming sequence follows the camera while the button is armed.
        if (btn->attackCast && !aiming_) StartSequence(PreCast(attacknum));
    }
    Shortcuts();
}

void SpecialAttack::AimOnce() {
    if (!cam) return;
    Vec3 origin = cam->transform().position() + Vec3{0, kAimRaise, 0};
    Vec3 forward = cam->transform().forward();
    // `collidingLayer` limits what the aim can land on.
    auto ray = PhysicsSystem::Of(world()).Raycast(origin, forward, kAimRange, collidingLayer);
    if (ray) {
        // Stored only on a hit, so a ray that meets nothing leaves the last landing point for
        // PreCast to use.
        hit.point = ray->point;
        hit.normal = ray->normal;
        if (TargetMarker) {
            TargetMarker->SetActive(true);
            TargetMarker->transform().SetPosition(hit.point);
            // The right-hand rotation faces the marker along the view, the left-hand one then
            // tilts it onto the surface.
            TargetMarker->transform().SetRotation(UpTo(hit.normal) * Quat::LookRotation(Flat(forward)));
        }
        // Marker and aim object take turns: the marker shows when there is a landing point, the
        // aim object when there is none.
        if (aim) aim->SetActive(false);
    } else {
        if (TargetMarker) TargetMarker->SetActive(false);
        if (aim) aim->SetActive(true);
    }
}

Sequence SpecialAttack::PreCast(int EffectNumber) {
    if (!owner_) co_return;
    if (Practice() && MGM) MGM->SetUltimateIndicator("Press again to attack");
    GameObject* castObj = Entry(CastTemplates, EffectNumber);
    if (!castObj || !TargetMarker) {
        // An effect without an aim step starts where the last aim landed.
        if (casting) co_return;
        Effect = ParticlesOf(EffectTemplates, EffectNumber);
        if (AudioSource* s = SoundOf(EffectTemplates, EffectNumber)) soundComponent = s;
        // Raised before the calls go out, so that a second request is refused while this effect
        // plays.
        casting = true;
        if (identity_) {
            // The position is sent first because its handler raises `casting`; WeaponAttack would
            // otherwise find it lowered on a remote copy and stop at once.
            identity_->RPC("AssignVFXPosition", Delivery::AllBuffered, hit.point);
            identity_->RPC("WeaponAttack", Delivery::AllBuffered);
        }
        recharged = false;
        co_return;
    }
    // Stays raised across the waits below, so neither Update nor the shortcuts start a second
    // aiming sequence.
    aiming_ = true;
    AttackFixedButton* btn = Button();
    while (true) {
        if (aim) aim->SetActive(false);
        if (TargetMarker) TargetMarker->SetActive(true);
        // Aims before the release test, so the cast lands where the view points in the very frame
        // of the release.
        AimOnce();
        if (!btn || btn->attackRelease) break;
        co_await NextFrame{};
        // Fetched again after each wait, because the controller's button may have changed or gone
        // meanwhile; a null one ends the aiming.
        btn = Button();
    }
    aiming_ = false;
    if (TargetMarker) TargetMarker->SetActive(false);
    if (aim) aim->SetActive(true);
    // With a cast still playing or the button gone, the aim is dropped without spending anything;
    // marker and aim object are already back in their resting state.
    if (casting || !btn) co_return;
    soundComponentCast = nullptr;
    if (!rotateState) RotateToTarget(1, hit.point);
    casting = true;
    ++castsReleased;
    // Goes ahead of WeaponCast and WeaponAttack, whose sequences need `casting` raised and the
    // effect in place.
    if (identity_) identity_->RPC("AssignVFXPosition", Delivery::AllBuffered, hit.point);
    if (EffectNumber != 4 && cam) castObj->transform().SetRotation(Quat::LookRotation(Flat(cam->transform().forward())));
    // The parent is stored only while there is one; an effect that is already detached would
    // otherwise replace the remembered parent with null.
    if (castObj->transform().parent()) {
        parentObject = castObj->transform().parent();
        castObj->transform().SetParent(nullptr, true);
    }
    currEffect = castObj->GetComponentInChildren<ParticleSystem>(true);
    Effect = ParticlesOf(EffectTemplates, EffectNumber);
    if (AudioSource* s = SoundOf(EffectTemplates, EffectNumber)) soundComponent = s;
    soundComponentCast = castObj->GetComponentInChildren<AudioSource>(true);
    // Effect 2 has an animation flag of its own; DisableCastAnimation makes the same choice when
    // it lowers the flag.
    if (anim) anim->SetBool(attacknum == 2 ? "HammerSmash" : "USA", true);
    if (identity_) {
        identity_->RPC("WeaponCast", Delivery::AllBuffered);
        identity_->RPC("WeaponAttack", Delivery::AllBuffered);
    }
    recharged = false;
}

void SpecialAttack::AssignVFXPosition(Vec3 pos) {
    casting = true;
    if (GameObject* castObj = Entry(CastTemplates, attacknum)) {
        if (castObj->transform().parent()) {
            // Remote copies detach the effect here; the owner did it when it released the aim.
            parentObject = castObj->transform().parent();
            castObj->transform().SetParent(nullptr, true);
        }
        castObj->SetActive(true);
        // Effect 4 takes only the ground position of the aim and starts at a fixed height: an aim
        // at (3, 0.5, 7) places it at (3, 20, 7).
        castObj->transform().SetPosition(attacknum == 4 ? Vec3{pos.x, 20, pos.z} : pos);
    }
    if (attacknum == 1) StartSequence(CreateWaterPatch(pos));
}

Sequence SpecialAttack::CreateWaterPatch(Vec3 pos) {
    co_await Seconds{3};
    // No template name means this fighter leaves no patch.
    if (waterSurface.empty()) co_return;
    GameObject* gameObjectRef = &gameObject();
    world().Instantiate(waterSurface, pos, Quat::Identity(), nullptr, [gameObjectRef](GameObject& patch) {
        // Names this fighter as the caster on each collision part of the patch, inactive children
        // included.
        for (auto* c : patch.GetComponentsInChildren<AttackCollision>(true)) c->caster = gameObjectRef;
    });
}

void SpecialAttack::WeaponCast() {
    // The call runs on each client, but only the owner's copy updates the counter.
    if (owner_ && playerStats) playerStats->UpdatePowerCounter();
    // Started before the switch, whose default case leaves the method; the animation flag must
    // fall for those effects too.
    StartSequence(DisableCastAnimation());
    std::size_t voice = 0;
    switch (attacknum) {
        case 0: voice = 1; break;
        case 1: voice = 2; break;
        case 2: voice = 0; break;
        // Drawn locally on each client, so the voice heard may differ between them.
        case 3: voice = world().random().Range(0, 2) == 0 ? 0 : 1; break;
        default: return;
    }
    if (voice < UltimatePlayerSound.size() && UltimatePlayerSound[voice]) UltimatePlayerSound[voice]->Play();
    // Reached only for effects 0 to 3.
    StartSequence(OnCast(attacknum));
}

Sequence SpecialAttack::DisableCastAnimation() {
    // Copied before the wait: attacknum may change within 1.5 s, and the flag lowered must be the
    // one that was raised.
    int n = attacknum;
    co_await Seconds{1.5};
    if (anim) anim->SetBool(n == 2 ? "HammerSmash" : "USA", false);
}

Sequence SpecialAttack::OnCast(int EffectNumber) {
    currEffect = ParticlesOf(CastTemplates, EffectNumber);
    if (AudioSource* s = SoundOf(EffectTemplates, EffectNumber)) soundComponent = s;
    while (casting) {
        // A nonzero time plays particles and sound once and ends the sequence. With 0 the loop
        // repeats them about every second until `casting` falls.
        float t = CastingTime(EffectNumber);
        if (currEffect) currEffect->Play();
        if (t != 0) {
            if (EffectNumber == 0) Shake(0.2f, 5, 2, 1.5f);
            if (EffectNumber == 2) Shake(0.6f, 6, 0.3f, 1.45f);
            CastSoundPlay();
            co_await Seconds{t};
            co_return;
        }
        CastSoundPlay();
        co_await Seconds{1};
    }
}

void SpecialAttack::WeaponAttack() { StartSequence(Attack(attacknum)); }

// Plays the main effect and owns the end of the cast: both ways out of the loop go through
// StopCasting, so effect object and flag are reset whether the time ran out or the cast was ended
// early.
Sequence SpecialAttack::Attack(int EffectNumber) {
    Effect = ParticlesOf(EffectTemplates, EffectNumber);
    if (AudioSource* s = SoundOf(EffectTemplates, EffectNumber)) soundComponent = s;
    while (true) {
        if (!casting) {
            StopCasting(EffectNumber);
            co_return;
        }
        float t = CastingTime(EffectNumber);
        // With a set time, say 2, the effect plays once and stops after 2 s without looking at
        // `casting` again; with 0 it restarts about every 0.9 s while the flag stays up.
        if (t != 0) {
            if (EffectNumber == 0 || EffectNumber == 3) Shake(0.2f, 5, 3, 0);
            if (Effect) Effect->Play();
            MainSoundPlay();
            co_await Seconds{t};
            StopCasting(EffectNumber);
            co_return;
        }
        if (EffectNumber == 2) Shake(0.2f, 6, 1.5f, 0);
        if (Effect) Effect->Play();
        MainSoundPlay();
        co_await Seconds{0.9};
        co_await NextFrame{};
    }
}

void SpecialAttack::StopCasting(int EffectNumber) {
    soundComponent = nullptr;
    soundComponentCast = nullptr;
    if (GameObject* castObj = Entry(CastTemplates, EffectNumber)) {
        // `parentObject` is kept after use; it is null only if the effect was never detached from
        // a parent, and then there is nowhere to return it to.
        if (parentObject) {
            castObj->transform().SetParent(parentObject, false);
            castObj->transform().SetLocalPosition({0, 0, 0});
        }
        // The cast is over: its area must not linger round the fighter's feet.
        castObj->SetActive(false);
    }
    // Opens the way for the next cast and lets a repeating OnCast finish.
    casting = false;
}

void SpecialAttack::MainSoundPlay() {
    if (!soundComponent) return;
    soundComponent->PlayOneShot(soundComponent->clip);
    clip = soundComponent->clip;
}

void SpecialAttack::CastSoundPlay() {
    if (soundComponentCast) soundComponentCast->Play();
}

void SpecialAttack::RotateToTarget(float rotatingTime, Vec3 targetPoint) {
    // The condition lets the turn act only while Speed is 0; a moving fighter keeps its heading
    // and the time for the turn still runs out.
    StartSequence(TurnToTarget(world(), transform(), rotateState, rotatingTime, targetPoint,
                               [this] { return Speed == 0; }));
}

// Practice shortcuts: local effects only, nothing spent and nothing sent.
void SpecialAttack::Shortcuts() {
    if (!owner_) return;
    const Input& in = world().input();
    // Needs its own guard, as FastPlay does not raise `casting`; the keys below share PreCast with
    // the button and are held back by `aiming_`.
    if (in.GetKeyDown("2") && !casting && !fastSkillrefresh) StartSequence(FastPlay(1));
    if (in.GetKeyDown("3") && !aiming_) StartSequence(PreCast(2));
    if (in.GetKeyDown("4") && !aiming_) StartSequence(PreCast(3));
    if (in.GetKeyDown("c") && !aiming_) StartSequence(PreCast(6));
}

Sequence SpecialAttack::FastPlay(int EffectNumber) {
    fastSkillrefresh = true;
    if (ParticleSystem* p = ParticlesOf(EffectTemplates, EffectNumber)) p->Play();
    GameObject* castObj = Entry(CastTemplates, EffectNumber);
    // Kept in a local and not in `parentObject`, so a preview does not disturb the parent a real
    // cast has stored.
    Transform* parent = castObj ? castObj->transform().parent() : nullptr;
    if (castObj) {
        castObj->transform().SetParent(nullptr, true);
        if (auto* p = castObj->GetComponentInChildren<ParticleSystem>(true)) p->Play();
        if (auto* s = castObj->GetComponentInChildren<AudioSource>(true)) s->PlayOneShot(s->clip);
    }
    if (AudioSource* s = SoundOf(EffectTemplates, EffectNumber)) s->PlayOneShot(s->clip);
    if (EffectNumber == 1) Shake(0.3f, 5, 0.5f, 0);
    co_await Seconds{CastingTime(EffectNumber)};
    // An effect that had no parent stays where it is.
    if (castObj && parent) {
        castObj->transform().SetParent(parent, true);
        castObj->transform().SetPosition(parent->position());
    }
    // Lowered only after the casting time, so the key cannot detach the effect again while it is
    // still away from its parent.
    fastSkillrefresh = false;
}

}  // namespace vantrel::game
