#pragma once
// Paints a laid-out HUD with Dear ImGui draw lists: images as coloured rectangles filled from the
// left by their fill amount, texts centred in their rects, buttons as rounded rectangles (lit
// while held), the joystick as a ring with its knob, toggles and input fields as boxes. Then the
// window's own help line and the hints of the quit panel and of the result screen.
//
// Main thread only, between ImGui::NewFrame and ImGui::Render of the current ImGui context.

#include <cstdint>
#include <vector>

struct ImFont;

namespace vantrel {
class World;
}

namespace vantrel::client::window {

class HudLayout;

class HudPainter {
public:
    /// Adds the HUD fonts to the current context's font atlas, before the renderer builds it.
    /// Uses DejaVu Sans Bold when it is installed, else ImGui's built-in font.
    void LoadFonts();

    /// Draws every node of `layout` in order; buttons whose object id is in `heldButtons` show
    /// pressed.
    void Paint(const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons);

    /// The help line with the keys, and the quit and close hints when those screens show.
    void PaintOverlay(World& world, const HudLayout& layout);

private:
    /// The baked font best suited to `pixels`, drawn scaled to that size.
    ImFont* FontFor(float pixels) const;
    std::vector<std::pair<float, ImFont*>> fonts_;
};

}  // namespace vantrel::client::window
