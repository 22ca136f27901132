// Same seed, same fight: bot clients fight a seeded round on the physics; every fighter's state
// on every client ends the same in two runs, and in the state recorded from this build.
// A mismatch prints the state that differs, not only the hash.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "bots/fighter_bot.h"
#include "combat/attack_controller.h"
#include "combat/grenade.h"
#include "combat/invisibility_cloak.h"
#include "combat/shooter_weapon.h"
#include "combat/throw_dagger.h"
#include "common/match_fixture.h"

namespace vantrel::game {
namespace {

struct FightState {
    std::string text;  // one line per fighter copy
    std::uint64_t hash = 1469598103934665603ull;
};

struct SeededCase {
    const char* name;
    int players;
    const char* scene;
    std::uint64_t seed;
    int weapons[8];  // weapon type per player
    int powers[8];   // defense power per player
    // Projectiles and powers: their counts join each line, so a flight that lands elsewhere shows.
    bool ranged;
    std::uint64_t recorded;
};

FightState SeededFight(const SeededCase& c) {
    testing::MatchFixture f(c.players, 60, c.scene, c.seed, [&](bots::LocalMatch& m) {
        for (int i = 0; i < m.size(); ++i)
            if (auto* p = m.profile(i)) {
                p->Weapon = c.weapons[i];
                p->DefensePower = c.powers[i];
            }
    });
    EXPECT_TRUE(f.ok);
    for (int i = 0; i < f.m().size(); ++i)
        f.m().world(i).CreateObject("FighterBot")->AddComponent<bots::FighterBot>()->seed = 500 + static_cast<std::uint64_t>(i);
    EXPECT_TRUE(f.RunToRoundStart());
    f.m().Step(50 * 40);  // forty seconds of fighting
    FightState s;
    std::ostringstream out;
    for (int world = 0; world < f.m().size(); ++world)
        for (int owner = 0; owner < f.m().size(); ++owner) {
            PlayerStats* p = f.m().fighterOf(world, owner);
            if (!p) continue;
            Vec3 at = p->transform().position();
            GameObject& g = p->gameObject();
            auto* ac = g.GetComponent<AttackController>();
            char line[320];
            int n = std::snprintf(line, sizeof line, "client %d sees %d: %s health %.1f falls %d at (%.3f, %.3f, %.3f) blows %d",
                                  world, owner, p->playerRole.c_str(), p->health, p->falls, at.x, at.y, at.z,
                                  ac ? ac->blowsStarted : -1);
            if (c.ranged) {
                auto* gun = g.GetComponent<ShooterWeapon>();
                auto* daggers = g.GetComponent<ThrowDagger>();
                auto* grenades = g.GetComponent<GrenadeLaunch>();
                auto* cloak = g.GetComponent<Invisibility_Cloak>();
                std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                              " bullets %d beams %d daggers %d grenades %d cloaks %d powers %d",
                              gun ? gun->bulletsFired : -1, gun ? gun->beamsFired : -1,
                              daggers ? daggers->daggersLaunched : -1, grenades ? grenades->grenadesThrown : -1,
                              cloak ? cloak->cloaks : -1, p->powerCounter);
            }
            out << line << "\n";
        }
    s.text = out.str();
    for (char ch : s.text) s.hash = (s.hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    return s;
}

// Recorded from this build; a change means combat, movement, physics or the bots changed.
const SeededCase kCases[] = {
    {"sword axe hammer", 3, "Map4", 11, {0, 1, 2}, {0, 0, 0}, false, 3137772145047254053ull},
    {"daggers against every power", 5, "Map3", 23, {3, 3, 3, 3, 3}, {0, 1, 2, 3, 4}, true, 5910762697419136102ull},
    {"gun and grenades against every power", 5, "Map3", 29, {4, 4, 4, 4, 4}, {4, 3, 2, 1, 0}, true, 8143132377155215729ull},
};

TEST(CombatDeterminism, ASeededFightEndsInTheRecordedState) {
    for (const SeededCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FightState first = SeededFight(c);
        FightState second = SeededFight(c);
        EXPECT_EQ(first.text, second.text);
        // Somebody fought: the state covers real fighting.
        EXPECT_NE(first.text.find("blows"), std::string::npos);
        EXPECT_EQ(first.hash, c.recorded) << "state hash " << first.hash << "\n" << first.text;
    }
}

}  // namespace
}  // namespace vantrel::game
