/*
 * Checks how colour tags in a text are split into runs, stripped for plain display, and parsed
 * into colour values. The three share one rule: a tag counts as markup if its colour can be
 * parsed, and otherwise its characters stay in the text. The span cases sit in a table, so a new
 * case needs one more row.
 */
#include "engine/text_markup.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Built with the same division by 255 that a parsed #E07B00 must give, because the colours are
// compared with ==.
const Color kOrange{0xE0 / 255.0f, 0x7B / 255.0f, 0, 1};

// One row of the table: the reason shown on failure, the input, and the expected runs, where
// nullopt means a run without a colour.
struct SpanCase {
    const char* what;
    std::string text;
    std::vector<TextSpan> spans;
};

TEST(TextMarkup, SplitsTextIntoColourRuns) {
    // The dereference relies on green being a known name, since an empty optional may not be read.
    const Color green = *ParseMarkupColour("green");
    const std::vector<SpanCase> cases = {
        {"plain text is one uncoloured run", "hello", {{"hello", std::nullopt}}},
        {"empty text has no runs", "", {}},
        {"a coloured word between plain ones", "a <color=#E07B00>b</color> c",
         {{"a ", std::nullopt}, {"b", kOrange}, {" c", std::nullopt}}},
        {"named colours and tabs", "\t<color=green><x></color>", {{"\t", std::nullopt}, {"<x>", green}}},
        {"nested spans fall back to the outer colour", "<color=green>a<color=#E07B00>b</color>c</color>",
         {{"a", green}, {"b", kOrange}, {"c", green}}},
        {"an unclosed tag colours to the end", "<color=green>rest", {{"rest", green}}},
        {"an unknown colour is text", "<color=nope>x</color>", {{"<color=nope>x</color>", std::nullopt}}},
        {"a malformed hex value is text", "<color=#12345>x", {{"<color=#12345>x", std::nullopt}}},
        {"a stray closing tag is text", "a</color>b", {{"a</color>b", std::nullopt}}},
        {"a tag with no end is text", "<color=green", {{"<color=green", std::nullopt}}},
        {"a lone < is text", "I <3 this", {{"I <3 this", std::nullopt}}},
        {"empty runs between tags vanish", "<color=green></color>x", {{"x", std::nullopt}}},
        {"runs of one colour are joined", "<color=green>a</color><color=green>b</color>", {{"ab", green}}},
    };
    for (const SpanCase& c : cases) EXPECT_EQ(ColourSpans(c.text), c.spans) << c.what;
}

TEST(TextMarkup, PlainTextDropsOnlyTheTagsItDraws) {
    // The tag named channelname is no colour tag, so it survives even inside a coloured span.
    EXPECT_EQ(PlainText("\t<color=#E07B00>\\join</color> <color=green><channelname></color>"), "\t\\join <channelname>");
    EXPECT_EQ(PlainText("<color=nope>x</color>"), "<color=nope>x</color>");
    EXPECT_TRUE(HasColourMarkup("a <color=red>b</color>"));
    // Finding the characters of an opening tag is not enough, the colour must be known too.
    EXPECT_FALSE(HasColourMarkup("a <color=nope>b</color>"));
    EXPECT_FALSE(HasColourMarkup("plain"));
}

TEST(TextMarkup, ColourValues) {
    EXPECT_EQ(ParseMarkupColour("#E07B00"), kOrange);
    // Eight digits carry alpha last: 80 hex is 128, so alpha is 128/255. With six digits alpha is
    // 1.
    EXPECT_EQ(ParseMarkupColour("#ff000080"), (Color{1, 0, 0, 128 / 255.0f}));
    EXPECT_EQ(ParseMarkupColour("#e07b00"), kOrange);
    // Names are case sensitive, a trailing space is not trimmed, and digit counts such as 0, 2 and
    // 7 are refused.
    for (const char* bad : {"", "#", "#12", "#GG0000", "#1234567", "Green", "#E07B00 "})
        EXPECT_FALSE(ParseMarkupColour(bad).has_value()) << bad;
}

}  // namespace
}  // namespace vantrel
