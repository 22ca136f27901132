#pragma once
// User-interface widgets as components: canvas, panels (an object with an Image), text, image,
// button, toggle and input field, laid out by a simple rect. The window draws them; tests and
// bots read and press them.

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace vantrel {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Red() { return {1, 0, 0, 1}; }
    static constexpr Color Yellow() { return {1, 0.92f, 0.016f, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

/// A rectangle relative to the parent widget (or the screen): anchors in 0..1 of the parent,
/// then an offset and size in reference pixels (1280 × 720 screen).
struct UiRect {
    Vec2 anchor{0.5f, 0.5f};
    Vec2 offset{0, 0};
    Vec2 size{100, 30};
};

class Widget : public Component {
public:
    UiRect rect;
};

class Canvas : public Widget {
public:
    enum class Mode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
    Mode renderMode = Mode::ScreenSpaceOverlay;
    /// The camera object a camera-space or world-space canvas draws with.
    GameObject* worldCamera = nullptr;
    int sortingOrder = 0;
};

class Text : public Widget {
public:
    std::string text;
    Color color = Color::White();
    int fontSize = 18;
};

class Image : public Widget {
public:
    std::string sprite;
    Color color = Color::White();
    /// Always 0..1; values outside are clamped.
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float f) { fillAmount_ = mathf::Clamp01(f); }

private:
    float fillAmount_ = 1;
};

class Button : public Widget {
public:
    bool interactable = true;
    std::vector<std::function<void()>> onClick;
    /// Pointer-down and pointer-up handlers (the touch buttons of the match use these).
    std::vector<std::function<void()>> onDown;
    std::vector<std::function<void()>> onUp;
    /// A full tap: down, up and click, when interactable and active.
    void Click();
    void PointerDown();
    void PointerUp();
};

class Toggle : public Widget {
public:
    bool isOn() const { return isOn_; }
    void SetIsOn(bool on);
    std::vector<std::function<void(bool)>> onValueChanged;

private:
    bool isOn_ = false;
};

class InputField : public Widget {
public:
    std::string text;
    bool isPassword = false;
    int characterLimit = 0;  // 0: no limit
    std::vector<std::function<void(const std::string&)>> onEndEdit;
    /// Typing as a player does: replaces the text (cut to the limit) and ends the edit.
    void Type(const std::string& value);
};

/// A joystick on the screen: horizontal and vertical values in -1..1.
class Joystick : public Widget {
public:
    float Horizontal() const { return horizontal; }
    float Vertical() const { return vertical; }
    Vec2 Direction() const { return {horizontal, vertical}; }
    /// Moves the stick; the length of the vector is clamped to 1.
    void SetInput(float x, float y);
    float horizontal = 0, vertical = 0;
};

/// A touch drag area: the finger's movement in this frame, in pixels.
class TouchField : public Widget {
public:
    Vec2 touchDist{};
    bool pressed = false;
};

}  // namespace vantrel
