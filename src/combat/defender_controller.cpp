/*
 * Lets the owning client's Defender spend a charge on the chosen power, and times the pauses that
 * follow. Update checks charge, recharge, ownership, role and the powerless state in turn, then
 * UsePower sends the call named in kRows and starts ResetCount. Two separate locks follow a use:
 * count, which the sequence here clears, and recharged, which is set from outside except in
 * practice rooms. The power-choice control is read after the button, so a new choice applies from
 * the next frame.
 */
#include "combat/defender_controller.h"

#include "combat/combat_host.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
using net::Delivery;

// The rows are indexed by power number, so their order must match the flag arrays in ActivePower,
// SelectOnly, SyncDefenseType and CheckDefenseType.
struct PowerRow {
    const char* name;
    const char* call;
    Delivery delivery;
    const char* label;  // the practice room's hint
};
// By power number.
constexpr PowerRow kRows[DefenderController::kPowers] = {
    {"invisibility", "Cloak", Delivery::AllBuffered, "Press to be Invisible"},
    {"super speed", "TrailEffectState", Delivery::AllBufferedViaServer, "Press to Move Fast"},
    {"shield", "SheildStart", Delivery::AllBuffered, "Press to enable Shield"},
    {"teleport", "TeleportStart", Delivery::AllBuffered, "Press to Teleport"},
    {"high jump", "HighJumpActivate", Delivery::AllBuffered, "Now Press jump"},
};

bool Valid(int power) { return power >= 0 && power < DefenderController::kPowers; }
}  // namespace

std::string DefenderController::PowerName(int power) { return Valid(power) ? kRows[power].name : "no power"; }
const char* DefenderController::PowerCall(int power) { return Valid(power) ? kRows[power].call : ""; }

void DefenderController::Awake() {
    identity_ = gameObject().GetComponent<net::NetworkIdentity>();
    stats_ = gameObject().GetComponent<PlayerStats>();
    if (!anim) anim = gameObject().GetComponent<AnimatorComponent>();
    if (identity_) {
        identity_->RegisterRpc("SyncDefenseType", this, &DefenderController::SyncDefenseType);
        identity_->RegisterRpc("DisablePlayerPower", this, &DefenderController::DisablePlayerPower);
    }
}

void DefenderController::Start() {
    owner_ = !identity_ || identity_->isMine();
    if (owner_) gameManager = CombatHost::Find(world());
    // Hidden at the start on every copy, since DisablePlayerPower shows it on whichever copy takes
    // the hit.
    if (VFXPowerless) VFXPowerless->SetActive(false);
}

bool DefenderController::Practice() const {
    auto* profile = world().Instance<GameSystem>();
    return profile && profile->testmodeON;
}

bool DefenderController::IsDefender() const { return stats_ && stats_->playerRole == "Defender"; }

int DefenderController::ActivePower() const {
    // The order decides: with both sheild and highjump set, the loop stops at index 2 and the
    // shield is used.
    const bool flags[kPowers] = {cloakEffect, dashMove, sheild, teleport, highjump};
    for (int i = 0; i < kPowers; ++i)
        if (flags[i]) return i;
    return -1;
}

bool DefenderController::SelectOnly(int power) {
    if (!Valid(power)) return false;
    bool* flags[kPowers] = {&cloakEffect, &dashMove, &sheild, &teleport, &highjump};
    // Writes all five flags, so the earlier choice is cleared in the same pass.
    for (int i = 0; i < kPowers; ++i) *flags[i] = i == power;
    return true;
}

bool DefenderController::Ready() const {
    bool practice = Practice();
    // Practice rooms ignore both the charge count and the recharge, but not the cool-down.
    if (!stats_ || (!practice && stats_->powerCounter <= 0)) return false;
    if (!practice && !recharged) return false;
    return owner_ && IsDefender() && !disablePowers && count == 0 && ActivePower() >= 0;
}

std::string DefenderController::BlockedReason() const {
    bool practice = Practice();
    // Only the first matching reason is told: with no charge left during a cool-down, the answer
    // is "no charge left". Ownership is not looked at here, unlike in Ready.
    if (!stats_ || !IsDefender()) return "not a Defender";
    if (ActivePower() < 0) return "no power chosen";
    if (!practice && stats_->powerCounter <= 0) return "no charge left";
    if (disablePowers) return "powerless";
    if (count != 0) return "cooling down";
    if (!practice && !recharged) return "recharging";
    return "ready";
}

void DefenderController::RefreshControl() {
    owner_ = !identity_ || identity_->isMine();
    if (owner_ && !gameManager) gameManager = CombatHost::Find(world());
}

