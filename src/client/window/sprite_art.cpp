/*
 * Turns a sprite name into ImGui draw commands inside a given rectangle. DrawSprite tries the name
 * as an avatar, then gives an unknown one a tile, and only then goes through the icons. Icon
 * figures are written in unit-square coordinates, which Pen scales to the rectangle, so one figure
 * serves at different sizes and in different colours. Nothing is kept between calls; the looks and
 * the icon names are fixed tables. Later shapes cover earlier ones, so the order of the draw calls
 * is part of each picture.
 */
#include "client/window/sprite_art.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "content/content.h"

namespace vantrel::client::window {

namespace {

constexpr float kPi = 3.14159265f;

// The tint multiplies channel by channel, so white leaves a colour as it is and a tint alpha of
// 0.5 halves its opacity.
ImU32 U32(Color c, Color tint, float alpha = 1) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r * tint.r, c.g * tint.g, c.b * tint.b, std::clamp(c.a * tint.a * alpha, 0.0f, 1.0f)));
}

// One palette entry per hero: backdrop, skin, hair.
struct HeroLook {
    Color back, skin, hair;
    int hairStyle;  // 0 short, 1 long, 2 spiky, 3 bald with a band
};
// The row number is the avatar's number, and the same number picks the initial from
// content::kHeroNames, so both tables must keep the same order. The table's size is also the limit
// AvatarIndex checks.
const std::array<HeroLook, 12> kLooks = {{
    {{0.85f, 0.55f, 0.20f, 1}, {0.93f, 0.78f, 0.62f, 1}, {0.15f, 0.10f, 0.05f, 1}, 3},  // Monk
    {{0.75f, 0.25f, 0.45f, 1}, {0.80f, 0.60f, 0.45f, 1}, {0.10f, 0.05f, 0.05f, 1}, 1},  // Amara
    {{0.35f, 0.40f, 0.50f, 1}, {0.85f, 0.70f, 0.55f, 1}, {0.55f, 0.55f, 0.60f, 1}, 2},  // Iron Storm
    {{0.20f, 0.45f, 0.80f, 1}, {0.95f, 0.80f, 0.65f, 1}, {0.45f, 0.30f, 0.10f, 1}, 0},  // Ethan
    {{0.20f, 0.65f, 0.45f, 1}, {0.88f, 0.72f, 0.55f, 1}, {0.05f, 0.05f, 0.05f, 1}, 2},  // Ruyan
    {{0.60f, 0.45f, 0.30f, 1}, {0.90f, 0.75f, 0.60f, 1}, {0.75f, 0.55f, 0.20f, 1}, 0},  // Dustin
    {{0.45f, 0.70f, 0.25f, 1}, {0.70f, 0.50f, 0.35f, 1}, {0.10f, 0.08f, 0.05f, 1}, 3},  // Bob
    {{0.55f, 0.30f, 0.75f, 1}, {0.95f, 0.82f, 0.72f, 1}, {0.85f, 0.75f, 0.30f, 1}, 1},  // Evanna
    {{0.25f, 0.60f, 0.75f, 1}, {0.80f, 0.65f, 0.50f, 1}, {0.90f, 0.90f, 0.92f, 1}, 1},  // Eveyar
    {{0.80f, 0.20f, 0.20f, 1}, {0.90f, 0.75f, 0.65f, 1}, {0.20f, 0.70f, 0.30f, 1}, 2},  // Psycho
    {{0.30f, 0.30f, 0.35f, 1}, {0.75f, 0.55f, 0.40f, 1}, {0.60f, 0.10f, 0.10f, 1}, 0},  // Revanche
    {{0.90f, 0.45f, 0.60f, 1}, {0.92f, 0.78f, 0.66f, 1}, {0.35f, 0.15f, 0.05f, 1}, 1},  // Jaelyn
}};

// Three bytes of the name's hash become red, green and blue, each mapped to 0.35..0.85 so the tile
// is neither near black nor near white. A byte of 128 gives about 0.60. The same name keeps its
// colour throughout a run.
Color TileColour(const std::string& sprite) {
    std::size_t h = std::hash<std::string>{}(sprite);
    auto channel = [&](int shift) { return 0.35f + 0.5f * static_cast<float>((h >> shift) & 0xFF) / 255.0f; };
    return {channel(0), channel(8), channel(16), 1};
}

