/*
 * Replays a frame's queued window events into the World in arrival order, then turns what is still
 * held into stick, axis and drag values. Key and pointer presses on HUD buttons both become
 * entries in held_, tagged with their source, and Release finds them again by that tag to send the
 * matching PointerUp. keysDown_ drives the movement axes, while the role stored in pointers_ at
 * press time decides whether later movement steers the stick or turns the camera. Objects
 * remembered between events are checked for life and id before use, because a handler may replace
 * the scene.
 */
#include "client/window/input_mapper.h"

#include <algorithm>

#include "client/window/hud_layout.h"
#include "chat/chat_manager.h"
#include "client/window/hud_painter.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "match/mobile_game_manager.h"
#include "platform/adverts.h"

namespace vantrel::client::window {

namespace {

// PanelButton tries these in this order when a binding names no panel, so the attack panel wins if
// both show the button.
constexpr const char* kAttackPanel = "AttackControls";
constexpr const char* kDefensePanel = "DefenseControls";

// Left gives "pointer0". Key names and pointer tags share Held::source, so the prefix keeps a
// mouse release from ending a press made by a key.
std::string PointerSource(PointerButton b) { return "pointer" + std::to_string(static_cast<int>(b)); }

// Looked up afresh on each call, so no manager pointer outlives its scene. Null when the object or
// the component is absent, and callers must check.
game::MobileGameManager* Manager(World& world) {
    GameObject* g = world.Find("GameManager");
    return g ? g->GetComponent<game::MobileGameManager>() : nullptr;
}

/// The button `name` of the control panel `panel` (or of whichever panel is shown), if shown.
GameObject* PanelButton(World& world, const char* panel, const char* name) {
    for (const char* p : {kAttackPanel, kDefensePanel}) {
        // A null panel lets both names through; otherwise only the named one is searched.
        if (panel && std::string_view(panel) != p) continue;
        GameObject* panelObj = world.Find(p);
        if (!panelObj) continue;
        GameObject* b = panelObj->FindChild(name);
        // A hidden button does not end the search: the loop goes on to the other panel.
        if (b && b->activeInHierarchy() && b->GetComponent<Button>()) return b;
    }
    return nullptr;
}

// The state is tested at the moment of the click, so a button disabled or hidden since it was
// pressed runs nothing.
void RunClick(Button& b) {
    if (!b.interactable || !b.isActiveAndEnabled()) return;
    // Iterates over a copy, since a handler may change onClick or destroy the button while the
    // loop runs.
    for (auto& f : std::vector<std::function<void()>>(b.onClick)) f();
}

}  // namespace

// "i" and "q" both press a button called "Power"; only the panel name tells them apart. The list
// is built once, so the returned reference stays valid.
const std::vector<KeyBinding>& DefaultKeyBindings() {
    static const std::vector<KeyBinding> bindings = {
        {"space", nullptr, "Jump"},      {"left shift", nullptr, "Roll"},  {"j", kAttackPanel, "Fist"},
        {"k", kAttackPanel, "Kick"},     {"l", kAttackPanel, "Fire"},      {"u", kAttackPanel, "Attack"},
        {"i", kAttackPanel, "Power"},    {"o", kAttackPanel, "Switch"},    {"q", kDefensePanel, "Power"},
    };
    return bindings;
}

const char* KeyHelpText() {
    return "WASD/arrows move   mouse drag: camera   Space jump   Shift roll   Esc quit\n"
           "J fist   K kick   L fire   U attack   I power   O switch   Q defense power";
}

void InputMapper::KeyDown(const std::string& key) { queue_.push_back({EventKind::KeyDown, key, PointerButton::Left, {}}); }
void InputMapper::KeyUp(const std::string& key) { queue_.push_back({EventKind::KeyUp, key, PointerButton::Left, {}}); }
void InputMapper::PointerDown(PointerButton b, Vec2 p) { queue_.push_back({EventKind::PointerDown, {}, b, p}); }
void InputMapper::PointerMove(Vec2 p) { queue_.push_back({EventKind::PointerMove, {}, PointerButton::Left, p}); }
void InputMapper::PointerUp(PointerButton b, Vec2 p) { queue_.push_back({EventKind::PointerUp, {}, b, p}); }
void InputMapper::ReleaseAll() { queue_.push_back({EventKind::ReleaseAll, {}}); }
// The typed bytes travel in the event's key field.
void InputMapper::TextInput(const std::string& utf8) { queue_.push_back({EventKind::Text, utf8, PointerButton::Left, {}}); }

// IsAlive must come before the id is read, and the id then catches a new object living at the old
// address. A hidden field yields null but keeps its focus, so it takes text again once shown.
InputField* InputMapper::FocusedField(World& world) const {
    if (!focused_ || !world.IsAlive(focused_) || focused_->id() != focusedId_ || !focused_->activeInHierarchy())
        return nullptr;
    return focused_->GetComponent<InputField>();
}

// Ids are copied without looking at the objects, so destroyed buttons may be listed. A button held
// by both a key and a pointer appears twice.
std::vector<std::uint64_t> InputMapper::HeldButtonIds() const {
    std::vector<std::uint64_t> ids;
    for (const Held& h : held_) ids.push_back(h.objectId);
    if (focusedId_) ids.push_back(focusedId_);
    return ids;
}

Button* InputMapper::LiveButton(World& world, const Held& h) const {
    if (!world.IsAlive(h.object) || h.object->id() != h.objectId) return nullptr;
    return h.object->GetComponent<Button>();
}

void InputMapper::Apply(World& world, const HudLayout& layout) {
    Input& in = world.input();
    std::vector<Event> events;
    // Swapping empties the queue before any handler runs, so an event queued during this pass
    // waits for the next Apply.
    events.swap(queue_);
    // A full-screen advert takes every key and touch: its close button, or Esc, closes it.
    if (auto* ads = world.Service<platform::AdvertService>(); ads && ads->OnScreen()) {
        for (const Event& e : events) {
            bool close = (e.kind == EventKind::KeyDown && e.key == "escape") ||
                         (e.kind == EventKind::PointerDown && AdvertCloseRect(layout).Contains(e.position));
            if (close) ads->Close();
        }
        events.clear();
        if (!held_.empty() || !keysDown_.empty()) events.push_back({EventKind::ReleaseAll, {}});
    }
    for (const Event& e : events) {
        switch (e.kind) {
            case EventKind::KeyDown:
                // Auto-repeat and doubled events must not press a button twice.
                if (std::find(keysDown_.begin(), keysDown_.end(), e.key) != keysDown_.end()) break;
                keysDown_.push_back(e.key);
                in.SetKey(e.key, true);
                OnKeyDown(world, e.key);
                break;
            case EventKind::KeyUp: {
                auto it = std::find(keysDown_.begin(), keysDown_.end(), e.key);
                // A key already let go by ReleaseAll is no longer listed, so its late key-up is
                // dropped and its button is not released twice.
                if (it == keysDown_.end()) break;
                keysDown_.erase(it);
                in.SetKey(e.key, false);
                OnKeyUp(world, e.key, &layout);
                break;
            }
            case EventKind::Text:
                if (InputField* f = FocusedField(world)) {
                    std::string text = f->text + e.key;
                    // A limit of zero or less means no limit.
                    if (f->characterLimit > 0) {
                        // Cut at a character boundary once the limit of characters is reached.
                        std::size_t chars = 0, at = 0;
                        // Only bytes that start a character are counted. With a limit of 3, "añbc"
                        // is 5 bytes: a, ñ and b count to 3, c makes 4 and stops the loop at byte
                        // 4, leaving "añb". Under the limit, the loop ends at the full size and
                        // nothing is cut.
                        for (; at < text.size(); ++at)
                            if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++chars > static_cast<std::size_t>(f->characterLimit)) break;
                        text.resize(at);
                    }
                    f->text = text;
                }
                break;
            case EventKind::PointerDown:
                // Set at the press too, so the first drag step is measured from the point pressed
                // and not from an older position.
                pointerPos_ = e.position;
                in.SetMouseButton(static_cast<int>(e.button), true);
                OnPointerDown(world, layout, e.button, e.position);
                break;
            case EventKind::PointerMove:
                for (const Pointer& p : pointers_)
                    if (p.down && p.role == PointerRole::Drag) {
                        // Needs the previous pointerPos_, which is why that is updated after the
                        // loop. The break counts the movement once even when two buttons are
                        // dragging.
                        dragDelta_ = dragDelta_ + (e.position - pointerPos_);
                        break;
                    }
                pointerPos_ = e.position;
                if (joystickDragging_) UpdateJoystickDrag(e.position);
                break;
            case EventKind::PointerUp:
                pointerPos_ = e.position;
                in.SetMouseButton(static_cast<int>(e.button), false);
                OnPointerUp(world, &layout, e.button, e.position);
                break;
            case EventKind::ReleaseAll: {
                // With no layout passed, Release still sends PointerUp to the button but skips its
                // click.
                for (const std::string& k : std::vector<std::string>(keysDown_)) {
                    in.SetKey(k, false);
                    OnKeyUp(world, k, nullptr);
                }
                keysDown_.clear();
                for (int b = 0; b < 3; ++b)
                    if (pointers_[b].down) {
                        in.SetMouseButton(b, false);
                        // Letting go because focus left is no tap: nothing is clicked.
                        OnPointerUp(world, nullptr, static_cast<PointerButton>(b), pointerPos_);
                    }
                break;
            }
        }
    }
    // Flips y to count up from the bottom: at a height of 720, a pointer at y 100 becomes 620.
    in.mousePosition = {pointerPos_.x, layout.height() - pointerPos_.y};

