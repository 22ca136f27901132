/*
 * Draws ImGui's draw data with OpenGL and keeps the painted HUD in an off-screen texture, so that
 * unchanged parts need not be painted again. Render first compares the frame's raw bytes with the
 * last ones and, if they match, only lays the kept picture over the scene. Otherwise Gather sorts
 * the triangles into runs and gives each screen tile a checksum, and Render chooses between
 * painting straight to the window and repainting the stale tiles before laying the picture. Init
 * has to succeed before the first Render, and all GL work, Shutdown included, needs the same
 * context current.
 */
#include "client/window/hud_renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "client/window/gl_program.h"

namespace vantrel::client::window {

namespace {

// Shared by the textured and the plain program, so both read the same vertex layout and need the
// same projection.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProjection * vec4(aPos, 0.0, 1.0);
}
)";

// The vertex colour tints the texel; for a glyph the texture's alpha shapes the letter.
constexpr const char* kTexturedFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = vColor * texture(uTexture, vUv); }
)";

// For triangles whose corners all read the atlas's white pixel. Multiplying by white changes
// nothing, so the texture read is left out.
constexpr const char* kPlainFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

// Laying the kept picture over the scene: pixel for pixel, no filtering.
constexpr const char* kLayingVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
out vec2 vUv;
void main() {
    vUv = aPos * 0.5 + 0.5;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// Hands the stored texel on untouched; LayOver sets the blending that suits it.
constexpr const char* kLayingFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vUv); }
)";

// A program id of 0 means failure, with the reason in error.
bool Build(const char* vertex, const char* fragment, unsigned& program, std::string& error) {
    program = BuildGlProgram("", vertex, fragment, "HUD shader", error);
    return program != 0;
}

// Spreads each input bit over the whole word, so that small differences in a vertex give quite
// different sums. The steps can be undone, so two different inputs never give the same output, and
// 0 stays 0.
std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

/// A triangle as it paints: its three corners (place, texture place, colour), what it reads and
/// where it is clipped.
std::uint64_t TriangleSum(const ImDrawVert* corners[3], bool plain, ImTextureID texture, const PixelRect& clip) {
    // Doubling the handle frees the lowest bit for the plain flag.
    std::uint64_t h = Mix(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(texture)) * 2 + (plain ? 1 : 0));
    for (int k = 0; k < 3; ++k) {
        std::uint32_t words[5];
        // Place, texture place and packed colour make 20 bytes, or five words. A vertex type of
        // another size would stop the build here instead of being summed in part.
        static_assert(sizeof(ImDrawVert) == sizeof words);
        std::memcpy(words, corners[k], sizeof words);
        for (std::uint32_t w : words) h = Mix(h ^ w);
    }
    // The casts through 32 unsigned bits keep a negative coordinate from spilling its sign into
    // the other half of the word.
    h = Mix(h ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(clip.x0)) << 32 | static_cast<std::uint32_t>(clip.y0)));
    h = Mix(h ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(clip.x1)) << 32 | static_cast<std::uint32_t>(clip.y1)));
    return h;
}

