/*
 * Keeps a grounded flag from contact events: enter and stay set it, exit clears it, for triggers
 * and collisions alike.
 */
#include "fighter/ground_trigger.h"

#include "engine/game_object.h"
#include "engine/physics_system.h"

namespace vantrel::game {

namespace {
bool IsGround(const GameObject* g) { return g && g->CompareTag("Ground"); }
}  // namespace

void GroundTrigger::OnTriggerEnter(Collider& other) {
    if (IsGround(&other.gameObject())) isGrounded = true;
}
void GroundTrigger::OnTriggerStay(Collider& other) {
    if (IsGround(&other.gameObject())) isGrounded = true;
}
// No contacts are counted, so leaving one ground object clears the flag even while another is
// touched; that one's next stay event sets it again.
void GroundTrigger::OnTriggerExit(Collider& other) {
    if (IsGround(&other.gameObject())) isGrounded = false;
}
void GroundTrigger::OnCollisionEnter(const Collision& c) {
    if (IsGround(c.gameObject)) isGrounded = true;
}
void GroundTrigger::OnCollisionStay(const Collision& c) {
    if (IsGround(c.gameObject)) isGrounded = true;
}
void GroundTrigger::OnCollisionExit(const Collision& c) {
    if (IsGround(c.gameObject)) isGrounded = false;
}

}  // namespace vantrel::game
