#include "engine/animator_component.h"

#include "engine/world.h"

namespace vantrel {

// The state-machine runtime is attached by SetController once the animator library is linked.
class Animator {};
class AnimatorController {};

AnimatorComponent::AnimatorComponent() = default;
AnimatorComponent::~AnimatorComponent() = default;

void AnimatorComponent::SetController(std::shared_ptr<const AnimatorController>) {}

void AnimatorComponent::SetBool(const std::string& name, bool value) { bools_[name] = value; }
bool AnimatorComponent::GetBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}
void AnimatorComponent::SetInteger(const std::string& name, int value) { ints_[name] = value; }
int AnimatorComponent::GetInteger(const std::string& name) const {
    auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
}
void AnimatorComponent::SetFloat(const std::string& name, float value) { floats_[name] = value; }
float AnimatorComponent::GetFloat(const std::string& name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}
void AnimatorComponent::SetTrigger(const std::string& name) { triggers_[name] = true; }
void AnimatorComponent::ResetTrigger(const std::string& name) { triggers_[name] = false; }
bool AnimatorComponent::GetTrigger(const std::string& name) const {
    auto it = triggers_.find(name);
    return it != triggers_.end() && it->second;
}
float AnimatorComponent::speed() const { return speed_; }
void AnimatorComponent::SetSpeed(float s) { speed_ = s; }
void AnimatorComponent::Play(const std::string& state, int layer) { played_[layer] = state; }
bool AnimatorComponent::IsInState(int layer, const std::string& state) const {
    return CurrentState(layer) == state;
}
std::string AnimatorComponent::CurrentState(int layer) const {
    auto it = played_.find(layer);
    return it == played_.end() ? std::string{} : it->second;
}
void AnimatorComponent::AddReceiver(const std::string& receiver, std::function<void()> handler) {
    receivers_[receiver] = std::move(handler);
}
void AnimatorComponent::Step(float) {}
std::vector<std::pair<int, float>> AnimatorComponent::ExportParameters() const { return {}; }
void AnimatorComponent::ImportParameters(const std::vector<std::pair<int, float>>&) {}

}  // namespace vantrel
