#pragma once
// Grenades, the gun's special attack. When the special attack asks (`throwBomb`), the owner's
// launcher plays the throw and after 1.5 s creates the grenade by networked instantiation, so
// one grenade exists on every client, and throws it toward the aim point on the physics. The
// grenade bounces, and 3 s after it was made it explodes: the blast shows at once, the sound
// follows 0.5 s later, and 1 s later the blast pushes every simulated body within its radius
// (fighters harder than props) with the physics world's explosion impulse and fall-off, and
// hurts each Defender in range (20 damage). Every client pushes what it simulates; the thrower's
// client alone reports the damage, so each Defender is hurt once.

#include <string>

#include "engine/animator_component.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_components.h"

namespace vantrel::game {

class GrenadeLaunch : public Component {
public:
    AnimatorComponent* anim = nullptr;
    Transform* spawnPoint = nullptr;
    GameObject* handGrenade = nullptr;
    std::string grenade = "Grenade";  // the networked resource
    float range = 10;
    /// The grenade flies at most this far toward the aim point (units).
    float maxThrow = 18;
    bool throwBomb = false;
    Camera* AimCam = nullptr;
    bool rotateState = false;

    int grenadesThrown = 0;

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    Sequence Launch();
    Vec3 AimPoint() const;
    bool owner_ = true;
};

class GrenadeMechanism : public Component {
public:
    std::string explosionEffect = "Blast";
    float delay = 3;
    float explosionTime = 1;
    float explosionForce = 5;  // for bodies that are not fighters
    float fighterForce = 10;
    float radius = 10;
    float upwardsModifier = 1.5f;
    float friction = 0.5f, bounciness = 0.45f;
    std::string explosionSFX = "explosion";
    /// Who threw it (set when it is made; the owner's fighter on other clients).
    GameObject* thrower = nullptr;

    bool exploded = false;
    int bodiesPushed = 0;
    int defendersHurt = 0;

    void Start() override;

private:
    Sequence Fuse();
    Sequence SoundStep();
    Sequence PushStep();
    void Push();
    GameObject* Thrower() const;
};

}  // namespace vantrel::game
