#include "client/window/hud_painter.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "client/window/hud_layout.h"
#include "client/window/input_mapper.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "match/mobile_game_manager.h"

namespace vantrel::client::window {

namespace {

constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
constexpr float kBakedSizes[] = {14, 20, 28, 40, 56};

ImU32 ToU32(Color c, float alphaScale = 1) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alphaScale, 0.0f, 1.0f)));
}

ImVec2 Min(const ScreenRect& r) { return {r.x, r.y}; }
ImVec2 Max(const ScreenRect& r) { return {r.x + r.w, r.y + r.h}; }

// Sprites are names only; a stable colour per name tells avatars apart.
Color SpriteColour(const std::string& sprite) {
    std::size_t h = std::hash<std::string>{}(sprite);
    auto channel = [&](int shift) { return 0.35f + 0.5f * static_cast<float>((h >> shift) & 0xFF) / 255.0f; };
    return {channel(0), channel(8), channel(16), 1};
}

Color Times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

game::MobileGameManager* Manager(World& world) {
    GameObject* g = world.Find("GameManager");
    return g ? g->GetComponent<game::MobileGameManager>() : nullptr;
}

}  // namespace

void HudPainter::LoadFonts() {
    ImGuiIO& io = ImGui::GetIO();
    fonts_.clear();
    for (const char* file : kFontFiles) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) continue;
        for (float size : kBakedSizes)
            if (ImFont* f = io.Fonts->AddFontFromFileTTF(file, size)) fonts_.push_back({size, f});
        if (!fonts_.empty()) break;
    }
    if (fonts_.empty()) fonts_.push_back({13, io.Fonts->AddFontDefault()});
}

ImFont* HudPainter::FontFor(float pixels) const {
    if (fonts_.empty()) return ImGui::GetFont();
    for (const auto& [size, font] : fonts_)
        if (size >= pixels) return font;
    return fonts_.back().second;
}

void HudPainter::Paint(const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons) {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    float s = layout.scale();
    auto drawText = [&](const std::string& text, float px, const ScreenRect& r, Color colour) {
        if (text.empty() || px <= 0) return;
        ImFont* font = FontFor(px);
        ImVec2 size = font->CalcTextSizeA(px, 1e9f, 0, text.c_str());
        ImVec2 at(r.x + (r.w - size.x) * 0.5f, r.y + (r.h - size.y) * 0.5f);
        // A soft shadow keeps light text readable over a bright arena.
        float off = std::max(1.0f, px / 16);
        dl->AddText(font, px, ImVec2(at.x + off, at.y + off), ToU32(Color{0, 0, 0, 0.7f}, colour.a), text.c_str());
        dl->AddText(font, px, at, ToU32(colour), text.c_str());
    };

    for (const HudNode& n : layout.nodes()) {
        const ScreenRect& r = n.rect;
        if (n.button) {
            bool held = std::find(heldButtons.begin(), heldButtons.end(), n.objectId) != heldButtons.end();
            Color face = n.image ? n.image->color : Color{0.85f, 0.85f, 0.9f, 0.8f};
            float dim = n.button->interactable ? 1.0f : 0.4f;
            float rounding = std::min(r.w, r.h) * 0.28f;
            dl->AddRectFilled(Min(r), Max(r), ToU32(Color{0.05f, 0.06f, 0.1f, 0.55f}, dim), rounding);
            Color fill = held ? Color{1, 0.85f, 0.3f, 0.85f} : face;
            dl->AddRectFilled(Min(r), Max(r), ToU32(fill, dim), rounding);
            dl->AddRect(Min(r), Max(r), ToU32(Color{1, 1, 1, held ? 1.0f : 0.7f}, dim), rounding, 0, std::max(1.5f, 2 * s));
        } else if (n.joystick) {
            Vec2 c = r.Center();
            float radius = std::min(r.w, r.h) * 0.5f;
            Color ring = n.image ? n.image->color : Color{1, 1, 1, 0.2f};
            dl->AddCircleFilled({c.x, c.y}, radius, ToU32(Color{0.05f, 0.06f, 0.1f, 0.35f}), 48);
            dl->AddCircleFilled({c.x, c.y}, radius, ToU32(ring), 48);
            dl->AddCircle({c.x, c.y}, radius, ToU32(Color{1, 1, 1, 0.6f}), 48, std::max(2.0f, 3 * s));
            float knob = radius * 0.38f;
            Vec2 d = n.joystick->Direction();
            ImVec2 kc(c.x + d.x * (radius - knob), c.y - d.y * (radius - knob));
            dl->AddCircleFilled(kc, knob, ToU32(Color{1, 1, 1, 0.75f}), 32);
            dl->AddCircle(kc, knob, ToU32(Color{0.1f, 0.1f, 0.15f, 0.6f}), 32, 2);
        } else if (n.image && !n.canvas) {
            Color col = n.image->color;
            if (!n.image->sprite.empty()) col = Times(col, SpriteColour(n.image->sprite));
            float fill = n.image->fillAmount();
            if (fill > 0) dl->AddRectFilled(Min(r), {r.x + r.w * fill, r.y + r.h}, ToU32(col));
            if (!n.image->sprite.empty()) {
                // A head and shoulders mark the picture as an avatar.
                Color mark{1, 1, 1, 0.55f * col.a};
                float u = std::min(r.w, r.h);
                Vec2 c = r.Center();
                dl->AddCircleFilled({c.x, c.y - u * 0.12f}, u * 0.2f, ToU32(mark), 20);
                dl->PathArcTo({c.x, c.y + u * 0.5f}, u * 0.36f, 3.14159f, 2 * 3.14159f, 16);
                dl->PathFillConvex(ToU32(mark));
            }
        }
        if (n.toggle) {
            float side = std::min(r.w, r.h) * 0.8f;
            ImVec2 a(r.x + 2 * s, r.y + (r.h - side) * 0.5f);
            ImVec2 b(a.x + side, a.y + side);
            dl->AddRectFilled(a, b, ToU32(Color{0.1f, 0.1f, 0.15f, 0.8f}), 3 * s);
            if (n.toggle->isOn()) {
                float inset = side * 0.22f;
                dl->AddRectFilled({a.x + inset, a.y + inset}, {b.x - inset, b.y - inset},
                                  ToU32(Color{0.35f, 0.85f, 0.4f, 1}), 2 * s);
            }
        }
        if (n.inputField) {
            // A focused field (its id comes with the held buttons) shows a bright frame and a caret.
            bool focused = std::find(heldButtons.begin(), heldButtons.end(), n.objectId) != heldButtons.end();
            dl->AddRectFilled(Min(r), Max(r), ToU32(Color{0.08f, 0.08f, 0.12f, 0.85f}), 4 * s);
            dl->AddRect(Min(r), Max(r), ToU32(Color{1, 1, 1, focused ? 1.0f : 0.5f}), 4 * s, 0, focused ? 2 * s : 1);
            const std::string& t = n.inputField->text;
            drawText((n.inputField->isPassword ? std::string(t.size(), '*') : t) + (focused ? "|" : ""), 18 * s, r,
                     Color::White());
        }
        if (n.text) drawText(n.text->text, static_cast<float>(n.text->fontSize) * s, r, n.text->color);
    }
}

