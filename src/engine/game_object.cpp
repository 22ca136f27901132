/*
 * Carries out the changes to an object that its World has to hear about: activity, name, tag and
 * new components. Each change updates the object's own fields and marks the World, whose structure
 * version also tells when the cached activity is out of date.
 */
#include "engine/game_object.h"

#include "engine/world.h"

namespace vantrel {

GameObject::GameObject(World& world, std::string name, std::uint64_t id)
    : world_(&world), id_(id), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    // Activity changes only with SetActive or a new parent, and both mark the structure changed.
    return ActiveInHierarchyFor(world_->structureVersion() + 1);
}

bool GameObject::ActiveInHierarchyFor(std::uint64_t stamp) const {
    // The parent is asked with the same stamp, so one walk up refreshes each ancestor it reaches.
    // Version 0 asks for stamp 1, which a fresh object's activeStamp_ of 0 cannot match.
    if (activeStamp_ != stamp) {
        const Transform* p = transform_.parent();
        activeCached_ = activeSelf_ && (!p || p->gameObject().ActiveInHierarchyFor(stamp));
        activeStamp_ = stamp;
    }
    return activeCached_;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active || destroyed_) return;
    // Read before the flag flips, since the World needs the old state.
    bool was = activeInHierarchy();
    activeSelf_ = active;
    world_->MarkStructureChanged();
    world_->NoteSubtreeChanged(*this);
    world_->SetActiveInternal(*this, was);
}

void GameObject::SetName(std::string name) {
    world_->CountName(name_, -1);
    world_->CountName(name, +1);
    name_ = std::move(name);
    world_->MarkNamesChanged();
}

void GameObject::SetTag(std::string tag) {
    tag_ = std::move(tag);
    world_->MarkNamesChanged();
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    c->gameObject_ = this;
    c->transform_ = &transform_;
    c->world_ = world_;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    lookups_.clear();
    wantsStay_[0] = wantsStay_[1] = -1;
    world_->MarkStructureChanged();
    world_->NoteChanged(*this);
    // While a template or scene is being built, Awake waits until the whole hierarchy exists.
    if (world_->building_ == 0 && activeInHierarchy()) {
        raw->awoken_ = true;
        raw->Awake();
        // Awake may have disabled the component, deactivated or destroyed the object, or already
        // caused OnEnable through SetEnabled, so everything is checked again.
        if (raw->enabled_ && !raw->enableNotified_ && activeInHierarchy() && !destroyed_) {
            raw->enableNotified_ = true;
            raw->OnEnable();
        }
    }
}

GameObject* GameObject::FindChild(std::string_view name) {
    for (Transform* ch : transform_.children()) {
        if (ch->gameObject().name() == name) return &ch->gameObject();
        if (auto* g = ch->gameObject().FindChild(name)) return g;
    }
    return nullptr;
}

}  // namespace vantrel
