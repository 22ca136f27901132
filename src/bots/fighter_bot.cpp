#include "bots/fighter_bot.h"

#include <cmath>

#include "combat/invisibility_cloak.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"

namespace vantrel::bots {

namespace {
constexpr float kWalk = 0.5f;
constexpr float kRun = 1.0f;
constexpr double kTapSeconds = 0.1;

Button* ButtonOf(game::FixedButton* b) { return b ? b->gameObject().GetComponent<Button>() : nullptr; }

bool Standing(GameObject* fighter) {
    auto* cloak = fighter->GetComponent<game::Invisibility_Cloak>();
    return !cloak || cloak->bodyColliderOn;
}

Vec3 Flat(Vec3 v) { return {v.x, 0, v.z}; }
}  // namespace

void FighterBot::Start() { rng_.seed(seed); }

float FighterBot::Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }

void FighterBot::Update() {
    if (!gm_ || !world().IsAlive(&gm_->gameObject())) {
        GameObject* g = world().Find("GameManager");
        gm_ = g ? g->GetComponent<game::MobileGameManager>() : nullptr;
    }
    if (!stick_)
        if (GameObject* s = world().Find("Fixed Joystick")) stick_ = s->GetComponent<Joystick>();
    game::PlayerStats* me = gm_ ? gm_->MyStats() : nullptr;
    bool playing = me && me->playerCon && gm_->startmatch && !me->playerCon->dead;
    if (!playing || !stick_) {
        ReleaseAll();
        mode_ = Mode::Stand;
        nextDecision_ = 0;
        return;
    }
    bool attacker = me->playerRole == "Attacker";
    double now = world().time().time;
    if (now >= nextDecision_) {
        Decide(*me, attacker);
        nextDecision_ = now + Uniform(decideMin, decideMax);
    }
    for (Press* p : {&jump_, &roll_})
        if (p->button && now >= p->until) {
            p->button->PointerUp();
            p->button = nullptr;
        }
    if (!attacker) UsePower(*me);
    Steer(Heading(*me), magnitude_);
}

void FighterBot::UsePower(game::PlayerStats& me) {
    powers_.Update(world(), *gm_, me, NearestStanding(me, true));
    // After a high jump the power is in the legs: jump at once.
    if (powers_.wantsJump() && !powers_.holding() && !jump_.button)
        if (Button* jump = ButtonOf(gm_->hud.defenderJump); jump && Hold(jump_, jump, kTapSeconds)) {
            ++jumps;
            powers_.JumpDone();
        }
}

void FighterBot::Decide(game::PlayerStats& me, bool attacker) {
    ++decisions;
    float roll = Uniform(0, 1);
    quarry_ = nullptr;
    if (attacker) {
        quarry_ = NearestStanding(me, false);
        if (quarry_ && roll < 0.75f) mode_ = Mode::Chase;
        else mode_ = roll < 0.9f ? Mode::Wander : Mode::Stand;
    } else {
        GameObject* hunter = NearestStanding(me, true);
        bool near = hunter && Distance(hunter->transform().position(), me.transform().position()) < fleeRange;
        if (near && roll < 0.85f) {
            quarry_ = hunter;
            mode_ = Mode::Flee;
        } else {
            mode_ = roll < 0.7f ? Mode::Wander : Mode::Stand;
        }
    }
    if (mode_ == Mode::Wander) {
        float a = Uniform(-kPi, kPi);
        wanderDir_ = {std::sin(a), 0, std::cos(a)};
    }
    magnitude_ = mode_ == Mode::Stand ? 0 : (mode_ == Mode::Wander ? kWalk : kRun);
    // The buttons of the panel the role shows.
    auto& hud = gm_->hud;
    Button* jump = ButtonOf(attacker ? hud.attackerJump : hud.defenderJump);
    Button* rollButton = ButtonOf(attacker ? hud.attackerRoll : hud.defenderRoll);
    if (Uniform(0, 1) < jumpChance && !jump_.button && jump) {
        if (Hold(jump_, jump, kTapSeconds)) ++jumps;
    } else if (mode_ != Mode::Stand && Uniform(0, 1) < rollChance && !roll_.button && rollButton) {
        if (Hold(roll_, rollButton, kTapSeconds)) ++rolls;
    }
}

GameObject* FighterBot::NearestStanding(game::PlayerStats& me, bool wantAttacker) const {
    GameObject* best = nullptr;
    float bestDistance = 0;
    for (GameObject* f : world().FindGameObjectsWithTag("Player")) {
        if (f == &me.gameObject() || !Standing(f)) continue;
        auto* s = f->GetComponent<game::PlayerStats>();
        if (!s || (s->playerRole == "Attacker") != wantAttacker) continue;
        float d = Distance(f->transform().position(), me.transform().position());
        if (!best || d < bestDistance) {
            best = f;
            bestDistance = d;
        }
    }
    return best;
}

Vec3 FighterBot::Heading(game::PlayerStats& me) const {
    Vec3 at = me.transform().position();
    Vec3 dir = wanderDir_;
    bool haveQuarry = quarry_ && world().IsAlive(quarry_) && Standing(quarry_);
    if (mode_ == Mode::Chase && haveQuarry) {
        Vec3 to = Flat(quarry_->transform().position() - at);
        if (to.Length() < reach) return {};
        dir = to.Normalized();
    } else if (mode_ == Mode::Flee && haveQuarry) {
        dir = Flat(at - quarry_->transform().position()).Normalized();
    } else if (mode_ == Mode::Chase || mode_ == Mode::Flee) {
        return {};
    }
    // Near a wall, lean back towards the middle of the arena.
    if (std::fabs(at.x) > edge || std::fabs(at.z) > edge) dir = (dir + Flat(-at).Normalized() * 2).Normalized();
    return dir;
}

void FighterBot::Steer(Vec3 d, float magnitude) {
    if (d.SqrLength() < 1e-6f || magnitude <= 0) {
        stick_->SetInput(0, 0);
        return;
    }
    // The fighter heads along the stick turned by the camera's yaw.
    float cameraYaw = 0;
    if (GameObject* cam = world().Find("TPCamera")) cameraYaw = cam->transform().eulerAngles().y;
    float a = std::atan2(d.x, d.z) - cameraYaw * kDeg2Rad;
    stick_->SetInput(std::sin(a) * magnitude, std::cos(a) * magnitude);
}

bool FighterBot::Hold(Press& p, Button* b, double seconds) {
    // A hidden button cannot be pressed, by a bot or a person.
    if (!b->isActiveAndEnabled() || !b->interactable) return false;
    b->PointerDown();
    p.button = b;
    p.until = world().time().time + seconds;
    return true;
}

void FighterBot::ReleaseAll() {
    if (stick_) stick_->SetInput(0, 0);
    powers_.Release();
    for (Press* p : {&jump_, &roll_})
        if (p->button) {
            p->button->PointerUp();
            p->button = nullptr;
        }
}

}  // namespace vantrel::bots
