#pragma once
// The start of the game: the splash overlay with its jingle, the microphone permission request
// for the match's voice chat, and a decorative object that keeps turning. Main thread only.

#include "engine/component.h"
#include "engine/scene_components.h"

namespace vantrel::game {

/// Shows its object for 10 s and then hides it; the jingle starts 1 s in.
class Splash : public Component {
public:
    AudioSource* splashBG = nullptr;
    void Start() override;

private:
    Sequence HideAfter();
    Sequence JingleAfter();
};

/// Asks for "android.permission.RECORD_AUDIO" when it is not granted yet; the answer is not
/// awaited.
class MicPermission : public Component {
public:
    GameObject* dialog = nullptr;  // set in the scene, not used
    void Start() override;
    /// Whether this component asked (for the path the program prints).
    bool requested = false;
};

/// Turns its object about its own vertical axis at 20 degrees per second.
class ObjectRotator : public Component {
public:
    void Update() override;
};

}  // namespace vantrel::game
