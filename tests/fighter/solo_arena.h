#pragma once
// One client World without a room: an arena of the game's content, the profile, and one hero
// owned by this client standing on the ground with the Defender's jump and roll buttons bound
// and shown. Frames are stepped by hand at 0.02 s, so every run repeats exactly.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/content.h"
#include "engine/physics_system.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "fighter/touch_buttons.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::testing {

inline std::shared_ptr<const ContentRegistry> GameContent() {
    static const std::shared_ptr<const ContentRegistry> content = content::BuildContent(content::DefaultTuning());
    return content;
}

class SoloArena {
public:
    static constexpr float kFrame = 0.02f;

    /// With `settle`, steps until the hero's entry animation has played (it starts on the
    /// first frame and holds the body's states for 2 s).
    explicit SoloArena(Vec3 at = {0, 0, 0}, const std::string& scene = "Map1", const std::string& hero = "Monk",
                       bool settle = true) {
        WorldConfig cfg;
        cfg.content = GameContent();
        w = std::make_unique<World>(std::move(cfg));
        profile = w->CreateObject("GameSystem")->AddComponent<game::GameSystem>();
        w->LoadScene(scene);
        gm = w->Find("GameManager")->GetComponent<game::MobileGameManager>();
        gm->PlayerCamera->SetActive(true);
        GameObject* obj = w->Instantiate(hero, at);
        pc = obj->GetComponent<game::PlayerController>();
        stats = obj->GetComponent<game::PlayerStats>();
        stick = w->Find("Fixed Joystick")->GetComponent<Joystick>();
        gm->hud.defenseControlPanel->SetActive(true);
        BindButtons();
        Step(5);  // started, on the ground
        if (settle)
            for (int i = 0; i < 200 && pc->anim->IsInState(0, "Intro"); ++i) Step();
    }

    void BindButtons() { pc->ChangeController(gm->hud.defenderJump, gm->hud.defenderRoll); }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) w->Frame(kFrame);
    }
    void Seconds(double s) { Step(static_cast<int>(s / kFrame + 0.5)); }
    /// Holds or lets go of a HUD button the way a finger does.
    void Press(game::FixedButton* b, bool down) {
        auto* button = b->gameObject().GetComponent<Button>();
        if (down) button->PointerDown();
        else button->PointerUp();
    }
    game::FixedButton* jump() { return gm->hud.defenderJump; }
    game::FixedButton* roll() { return gm->hud.defenderRoll; }
    AnimatorComponent& anim() { return *pc->anim; }
    Transform& body() { return pc->transform(); }
    Vec3 velocity() { return pc->rd->velocity(); }
    float HorizontalSpeed() {
        Vec3 v = velocity();
        return std::sqrt(v.x * v.x + v.z * v.z);
    }

    std::unique_ptr<World> w;
    game::GameSystem* profile = nullptr;
    game::MobileGameManager* gm = nullptr;
    game::PlayerController* pc = nullptr;
    game::PlayerStats* stats = nullptr;
    Joystick* stick = nullptr;
};

}  // namespace vantrel::testing
