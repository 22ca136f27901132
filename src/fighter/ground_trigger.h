#pragma once
// The ground sensor under a fighter: a trigger volume on the fighter's GroundChecker child. It
// is grounded while it touches an object tagged "Ground" (as a trigger or by collision) and not
// after it leaves one. Contact events come from the physics step, so the state is the one of the
// last fixed step. Only the owner's sensor is switched on.

#include "engine/component.h"

namespace vantrel::game {

class GroundTrigger : public Component {
public:
    bool isGrounded = false;

    void OnTriggerEnter(Collider& other) override;
    void OnTriggerStay(Collider& other) override;
    void OnTriggerExit(Collider& other) override;
    void OnCollisionEnter(const Collision& c) override;
    void OnCollisionStay(const Collision& c) override;
    void OnCollisionExit(const Collision& c) override;
};

}  // namespace vantrel::game
