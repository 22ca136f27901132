#pragma once
// Draws the HUD's Dear ImGui draw lists with OpenGL 3.3 the way ImGui's own renderer does, with
// one difference: the plain-coloured shapes (every corner on the font atlas's white pixel, where
// the texture reads as white) are painted from their vertex colours without reading the texture.
// On a software renderer the texture read is most of a pixel's cost, and most of the HUD is
// plain shapes. The picture is the same: the order of painting is kept.
//
// Main thread only, with the window's GL context current. Owns its GL objects.

#include <string>

struct ImDrawData;

namespace vantrel::client::window {

class HudRenderer {
public:
    HudRenderer() = default;
    ~HudRenderer();
    HudRenderer(const HudRenderer&) = delete;
    HudRenderer& operator=(const HudRenderer&) = delete;

    /// Builds the shaders and buffers. False with `error` set when the GL driver refuses them.
    bool Init(std::string& error);
    /// Frees the GL objects; the context must still be current. Safe to call twice.
    void Shutdown();

    /// Paints `data` over the bound framebuffer of `framebufferWidth` × `framebufferHeight`
    /// pixels. Leaves blending, scissoring and the programs off.
    void Render(const ImDrawData& data, int framebufferWidth, int framebufferHeight);

    /// Draw calls made by the last Render (each a run of plain or of textured triangles).
    int drawCalls() const { return drawCalls_; }

private:
    struct Program {
        unsigned id = 0;
        int projection = -1, texture = -1;
    };
    Program textured_, plain_;
    unsigned vao_ = 0, vbo_ = 0, ebo_ = 0;
    int drawCalls_ = 0;
};

}  // namespace vantrel::client::window
