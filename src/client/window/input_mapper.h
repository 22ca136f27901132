#pragma once
// Turns a person's keyboard and mouse into the controls of the local player's World: the same
// on-screen stick, buttons and drag area that a touch player (or a bot) uses. Movement keys set
// the "Fixed Joystick" and the "Horizontal"/"Vertical" axes; a camera drag fills the "TouchField"
// and the "Mouse X"/"Mouse Y" axes; the action keys press and release the HUD buttons of the
// shown control panel through their pointer events, so a key behaves exactly like a touch.
//
// Events are queued as they arrive from the window and applied, in order, by Apply() right
// before the World's frame. Everything runs on the main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"

namespace vantrel {
class InputField;
class Button;
class GameObject;
class World;
}  // namespace vantrel

namespace vantrel::client::window {

class HudLayout;

/// Pointer buttons, numbered like the World's Input mouse buttons.
enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

/// What an action key presses: a button of a named control panel.
struct KeyBinding {
    const char* key;     // key name as the World's Input spells it ("space", "left shift", "j")
    const char* panel;   // "AttackControls", "DefenseControls", or null for whichever is shown
    const char* button;  // the button object's name inside the panel
};

/// The action keys: Space jump, Left Shift roll, J fist, K kick, L fire, U attack, I power,
/// O switch (attacker panel), Q power (defender panel).
const std::vector<KeyBinding>& DefaultKeyBindings();

/// The help lines (two, split by a newline) the window shows for these keys.
const char* KeyHelpText();

/// Scale of the "Mouse X"/"Mouse Y" axes per reference pixel of drag.
constexpr float kMouseAxisPerPixel = 0.1f;

class InputMapper {
public:
    // Events, in window pixels (x right, y down from the top-left corner). Key names are the
    // World's Input names (lower case: "w", "up", "space", "left shift", "escape", "return").
    void KeyDown(const std::string& key);
    void KeyUp(const std::string& key);
    void PointerDown(PointerButton button, Vec2 position);
    void PointerMove(Vec2 position);
    void PointerUp(PointerButton button, Vec2 position);
    /// The window lost focus: everything held is let go at the next Apply.
    void ReleaseAll();
    /// Typed text (UTF-8) for the input field that has the focus; a click on an input field
    /// gives it the focus, a click elsewhere takes it away. Backspace deletes the last
    /// character, Enter ends the edit.
    void TextInput(const std::string& utf8);

    /// The front screens are shown: Esc goes to the game (the lobby's back key) instead of
    /// closing the window, and on the match result it presses the done control.
    bool lobbyMode = false;

    /// Applies the queued events to `world`, whose screen HUD is `layout` (built for this frame
    /// at the window's size), then sets the stick, drag and axis values for the coming frame.
    /// Call once per frame, before World::Frame.
    void Apply(World& world, const HudLayout& layout);

    /// Esc while the match result shows.
    bool closeRequested() const { return closeRequested_; }
    /// Enter on the quit panel: the match manager was asked to leave the room.
    bool leaveRequested() const { return leaveRequested_; }
    /// Ids of the button objects held down now (by a key or a pointer), and of the focused input
    /// field, for drawing them pressed.
    std::vector<std::uint64_t> HeldButtonIds() const;
    /// The stick values applied last, x right and y forward, each -1..1.
    Vec2 stick() const { return stick_; }

    /// Id of the object of the input field that has the focus (0: none).
    std::uint64_t focusedFieldId() const { return focusedId_; }

private:
    enum class EventKind { KeyDown, KeyUp, PointerDown, PointerMove, PointerUp, ReleaseAll, Text };
    struct Event {
        EventKind kind;
        std::string key;
        PointerButton button = PointerButton::Left;
        Vec2 position{};
    };
    /// A button held down, remembered by object id so a destroyed button is never touched.
    struct Held {
        GameObject* object = nullptr;
        std::uint64_t objectId = 0;
        std::string source;  // key name, or "pointer0".."pointer2"
    };
    enum class PointerRole { None, Button, Joystick, Drag };
    struct Pointer {
        PointerRole role = PointerRole::None;
        bool down = false;
        Vec2 joystickCenter{};
        float joystickRadius = 1;
    };

    void OnKeyDown(World& world, const std::string& key);
    void OnKeyUp(World& world, const std::string& key, const HudLayout* layout);
    void OnPointerDown(World& world, const HudLayout& layout, PointerButton button, Vec2 position);
    /// Without a layout (focus lost) the release clicks nothing.
    void OnPointerUp(World& world, const HudLayout* layout, PointerButton button, Vec2 position);
    void Release(World& world, const std::string& source, const HudLayout* layout, Vec2 position, bool keyRelease);
    Button* LiveButton(World& world, const Held& h) const;
    void UpdateJoystickDrag(Vec2 position);

    std::vector<Event> queue_;
    std::vector<std::string> keysDown_;
    std::vector<Held> held_;
    Pointer pointers_[3];
    Vec2 pointerPos_{};
    Vec2 dragDelta_{};        // window pixels since the last Apply
    Vec2 joystickDrag_{};     // stick value from a pointer on the joystick
    bool joystickDragging_ = false;
    Vec2 stick_{};
    bool closeRequested_ = false;
    bool leaveRequested_ = false;
    bool draggedSinceApply_ = false;  // a drag that began and ended between two frames still counts
    GameObject* focused_ = nullptr;   // the input field's object, checked by id before use
    std::uint64_t focusedId_ = 0;
    InputField* FocusedField(World& world) const;
};

}  // namespace vantrel::client::window
