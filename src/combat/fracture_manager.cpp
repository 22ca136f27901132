/*
 * Reacts once to a hit by an object tagged ThrowObject: broken is set before the swap begins, so
 * later hits do nothing.
 */
#include "combat/fracture_manager.h"

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

void FractureManager::OnCollisionEnter(const Collision& c) {
    if (broken || !c.gameObject || !c.gameObject->CompareTag("ThrowObject")) return;
    broken = true;
    if (breakSound) breakSound->Play();
    if (vase) vase->SetActive(false);
    if (fracturedVase) fracturedVase->SetActive(true);
    world().Destroy(&gameObject(), 5);
}

}  // namespace vantrel::game
