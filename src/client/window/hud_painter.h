#pragma once
// Paints a laid-out HUD with Dear ImGui draw lists: images as coloured rectangles filled from the
// left by their fill amount, texts centred in their rects, buttons as rounded rectangles (lit
// while held), the joystick as a ring with its knob, toggles and input fields as boxes. Then the
// window's own help line and the hints of the quit panel and of the result screen.
//
// Main thread only, between ImGui::NewFrame and ImGui::Render of the current ImGui context.

#include <cstdint>
#include <string>
#include <vector>

#include "client/window/hud_layout.h"

struct ImDrawList;
struct ImFont;

namespace vantrel {
class World;
}

namespace vantrel::client::window {

/// A text the painter drew, and where.
struct PaintedText {
    std::string text;
    ScreenRect rect;
};

/// `over` laid on `under` ahead of time: one fill that blends into the picture as the two would
/// one after the other (the window blends by alpha), for half the pixels to blend.
Color LaidOver(Color under, Color over);

/// Where the key help line goes: bottom centre, above the bars, clear of stick and buttons.
ScreenRect HelpLineRect(const HudLayout& layout);
/// The close button of a full-screen advert: the top-right corner.
ScreenRect AdvertCloseRect(const HudLayout& layout);

class HudPainter {
public:
    /// Adds the HUD fonts to the current context's font atlas, before the renderer builds it.
    /// Uses DejaVu Sans Bold when it is installed, else ImGui's built-in font.
    void LoadFonts();

    /// Draws every node of `layout` in order; buttons whose object id is in `heldButtons` show
    /// pressed.
    void Paint(const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons);
    /// The same into any draw list (the result card draws into its own).
    void PaintInto(ImDrawList* list, const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons);
    /// The texts of the last Paint, in drawing order.
    const std::vector<PaintedText>& painted() const { return painted_; }
    /// Puts back the texts of a frame after painting something else (the result card).
    void RestorePainted(std::vector<PaintedText> texts) { painted_ = std::move(texts); }
    /// Shows the key help line while the play shows (never over a panel).
    bool showHelp = true;
    /// Whether the last PaintOverlay drew the key help line.
    bool helpLineShown() const { return helpShown_; }

    /// The help line with the keys, and the quit and close hints when those screens show.
    void PaintOverlay(World& world, const HudLayout& layout);
    /// The advert on the screen, if the World's advert service shows one: full-screen, over all.
    void PaintAdvert(World& world, const HudLayout& layout);

    /// The baked font best suited to `pixels`, drawn scaled to that size.
    ImFont* FontFor(float pixels) const;

private:
    std::vector<std::pair<float, ImFont*>> fonts_;
    std::vector<PaintedText> painted_;
    bool helpShown_ = false;
};

}  // namespace vantrel::client::window
