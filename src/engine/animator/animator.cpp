/*
 * Runs the state machine of one character over a read-only controller that it shares. The
 * constructor makes one value per controller parameter and one runtime record per controller
 * layer, in the same order, so an index from the controller fits both sides. Setters only store
 * values; Update then moves each layer's time, picks at most one transition per layer and gathers
 * the events passed. Events are delivered after the last layer is done, so receivers see every
 * layer in its new state.
 */
#include "engine/animator/animator.h"

#include <algorithm>
#include <cmath>

namespace vantrel::animation {
namespace {

// A huge dt over a short looping state would pass its events thousands of times.
constexpr int kMaxLoopsPerUpdate = 8;

// CurrentStateName returns a reference, so it needs a lasting empty string for a layer that is
// unknown or has no state.
const std::string kNoState;

const char* TypeName(ParameterType t) {
    switch (t) {
        case ParameterType::Bool:
            return "bool";
        case ParameterType::Int:
            return "int";
        case ParameterType::Float:
            return "float";
        case ParameterType::Trigger:
            return "trigger";
    }
    return "?";
}

}  // namespace

// The two vectors get their size here and keep it, which is what makes the unchecked indexing
// elsewhere valid.
Animator::Animator(std::shared_ptr<const AnimatorController> controller, LogCallback log)
    : controller_(controller ? std::move(controller)
                             : std::make_shared<const AnimatorController>()),
      log_(std::move(log)) {
    for (const Parameter& p : controller_->parameters_) {
        values_.push_back({p.defaultBool, p.defaultInt, p.defaultFloat});
    }
    // A layer without states has a negative default state, and Update skips it.
    for (const auto& l : controller_->layers_) {
        layers_.push_back({l.defaultState, 0.0, l.weight});
    }
    for (const std::string& problem : controller_->Problems())
        LogOnce(problem, "Animator: " + problem);
}

// The key is stored even when no callback is set, so a mistake made before SetLogCallback is not
// reported again afterwards. The set is mutable because const getters also log.
void Animator::LogOnce(std::string key, const std::string& text) const {
    if (!logged_.insert(std::move(key)).second) return;
    if (log_) log_(text);
}

// Returns the parameter's index, or -1 after logging when the name is unknown or the type is
// wrong. Callers must pass their own method name in `call`: it appears in the message and also
// decides the one exception, that GetBool may read a trigger while SetBool may not write one.
int Animator::Lookup(std::string_view name, ParameterType wanted, const char* call) const {
    int index = controller_->FindParameter(name);
    if (index < 0) {
        LogOnce("unknown:" + std::string(name),
                "Animator: parameter \"" + std::string(name) + "\" does not exist");
        return -1;
    }
    ParameterType actual = controller_->parameters_[static_cast<size_t>(index)].type;
    bool fits =
        actual == wanted || (wanted == ParameterType::Bool && actual == ParameterType::Trigger &&
                             std::string_view(call) == "GetBool");
    if (!fits) {
        LogOnce(std::string(call) + ":" + std::string(name),
                std::string("Animator: ") + call + " on " + TypeName(actual) + " parameter \"" +
                    std::string(name) + "\"; ignored");
        return -1;
    }
    return index;
}

void Animator::SetBool(std::string_view name, bool value) {
    int i = Lookup(name, ParameterType::Bool, "SetBool");
    if (i >= 0) values_[static_cast<size_t>(i)].b = value;
}

bool Animator::GetBool(std::string_view name) const {
    int i = Lookup(name, ParameterType::Bool, "GetBool");
    return i >= 0 && values_[static_cast<size_t>(i)].b;
}

void Animator::SetInteger(std::string_view name, int32_t value) {
    int i = Lookup(name, ParameterType::Int, "SetInteger");
    if (i >= 0) values_[static_cast<size_t>(i)].i = value;
}

int32_t Animator::GetInteger(std::string_view name) const {
    int i = Lookup(name, ParameterType::Int, "GetInteger");
    return i >= 0 ? values_[static_cast<size_t>(i)].i : 0;
}

void Animator::SetFloat(std::string_view name, float value) {
    int i = Lookup(name, ParameterType::Float, "SetFloat");
    if (i >= 0) values_[static_cast<size_t>(i)].f = value;
}

float Animator::GetFloat(std::string_view name) const {
    int i = Lookup(name, ParameterType::Float, "GetFloat");
    return i >= 0 ? values_[static_cast<size_t>(i)].f : 0.0f;
}

void Animator::SetTrigger(std::string_view name) {
    int i = Lookup(name, ParameterType::Trigger, "SetTrigger");
    if (i >= 0) values_[static_cast<size_t>(i)].b = true;
}

void Animator::ResetTrigger(std::string_view name) {
    int i = Lookup(name, ParameterType::Trigger, "ResetTrigger");
    if (i >= 0) values_[static_cast<size_t>(i)].b = false;
}

bool Animator::GetTrigger(std::string_view name) const {
    int i = Lookup(name, ParameterType::Trigger, "GetTrigger");
    return i >= 0 && values_[static_cast<size_t>(i)].b;
}

bool Animator::HasParameter(std::string_view name) const {
    return controller_->FindParameter(name) >= 0;
}

// Leaves parameters alone, so a trigger that is already set stays set and can move the layer on in
// the next Update.
bool Animator::Play(std::string_view state, int layer, float normalizedTime) {
    int s = controller_->FindState(layer, state);
    if (s < 0) {
        LogOnce("play:" + std::to_string(layer) + ":" + std::string(state),
                "Animator: no state \"" + std::string(state) + "\" on layer " +
                    std::to_string(layer) + " to play");
        return false;
    }
    LayerRuntime& l = layers_[static_cast<size_t>(layer)];
    const State& st =
        controller_->layers_[static_cast<size_t>(layer)].states[static_cast<size_t>(s)];
    l.state = s;
    // Time is kept in seconds: 0.5 on a state of length 2 starts at 1.0. Events before that point
    // are not delivered, because Update collects from this time onwards.
    l.time = std::isfinite(normalizedTime) && normalizedTime > 0
                 ? static_cast<double>(normalizedTime) * st.length
                 : 0.0;
    return true;
}

// Every condition must be true, then the exit time if there is one. With neither, the transition
// holds at once. prevN and curN are the state's time before and after this update, counted in
// lengths of the state.
inline bool Animator::Holds(const Transition& t, double prevN, double curN, bool loop) const {
    for (const AnimatorController::CompiledCondition& c : t.conditions) {
        const Value& v = values_[static_cast<size_t>(c.parameter)];
        if (c.mode == ConditionMode::If) {
            if (!v.b) return false;
            continue;
        }
        if (c.mode == ConditionMode::IfNot) {
            if (v.b) return false;
            continue;
        }
        // An int32 fits a double exactly, so Equals and NotEquals lose nothing for large integers.
        double x = c.isInt ? static_cast<double>(v.i) : v.f;
        bool ok = false;
        switch (c.mode) {
            case ConditionMode::Greater:
                ok = x > c.threshold;
                break;
            case ConditionMode::Less:
                ok = x < c.threshold;
                break;
            case ConditionMode::Equals:
                ok = x == c.threshold;
                break;
            case ConditionMode::NotEquals:
                ok = x != c.threshold;
                break;
            // Handled above the switch; listed so that it names every mode.
            case ConditionMode::If:
            case ConditionMode::IfNot:
                break;
        }
        if (!ok) return false;
    }
    if (!t.hasExitTime) return true;
    double e = t.exitTime;
    // Without looping this stays true once the point is passed, so a transition can still wait for
    // its other conditions.
    if (!loop) return curN >= e;
    // Looping: the time must have crossed e + n during this update.
    if (curN < e) return false;
    // With e = 0.75, going from 1.7 to 1.8 gives 0.75 + floor(1.05) = 1.75, which is past 1.7, so
    // it holds. Going on from 1.8 to 1.9 gives 1.75 again and does not. An exit time of 0
    // therefore first holds when the first loop ends, not at the start.
    double lastCrossing = e + std::floor(curN - e);
    return lastCrossing > prevN;
}

// Only triggers that this transition tests are cleared. Layers run in order, so a trigger used on
// layer 0 is already gone when layer 1 looks at it in the same Update.
void Animator::Take(LayerRuntime& layer, const Transition& t) {
    // The transition that uses a trigger consumes it.
    for (const AnimatorController::CompiledCondition& c : t.conditions)
        if (c.isTrigger) values_[static_cast<size_t>(c.parameter)].b = false;
    layer.state = t.to;
    layer.time = 0;
}

// The span includes `from` and excludes `to`, so in a state that does not loop an event lying
// exactly on the border of two updates is collected once, by the later one. The pointers stored
// refer to events inside the controller, which controller_ keeps alive.
void Animator::CollectEvents(const State& state, double from, double to) {
    if (state.events.empty() || !(to > from)) return;
    double length = state.length;
    if (!state.desc.loop) {
        for (const AnimationEvent& e : state.events) {
            if (e.time >= from && e.time < to) pending_.push_back(&e);
        }
        return;
    }
    // Visits each loop the span touches. With length 2 and a span from 1.9 to 4.1, k runs from 0
    // to 2, and an event at time 0 falls at 0, 2 and 4, so it is collected twice, for 2 and 4.
    double first = std::floor(from / length);
    double last = std::min(std::floor(to / length), first + kMaxLoopsPerUpdate);
    for (double k = first; k <= last; k += 1) {
        for (const AnimationEvent& e : state.events) {
            double at = e.time + k * length;
            if (at >= from && at < to) pending_.push_back(&e);
        }
    }
}

// Invalid time or speed becomes 0 instead of ending the call, so transitions that need no time are
// still tested.
void Animator::Update(float dt) {
    double step = std::isfinite(dt) && dt > 0 ? dt : 0.0;
    double playback = std::isfinite(speed) && speed > 0 ? speed : 0.0;
    pending_.clear();
    for (size_t li = 0; li < layers_.size(); ++li) {
        LayerRuntime& layer = layers_[li];
        if (layer.state < 0) continue;
        const AnimatorController::Layer& data = controller_->layers_[li];
        // Refers to the state at the start of the update. It stays valid after a transition
        // because it points into the controller, not into the layer.
        const State& state = data.states[static_cast<size_t>(layer.state)];
        double stateSpeed = state.desc.speed;
        if (state.speedParameter >= 0) {
            stateSpeed *= values_[static_cast<size_t>(state.speedParameter)].f;
        }
        double rate = playback * stateSpeed;
        // The state's own speed or its parameter can make the product negative or not finite; time
        // then stands still and never runs backwards. With playback 2, state speed 1.5 and a step
        // of 0.1, time advances by 0.3.
        if (!std::isfinite(rate) || rate < 0) rate = 0;
        double from = layer.time;
        double to = from + step * rate;
        layer.time = to;
        double prevN = from / state.length, curN = to / state.length;
        bool loop = state.desc.loop;

        const Transition* taken = nullptr;
        // Any-state transitions come before the state's own, and in each list the first that holds
        // wins, so the order they were added in is their priority. Without the self check, a
        // condition that stays true would restart its target state on every update.
        for (const Transition& t : data.anyState) {
            if (t.to == layer.state && !t.canTransitionToSelf) continue;
            // A quick way out for a transition whose first condition is a failing bool or trigger
            // test. Holds tests that condition again, so this may only reject, never accept.
            if (t.gate >= 0 && values_[static_cast<size_t>(t.gate)].b != t.gateOn) continue;
            if (Holds(t, prevN, curN, loop)) {
                taken = &t;
                break;
            }
        }
        if (!taken) {
            for (const Transition& t : state.transitions) {
                if (t.gate >= 0 && values_[static_cast<size_t>(t.gate)].b != t.gateOn) continue;
                if (Holds(t, prevN, curN, loop)) {
                    taken = &t;
                    break;
                }
            }
        }
        // Events of the state that played during this update, also when it was just left.
        if (!state.events.empty()) CollectEvents(state, from, to);
        // The new state starts at 0; time played beyond the exit point is not carried over.
        if (taken) Take(layer, *taken);
    }
    if (!onEvent_) return;
    // Delivered from a copy: a receiver may call back into this Animator.
    std::vector<const AnimationEvent*> events;
    events.swap(pending_);
    for (const AnimationEvent* e : events) onEvent_(*e);
}

// An unknown layer yields an empty name, so without the second test an empty argument would match
// it.
bool Animator::IsInState(int layer, std::string_view name) const {
    return CurrentStateName(layer) == name && !name.empty();
}

const std::string& Animator::CurrentStateName(int layer) const {
    if (layer < 0 || layer >= LayerCount()) return kNoState;
    int s = layers_[static_cast<size_t>(layer)].state;
    if (s < 0) return kNoState;
    return controller_->layers_[static_cast<size_t>(layer)]
        .states[static_cast<size_t>(s)]
        .desc.name;
}

// The division needs no zero check because AddState replaces any length that is not positive.
float Animator::NormalizedTime(int layer) const {
    if (layer < 0 || layer >= LayerCount()) return 0;
    const LayerRuntime& l = layers_[static_cast<size_t>(layer)];
    if (l.state < 0) return 0;
    const State& st =
        controller_->layers_[static_cast<size_t>(layer)].states[static_cast<size_t>(l.state)];
    return static_cast<float>(l.time / st.length);
}

int Animator::LayerCount() const {
    return static_cast<int>(layers_.size());
}

float Animator::GetLayerWeight(int layer) const {
    return layer >= 0 && layer < LayerCount() ? layers_[static_cast<size_t>(layer)].weight : 0.0f;
}

// A weight that is not finite is ignored without a message; any other value is stored without
// clamping.
void Animator::SetLayerWeight(int layer, float weight) {
    if (layer < 0 || layer >= LayerCount()) {
        LogOnce("weight:" + std::to_string(layer),
                "Animator: no layer " + std::to_string(layer) + " to weigh");
        return;
    }
    if (std::isfinite(weight)) layers_[static_cast<size_t>(layer)].weight = weight;
}

// Triggers are left out, so a sample's place in the list may differ from its index. For a bool, a
// trigger and a float the samples carry indexes 0 and 2.
std::vector<ParameterSample> Animator::ExportParameters() const {
    std::vector<ParameterSample> out;
    out.reserve(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
        ParameterSample s;
        s.index = static_cast<uint16_t>(i);
        switch (controller_->parameters_[i].type) {
            case ParameterType::Bool:
                s.value = values_[i].b;
                break;
            case ParameterType::Int:
                s.value = values_[i].i;
                break;
            case ParameterType::Float:
                s.value = values_[i].f;
                break;
            case ParameterType::Trigger:
                continue;
        }
        out.push_back(s);
    }
    return out;
}

// Samples are judged one by one, so a bad one does not stop those after it. The held type must
// match exactly: an int32 sent for a float parameter is skipped, not converted.
int Animator::ImportParameters(const std::vector<ParameterSample>& samples) {
    int applied = 0;
    for (const ParameterSample& s : samples) {
        bool ok = false;
        if (s.index < values_.size()) {
            Value& v = values_[s.index];
            switch (controller_->parameters_[s.index].type) {
                case ParameterType::Bool:
                    ok = std::holds_alternative<bool>(s.value);
                    if (ok) v.b = std::get<bool>(s.value);
                    break;
                case ParameterType::Int:
                    ok = std::holds_alternative<int32_t>(s.value);
                    if (ok) v.i = std::get<int32_t>(s.value);
                    break;
                case ParameterType::Float:
                    ok = std::holds_alternative<float>(s.value) &&
                         std::isfinite(std::get<float>(s.value));
                    if (ok) v.f = std::get<float>(s.value);
                    break;
                case ParameterType::Trigger:
                    break;
            }
        }
        if (!ok) {
            // The key holds only the index, so repeated bad samples for one parameter are logged
            // once, whatever was wrong with them.
            LogOnce("import:" + std::to_string(s.index),
                    "Animator: imported parameter " + std::to_string(s.index) +
                        " does not fit the controller; skipped");
            continue;
        }
        ++applied;
    }
    return applied;
}

}  // namespace vantrel::animation