    auto heldKey = [&](const char* a, const char* b) {
        return std::find(keysDown_.begin(), keysDown_.end(), a) != keysDown_.end() ||
               std::find(keysDown_.begin(), keysDown_.end(), b) != keysDown_.end();
    };
    // Opposite keys cancel: "d" with "left" gives 1 - 1 = 0.
    float h = (heldKey("d", "right") ? 1.0f : 0.0f) - (heldKey("a", "left") ? 1.0f : 0.0f);
    float v = (heldKey("w", "up") ? 1.0f : 0.0f) - (heldKey("s", "down") ? 1.0f : 0.0f);
    in.SetAxis("Horizontal", h);
    in.SetAxis("Vertical", v);
    // Held keys override a pointer on the joystick; the pointer's value counts again when the keys
    // are up or cancel out on both axes.
    Vec2 stick = (h != 0 || v != 0) ? Vec2{h, v} : (joystickDragging_ ? joystickDrag_ : Vec2{});
    // Stays zero without a joystick in the scene. Otherwise it takes what the joystick reports
    // back, not the raw input.
    stick_ = {};
    if (GameObject* js = world.Find("Fixed Joystick"))
        if (auto* j = js->GetComponent<Joystick>()) {
            j->SetInput(stick.x, stick.y);
            stick_ = j->Direction();
        }

