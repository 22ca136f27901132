// The owner's movement, once per frame: stick and buttons in, heading, weapon stance, the jump
// phases, the ground and air movement rows, and the body's velocity out. The rows set MoveSpeed
// for the next frame; this frame moves with the speed the previous frame left.

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/game_object.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/fighter_host.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
constexpr float kRunThreshold = 0.75f;    // stick magnitude between walk and run
constexpr float kTurnSmoothTime = 0.25f;  // seconds
constexpr float kRollLockSeconds = 1.5f;
constexpr float kWalkSpeed = 3;
constexpr float kFastRunSpeed = 8;
constexpr float kSpinWalkSpeed = 7;
constexpr float kSlowSpeed = 0.15f;
constexpr float kGunRunSpeed = 4;
constexpr float kStartGravity = 4;

// The animator states of both jump kinds. InJumpState checks the current state against them, so
// that Land can tell a jump still in progress from one that was cut short.
const char* const kJumpStates[] = {"StartJump", "MidAir", "Landed", "RunStartJump", "RunMidAir", "RunLanded"};
}  // namespace

// Order matters here. The blocked case returns before the stick is read, heading is settled before
// forward() gives the velocity, and JumpPush goes before Land, so a jump that has just begun is
// not taken for a landing.
void PlayerController::MoveOwned() {
    float dt = world().time().deltaTime;
    auto* profile = world().Instance<GameSystem>();
    bool testMode = profile && profile->testmodeON;
    // The flag drops before the body and animator are checked, so the intro is asked for at most
    // once, even when there is no animator yet.
    if (!testMode && justSpawned) {
        justSpawned = false;
        if (anim) anim->SetTrigger("Intro");
    }
    if (!rd || !anim) return;
    bool grounded = isGrounded();
    // Revival has played once the animator shows it; a stale bool would stand the next death up.
    if (anim->IsInState(0, "Revive")) anim->SetBool("Revive", false);

    // A knocked-down, dead or locked fighter ignores the stick. On the ground it is held still; in
    // the air it sinks at a fixed 4 units per second, so it still reaches the ground.
    if (smashFall || dead || lockJoystick) {
        if (grounded) {
            rd->SetUseGravity(false);
            gravityMultiplier += dt;
            rd->SetVelocity({0, 0, 0});
        } else {
            rd->SetUseGravity(true);
            gravityMultiplier = kStartGravity;
            rd->SetVelocity({0, -kStartGravity, 0});
        }
        return;
    }

    input = ReadStick();
    // The movement rows dereference both buttons without a check, so no row may run until they are
    // bound. Once the match has started, binding is asked for again each frame until it succeeds.
    if (!buttonJ || !buttonR) {
        if (gameManager && gameManager->MatchStarted()) gameManager->ReattachControls();
        return;
    }
    Turn(dt);
    // Keyboard diagonals would otherwise be faster than the stick's rim.
    float m = std::min(input.Length(), 1.0f);
    // Taken before the rows change MoveSpeed. If MoveSpeed is 3 and the run row sets 8 in this
    // frame, the ground velocity still uses 3 and the next frame uses 8.
    float frameSpeed = MoveSpeed * m;
    // A magnitude of 0.74 walks and 0.76 runs. Exactly 0.75 is Hold, which skips the ground rows
    // and so keeps the last MoveSpeed and animator bools.
    Gait gait = m == 0 ? Gait::Idle : (m < kRunThreshold ? Gait::Walk : (m > kRunThreshold ? Gait::Run : Gait::Hold));
    WeaponStance();
    // The frame that arms the push ends here, with gravity and velocity left as they were.
    if (JumpPush()) return;

    if (grounded) {
        Land();
        if (gait != Gait::Hold) {
            if (UnArmed) UnarmedRows(gait);
            else ArmedRows(gait);
        }
        rd->SetUseGravity(false);
        rd->SetVelocity(transform().forward() * frameSpeed);
    } else {
        AirMove(gait, m, dt);
    }
}

Vec2 PlayerController::ReadStick() const {
    if (enableMobileInputs) return joystick ? joystick->Direction() : Vec2{};
    return {world().input().GetAxis("Horizontal"), world().input().GetAxis("Vertical")};
}

// A centred stick keeps the present heading. Passing x before y to atan2 makes forward 0 degrees
// and right 90, so stick (1, 0) under a camera yaw of 30 aims at 120. currentVelocity must persist
// between frames, because the smoothing continues from it.
void PlayerController::Turn(float dt) {
    if (input.x == 0 && input.y == 0) return;
    Vec2 n = input.Normalized();
    float target = std::atan2(n.x, n.y) * kRad2Deg;
    if (cameraTransform) target += cameraTransform->eulerAngles().y;
    float yaw = transform().eulerAngles().y;
    yaw = mathf::SmoothDampAngle(yaw, target, currentVelocity, kTurnSmoothTime, dt);
    transform().SetRotation(Quat::Euler(0, yaw, 0));
}

