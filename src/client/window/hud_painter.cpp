/*
 * Turns a finished HudLayout into ImGui draw commands, choosing fonts, colours and text sizes on
 * the way. LoadFonts fills the size table that FontFor searches for each text. Paint empties the
 * list of painted texts and hands over to PaintInto, which draws the nodes into the background
 * list. PaintOverlay and PaintAdvert draw into the foreground list, so help lines and adverts lie
 * above the HUD. PaintInto and PaintAdvert both append to the painted texts, so Paint has to come
 * first in a frame for the list to describe that frame alone.
 */
#include "client/window/hud_painter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <filesystem>
#include <functional>
#include <string>

#include "client/window/hud_layout.h"
#include "client/window/input_mapper.h"
#include "client/window/sprite_art.h"
#include "engine/game_object.h"
#include "engine/text_markup.h"
#include "engine/world.h"
#include "match/mobile_game_manager.h"
#include "platform/adverts.h"

namespace vantrel::client::window {

namespace {

// Tried in this order; the first file that yields a font ends the search.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
// Kept ascending, because FontFor takes the first size that is large enough and treats the last
// one as the largest.
constexpr float kBakedSizes[] = {14, 20, 28, 40, 56};

// alphaScale fades a colour without changing its hue: alpha 0.8 with a scale of 0.4 gives 0.32.
ImU32 ToU32(Color c, float alphaScale = 1) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alphaScale, 0.0f, 1.0f)));
}

ImVec2 Min(const ScreenRect& r) { return {r.x, r.y}; }
ImVec2 Max(const ScreenRect& r) { return {r.x + r.w, r.y + r.h}; }

// Null when there is no object of that name; PaintOverlay then takes it that no match is running.
game::MobileGameManager* Manager(World& world) {
    GameObject* g = world.Find("GameManager");
    return g ? g->GetComponent<game::MobileGameManager>() : nullptr;
}

/// Draws coloured runs one after another from `at`, as AddText lays out one text: a line feed
/// goes back to the left edge one line lower. Runs without a colour of their own take `base`.
void DrawSpans(ImDrawList* dl, ImFont* font, float px, ImVec2 at, const std::vector<TextSpan>& spans, Color base) {
    float x = at.x, y = at.y;
    for (const TextSpan& span : spans) {
        Color c = span.colour.value_or(base);
        c.a *= base.a;
        std::string_view rest = span.text;
        while (true) {
            const std::size_t feed = rest.find('\n');
            // The piece is copied into a string because AddText needs a terminated text, which a
            // slice of a string_view is not. Without a line feed the slice is the whole rest.
            const std::string piece(rest.substr(0, feed));
            if (!piece.empty()) {
                dl->AddText(font, px, ImVec2(x, y), ToU32(c), piece.c_str());
                // The next run starts where this one ends, so runs of different colours join up as
                // one line.
                x += font->CalcTextSizeA(px, 1e9f, 0, piece.c_str()).x;
            }
            if (feed == std::string_view::npos) break;
            x = at.x;
            // One line is as high as the font size, the same step AddText uses, so the coloured
            // text falls exactly on its shadow.
            y += px;
            rest.remove_prefix(feed + 1);
        }
    }
}

}  // namespace

// Alpha 0.8 over alpha 0.55 covers 0.8 + 0.55 * 0.2 = 0.91. A channel of 0.85 over 0.05 becomes
// (0.85 * 0.8 + 0.05 * 0.55 * 0.2) / 0.91, about 0.75. The division by the joint alpha is needed
// because the window multiplies by alpha again when it blends.
Color LaidOver(Color under, Color over) {
    float ua = std::clamp(under.a, 0.0f, 1.0f), oa = std::clamp(over.a, 0.0f, 1.0f);
    float a = oa + ua * (1 - oa);
    // Two fully clear colours would divide by zero below.
    if (a <= 0) return Color{0, 0, 0, 0};
    auto mix = [&](float u, float o) { return (o * oa + u * ua * (1 - oa)) / a; };
    return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b), a};
}

void HudPainter::LoadFonts() {
    ImGuiIO& io = ImGui::GetIO();
    // Entries from an earlier call may point into another context's atlas, so the table starts
    // anew.
    fonts_.clear();
    for (const char* file : kFontFiles) {
        std::error_code ec;
        // The error_code form reports a failed lookup as a missing file instead of throwing.
        if (!std::filesystem::exists(file, ec)) continue;
        for (float size : kBakedSizes)
            if (ImFont* f = io.Fonts->AddFontFromFileTTF(file, size)) fonts_.push_back({size, f});
        // The sizes come from a single file, so the typeface does not change between small and
        // large texts.
        if (!fonts_.empty()) break;
    }
    // The table holds at least this entry after loading, which is what FontFor falls back on.
    if (fonts_.empty()) fonts_.push_back({13, io.Fonts->AddFontDefault()});
}

