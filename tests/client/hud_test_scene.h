/*
 * Gives client tests a HUD to drive and one place to read what its buttons received. The
 * constructor builds the object tree, and AddButton hooks callbacks onto each button that add to a
 * shared map. ShowAttacker chooses which control panel is active, and tests read the map once
 * input has been applied. The callbacks hold the scene's address, so a scene must stay where it
 * was built and must not be copied.
 */
#pragma once
// A small match HUD built by hand in a bare World: the canvas, stick, drag area and the two
// control panels with the arena's object names and positions. Every button counts its down, up
// and click events.

#include <map>
#include <string>

#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace vantrel::testing {

struct ButtonCounts {
    int down = 0, up = 0, click = 0;
};

class HudTestScene {
public:
    HudTestScene() {
        canvasObj = world.CreateObject("HUD");
        canvas = canvasObj->AddComponent<Canvas>();
        canvas->rect.anchor = {0, 0};
        // The tests' default window is also 1280 x 720, so there one canvas unit is one window
        // pixel.
        canvas->rect.size = {1280, 720};
        joystick = Add<Joystick>("Fixed Joystick", canvasObj, {0.12f, 0.22f}, {180, 180});
        touchField = Add<TouchField>("TouchField", canvasObj, {0.6f, 0.5f}, {700, 500});
        attackPanel = world.CreateObject("AttackControls", canvasObj);
        defensePanel = world.CreateObject("DefenseControls", canvasObj);
        const struct {
            const char* name;
            Vec2 anchor;
        } attack[] = {{"Jump", {0.93f, 0.15f}},  {"Roll", {0.85f, 0.08f}},   {"Fist", {0.85f, 0.25f}},
                      {"Kick", {0.77f, 0.15f}},  {"Fire", {0.77f, 0.32f}},   {"Attack", {0.93f, 0.32f}},
                      {"Power", {0.93f, 0.45f}}, {"Switch", {0.85f, 0.42f}}};
        for (auto& b : attack) AddButton(attackPanel, b.name, b.anchor);
        // Jump and Roll repeat the attack panel's anchors and Power takes Fist's, so the panels
        // overlap and only one should be active at a time.
        for (auto& b : {std::pair{"Jump", Vec2{0.93f, 0.15f}}, std::pair{"Roll", Vec2{0.85f, 0.08f}},
                        std::pair{"Power", Vec2{0.85f, 0.25f}}})
            AddButton(defensePanel, b.first, b.second);
        ShowAttacker(true);
    }

    template <class T>
    T* Add(const std::string& name, GameObject* parent, Vec2 anchor, Vec2 size) {
        GameObject* g = world.CreateObject(name, parent);
        T* c = g->AddComponent<T>();
        c->rect.anchor = anchor;
        c->rect.size = size;
        return c;
    }

    Button* AddButton(GameObject* panel, const std::string& name, Vec2 anchor) {
        Button* b = Add<Button>(name, panel, anchor, {90, 90});
        // Both panels have a Jump, a Roll and a Power, so the name alone would mix their counts.
        std::string key = panel->name() + "/" + name;
        b->onDown.push_back([this, key] { ++counts[key].down; });
        b->onUp.push_back([this, key] { ++counts[key].up; });
        b->onClick.push_back([this, key] { ++counts[key].click; });
        return b;
    }

    void ShowAttacker(bool attacker) {
        attackPanel->SetActive(attacker);
        defensePanel->SetActive(!attacker);
    }

    // Null when the panel has no child of that name.
    Button* ButtonOf(GameObject* panel, const std::string& name) {
        GameObject* g = panel->FindChild(name);
        return g ? g->GetComponent<Button>() : nullptr;
    }

    World world;
    GameObject* canvasObj = nullptr;
    Canvas* canvas = nullptr;
    Joystick* joystick = nullptr;
    TouchField* touchField = nullptr;
    GameObject* attackPanel = nullptr;
    GameObject* defensePanel = nullptr;
    /// By "AttackControls/Jump" and the like.
    std::map<std::string, ButtonCounts> counts;
};

}  // namespace vantrel::testing
