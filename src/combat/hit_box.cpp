/*
 * Turns a limb's trigger contacts into blows that land after a delay. OnTriggerEnter sorts the
 * contact: a holster on the owner's own body goes to the attack controller, while another fighter
 * becomes the target and, if an attack is open, starts PendingBlow. Update keeps the body's facing
 * ready in bodyDir, which the blow passes on as its direction.
 */
#include "combat/hit_box.h"

#include "combat/attack_controller.h"
#include "engine/animator_component.h"
#include "engine/game_object.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_stats.h"

namespace vantrel::game {

namespace {
constexpr float kBlowDelay = 0.5f;
constexpr int kReactionLayer = 2;
}  // namespace

void HitBox::Start() {
    if (!volume) volume = gameObject().GetComponent<Collider>();
    if (!attack && parentBody) attack = parentBody->GetComponent<AttackController>();
}

void HitBox::Update() {
    if (!parentBody || !world().IsAlive(parentBody)) return;
    // The body faces anew only after a pose up its chain changed, or the chain itself.
    const Transform& body = parentBody->transform();
    const std::uint64_t chain = body.chainVersion(), structure = world().structureVersion();
    if (parentBody == dirOf_ && chain == dirChain_ && structure == dirStructure_) return;
    dirOf_ = parentBody;
    dirChain_ = chain;
    dirStructure_ = structure;
    bodyDir = body.forward();
}

void HitBox::OnTriggerEnter(Collider& other) {
    GameObject& body = other.gameObject();
    if (body.CompareTag("WeaponHolder")) {
        // The hand passes the holster on its own back.
        Transform* root = &body.transform();
        while (root->parent()) root = root->parent();
        if (attack && parentBody && &root->gameObject() == parentBody) attack->HolsterTouched();
        return;
    }
    if (!body.CompareTag("Player") || &body == parentBody) return;
    stats = body.GetComponent<PlayerStats>();
    if (!stats || stats->playerRole == "Attacker") return;
    if (!attack || hitDelay || !(attack->combatActive || attack->ultimateCombat)) return;
    // Raised before the sequence starts, so further contacts within the half second start no
    // second blow.
    hitDelay = true;
    StartSequence(PendingBlow(kBlowDelay));
}

Sequence HitBox::PendingBlow(float delay) {
    co_await Seconds{delay};
    // Cleared before the target check, so the limb can strike again even when this target is gone.
    hitDelay = false;
    if (!stats || !world().IsAlive(&stats->gameObject())) co_return;
    if (auto* me = parentBody ? parentBody->GetComponent<PlayerStats>() : nullptr)
        stats->NoteBlow(me->playerName.empty() ? parentBody->name() : me->playerName, blowName);
    // bodyDir is read now, so the hit follows the facing at landing, not at contact.
    stats->DamagePlayer(damageAmount, bodyDir);
    if (hitFX) hitFX->Play();
    if (stats->damageAnim) stats->damageAnim->Play("Hit", kReactionLayer);
}

}  // namespace vantrel::game