// Rects exclude their right and upper ends, so 0 to 32 and 32 to 64 touch but do not overlap.
bool Overlap(const PixelRect& a, const PixelRect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// Rects that do not meet give a result with x1 <= x0 or y1 <= y0, which callers must test for.
PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

// Joins marked tiles into few rectangles, going row by row and carrying on a run of columns while
// the next row has the very same run. With tiles of 32, columns 1 and 2 marked in rows 0 and 1
// give one rectangle from 32, 0 to 96, 64. Each marked tile ends up in exactly one rectangle;
// LayOver relies on that, since an overlap would be blended twice. The marks lie row by row,
// tilesX to a row.
std::vector<PixelRect> MarkedTileRects(const std::vector<bool>& marks, int tilesX, int tilesY, int tile, int width,
                                       int height) {
    std::vector<PixelRect> done;
    struct Open {
        int from, to;  // columns
        int firstRow;
    };
    std::vector<Open> open, next;
    auto close = [&](const Open& o, int endRow) {
        // The last column and row may reach past the picture: at a width of 100, four tiles of 32
        // end at 128 and are cut back to 100.
        done.push_back({o.from * tile, o.firstRow * tile, std::min(o.to * tile, width), std::min(endRow * tile, height)});
    };
    for (int y = 0; y < tilesY; ++y) {
        next.clear();
        for (int x = 0; x < tilesX;) {
            if (!marks[static_cast<std::size_t>(y * tilesX + x)]) {
                ++x;
                continue;
            }
            int from = x;
            while (x < tilesX && marks[static_cast<std::size_t>(y * tilesX + x)]) ++x;
            // Only an exact match goes on. A run that is one column wider ends the old rectangle
            // and starts a new one.
            auto same = std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.from == from && o.to == x; });
            if (same != open.end()) {
                next.push_back(*same);
                // Taken out of the list, so that what remains after the row are the runs that
                // ended above it.
                open.erase(same);
            } else {
                next.push_back({from, x, y});
            }
        }
        for (const Open& o : open) close(o, y);
        open.swap(next);
    }
    // Runs that reach the last row had no later row to close them.
    for (const Open& o : open) close(o, tilesY);
    return done;
}

// The GL context has to be current here too, unless Shutdown has already run.
HudRenderer::~HudRenderer() { Shutdown(); }

