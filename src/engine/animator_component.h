#pragma once
// The animator of an object: parameters (bool, int, float, trigger), a state machine per layer
// from a shared controller, playback speed, and animation events that call named receivers.
// Advanced once per frame after Update by the World's AnimatorSystem. Without a controller it
// keeps parameters only (states stay empty), so logic that only sets parameters still works.

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animator/animator.h"
#include "engine/component.h"
#include "engine/world.h"

namespace vantrel {

class AnimatorComponent : public Component {
public:
    AnimatorComponent();
    ~AnimatorComponent() override;

    /// The state machine; shared by every fighter of one kind.
    void SetController(std::shared_ptr<const animation::AnimatorController> controller);
    bool hasController() const { return controller_ != nullptr; }
    /// The controller in use (its parameters are this animator's); null before one is set.
    const animation::AnimatorController* controller() const { return controller_.get(); }

    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    /// Whether a trigger is set and not yet used by a transition.
    bool GetTrigger(std::string_view name) const;

    /// Playback speed multiplier; 0 freezes the states.
    float speed() const;
    void SetSpeed(float s);

    void Play(const std::string& state, int layer = 0);
    bool IsInState(int layer, std::string_view state) const;
    /// The layer's state now ("" for none); valid until the animator next steps or plays.
    const std::string& CurrentState(int layer) const;
    /// Time in the layer's current state over the state's length (0 without a controller).
    float NormalizedTime(int layer) const;

    /// Animation events: receiver name → handler (the owner's component method).
    void AddReceiver(const std::string& receiver, std::function<void()> handler);

    void Awake() override;
    void OnDestroy() override;
    /// Advances the states by `dt` seconds (called by the AnimatorSystem).
    void Step(float dt);

    /// For object sync: every non-trigger parameter, and back on a remote copy.
    std::vector<animation::ParameterSample> ExportParameters() const;
    void ImportParameters(const std::vector<animation::ParameterSample>& values);
    /// The running state machine (its parameters by index, for object sync); null before a
    /// controller is set.
    animation::Animator* runtime() { return runtime_.get(); }
    const animation::Animator* runtime() const { return runtime_.get(); }

private:
    std::shared_ptr<const animation::AnimatorController> controller_;
    std::unique_ptr<animation::Animator> runtime_;
    // Parameter store used while no controller is set.
    std::map<std::string, bool, std::less<>> bools_;
    std::map<std::string, int, std::less<>> ints_;
    std::map<std::string, float, std::less<>> floats_;
    std::map<std::string, bool, std::less<>> triggers_;
    std::map<int, std::string> played_;
    std::map<std::string, std::function<void()>> receivers_;
    float speed_ = 1;
};

/// A fixed list of bool parameters that a component sets every frame (a fighter's gait, its
/// weapon stance): found by name once per controller, then set by their place in it. A name that
/// is not a bool of the controller, or an animator without one, is set by name as before (which
/// logs what is wrong, or keeps the value until a controller comes).
class AnimatorBools {
public:
    /// `names` must outlive the list (a static table).
    explicit AnimatorBools(std::span<const std::string_view> names) : names_(names), slots_(names.size(), -1) {}
    void Set(AnimatorComponent& anim, std::size_t k, bool value);
    const std::string_view& name(std::size_t k) const { return names_[k]; }
    std::size_t size() const { return names_.size(); }

private:
    std::span<const std::string_view> names_;
    std::vector<int> slots_;
    const animation::AnimatorController* of_ = nullptr;
};

/// Steps every animator of the World after Update.
class AnimatorSystem : public WorldSystem {
public:
    explicit AnimatorSystem(World& world) : world_(world) {}
    void AfterUpdate() override;
    void Add(AnimatorComponent* a) { animators_.push_back(a); }
    void Remove(AnimatorComponent* a);

private:
    World& world_;
    std::vector<AnimatorComponent*> animators_;
};

}  // namespace vantrel
