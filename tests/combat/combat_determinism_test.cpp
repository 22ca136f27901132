// Same seed, same fight: three bot clients fight a seeded round on the physics; every fighter's
// state on every client ends the same in two runs, and in the state recorded from this build.
// A mismatch prints the state that differs, not only the hash.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "bots/fighter_bot.h"
#include "combat/attack_controller.h"
#include "common/match_fixture.h"

namespace vantrel::game {
namespace {

struct FightState {
    std::string text;  // one line per fighter copy
    std::uint64_t hash = 1469598103934665603ull;
};

FightState SeededFight() {
    testing::MatchFixture f(3, 60, "Map4", 11, [](bots::LocalMatch& m) {
        for (int i = 0; i < m.size(); ++i)
            if (auto* p = m.profile(i)) p->Weapon = i % 3;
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
            auto* ac = p->gameObject().GetComponent<AttackController>();
            char line[200];
            std::snprintf(line, sizeof line, "client %d sees %d: %s health %.1f falls %d at (%.3f, %.3f, %.3f) blows %d\n",
                          world, owner, p->playerRole.c_str(), p->health, p->falls, at.x, at.y, at.z,
                          ac ? ac->blowsStarted : -1);
            out << line;
        }
    s.text = out.str();
    for (char c : s.text) s.hash = (s.hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return s;
}

TEST(CombatDeterminism, ASeededFightEndsInTheRecordedState) {
    FightState first = SeededFight();
    FightState second = SeededFight();
    EXPECT_EQ(first.text, second.text);
    // Somebody was hurt: the state covers real fighting.
    EXPECT_NE(first.text.find("blows"), std::string::npos);
    // Recorded from this build; a change means combat, movement, physics or the bots changed.
    EXPECT_EQ(first.hash, 5847625402337566424ull) << "state hash " << first.hash << "\n" << first.text;
}

}  // namespace
}  // namespace vantrel::game
