/*
 * Finds the match's fighting interface by object name, searching anew on every call.
 */
#include "combat/combat_host.h"

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

CombatHost* CombatHost::Find(World& world) {
    GameObject* gm = world.Find("GameManager");
    return gm ? gm->GetComponent<CombatHost>() : nullptr;
}

}  // namespace vantrel::game
