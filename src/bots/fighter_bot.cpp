#include "bots/fighter_bot.h"

#include <cmath>

#include "bots/advert_eyes.h"
#include "bots/arsenal_tactics.h"
#include "combat/attack_controller.h"
#include "combat/defender_controller.h"
#include "combat/invisibility_cloak.h"
#include "combat/shooter_weapon.h"
#include "combat/ultimate_attack.h"
#include "combat/throw_dagger.h"
#include "combat/throw_weapon.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "fighter/tp_camera_controller.h"
#include "fighter/weapon_holder.h"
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
    if (stick) stick_ = stick;
    if (!stick_)
        if (GameObject* s = world().Find("Fixed Joystick")) stick_ = s->GetComponent<Joystick>();
    if (!drag_)
        if (GameObject* f = world().Find("TouchField")) drag_ = f->GetComponent<TouchField>();
    if (fighter && !world().IsAlive(&fighter->gameObject())) fighter = nullptr;
    game::PlayerStats* me = fighter ? fighter : (gm_ ? gm_->MyStats() : nullptr);
    // This client's own player cannot play under an advert; a stand-in plays somebody else's
    // fighter and does not look at this screen.
    bool covered = false;
    if (!fighter) {
        const AdvertGlance advert = LookAtAdvert(world(), closesAdverts);
        if (!advert.closed.empty()) {
            ++advertsClosed;
            if (onLine) onLine(advert.closed);
            else world().log().Log("bots", advert.closed);
        }
        covered = advert.covered;
    }
    bool playing = me && me->playerCon && gm_->startmatch && !me->playerCon->dead && !covered;
    if (!playing || !stick_) {
        ReleaseAll();
        mode_ = Mode::Stand;
        nextDecision_ = 0;
        wasAttacker_ = false;
        return;
    }
    bool attacker = me->playerRole == "Attacker";
    if (!attacker) wasAttacker_ = false;
    double now = world().time().time;
    if (now >= nextDecision_) {
        Decide(*me, attacker);
        nextDecision_ = now + Uniform(decideMin, decideMax);
    }
    for (Press* p : {&jump_, &roll_, &fist_, &kick_, &switch_, &special_})
        if (p->button && now >= p->until) {
            p->button->PointerUp();
            p->button = nullptr;
        }
    // A bot standing in for a dropped player presses the power button the stand-in gave the
    // fighter, never the HUD's (that one is the own fighter's).
    if (!attacker && (!fighter || HasOwnPowerButton(*me))) UsePower(*me);
    Vec3 heading = Heading(*me);
    float magnitude = magnitude_;
    // Up close the Attacker leans into its quarry so that it keeps facing it.
    if (attacker && mode_ == Mode::Chase && heading.SqrLength() < 1e-6f && quarry_ && world().IsAlive(quarry_)) {
        heading = Flat(quarry_->transform().position() - me->transform().position()).Normalized();
        magnitude = 0.25f;
    }
    Steer(*me, heading, magnitude);
    if (drag_ && !fighter) drag_->touchDist = {};
    if (attacker && fights && (!fighter || !attackButtons.empty())) Fight(*me);
}

void FighterBot::UsePower(game::PlayerStats& me) {
    if (powers_.Due(world().time().time)) powers_.Update(world(), *gm_, me, NearestStanding(me, true));
    // After a high jump the power is in the legs: jump at once.
    if (powers_.wantsJump() && !powers_.holding() && !jump_.button)
        if (Button* jump = ButtonOf(jumpButton ? jumpButton : gm_->hud.defenderJump); jump && Hold(jump_, jump, kTapSeconds)) {
            ++jumps;
            powers_.JumpDone();
        }
}

