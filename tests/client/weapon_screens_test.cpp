// The window's picture of the ranged weapons and the hand weapons' trails in a real match: the
// gun's bullets in flight and its laser beam, a grenade's blast, and the trail an axe or a hammer
// leaves as it swings. Each run plays the person's fighter through the same calls its controls
// make and takes the picture at the moment the effect is on, then looks for the effect's own
// colour on the picture. VANTREL_KEEP_SCREENS=1 keeps the pictures to look at.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "bots/fighter_bot.h"
#include "common/offscreen_window.h"
#include "picture.h"
#include "bots/local_match.h"
#include "client/window/effect_art.h"
#include "client/window/windowed_match.h"
#include "combat/attack_controller.h"
#include "combat/grenade.h"
#include "combat/shooter_weapon.h"
#include "combat/throw_weapon.h"
#include "engine/net/network_identity.h"
#include "engine/world.h"
#include "fighter/player_stats.h"
#include "fighter/weapon_holder.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;

using testing::Picture;

class WeaponScreens : public vantrel::testing::OffscreenWindowTest {
protected:
    /// Two players on Map3, nobody falls; `script` runs before each frame and ends the run.
    void Shoot(std::function<bool(bots::LocalMatch&, int)> script) {
        WindowedMatchOptions o;
        o.match.players = 2;
        o.match.seed = 5;
        o.match.scene = "Map3";
        o.match.deaths = "never";
        o.width = 960;
        o.height = 540;
        o.frames = 3000;
        o.sound = false;
        o.settingsFile = settingsFile().string();
        o.screenshotPath = (dir / "shot.png").string();
        o.onFrame = std::move(script);
        std::ostringstream out;
        WindowedMatchResult r = RunWindowedMatch(o, out);
        ASSERT_TRUE(r.ok()) << r.error << "\n" << out.str();
        ASSERT_TRUE(r.screenshotWritten);
        ASSERT_TRUE(picture.Load(dir / "shot.png"));
    }
    Picture picture;
};

bool InRound(bots::LocalMatch& m) {
    auto* gm = m.manager(0);
    return gm && gm->startmatch && m.ownFighter(0);
}

TEST_F(WeaponScreens, TheGunsBulletsAndLaserBeamShowInFlight) {
    int from = 0;
    Shoot([&](bots::LocalMatch& m, int frame) {
        if (!InRound(m)) return false;
        if (!from) from = frame;
        game::PlayerStats* me = m.ownFighter(0);
        net::NetworkIdentity* id = me->identity();
        int t = frame - from;
        // A stream of bullets ahead, then the beam burning into the floor a few steps ahead.
        if (t < 40 && t % 4 == 0) id->RPC("ShootBullets", net::Delivery::AllBuffered);
        if (t == 30) {
            // Aside, so the beam and the burn where it meets the floor are not behind the fighter.
            Vec3 floor = me->transform().position() + me->transform().forward() * 5 + me->transform().right() * 4;
            id->RPC("RotateToTargetDirection", net::Delivery::AllBuffered, floor);
            id->RPC("FireLaserBeam", net::Delivery::AllBuffered);
        }
        return t >= 44;
    });
    // The bullets' gold and the beam's deep red.
    EXPECT_GT(picture.Count([](int r, int g, int b) { return r > 200 && g > 150 && g < 235 && b < 110; }), 20);
    EXPECT_GT(picture.Count([](int r, int g, int b) { return r > 120 && g < 60 && b < 70; }), 40);
}

TEST_F(WeaponScreens, AGrenadesBlastShows) {
    int from = 0, blastFor = 0;
    Shoot([&](bots::LocalMatch& m, int frame) {
        if (!InRound(m)) return false;
        if (!from) {
            from = frame;
            m.ownFighter(0)->gameObject().GetComponent<game::GrenadeLaunch>()->throwBomb = true;
        }
        blastFor = m.world(0).Find("Blast") ? blastFor + 1 : 0;
        return blastFor >= 8;
    });
    EXPECT_GT(picture.Count([](int r, int g, int b) { return r > 200 && g > 90 && g < 190 && b < 90; }), 400);
}

// The person's fighter fights as a bot does, with the axe or the hammer; the picture comes a
// few frames into a swing with the weapon in hand.
TEST_F(WeaponScreens, AnAxeOrHammerSwingLeavesATrail) {
    for (int weapon : {1, 2}) {
        SCOPED_TRACE(weapon == 1 ? "axe" : "hammer");
        int swungAt = 0, blows = -1;
        std::size_t ghosts = 0;
        window::EffectArt art;  // the window's own reckoning of what it draws
        Shoot([&](bots::LocalMatch& m, int frame) {
            if (frame == 1) {
                m.profile(0)->Weapon = weapon;
                auto* bot = m.world(0).CreateObject("FighterBot")->AddComponent<bots::FighterBot>();
                bot->seed = 77;
            }
            if (!InRound(m)) return false;
            GameObject& me = m.ownFighter(0)->gameObject();
            auto* attack = me.GetComponent<game::AttackController>();
            auto* thrower = me.GetComponent<game::ThrowWeapon>();
            // A swing, not a throw (a throw hides the trails while the weapon leaves the hand).
            bool armed = attack->weaponType == weapon && attack->handWeapon && attack->handWeapon->weaponInHand &&
                         !thrower->clickOnce;
            if (!swungAt && armed && blows >= 0 && attack->blowsStarted > blows) swungAt = frame;
            blows = attack->blowsStarted;
            if (swungAt && thrower->clickOnce) swungAt = 0;  // a throw came right after: wait for the next swing
            // Ghosts in the trail's see-through light blue, the size of the weapon's part.
            ghosts = 0;
            for (const window::EffectShape& e : art.Collect(m.world(0)))
                ghosts += e.color.a < 0.4f && e.color.b > 0.9f && e.color.r < 0.5f && e.size.y < 0.9f;
            return swungAt && frame >= swungAt + 8;
        });
        ASSERT_TRUE(swungAt) << "no swing with the weapon in hand";
        EXPECT_GE(ghosts, 3u);
        // The trail's see-through light blue over the arena.
        EXPECT_GT(picture.Count([](int r, int g, int b) { return b > 150 && g > 120 && r < 150 && b - r > 60; }), 30);
        if (std::getenv("VANTREL_KEEP_SCREENS")) fs::rename(dir / "shot.png", dir / (std::to_string(weapon) + ".png"));
    }
}

}  // namespace
}  // namespace vantrel::client
