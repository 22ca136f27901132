/*
 * Flattens trees of widgets into lists of rectangles and answers questions about them. Build and
 * BuildPanel refill the same node list, parents before their children, and AddSubtree hands each
 * object's rectangle down as the frame for the next level. That order doubles as stacking order:
 * HitTest walks it backwards to find the topmost taker, while LayoutFaults compares the drawn
 * nodes pair by pair. World-space canvases go through the same placement at scale 1 but produce a
 * separate list of images.
 */
#include "client/window/hud_layout.h"

#include <algorithm>
#include <cstdio>

#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::client::window {

namespace {

bool IsScreenCanvas(const Canvas& c) {
    return c.renderMode == Canvas::Mode::ScreenSpaceOverlay || c.renderMode == Canvas::Mode::ScreenSpaceCamera;
}

// A canvas nested inside another lays out as a plain child of it.
bool HasCanvasAncestor(GameObject& obj) {
    // The canvas's enabled flag is not looked at, so a canvas below a disabled one is not a root
    // either.
    for (Transform* t = obj.transform().parent(); t; t = t->parent())
        if (t->gameObject().GetComponent<Canvas>()) return true;
    return false;
}

// Component order decides which rect counts, and a disabled widget still supplies it, so switching
// a widget off does not move the object's children.
const Widget* FirstWidget(const GameObject& obj) {
    for (auto& c : obj.components())
        if (auto* w = dynamic_cast<const Widget*>(c.get())) return w;
    return nullptr;
}

template <class T>
T* EnabledComponent(const GameObject& obj) {
    T* c = obj.GetComponent<T>();
    return c && c->enabled() ? c : nullptr;
}

}  // namespace

float HudScale(float windowWidth, float windowHeight) {
    // The tighter axis wins: 2560 × 1080 gives min(2, 1.5) = 1.5, so a full reference screen still
    // fits.
    float s = std::min(windowWidth / kReferenceWidth, windowHeight / kReferenceHeight);
    // A window with a zero side would otherwise shrink every widget to nothing.
    return s > 0 ? s : 1;
}

ScreenRect PlaceRect(const UiRect& rect, const ScreenRect& parent, float scale) {
    // With anchor (1, 0), offset (-100, 50) and size 80 × 40 in a 1280 × 720 parent at scale 1,
    // the centre is (1180, 670) and the result is {1140, 650, 80, 40}.
    float cx = parent.x + rect.anchor.x * parent.w + rect.offset.x * scale;
    // Anchors and offsets count upwards from the parent's bottom edge.
    float cy = parent.y + parent.h - rect.anchor.y * parent.h - rect.offset.y * scale;
    float w = rect.size.x * scale, h = rect.size.y * scale;
    return {cx - w * 0.5f, cy - h * 0.5f, w, h};
}

void HudLayout::Build(World& world, float windowWidth, float windowHeight) {
    nodes_.clear();
    width_ = windowWidth;
    height_ = windowHeight;
    scale_ = HudScale(windowWidth, windowHeight);
    std::vector<Canvas*> roots;
    for (Canvas* c : world.FindObjectsOfType<Canvas>())
        if (c->enabled() && IsScreenCanvas(*c) && !HasCanvasAncestor(c->gameObject())) roots.push_back(c);
    // Overlays draw above camera-space canvases; stable sort keeps creation order for ties.
    std::stable_sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
        bool ao = a->renderMode == Canvas::Mode::ScreenSpaceOverlay;
        bool bo = b->renderMode == Canvas::Mode::ScreenSpaceOverlay;
        // Only the camera-space canvas of a mixed pair sorts first; sortingOrder never lifts it
        // above an overlay.
        if (ao != bo) return !ao;
        return a->sortingOrder < b->sortingOrder;
    });
    ScreenRect screen{0, 0, windowWidth, windowHeight};
    for (Canvas* c : roots) {
        HudNode root;
        root.object = &c->gameObject();
        root.objectId = root.object->id();
        root.rect = screen;
        root.canvas = c;
        // A root node records just its canvas and image, so a button on the canvas object itself
        // is never hit.
        root.image = EnabledComponent<Image>(*root.object);
        nodes_.push_back(root);
        for (Transform* child : root.object->transform().children()) AddSubtree(child->gameObject(), screen, 1);
    }
}