bool FighterBot::HasOwnPowerButton(game::PlayerStats& me) const {
    auto* power = me.gameObject().GetComponent<game::DefenderController>();
    return power && power->Dbutton;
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
    Button* jump = ButtonOf(jumpButton ? jumpButton : (attacker ? hud.attackerJump : hud.defenderJump));
    Button* rollButton = ButtonOf(this->rollButton ? this->rollButton : (attacker ? hud.attackerRoll : hud.defenderRoll));
    // With a weapon in hand the roll button smashes or throws: the fight decides when.
    auto* attack = me.gameObject().GetComponent<game::AttackController>();
    bool armed = attacker && attack && attack->handWeapon && attack->handWeapon->weaponInHand;
    if (Uniform(0, 1) < jumpChance && !jump_.button && jump) {
        if (Hold(jump_, jump, kTapSeconds)) ++jumps;
    } else if (!armed && mode_ != Mode::Stand && Uniform(0, 1) < rollChance && !roll_.button && rollButton) {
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
        if (to.Length() < reach_) return {};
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

void FighterBot::Steer(game::PlayerStats& me, Vec3 d, float magnitude) {
    if (d.SqrLength() < 1e-6f || magnitude <= 0) {
        stick_->SetInput(0, 0);
        return;
    }
    // The fighter heads along the stick turned by its camera's yaw.
    float cameraYaw = 0;
    if (fighter) {
        if (me.playerCon && me.playerCon->cameraTransform) cameraYaw = me.playerCon->cameraTransform->eulerAngles().y;
    } else if (Component* cam = Camera()) {
        cameraYaw = cam->transform().eulerAngles().y;
    }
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
    if (drag_) drag_->touchDist = {};
    specialArmedAt_ = -1;
    powers_.Release();
    for (Press* p : {&jump_, &roll_, &fist_, &kick_, &switch_, &special_})
        if (p->button) {
            p->button->PointerUp();
            p->button = nullptr;
        }
}

}  // namespace vantrel::bots

namespace vantrel::bots {

Component* FighterBot::Camera() {
    // Looked up again only when the arena (and its camera) changed.
    if (!camera_ || !world().IsAlive(&camera_->gameObject())) {
        camera_ = nullptr;
        if (GameObject* tp = world().Find("TPCamera")) camera_ = tp->GetComponent<game::TPCameraController>();
    }
    return camera_;
}

const std::vector<game::AttackFixedButton*>& FighterBot::AttackButtons() const {
    return attackButtons.empty() ? gm_->hud.attackerButtons : attackButtons;
}

Button* FighterBot::AttackButtonAt(std::size_t i) const {
    auto& buttons = AttackButtons();
    return i < buttons.size() && buttons[i] ? buttons[i]->gameObject().GetComponent<Button>() : nullptr;
}

bool FighterBot::Tap(Press& p, Button* b, double seconds) {
    if (!b || p.button) return false;
    return Hold(p, b, seconds);
}

void FighterBot::AimCamera(game::PlayerStats& me, Vec3 at, float pitchError) {
    // The camera is the own fighter's: a stand-in never drags it.
    if (fighter) return;
    auto* cam = static_cast<game::TPCameraController*>(Camera());
    if (!cam || !drag_) return;
    Vec3 to = Flat(at - me.transform().position());
    if (to.SqrLength() < 1e-6f) return;
    float want = std::atan2(to.x, to.z) * kRad2Deg;
    float delta = std::remainder(want - cam->Yaxis, 360.0f);
    float sensitivity = cam->RotationSensitivity > 0 ? cam->RotationSensitivity : 1;
    // A person drags a few degrees a frame at most.
    float yawStep = std::clamp(delta, -6.0f, 6.0f);
    // A positive error means the aim lands beyond the quarry: look further down.
    float pitchStep = std::clamp(pitchError * 1.5f, -2.0f, 2.0f);
    drag_->touchDist = {yawStep / sensitivity, -pitchStep / sensitivity};
}

void FighterBot::Fight(game::PlayerStats& me) {
    auto* attack = me.gameObject().GetComponent<game::AttackController>();
    auto* special = me.gameObject().GetComponent<game::SpecialAttack>();
    auto* thrower = me.gameObject().GetComponent<game::ThrowWeapon>();
    if (!attack) return;
    double now = world().time().time;
    if (!wasAttacker_) {
        wasAttacker_ = true;
        drawAt_ = now + (Uniform(0, 1) < unarmedStartChance ? Uniform(6, 15) : Uniform(0.3f, 1.2f));
        specialArmedAt_ = -1;
    }
    // Draw the weapon (or keep it sheathed) with the switch button.
    auto& buttons = AttackButtons();
    // What is aimed through this client's camera is for its own fighter only.
    const bool aims = !fighter;
    game::AttackFixedButton* sw = buttons.size() > 5 ? buttons[5] : nullptr;
    // A stand-in keeps the gun sheathed: it cannot aim it (its fists can fight).
    bool wantArmed = now >= drawAt_ && (aims || attack->weaponType != 4);
    if (sw && sw->modeValue != wantArmed && !sw->clickOnce && Tap(switch_, AttackButtonAt(5), kTapSeconds)) ++draws;

    if (!quarry_ || !world().IsAlive(quarry_) || !Standing(quarry_)) quarry_ = NearestStanding(me, false);
    if (!quarry_) return;
    Vec3 mine = me.transform().position();
    Vec3 there = quarry_->transform().position();
    float d = Flat(there - mine).Length();
    bool inHand = attack->handWeapon && attack->handWeapon->weaponInHand;
    int type = attack->weaponType;
    reach_ = inHand ? 1.3f : 0.85f;

    // The special attack: arm, aim the marker onto the quarry with the camera, release.
    game::AttackFixedButton* ult = buttons.size() > 3 ? buttons[3] : nullptr;
    if (specialArmedAt_ >= 0) {
        float landed = special ? Flat(special->hit.point - mine).Length() : d;
        AimCamera(me, there, landed - d);
        bool onTarget = special && Distance(special->hit.point, there) < 1.8f;
        if ((now - specialArmedAt_ > 0.4 && onTarget) || now - specialArmedAt_ > 3) {
            if (Tap(special_, AttackButtonAt(3), kTapSeconds)) specialArmedAt_ = -1;
        }
        return;
    }
    // The daggers and the gun have their own ways at range (bots/arsenal_tactics.h).
    if (aims && inHand && (type == 3 || type == 4) && FightAtRange(me, type, d, there)) return;
    bool canCast = aims && special && inHand && type >= 0 && type <= 2 && special->recharged && me.powerCounter > 0 &&
                   !special->casting && ult && !ult->attackCast;
    if (canCast && d > 3 && d < 14 && Uniform(0, 1) < 0.02f && Tap(special_, AttackButtonAt(3), kTapSeconds)) {
        specialArmedAt_ = now;
        ++specials;
        return;
    }
    // Throws and smashes come from the roll button with the weapon in hand.
    float aimError = thrower ? Flat(thrower->targetDirection - mine).Length() - d : 0;
    AimCamera(me, there, inHand && (type == 1 || type == 2) ? aimError : 0);
    Button* roll = ButtonOf(gm_->hud.attackerRoll);
    if (aims && inHand && (type == 1 || type == 2) && thrower && !thrower->clickOnce && d > 3.5f && d < 12 &&
        std::fabs(aimError) < 2.5f && Uniform(0, 1) < 0.03f && Tap(roll_, roll, kTapSeconds))
        ++throws;
    if (aims && inHand && type == 0 && !attack->clickOnce && d < 3.5f && Uniform(0, 1) < 0.005f &&
        Tap(roll_, roll, kTapSeconds))
        ++smashes;
    // Blows within reach: swings with a weapon, punches and kicks without.
    float blowReach = inHand ? (type == 4 ? 0.0f : 1.9f) : 1.25f;
    if (d < blowReach && !fist_.button && !kick_.button) {
        if (!inHand && Uniform(0, 1) < 0.3f) {
            if (Tap(kick_, AttackButtonAt(1), 0.3)) ++kicks;
        } else if (Tap(fist_, AttackButtonAt(0), 0.3)) {
            ++blows;
        }
    }
}

}  // namespace vantrel::bots

namespace vantrel::bots {

bool FighterBot::FightAtRange(game::PlayerStats& me, int type, float d, Vec3 there) {
    // Daggers in melee reach swing like any blade: the fight's own blows take over.
    if (type == 3 && d < 1.9f) return false;
    auto* special = me.gameObject().GetComponent<game::SpecialAttack>();
    auto* daggers = me.gameObject().GetComponent<game::ThrowDagger>();
    auto* gun = me.gameObject().GetComponent<game::ShooterWeapon>();
    Vec3 mine = me.transform().position();
    Vec3 aim = type == 3 ? (daggers ? daggers->targetDirection : there) : (gun ? gun->targetDirection : there);
    AimCamera(me, there, Flat(aim - mine).Length() - d);
    ArsenalSituation s;
    s.weaponType = type;
    s.distance = d;
    s.aimError = Flat(aim - there).Length();
    s.specialReady = special && special->recharged && me.powerCounter > 0 && !special->casting;
    s.throwLocked = daggers && daggers->clickOnce;
    s.firing = fist_.button || kick_.button;
    ArsenalMove m = ChooseArsenalMove(s, Uniform(0, 1));
    using K = ArsenalMove::Kind;
    switch (m.kind) {
        case K::Fire:
            if (Tap(fist_, AttackButtonAt(0), m.hold)) ++shots;
            break;
        case K::Beam:
            if (Tap(kick_, AttackButtonAt(1), m.hold)) ++beams;
            break;
        case K::ThrowDagger:
            if (Tap(roll_, ButtonOf(gm_->hud.attackerRoll), m.hold)) ++throws;
            break;
        case K::Special:
            if (Tap(special_, AttackButtonAt(3), m.hold)) ++specials;
            break;
        case K::None: break;
    }
    return true;
}

}  // namespace vantrel::bots