// Picks the smallest baked size that is not below the wanted one, since shrinking glyphs looks
// sharper than enlarging them: 18 pixels use the 20 font, 28 uses 28, and 60 enlarges the 56 font.
ImFont* HudPainter::FontFor(float pixels) const {
    if (fonts_.empty()) return ImGui::GetFont();
    for (const auto& [size, font] : fonts_)
        if (size >= pixels) return font;
    return fonts_.back().second;
}

// The painted texts are cleared here and not in PaintInto, so a direct call of PaintInto adds to
// the list. A caller that wants the frame's list back afterwards uses RestorePainted.
void HudPainter::Paint(const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons) {
    painted_.clear();
    PaintInto(ImGui::GetBackgroundDrawList(), layout, heldButtons);
}

// Nodes are drawn in layout order, so a later node covers an earlier one.
void HudPainter::PaintInto(ImDrawList* dl, const HudLayout& layout, const std::vector<std::uint64_t>& heldButtons) {
    float s = layout.scale();
    // Centres a text in its box and shrinks or cuts it when it is too wide. With markup off, tags
    // are shown letter for letter.
    auto drawText = [&](const std::string& raw, float px, const ScreenRect& r, Color colour, bool markup = true) {
        if (raw.empty() || px <= 0) return;
        // Colour tags are drawn as colours, never as text; everything is measured without them.
        const bool marked = markup && HasColourMarkup(raw);
        const std::string text = marked ? PlainText(raw) : raw;
        // The full text and the node's whole box are noted, even when the text is shrunk or cut
        // below.
        painted_.push_back({text, r});
        ImFont* font = FontFor(px);
        ImVec2 size = font->CalcTextSizeA(px, 1e9f, 0, text.c_str());
        // A text never leaves its box: a long one is drawn smaller, down to two thirds.
        if (size.x > r.w && r.w > 0) {
            // Text 120 wide at 30 pixels goes to 25 in a box of 100. Text 200 wide would need 15,
            // but stops at 19.8. The font is looked up again because a smaller baked size may now
            // fit better.
            px = std::max(px * r.w / size.x, px * 0.66f);
            font = FontFor(px);
            size = font->CalcTextSizeA(px, 1e9f, 0, text.c_str());
        }
        if (size.x > r.w && r.w > 0) {
            // Still too long: keep its end (a file name, the last words) behind an ellipsis.
            std::string cut = text;
            while (cut.size() > 1 && font->CalcTextSizeA(px, 1e9f, 0, ("..." + cut).c_str()).x > r.w) cut.erase(0, 1);
            // The cut is made in the plain text, where the places of the tags are lost, so a
            // shortened text takes the one base colour.
            std::string shown = "..." + cut;
            size = font->CalcTextSizeA(px, 1e9f, 0, shown.c_str());
            ImVec2 at(r.x + (r.w - size.x) * 0.5f, r.y + (r.h - size.y) * 0.5f);
            dl->AddText(font, px, at, ToU32(colour), shown.c_str());
            return;
        }
        ImVec2 at(r.x + (r.w - size.x) * 0.5f, r.y + (r.h - size.y) * 0.5f);
        // A soft shadow keeps light text readable over a bright arena.
        float off = std::max(1.0f, px / 16);
        // The shadow goes first so that the text lies on it, and it takes the text's alpha so that
        // both fade together.
        dl->AddText(font, px, ImVec2(at.x + off, at.y + off), ToU32(Color{0, 0, 0, 0.7f}, colour.a), text.c_str());
        if (marked)
            DrawSpans(dl, font, px, at, ColourSpans(raw), colour);
        else
            dl->AddText(font, px, at, ToU32(colour), text.c_str());
    };

    // Button, joystick and plain image exclude one another; toggle, input field and text are drawn
    // on top of whichever came first. This is how a button gets its label.
    for (const HudNode& n : layout.nodes()) {
        const ScreenRect& r = n.rect;
        if (n.button) {
            bool held = std::find(heldButtons.begin(), heldButtons.end(), n.objectId) != heldButtons.end();
            Color face = n.image ? n.image->color : Color{0.85f, 0.85f, 0.9f, 0.8f};
            // A button that can't be pressed keeps 0.4 of its alpha in face, backing, outline and
            // sprite alike.
            float dim = n.button->interactable ? 1.0f : 0.4f;
            float rounding = std::min(r.w, r.h) * 0.28f;
            // The face over a dark backing, so a pale face still shows over a bright arena.
            Color fill = held ? Color{1, 0.85f, 0.3f, 0.85f} : face;
            Color back{0.05f, 0.06f, 0.1f, 0.55f * dim};
            fill.a *= dim;
            dl->AddRectFilled(Min(r), Max(r), ToU32(LaidOver(back, fill)), rounding);
            dl->AddRect(Min(r), Max(r), ToU32(Color{1, 1, 1, held ? 1.0f : 0.7f}, dim), rounding, 0, std::max(1.5f, 2 * s));
            if (n.image && !n.image->sprite.empty()) {
                // Leaves 12 percent free on each side: a button of 100 by 100 gets a sprite of 76
                // by 76. The sprite gets a white tint, because the image's colour has already gone
                // into the face.
                float inset = std::min(r.w, r.h) * 0.12f;
                DrawSprite(dl, FontFor(std::min(r.w, r.h) * 0.3f), n.image->sprite,
                           {r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset}, Color{1, 1, 1, dim});
            }
        } else if (n.joystick) {
            Vec2 c = r.Center();
            float radius = std::min(r.w, r.h) * 0.5f;
            Color ring = n.image ? n.image->color : Color{1, 1, 1, 0.2f};
            dl->AddCircleFilled({c.x, c.y}, radius, ToU32(LaidOver(Color{0.05f, 0.06f, 0.1f, 0.35f}, ring)), 48);
            dl->AddCircle({c.x, c.y}, radius, ToU32(Color{1, 1, 1, 0.6f}), 48, std::max(2.0f, 3 * s));
            float knob = radius * 0.38f;
            Vec2 d = n.joystick->Direction();
            // With a radius of 100 the knob's is 38, so a direction of length 1 moves it by 62 and
            // its rim just touches the ring. The y part is subtracted because the stick counts
            // upwards and the screen downwards.
            ImVec2 kc(c.x + d.x * (radius - knob), c.y - d.y * (radius - knob));
            dl->AddCircleFilled(kc, knob, ToU32(Color{1, 1, 1, 0.75f}), 32);
            dl->AddCircle(kc, knob, ToU32(Color{0.1f, 0.1f, 0.15f, 0.6f}), 32, 2);
        } else if (n.image && !n.canvas) {
            if (!n.image->sprite.empty()) {
                DrawSprite(dl, FontFor(std::min(r.w, r.h) * 0.3f), n.image->sprite, r, n.image->color);
            } else {
                // An amount of 0.25 paints the left 50 pixels of a bar 200 wide.
                float fill = n.image->fillAmount();
                if (fill > 0) dl->AddRectFilled(Min(r), {r.x + r.w * fill, r.y + r.h}, ToU32(n.image->color));
            }
        }
        if (n.toggle) {
            // In a rect of 100 by 40 the box is 32 pixels wide and starts 4 pixels below the top,
            // close to the left edge.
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
            // A password is replaced by stars before drawText sees it, so the list of painted
            // texts holds the stars too. An empty field without focus gives an empty string, which
            // drawText drops.
            const std::string& t = n.inputField->text;
            // What is being typed shows as typed.
            drawText((n.inputField->isPassword ? std::string(t.size(), '*') : t) + (focused ? "|" : ""), 18 * s, r,
                     Color::White(), false);
        }
        // Font sizes are in layout units and grow with the HUD's scale, like the rects.
        if (n.text) drawText(n.text->text, static_cast<float>(n.text->fontSize) * s, r, n.text->color);
    }
}