    bool pressed = false;
    for (const Pointer& p : pointers_) pressed = pressed || (p.down && p.role == PointerRole::Drag);
    // Drags count in reference pixels with y up, so the camera turns alike at any window size.
    bool moved = pressed || draggedSinceApply_;
    // At scale 2, a drag of 10 right and 6 up arrives as (10, -6) and becomes (5, 3), which gives
    // mouse axes of 0.5 and 0.3.
    Vec2 ref = moved ? Vec2{dragDelta_.x / layout.scale(), -dragDelta_.y / layout.scale()} : Vec2{};
    if (GameObject* tf = world.Find("TouchField"))
        if (auto* t = tf->GetComponent<TouchField>()) {
            // Written every frame, zero included, so the camera stops when the drag does. After a
            // drag that began and ended within one pass, the distance is set while pressed is
            // false.
            t->touchDist = ref;
            t->pressed = pressed;
        }
    in.SetAxis("Mouse X", ref.x * kMouseAxisPerPixel);
    in.SetAxis("Mouse Y", ref.y * kMouseAxisPerPixel);
    dragDelta_ = {};
    draggedSinceApply_ = false;
}

// Handles a key by precedence: editing keys of a focused field, then the chat, Esc and Enter, and
// last the action bindings. The first one that takes the key returns.
void InputMapper::OnKeyDown(World& world, const std::string& key) {
    if (InputField* f = FocusedField(world)) {
        if (key == "backspace") {
            // Strips UTF-8 continuation bytes first, then the byte that starts the character. For
            // "ñ" (C3 B1), the loop drops B1 and the final pop drops C3.
            std::string& t = f->text;
            while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
            if (!t.empty()) t.pop_back();
            return;
        }
        if (key == "return" || key == "keypad enter") {
            // Focus is gone before the handlers run, and the return below keeps this Enter from
            // also confirming the quit panel.
            focused_ = nullptr;
            focusedId_ = 0;
            for (auto& f2 : std::vector<std::function<void(const std::string&)>>(f->onEndEdit)) f2(f->text);
            return;
        }
    }
    if (key == "f2") {
        // The chat panel, on whichever screen has placed it (the menu and the lobby).
        GameObject* owner = world.Find(game::ChatManager::kObjectName);
        if (auto* chat = owner ? owner->GetComponent<game::ChatManager>() : nullptr) {
            GameObject* panel = chat->ChatPanel.Get(world);
            if (panel && panel->activeSelf())
                chat->CloseChat();
            else
                chat->OpenChat();
        }
        return;
    }
    game::MobileGameManager* gm = Manager(world);
    // Every path in here returns, so Esc never sets closeRequested_ in lobby mode.
    if (lobbyMode && key == "escape") {
        // The lobby reads the back key itself; on the match result Esc is the done control.
        if (gm && gm->final_round && gm->DoneBT && gm->DoneBT->activeInHierarchy())
            if (auto* done = gm->DoneBT->GetComponent<Button>()) RunClick(*done);
        if (gm && !gm->final_round && gm->QuitPanel) gm->QuitPanel->SetActive(!gm->QuitPanel->activeSelf());
        return;
    }
    if (key == "escape") {
        if (!gm || gm->final_round) closeRequested_ = true;
        else if (gm->QuitPanel) gm->QuitPanel->SetActive(!gm->QuitPanel->activeSelf());
        return;
    }
    if (key == "return" || key == "keypad enter") {
        // activeInHierarchy also covers the panel's parents, so Enter does nothing while any of
        // them is hidden.
        if (gm && gm->QuitPanel && gm->QuitPanel->activeInHierarchy() && !leaveRequested_) {
            leaveRequested_ = true;
            gm->LeaveRoom();
        }
        return;
    }
    // Function keys handled above return before this point, so binding "f2", "escape" or either
    // Enter here would have no effect.
    for (const KeyBinding& b : DefaultKeyBindings()) {
        if (key != b.key) continue;
        GameObject* obj = PanelButton(world, b.panel, b.button);
        if (!obj) continue;
        auto* button = obj->GetComponent<Button>();
        // A disabled button gets no PointerDown and no held_ entry, so the key's release has
        // nothing to undo.
        if (!button->interactable) continue;
        held_.push_back({obj, obj->id(), key});
        button->PointerDown();
        return;
    }
}

