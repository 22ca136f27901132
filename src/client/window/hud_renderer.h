#pragma once
// Draws the HUD's Dear ImGui draw lists with OpenGL 3.3 the way ImGui's own renderer does, with
// two differences, both for a software renderer, where every pixel and every triangle costs:
//  - The plain-coloured shapes (every corner on the font atlas's white pixel, where the texture
//    reads as white) are painted from their vertex colours without reading the texture.
//  - The HUD is kept in a picture of its own between frames. The screen is cut into tiles; each
//    frame the triangles that land in a tile are summed up, and only tiles whose triangles
//    changed are painted again into the kept picture. The kept picture is then laid over the
//    scene once, where the HUD's triangles reach (cells much finer than the tiles, so the
//    see-through space around a button or a name costs nothing): a pixel under three
//    overlapping layers blends once, and a HUD that did not change costs no triangles at all. While most of the HUD
//    changes from frame to frame (a full-screen advert, a fading tint) it is drawn straight
//    over the scene instead, as without the kept picture.
// The picture is the same either way: the kept picture holds the HUD's colours already
// multiplied by their cover, so laying it over the scene gives what painting the layers one
// after another over it gives (to a step of rounding in 255).
//
// Main thread only, with the window's GL context current. Owns its GL objects.

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

namespace vantrel::client::window {

/// A rectangle of framebuffer pixels, GL rows (y up from the bottom): x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// The tiles marked in `marks` (row by row, `tilesX` wide, from the bottom row) as few rectangles
/// as the rows allow: each run of marked tiles in a row, grown over the rows above that have a
/// run of the very same columns. Tiles are `tile` pixels square, cut at `width` × `height`.
std::vector<PixelRect> MarkedTileRects(const std::vector<bool>& marks, int tilesX, int tilesY, int tile, int width,
                                       int height);

class HudRenderer {
public:
    /// Side of a tile of the kept picture, in framebuffer pixels.
    static constexpr int kTile = 32;
    /// Side of a cell of the kept picture laid over the scene: only cells a triangle reaches
    /// into are laid.
    static constexpr int kLayCell = 4;

    HudRenderer() = default;
    ~HudRenderer();
    HudRenderer(const HudRenderer&) = delete;
    HudRenderer& operator=(const HudRenderer&) = delete;

    /// Builds the shaders and buffers. False with `error` set when the GL driver refuses them.
    bool Init(std::string& error);
    /// Frees the GL objects; the context must still be current. Safe to call twice.
    void Shutdown();

    /// Paints `data` over the bound framebuffer of `framebufferWidth` × `framebufferHeight`
    /// pixels. Leaves blending, scissoring and the programs off and the window's framebuffer
    /// bound.
    void Render(const ImDrawData& data, int framebufferWidth, int framebufferHeight);

    /// Keep the HUD's picture between frames (on by default). Off: every frame paints every
    /// triangle straight over the scene.
    bool keepPicture = true;

    /// What the last Render did.
    struct FrameReport {
        bool straight = false;    // painted straight over the scene, not through the kept picture
        int tilesRepainted = 0;   // tiles of the kept picture painted again
        int tilesLaid = 0;        // tiles of the kept picture laid over the scene (in part or whole)
        int pixelsLaid = 0;       // pixels of the kept picture laid over the scene
        int drawCalls = 0;        // runs of plain or textured triangles, and the laying over
    };
    const FrameReport& lastFrame() const { return report_; }

private:
    struct Program {
        unsigned id = 0;
        int projection = -1, texture = -1;
    };
    using Rect = PixelRect;
    /// A run of triangles of one kind under one clip rectangle.
    struct Run {
        bool plain;
        int first, count;  // indices
        Rect clip;
        ImTextureID texture;
    };
    void Gather(const ImDrawData& data, int framebufferWidth, int framebufferHeight);
    void SetProjection(const ImDrawData& data);
    void Straight();
    /// Uploads `indices` and draws `runs` of them, each clipped to its rectangle.
    void DrawRuns(const std::vector<Run>& runs, const std::vector<std::uint32_t>& indices);
    bool EnsureTarget(int width, int height);
    void Repaint(const std::vector<Rect>& rects);
    /// Lays the kept picture over the bound framebuffer on layRects_; `changed`: they changed
    /// since the last time.
    void LayOver(int framebufferWidth, int framebufferHeight, bool changed);
    /// Everything about `data` that makes its picture, as bytes, into frameBytes_.
    void Describe(const ImDrawData& data, int framebufferWidth, int framebufferHeight);
    std::vector<Rect> RectsOf(const std::vector<bool>& marks) const;

    Program textured_, plain_, laying_;
    unsigned vao_ = 0, vbo_ = 0, ebo_ = 0;
    unsigned layVao_ = 0, layVbo_ = 0;
    // The kept picture.
    unsigned fbo_ = 0, texture_ = 0;
    int targetWidth_ = 0, targetHeight_ = 0;
    float keptFrame_[4] = {};  // display position and framebuffer scale the kept picture was painted at
    bool kept_ = false;  // the picture holds the tiles of keptSums_
    // Each tile's sum of the triangles in it: this frame's, the last frame's, the kept picture's.
    // 0: no triangle.
    int tilesX_ = 0, tilesY_ = 0;
    std::vector<std::uint64_t> sums_, lastSums_, keptSums_;
    // Kept between frames so their memory is reused.
    std::vector<ImDrawVert> vertices_;
    std::vector<std::uint32_t> indices_;
    std::vector<Run> runs_;
    std::vector<Rect> triangleBoxes_;  // per gathered triangle
    std::vector<Run> limitedRuns_;  // the runs cut to the tiles painted again
    std::vector<std::uint32_t> limitedIndices_;
    std::vector<bool> marks_, layCells_;
    std::vector<float> layVertices_;
    std::vector<Rect> layRects_;  // where the kept picture is laid over
    int tilesLaid_ = 0, pixelsLaid_ = 0;
    std::vector<unsigned char> frameBytes_, lastFrameBytes_;
    bool verticesUploaded_ = false;
    FrameReport report_;
};

}  // namespace vantrel::client::window