void HudLayout::BuildPanel(GameObject& panel, float width, float height) {
    nodes_.clear();
    width_ = width;
    height_ = height;
    const Widget* w = FirstWidget(panel);
    // Width alone sets the scale: a 400 × 300 panel on an 800 × 600 card gets 2 and fills it. The
    // caller has to keep the panel's proportions for the height to match as well.
    scale_ = w && w->rect.size.x > 0 ? width / w->rect.size.x : 1;
    // The panel's own rect, centred on the card, is exactly the card.
    UiRect centred = w ? w->rect : UiRect{};
    centred.anchor = {0.5f, 0.5f};
    centred.offset = {0, 0};
    ScreenRect card{0, 0, width, height};
    HudNode n;
    n.object = &panel;
    n.objectId = panel.id();
    n.rect = PlaceRect(centred, card, scale_);
    n.image = EnabledComponent<Image>(panel);
    n.text = EnabledComponent<Text>(panel);
    nodes_.push_back(n);
    for (Transform* child : panel.transform().children()) AddSubtree(child->gameObject(), n.rect, 1);
}

void HudLayout::AddSubtree(GameObject& obj, const ScreenRect& parent, int depth) {
    // Returning here drops the whole subtree, so hiding a parent hides its descendants.
    if (!obj.activeSelf() || obj.destroyed()) return;
    HudNode n;
    n.object = &obj;
    n.objectId = obj.id();
    n.depth = depth;
    const Widget* w = FirstWidget(obj);
    // An object without a widget passes its parent's rectangle through, so plain grouping objects
    // do not disturb placement.
    n.rect = w ? PlaceRect(w->rect, parent, scale_) : parent;
    n.canvas = EnabledComponent<Canvas>(obj);
    n.image = EnabledComponent<Image>(obj);
    n.text = EnabledComponent<Text>(obj);
    n.button = EnabledComponent<Button>(obj);
    n.joystick = EnabledComponent<Joystick>(obj);
    n.touchField = EnabledComponent<TouchField>(obj);
    n.toggle = EnabledComponent<Toggle>(obj);
    n.inputField = EnabledComponent<InputField>(obj);
    // The recursion grows nodes_ and may reallocate it, so a reference to the stored node's rect
    // would dangle; a local copy does not.
    ScreenRect mine = n.rect;
    nodes_.push_back(n);
    for (Transform* child : obj.transform().children()) AddSubtree(child->gameObject(), mine, depth + 1);
}

// A button that is not interactable lets the pointer fall through to whatever lies beneath. The
// returned node lives in nodes_ and is valid only until the next Build or BuildPanel.
const HudNode* HudLayout::HitTest(Vec2 point) const {
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        const HudNode& n = *it;
        bool takesPointer = (n.button && n.button->interactable) || n.joystick || n.touchField || n.inputField;
        if (takesPointer && n.rect.Contains(point)) return &n;
    }
    return nullptr;
}

const HudNode* HudLayout::Find(const GameObject* object) const {
    for (const HudNode& n : nodes_)
        if (n.object == object) return &n;
    return nullptr;
}

