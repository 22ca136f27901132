#include "fighter/fighter_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/animator_component.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "fighter/player_controller.h"

namespace vantrel::game {

namespace {
constexpr int kUpperLayer = 1;
constexpr float kForward = -90;  // an arm or leg turned this far about x points ahead
// Blows cross toward the middle: the right arm turns this far inwards, the left as far the
// other way, so that a fist or a blade meets a body straight ahead.
constexpr float kJabInward = -25;
constexpr float kSwingInward = -20;

float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

// Out to `peak` over [0, rise], held until `hold`, back to rest by 1.
float Strike(float t, float peak, float rise, float hold) {
    if (t < rise) return Lerp(0, peak, t / rise);
    if (t < hold) return peak;
    return Lerp(peak, 0, (t - hold) / (1 - hold));
}

// Wound up over the head, then brought down in front, then back to rest.
float Chop(float t, float windUp, float end) {
    if (t < 0.3f) return Lerp(0, windUp, t / 0.3f);
    if (t < 0.6f) return Lerp(windUp, end, (t - 0.3f) / 0.3f);
    if (t < 0.8f) return end;
    return Lerp(end, 0, (t - 0.8f) / 0.2f);
}
}  // namespace

FighterPose::ArmPose FighterPose::CombatPose(const std::string& name, float t) {
    using namespace std::string_view_literals;
    const std::string_view state = name;
    ArmPose p;
    p.combat = true;
    if (state == "UpperJab"sv) {
        p.right = {Strike(t, kForward - 5, 0.3f, 0.6f), kJabInward, 0};
        p.left = {-40, 0, 0};
    } else if (state == "CustomKick"sv) {
        p.rightLeg = {Strike(t, kForward + 5, 0.3f, 0.6f), 0, 0};
        p.right = p.left = {-30, 0, 0};
    } else if (state == "SwordSwing"sv || state == "HammerSwing"sv) {
        p.right = {Chop(t, -165, -55), kSwingInward, 0};
        p.left = {-30, 0, 0};
    } else if (state == "DaggerStab"sv || state == "FrontAttack"sv) {
        p.right = {Strike(t, kForward, 0.3f, 0.6f), kJabInward, 0};
        p.left = {Strike(std::fmod(t + 0.3f, 1.0f), kForward, 0.3f, 0.6f), -kJabInward, 0};
    } else if (state == "SwordSmash"sv || state == "HammerSmash"sv) {
        // Held for the whole smash: raised over the head, then slammed down ahead.
        float x = t < 0.5f ? Lerp(0, -170, t / 0.5f) : Lerp(-170, -35, (t - 0.5f) / 0.15f);
        p.right = {x, kSwingInward, 0};
        p.left = {x, -kSwingInward, 0};
    } else if (state == "USA"sv) {
        p.right = p.left = {Lerp(0, -170, t / 0.4f), 0, 0};
    } else if (state == "Throw"sv || state == "Grenade"sv || state == "ThrowDagger"sv) {
        float x = t < 0.7f ? Lerp(0, -200, t / 0.7f) : Lerp(-200, -80, (t - 0.7f) / 0.15f);
        p.right = {x, 0, 0};
        p.left = {-40, 0, 0};
    } else if (state == "Powerless"sv) {
        p.right = p.left = {-20, 0, 25};
    } else {
        p.combat = false;
    }
    return p;
}

void FighterPose::Start() {
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    if (!controller) controller = gameObject().GetComponent<PlayerController>();
    if (controller) lastUnarmed_ = controller->UnArmed;
}

void FighterPose::LateUpdate() {
    float dt = world().time().deltaTime;
    ArmPose pose;
    if (anim) pose = CombatPose(anim->CurrentState(kUpperLayer), anim->NormalizedTime(kUpperLayer));
    if (!pose.combat && anim) {
        // Arms and legs swing with the gait.
        const std::string& gait = anim->CurrentState(0);
        bool run = gait == "Run" || gait == "RunShoot";
        bool walk = run || gait == "Walk" || gait == "InjuredWalk";
        float rate = run ? 2.4f : 1.6f;
        float swing = run ? 45.0f : (walk ? 25.0f : 0.0f);
        if (walk) gaitPhase_ = std::fmod(gaitPhase_ + dt * rate * 2 * kPi, 2 * kPi);
        else gaitPhase_ = 0;
        float s = std::sin(gaitPhase_) * swing;
        pose.right = {s, 0, 0};
        pose.left = {-s, 0, 0};
        pose.rightLeg = {-s, 0, 0};
        pose.leftLeg = {s, 0, 0};
    }
    // Drawing or sheathing: the hand goes over the shoulder to the holster and back.
    if (controller && controller->UnArmed != lastUnarmed_) {
        lastUnarmed_ = controller->UnArmed;
        reachLeft_ = reachSeconds;
    }
    if (reachLeft_ > 0) {
        float progress = 1 - reachLeft_ / reachSeconds;
        pose.right = {70 * std::sin(kPi * progress), 0, 0};
        reachLeft_ -= dt;
    }
    // At rest the arms hang a little away from the body; in a blow they line up with it.
    float hang = pose.combat ? 0.0f : 8.0f;
    if (rightArm) limbs_[0].Pose(*rightArm, {pose.right.x, pose.right.y, hang + pose.right.z});
    if (leftArm) limbs_[1].Pose(*leftArm, {pose.left.x, pose.left.y, -hang - pose.left.z});
    if (rightLeg) limbs_[2].Pose(*rightLeg, {pose.rightLeg.x, 0, 0});
    if (leftLeg) limbs_[3].Pose(*leftLeg, {pose.leftLeg.x, 0, 0});
}

void FighterPose::Limb::Pose(Transform& pivot, Vec3 degrees) {
    const std::uint64_t id = pivot.gameObject().id();
    bool same = known && std::memcmp(&degrees, &angles, sizeof degrees) == 0;
    if (same && turned == id && pivot.version() == turnedVersion) return;
    pivot.SetLocalRotation(Turn(degrees));
    turned = id;
    turnedVersion = pivot.version();
}

Quat FighterPose::Limb::Turn(Vec3 degrees) {
    // A fighter at rest or holding a pose asks for the same angles frame after frame.
    if (!known || std::memcmp(&degrees, &angles, sizeof degrees) != 0) {
        angles = degrees;
        rotation = Quat::Euler(degrees.x, degrees.y, degrees.z);
        known = true;
    }
    return rotation;
}

}  // namespace vantrel::game
