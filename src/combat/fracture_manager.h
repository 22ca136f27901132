#pragma once
// A breakable arena prop: when a thrown weapon strikes it, the intact model gives way to the
// broken one, a sound plays, and the prop is gone 5 s later. Not networked: each client breaks
// its own copy when its own flying copy of the weapon hits it.

#include "engine/component.h"
#include "engine/scene_components.h"

namespace vantrel::game {

class FractureManager : public Component {
public:
    GameObject* vase = nullptr;
    GameObject* fracturedVase = nullptr;
    AudioSource* breakSound = nullptr;
    bool broken = false;

    void OnCollisionEnter(const Collision& c) override;
};

}  // namespace vantrel::game
