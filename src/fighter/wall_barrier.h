#pragma once
// A trigger volume just inside an arena wall. A fighter's body entering it is stopped (velocity
// zero, MoveSpeed 0.1); leaving it sets MoveSpeed back to 3. Since the movement rows set
// MoveSpeed again every frame, the fighter is held for the frame after it enters. Only solid
// colliders of fighters count (their sensors and shields are triggers).

#include "engine/component.h"

namespace vantrel::game {

class WallBarrier : public Component {
public:
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerExit(Collider& other) override;
};

}  // namespace vantrel::game