void InputMapper::OnKeyUp(World& world, const std::string& key, const HudLayout* layout) {
    // The position is only a filler: with keyRelease true, Release does not test it.
    Release(world, key, layout, pointerPos_, true);
}

void InputMapper::OnPointerDown(World& world, const HudLayout& layout, PointerButton button, Vec2 position) {
    Pointer& p = pointers_[static_cast<int>(button)];
    if (p.down) return;
    p.down = true;
    // Drag is the default, replaced below only when the press lands on a button or the joystick.
    // Right and middle presses keep it wherever they land.
    p.role = PointerRole::Drag;
    if (button != PointerButton::Left) return;
    focused_ = nullptr;
    focusedId_ = 0;
    // Walks the nodes backwards, so the last listed of overlapping fields takes the focus.
    for (auto it = layout.nodes().rbegin(); it != layout.nodes().rend(); ++it)
        if (it->inputField && it->rect.Contains(position) && world.IsAlive(it->object) && it->object->id() == it->objectId) {
            focused_ = it->object;
            focusedId_ = it->objectId;
            return;
        }
    const HudNode* hit = layout.HitTest(position);
    if (!hit || hit->touchField) return;
    // An earlier event of this frame (leaving the match) may have replaced the scene already.
    if (!world.IsAlive(hit->object) || hit->object->id() != hit->objectId) return;
    if (hit->button) {
        p.role = PointerRole::Button;
        held_.push_back({hit->object, hit->objectId, PointerSource(button)});
        hit->button->PointerDown();
    } else if (hit->joystick) {
        p.role = PointerRole::Joystick;
        p.joystickCenter = hit->rect.Center();
        // Half the width is full deflection. The floor of 1 avoids a division by zero for an empty
        // rectangle.
        p.joystickRadius = std::max(hit->rect.w * 0.5f, 1.0f);
        joystickDragging_ = true;
        // Applied at once, so a press away from the centre moves the stick without waiting for a
        // move event.
        UpdateJoystickDrag(position);
    }
}

