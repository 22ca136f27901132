#pragma once
// The invisibility power and the body's place in play. `Cloak` (a remote call, every copy) hides
// the fighter for 10 s: its body and floating health bar disappear on every client; the owner
// alone sees a see-through copy whose tint fades from 1 to 0.5 and back. The match takes a
// fallen fighter's body out of play (hidden, solid collider off, height held on the owner) and
// brings it back at round end.

#include <vector>

#include "engine/component.h"
#include "engine/scene_components.h"
#include "engine/ui.h"

namespace vantrel::net {
class NetworkIdentity;
}

namespace vantrel::game {

class Invisibility_Cloak : public Component {
public:
    /// The visible body parts (shown normally) and the see-through version (shown while cloaked).
    std::vector<GameObject*> characterGeometry;
    std::vector<GameObject*> characterCloaked;
    AudioSource* cloakAudio = nullptr;
    /// The last tint written to the see-through copy (r, g, b fade; a kept).
    Color cloakColor = Color::White();
    bool cloaked = false;
    /// The owner's body is held at its height while out of play.
    bool verticalLocked = false;
    /// The body's solid collider is on.
    bool bodyColliderOn = true;

    /// Seconds a cloak lasts; the fade's step per frame and its turning point.
    float cloakSeconds = 10;
    static constexpr float kFadeStep = 0.015f;
    static constexpr float kFadeLow = 0.5f;

    /// Times this copy has been cloaked (for bots, tests and the report).
    int cloaks = 0;

    void Awake() override;
    void Start() override;

    // Remote-call handlers.
    void Cloak();
    void DisablePlayerBody(bool status);
    void EnablePlayerBody();

private:
    Sequence CloakTime();
    Sequence CloakCharacter();
    Sequence DeCloakCharacter();
    void SetTint(float fade);
    void ShowBody(bool on);
    void ShowHealthBar(bool on);
    bool Owner() const;

    std::vector<Color> baseColours_;  // the see-through copy's own colours, tinted by cloakColor
};

}  // namespace vantrel::game
