/*
 * Turns a trigger contact into a blow on the touched fighter's PlayerStats. Start settles the
 * volume and the damage; OnTriggerEnter then filters the contact, reads the components on
 * parentBody to tell a throw, a whirl and a swing apart, and notes who struck with what just
 * before it deals the damage. Without parentBody, Start leaves the damage as it is and contacts
 * are ignored.
 */
#include "combat/weapon_management.h"

#include "combat/attack_controller.h"
#include "combat/invisibility_cloak.h"
#include "combat/throw_dagger.h"
#include "combat/throw_weapon.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
bool Cloaked(PlayerStats& s) {
    auto* c = s.gameObject().GetComponent<Invisibility_Cloak>();
    return c && c->cloaked;
}
bool Invincible(PlayerStats& s) { return s.playerCon && s.playerCon->invincible; }
std::string NameOf(GameObject& fighter) {
    auto* s = fighter.GetComponent<PlayerStats>();
    return s && !s->playerName.empty() ? s->playerName : fighter.name();
}
}  // namespace

void WeaponManagement::Start() {
    if (!volume) volume = gameObject().GetComponent<Collider>();
    auto* wielder = parentBody ? parentBody->GetComponent<PlayerStats>() : nullptr;
    // Only the owner's copy takes the damage from the profile; elsewhere damageAmount keeps the
    // value it already had.
    if (wielder && wielder->isOwner())
        if (auto* gs = world().Instance<GameSystem>()) damageAmount = gs->playerDamage;
}

void WeaponManagement::OnTriggerEnter(Collider& other) {
    GameObject& body = other.gameObject();
    if (!body.CompareTag("Player") || !parentBody || !world().IsAlive(parentBody) || &body == parentBody) return;
    stats = body.GetComponent<PlayerStats>();
    if (!stats || stats->playerRole == "Attacker" || Invincible(*stats) || Cloaked(*stats)) return;
    // Every client sees the contact; the wielder's own client alone reports it.
    auto* id = parentBody->GetComponent<net::NetworkIdentity>();
    // A wielder without a NetworkIdentity passes this test and reports its own hits.
    if (id && !id->isMine()) return;
    auto* thrower = parentBody->GetComponent<ThrowWeapon>();
    auto* wielderControl = parentBody->GetComponent<PlayerController>();
    auto* attack = parentBody->GetComponent<AttackController>();
    std::string by = NameOf(*parentBody);
    auto* daggers = parentBody->GetComponent<ThrowDagger>();
    bool daggerThrow = daggers && daggers->spinObject;
    if ((thrower && thrower->spinObject) || daggerThrow) {
        if (stats->isMyself) return;  // a victim's own client never reports a thrown hit
        stats->NoteBlow(by, daggerThrow ? "a thrown dagger" : thrownName);
        stats->ThrowDamagePlayer(damageAmount, transform().forward());
        if (stats->playerCon) stats->playerCon->HitFallFreeze();
        ++hitsReported;
    } else if (wielderControl && wielderControl->daggerSpin) {
        // The push runs from the weapon to the victim with the height dropped, so it stays level.
        // When the two nearly coincide, normalising would divide by almost zero, and the wielder's
        // forward direction is used instead. The halving is integer division: 10 gives 5, 15 gives
        // 7.
        Vec3 away = body.transform().position() - transform().position();
        away.y = 0;
        stats->NoteBlow(by, "the dagger whirl");
        stats->ThrowDamagePlayer(damageAmount / 2, away.SqrLength() > 1e-6f ? away.Normalized() : parentBody->transform().forward());
        if (stats->playerCon) stats->playerCon->HitFallFreeze();
        ++hitsReported;
    }
    if (attack && attack->combatActive) {
        stats->NoteBlow(by, weaponName);
        stats->DamagePlayer(damageAmount, parentBody->transform().forward());
        ++hitsReported;
    }
}

}  // namespace vantrel::game