void HudPainter::PaintOverlay(World& world, const HudLayout& layout) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    float s = layout.scale();
    // Builds a padded box around a centre point from the measured text. Banners are not added to
    // the painted texts.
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
    // The keys belong to the play: not over a panel.
    bool playing = !gm || !gm->hud.playLayer || gm->hud.playLayer->activeInHierarchy();
    // Reset on each call, and set only by the key help; the main menu's hint leaves it false.
    helpShown_ = false;
    if (showHelp && !gm && world.Find("MainMenu")) {
        banner("Click a button to open its panel, click a field to type   Esc: close the window", 12 * s, w * 0.5f,
               h - 12 * s, Color{0, 0, 0, 0.5f});
    } else if (showHelp && playing) {
        helpShown_ = true;
        ScreenRect r = HelpLineRect(layout);
        Vec2 c = r.Center();
        banner(KeyHelpText(), 12 * s, c.x, c.y, Color{0, 0, 0, 0.5f});
    }
    if (!gm) return;
    // The hint hangs below the panel's rect, so the panel must be active and also have a node in
    // this layout.
    if (gm->QuitPanel && gm->QuitPanel->activeInHierarchy())
        if (const HudNode* n = layout.Find(gm->QuitPanel)) {
            Vec2 c = n->rect.Center();
            banner("Enter: leave     Esc: stay", 13 * s, c.x, n->rect.y + n->rect.h + 16 * s, Color{0.2f, 0.2f, 0.3f, 0.8f});
        }
    (void)w;
    (void)h;
}