namespace {

bool IsAncestor(const GameObject* a, const GameObject* b) {
    for (const Transform* t = b->transform().parent(); t; t = t->parent())
        if (&t->gameObject() == a) return true;
    return false;
}

// The two names exempt only the object itself; its children are still checked.
bool Draws(const HudNode& n) {
    if (n.canvas || n.touchField) return false;
    const std::string& name = n.object->name();
    // Full-screen by design: the damage flash tints the play, the loading screen hides it.
    if (name == "DamageFlash" || name == "LoadingScreen") return false;
    return n.image || n.text || n.button || n.joystick || n.toggle || n.inputField;
}

float OverlapArea(const ScreenRect& a, const ScreenRect& b) {
    float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    // Both sides must be positive, since two negative ones, from rectangles apart on both axes,
    // would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const ScreenRect& a, const ScreenRect& r) {
    // Half a pixel absorbs float rounding when a child lies exactly along its parent's edge.
    constexpr float kSlack = 0.5f;
    return a.x >= r.x - kSlack && a.y >= r.y - kSlack && a.x + a.w <= r.x + r.w + kSlack && a.y + a.h <= r.y + r.h + kSlack;
}

std::string Describe(const HudNode& n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " [%.0f,%.0f %.0fx%.0f]", n.rect.x, n.rect.y, n.rect.w, n.rect.h);
    return n.object->name() + buf;
}

}  // namespace

std::vector<std::string> LayoutFaults(const HudLayout& layout, const std::vector<ScreenRect>& overlays) {
    std::vector<std::string> faults;
    std::vector<const HudNode*> drawn;
    for (const HudNode& n : layout.nodes())
        if (Draws(n)) drawn.push_back(&n);
    ScreenRect window{0, 0, layout.width(), layout.height()};
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const HudNode& a = *drawn[i];
        if (!Inside(a.rect, window)) faults.push_back(Describe(a) + " leaves the window");
        // Starting after i reports each overlapping pair once.
        for (std::size_t j = i + 1; j < drawn.size(); ++j) {
            const HudNode& b = *drawn[j];
            // Relatives at any depth may overlap, as a label does its button's background.
            if (IsAncestor(a.object, b.object) || IsAncestor(b.object, a.object)) continue;
            if (OverlapArea(a.rect, b.rect) > 1) faults.push_back(Describe(a) + " overlaps " + Describe(b));
        }
        // Only the direct parent is compared, and only if it was laid out and draws; a grouping
        // object sets no bounds.
        if (Transform* p = a.object->transform().parent())
            if (const HudNode* parent = layout.Find(&p->gameObject()); parent && Draws(*parent) && !Inside(a.rect, parent->rect))
                faults.push_back(Describe(a) + " sticks out of " + Describe(*parent));
        for (const ScreenRect& o : overlays)
            if (OverlapArea(a.rect, o) > 1) faults.push_back(Describe(a) + " is under an overlay");
    }
    return faults;
}

namespace {

void CollectWorldQuads(GameObject& obj, const ScreenRect& parent, std::vector<WorldCanvasQuad>& out) {
    if (!obj.activeSelf() || obj.destroyed()) return;
    const Widget* w = FirstWidget(obj);
    ScreenRect r = w ? PlaceRect(w->rect, parent, 1) : parent;
    if (auto* img = EnabledComponent<Image>(obj)) {
        // PlaceRect counts y downwards; the canvas plane counts it upwards.
        Vec2 c = r.Center();
        out.push_back({img, {c.x, -c.y}, {r.w, r.h}});
    }
    for (Transform* child : obj.transform().children()) CollectWorldQuads(child->gameObject(), r, out);
}

}  // namespace

std::vector<WorldCanvasQuad> LayoutWorldCanvas(Canvas& canvas) {
    std::vector<WorldCanvasQuad> out;
    Vec2 size = canvas.rect.size;
    // Centring the plane on the origin makes the results relative to the canvas centre. On a 2 × 1
    // canvas, a child anchored at (0.5, 1) without offset gets y = -0.5 from PlaceRect, which is
    // flipped to 0.5, the top edge.
    ScreenRect plane{-size.x * 0.5f, -size.y * 0.5f, size.x, size.y};
    GameObject& root = canvas.gameObject();
    // The canvas's own image covers the whole plane, whatever its own rect says.
    if (auto* img = EnabledComponent<Image>(root)) out.push_back({img, {0, 0}, size});
    for (Transform* child : root.transform().children()) CollectWorldQuads(child->gameObject(), plane, out);
    return out;
}

}  // namespace vantrel::client::window
