#pragma once
// Two clients in a round: the Attacker with a chosen weapon drawn, and one Defender standing a
// few steps ahead of it, in the Attacker's line of aim.

#include <gtest/gtest.h>

#include "combat/attack_controller.h"
#include "common/match_fixture.h"
#include "engine/net/network_identity.h"
#include "engine/ui.h"
#include "fighter/player_controller.h"
#include "fighter/touch_buttons.h"
#include "fighter/weapon_holder.h"

namespace vantrel::testing {

class ArmedDuel {
public:
    explicit ArmedDuel(int weapon, float gap = 6) : f(2, 300) {
        ok = f.ok && f.RunToRoundStart();
        if (!ok) return;
        a = f.AttackerClient();
        d = 1 - a;
        attacker = f.m().ownFighter(a);
        defender = f.m().ownFighter(d);
        attack = attacker->gameObject().GetComponent<game::AttackController>();
        // The Attacker wants this weapon and draws it.
        if (attack->AttackType) attack->AttackType->selectedWeapon = weapon;
        f.m().Step(3);
        attacker->identity()->RPC("UpdateWeapon", net::Delivery::AllBuffered, weapon);
        attacker->identity()->RPC("UpdateWeaponStatus", net::Delivery::AllBuffered, true);
        // Face the Defender along the camera's line.
        Vec3 at = attacker->transform().position();
        Vec3 ahead = f.m().world(a).Find("TPCamera")->transform().forward();
        ahead.y = 0;
        ahead = ahead.Normalized();
        defender->playerCon->PlaceAt(at + ahead * gap);
        attacker->transform().LookAt(at + ahead * 10);
        f.m().Step(10);
    }
    /// Holds a HUD button of the Attacker's client for `seconds`.
    void Hold(Component* button, double seconds) {
        auto* b = button->gameObject().GetComponent<Button>();
        b->PointerDown();
        f.m().RunUntil([] { return false; }, seconds);
        b->PointerUp();
    }
    game::PlayerStats* DefenderSeenBy(int client) { return f.m().fighterOf(client, d); }
    template <class C>
    C* On(int client, int owner) {
        return f.m().fighterOf(client, owner)->gameObject().template GetComponent<C>();
    }
    void Seconds(double s) { f.m().RunUntil([] { return false; }, s); }

    MatchFixture f;
    bool ok = false;
    int a = 0, d = 1;
    game::PlayerStats* attacker = nullptr;
    game::PlayerStats* defender = nullptr;
    game::AttackController* attack = nullptr;
};

}  // namespace vantrel::testing
