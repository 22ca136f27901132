#pragma once
// The arena's settings panel: master, effects and music volume and the camera's drag
// sensitivity, each stepped with a minus and a plus button, kept in the local settings store
// ("masterVolume", "effectsVolume", "musicVolume" in per cent 0..100, default 100;
// "cameraSensitivity" in per cent 20..300, default 100) and applied at once: the volumes to the
// World's sound output, the sensitivity to the player camera. Stored values out of range are
// brought into range. Main thread only.

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::game {

class SettingsPanel : public Component {
public:
    struct Row {
        Button* minus = nullptr;
        Button* plus = nullptr;
        Text* value = nullptr;
    };
    /// Master, effects, music, camera sensitivity.
    std::vector<Row> rows;
    GameObject* panel = nullptr;
    Button* close = nullptr;

    enum Setting { Master = 0, Effects = 1, Music = 2, Camera = 3 };
    static constexpr const char* kKeys[4] = {"masterVolume", "effectsVolume", "musicVolume", "cameraSensitivity"};

    void Start() override;
    void Update() override;

    /// The stored value of `s` in per cent, brought into its range.
    int Value(Setting s) const;
    /// Stores `percent` (brought into range) and applies it.
    void Set(Setting s, int percent);
    void Step(Setting s, int direction);
    /// Hands the stored values to the sound output and the camera.
    void Apply();

private:
    void Refresh();
    GameObject* camera_ = nullptr;
};

}  // namespace vantrel::game
