/*
 * Turns the particle hits and trigger contacts of an attack into effects on the fighter touched.
 * Both entry handlers first ask Victim who may be hit and Spared whether that fighter is
 * protected, then choose the effect by shotType or UltAttackTyp. Many effects go out as buffered
 * RPCs on the victim's identity, and leaving the trigger lifts the slowing again.
 */
#include "combat/attack_collision.h"

#include "combat/invisibility_cloak.h"
#include "engine/animator_component.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"

namespace vantrel::game {

namespace {
using net::Delivery;
constexpr int kReactionLayer = 2;
constexpr int kSpikeDamage = 5;
constexpr int kBulletDamage = 3;

std::string NameOf(GameObject* fighter) {
    if (!fighter) return "?";
    auto* s = fighter->GetComponent<PlayerStats>();
    return s && !s->playerName.empty() ? s->playerName : fighter->name();
}
}  // namespace

// Returns null for anyone this client must not report. With a caster set, only the client that
// owns it reports, so one contact is not sent by several clients; without a caster those checks
// are skipped.
PlayerStats* AttackCollision::Victim(GameObject& other) const {
    if (!other.CompareTag("Player") || &other == caster) return nullptr;
    auto* s = other.GetComponent<PlayerStats>();
    if (!s || s->isMyself || s->playerRole == "Attacker") return nullptr;
    if (caster) {
        // Asked before the caster is dereferenced, as it may be gone while its attack is still in
        // flight.
        if (!world().IsAlive(caster)) return nullptr;
        auto* id = caster->GetComponent<net::NetworkIdentity>();
        if (id && !id->isMine()) return nullptr;  // the caster's client reports
    }
    return s;
}

bool AttackCollision::Spared(PlayerStats& s) const {
    auto* cloak = s.gameObject().GetComponent<Invisibility_Cloak>();
    return (s.playerCon && s.playerCon->invincible) || (cloak && cloak->cloaked);
}

void AttackCollision::OnParticleCollision(GameObject& other) {
    PlayerStats* s = Victim(other);
    if (!s || Spared(*s)) return;
    switch (shotType) {
        case 3:
            s->NoteBlow(NameOf(caster), blowName);
            s->SwordGroundSpikes(kSpikeDamage);
            break;
        case 2:
            if (auto* id = s->identity()) id->RPC("DisablePlayerPower", Delivery::AllBuffered);
            break;
        case 1:
            s->NoteBlow(NameOf(caster), blowName);
            s->BulletDamagePlayer(kBulletDamage);
            if (s->damageAnim) s->damageAnim->Play("Hit", kReactionLayer);
            break;
        // An unknown type returns here, before the contact is counted.
        default: return;
    }
    ++contactsReported;
}

void AttackCollision::OnTriggerEnter(Collider& other) {
    // Without a `liveWhile` the trigger is always live.
    if (liveWhile && !liveWhile->isPlaying()) return;
    PlayerStats* s = Victim(other.gameObject());
    if (!s || Spared(*s)) return;
    auto* id = s->identity();
    if (!id) return;
    switch (UltAttackTyp) {
        case 2: id->RPC("HammerFall", Delivery::AllBuffered); break;
        case 1: id->RPC("SlowPlayer", Delivery::AllBuffered); break;
        case 0: id->RPC("FreezePlayer", Delivery::AllBuffered); break;
        default: return;
    }
    ++contactsReported;
}

void AttackCollision::OnTriggerExit(Collider& other) {
    // Only type 1, the slowing, ends on leaving. Spared is not asked, so a defender who cloaked
    // while inside is still released.
    if (UltAttackTyp != 1 || !other.gameObject().CompareTag("Player")) return;
    auto* s = other.gameObject().GetComponent<PlayerStats>();
    if (!s || s->playerRole != "Defender") return;
    if (caster) {
        auto* id = caster->GetComponent<net::NetworkIdentity>();
        if (id && !id->isMine()) return;
    }
    if (auto* id = s->identity()) id->RPC("DisableSlow", Delivery::AllBuffered);
}

}  // namespace vantrel::game
