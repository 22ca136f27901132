#include "bots/defense_powers.h"

#include "combat/defender_controller.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"

namespace vantrel::bots {

namespace {
constexpr double kTapSeconds = 0.1;
constexpr double kLookSeconds = 0.1;
// Attacker distance (units) at which each power is worth spending, by power number.
constexpr float kThreat[game::DefenderController::kPowers] = {6, 8, 6, 7, 6};
}  // namespace

bool DefensePowerUser::Update(World& world, game::MobileGameManager& gm, game::PlayerStats& me, GameObject* hunter) {
    double now = world.time().time;
    if (held_ && now >= until_) Release();
    // A look round ten times a second is enough to notice a closing Attacker.
    if (now < nextLook_) return false;
    nextLook_ = now + kLookSeconds;
    auto* power = me.gameObject().GetComponent<game::DefenderController>();
    if (!power || held_ || !hunter || !power->Ready()) return false;
    int kind = power->ActivePower();
    float range = kThreat[kind];
    // A hurt Defender spends its power a little earlier.
    if (me.health < me.startHealth * 0.6f) range *= 1.5f;
    if (Distance(hunter->transform().position(), me.transform().position()) > range) return false;
    game::DefenseFixedButton* button = power->Dbutton;
    if (!button && !gm.hud.defenseButtons.empty()) button = gm.hud.defenseButtons[0];
    Button* b = button ? button->gameObject().GetComponent<Button>() : nullptr;
    // A hidden button cannot be pressed, by a bot or a person.
    if (!b || !b->isActiveAndEnabled() || !b->interactable) return false;
    b->PointerDown();
    held_ = b;
    until_ = now + kTapSeconds;
    ++presses;
    wantJump_ = kind == 4;
    return true;
}

void DefensePowerUser::Release() {
    if (held_) held_->PointerUp();
    held_ = nullptr;
}

}  // namespace vantrel::bots
