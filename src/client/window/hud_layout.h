#pragma once
// Where the widgets of a World's screen canvases land in the window, and which widget a pointer
// touches. Pure layout: no window or GL context is needed, so tests lay out a World directly.
//
// Widget rects are given in reference pixels of a 1280 × 720 screen with y growing upwards (see
// engine/ui.h). Here everything is turned into window pixels with y growing downwards from the
// top-left corner, the way pointer events and draw lists count.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ui.h"

namespace vantrel {
class GameObject;
class World;
}  // namespace vantrel

namespace vantrel::client::window {

/// The reference screen the HUD is designed for.
constexpr float kReferenceWidth = 1280;
constexpr float kReferenceHeight = 720;

/// An axis-aligned rectangle: top-left corner and size, in window pixels (y down).
struct ScreenRect {
    float x = 0, y = 0, w = 0, h = 0;
    Vec2 Center() const { return {x + w * 0.5f, y + h * 0.5f}; }
    /// Edges count as inside on the top-left and outside on the bottom-right.
    bool Contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

/// Reference pixels to window pixels: one uniform factor, so square widgets stay square on any
/// window shape while anchors still spread over the whole window.
float HudScale(float windowWidth, float windowHeight);

/// The rectangle of `rect` inside `parent`. Anchors are fractions of the parent (y up from the
/// parent's bottom edge); offset and size are reference pixels multiplied by `scale`. The rect is
/// centred on its anchor point plus offset.
ScreenRect PlaceRect(const UiRect& rect, const ScreenRect& parent, float scale);

/// One active object of a screen canvas with the widgets it carries, in draw order.
struct HudNode {
    GameObject* object = nullptr;
    std::uint64_t objectId = 0;
    int depth = 0;  // 0 for the canvas itself
    ScreenRect rect;
    Canvas* canvas = nullptr;
    Image* image = nullptr;
    Text* text = nullptr;
    Button* button = nullptr;
    Joystick* joystick = nullptr;
    TouchField* touchField = nullptr;
    Toggle* toggle = nullptr;
    InputField* inputField = nullptr;
};

/// The screen-space widgets of one World at one window size, rebuilt each frame. Node pointers are
/// valid until the World destroys objects (end of its next frame); keep `objectId` to check.
class HudLayout {
public:
    /// Lays out every active, enabled root Canvas in screen-overlay or camera-space mode and its
    /// active descendants. Camera-space canvases come first, then overlays; within each kind by
    /// `sortingOrder`, then creation order. A screen canvas fills the window whatever its rect.
    /// An object's rect is the rect of its first widget component.
    void Build(World& world, float windowWidth, float windowHeight);
    /// Lays out `panel` and its active descendants alone, the panel filling width × height (its
    /// own rect's size sets the scale), as the result card draws it.
    void BuildPanel(GameObject& panel, float width, float height);

    const std::vector<HudNode>& nodes() const { return nodes_; }
    float scale() const { return scale_; }
    float width() const { return width_; }
    float height() const { return height_; }

    /// The topmost node under `point` that takes a pointer: an interactable Button, a Joystick, a
    /// TouchField or an InputField. Images and texts do not catch the pointer. Null if none.
    const HudNode* HitTest(Vec2 point) const;
    /// The node of `object`, or null when it is not laid out.
    const HudNode* Find(const GameObject* object) const;

private:
    void AddSubtree(GameObject& obj, const ScreenRect& parent, int depth);
    std::vector<HudNode> nodes_;
    float scale_ = 1, width_ = 0, height_ = 0;
};

/// What is wrong with a laid-out HUD, one line per fault: a drawn element (image, text, button,
/// stick, toggle, input field) over another that is not its parent or child, a child that sticks
/// out of its drawn parent, an element that leaves the window, or an element under one of
/// `overlays` (rects the window draws over the HUD, such as the key help line). Full-screen
/// tints ("DamageFlash", "LoadingScreen"), canvases and drag areas are not elements.
std::vector<std::string> LayoutFaults(const HudLayout& layout, const std::vector<ScreenRect>& overlays = {});

/// A world-space canvas laid out in its own plane: rects in world units with x right and y up
/// from the canvas centre (the caller turns them into a billboard).
struct WorldCanvasQuad {
    Image* image = nullptr;
    Vec2 center{};
    Vec2 size{};
};

/// The active Images of a world-space canvas, parents before children. The canvas rect's size is
/// the plane's size in world units; child rects use world units too.
std::vector<WorldCanvasQuad> LayoutWorldCanvas(Canvas& canvas);

}  // namespace vantrel::client::window
