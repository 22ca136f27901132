#pragma once
// The animator of an object: parameters (bool, int, float, trigger), a state machine per layer
// built from a shared controller, playback speed and animation events that call named receivers.
// Without a controller it keeps parameters only, so logic that just sets them still works.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/component.h"

namespace vantrel {

class AnimatorController;
class Animator;

class AnimatorComponent : public Component {
public:
    AnimatorComponent();
    ~AnimatorComponent() override;

    /// The state machine; shared by every fighter of one kind.
    void SetController(std::shared_ptr<const AnimatorController> controller);
    bool hasController() const { return runtime_ != nullptr; }

    void SetBool(const std::string& name, bool value);
    bool GetBool(const std::string& name) const;
    void SetInteger(const std::string& name, int value);
    int GetInteger(const std::string& name) const;
    void SetFloat(const std::string& name, float value);
    float GetFloat(const std::string& name) const;
    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    /// Whether a trigger is set and not yet used by a transition.
    bool GetTrigger(const std::string& name) const;

    /// Playback speed multiplier; 0 freezes the states.
    float speed() const;
    void SetSpeed(float s);

    void Play(const std::string& state, int layer = 0);
    bool IsInState(int layer, const std::string& state) const;
    std::string CurrentState(int layer) const;

    /// Animation events: receiver name → handler (the owner's component method).
    void AddReceiver(const std::string& receiver, std::function<void()> handler);

    /// Advanced by the World each frame after Update.
    void Step(float dt);

    /// For object sync: every non-trigger parameter as (index, value), and back.
    std::vector<std::pair<int, float>> ExportParameters() const;
    void ImportParameters(const std::vector<std::pair<int, float>>& values);

private:
    std::unique_ptr<Animator> runtime_;
    std::map<std::string, bool> bools_;
    std::map<std::string, int> ints_;
    std::map<std::string, float> floats_;
    std::map<std::string, bool> triggers_;
    std::map<int, std::string> played_;
    std::map<std::string, std::function<void()>> receivers_;
    float speed_ = 1;
};

}  // namespace vantrel