// Builds the programs and the two vertex layouts. Programs built before a failing one stay until
// Shutdown deletes them.
bool HudRenderer::Init(std::string& error) {
    if (!Build(kVertexShader, kTexturedFragment, textured_.id, error) || !Build(kVertexShader, kPlainFragment, plain_.id, error) ||
        !Build(kLayingVertex, kLayingFragment, laying_.id, error))
        return false;
    for (Program* p : {&textured_, &plain_, &laying_}) {
        // A uniform that a program lacks gives -1, as the plain program has no texture and the
        // laying one no projection.
        p->projection = glGetUniformLocation(p->id, "uProjection");
        p->texture = glGetUniformLocation(p->id, "uTexture");
        glUseProgram(p->id);
        // The samplers are tied to unit 0 once, with their program in use; DrawRuns and LayOver
        // therefore bind their textures on that unit.
        if (p->texture >= 0) glUniform1i(p->texture, 0);
    }
    glUseProgram(0);
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The vertex array remembers this index buffer, while the vertex buffer is remembered by each
    // attribute pointer below. Both must be bound while the vertex array is.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
    glEnableVertexAttribArray(2);
    // Four bytes normalised to 0 to 1, so 255 arrives in the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
    // A layout of its own for LayOver: bare 2D corners, drawn without indices.
    glGenVertexArrays(1, &layVao_);
    glGenBuffers(1, &layVbo_);
    glBindVertexArray(layVao_);
    glBindBuffer(GL_ARRAY_BUFFER, layVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindVertexArray(0);
    return true;
}

void HudRenderer::Shutdown() {
    for (Program* p : {&textured_, &plain_, &laying_}) {
        if (p->id) glDeleteProgram(p->id);
        *p = Program{};
    }
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ebo_) glDeleteBuffers(1, &ebo_);
    if (layVao_) glDeleteVertexArrays(1, &layVao_);
    if (layVbo_) glDeleteBuffers(1, &layVbo_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    // Zeroed ids keep a second Shutdown from deleting anything twice and make EnsureTarget create
    // a new target after another Init.
    vao_ = vbo_ = ebo_ = layVao_ = layVbo_ = fbo_ = texture_ = 0;
    targetWidth_ = targetHeight_ = 0;
    // Keeps Render from taking its shortcut with a picture that is gone.
    kept_ = false;
}

// Copies all draw lists into one vertex and one index array, drops triangles that cannot show, and
// groups the rest into runs of equal state. Entry n of triangleBoxes_ belongs to the three indices
// from 3n on; Repaint counts on that. Each tile's checksum takes in, in painting order, the
// triangles whose boxes reach it.
void HudRenderer::Gather(const ImDrawData& data, int framebufferWidth, int framebufferHeight) {
    // Untextured shapes point all their corners at exactly this texture place, which is how plain
    // triangles are told apart below.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    vertices_.clear();
    indices_.clear();
    runs_.clear();
    triangleBoxes_.clear();
    vertices_.reserve(static_cast<std::size_t>(data.TotalVtxCount));
    indices_.reserve(static_cast<std::size_t>(data.TotalIdxCount));
    // Rounded up, so a partly filled tile at the edge counts too.
    tilesX_ = (framebufferWidth + kTile - 1) / kTile;
    tilesY_ = (framebufferHeight + kTile - 1) / kTile;
    sums_.assign(static_cast<std::size_t>(tilesX_ * tilesY_), 0);

    const float l = data.DisplayPos.x, t = data.DisplayPos.y;
    const ImVec2 scale = data.FramebufferScale;
    const Rect screen{0, 0, framebufferWidth, framebufferHeight};
    for (int li = 0; li < data.CmdListsCount; ++li) {
        const ImDrawList* list = data.CmdLists[li];
        // The lists number their vertices from 0, so each index is moved up by the vertices
        // already copied: with 400 before it, index 7 becomes 407. The 32-bit indices leave room
        // for all lists together.
        const auto base = static_cast<std::uint32_t>(vertices_.size());
        vertices_.insert(vertices_.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;  // the HUD sets none
            // The scissor box as the window draws it: framebuffer pixels, rows from the bottom.
            float cx0 = (cmd.ClipRect.x - l) * scale.x, cy0 = (cmd.ClipRect.y - t) * scale.y;
            float cx1 = (cmd.ClipRect.z - l) * scale.x, cy1 = (cmd.ClipRect.w - t) * scale.y;
            if (cx1 <= cx0 || cy1 <= cy0) continue;
            // ImGui counts rows from the top and the scissor from the bottom: in a framebuffer 720
            // high, a clip from y 100 to 200 becomes rows 520 to 620.
            const int sx = static_cast<int>(cx0), sy = static_cast<int>(static_cast<float>(framebufferHeight) - cy1);
            const Rect clip = Intersect({sx, sy, sx + static_cast<int>(cx1 - cx0), sy + static_cast<int>(cy1 - cy0)}, screen);
            if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                bool plain = true;
                std::uint32_t tri[3];
                const ImDrawVert* corners[3];
                float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
                for (int k = 0; k < 3; ++k) {
                    tri[k] = base + cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i) + k];
                    const ImDrawVert& v = vertices_[tri[k]];
                    // The pointer stays good through the command loop, because vertices_ grows
                    // only when the next list is copied.
                    corners[k] = &v;
                    plain = plain && v.uv.x == white.x && v.uv.y == white.y;
                    minX = std::min(minX, v.pos.x);
                    maxX = std::max(maxX, v.pos.x);
                    minY = std::min(minY, v.pos.y);
                    maxY = std::max(maxY, v.pos.y);
                }
                // The pixels the triangle may touch, within its clip.
                const Rect box = Intersect(
                    {static_cast<int>(std::floor((minX - l) * scale.x)),
                     static_cast<int>(std::floor(static_cast<float>(framebufferHeight) - (maxY - t) * scale.y)),
                     static_cast<int>(std::ceil((maxX - l) * scale.x)) + 1,
                     static_cast<int>(std::ceil(static_cast<float>(framebufferHeight) - (minY - t) * scale.y)) + 1},
                    clip);
                if (box.x1 <= box.x0 || box.y1 <= box.y0) continue;  // nothing of it shows
                Run* run = runs_.empty() ? nullptr : &runs_.back();
                // Triangles may join only the last run, never an earlier one with the same state,
                // since blending depends on the painting order.
                if (!run || run->plain != plain || run->texture != cmd.TextureId || !(run->clip == clip)) {
                    runs_.push_back({plain, static_cast<int>(indices_.size()), 0, clip, cmd.TextureId});
                    // Fetched again because push_back may have moved the runs.
                    run = &runs_.back();
                }
                indices_.insert(indices_.end(), tri, tri + 3);
                run->count += 3;
                triangleBoxes_.push_back(box);
                const std::uint64_t sum = TriangleSum(corners, plain, cmd.TextureId, clip);
                // The end is exclusive, hence the -1: with tiles of 32, a box from x 30 to 70
                // touches columns 0 to 2. The box is larger than the triangle, so a tile may count
                // a triangle that only comes near it, which costs a repaint at worst.
                for (int ty = box.y0 / kTile; ty <= (box.y1 - 1) / kTile; ++ty)
                    for (int tx = box.x0 / kTile; tx <= (box.x1 - 1) / kTile; ++tx) {
                        std::uint64_t& s = sums_[static_cast<std::size_t>(ty * tilesX_ + tx)];
                        // Multiplying before adding makes the order count, so two triangles that
                        // swap places change the sum.
                        s = Mix(s * 31 + sum) | 1;  // never 0: 0 is a tile without triangles
                    }
            }
        }
    }
}

