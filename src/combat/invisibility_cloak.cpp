#include "combat/invisibility_cloak.h"

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_stats.h"

namespace vantrel::game {

void Invisibility_Cloak::Awake() {
    if (auto* id = gameObject().GetComponent<net::NetworkIdentity>()) {
        id->RegisterRpc("DisablePlayerBody", this, &Invisibility_Cloak::DisablePlayerBody);
        id->RegisterRpc("EnablePlayerBody", this, &Invisibility_Cloak::EnablePlayerBody);
    }
}

void Invisibility_Cloak::Start() {
    for (GameObject* g : characterGeometry)
        if (g) g->SetActive(true);
    for (GameObject* g : characterCloaked)
        if (g) g->SetActive(false);
}

void Invisibility_Cloak::DisablePlayerBody(bool status) {
    auto* stats = gameObject().GetComponent<PlayerStats>();
    if (status) {
        for (GameObject* g : characterGeometry)
            if (g) g->SetActive(false);
        bodyColliderOn = false;
        if (auto* body = gameObject().GetComponent<CapsuleCollider>()) body->SetEnabled(false);
        if (stats && stats->healthUI) stats->healthUI->gameObject().SetActive(false);
    }
    if (!stats || stats->isOwner()) {
        verticalLocked = true;
        // Out of play the body neither falls nor is lifted: hold its height.
        if (auto* rb = gameObject().GetComponent<Rigidbody>()) rb->SetConstraints(rb->constraints | Lock::PositionY);
    }
}

void Invisibility_Cloak::EnablePlayerBody() {
    auto* stats = gameObject().GetComponent<PlayerStats>();
    for (GameObject* g : characterGeometry)
        if (g) g->SetActive(true);
    bodyColliderOn = true;
    if (auto* body = gameObject().GetComponent<CapsuleCollider>()) body->SetEnabled(true);
    if (stats && stats->healthUI) stats->healthUI->gameObject().SetActive(true);
    if (!stats || stats->isOwner()) {
        verticalLocked = false;
        if (auto* rb = gameObject().GetComponent<Rigidbody>()) rb->SetConstraints(Lock::Rotation);
    }
}

}  // namespace vantrel::game
