/*
 * Turns clicks on the plus and minus buttons into stored percentages and hands those to the sound
 * output and the camera. The settings store holds the one true value: a click reads it, adds a
 * step, writes it back within its range, then applies it and redraws the labels. Rows, settings
 * keys and ranges are matched by index, so their order must stay the same in all three.
 */
#include "match/hud/settings_panel.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/sound_output.h"
#include "engine/world.h"
#include "fighter/tp_camera_controller.h"

namespace vantrel::game {

namespace {
struct Range {
    int lo, hi, fallback, step;
};
constexpr Range kRanges[4] = {{0, 100, 100, 10}, {0, 100, 100, 10}, {0, 100, 100, 10}, {20, 300, 100, 20}};
}  // namespace

int SettingsPanel::Value(Setting s) const {
    const Range& r = kRanges[s];
    return std::clamp(world().settings().GetInt(kKeys[s], r.fallback), r.lo, r.hi);
}

void SettingsPanel::Set(Setting s, int percent) {
    const Range& r = kRanges[s];
    world().settings().SetInt(kKeys[s], std::clamp(percent, r.lo, r.hi));
    Apply();
    Refresh();
}

// Starts from the value already brought into range, and Set limits the sum again: a camera value
// of 290 plus a step of 20 gives 310, which is stored as 300.
void SettingsPanel::Step(Setting s, int direction) { Set(s, Value(s) + direction * kRanges[s].step); }

void SettingsPanel::Start() {
    for (std::size_t i = 0; i < rows.size() && i < 4; ++i) {
        auto s = static_cast<Setting>(i);
        if (rows[i].minus) rows[i].minus->onClick.push_back([this, s] { Step(s, -1); });
        if (rows[i].plus) rows[i].plus->onClick.push_back([this, s] { Step(s, +1); });
    }
    if (close) close->onClick.push_back([this] {
        if (panel) panel->SetActive(false);
    });
    Apply();
    Refresh();
}

void SettingsPanel::Update() {
    // The camera takes its own sensitivity when it starts; keep ours on it.
    Apply();
}

void SettingsPanel::Apply() {
    if (auto* out = world().Service<SoundOutput>()) {
        SoundVolumes v{Value(Master) / 100.0f, Value(Effects) / 100.0f, Value(Music) / 100.0f};
        if (!(out->volumes() == v)) out->SetVolumes(v);
    }
    // The scan over all objects runs only when the remembered object is not alive, and the first
    // object with a camera controller is taken.
    if (!world().IsAlive(camera_)) {
        camera_ = nullptr;
        for (GameObject* g : world().AllObjects())
            if (g->GetComponent<TPCameraController>()) {
                camera_ = g;
                break;
            }
    }
    if (auto* cam = camera_ ? camera_->GetComponent<TPCameraController>() : nullptr)
        cam->sensitivityScale = static_cast<float>(Value(Camera)) / 100.0f;
}

void SettingsPanel::Refresh() {
    for (std::size_t i = 0; i < rows.size() && i < 4; ++i)
        if (rows[i].value) rows[i].value->text = std::to_string(Value(static_cast<Setting>(i))) + "%";
}

}  // namespace vantrel::game