void PlayerController::WeaponStance() {
    if (UnArmed) {
        stanceBools_.Set(*anim, kSwordType, false);
        stanceBools_.Set(*anim, kDaggerType, false);
        stanceBools_.Set(*anim, kGunType, false);
        stanceBools_.Set(*anim, kUnarmed, true);
        return;
    }
    // Types 0 to 2 share the sword stance. A type outside 0 to 4 leaves the four stance bools
    // false.
    stanceBools_.Set(*anim, kUnarmed, false);
    stanceBools_.Set(*anim, kDaggerType, weaponType == 3);
    stanceBools_.Set(*anim, kGunType, weaponType == 4);
    stanceBools_.Set(*anim, kSwordType, weaponType >= 0 && weaponType <= 2);
}

// Force_Applied is the latch that allows one push per jump; ClearJump releases it. A running jump
// is pushed at once, a standing one after jumpdelay. StartJump is lowered here because the
// animator has already taken it up.
bool PlayerController::JumpPush() {
    if (Force_Applied) return false;
    if (anim->IsInState(0, "RunStartJump")) {
        Force_Applied = true;
        anim->SetBool("StartJump", false);
        PushUp();
        return true;
    }
    if (anim->IsInState(0, "MidAir") || anim->IsInState(0, "StartJump")) {
        Force_Applied = true;
        anim->SetBool("StartJump", false);
        StartSequence(DelayedPush());
        return true;
    }
    return false;
}

void PlayerController::PushUp() {
    // With the default fields the force is 50 * 50 = 2500, straight up.
    if (rd) rd->AddForce(Vec3::Up() * (JumpForce2 * JumpHeight), ForceMode::Force);
}

Sequence PlayerController::DelayedPush() {
    co_await Seconds{jumpdelay};
    PushUp();
}

bool PlayerController::InJumpState() const {
    for (const char* s : kJumpStates)
        if (anim->IsInState(0, s)) return true;
    return false;
}

void PlayerController::ClearJump() {
    JumpStarted = false;
    RunJumpStarted = false;
    Force_Applied = false;
    Landed = false;
    anim->SetBool("Landed", false);
    gravityMultiplier = kStartGravity;
}

// Landing takes two steps: ground contact in a mid-air state raises Landed, then the landed state,
// once the animator shows it, resets the jump. The last branch matters because a latch left up
// would make JumpPush refuse the next jump.
void PlayerController::Land() {
    if (anim->IsInState(0, "MidAir") && !Landed) {
        Landed = true;
        JumpStarted = false;
        anim->SetBool("Landed", true);
    } else if (anim->IsInState(0, "Landed")) {
        ClearJump();
    } else if (anim->IsInState(0, "RunMidAir") && !Landed) {
        Landed = true;
        RunJumpStarted = false;
        anim->SetBool("Landed", true);
    } else if (anim->IsInState(0, "RunLanded")) {
        ClearJump();
    } else if (Force_Applied && !InJumpState()) {
        // A block, a death or a revival took the animator out of the jump: it is over anyway.
        ClearJump();
    }
}

// Sets one gait bool and clears the others in the list, including Roll and Jump. A name that is
// not in the list clears them all.
void PlayerController::SetGait(std::string_view on) {
    for (std::size_t k = 0; k < gaitBools_.size(); ++k) gaitBools_.Set(*anim, k, gaitBools_.name(k) == on);
}

float PlayerController::ProfileSpeed() const {
    auto* profile = world().Instance<GameSystem>();
    // Without a profile the present MoveSpeed is returned, so the speed simply stays as it is.
    return profile ? profile->playerSpeed : MoveSpeed;
}

float PlayerController::PlainRunSpeed() const { return fastMove ? kFastRunSpeed : ProfileSpeed(); }

void PlayerController::RunJump() {
    if (!RunJumpStarted) {
        RunJumpStarted = true;
        anim->SetBool("StartJump", true);
        gravityMultiplier = kStartGravity;
    }
    // Repeated on each call, unlike the block above, which runs once per jump.
    anim->SetSpeed(jumpAnimSpeed);
}

// Raising StartJump only asks the animator for the jump; the push follows from JumpPush once the
// state shows. JumpStarted keeps a held button from restarting it.
void PlayerController::StandingJump(float gravity) {
    if (JumpStarted) return;
    JumpStarted = true;
    anim->SetBool("StartJump", true);
    gravityMultiplier = gravity;
}

Sequence PlayerController::RollLock() {
    co_await Seconds{kRollLockSeconds};
    RollOnce = false;
}

