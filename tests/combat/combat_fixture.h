#pragma once
// A round in progress with nobody at the controls, where a test puts the Attacker and a
// Defender where it wants them and presses the Attacker's buttons itself.

#include <gtest/gtest.h>

#include <functional>

#include "combat/attack_controller.h"
#include "combat/ultimate_attack.h"
#include "combat/throw_weapon.h"
#include "common/match_fixture.h"
#include "fighter/touch_buttons.h"
#include "fighter/weapon_holder.h"

namespace vantrel::testing {

class Duel {
public:
    /// `weapon` is every player's chosen weapon for the match.
    explicit Duel(int players = 2, int weapon = 0)
        : f(players, 90, "Map2", 3, [weapon](bots::LocalMatch& m) {
              for (int i = 0; i < m.size(); ++i)
                  if (auto* p = m.profile(i)) p->Weapon = weapon;
          }) {
        ok = f.ok && f.RunToRoundStart();
        a = f.AttackerClient();
        d = (a + 1) % players;
        ok = ok && a >= 0;
        if (ok) Steps(10);
    }

    game::PlayerStats* Own(int i) { return f.m().ownFighter(i); }
    /// Client `world`'s copy of the fighter owned by client `owner`.
    game::PlayerStats* Copy(int world, int owner) { return f.m().fighterOf(world, owner); }
    game::AttackController& Attack() { return *Own(a)->gameObject().GetComponent<game::AttackController>(); }
    game::SpecialAttack& Special() { return *Own(a)->gameObject().GetComponent<game::SpecialAttack>(); }
    game::ThrowWeapon& Thrower() { return *Own(a)->gameObject().GetComponent<game::ThrowWeapon>(); }

    /// Puts client i's own fighter at `at`, facing `yaw` degrees, and lets the others see it.
    void Place(int i, Vec3 at, float yaw = 0) {
        Own(i)->playerCon->PlaceAt(at);
        Own(i)->transform().SetRotation(Quat::Euler(0, yaw, 0));
    }
    /// A clear stretch of the arena's floor, away from the props.
    static constexpr Vec3 kSpot{-5, 0, -3};
    /// The Attacker at kSpot facing +z, the Defender `distance` ahead facing it.
    void FaceOff(float distance) {
        Place(a, kSpot, 0);
        Place(d, kSpot + Vec3{0, 0, distance}, 180);
        Seconds(0.6);  // the pose reaches the other clients
    }
    Button* AttackerButton(std::size_t k) {
        return f.gm(a).hud.attackerButtons[k]->gameObject().GetComponent<Button>();
    }
    Button* RollButton() { return f.gm(a).hud.attackerRoll->gameObject().GetComponent<Button>(); }
    void Tap(Button* b, int frames = 4) {
        b->PointerDown();
        Steps(frames);
        b->PointerUp();
        Steps(1);
    }
    /// Draws the weapon with the switch button and waits for the hand to pass the holster.
    void Draw() {
        Tap(AttackerButton(5));
        f.m().RunUntil([&] { return Attack().handWeapon->weaponInHand; }, 3);
        Seconds(0.5);
    }
    void Steps(int n) { f.m().Step(n); }
    void Seconds(double s) { f.m().Step(static_cast<int>(s / 0.02 + 0.5)); }

    /// The Defender's health on every client, which must agree.
    float DefenderHealth() {
        float h = Own(d)->health;
        for (int i = 0; i < f.m().size(); ++i) EXPECT_FLOAT_EQ(Copy(i, d)->health, h) << "client " << i;
        return h;
    }

    MatchFixture f;
    bool ok = false;
    int a = -1, d = -1;
};

}  // namespace vantrel::testing
