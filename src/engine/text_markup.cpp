/*
 * Splits marked-up text into coloured runs. Walk is the one scanner: it keeps a stack of open
 * colours, hands each run of text with its colour to one callback and reports each recognised tag
 * to the other. ColourSpans, PlainText and HasColourMarkup all go through it with different
 * callbacks, so they agree on what counts as a tag.
 */
#include "engine/text_markup.h"

#include <array>
#include <utility>

namespace vantrel {

namespace {

constexpr std::string_view kOpen = "<color=";
constexpr std::string_view kClose = "</color>";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Named {
    std::string_view name;
    Color colour;
};
// ParseMarkupColour compares these exactly, so "Red" is no colour and its tag stays text.
constexpr std::array<Named, 11> kNames = {{
    {"black", {0, 0, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"cyan", {0, 1, 1, 1}},
    {"green", {0.3f, 0.85f, 0.3f, 1}},  // light enough to read on the dark chat panel
    {"grey", {0.5f, 0.5f, 0.5f, 1}},
    {"gray", {0.5f, 0.5f, 0.5f, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"orange", {1, 0.65f, 0, 1}},
    {"red", {1, 0, 0, 1}},
    {"white", {1, 1, 1, 1}},
    {"yellow", {1, 0.92f, 0.016f, 1}},
}};

// Drops the empty runs that Walk hands over between adjacent tags, and extends the last span when
// the colour is the same: "<color=red>a</color><color=red>b</color>" gives one span, "ab".
void Append(std::vector<TextSpan>& spans, std::string_view text, const std::optional<Color>& colour) {
    if (text.empty()) return;
    if (!spans.empty() && spans.back().colour == colour) {
        spans.back().text.append(text);
        return;
    }
    spans.push_back({std::string(text), colour});
}

/// The colour of an opening tag at `at` and the tag's length; nullopt when none starts there.
std::optional<std::pair<Color, std::size_t>> OpeningTag(std::string_view text, std::size_t at) {
    if (text.substr(at, kOpen.size()) != kOpen) return std::nullopt;
    const std::size_t valueStart = at + kOpen.size();
    const std::size_t end = text.find('>', valueStart);
    if (end == std::string_view::npos) return std::nullopt;
    auto colour = ParseMarkupColour(text.substr(valueStart, end - valueStart));
    if (!colour) return std::nullopt;
    // Counted from the '<' through the '>': "<color=red>" is 7 + 3 + 1 = 11.
    return std::make_pair(*colour, end + 1 - at);
}

// "a<color=red>b</color>c" yields "a" without a colour, "b" in red and "c" without a colour.
template <class OnText, class OnTag>
void Walk(std::string_view text, OnText onText, OnTag onTag) {
    std::vector<Color> open;
    std::size_t runStart = 0;
    std::size_t i = 0;
    auto current = [&]() -> std::optional<Color> {
        if (open.empty()) return std::nullopt;
        return open.back();
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (auto tag = OpeningTag(text, i)) {
            // The run before the tag still has the colour in force, so it is handed over before
            // the stack changes.
            onText(text.substr(runStart, i - runStart), current());
            onTag();
            open.push_back(tag->first);
            i += tag->second;
            runStart = i;
        } else if (!open.empty() && text.substr(i, kClose.size()) == kClose) {
            onText(text.substr(runStart, i - runStart), current());
            onTag();
            open.pop_back();
            i += kClose.size();
            runStart = i;
        } else {
            // runStart stays put, so this '<' remains part of the current run.
            ++i;
        }
    }
    onText(text.substr(runStart), current());
}

}  // namespace

// "#FF8000" gives red 255/255, green 128/255 and blue 0; with six digits the loop never reaches
// alpha, which keeps its preset 1.
std::optional<Color> ParseMarkupColour(std::string_view value) {
    if (!value.empty() && value[0] == '#') {
        const std::string_view hex = value.substr(1);
        if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
        std::array<float, 4> c{0, 0, 0, 1};
        for (std::size_t k = 0; k < hex.size() / 2; ++k) {
            int hi = HexDigit(hex[2 * k]), lo = HexDigit(hex[2 * k + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        return Color{c[0], c[1], c[2], c[3]};
    }
    for (const Named& n : kNames)
        if (n.name == value) return n.colour;
    return std::nullopt;
}

std::vector<TextSpan> ColourSpans(std::string_view text) {
    std::vector<TextSpan> spans;
    Walk(
        text, [&](std::string_view run, const std::optional<Color>& colour) { Append(spans, run, colour); }, [] {});
    return spans;
}

std::string PlainText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Walk(
        text, [&](std::string_view run, const std::optional<Color>&) { out.append(run); }, [] {});
    return out;
}

bool HasColourMarkup(std::string_view text) {
    // Enough to rule markup out, since a closing tag counts only while a colour is open.
    if (text.find(kOpen) == std::string_view::npos) return false;
    bool found = false;
    Walk(
        text, [](std::string_view, const std::optional<Color>&) {}, [&] { found = true; });
    return found;
}

}  // namespace vantrel
