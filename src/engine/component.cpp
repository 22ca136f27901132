/*
 * Switches a component on and off, telling the World of each real change, and hands sequence calls
 * to the World with this component as owner.
 */
#include "engine/component.h"

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel {

bool Component::isActiveAndEnabled() const {
    return enabled_ && gameObject_ && !gameObject_->destroyed() && gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (gameObject_) {
        gameObject_->world().MarkStructureChanged();
        gameObject_->world().NoteChanged(*gameObject_);
    }
    // Before Awake, or under an inactive object, only the flag changes and no hook runs.
    // enableNotified_ is set ahead of OnEnable, so a SetEnabled(false) made inside OnEnable still
    // gets its OnDisable.
    if (!awoken_ || !gameObject_->activeInHierarchy()) return;
    if (on && !enableNotified_) {
        enableNotified_ = true;
        OnEnable();
    } else if (!on && enableNotified_) {
        enableNotified_ = false;
        OnDisable();
    }
}

void Component::ResumeFixedUpdate() {
    if (!noFixedUpdate_) return;
    noFixedUpdate_ = false;
    if (gameObject_) {
        gameObject_->world().MarkStructureChanged();
        gameObject_->world().NoteChanged(*gameObject_);
    }
}

void Component::StartSequence(Sequence sequence) { world().StartSequence(*this, std::move(sequence)); }
void Component::StopAllSequences() { world().StopSequences(*this); }

}  // namespace vantrel
