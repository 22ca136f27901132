// Where the match meets its fighters and the fighting: the HUD pieces that show the own
// fighter, the spawn points, the attack buttons handed to the local Attacker's attack
// controller, the profile's damage written into its hit volumes, the recharge bar that marks
// the special attack and the defense power ready again, and the practice labels.

#include "combat/attack_controller.h"
#include "combat/defender_controller.h"
#include "combat/hit_box.h"
#include "combat/ultimate_attack.h"
#include "combat/weapon_management.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/net/network_session.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "profile/game_system.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::game {

namespace {
// A HUD with fewer buttons yields null for the missing ones, so callers test the result or hand
// the null on.
AttackFixedButton* AttackButton(const MatchHud& hud, std::size_t i) {
    return i < hud.attackerButtons.size() ? hud.attackerButtons[i] : nullptr;
}
}  // namespace

// Leaves `at` untouched and returns false when the role's spawn point is not set, so the caller
// must look at the result before using the position.
bool MobileGameManager::SpawnPoint(bool attacker, Vec3& at) const {
    GameObject* point = attacker ? AttackerSpawnPoint : DefenderSpawnPoint;
    if (!point) return false;
    at = point->transform().position();
    return true;
}

void MobileGameManager::ShowRole(const std::string& role) {
    if (hud.roleText) hud.roleText->text = role;
}

void MobileGameManager::ShowControlPanels(bool attacker) {
    if (hud.attackControlPanel) hud.attackControlPanel->SetActive(attacker);
    if (hud.defenseControlPanel) hud.defenseControlPanel->SetActive(!attacker);
}

void MobileGameManager::ShowOwnHealth(float ratio) {
    if (hud.healthBar) hud.healthBar->SetFillAmount(ratio);
}

void MobileGameManager::ReleaseAttackButtons() {
    // The fist and the left-fire buttons.
    for (std::size_t i : {std::size_t{0}, std::size_t{2}})
        if (AttackFixedButton* b = AttackButton(hud, i)) b->Pressed = false;
}

void MobileGameManager::AttachCombatControls(PlayerStats& stats) {
    auto* attack = stats.gameObject().GetComponent<AttackController>();
    if (!attack) return;
    attack->AttachAttackControl(AttackButton(hud, 0), AttackButton(hud, 1), AttackButton(hud, 2),
                                AttackButton(hud, 3), AttackButton(hud, 4), AttackButton(hud, 5));
}

// The profile gives one damage number, which overwrites that of the first four hit boxes and of
// the hand weapons. AssignPlayerData calls this for an Attacker only, after the profile has been
// read.
void MobileGameManager::WriteProfileDamage(PlayerStats& stats) {
    if (!gameSystem) return;
    auto* attack = stats.gameObject().GetComponent<AttackController>();
    if (!attack) return;
    int damage = gameSystem->playerDamage;
    for (std::size_t i = 0; i < attack->hitbox.size() && i < 4; ++i)
        if (attack->hitbox[i]) attack->hitbox[i]->damageAmount = damage;
    for (WeaponManagement* w : attack->handWeaponHits()) w->damageAmount = damage;
}

// Finds the ready flag that belongs to the own role and runs one shared timer for it. A pointer to
// the flag lets the Attacker and the Defender use the same code below.
void MobileGameManager::UpdateRechargeBar() {
    // The Attacker's special attack and the Defender's power are marked ready again once the
    // bar has filled for the profile's recharge time.
    PlayerStats* me = MyStats();
    if (!me) return;
    auto* special = me->gameObject().GetComponent<SpecialAttack>();
    bool* recharged = nullptr;
    if (me->playerRole == "Attacker") {
        if (special) recharged = &special->recharged;
    } else if (auto* power = me->gameObject().GetComponent<DefenderController>()) {
        recharged = &power->recharged;
    }
    // Nothing to fill when the fighter lacks the power or it is ready. Using the power has to
    // clear the flag for the timer to run again.
    if (!recharged || *recharged) return;
    // leftTime counts up from 0, not down. With a fillTime of 10, a leftTime of 9.9 and a frame of
    // 0.2 it reaches 10.1 and fills the bar; the flag is set on the next call.
    if (leftTime <= fillTime) {
        leftTime += world().time().deltaTime;
        if (rechargebar && fillTime > 0) rechargebar->SetFillAmount(leftTime / fillTime);
        return;
    }
    *recharged = true;
    if (special && special->LevelUp) special->LevelUp->Play();
    // Back to zero, so that the next recharge takes the full time again.
    leftTime = 0;
}

