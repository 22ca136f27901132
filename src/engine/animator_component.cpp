/*
 * Puts an animation state machine behind a component that works before its controller arrives.
 * Setters and getters go to runtime_ once it exists and to name-keyed maps until then;
 * SetController builds the runtime and replays the stored bools, ints and floats into it. Awake
 * registers the component with the World's AnimatorSystem, creating that system when needed, and
 * OnDestroy takes it out. After Update the system steps the active components, and a step may call
 * back into the receivers. AnimatorBools is a shorter path to the same runtime that sets bools by
 * index.
 */
#include "engine/animator_component.h"

#include <algorithm>

#include "engine/game_object.h"

namespace vantrel {

AnimatorComponent::AnimatorComponent() = default;
AnimatorComponent::~AnimatorComponent() = default;

void AnimatorComponent::Awake() {
    auto* sys = world().GetSystem<AnimatorSystem>();
    if (!sys) sys = world().AddSystem(std::make_unique<AnimatorSystem>(world()));
    sys->Add(this);
}

void AnimatorComponent::OnDestroy() {
    if (auto* sys = world().GetSystem<AnimatorSystem>()) sys->Remove(this);
}

void AnimatorComponent::SetController(std::shared_ptr<const animation::AnimatorController> controller) {
    controller_ = std::move(controller);
    GameObject* owner = &gameObject();
    // The log callback holds a bare pointer to the game object, so the object has to outlive the
    // runtime.
    runtime_ = std::make_unique<animation::Animator>(controller_, [owner](const std::string& text) {
        owner->world().log().Warning("animator", owner->name() + ": " + text);
    });
    // speed_ keeps the last SetSpeed value, so a speed chosen earlier also holds for a newly built
    // runtime.
    runtime_->speed = speed_;
    runtime_->SetEventCallback([this](const animation::AnimationEvent& e) {
        // Looked up when the event fires, so receivers may be added before or after the
        // controller. An event without a handler is ignored, and handlers get none of the event's
        // arguments.
        auto it = receivers_.find(e.receiver);
        if (it != receivers_.end()) it->second();
    });
    // Values set before the controller arrived carry over.
    for (auto& [k, v] : bools_) runtime_->SetBool(k, v);
    for (auto& [k, v] : ints_) runtime_->SetInteger(k, v);
    for (auto& [k, v] : floats_) runtime_->SetFloat(k, v);
}

void AnimatorComponent::SetBool(std::string_view name, bool value) {
    if (runtime_) runtime_->SetBool(name, value);
    else bools_[std::string(name)] = value;
}
bool AnimatorComponent::GetBool(std::string_view name) const {
    if (runtime_) return runtime_->GetBool(name);
    auto it = bools_.find(name);
    // A name that was never set reads as false, since no controller is there to supply a default.
    return it != bools_.end() && it->second;
}
void AnimatorComponent::SetInteger(std::string_view name, int value) {
    if (runtime_) runtime_->SetInteger(name, value);
    else ints_[std::string(name)] = value;
}
int AnimatorComponent::GetInteger(std::string_view name) const {
    if (runtime_) return runtime_->GetInteger(name);
    auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
}
void AnimatorComponent::SetFloat(std::string_view name, float value) {
    if (runtime_) runtime_->SetFloat(name, value);
    else floats_[std::string(name)] = value;
}
float AnimatorComponent::GetFloat(std::string_view name) const {
    if (runtime_) return runtime_->GetFloat(name);
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}
void AnimatorComponent::SetTrigger(std::string_view name) {
    // Without a runtime no transition can use the trigger up, so it stays set until ResetTrigger.
    if (runtime_) runtime_->SetTrigger(name);
    else triggers_[std::string(name)] = true;
}
void AnimatorComponent::ResetTrigger(std::string_view name) {
    if (runtime_) runtime_->ResetTrigger(name);
    else triggers_[std::string(name)] = false;
}
bool AnimatorComponent::GetTrigger(std::string_view name) const {
    if (runtime_) return runtime_->GetTrigger(name);
    auto it = triggers_.find(name);
    return it != triggers_.end() && it->second;
}
// The runtime's field wins because code holding runtime() can change it directly.
float AnimatorComponent::speed() const { return runtime_ ? runtime_->speed : speed_; }
void AnimatorComponent::SetSpeed(float s) {
    speed_ = s;
    if (runtime_) runtime_->speed = s;
}
void AnimatorComponent::Play(const std::string& state, int layer) {
    // Without a runtime the last state asked for on each layer is kept, and CurrentState reports
    // it.
    if (runtime_) runtime_->Play(state, layer);
    else played_[layer] = state;
}
bool AnimatorComponent::IsInState(int layer, std::string_view state) const {
    return CurrentState(layer) == state;
}
const std::string& AnimatorComponent::CurrentState(int layer) const {
    // Static, so the returned reference stays valid when there is no state to name.
    static const std::string kNone;
    if (runtime_) return runtime_->CurrentStateName(layer);
    auto it = played_.find(layer);
    return it == played_.end() ? kNone : it->second;
}
float AnimatorComponent::NormalizedTime(int layer) const {
    return runtime_ ? runtime_->NormalizedTime(layer) : 0.0f;
}
void AnimatorComponent::AddReceiver(const std::string& receiver, std::function<void()> handler) {
    receivers_[receiver] = std::move(handler);
}
void AnimatorComponent::Step(float dt) {
    if (runtime_) runtime_->Update(dt);
}
std::vector<animation::ParameterSample> AnimatorComponent::ExportParameters() const {
    return runtime_ ? runtime_->ExportParameters() : std::vector<animation::ParameterSample>{};
}
void AnimatorComponent::ImportParameters(const std::vector<animation::ParameterSample>& values) {
    if (runtime_) runtime_->ImportParameters(values);
}

void AnimatorBools::Set(AnimatorComponent& anim, std::size_t k, bool value) {
    animation::Animator* a = anim.runtime();
    const animation::AnimatorController* c = a ? anim.controller() : nullptr;
    // Names are resolved again only when the controller differs from the last one seen, so one
    // list used in turn on animators with different controllers repeats the search at each switch.
    if (c && c != of_) {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            int p = c->FindParameter(names_[i]);
            // An int or trigger of the same name also gets -1, which sends it down the by-name
            // path below.
            slots_[i] = p >= 0 && c->ParameterAt(p).type == animation::ParameterType::Bool ? p : -1;
        }
        of_ = c;
    }
    if (c && slots_[k] >= 0) a->SetBoolAt(slots_[k], value);
    else anim.SetBool(names_[k], value);
}

void AnimatorSystem::Remove(AnimatorComponent* a) {
    // Blanked, not erased: an event handler may destroy an animator while AfterUpdate is looping,
    // and erasing would shift the next one into a place already passed. The next AfterUpdate drops
    // the nulls.
    std::replace(animators_.begin(), animators_.end(), a, static_cast<AnimatorComponent*>(nullptr));
}

void AnimatorSystem::AfterUpdate() {
    animators_.erase(std::remove(animators_.begin(), animators_.end(), nullptr), animators_.end());
    float dt = world_.time().deltaTime;
    // Indexed, with the size read again each turn, because a handler may add an animator during a
    // step and reallocate the vector, which would invalidate iterators.
    for (std::size_t i = 0; i < animators_.size(); ++i) {
        AnimatorComponent* a = animators_[i];
        if (a && a->isActiveAndEnabled()) a->Step(dt);
    }
}

}  // namespace vantrel