// The first matching row wins: freeze, slow, injury, roll, jump, then plain gait. Effects
// therefore block rolling and jumping.
void PlayerController::UnarmedRows(Gait gait) {
    bool idle = gait == Gait::Idle;
    bool walk = gait == Gait::Walk;
    bool rolling = buttonR->rollover;
    bool jumping = buttonJ->jumping;
    if (freezeMove) {
        MoveSpeed = 0;
    } else if (slowMove) {
        if (idle) {
            MoveSpeed = 0;
        } else {
            anim->SetSpeed(0.5f);
            SetGait(walk ? "Walk" : "Run");
            MoveSpeed = kSlowSpeed;
        }
    } else if (injuredMove) {
        SetGait(idle ? "InjuredIdle" : "InjuredWalk");
        MoveSpeed = kWalkSpeed;
    } else if (!idle && rolling && !RollOnce) {
        // RollOnce blocks a new roll for 1.5 seconds. With the button still held, later frames
        // fall through to the rows below, where SetGait lowers Roll again.
        anim->SetSpeed(1);
        RollOnce = true;
        anim->SetBool("Roll", true);
        anim->SetBool("Walk", false);
        anim->SetBool("Run", false);
        anim->SetBool("Idle", false);
        if (!walk) {
            anim->SetBool("InjuredWalk", false);
            anim->SetBool("InjuredIdle", false);
        }
        StartSequence(RollLock());
        MoveSpeed = walk ? kWalkSpeed : PlainRunSpeed();
    } else if (jumping) {
        if (idle) {
            StandingJump(kStartGravity);
        } else {
            RunJump();
            MoveSpeed = walk ? kWalkSpeed : PlainRunSpeed();
        }
    } else if (idle) {
        SetGait("Idle");
    } else {
        // Also puts back the normal animation speed after a slow or a running jump has lowered it.
        anim->SetSpeed(fastMove ? 3.0f : 1.0f);
        SetGait(walk ? "Walk" : "Run");
        MoveSpeed = walk ? kWalkSpeed : PlainRunSpeed();
    }
}

// The roll button outranks shooting, and shooting outranks jumping. A dagger spin rules out the
// jump and raises the walk and run speeds.
void PlayerController::ArmedRows(Gait gait) {
    bool idle = gait == Gait::Idle;
    bool walk = gait == Gait::Walk;
    bool spin = daggerSpin;
    float runSpeed = fastMove || spin ? kFastRunSpeed : ProfileSpeed();
    if (!idle && buttonR->rollover) {
        // The roll button throws or smashes with a weapon in hand; the fighter keeps moving.
        MoveSpeed = walk ? (spin ? kSpinWalkSpeed : kWalkSpeed) : runSpeed;
    } else if (weaponshooting) {
        anim->SetBool("Walk", false);
        anim->SetBool("Run", false);
        anim->SetBool("Idle", false);
        anim->SetBool("RunShoot", !idle);
        anim->SetBool("IdleShoot", idle);
        MoveSpeed = idle ? 0 : (walk ? kWalkSpeed : kGunRunSpeed);
    } else if (buttonJ->jumping && !spin) {
        // The gravity argument is 50 / 10 * 4 = 20 with the default JumpForce2, against 4 for the
        // unarmed jump.
        if (idle) StandingJump(JumpForce2 / 10 * 4);
        else RunJump();
    } else {
        // SetGait does not cover the shooting bools, so they must be lowered here when firing
        // stops.
        anim->SetBool("RunShoot", false);
        anim->SetBool("IdleShoot", false);
        if (!idle) anim->SetSpeed(fastMove ? 3.0f : 1.0f);
        if (!spin) SetGait(idle ? "Idle" : (walk ? "Walk" : "Run"));
        anim->SetBool("DaggerSpin", spin);
        if (!idle) MoveSpeed = walk ? (spin ? kSpinWalkSpeed : kWalkSpeed) : runSpeed;
    }
}

// The fall speed grows by 1 unit per second each second: from 4 it reaches 4.5 after half a
// second. Unlike on the ground, a MoveSpeed set here acts in the same frame. A centred stick drops
// the fighter straight down, and Hold keeps the last speed.
void PlayerController::AirMove(Gait gait, float m, float dt) {
    rd->SetUseGravity(true);
    // Outside a jump the fighter shows its fall; a jump shows its own air states.
    if (!JumpStarted && !RunJumpStarted && !Force_Applied) anim->Play("Falling", 0);
    gravityMultiplier += dt;
    if (gait == Gait::Idle) {
        rd->SetVelocity({0, -gravityMultiplier, 0});
        return;
    }
    if (gait == Gait::Walk) MoveSpeed = kWalkSpeed;
    else if (gait == Gait::Run) MoveSpeed = ProfileSpeed();
    Vec3 v = transform().forward() * (MoveSpeed * m);
    v.y = -gravityMultiplier;
    rd->SetVelocity(v);
}

}  // namespace vantrel::game
