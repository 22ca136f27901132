/*
 * Finds the arena's host by object name; without that object the result is null.
 */
#include "fighter/fighter_host.h"

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

FighterHost* FighterHost::Find(World& world) {
    GameObject* gm = world.Find("GameManager");
    return gm ? gm->GetComponent<FighterHost>() : nullptr;
}

}  // namespace vantrel::game
