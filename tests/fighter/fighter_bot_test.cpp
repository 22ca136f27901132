/*
 * Lets bots play whole matches and checks that their fighters really move. The first test adds a
 * bot to both worlds of a fixture match and samples positions and bot modes until the round ends.
 * The second runs a headless match and reads the distances from its results and its printed
 * report.
 */
#include "bots/fighter_bot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "client/headless_match.h"
#include "common/match_fixture.h"

namespace vantrel::bots {
namespace {

using testing::MatchFixture;

TEST(FighterBot, PlaysItsOwnFighterThroughTheStickAndButtons) {
    MatchFixture f(2, 40, "Map3", 5);
    ASSERT_TRUE(f.ok);
    FighterBot* bots[2];
    for (int i = 0; i < 2; ++i) {
        bots[i] = f.m().world(i).CreateObject("FighterBot")->AddComponent<FighterBot>();
        // The two bots get seeds 40 and 41, so they do not share one random sequence.
        bots[i]->seed = 40 + static_cast<std::uint64_t>(i);
        bots[i]->fights = false;  // movement only: the round runs its whole length
    }
    ASSERT_TRUE(f.RunToRoundStart());
    int attacker = f.AttackerClient();
    // There are two clients, 0 and 1, so this gives the other one.
    int defender = 1 - attacker;
    game::PlayerStats* hunter = f.m().ownFighter(attacker);
    game::PlayerStats* prey = f.m().ownFighter(defender);
    // Bots may walk before the round starts, so these distances are subtracted later to count this
    // round alone.
    float walked[2] = {hunter->playerCon->distanceWalked, prey->playerCon->distanceWalked};
    // Held from the start: between rounds the result panel hides the play layer with the stick.
    Joystick* stick = f.m().world(0).Find("Fixed Joystick")->GetComponent<Joystick>();
    // Starts above any distance in the arena, so the first sample replaces it.
    float closest = 1e9f;
    bool chased = false;
    bool inside = true;
    // The condition also does the sampling: each call updates the closest distance, the chase flag
    // and the bounds check, then reports whether the round is over.
    f.m().RunUntil([&] {
        Vec3 h = hunter->transform().position(), p = prey->transform().position();
        closest = std::min(closest, Distance(h, p));
        chased |= bots[attacker]->mode() == FighterBot::Mode::Chase;
        for (Vec3 at : {h, p}) inside &= std::fabs(at.x) < 30 && std::fabs(at.z) < 30 && at.y > -0.5f;
        return !f.gm(0).startmatch;
    }, 45);
    EXPECT_GT(hunter->playerCon->distanceWalked - walked[0], 20);
    EXPECT_GT(prey->playerCon->distanceWalked - walked[1], 10);
    EXPECT_TRUE(chased);
    EXPECT_LT(closest, 4);  // the Attacker caught up at least once
    EXPECT_TRUE(inside);
    EXPECT_GT(bots[0]->jumps + bots[1]->jumps, 0);
    EXPECT_GT(bots[0]->rolls + bots[1]->rolls, 0);
    // Between rounds the bots let go of the stick.
    f.m().Step(5);
    EXPECT_EQ(stick->Direction(), Vec2(0, 0));
}

TEST(FighterBot, HeadlessMatchShowsEveryFighterMovingEveryRound) {
    client::HeadlessOptions o;
    o.players = 3;
    o.seed = 9;
    o.roundSeconds = 20;
    o.deaths = "never";
    std::ostringstream out;
    client::HeadlessResult r = client::RunHeadlessMatch(o, out);
    ASSERT_TRUE(r.finished) << out.str();
    // Checks the total of each player, while the lines below check the separate reports.
    for (auto& p : r.players) EXPECT_GT(p.distanceWalked, 3 * 10.0f) << p.name << "\n" << out.str();
    std::istringstream lines(out.str());
    int movedLines = 0;
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(" moved ");
        if (at == std::string::npos) continue;
        ++movedLines;
        // The 7 skips the characters of the search text. stof reads the number there and ignores
        // what follows it, but throws if there is none.
        EXPECT_GT(std::stof(line.substr(at + 7)), 1.0f) << line;
    }
    // Without this count, a report lacking such lines would pass the loop unseen.
    EXPECT_EQ(movedLines, 3 * 3);
}

}  // namespace
}  // namespace vantrel::bots