// Maps the display rect to GL's range, its top left to -1, 1 and its bottom right to 1, -1.
// Uniforms belong to a program, so both painting programs get it.
void HudRenderer::SetProjection(const ImDrawData& data) {
    float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
    float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
    // Stored column by column. For a display of 1280 by 720 at 0, 0, x 640 gives 2 / 1280 * 640 -
    // 1 = 0, and y 360 gives 0 as well.
    const float projection[16] = {2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0,
                                  (r + l) / (l - r), (t + b) / (b - t), 0, 1};
    for (Program* p : {&textured_, &plain_}) {
        glUseProgram(p->id);
        glUniformMatrix4fv(p->projection, 1, GL_FALSE, projection);
    }
}

// Paints into whatever framebuffer is bound; viewport, blending and projection have to be set
// before. The first index of a run refers to the array passed along with it.
void HudRenderer::DrawRuns(const std::vector<Run>& runs, const std::vector<std::uint32_t>& indices) {
    if (runs.empty()) return;
    glBindVertexArray(vao_);
    if (!verticesUploaded_) {
        // Only a frame that paints triangles hands them over.
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(ImDrawVert)), vertices_.data(),
                     GL_STREAM_DRAW);
        // Render clears this flag for each gathered frame.
        verticesUploaded_ = true;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STREAM_DRAW);
    glEnable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    const Program* used = nullptr;
    ImTextureID boundTexture = nullptr;
    for (const Run& run : runs) {
        // The clip holds two corners, while glScissor wants a corner and a size. Both count rows
        // from the bottom.
        glScissor(run.clip.x0, run.clip.y0, run.clip.x1 - run.clip.x0, run.clip.y1 - run.clip.y0);
        const Program* program = run.plain ? &plain_ : &textured_;
        if (program != used) glUseProgram((used = program)->id);
        // Plain runs leave the bound texture alone, so a textured run after one need not bind the
        // same texture again.
        if (!run.plain && run.texture != boundTexture) {
            boundTexture = run.texture;
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::intptr_t>(run.texture)));
        }
        // The offset into the index buffer is in bytes: a run from index 300 on starts at byte
        // 1200.
        glDrawElements(GL_TRIANGLES, run.count, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<std::size_t>(run.first) * sizeof(std::uint32_t)));
        ++report_.drawCalls;
    }
    glDisable(GL_SCISSOR_TEST);
}

