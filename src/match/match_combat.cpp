// Where the match meets the fighting: the attack buttons handed to the local Attacker's attack
// controller, the profile's damage written into its hit volumes, the recharge bar that marks
// the special attack ready again, the attack buttons' icons and the practice labels.

#include "combat/attack_controller.h"
#include "combat/hit_box.h"
#include "combat/special_attack.h"
#include "combat/weapon_management.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
void SetIcon(Component* button, const std::vector<std::string>& icons, std::size_t entry) {
    if (!button || entry >= icons.size()) return;
    if (auto* img = button->gameObject().GetComponent<Image>()) img->sprite = icons[entry];
}
AttackFixedButton* AttackButton(const MatchHud& hud, std::size_t i) {
    return i < hud.attackerButtons.size() ? hud.attackerButtons[i] : nullptr;
}
}  // namespace

void MobileGameManager::AttachCombatControls(PlayerStats& stats) {
    auto* attack = stats.gameObject().GetComponent<AttackController>();
    if (!attack) return;
    attack->AttachAttackControl(AttackButton(hud, 0), AttackButton(hud, 1), AttackButton(hud, 2),
                                AttackButton(hud, 3), AttackButton(hud, 4), AttackButton(hud, 5));
}

void MobileGameManager::WriteProfileDamage(PlayerStats& stats) {
    if (!gameSystem) return;
    auto* attack = stats.gameObject().GetComponent<AttackController>();
    if (!attack) return;
    int damage = gameSystem->playerDamage;
    for (std::size_t i = 0; i < attack->hitbox.size() && i < 4; ++i)
        if (attack->hitbox[i]) attack->hitbox[i]->damageAmount = damage;
    for (WeaponManagement* w : attack->handWeaponHits()) w->damageAmount = damage;
}

void MobileGameManager::UpdateRechargeBar() {
    PlayerStats* me = MyStats();
    if (!me || me->playerRole != "Attacker") return;
    auto* special = me->gameObject().GetComponent<SpecialAttack>();
    if (!special || special->recharged) return;
    if (leftTime <= fillTime) {
        leftTime += world().time().deltaTime;
        if (rechargebar && fillTime > 0) rechargebar->SetFillAmount(leftTime / fillTime);
        return;
    }
    special->recharged = true;
    if (special->LevelUp) special->LevelUp->Play();
    leftTime = 0;
}

void MobileGameManager::UpdateIcons(int type) {
    AttackFixedButton* fire = AttackButton(hud, 2);
    if (fire) fire->gameObject().SetActive(type == 4);
    if (type < 0 || type > 4) return;
    AttackFixedButton* fist = AttackButton(hud, 0);
    AttackFixedButton* kick = AttackButton(hud, 1);
    AttackFixedButton* attack = AttackButton(hud, 3);
    SetIcon(kick, kickVariationIcons, type == 4 ? 1 : 0);
    SetIcon(fist, punchVariationIcons, type == 4 ? 1 : 0);
    SetIcon(attack, UltimateIcons, static_cast<std::size_t>(type));
    if (type != 4) SetIcon(hud.attackerRoll, rollVariationIcons, static_cast<std::size_t>(4 - type));
}

void MobileGameManager::DefaultIcons() {
    if (AttackFixedButton* fire = AttackButton(hud, 2)) fire->gameObject().SetActive(false);
    SetIcon(AttackButton(hud, 1), kickVariationIcons, 0);
    SetIcon(AttackButton(hud, 0), punchVariationIcons, 2);
    SetIcon(AttackButton(hud, 3), UltimateIcons, 0);
    SetIcon(hud.attackerRoll, rollVariationIcons, 0);
}

void MobileGameManager::SetInstructionLabels(const std::string& slice, const std::string& kick,
                                             const std::string& mini, const std::string& ultimateCast) {
    if (SliceIndicator) SliceIndicator->text = slice;
    if (KickIndicator) KickIndicator->text = kick;
    if (MiniIndicator) MiniIndicator->text = mini;
    if (UltimateCastIndicator) UltimateCastIndicator->text = ultimateCast;
}

void MobileGameManager::SetUltimateIndicator(const std::string& text) {
    if (UltimateAttackIndicator) UltimateAttackIndicator->text = text;
}

}  // namespace vantrel::game
