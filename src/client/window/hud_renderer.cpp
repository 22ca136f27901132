#include "client/window/hud_renderer.h"

#include <GL/glew.h>
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/window/gl_program.h"

namespace vantrel::client::window {

namespace {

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

constexpr const char* kTexturedFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = vColor * texture(uTexture, vUv); }
)";

constexpr const char* kPlainFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

bool Build(const char* fragment, unsigned& program, std::string& error) {
    program = BuildGlProgram("", kVertexShader, fragment, "HUD shader", error);
    return program != 0;
}

}  // namespace

HudRenderer::~HudRenderer() { Shutdown(); }

bool HudRenderer::Init(std::string& error) {
    if (!Build(kTexturedFragment, textured_.id, error) || !Build(kPlainFragment, plain_.id, error)) return false;
    for (Program* p : {&textured_, &plain_}) {
        p->projection = glGetUniformLocation(p->id, "uProjection");
        p->texture = glGetUniformLocation(p->id, "uTexture");
    }
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
    glBindVertexArray(0);
    return true;
}

void HudRenderer::Shutdown() {
    for (Program* p : {&textured_, &plain_}) {
        if (p->id) glDeleteProgram(p->id);
        *p = Program{};
    }
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ebo_) glDeleteBuffers(1, &ebo_);
    vao_ = vbo_ = ebo_ = 0;
}

void HudRenderer::Render(const ImDrawData& data, int framebufferWidth, int framebufferHeight) {
    drawCalls_ = 0;
    if (!textured_.id || !plain_.id || framebufferWidth <= 0 || framebufferHeight <= 0 || data.CmdListsCount == 0) return;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;

    // Every list into one upload, with 32-bit indices counted from the start of it: a buffer is
    // written once a frame, so the renderer never waits for a draw that still reads it.
    std::vector<ImDrawVert> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(static_cast<std::size_t>(data.TotalVtxCount));
    indices.reserve(static_cast<std::size_t>(data.TotalIdxCount));
    struct Run {
        bool plain;
        int first, count;  // indices
        ImVec4 clip;
        ImTextureID texture;
    };
    std::vector<Run> runs;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        const auto base = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;  // the HUD sets none
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                bool plain = true;
                std::uint32_t tri[3];
                for (int k = 0; k < 3; ++k) {
                    tri[k] = base + cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i) + k];
                    const ImVec2& uv = vertices[tri[k]].uv;
                    plain = plain && uv.x == white.x && uv.y == white.y;
                }
                if (runs.empty() || runs.back().plain != plain || runs.back().first + runs.back().count != static_cast<int>(indices.size()) ||
                    runs.back().texture != cmd.TextureId || runs.back().clip.x != cmd.ClipRect.x ||
                    runs.back().clip.y != cmd.ClipRect.y || runs.back().clip.z != cmd.ClipRect.z ||
                    runs.back().clip.w != cmd.ClipRect.w)
                    runs.push_back({plain, static_cast<int>(indices.size()), 0, cmd.ClipRect, cmd.TextureId});
                indices.insert(indices.end(), tri, tri + 3);
                runs.back().count += 3;
            }
        }
    }
    if (indices.empty()) return;

    glViewport(0, 0, framebufferWidth, framebufferHeight);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);

    float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
    float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
    const float projection[16] = {2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0,
                                  (r + l) / (l - r), (t + b) / (b - t), 0, 1};
    for (Program* p : {&textured_, &plain_}) {
        glUseProgram(p->id);
        glUniformMatrix4fv(p->projection, 1, GL_FALSE, projection);
        if (p->texture >= 0) glUniform1i(p->texture, 0);
    }

    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(ImDrawVert)), vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STREAM_DRAW);

    const Program* used = &plain_;
    ImTextureID boundTexture = nullptr;
    ImVec2 scale = data.FramebufferScale;
    for (const Run& run : runs) {
        float x0 = (run.clip.x - l) * scale.x, y0 = (run.clip.y - t) * scale.y;
        float x1 = (run.clip.z - l) * scale.x, y1 = (run.clip.w - t) * scale.y;
        if (x1 <= x0 || y1 <= y0) continue;
        glScissor(static_cast<int>(x0), static_cast<int>(static_cast<float>(framebufferHeight) - y1), static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0));
        const Program* program = run.plain ? &plain_ : &textured_;
        if (program != used) glUseProgram((used = program)->id);
        if (!run.plain && run.texture != boundTexture) {
            boundTexture = run.texture;
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::intptr_t>(run.texture)));
        }
        glDrawElements(GL_TRIANGLES, run.count, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<std::size_t>(run.first) * sizeof(std::uint32_t)));
        ++drawCalls_;
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace vantrel::client::window