// Makes the off-screen picture fit the framebuffer and returns false when there can be none.
// Gather must have run, as the tile counts size the checksum lists.
bool HudRenderer::EnsureTarget(int width, int height) {
    if (fbo_ && width == targetWidth_ && height == targetHeight_) return true;
    if (!fbo_) glGenFramebuffers(1, &fbo_);
    if (!texture_) glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Besides keeping pixels exact, this filter does without mipmaps, which the default one would
    // require.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLint previous = 0;
    // The caller's framebuffer is put back after the check, because Render may go on to paint
    // straight into it.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // The new storage has no defined content yet.
    kept_ = false;
    if (!complete) {
        // No kept picture here: the HUD is painted straight every frame.
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(1, &texture_);
        fbo_ = texture_ = 0;
        keepPicture = false;
        return false;
    }
    targetWidth_ = width;
    targetHeight_ = height;
    // A covered tile's sum is never 0, so each of them now differs from both lists. The first
    // frame at a new size is therefore painted straight.
    keptSums_.assign(static_cast<std::size_t>(tilesX_ * tilesY_), 0);
    lastSums_.assign(static_cast<std::size_t>(tilesX_ * tilesY_), 0);
    return true;
}

std::vector<HudRenderer::Rect> HudRenderer::RectsOf(const std::vector<bool>& marks) const {
    return MarkedTileRects(marks, tilesX_, tilesY_, kTile, targetWidth_, targetHeight_);
}

void HudRenderer::Repaint(const std::vector<Rect>& rects) {
    // Each rectangle cleared, then every triangle that reaches into it painted again, clipped to
    // it: the tiles around it keep what they hold.
    limitedRuns_.clear();
    limitedIndices_.clear();
    for (const Rect& r : rects) {
        // Runs through all triangles of all runs in step with triangleBoxes_, so a skipped run
        // must still add its triangles.
        std::size_t triangle = 0;
        for (const Run& run : runs_) {
            const Rect clip = Intersect(run.clip, r);
            const int triangles = run.count / 3;
            if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) {
                triangle += static_cast<std::size_t>(triangles);
                continue;
            }
            // Starts in the shortened index list, not in indices_.
            Run cut{run.plain, static_cast<int>(limitedIndices_.size()), 0, clip, run.texture};
            for (int k = 0; k < triangles; ++k, ++triangle) {
                // A triangle that reaches into two rectangles is listed for both. As each copy is
                // clipped to its own rectangle, no pixel gets it twice.
                if (!Overlap(triangleBoxes_[triangle], r)) continue;
                const std::uint32_t* tri = &indices_[static_cast<std::size_t>(run.first + 3 * k)];
                limitedIndices_.insert(limitedIndices_.end(), tri, tri + 3);
                cut.count += 3;
            }
            if (cut.count) limitedRuns_.push_back(cut);
        }
    }
    // Stays bound after this method; Render binds the window again.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, targetWidth_, targetHeight_);
    glEnable(GL_SCISSOR_TEST);
    // Cleared to full transparency, so that the alpha built up by painting is the HUD's cover
    // alone.
    glClearColor(0, 0, 0, 0);
    for (const Rect& r : rects) {
        // glClear obeys the scissor box, which spares the tiles outside the rectangle.
        glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    DrawRuns(limitedRuns_, limitedIndices_);
}

// Lays the picture over the bound framebuffer, one quad for each rectangle. With changed false,
// the corners uploaded by an earlier call are drawn again, so such a call must have come before.
void HudRenderer::LayOver(int framebufferWidth, int framebufferHeight, bool changed) {
    if (changed) {
        layVertices_.clear();
        // Turns pixels into GL's range: at a width of 1280, x 320 becomes 320 * 2 / 1280 - 1 =
        // -0.5.
        const float sx = 2.0f / static_cast<float>(framebufferWidth), sy = 2.0f / static_cast<float>(framebufferHeight);
        for (const Rect& r : layRects_) {
            const float x0 = static_cast<float>(r.x0) * sx - 1, x1 = static_cast<float>(r.x1) * sx - 1;
            const float y0 = static_cast<float>(r.y0) * sy - 1, y1 = static_cast<float>(r.y1) * sy - 1;
            // Two triangles, six corners of two floats each, which is why the draw call halves the
            // number of floats.
            const float corners[12] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
            layVertices_.insert(layVertices_.end(), corners, corners + 12);
        }
    }
    if (layVertices_.empty()) return;
    // The picture holds colours already multiplied by their cover.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(laying_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glBindVertexArray(layVao_);
    glBindBuffer(GL_ARRAY_BUFFER, layVbo_);
    if (changed)
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(layVertices_.size() * sizeof(float)), layVertices_.data(),
                     GL_STATIC_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(layVertices_.size() / 2));
    ++report_.drawCalls;
}