// Does for the fighters of absent players what UpdateRechargeBar does for the own one, but without
// a bar. The seconds spent are kept per view id, as several such fighters can recharge side by
// side, and only the master counts them.
void MobileGameManager::RechargeStandIns() {
    if (standInActors.empty()) {
        standInRecharge_.clear();
        return;
    }
    auto* session = world().GetSystem<net::NetworkSession>();
    if (!session || !session->IsMasterClient()) return;
    for (GameObject* f : world().FindGameObjectsWithTag("Player")) {
        PlayerStats* s = StatsOf(f);
        // Leaves out the own fighter, which UpdateRechargeBar serves, and those whose player is
        // present or that this client does not own.
        if (!s || s->isMyself || !s->identity() || !s->identity()->isMine() ||
            !session->IsAway(s->identity()->ownerActor))
            continue;
        bool* recharged = nullptr;
        if (s->playerRole == "Attacker") {
            if (auto* special = f->GetComponent<SpecialAttack>()) recharged = &special->recharged;
        } else if (auto* power = f->GetComponent<DefenderController>()) {
            recharged = &power->recharged;
        }
        const int view = s->identity()->viewId;
        // Forgetting the entry makes the next recharge of this fighter start at zero.
        if (!recharged || *recharged) {
            standInRecharge_.erase(view);
            continue;
        }
        // The dropped player's own recharge time is its program's; this client's stands in.
        float& spent = standInRecharge_[view];
        spent += world().time().deltaTime;
        if (spent > fillTime) {
            *recharged = true;
            spent = 0;
        }
    }
}

void MobileGameManager::SetInstructionLabels(const std::string& slice, const std::string& kick,
                                             const std::string& mini, const std::string& ultimateCast) {
    if (SliceIndicator) SliceIndicator->text = slice;
    if (KickIndicator) KickIndicator->text = kick;
    if (MiniIndicator) MiniIndicator->text = mini;
    if (UltimateCastIndicator) UltimateCastIndicator->text = ultimateCast;
    // Comes after the labels are written, because the captions are shown or hidden by whether
    // their text is empty.
    if (gameSystem && gameSystem->testmodeON) ShowPracticeCaptions();
}

// For each caption either the text object or `own` is visible: an empty or missing text brings
// `own` back.
void MobileGameManager::ShowPracticeCaptions() {
    for (auto& c : hud.practiceCaptions) {
        bool says = c.text && !c.text->text.empty();
        if (c.text) Show(&c.text->gameObject(), says);
        Show(c.own, !says);
    }
}

void MobileGameManager::SetUltimateIndicator(const std::string& text) {
    if (UltimateAttackIndicator) UltimateAttackIndicator->text = text;
}

void MobileGameManager::SetPowerIndicator(const std::string& text) {
    if (PowerIndicator) PowerIndicator->text = text;
}

// Changes the panels and the jump and roll buttons only; playerRole stays as it is.
void MobileGameManager::SwitchPracticeControls(bool attacker) {
    PlayerStats* me = MyStats();
    if (!me) return;
    Show(hud.attackControlPanel, attacker);
    Show(hud.defenseControlPanel, !attacker);
    if (me->playerCon)
        me->playerCon->ChangeController(attacker ? hud.attackerJump : hud.defenderJump,
                                        attacker ? hud.attackerRoll : hud.defenderRoll);
}

}  // namespace vantrel::game
