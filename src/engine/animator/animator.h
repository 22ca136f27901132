#pragma once
// The runtime of one animated character (one per fighter copy): parameter values, the current
// state and time of each layer, transitions and animation events.
//
// Threads: one thread (the World's main thread). Callbacks run inside Update on that thread;
// they may call back into this Animator (set parameters, Play), which then affects the next
// Update. Failure: unknown parameter, state or layer names, and values of the wrong type, are
// logged through the log callback (each distinct mistake once per Animator) and ignored.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/animator/animator_controller.h"

namespace vantrel::animation {

/// A non-trigger parameter's value for network sync: its index in the controller and its value.
struct ParameterSample {
    uint16_t index = 0;
    std::variant<bool, int32_t, float> value;
    friend bool operator==(const ParameterSample&, const ParameterSample&) = default;
};

class Animator {
  public:
    using EventCallback = std::function<void(const AnimationEvent&)>;
    using LogCallback = std::function<void(const std::string&)>;

    /// Starts every layer in its default state at time 0, parameters at their defaults. The
    /// controller's problems are logged through `log` (a null controller acts as an empty one).
    explicit Animator(std::shared_ptr<const AnimatorController> controller, LogCallback log = {});

    void SetEventCallback(EventCallback callback) { onEvent_ = std::move(callback); }
    void SetLogCallback(LogCallback callback) { log_ = std::move(callback); }

    /// Playback speed of every layer; 0 freezes time (no exit times, no events), while
    /// condition-only transitions still happen. Negative or non-finite values act as 0.
    float speed = 1;

    void SetBool(std::string_view name, bool value);
    /// A trigger parameter reads as true while it is set.
    bool GetBool(std::string_view name) const;
    void SetInteger(std::string_view name, int32_t value);
    int32_t GetInteger(std::string_view name) const;
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    /// Sets a trigger; it stays set until a transition that tests it happens, or ResetTrigger.
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    /// Whether a trigger is set and not yet used by a transition.
    bool GetTrigger(std::string_view name) const;
    bool HasParameter(std::string_view name) const;

    /// Jumps the layer to the state at once, at `normalizedTime` (0 = its start); no transition
    /// conditions are checked. Returns false (and logs) for an unknown layer or state.
    bool Play(std::string_view state, int layer, float normalizedTime = 0);

    /// Advances each layer by dt * speed * the state's speed (seconds), then tries its
    /// transitions (at most one per layer), then calls the event callback for every event of
    /// the played state whose time was passed in this update, once per pass (a looping state
    /// passes its events again on each wrap). A dt that is negative or not finite counts as 0.
    void Update(float dt);

    bool IsInState(int layer, std::string_view name) const;
    /// Empty for an unknown layer or a layer without states.
    const std::string& CurrentStateName(int layer) const;
    /// Time in the current state divided by its length; grows past 1 (for looping states the
    /// whole part counts the loops). 0 for an unknown layer.
    float NormalizedTime(int layer) const;
    int LayerCount() const;
    float GetLayerWeight(int layer) const;
    void SetLayerWeight(int layer, float weight);

    /// Values of every bool, int and float parameter, in index order.
    std::vector<ParameterSample> ExportParameters() const;
    /// Applies samples from a remote copy's owner. Samples with an index out of range, naming a
    /// trigger, of the wrong type or with a non-finite float are skipped and logged. Returns the
    /// number applied.
    int ImportParameters(const std::vector<ParameterSample>& samples);

    /// The same values by index, for object sync, which reads and applies them many times a
    /// second in the order ExportParameters lists them. An index out of range or naming a
    /// parameter of another type reads as false or 0 and sets nothing; neither does a float that
    /// is not finite.
    bool BoolAt(int index) const { return Fits(index, ParameterType::Bool) && values_[Slot(index)].b; }
    int32_t IntAt(int index) const { return Fits(index, ParameterType::Int) ? values_[Slot(index)].i : 0; }
    float FloatAt(int index) const { return Fits(index, ParameterType::Float) ? values_[Slot(index)].f : 0.0f; }
    void SetBoolAt(int index, bool value) {
        if (Fits(index, ParameterType::Bool)) values_[Slot(index)].b = value;
    }
    void SetIntAt(int index, int32_t value) {
        if (Fits(index, ParameterType::Int)) values_[Slot(index)].i = value;
    }
    void SetFloatAt(int index, float value) {
        if (Fits(index, ParameterType::Float) && std::isfinite(value)) values_[Slot(index)].f = value;
    }

  private:
    static size_t Slot(int index) { return static_cast<size_t>(index); }
    bool Fits(int index, ParameterType type) const {
        return index >= 0 && Slot(index) < values_.size() && controller_->parameters_[Slot(index)].type == type;
    }
    struct Value {
        bool b = false;
        int32_t i = 0;
        float f = 0;
    };
    struct LayerRuntime {
        int state = -1;
        double time = 0;  // seconds in the current state
        float weight = 1;
    };
    using State = AnimatorController::State;
    using Transition = AnimatorController::Transition;

    int Lookup(std::string_view name, ParameterType wanted, const char* call) const;
    bool Holds(const Transition& t, double prevN, double curN, bool loop) const;
    void Take(LayerRuntime& layer, const Transition& t);
    void CollectEvents(const State& state, double from, double to);
    void LogOnce(std::string key, const std::string& text) const;

    std::shared_ptr<const AnimatorController> controller_;
    std::vector<Value> values_;
    std::vector<LayerRuntime> layers_;
    EventCallback onEvent_;
    LogCallback log_;
    mutable std::set<std::string> logged_;
    std::vector<const AnimationEvent*> pending_;
};

}  // namespace vantrel::animation