// Paints all gathered triangles into the window without touching the kept picture.
void HudRenderer::Straight() {
    report_.straight = true;
    DrawRuns(runs_, indices_);
}

namespace {

// Takes the bytes as they lie in memory, so T has to be plain data.
template <class T>
void Append(std::vector<unsigned char>& out, const T* items, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(items);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

}  // namespace

// Writes down what Gather reads from the draw data, so equal bytes mean the same triangles at the
// same pixels. Textures go in by their handle.
void HudRenderer::Describe(const ImDrawData& data, int framebufferWidth, int framebufferHeight) {
    frameBytes_.clear();
    const float frame[8] = {static_cast<float>(framebufferWidth), static_cast<float>(framebufferHeight), data.DisplayPos.x,
                            data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y, data.FramebufferScale.x,
                            data.FramebufferScale.y};
    Append(frameBytes_, frame, 8);
    for (int li = 0; li < data.CmdListsCount; ++li) {
        const ImDrawList* list = data.CmdLists[li];
        Append(frameBytes_, list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size));
        Append(frameBytes_, list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // The fields are copied one by one rather than the whole command, so that padding or
            // unrelated fields cannot make equal frames differ.
            const std::uintptr_t words[6] = {reinterpret_cast<std::uintptr_t>(cmd.TextureId), cmd.VtxOffset, cmd.IdxOffset,
                                             cmd.ElemCount, reinterpret_cast<std::uintptr_t>(cmd.UserCallback), 0};
            Append(frameBytes_, words, 6);
            Append(frameBytes_, &cmd.ClipRect, 1);
        }
    }
}