void InputMapper::OnPointerUp(World& world, const HudLayout* layout, PointerButton button, Vec2 position) {
    Pointer& p = pointers_[static_cast<int>(button)];
    // Ignores the real button-up that follows a ReleaseAll, which has already reset this pointer.
    if (!p.down) return;
    if (p.role == PointerRole::Button) Release(world, PointerSource(button), layout, position, false);
    if (p.role == PointerRole::Joystick) {
        joystickDragging_ = false;
        joystickDrag_ = {};
    }
    if (p.role == PointerRole::Drag) draggedSinceApply_ = true;
    // Reset last, since the branches above depend on the role.
    p = Pointer{};
}

// Ends every press made by `source`. A pointer clicks only if it is still over the button, so
// sliding off before letting go cancels the click; a key has no position and counts as inside.
void InputMapper::Release(World& world, const std::string& source, const HudLayout* layout, Vec2 position,
                          bool keyRelease) {
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->source != source) {
            ++it;
            continue;
        }
        if (Button* b = LiveButton(world, *it)) {
            // The release always reaches the button, even a hidden one, so nothing stays pressed.
            b->PointerUp();
            const HudNode* n = layout ? layout->Find(it->object) : nullptr;
            bool inside = keyRelease || (n && n->rect.Contains(position));
            if (inside && layout) RunClick(*b);
        }
        // Entries of destroyed buttons are dropped here as well, without being touched.
        it = held_.erase(it);
    }
}

void InputMapper::UpdateJoystickDrag(Vec2 position) {
    for (const Pointer& p : pointers_)
        if (p.down && p.role == PointerRole::Joystick) {
            // With the centre at (100, 600) and radius 50, a pointer at (125, 560) gives (0.5,
            // -0.8), stored as (0.5, 0.8) with y up. Nothing is clamped here: a pointer beyond the
            // radius gives values past 1.
            Vec2 d = (position - p.joystickCenter) * (1.0f / p.joystickRadius);
            joystickDrag_ = {d.x, -d.y};
            return;
        }
}

}  // namespace vantrel::client::window
