/*
 * Applies input to buttons, toggles, input fields and the joystick, and runs the registered
 * handlers. Each handler list is copied first, so a handler may add or remove handlers without
 * disturbing the loop.
 */
#include "engine/ui.h"

#include "engine/game_object.h"

namespace vantrel {

void Button::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    PointerDown();
    PointerUp();
    for (auto& f : std::vector<std::function<void()>>(onClick)) f();
}

void Button::PointerDown() {
    if (!interactable || !isActiveAndEnabled()) return;
    for (auto& f : std::vector<std::function<void()>>(onDown)) f();
}

void Button::PointerUp() {
    for (auto& f : std::vector<std::function<void()>>(onUp)) f();
}

void Toggle::SetIsOn(bool on) {
    // Setting the present value calls no handler, so two toggles that mirror each other settle.
    if (on == isOn_) return;
    isOn_ = on;
    for (auto& f : std::vector<std::function<void(bool)>>(onValueChanged)) f(on);
}

void InputField::Type(const std::string& value) {
    text = value;
    if (characterLimit > 0 && static_cast<int>(text.size()) > characterLimit)
        text.resize(static_cast<std::size_t>(characterLimit));
    for (auto& f : std::vector<std::function<void(const std::string&)>>(onEndEdit)) f(text);
}

void Joystick::SetInput(float x, float y) {
    Vec2 v{x, y};
    float l = v.Length();
    // (3, 4) has length 5 and becomes (0.6, 0.8).
    if (l > 1) v = v * (1.0f / l);
    horizontal = v.x;
    vertical = v.y;
}

}  // namespace vantrel
