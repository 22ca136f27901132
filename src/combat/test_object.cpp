/*
 * Turns a touched pick-up into a new role and new equipment for the local player's own fighter.
 * The trigger handler drops other bodies and other players' fighters, looks the kind up in two
 * name tables and hands the index to either the weapon or the power path. Both paths rewrite the
 * fighter's role and switch the practice controls through the host, which may be absent.
 * Separately, each frame turns the floating label toward the camera.
 */
#include "combat/test_object.h"

#include <array>

#include "combat/attack_controller.h"
#include "combat/combat_host.h"
#include "combat/defender_controller.h"
#include "combat/ultimate_attack.h"
#include "engine/game_object.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"

namespace vantrel::game {

namespace {
// The position in each table is the number handed to the other combat classes, so the order
// matters: "dagger" must stay at 3, the weapon type ThrowDagger tests for, and "highjump" at 4,
// which GivePower compares with.
constexpr std::array<const char*, 5> kWeapons = {"sword", "axe", "hammer", "dagger", "gun"};
constexpr std::array<const char*, 5> kPowers = {"invisibility", "speed", "shield", "teleport", "highjump"};

// The match is exact and case-sensitive; an empty or unknown kind gives -1.
int IndexOf(const std::array<const char*, 5>& list, const std::string& kind) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (kind == list[i]) return static_cast<int>(i);
    return -1;
}
}  // namespace

int TestObject::WeaponOf(const std::string& kind) { return IndexOf(kWeapons, kind); }
int TestObject::PowerOf(const std::string& kind) { return IndexOf(kPowers, kind); }

void TestObject::Start() {
    if (!gameManager) gameManager = CombatHost::Find(world());
}

void TestObject::Update() {
    if (!title) return;
    GameObject* cam = canvas && canvas->worldCamera ? canvas->worldCamera : world().Find("Camera");
    if (!cam) return;
    Vec3 at = cam->transform().position();
    // Taking the label's own height leaves only a turn about the vertical. A camera straight above
    // or below then gives no direction to look along, which the distance test below catches.
    at.y = title->transform().position().y;  // an upright label
    if (Distance(at, title->transform().position()) > 1e-3f) title->transform().LookAt(at);
}

void TestObject::OnTriggerEnter(Collider& other) {
    GameObject& body = other.gameObject();
    if (!body.CompareTag("Player")) return;
    auto* stats = body.GetComponent<PlayerStats>();
    if (!stats) return;
    // The switch is this client's own: another player's fighter walking in changes nothing here.
    if (!stats->isMyself) {
        world().log().Log("combat", "pick-up '" + objectType + "' ignored: " + body.name() + " is not this player's fighter");
        return;
    }
    // The host may not have existed yet when Start ran, so the lookup is repeated on touch.
    if (!gameManager) gameManager = CombatHost::Find(world());
    // No kind is in both tables, so at most one number is 0 or more; with both at -1 the touch is
    // not even counted.
    int weapon = WeaponOf(objectType), power = PowerOf(objectType);
    if (weapon < 0 && power < 0) return;
    testPlayer = &body;
    ++pickups;
    if (weapon >= 0) GiveWeapon(body, weapon);
    else GivePower(body, power);
}

void TestObject::GiveWeapon(GameObject& fighter, int type) {
    auto* stats = fighter.GetComponent<PlayerStats>();
    auto* attack = fighter.GetComponent<AttackController>();
    // Reads the old role, so it must run before the next line overwrites it; a fighter who is
    // already an Attacker only gets the wanted weapon set below.
    if (attack && stats->playerRole == "Defender") attack->EnableWeapons(type);
    stats->playerRole = "Attacker";
    if (gameManager) gameManager->SwitchPracticeControls(true);
    AttackFixedButton* wanted = attackweapon ? attackweapon : (attack ? attack->AttackType : nullptr);
    if (wanted) wanted->selectedWeapon = type;
    // In practice mode with a charge, SpecialAttack::Update returns early while attacknum is 4,
    // before it copies the weapon type, so this assignment is what moves it off the gun.
    if (auto* special = fighter.GetComponent<SpecialAttack>()) special->attacknum = type;
    world().log().Log("combat", "practice: " + fighter.name() + " takes the " + kWeapons[static_cast<std::size_t>(type)]);
}

void TestObject::GivePower(GameObject& fighter, int power) {
    auto* stats = fighter.GetComponent<PlayerStats>();
    stats->playerRole = "Defender";
    if (gameManager) gameManager->SwitchPracticeControls(false);
    if (auto* defense = fighter.GetComponent<DefenderController>()) defense->SelectOnly(power);
    if (auto* anim = fighter.GetComponent<AnimatorComponent>()) {
        // Stops at the first raised flag, so one pick-up lowers at most one of them.
        for (const char* armed : {"SwordType", "DaggerType", "GunType"})
            if (anim->GetBool(armed)) {
                anim->SetBool(armed, false);
                break;
            }
    }
    if (auto* pc = fighter.GetComponent<PlayerController>()) pc->UnArmed = true;
    if (auto* attack = fighter.GetComponent<AttackController>()) attack->DisableHandWeapons();
    if (power == 4 && gameManager) gameManager->SetPowerIndicator("Press to Activate HighJump");
    world().log().Log("combat", "practice: " + fighter.name() + " takes the power " + DefenderController::PowerName(power));
}

}  // namespace vantrel::game
