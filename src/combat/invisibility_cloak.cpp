/*
 * Hides and restores a fighter's body, either for a timed cloak or while it is out of play. Cloak
 * starts CloakTime, which runs the fade down, waits, and runs the fade back up; ShowBody chooses
 * which set of parts is active and SetTint colours the see-through set. The out-of-play calls work
 * on the body parts, health bar, collider and height lock directly and leave the cloak's timers
 * alone. Start must record the base colours before a tint is written, as tints are worked out from
 * them.
 */
#include "combat/invisibility_cloak.h"

#include "engine/game_object.h"
#include "engine/net/network_identity.h"
#include "engine/physics_system.h"
#include "engine/world.h"
#include "fighter/player_stats.h"

namespace vantrel::game {

void Invisibility_Cloak::Awake() {
    if (auto* id = gameObject().GetComponent<net::NetworkIdentity>()) {
        id->RegisterRpc("Cloak", this, &Invisibility_Cloak::Cloak);
        id->RegisterRpc("DisablePlayerBody", this, &Invisibility_Cloak::DisablePlayerBody);
        id->RegisterRpc("EnablePlayerBody", this, &Invisibility_Cloak::EnablePlayerBody);
    }
}

void Invisibility_Cloak::Start() {
    baseColours_.clear();
    for (GameObject* g : characterCloaked) {
        auto* r = g ? g->GetComponent<ShapeRenderer>() : nullptr;
        // A missing part still gets an entry, so index i means the same part in both lists.
        baseColours_.push_back(r ? r->color : Color::White());
    }
    ShowBody(true);
}

bool Invisibility_Cloak::Owner() const {
    auto* id = gameObject().GetComponent<net::NetworkIdentity>();
    return !id || id->isMine();
}

void Invisibility_Cloak::ShowBody(bool on) {
    for (GameObject* g : characterGeometry)
        if (g) g->SetActive(on);
    // Only the owner sees the see-through copy; on every other client a cloaked fighter is gone.
    bool seeThrough = !on && Owner();
    for (GameObject* g : characterCloaked)
        if (g) g->SetActive(seeThrough);
}

void Invisibility_Cloak::ShowHealthBar(bool on) {
    auto* stats = gameObject().GetComponent<PlayerStats>();
    if (stats && stats->healthUI) stats->healthUI->gameObject().SetActive(on);
}

void Invisibility_Cloak::SetTint(float fade) {
    cloakColor = Color{fade, fade, fade, cloakColor.a};
    for (std::size_t i = 0; i < characterCloaked.size() && i < baseColours_.size(); ++i) {
        auto* r = characterCloaked[i] ? characterCloaked[i]->GetComponent<ShapeRenderer>() : nullptr;
        if (!r) continue;
        const Color& b = baseColours_[i];
        // Tints start from the stored colour, so they do not build up: a red of 0.8 at fade 0.5
        // gives 0.4 each time.
        r->color = Color{b.r * fade, b.g * fade, b.b * fade, b.a * cloakColor.a};
    }
}

void Invisibility_Cloak::Cloak() {
    ++cloaks;
    StartSequence(CloakTime());
}

Sequence Invisibility_Cloak::CloakTime() {
    ShowHealthBar(false);
    StartSequence(CloakCharacter());
    cloaked = true;
    co_await Seconds{cloakSeconds};
    // The first cloak to end shows the fighter again, even while a later one still runs.
    ShowHealthBar(true);
    StartSequence(DeCloakCharacter());
    cloaked = false;
}

Sequence Invisibility_Cloak::CloakCharacter() {
    if (cloakAudio) cloakAudio->Play();
    ShowBody(false);
    float fade = 1;
    SetTint(fade);
    // One step per frame, so the time taken depends on the frame rate. From 1, 34 steps of 0.015
    // end at 0.49, just under the turning point.
    while (fade >= kFadeLow) {
        co_await NextFrame{};
        fade -= kFadeStep;
        SetTint(fade);
    }
}

Sequence Invisibility_Cloak::DeCloakCharacter() {
    if (cloakAudio) cloakAudio->Play();
    float fade = kFadeLow;
    SetTint(fade);
    while (true) {
        // The body returns only once the fade is full: from 0.5 that takes 34 steps, ending at
        // 1.01.
        if (fade >= 1) {
            ShowBody(true);
            co_return;
        }
        co_await NextFrame{};
        fade += kFadeStep;
        SetTint(fade);
    }
}

void Invisibility_Cloak::DisablePlayerBody(bool status) {
    auto* stats = gameObject().GetComponent<PlayerStats>();
    // With status false only the height lock below is applied; nothing is hidden.
    if (status) {
        for (GameObject* g : characterGeometry)
            if (g) g->SetActive(false);
        bodyColliderOn = false;
        if (auto* body = gameObject().GetComponent<CapsuleCollider>()) body->SetEnabled(false);
        ShowHealthBar(false);
    }
    if (!stats || stats->isOwner()) {
        verticalLocked = true;
        // Out of play the body neither falls nor is lifted: hold its height.
        if (auto* rb = gameObject().GetComponent<Rigidbody>()) rb->SetConstraints(rb->constraints | Lock::PositionY);
    }
}

void Invisibility_Cloak::EnablePlayerBody() {
    auto* stats = gameObject().GetComponent<PlayerStats>();
    for (GameObject* g : characterGeometry)
        if (g) g->SetActive(true);
    bodyColliderOn = true;
    if (auto* body = gameObject().GetComponent<CapsuleCollider>()) body->SetEnabled(true);
    ShowHealthBar(true);
    if (!stats || stats->isOwner()) {
        verticalLocked = false;
        // This replaces the whole constraint set, which drops the height lock and leaves rotation
        // locked.
        if (auto* rb = gameObject().GetComponent<Rigidbody>()) rb->SetConstraints(Lock::Rotation);
    }
}

}  // namespace vantrel::game