// Accepts "avatar_" and one or two digits whose value is a row of kLooks: "avatar_7" and
// "avatar_07" both give 7, "avatar_12" fails. `index` is written only on success.
bool AvatarIndex(const std::string& s, int& index) {
    if (s.rfind("avatar_", 0) != 0 || s.size() < 8 || s.size() > 9) return false;
    int v = 0;
    for (std::size_t i = 7; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (v >= static_cast<int>(kLooks.size())) return false;
    index = v;
    return true;
}

void Avatar(ImDrawList* dl, ImFont* font, int index, const ScreenRect& r, Color tint) {
    const HeroLook& look = kLooks[static_cast<std::size_t>(index)];
    // Sizes follow the shorter side and the figure sits at the centre, so a wide rectangle gets
    // more backdrop, not a stretched face. In 100 × 60, u is 60 and the head's radius 13.2.
    float u = std::min(r.w, r.h);
    ImVec2 c(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
    dl->AddRectFilled({r.x, r.y}, {r.x + r.w, r.y + r.h}, U32(look.back, tint), u * 0.18f);
    // Shoulders, then the head, then the hair over it.
    dl->PathArcTo({c.x, c.y + u * 0.56f}, u * 0.38f, kPi, 2 * kPi, 20);
    // Screen y grows downward, so the arc from pi to 2 pi is the upper half of a circle. Its top
    // lies 0.18 u below the centre, just where the head's circle ends.
    dl->PathFillConvex(U32(Color{look.back.r * 0.5f, look.back.g * 0.5f, look.back.b * 0.5f, 1}, tint));
    ImVec2 head(c.x, c.y - u * 0.04f);
    float hr = u * 0.22f;
    dl->AddCircleFilled(head, hr, U32(look.skin, tint), 24);
    ImU32 hair = U32(look.hair, tint);
    switch (look.hairStyle) {
        case 0:
            dl->PathArcTo(head, hr * 1.05f, kPi, 2 * kPi, 16);
            dl->PathFillConvex(hair);
            break;
        case 1:
            // The arc runs 18 degrees past the half circle on each side, so the hair comes lower
            // than in style 0; the two strips below then hang beside the face.
            dl->PathArcTo(head, hr * 1.1f, kPi * 0.9f, 2.1f * kPi, 16);
            dl->PathFillConvex(hair);
            dl->AddRectFilled({head.x - hr * 1.1f, head.y}, {head.x - hr * 0.7f, head.y + hr * 1.3f}, hair);
            dl->AddRectFilled({head.x + hr * 0.7f, head.y}, {head.x + hr * 1.1f, head.y + hr * 1.3f}, hair);
            break;
        case 2:
            // Five spikes stand 0.4 hr apart and are 0.5 hr wide at the base, so neighbours
            // overlap without gaps. The half circle after them joins them to the head.
            for (int i = -2; i <= 2; ++i) {
                float x = head.x + static_cast<float>(i) * hr * 0.4f;
                dl->AddTriangleFilled({x - hr * 0.25f, head.y - hr * 0.6f}, {x + hr * 0.25f, head.y - hr * 0.6f},
                                      {x, head.y - hr * 1.45f}, hair);
            }
            dl->PathArcTo(head, hr, kPi, 2 * kPi, 16);
            dl->PathFillConvex(hair);
            break;
        default:
            dl->AddRectFilled({head.x - hr, head.y - hr * 0.55f}, {head.x + hr, head.y - hr * 0.3f}, hair);
            break;
    }
    // Eyes.
    ImU32 eye = U32(Color{0.1f, 0.1f, 0.15f, 1}, tint);
    // The eyes must come after the hair, whose filled arcs reach down to the middle of the head or
    // lower and would cover them. The least radius of 1 pixel takes over when u is below about 41.
    dl->AddCircleFilled({head.x - hr * 0.38f, head.y + hr * 0.05f}, std::max(1.0f, hr * 0.11f), eye, 8);
    dl->AddCircleFilled({head.x + hr * 0.38f, head.y + hr * 0.05f}, std::max(1.0f, hr * 0.11f), eye, 8);
    // The hero's initial in the corner.
    if (font && u >= 24) {
        char initial[2] = {content::kHeroNames[static_cast<std::size_t>(index)][0], 0};
        // At the smallest size that gets a letter, u = 24, it is 7.2 pixels high. Without a font
        // the portrait is drawn with no letter.
        float px = u * 0.3f;
        dl->AddText(font, px, {r.x + u * 0.06f, r.y + r.h - px * 1.1f}, U32(Color{1, 1, 1, 0.9f}, tint), initial);
    }
}

// Icons are drawn in a unit square: (0,0) top-left to (1,1) bottom-right.
struct Pen {
    ImDrawList* dl;
    ScreenRect r;
    ImU32 ink, accent;
    // Positions stretch with each side of the rectangle, while S measures by the shorter one, so
    // dots stay round. In 200 × 100, P(0.5, 0.5) lies 100 right and 50 down, and S(0.1) is 10.
    ImVec2 P(float x, float y) const { return {r.x + x * r.w, r.y + y * r.h}; }
    float S(float v) const { return v * std::min(r.w, r.h); }
    void Line(float x0, float y0, float x1, float y1, float width, bool accentColour = false) const {
        // Strokes are at least a pixel wide, so thin lines do not fade out in small icons.
        dl->AddLine(P(x0, y0), P(x1, y1), accentColour ? accent : ink, std::max(1.0f, S(width)));
    }
    void Box(float x0, float y0, float x1, float y1, bool accentColour = false, float round = 0) const {
        dl->AddRectFilled(P(x0, y0), P(x1, y1), accentColour ? accent : ink, S(round));
    }
    void Dot(float x, float y, float radius, bool accentColour = false) const {
        dl->AddCircleFilled(P(x, y), S(radius), accentColour ? accent : ink, 16);
    }
    void Tri(float x0, float y0, float x1, float y1, float x2, float y2, bool accentColour = false) const {
        dl->AddTriangleFilled(P(x0, y0), P(x1, y1), P(x2, y2), accentColour ? accent : ink);
    }
};

void Fist(const Pen& p) {
    p.Box(0.25f, 0.3f, 0.75f, 0.7f, false, 0.1f);
    // Accent lines at x 0.375, 0.5 and 0.625 part the block into four fingers.
    for (int i = 1; i < 4; ++i) p.Line(0.25f + 0.125f * static_cast<float>(i), 0.3f, 0.25f + 0.125f * static_cast<float>(i), 0.45f, 0.03f, true);
    p.Box(0.2f, 0.45f, 0.32f, 0.62f, false, 0.05f);
}
void Boot(const Pen& p) {
    p.Box(0.35f, 0.15f, 0.55f, 0.65f, false, 0.04f);
    p.Box(0.35f, 0.55f, 0.8f, 0.78f, false, 0.08f);
}
void Sword(const Pen& p) {
    p.Line(0.25f, 0.8f, 0.75f, 0.2f, 0.08f);
    p.Line(0.2f, 0.55f, 0.45f, 0.8f, 0.06f, true);
    p.Dot(0.2f, 0.85f, 0.06f, true);
}
void Axe(const Pen& p) {
    p.Line(0.3f, 0.85f, 0.6f, 0.15f, 0.06f, true);
    p.Tri(0.52f, 0.18f, 0.85f, 0.25f, 0.65f, 0.55f);
}
void Hammer(const Pen& p) {
    p.Line(0.35f, 0.85f, 0.55f, 0.35f, 0.07f, true);
    p.Box(0.3f, 0.15f, 0.8f, 0.38f, false, 0.03f);
}
void Daggers(const Pen& p) {
    p.Line(0.22f, 0.78f, 0.62f, 0.22f, 0.05f);
    p.Line(0.78f, 0.78f, 0.38f, 0.22f, 0.05f);
    p.Dot(0.22f, 0.8f, 0.05f, true);
    p.Dot(0.78f, 0.8f, 0.05f, true);
}
void Gun(const Pen& p) {
    p.Box(0.18f, 0.3f, 0.82f, 0.45f, false, 0.03f);
    p.Box(0.25f, 0.45f, 0.42f, 0.78f, false, 0.03f);
    p.Dot(0.86f, 0.37f, 0.05f, true);
}
void Roll(const Pen& p) {
    // The ring is open on the right, from 0.2 pi to 1.8 pi clockwise on the screen. It ends near
    // (0.74, 0.32), where the triangle makes an arrowhead.
    p.dl->PathArcTo(p.P(0.5f, 0.5f), p.S(0.3f), 0.2f * kPi, 1.8f * kPi, 24);
    p.dl->PathStroke(p.ink, 0, std::max(1.5f, p.S(0.08f)));
    p.Tri(0.72f, 0.28f, 0.9f, 0.48f, 0.66f, 0.52f);
}

}  // namespace

// This list and the branches of DrawSprite must be changed together: an icon missing here is drawn
// as a tile even if it has a branch, and one without a branch draws nothing.
bool IsKnownSprite(const std::string& s) {
    int i = 0;
    if (AvatarIndex(s, i)) return true;
    static const char* kIcons[] = {"icon_fist", "icon_fist_gun", "icon_fist_bare", "icon_kick", "icon_kick_gun",
                                   "icon_ult_sword", "icon_ult_axe", "icon_ult_hammer", "icon_ult_daggers", "icon_ult_gun",
                                   "icon_roll", "icon_roll_daggers", "icon_roll_hammer", "icon_roll_axe", "icon_roll_sword",
                                   "icon_jump", "icon_fire", "icon_power", "icon_switch", "icon_voice_on", "icon_voice_off"};
    for (const char* k : kIcons)
        if (s == k) return true;
    return false;
}

void DrawSprite(ImDrawList* dl, ImFont* font, const std::string& s, const ScreenRect& r, Color tint) {
    int avatar = 0;
    if (AvatarIndex(s, avatar)) {
        Avatar(dl, font, avatar, r, tint);
        return;
    }
    // This check comes before the icon branches, so the prefix test for "icon_roll" below meets
    // only the roll names in the list.
    if (!IsKnownSprite(s)) {
        dl->AddRectFilled({r.x, r.y}, {r.x + r.w, r.y + r.h}, U32(TileColour(s), tint));
        return;
    }
    Pen p{dl, r, U32(Color{0.95f, 0.95f, 0.98f, 1}, tint), U32(Color{1, 0.75f, 0.25f, 1}, tint)};
    auto is = [&](const char* name) { return s == name; };
    if (is("icon_fist")) Fist(p);
    else if (is("icon_fist_gun")) { Fist(p); p.Dot(0.8f, 0.25f, 0.1f, true); }
    else if (is("icon_fist_bare")) { Fist(p); p.Line(0.2f, 0.2f, 0.8f, 0.2f, 0.04f, true); }
    else if (is("icon_kick")) Boot(p);
    else if (is("icon_kick_gun")) { Boot(p); p.Dot(0.8f, 0.25f, 0.1f, true); }
    else if (is("icon_ult_sword")) Sword(p);
    else if (is("icon_ult_axe")) Axe(p);
    else if (is("icon_ult_hammer")) Hammer(p);
    else if (is("icon_ult_daggers")) Daggers(p);
    else if (is("icon_ult_gun")) Gun(p);
    else if (s.rfind("icon_roll", 0) == 0) {
        // A plain "icon_roll" matches none of the weapons below and stays an empty ring.
        Roll(p);
        // The weapon held shows as a small mark inside the roll.
        ScreenRect inner{r.x + r.w * 0.3f, r.y + r.h * 0.3f, r.w * 0.4f, r.h * 0.4f};
        // Ink and accent change places, so the weapon stands out from the ring. In a 100-pixel
        // icon it fills the 40-pixel square that starts at 30.
        Pen q{dl, inner, p.accent, p.ink};
        if (is("icon_roll_sword")) Sword(q);
        else if (is("icon_roll_axe")) Axe(q);
        else if (is("icon_roll_hammer")) Hammer(q);
        else if (is("icon_roll_daggers")) Daggers(q);
    } else if (is("icon_jump")) {
        p.Tri(0.5f, 0.15f, 0.8f, 0.5f, 0.2f, 0.5f);
        p.Box(0.4f, 0.5f, 0.6f, 0.85f);
    } else if (is("icon_fire")) {
        p.Tri(0.5f, 0.1f, 0.78f, 0.62f, 0.22f, 0.62f, true);
        p.Dot(0.5f, 0.64f, 0.25f, true);
        // Drawn last, so the light core shows on top of the accent flame.
        p.Dot(0.5f, 0.68f, 0.12f);
    } else if (is("icon_power")) {
        // Two thin triangles overlap near the middle to make a lightning bolt.
        p.Tri(0.6f, 0.1f, 0.3f, 0.55f, 0.55f, 0.5f, true);
        p.Tri(0.45f, 0.5f, 0.7f, 0.45f, 0.4f, 0.9f, true);
    } else if (is("icon_switch")) {
        // Two arrows, the upper pointing right and the lower left.
        p.Line(0.2f, 0.35f, 0.75f, 0.35f, 0.07f);
        p.Tri(0.72f, 0.22f, 0.88f, 0.35f, 0.72f, 0.48f);
        p.Line(0.8f, 0.65f, 0.25f, 0.65f, 0.07f);
        p.Tri(0.28f, 0.52f, 0.12f, 0.65f, 0.28f, 0.78f);
    } else if (is("icon_voice_on") || is("icon_voice_off")) {
        bool on = is("icon_voice_on");
        // The microphone has its own pen: green when on, grey when off. The red accent is used
        // only by the stroke across it.
        Pen m{dl, r, U32(on ? Color{0.3f, 0.9f, 0.45f, 1} : Color{0.7f, 0.7f, 0.75f, 1}, tint), U32(Color{0.9f, 0.2f, 0.2f, 1}, tint)};
        m.Box(0.38f, 0.15f, 0.62f, 0.58f, false, 0.12f);
        // From 0 to pi is the lower half on the screen: a cradle under the microphone. Its lowest
        // point is y 0.45 + 0.22 = 0.67 in a square icon, where the stem starts.
        dl->PathArcTo(m.P(0.5f, 0.45f), m.S(0.22f), 0, kPi, 16);
        dl->PathStroke(m.ink, 0, std::max(1.5f, m.S(0.05f)));
        m.Line(0.5f, 0.67f, 0.5f, 0.82f, 0.05f);
        m.Line(0.35f, 0.84f, 0.65f, 0.84f, 0.05f);
        if (!on) m.Line(0.2f, 0.85f, 0.8f, 0.15f, 0.08f, true);
    }
}

}  // namespace vantrel::client::window