// At scale 1 and a width of 1280 the button spans x 1090 to 1256, leaving 24 pixels to the right
// edge, as many as above it.
ScreenRect AdvertCloseRect(const HudLayout& layout) {
    float s = layout.scale();
    return {layout.width() - 190 * s, 24 * s, 166 * s, 56 * s};
}

void HudPainter::PaintAdvert(World& world, const HudLayout& layout) {
    auto* ads = world.Service<platform::AdvertService>();
    // A World without an advert service is treated like one with no advert showing.
    std::optional<platform::AdOnScreen> ad = ads ? ads->OnScreen() : std::nullopt;
    if (!ad) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    float s = layout.scale(), w = layout.width(), h = layout.height();
    // Notes the measured box of the text itself, not a surrounding rect as PaintInto does, and
    // does not shrink long texts.
    auto text = [&](const std::string& t, float px, float cx, float cy, Color c) {
        ImFont* font = FontFor(px);
        ImVec2 size = font->CalcTextSizeA(px, 1e9f, 0, t.c_str());
        ImVec2 at(cx - size.x * 0.5f, cy - size.y * 0.5f);
        dl->AddText(font, px, at, ToU32(c), t.c_str());
        painted_.push_back({t, {at.x, at.y, size.x, size.y}});
    };
    bool rewarded = ad->format == platform::AdFormat::Rewarded;
    // The advert's own picture: a deep backdrop with a bright band that moves while it plays.
    dl->AddRectFilledMultiColor({0, 0}, {w, h}, ToU32(Color{0.1f, 0.05f, 0.3f, 1}), ToU32(Color{0.35f, 0.05f, 0.25f, 1}),
                                ToU32(Color{0.05f, 0.2f, 0.35f, 1}), ToU32(Color{0.02f, 0.02f, 0.1f, 1}));
    // One sweep takes four seconds and then starts again: at 6 seconds the value is 0.5, which
    // puts the band at half the height.
    float band = std::fmod(ad->shownSeconds * 0.25f, 1.0f);
    dl->AddRectFilled({0, h * (0.3f + 0.4f * band)}, {w, h * (0.3f + 0.4f * band) + 6 * s}, ToU32(Color{1, 0.8f, 0.3f, 0.5f}));
    text(rewarded ? "Rewarded video" : "Advert", 18 * s, w * 0.5f, h * 0.16f, Color{1, 1, 1, 0.7f});
    text(ad->title, 34 * s, w * 0.5f, h * 0.42f, Color::White());
    // Never below zero, and rounded up where it is shown: with 2.1 seconds left the text says 3.
    float left = std::max(0.0f, ad->lengthSeconds - ad->shownSeconds);
    if (rewarded) {
        ScreenRect bar{w * 0.25f, h * 0.62f, w * 0.5f, 16 * s};
        // An advert without a length shows a full bar instead of dividing by zero.
        float fill = ad->lengthSeconds > 0 ? std::clamp(ad->shownSeconds / ad->lengthSeconds, 0.0f, 1.0f) : 1;
        dl->AddRectFilled(Min(bar), Max(bar), ToU32(Color{0, 0, 0, 0.6f}), 8 * s);
        dl->AddRectFilled(Min(bar), {bar.x + bar.w * fill, bar.y + bar.h}, ToU32(Color{0.3f, 0.85f, 0.4f, 1}), 8 * s);
        text(ad->rewardEarned ? "Reward earned!" : "Reward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s",
             22 * s, w * 0.5f, h * 0.7f, Color::White());
    }
    // Needed in both cases below, as the countdown stands where the button will appear.
    ScreenRect close = AdvertCloseRect(layout);
    if (ad->canClose) {
        dl->AddRectFilled(Min(close), Max(close), ToU32(Color{0, 0, 0, 0.7f}), 10 * s);
        dl->AddRect(Min(close), Max(close), ToU32(Color{1, 1, 1, 0.9f}), 10 * s, 0, 2 * s);
        // Only a rewarded advert closed before its reward is earned costs the player something, so
        // only then does the label say so.
        text(rewarded && !ad->rewardEarned ? "Skip (no reward)" : "Close  X", 17 * s, close.Center().x, close.Center().y,
             Color::White());
    } else {
        text("Close in " + std::to_string(static_cast<int>(std::ceil(left))), 17 * s, close.Center().x, close.Center().y,
             Color{1, 1, 1, 0.75f});
    }
}

ScreenRect HelpLineRect(const HudLayout& layout) {
    // Bottom centre above the health and recharge bars, between the stick and the touch buttons.
    float s = layout.scale();
    // On a screen of 1280 by 720 at scale 1 this is x 390 to 890 and y 638 to 674.
    return {layout.width() * 0.5f - 250 * s, layout.height() - 82 * s, 500 * s, 36 * s};
}

}  // namespace vantrel::client::window
