#pragma once
// The data of an animation state machine: parameters, layers of states, transitions and
// animation events. Content builds one controller per hero in code; many Animators share it.
//
// Ownership and threads: build a controller once, then share it read-only (as a
// shared_ptr<const AnimatorController>) between any number of Animators on one thread.
// Failure: content mistakes (an unknown state or parameter name, a duplicate, a condition that
// does not fit its parameter's type) never throw or crash: the entry is dropped and a line is
// added to Problems(), which each Animator built on the controller logs once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::animation {

enum class ParameterType : uint8_t { Bool, Int, Float, Trigger };

// Names are looked up as they are given (a literal, a view), without a string made first:
// fighters set their parameters every frame.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameIndex = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

struct Parameter {
    std::string name{};
    ParameterType type = ParameterType::Bool;
    bool defaultBool = false;
    int32_t defaultInt = 0;
    float defaultFloat = 0;
};

enum class ConditionMode : uint8_t {
    If,         ///< bool is true, or trigger is set
    IfNot,      ///< bool is false
    Greater,    ///< int or float > threshold
    Less,       ///< int or float < threshold
    Equals,     ///< int or float == threshold
    NotEquals,  ///< int or float != threshold
};

struct Condition {
    std::string parameter{};
    ConditionMode mode = ConditionMode::If;
    float threshold = 0;  ///< ints compare as whole numbers against this value
};

struct StateDesc {
    std::string name{};
    float length = 1;   ///< seconds at speed 1; a length <= 0 (a state without a clip) plays as 1
    bool loop = false;  ///< looping states wrap; others run on past their end, holding still
    float speed = 1;    ///< multiplier of this state's playback
    std::string speedParameter{};  ///< optional float parameter multiplying the speed
};

struct TransitionDesc {
    std::string from{};  ///< source state; ignored by any-state transitions
    std::string to{};
    std::vector<Condition> conditions{};  ///< all must hold
    bool hasExitTime = false;
    /// Normalised time of the source state at which the transition may happen. In a looping
    /// state it may happen each time the time crosses exitTime + n (n = 0, 1, ...); in other
    /// states any time once reached.
    float exitTime = 0;
    float duration = 0;               ///< seconds; kept for content, transitions are instant
    bool canTransitionToSelf = true;  ///< any-state transitions only
};

enum class EventArgument : uint8_t { None, Int, Float, String };

/// A named receiver called when a state's playback passes `time`.
struct AnimationEvent {
    int layer = 0;
    std::string state{};
    float time = 0;  ///< seconds within the state, 0..length
    std::string receiver{};
    EventArgument argument = EventArgument::None;
    int32_t intArgument = 0;
    float floatArgument = 0;
    std::string stringArgument{};
};

class AnimatorController {
  public:
    // ---- building (content) -------------------------------------------------------------

    /// Each returns the parameter's index, or -1 (with a problem) for an empty or taken name.
    int AddBool(std::string name, bool defaultValue = false);
    int AddInt(std::string name, int32_t defaultValue = 0);
    int AddFloat(std::string name, float defaultValue = 0);
    int AddTrigger(std::string name);

    /// Adds a layer and returns its index (0, 1, ...). Its default state is the first state
    /// added to it unless SetDefaultState says otherwise.
    int AddLayer(std::string name, float weight = 1);
    /// Returns the state's index within the layer, or -1 (with a problem) for an unknown layer
    /// or an empty or taken name.
    int AddState(int layer, StateDesc state);
    bool SetDefaultState(int layer, std::string_view state);
    /// States and parameters named by a transition must already exist. Transitions are tried in
    /// the order they were added: first the layer's any-state ones, then the current state's.
    bool AddTransition(int layer, TransitionDesc transition);
    bool AddAnyStateTransition(int layer, TransitionDesc transition);
    /// The event's layer and state must exist; its time is clamped into the state's length.
    bool AddEvent(AnimationEvent event);

    // ---- reading ------------------------------------------------------------------------

    const std::vector<std::string>& Problems() const { return problems_; }
    int ParameterCount() const { return static_cast<int>(parameters_.size()); }
    const Parameter& ParameterAt(int index) const {
        return parameters_[static_cast<size_t>(index)];
    }
    /// Index of a parameter, or -1.
    int FindParameter(std::string_view name) const;
    int LayerCount() const { return static_cast<int>(layers_.size()); }
    /// Index of a state within a layer, or -1.
    int FindState(int layer, std::string_view name) const;

  private:
    friend class Animator;

    // The parameter's type is looked at every update of every animator: it is kept here.
    struct CompiledCondition {
        int parameter;
        ConditionMode mode;
        float threshold;
        bool isInt;      // compares the int value (else the float one)
        bool isTrigger;  // taken, the transition consumes it
    };
    struct Transition {
        int to;
        // A first condition on a bool, kept here: most transitions wait for one bool, and an
        // update tries a few dozen of them.
        int gate = -1;  // the bool's parameter, -1 when the first condition is of another kind
        bool gateOn = true;
        std::vector<CompiledCondition> conditions;
        bool hasExitTime;
        float exitTime;
        float duration;
        bool canTransitionToSelf;
    };
    struct State {
        StateDesc desc;
        float length;        // seconds, > 0
        int speedParameter;  // -1 when none
        std::vector<Transition> transitions;
        std::vector<AnimationEvent> events;  // sorted by time
    };
    struct Layer {
        std::string name;
        float weight;
        int defaultState = -1;
        std::vector<State> states;
        NameIndex stateIndex;
        std::vector<Transition> anyState;
    };

    int AddParameter(Parameter p);
    bool Compile(int layer, const TransitionDesc& desc, const char* kind, Transition& out);
    void Problem(std::string text) { problems_.push_back(std::move(text)); }

    std::vector<Parameter> parameters_;
    NameIndex parameterIndex_;
    std::vector<Layer> layers_;
    std::vector<std::string> problems_;
};

}  // namespace vantrel::animation
