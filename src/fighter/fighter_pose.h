#pragma once
// Moves a fighter's limbs with its animator, so that what the animator plays is seen and felt:
// the arms and legs are pivots (shoulders, hips) whose children carry the fists, the feet and
// the weapon in the hand, with their hit volumes. Each frame, after the animator has stepped,
// the pose of the upper layer's combat state (a jab, a kick, a weapon swing, a smash, a cast, a
// throw) or else of the ground state (walking, running, idle) is written into the pivots' local
// rotations. Every copy of a fighter poses itself from its own animator, which on remote copies
// follows the owner's synced parameters.
//
// Main thread only. Angles in degrees.

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/math.h"

namespace vantrel {
class AnimatorComponent;
}

namespace vantrel::game {

class PlayerController;

class FighterPose : public Component {
public:
    Transform* rightArm = nullptr;
    Transform* leftArm = nullptr;
    Transform* rightLeg = nullptr;
    Transform* leftLeg = nullptr;
    AnimatorComponent* anim = nullptr;
    PlayerController* controller = nullptr;
    /// Seconds the hand takes to reach the back and return when the weapon is drawn or sheathed.
    float reachSeconds = 0.6f;

    /// Whether the hand is on its way to or from the holster on the back.
    bool reaching() const { return reachLeft_ > 0; }

    void Start() override;
    void LateUpdate() override;

    /// The pose of the arms for a combat state at normalised time `t` (0..1): right and left arm
    /// Euler angles. Exposed for the window's tests and the bots' timing.
    struct ArmPose {
        Vec3 right{}, left{}, rightLeg{}, leftLeg{};
        bool combat = false;
    };
    static ArmPose CombatPose(const std::string& state, float t);

private:
    bool lastUnarmed_ = true;
    float reachLeft_ = 0;
    float gaitPhase_ = 0;
    // Each pivot's last angles and their rotation (right arm, left arm, right leg, left leg).
    struct Limb {
        Vec3 angles{};
        Quat rotation{};
        bool known = false;
        // The pivot last turned (its object's id) and its version right after: while nothing
        // else turns it, the same angles again would change nothing.
        std::uint64_t turned = 0;
        unsigned turnedVersion = 0;
        Quat Turn(Vec3 degrees);
        void Pose(Transform& pivot, Vec3 degrees);
    };
    Limb limbs_[4];
};

}  // namespace vantrel::game
