// The hero animator controller. Lengths are seconds at playback speed 1.
//
// Jumps, as the fighter code drives them: the "StartJump" bool takes a standing fighter to
// "StartJump" and a moving one to "RunStartJump"; the push happens there; each start state runs
// into its air state ("MidAir", "RunMidAir"); the "Landed" bool, set when the sensor finds the
// ground in an air state, leads to "Landed" / "RunLanded", which return to the ground states.
// "StartJump" outlasts the standing jump's 0.25 s delay, so the push always comes from it.
// "Falling" is replayed every airborne frame outside a jump; it leaves only once replays stop.

#include "content/hero_animator.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace vantrel::content {

namespace {

using animation::AnimatorController;
using animation::Condition;
using animation::ConditionMode;
using animation::StateDesc;
using animation::TransitionDesc;

Condition If(const char* p) { return {p, ConditionMode::If, 0}; }
Condition IfNot(const char* p) { return {p, ConditionMode::IfNot, 0}; }

void State(AnimatorController& c, int layer, const char* name, float length, bool loop = false) {
    StateDesc d;
    d.name = name;
    d.length = length;
    d.loop = loop;
    c.AddState(layer, d);
}

void On(AnimatorController& c, int layer, const char* from, const char* to, std::vector<Condition> when) {
    TransitionDesc t;
    t.from = from;
    t.to = to;
    t.conditions = std::move(when);
    c.AddTransition(layer, t);
}

void AtEnd(AnimatorController& c, int layer, const char* from, const char* to, std::vector<Condition> when = {},
           float exitTime = 1) {
    TransitionDesc t;
    t.from = from;
    t.to = to;
    t.conditions = std::move(when);
    t.hasExitTime = true;
    t.exitTime = exitTime;
    c.AddTransition(layer, t);
}

void FromAny(AnimatorController& c, int layer, const char* to, std::vector<Condition> when) {
    TransitionDesc t;
    t.to = to;
    t.conditions = std::move(when);
    t.canTransitionToSelf = false;
    c.AddAnyStateTransition(layer, t);
}

void Parameters(AnimatorController& c) {
    for (const char* b : {"Walk", "Run", "Idle", "Jump", "Roll", "StartJump", "Landed", "Unarmed", "SwordType",
                          "DaggerType", "GunType", "InjuredWalk", "InjuredIdle", "RunShoot", "IdleShoot", "DaggerSpin",
                          "Hit", "KnockBackwards", "HitRecoilFall", "HitLegs", "Death", "Revive", "Chained",
                          "SwordSmash", "HammerSmash", "USA", "Throw", "Grenade"})
        c.AddBool(b, std::string(b) == "Idle" || std::string(b) == "Unarmed");
    c.AddInt("Mood", 0);
    for (const char* t : {"Intro", "Punch", "Kick", "Sword", "Hammer", "Dagger", "FrontAttack", "Powerless", "ThrowDagger"})
        c.AddTrigger(t);
}

void BaseLayer(AnimatorController& c) {
    const int L = c.AddLayer("Base");
    State(c, L, "Idle", 1.0f, true);
    State(c, L, "Walk", 1.0f, true);
    State(c, L, "Run", 0.7f, true);
    State(c, L, "InjuredIdle", 1.0f, true);
    State(c, L, "InjuredWalk", 1.2f, true);
    State(c, L, "RunShoot", 0.7f, true);
    State(c, L, "IdleShoot", 0.5f, true);
    State(c, L, "DaggerSpin", 0.6f, true);
    State(c, L, "Roll", 0.8f);
    State(c, L, "StartJump", 0.4f);
    State(c, L, "MidAir", 0.5f, true);
    State(c, L, "Landed", 0.3f);
    State(c, L, "RunStartJump", 0.2f);
    State(c, L, "RunMidAir", 0.5f, true);
    State(c, L, "RunLanded", 0.3f);
    State(c, L, "Falling", 0.5f, true);
    State(c, L, "Intro", 2.0f);
    State(c, L, "Block", 1.0f);
    State(c, L, "Death", 2.0f);
    State(c, L, "Revive", 1.5f);

    FromAny(c, L, "Death", {If("Death")});
    FromAny(c, L, "Intro", {If("Intro")});
    On(c, L, "Death", "Revive", {If("Revive")});
    AtEnd(c, L, "Revive", "Idle");
    AtEnd(c, L, "Intro", "Idle");
    AtEnd(c, L, "Block", "Idle");

    // The ground states follow the bools the movement rows set; the first that holds wins.
    const char* ground[] = {"Idle", "Walk", "Run", "InjuredIdle", "InjuredWalk", "RunShoot", "IdleShoot"};
    const char* moving[] = {"Walk", "Run", "InjuredWalk", "RunShoot"};
    for (const char* from : ground) {
        bool isMoving = false;
        for (const char* m : moving) isMoving |= std::string(m) == from;
        On(c, L, from, "Roll", {If("Roll")});
        On(c, L, from, isMoving ? "RunStartJump" : "StartJump", {If("StartJump")});
        On(c, L, from, "DaggerSpin", {If("DaggerSpin")});
        for (const char* to : {"RunShoot", "IdleShoot", "InjuredWalk", "InjuredIdle", "Run", "Walk", "Idle"})
            if (std::string(to) != from) On(c, L, from, to, {If(to)});
    }
    On(c, L, "DaggerSpin", "Idle", {IfNot("DaggerSpin")});
    for (const char* to : {"Run", "Walk"}) AtEnd(c, L, "Roll", to, {If(to)});
    AtEnd(c, L, "Roll", "Idle");

    AtEnd(c, L, "StartJump", "MidAir");
    On(c, L, "MidAir", "Landed", {If("Landed")});
    AtEnd(c, L, "Landed", "Idle");
    AtEnd(c, L, "RunStartJump", "RunMidAir");
    On(c, L, "RunMidAir", "RunLanded", {If("Landed")});
    for (const char* to : {"Run", "Walk"}) AtEnd(c, L, "RunLanded", to, {If(to)});
    AtEnd(c, L, "RunLanded", "Idle");

    // Replays keep "Falling" at its start; a fifth of it after the last replay it is over.
    for (const char* to : {"Run", "Walk"}) AtEnd(c, L, "Falling", to, {If(to)}, 0.2f);
    AtEnd(c, L, "Falling", "Idle", {}, 0.2f);
}

void UpperLayer(AnimatorController& c) {
    const int L = c.AddLayer("Upper");
    State(c, L, "Empty", 1.0f, true);
    struct Blow {
        const char* state;
        const char* trigger;
        float length;
    };
    for (Blow b : {Blow{"UpperJab", "Punch", 0.5f}, Blow{"CustomKick", "Kick", 0.6f}, Blow{"SwordSwing", "Sword", 0.6f},
                   Blow{"HammerSwing", "Hammer", 0.7f}, Blow{"DaggerStab", "Dagger", 0.5f},
                   Blow{"FrontAttack", "FrontAttack", 1.0f}, Blow{"Powerless", "Powerless", 1.0f},
                   Blow{"ThrowDagger", "ThrowDagger", 0.6f}}) {
        State(c, L, b.state, b.length);
        On(c, L, "Empty", b.state, {If(b.trigger)});
        AtEnd(c, L, b.state, "Empty");
    }
    // Held casts: in the state while the bool stays on.
    for (const char* held : {"SwordSmash", "HammerSmash", "USA", "Throw", "Grenade"}) {
        State(c, L, held, 1.0f, true);
        On(c, L, "Empty", held, {If(held)});
        On(c, L, held, "Empty", {IfNot(held)});
    }
}

void ReactionLayer(AnimatorController& c) {
    const int L = c.AddLayer("Reactions");
    State(c, L, "Empty", 1.0f, true);
    State(c, L, "FallDown", 13.0f);
    State(c, L, "Chained", 1.0f, true);
    AtEnd(c, L, "FallDown", "Empty");
    FromAny(c, L, "Chained", {If("Chained")});
    On(c, L, "Chained", "Empty", {IfNot("Chained")});
    struct Reaction {
        const char* name;
        float length;
    };
    for (Reaction r : {Reaction{"HitRecoilFall", 1.5f}, Reaction{"KnockBackwards", 1.0f}, Reaction{"HitLegs", 0.6f},
                       Reaction{"Hit", 0.4f}}) {
        State(c, L, r.name, r.length);
        FromAny(c, L, r.name, {If(r.name)});
        AtEnd(c, L, r.name, "Empty");
    }
}

std::shared_ptr<const AnimatorController> Build() {
    auto c = std::make_shared<AnimatorController>();
    Parameters(*c);
    BaseLayer(*c);
    UpperLayer(*c);
    ReactionLayer(*c);
    return c;
}

}  // namespace

std::shared_ptr<const animation::AnimatorController> HeroAnimator() {
    static const std::shared_ptr<const AnimatorController> controller = Build();
    return controller;
}

}  // namespace vantrel::content
