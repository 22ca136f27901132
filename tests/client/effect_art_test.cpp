#include "client/window/effect_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "combat/throw_dagger.h"
#include "combat/throw_weapon.h"
#include "fighter/player_controller.h"
#include "fighter/solo_arena.h"
#include "fighter/weapon_holder.h"

namespace vantrel::client::window {
namespace {

using testing::SoloArena;

int Count(const std::vector<EffectShape>& shapes, ShapeRenderer::Shape s) {
    int n = 0;
    for (const auto& e : shapes) n += e.shape == s;
    return n;
}

// A swing: the hand turns through an arc, 9 degrees a frame for 20 frames, the art looking on
// each frame; what it draws on the last one.
std::vector<EffectShape> Swing(SoloArena& a, EffectArt& art, Transform& hand) {
    Quat rest = hand.localRotation();
    std::vector<EffectShape> shapes;
    for (int i = 0; i < 20; ++i) {
        hand.SetLocalRotation(rest * Quat::Euler(9.0f * static_cast<float>(i), 0, 0));
        a.Step(1);
        hand.SetLocalRotation(rest * Quat::Euler(9.0f * static_cast<float>(i), 0, 0));
        shapes = art.Collect(*a.w);
    }
    return shapes;
}

TEST(EffectArt, SpeedTrailFollowsTheRunAndTheBlinkFlashesWhileItPlays) {
    SoloArena a;
    EffectArt art;
    EXPECT_TRUE(art.Collect(*a.w).empty());
    a.pc->trail->trailOn = true;
    for (int i = 0; i < 20; ++i) {
        a.body().SetPosition(Vec3{0.3f * static_cast<float>(i), 0, 0});
        a.Step(3);
        art.Collect(*a.w);
    }
    auto shapes = art.Collect(*a.w);
    ASSERT_EQ(Count(shapes, ShapeRenderer::Shape::Capsule), EffectArt::kTrailGhosts);
    // Ghosts lie behind the fighter and fade with age.
    EXPECT_LT(shapes.back().position.x, shapes.front().position.x);
    EXPECT_LT(shapes.back().color.a, shapes.front().color.a);
    a.pc->trail->trailOn = false;
    EXPECT_TRUE(art.Collect(*a.w).empty());

    a.pc->teleportFX->Play();
    EXPECT_EQ(Count(art.Collect(*a.w), ShapeRenderer::Shape::Sphere), 1);
    a.Seconds(0.4);
    EXPECT_TRUE(art.Collect(*a.w).empty());
}

// The hand daggers' trails follow the blade's swing relative to the fighter: a run with the
// blades held still leaves nothing, a swing leaves ghosts of the blade on the arc it swept.
TEST(EffectArt, DaggerTrailsFollowTheSwingNotTheRun) {
    SoloArena a;
    EffectArt art;
    auto* daggers = a.pc->gameObject().GetComponent<game::ThrowDagger>();
    ASSERT_NE(daggers, nullptr);
    ASSERT_EQ(daggers->weaponTrails.size(), 2u);
    GameObject* blade = a.pc->handWeapon->Dagger[0];
    for (GameObject* d : a.pc->handWeapon->Dagger) d->SetActive(true);
    // Blade ghosts: boxes no longer than a blade, in the trail's see-through colour.
    auto isBlade = [](const EffectShape& e) {
        return e.shape == ShapeRenderer::Shape::Box && e.size.y <= 0.35f && e.color.a < 0.4f;
    };
    auto blades = [&] {
        int n = 0;
        for (const EffectShape& e : art.Collect(*a.w)) n += isBlade(e);
        return n;
    };
    // Hidden daggers leave no trail even while they move.
    for (GameObject* d : a.pc->handWeapon->Dagger) d->SetActive(false);
    EXPECT_EQ(blades(), 0);
    for (GameObject* d : a.pc->handWeapon->Dagger) d->SetActive(true);

    // Running with the daggers held still: the fighter moves, the blades do not move on it.
    for (int i = 0; i < 20; ++i) {
        a.body().SetPosition(Vec3{0.3f * static_cast<float>(i), 0, 0});
        a.Step(1);
        EXPECT_EQ(blades(), 0) << "frame " << i;
    }

    // A swing: the right hand turns the blade through an arc; ghosts trail it, fading.
    std::vector<EffectShape> shapes = Swing(a, art, *blade->transform().parent());
    std::vector<EffectShape> ghosts;
    for (const EffectShape& e : shapes)
        if (isBlade(e)) ghosts.push_back(e);
    ASSERT_EQ(ghosts.size(), static_cast<std::size_t>(EffectArt::kTrailGhosts));
    Vec3 tip = blade->transform().position();
    for (std::size_t i = 1; i < ghosts.size(); ++i) {
        EXPECT_LT(ghosts[i].color.a, ghosts[i - 1].color.a);
        // Older ghosts lie farther back along the arc.
        EXPECT_GT((ghosts[i].position - tip).Length(), (ghosts[i - 1].position - tip).Length());
    }
}

// The axe and the hammer leave trails the same way: ghosts of the striking part (the axe's
// blade, the hammer's head) along a swing of the hand, none along a run; the thrower holds the
// trails, to hide them while a throw is on.
TEST(EffectArt, AxeAndHammerTrailsFollowTheSwing) {
    struct Case {
        const char* weapon;
        const char* trail;
    };
    for (Case c : {Case{"Axe", "Axe Trail"}, Case{"Hammer", "Hammer Trail"}}) {
        SCOPED_TRACE(c.weapon);
        SoloArena a;
        EffectArt art;
        auto* thrower = a.pc->gameObject().GetComponent<game::ThrowWeapon>();
        ASSERT_NE(thrower, nullptr);
        ASSERT_EQ(thrower->weaponTrails.size(), 2u);
        GameObject* weapon = std::string(c.weapon) == "Axe" ? a.pc->handWeapon->Axe : a.pc->handWeapon->Hammer;
        GameObject* trail = nullptr;
        for (GameObject* t : thrower->weaponTrails)
            if (t->name() == c.trail) trail = t;
        ASSERT_NE(trail, nullptr);
        const ShapeRenderer* part = trail->GetComponent<MotionTrail>()->ghostOf;
        ASSERT_NE(part, nullptr);
        weapon->SetActive(true);
        auto isGhost = [&](const EffectShape& e) {
            return e.shape == part->shape && e.color.a < 0.4f &&
                   std::abs(e.size.x / e.size.y - part->size.x / part->size.y) < 1e-3f && e.size.y <= part->size.y;
        };
        auto ghosts = [&] {
            std::vector<EffectShape> out;
            for (const EffectShape& e : art.Collect(*a.w))
                if (isGhost(e)) out.push_back(e);
            return out;
        };
        for (int i = 0; i < 20; ++i) {
            a.body().SetPosition(Vec3{0.3f * static_cast<float>(i), 0, 0});
            a.Step(1);
            EXPECT_TRUE(ghosts().empty()) << "running, frame " << i;
        }
        std::vector<EffectShape> swung;
        for (const EffectShape& e : Swing(a, art, *weapon->transform().parent()))
            if (isGhost(e)) swung.push_back(e);
        ASSERT_EQ(swung.size(), static_cast<std::size_t>(EffectArt::kTrailGhosts));
        for (std::size_t i = 1; i < swung.size(); ++i) EXPECT_LT(swung[i].color.a, swung[i - 1].color.a);
    }
}

}  // namespace
}  // namespace vantrel::client::window
