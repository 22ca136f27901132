/*
 * Holds a fighter at an arena wall by zeroing its body's velocity and writing its MoveSpeed on
 * entry and exit.
 */
#include "fighter/wall_barrier.h"

#include "engine/game_object.h"
#include "engine/physics_system.h"
#include "fighter/player_controller.h"

namespace vantrel::game {

namespace {
constexpr float kHeldSpeed = 0.1f;
constexpr float kReleasedSpeed = 3;

PlayerController* FighterOf(Collider& other) {
    if (other.isTrigger) return nullptr;
    // The collider may sit on a child of the fighter, so the controller is searched for up the
    // hierarchy.
    return other.gameObject().GetComponentInParent<PlayerController>();
}
}  // namespace

void WallBarrier::OnTriggerEnter(Collider& other) {
    PlayerController* pc = FighterOf(other);
    if (!pc) return;
    if (Rigidbody* rb = other.attachedRigidbody()) rb->SetVelocity({0, 0, 0});
    pc->MoveSpeed = kHeldSpeed;
}

void WallBarrier::OnTriggerExit(Collider& other) {
    // Writes a fixed speed, not the one the fighter had on entering.
    if (PlayerController* pc = FighterOf(other)) pc->MoveSpeed = kReleasedSpeed;
}

}  // namespace vantrel::game
