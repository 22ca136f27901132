#pragma once
// Hides and shows a fighter's body when the match takes it out of play (a death while the round
// goes on) and brings it back (round end). The invisibility power itself plays here too.

#include <vector>

#include "engine/component.h"

namespace vantrel::game {

class Invisibility_Cloak : public Component {
public:
    /// The visible body parts (shown normally) and the see-through version (shown while cloaked).
    std::vector<GameObject*> characterGeometry;
    std::vector<GameObject*> characterCloaked;
    bool cloaked = false;
    /// The owner's body is held at its height while out of play.
    bool verticalLocked = false;
    /// The body's solid collider is on.
    bool bodyColliderOn = true;

    void Awake() override;
    void Start() override;

    void DisablePlayerBody(bool status);
    void EnablePlayerBody();
};

}  // namespace vantrel::game
