#pragma once
// The colour markup of the text views: a run of text between <color=VALUE> and </color> is drawn
// in that colour. VALUE is #RRGGBB, #RRGGBBAA or a colour name (black, blue, cyan, green, grey,
// magenta, orange, red, white, yellow). Spans nest; a closing tag ends the innermost one.
// Anything that is not a well-formed tag (an unknown colour, a stray "</color>", a "<" that
// starts no tag) is ordinary text and kept as typed, so a chat line can say "<3" or "<color=x>".
// An opening tag left unclosed colours the text up to the end.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui.h"

namespace vantrel {

struct TextSpan {
    std::string text;
    /// The span's colour; nullopt: the view's own colour.
    std::optional<Color> colour;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

/// The text split into runs of one colour each, in order; adjacent runs of the same colour are
/// joined. Empty text gives no spans.
std::vector<TextSpan> ColourSpans(std::string_view text);

/// The text as it is drawn, without its colour tags.
std::string PlainText(std::string_view text);

/// True when the text holds at least one colour tag that ColourSpans takes as markup.
bool HasColourMarkup(std::string_view text);

/// A colour value of a tag (#RRGGBB, #RRGGBBAA or a name); nullopt when it is none.
std::optional<Color> ParseMarkupColour(std::string_view value);

}  // namespace vantrel