void DefenderController::AttachControl(DefenseFixedButton* btn, DefenseFixedButton* pow) {
    // Other copies keep their button pointers as they are, yet still count as set up through the
    // flag below.
    if (owner_) {
        Dbutton = btn;
        Dpower = pow;
    }
    defensecontrollerset = true;
}

void DefenderController::SyncDefenseType(int type) {
    if (!Valid(type)) {
        world().log().Warning("combat", "SyncDefenseType ignored: no defense power " + std::to_string(type));
        return;
    }
    bool* flags[kPowers] = {&cloakEffect, &dashMove, &sheild, &teleport, &highjump};
    *flags[type] = true;
}

void DefenderController::Update() {
    if (!stats_) return;
    bool practice = Practice();
    // A fresh press that cannot use the power is told once in the log, not every frame it is held.
    bool pressed = owner_ && Dbutton && Dbutton->Pressed;
    // Comparing with the last frame finds the moment of pressing. This runs before the returns
    // below, which would otherwise hide the very cases to be logged.
    if (pressed && !wasPressed_ && IsDefender() && !Ready())
        world().log().Log("combat", "defense power not used: " + BlockedReason());
    wasPressed_ = pressed;
    if (!practice && stats_->powerCounter <= 0) return;
    // UsePower clears recharged in practice too; setting it again each frame leaves the cool-down
    // as the only wait there.
    if (practice) recharged = true;
    else if (!recharged) return;
    if (!owner_) return;
    if (!gameManager) gameManager = CombatHost::Find(world());
    if (!IsDefender() || disablePowers) return;
    if ((!Dbutton || !Dpower) && gameManager && gameManager->MatchStarted()) gameManager->ReattachControls();
    int power = ActivePower();
    if (power >= 0) {
        bool usedNow = false;
        // count is 0 only when no cool-down runs, so a held button uses the power again as soon as
        // the other conditions allow.
        if (Dbutton && Dbutton->Pressed && count == 0) {
            UsePower(power);
            usedNow = true;
        }
        if (practice) ShowLabel(power, usedNow);
    }
    if (Dpower) CheckDefenseType();
}

void DefenderController::UsePower(int power) {
    // Taken before anything is sent; the early exit below must give it back, because no ResetCount
    // would run to clear it.
    count = 1;
    bool practice = Practice();
    if (!practice && stats_->powerCounter <= 0) {
        // The gate above makes this unreachable; a charge is never spent below zero.
        world().log().Warning("combat", "defense power not used: no charge left");
        count = 0;
        return;
    }
    stats_->UpdatePowerCounter();
    ++used[power];
    const PowerRow& row = kRows[power];
    if (identity_) identity_->RPC(row.call, row.delivery);
    StartSequence(ResetCount(coolDown));
    // Stays false after the cool-down ends, so outside practice both waits must be over before the
    // next use.
    recharged = false;
}

void DefenderController::ShowLabel(int power, bool usedNow) {
    if (!gameManager) return;
    // The high jump's hint only changes on the frame it is used ("Now Press jump").
    if (power == 4 && !usedNow) return;
    gameManager->SetPowerIndicator(kRows[power].label);
}

Sequence DefenderController::ResetCount(double delay) {
    // The room type is read when the sequence begins, giving 3 s in practice and otherwise the
    // delay passed in.
    co_await Seconds{Practice() ? practiceCoolDown : delay};
    count = 0;
}

void DefenderController::CheckDefenseType() {
    if (!Dpower) return;
    const bool picks[kPowers] = {Dpower->Cloaking, Dpower->SuperSpeed, Dpower->Shielding, Dpower->Teleporting,
                                 Dpower->HighJump};
    // The first pick set wins, and with none set the current power stays.
    for (int i = 0; i < kPowers; ++i)
        if (picks[i]) {
            SelectOnly(i);
            return;
        }
}

void DefenderController::DisablePlayerPower() {
    // A second hit while powerless is ignored and does not extend the time: hits at 0 s and 10 s
    // still end at 25 s.
    if (disablePowers || !IsDefender()) return;
    disablePowers = true;
    if (VFXPowerless) VFXPowerless->SetActive(true);
    if (anim) anim->SetTrigger("Powerless");
    StartSequence(EnablePower());
}

Sequence DefenderController::EnablePower() {
    co_await Seconds{powerlessSeconds};
    disablePowers = false;
    if (VFXPowerless) VFXPowerless->SetActive(false);
}

}  // namespace vantrel::game