// For a HUD that stands still, the first frame is painted straight, the second fills the picture
// and lays it, and from the third on the byte comparison is enough. A framebuffer without area, as
// a minimised window may have, paints nothing.
void HudRenderer::Render(const ImDrawData& data, int framebufferWidth, int framebufferHeight) {
    report_ = FrameReport{};
    if (!textured_.id || !plain_.id || framebufferWidth <= 0 || framebufferHeight <= 0) return;
    GLint window = 0;
    // Repaint binds the off-screen target, so the caller's framebuffer is remembered and bound
    // again afterwards.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &window);
    // Most frames draw the very HUD of the frame before: the kept picture is laid over as it is,
    // with no triangle looked at.
    Describe(data, framebufferWidth, framebufferHeight);
    const bool same = frameBytes_ == lastFrameBytes_;
    // Swapped before any return, so the next frame compares with this one and both buffers keep
    // their memory.
    frameBytes_.swap(lastFrameBytes_);
    // Equal bytes alone do not suffice: after a straight frame the picture does not hold this HUD.
    if (same && kept_ && keepPicture) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, framebufferWidth, framebufferHeight);
        // Nothing is counted on this path, so the report repeats the numbers from when the
        // rectangles were last built.
        report_.tilesLaid = tilesLaid_;
        report_.pixelsLaid = pixelsLaid_;
        LayOver(framebufferWidth, framebufferHeight, false);
        // LayOver blends with factors for premultiplied colours; the usual ones are put back
        // before leaving.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
        glBindVertexArray(0);
        glUseProgram(0);
        return;
    }
    Gather(data, framebufferWidth, framebufferHeight);

    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour is multiplied by alpha, while alpha itself adds up as cover: on a cleared pixel, two
    // layers of 0.5 leave an alpha of 0.75. This makes the off-screen picture premultiplied, as
    // LayOver expects.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    verticesUploaded_ = false;
    if (!indices_.empty()) SetProjection(data);

    const float frame[4] = {data.DisplayPos.x, data.DisplayPos.y, data.FramebufferScale.x, data.FramebufferScale.y};
    const std::size_t tiles = sums_.size();
    // The vertices are summed in display coordinates, so another origin or scale could move them
    // on the screen under equal sums. The picture is dropped instead.
    if (std::memcmp(frame, keptFrame_, sizeof frame) != 0) {
        kept_ = false;
        std::memcpy(keptFrame_, frame, sizeof frame);
    }
    // EnsureTarget comes last, so no target is made for an empty HUD or while keeping is switched
    // off.
    bool keep = keepPicture && !indices_.empty() && EnsureTarget(framebufferWidth, framebufferHeight);
    if (keep) {
        // With a kept picture, 100 covered tiles and 50 stale ones still repaint, while 51 paint
        // straight. Without one, the change since the last frame decides, so the picture is first
        // filled only when the HUD has settled.
        int covered = 0, changed = 0, stale = 0;
        for (std::size_t i = 0; i < tiles; ++i) {
            covered += sums_[i] != 0;
            changed += sums_[i] != lastSums_[i];
            stale += sums_[i] != keptSums_[i];
        }
        // Painting again more than half of what is laid over costs more than painting straight.
        if (kept_ ? 2 * stale > covered : 2 * changed > covered) keep = false;
    }
    if (!keep) {
        if (!indices_.empty()) Straight();
        // Makes the next frame that keeps a picture repaint every covered tile.
        kept_ = false;
    } else {
        marks_.assign(tiles, false);
        // With a valid picture, a tile that lost all its triangles is marked as well, since its
        // sum falls to 0; Repaint then just clears it.
        for (std::size_t i = 0; i < tiles; ++i) marks_[i] = kept_ ? sums_[i] != keptSums_[i] : sums_[i] != 0;
        std::vector<Rect> stale = RectsOf(marks_);
        for (std::size_t i = 0; i < tiles; ++i) report_.tilesRepainted += marks_[i];
        if (!stale.empty()) Repaint(stale);
        // Noted only after the repaint, when the picture really holds these sums.
        keptSums_ = sums_;
        kept_ = true;
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(window));
        glViewport(0, 0, framebufferWidth, framebufferHeight);
        for (std::size_t i = 0; i < tiles; ++i) report_.tilesLaid += sums_[i] != 0;
        tilesLaid_ = report_.tilesLaid;
        // Laid where the triangles reach: elsewhere the kept picture is cleared, and laying it
        // would change nothing.
        const int cellsX = (framebufferWidth + kLayCell - 1) / kLayCell, cellsY = (framebufferHeight + kLayCell - 1) / kLayCell;
        // A grid with its own cell size, apart from the checksum tiles. Boxes of different
        // triangles may overlap, but a marked cell is laid once.
        layCells_.assign(static_cast<std::size_t>(cellsX * cellsY), false);
        for (const Rect& box : triangleBoxes_)
            for (int cy = box.y0 / kLayCell; cy <= (box.y1 - 1) / kLayCell; ++cy)
                for (int cx = box.x0 / kLayCell; cx <= (box.x1 - 1) / kLayCell; ++cx)
                    layCells_[static_cast<std::size_t>(cy * cellsX + cx)] = true;
        layRects_ = MarkedTileRects(layCells_, cellsX, cellsY, kLayCell, framebufferWidth, framebufferHeight);
        for (const Rect& r : layRects_) report_.pixelsLaid += (r.x1 - r.x0) * (r.y1 - r.y0);
        // Stored for the frames that take the shortcut.
        pixelsLaid_ = report_.pixelsLaid;
        LayOver(framebufferWidth, framebufferHeight, true);
    }
    // Noted on straight frames too, so that the next frame can tell whether the HUD has settled.
    lastSums_ = sums_;
    // Whichever way was taken, the caller gets its framebuffer back, with scissor and blending
    // off.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(window));
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace vantrel::client::window