void HudPainter::PaintOverlay(World& world, const HudLayout& layout) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    float s = layout.scale();
    auto banner = [&](const char* text, float px, float centerX, float centerY, Color back) {
        ImFont* font = FontFor(px);
        ImVec2 size = font->CalcTextSizeA(px, 1e9f, 0, text);
        float padX = 10 * s, padY = 4 * s;
        ImVec2 a(centerX - size.x * 0.5f - padX, centerY - size.y * 0.5f - padY);
        ImVec2 b(centerX + size.x * 0.5f + padX, centerY + size.y * 0.5f + padY);
        dl->AddRectFilled(a, b, ToU32(back), 6 * s);
        dl->AddText(font, px, ImVec2(a.x + padX, a.y + padY), ToU32(Color{1, 1, 1, 0.92f}), text);
    };
    float w = layout.width(), h = layout.height();
    game::MobileGameManager* gm = Manager(world);
    if (!gm) {
        if (world.Find("MainMenu"))
            banner("Click a button to open its panel, click a field to type   Esc: close the window", 12 * s,
                   w * 0.5f, h - 12 * s, Color{0, 0, 0, 0.5f});
        return;
    }
    // Bottom centre, between the health bar and the recharge bar, clear of the touch buttons.
    banner(KeyHelpText(), 12 * s, w * 0.5f, h - 22 * s, Color{0, 0, 0, 0.5f});

    if (gm->QuitPanel && gm->QuitPanel->activeInHierarchy()) {
        ScreenRect r{w * 0.5f, h * 0.5f, 0, 0};
        if (const HudNode* n = layout.Find(gm->QuitPanel)) r = n->rect;
        Vec2 c = r.w > 0 ? r.Center() : Vec2{r.x, r.y};
        banner("Leave the match?", 26 * s, c.x, c.y - 24 * s, Color{0, 0, 0, 0});
        banner("Enter: leave     Esc: stay", 18 * s, c.x, c.y + 24 * s, Color{0.2f, 0.2f, 0.3f, 0.8f});
    }
    if (gm->final_round) banner("Esc: close the window", 16 * s, w * 0.5f, h - 62 * s, Color{0.1f, 0.1f, 0.2f, 0.8f});
}

}  // namespace vantrel::client::window
