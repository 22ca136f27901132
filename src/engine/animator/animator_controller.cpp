/*
 * Builds the description that Animator runs, turning names into indexes as each piece is added so
 * that updates need no name lookups for transitions. That fixes the order of calls: layers and
 * parameters first, then states, then the transitions and events that name them. A definition that
 * cannot be used is reported through Problem and the building goes on; the Animator constructor
 * logs those reports. Finish building before making an Animator, which sizes its own data from
 * this once.
 */
#include "engine/animator/animator_controller.h"

#include <algorithm>
#include <cmath>

namespace vantrel::animation {
namespace {

// A trigger can only be tested for being set, not for being unset. Numbers take the comparisons,
// bools the two on/off tests.
bool ModeFits(ParameterType type, ConditionMode mode) {
    switch (type) {
        case ParameterType::Bool:
            return mode == ConditionMode::If || mode == ConditionMode::IfNot;
        case ParameterType::Trigger:
            return mode == ConditionMode::If;
        case ParameterType::Int:
        case ParameterType::Float:
            return mode != ConditionMode::If && mode != ConditionMode::IfNot;
    }
    return false;
}

std::string Quote(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

}  // namespace

// The index is the position in parameters_ and also the one Animator uses for its values, so
// entries must keep their order. The name is copied into the index map before `p` is moved from.
int AnimatorController::AddParameter(Parameter p) {
    if (p.name.empty() || parameterIndex_.count(p.name)) {
        Problem("parameter " + Quote(p.name) + " is empty or already defined");
        return -1;
    }
    int index = static_cast<int>(parameters_.size());
    parameterIndex_.emplace(p.name, index);
    parameters_.push_back(std::move(p));
    return index;
}

int AnimatorController::AddBool(std::string name, bool defaultValue) {
    return AddParameter({std::move(name), ParameterType::Bool, defaultValue, 0, 0});
}

int AnimatorController::AddInt(std::string name, int32_t defaultValue) {
    return AddParameter({std::move(name), ParameterType::Int, false, defaultValue, 0});
}

int AnimatorController::AddFloat(std::string name, float defaultValue) {
    // Replaced without a report, so Animator starts from a finite value.
    if (!std::isfinite(defaultValue)) defaultValue = 0;
    return AddParameter({std::move(name), ParameterType::Float, false, 0, defaultValue});
}

int AnimatorController::AddTrigger(std::string name) {
    return AddParameter({std::move(name), ParameterType::Trigger, false, 0, 0});
}

int AnimatorController::FindParameter(std::string_view name) const {
    auto it = parameterIndex_.find(name);
    return it == parameterIndex_.end() ? -1 : it->second;
}

// Layers are addressed by index alone, so a repeated name is accepted.
int AnimatorController::AddLayer(std::string name, float weight) {
    Layer layer;
    layer.name = std::move(name);
    layer.weight = std::isfinite(weight) ? weight : 1.0f;
    layers_.push_back(std::move(layer));
    return static_cast<int>(layers_.size()) - 1;
}

// Checks the layer as well as the name. Callers rely on this: a result of 0 or more means that
// `layer` may be used as an index into layers_.
int AnimatorController::FindState(int layer, std::string_view name) const {
    if (layer < 0 || layer >= LayerCount()) return -1;
    const Layer& l = layers_[static_cast<size_t>(layer)];
    auto it = l.stateIndex.find(name);
    return it == l.stateIndex.end() ? -1 : it->second;
}

int AnimatorController::AddState(int layer, StateDesc desc) {
    if (layer < 0 || layer >= LayerCount()) {
        Problem("state " + Quote(desc.name) + " names unknown layer " + std::to_string(layer));
        return -1;
    }
    Layer& l = layers_[static_cast<size_t>(layer)];
    if (desc.name.empty() || l.stateIndex.count(desc.name)) {
        Problem("state " + Quote(desc.name) + " on layer " + std::to_string(layer) +
                " is empty or already defined");
        return -1;
    }
    State s;
    // Animator divides by the length and counts loops with it, so it must be positive; anything
    // else becomes 1 second.
    s.length = std::isfinite(desc.length) && desc.length > 0 ? desc.length : 1.0f;
    if (!std::isfinite(desc.speed)) desc.speed = 1;
    s.speedParameter = -1;
    // A bad speed parameter does not cost the state: it is added and plays at its own speed. The
    // float parameter must already exist at this point.
    if (!desc.speedParameter.empty()) {
        int p = FindParameter(desc.speedParameter);
        if (p < 0 || parameters_[static_cast<size_t>(p)].type != ParameterType::Float) {
            Problem("state " + Quote(desc.name) + " speed parameter " + Quote(desc.speedParameter) +
                    " is not a float parameter; ignored");
        } else {
            s.speedParameter = p;
        }
    }
    s.desc = std::move(desc);
    int index = static_cast<int>(l.states.size());
    // Reads the name from s.desc because `desc` has just been moved from.
    l.stateIndex.emplace(s.desc.name, index);
    l.states.push_back(std::move(s));
    // The first state added to a layer is its default until SetDefaultState picks another.
    if (l.defaultState < 0) l.defaultState = index;
    return index;
}

bool AnimatorController::SetDefaultState(int layer, std::string_view state) {
    int s = FindState(layer, state);
    if (s < 0) {
        Problem("default state " + Quote(state) + " is not on layer " + std::to_string(layer));
        return false;
    }
    layers_[static_cast<size_t>(layer)].defaultState = s;
    return true;
}

// Fills `out` step by step, so after a false result it may be half filled and must be thrown away,
// as both callers do. One bad condition drops the whole transition; leaving out just that
// condition would let the transition happen more easily than described.
bool AnimatorController::Compile(int layer, const TransitionDesc& desc, const char* kind,
                                 Transition& out) {
    std::string what =
        std::string(kind) + " to " + Quote(desc.to) + " on layer " + std::to_string(layer);
    out.to = FindState(layer, desc.to);
    if (out.to < 0) {
        Problem(what + ": unknown target state; dropped");
        return false;
    }
    for (const Condition& c : desc.conditions) {
        int p = FindParameter(c.parameter);
        if (p < 0) {
            Problem(what + ": unknown parameter " + Quote(c.parameter) + "; dropped");
            return false;
        }
        if (!ModeFits(parameters_[static_cast<size_t>(p)].type, c.mode) ||
            !std::isfinite(c.threshold)) {
            Problem(what + ": condition does not fit parameter " + Quote(c.parameter) +
                    "; dropped");
            return false;
        }
        ParameterType type = parameters_[static_cast<size_t>(p)].type;
        // The two flags save a type lookup later: Holds uses the first to choose between the int
        // and float value, Take the second to know what to clear.
        out.conditions.push_back(
            {p, c.mode, c.threshold, type == ParameterType::Int, type == ParameterType::Trigger});
    }
    // Copies the first condition out when it is an on/off test, so Update can reject the
    // transition early. If it is IfNot on a bool, gateOn is false and the transition is skipped
    // while that bool is true. Putting such a condition first therefore saves work.
    if (!out.conditions.empty() && (out.conditions.front().mode == ConditionMode::If ||
                                    out.conditions.front().mode == ConditionMode::IfNot)) {
        out.gate = out.conditions.front().parameter;
        out.gateOn = out.conditions.front().mode == ConditionMode::If;
    }
    out.hasExitTime = desc.hasExitTime;
    // Negative values become 0, but values above 1 are kept: on a looping state, 2.5 is first
    // reached in the third loop.
    out.exitTime = std::isfinite(desc.exitTime) ? std::max(0.0f, desc.exitTime) : 0.0f;
    out.duration = desc.duration;
    out.canTransitionToSelf = desc.canTransitionToSelf;
    return true;
}

bool AnimatorController::AddTransition(int layer, TransitionDesc desc) {
    int from = FindState(layer, desc.from);
    if (from < 0) {
        Problem("transition from unknown state " + Quote(desc.from) + " on layer " +
                std::to_string(layer) + "; dropped");
        return false;
    }
    Transition t;
    // The temporary string lives until the call returns, and Compile copies the text, so passing
    // its c_str() is valid.
    if (!Compile(layer, desc, ("transition from " + Quote(desc.from)).c_str(), t)) return false;
    layers_[static_cast<size_t>(layer)].states[static_cast<size_t>(from)].transitions.push_back(
        std::move(t));
    return true;
}

// No layer check is needed here: Compile looks up the target state on that layer and fails if the
// layer is unknown.
bool AnimatorController::AddAnyStateTransition(int layer, TransitionDesc desc) {
    Transition t;
    if (!Compile(layer, desc, "any-state transition", t)) return false;
    layers_[static_cast<size_t>(layer)].anyState.push_back(std::move(t));
    return true;
}

bool AnimatorController::AddEvent(AnimationEvent event) {
    int s = FindState(event.layer, event.state);
    if (s < 0) {
        Problem("event " + Quote(event.receiver) + " names unknown state " + Quote(event.state) +
                " on layer " + std::to_string(event.layer) + "; dropped");
        return false;
    }
    if (event.receiver.empty()) {
        Problem("event on state " + Quote(event.state) + " has no receiver; dropped");
        return false;
    }
    State& state = layers_[static_cast<size_t>(event.layer)].states[static_cast<size_t>(s)];
    // An event placed beyond the end moves to the end: time 3 on a state of length 2 becomes 2.
    event.time = std::isfinite(event.time) ? std::clamp(event.time, 0.0f, state.length) : 0.0f;
    // Keeps the list sorted by time, and an event with an equal time goes after those already
    // there, so they are collected in the order they were added. Inserting can move stored events,
    // to which Animator keeps pointers during an update.
    auto at = std::upper_bound(state.events.begin(), state.events.end(), event.time,
                               [](float t, const AnimationEvent& e) { return t < e.time; });
    state.events.insert(at, std::move(event));
    return true;
}

}  // namespace vantrel::animation
