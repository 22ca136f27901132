/*
 * Lets a bot play a fighter whose player has dropped, and gives the fighter back later. TakeOver
 * builds a stick and buttons under one root object, connects them to the fighter's controllers and
 * puts a FighterBot on that root to work them. HandBack disconnects the fighter first and then
 * destroys the root. `controls_` maps a fighter's view id to its root and decides whether a
 * fighter is already being played.
 */
#include "bots/takeover_bot.h"

#include "bots/fighter_bot.h"
#include "combat/attack_controller.h"
#include "fighter/weapon_holder.h"
#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/ui.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"

namespace vantrel::bots {

namespace {
// A fighter without a network identity gets 0.
int ViewOf(game::PlayerStats& f) { return f.identity() ? f.identity()->viewId : 0; }

game::FixedButton* MakeButton(World& world, GameObject* parent, const char* name, const char* type) {
    GameObject* obj = world.CreateObject(name);
    obj->transform().SetParent(&parent->transform());
    obj->AddComponent<Button>();
    auto* b = obj->AddComponent<game::FixedButton>();
    b->CType = type;
    return b;
}

/// Fist, kick, fire, special, power and switch, wired as the HUD's are.
std::vector<game::AttackFixedButton*> MakeAttackButtons(World& world, GameObject* parent, game::AttackController& attack) {
    std::vector<game::AttackFixedButton*> buttons;
    for (const char* name : {"Stand-in fist", "Stand-in kick", "Stand-in fire", "Stand-in special", "Stand-in power",
                             "Stand-in switch"}) {
        GameObject* obj = world.CreateObject(name);
        obj->transform().SetParent(&parent->transform());
        obj->AddComponent<Button>();
        buttons.push_back(obj->AddComponent<game::AttackFixedButton>());
    }
    // The positions follow the list of names above and must match the order AttachAttackControl
    // takes: 3 is special, 5 is switch.
    game::AttackFixedButton* sw = buttons[5];
    // Capturing the plain pointer works because the handler belongs to a Button on the same object
    // as the component it calls.
    sw->gameObject().GetComponent<Button>()->onDown.push_back([sw] { sw->SwitchMode(); });
    game::AttackFixedButton* special = buttons[3];
    special->gameObject().GetComponent<Button>()->onDown.push_back([special] { special->AttackButton(); });
    // The dropped player's weapon, drawn or not as they left it.
    for (game::AttackFixedButton* b : buttons) b->CombatMode(attack.weaponType);
    // Without a hand weapon the mode is false, as for one that is not drawn.
    sw->modeValue = attack.handWeapon && attack.handWeapon->weaponInHand;
    attack.AttachAttackControl(buttons[0], buttons[1], buttons[2], buttons[3], buttons[4], buttons[5]);
    return buttons;
}
}  // namespace

// Counts living roots only, since a root can be destroyed without HandBack and leave its entry
// behind.
int TakeoverBots::playing() const {
    int n = 0;
    for (auto& [view, obj] : controls_)
        if (world_.IsAlive(obj)) ++n;
    return n;
}

void TakeoverBots::TakeOver(game::PlayerStats& fighter) {
    int view = ViewOf(fighter);
    auto it = controls_.find(view);
    // A second call for a fighter that is being played changes nothing. An entry whose root is
    // gone does not block, and is overwritten below.
    if (it != controls_.end() && world_.IsAlive(it->second)) return;
    if (!fighter.playerCon) return;
    // Controls of its own, outside the HUD: the player's own stick stays the player's.
    GameObject* root = world_.CreateObject("Stand-in controls " + std::to_string(view));
    GameObject* stickObj = world_.CreateObject("Stand-in stick " + std::to_string(view));
    stickObj->transform().SetParent(&root->transform());
    auto* stick = stickObj->AddComponent<Joystick>();
    game::FixedButton* jump = MakeButton(world_, root, "Stand-in jump", "jump");
    game::FixedButton* roll = MakeButton(world_, root, "Stand-in roll", "roll");
    fighter.playerCon->joystick = stick;
    fighter.playerCon->ChangeController(jump, roll);
    auto* bot = root->AddComponent<FighterBot>();
    // Multiplying by an odd number modulo 2^64 keeps different view ids apart, so each gets its
    // own seed, and the same `seed_` and view id give the same one again. View id 0 leaves `seed_`
    // unchanged.
    bot->seed = seed_ ^ (0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(view));
    bot->fighter = &fighter;
    bot->stick = stick;
    bot->jumpButton = jump;
    bot->rollButton = roll;
    if (auto* attack = fighter.gameObject().GetComponent<game::AttackController>())
        bot->attackButtons = MakeAttackButtons(world_, root, *attack);
    controls_[view] = root;
    // A running total of takeovers that HandBack does not lower; `playing()` gives the present
    // number.
    ++takenOver;
    world_.log().Log("bots", "a bot plays " + (fighter.playerName.empty() ? fighter.gameObject().name() : fighter.playerName));
}

void TakeoverBots::HandBack(game::PlayerStats& fighter) {
    auto it = controls_.find(ViewOf(fighter));
    // Handing back a fighter that no bot plays does nothing.
    if (it == controls_.end()) return;
    // If the root is already gone, only the map entry is removed and the fighter's controllers are
    // left as they are.
    if (world_.IsAlive(it->second)) {
        if (fighter.playerCon) {
            // Cleared before the root is destroyed, because the stick and both buttons are its
            // children and the controller would keep pointers to them.
            fighter.playerCon->joystick = nullptr;
            fighter.playerCon->ChangeController(nullptr, nullptr);
        }
        // The buttons go with the controls; nothing may point at them afterwards.
        if (auto* attack = fighter.gameObject().GetComponent<game::AttackController>())
            attack->AttachAttackControl(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        world_.Destroy(it->second);
        world_.log().Log("bots", "the bot lets go of " + fighter.playerName);
    }
    controls_.erase(it);
}

}  // namespace vantrel::bots
