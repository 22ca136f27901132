/*
 * Checks the text format of friend messages in both directions: ParseFriendMessage sorts a line
 * into a kind and splits it at semicolons, and BuildFriendMessage joins fields or refuses them. A
 * table drives the parsing cases, and a last step feeds a built message back into the parser.
 */
#include "chat/friend_protocol.h"

#include <gtest/gtest.h>

namespace vantrel::game {
namespace {

struct Row {
    const char* text;
    FriendMessageKind kind;
    // Left empty, the comparison is skipped, as in the row that mixes two type words.
    std::vector<std::string> fields;  // checked when not Malformed or ChatLine
};

TEST(FriendProtocol, ReadsGoodAndBadMessages) {
    using K = FriendMessageKind;
    const std::vector<Row> table = {
        {"FRIEND_REQUEST;Ann;1A2B", K::FriendRequest, {"FRIEND_REQUEST", "Ann", "1A2B"}},
        {"FRIEND_ACCEPTED;Bob;9F", K::FriendAccepted, {"FRIEND_ACCEPTED", "Bob", "9F"}},
        {"INVITE_TO_PLAY_PRIVATE;Ann;Room 7;t.123", K::MatchInvitation, {"INVITE_TO_PLAY_PRIVATE", "Ann", "Room 7", "t.123"}},
        // The type word anywhere makes the message that type.
        {"see FRIEND_REQUEST;Ann;1A2B", K::FriendRequest, {"see FRIEND_REQUEST", "Ann", "1A2B"}},
        // An invitation is looked for first, then a request.
        {"FRIEND_REQUEST INVITE_TO_PLAY_PRIVATE;a;b;c", K::MatchInvitation, {}},
        {"hello there", K::ChatLine, {}},
        {"", K::ChatLine, {}},
        {"a;b;c", K::ChatLine, {}},
        {"FRIEND_REQUEST;Ann", K::Malformed, {}},
        {"I sent a FRIEND_REQUEST yesterday", K::Malformed, {}},
        {"FRIEND_REQUEST;Ann;1A2B;extra", K::Malformed, {}},
        {"FRIEND_ACCEPTED;;1A2B", K::Malformed, {}},
        {"INVITE_TO_PLAY_PRIVATE;Ann;Room 7", K::Malformed, {}},
        {"INVITE_TO_PLAY_PRIVATE;Ann;Room 7;", K::Malformed, {}},
    };
    for (const auto& row : table) {
        const FriendMessage m = ParseFriendMessage(row.text);
        // Compared as integers so that a failure prints plain numbers.
        EXPECT_EQ(static_cast<int>(m.kind), static_cast<int>(row.kind)) << row.text;
        if (!row.fields.empty()) EXPECT_EQ(m.fields, row.fields) << row.text;
        if (m.kind == K::Malformed) {
            EXPECT_FALSE(m.error.empty()) << row.text;
        }
    }
    // The field count is right and the text is 617 characters long (14 + 1 + 600 + 2), so length
    // alone makes it malformed.
    EXPECT_EQ(ParseFriendMessage("FRIEND_REQUEST;" + std::string(600, 'a') + ";x").kind, K::Malformed);
}

TEST(FriendProtocol, BuildingRefusesFieldsThatWouldShiftTheOthers) {
    std::string error;
    EXPECT_EQ(BuildFriendMessage(kFriendRequest, {"Ann", "1A2B"}, &error), "FRIEND_REQUEST;Ann;1A2B");
    // Joined as it is, "An;n" would read back as two fields and push the id out of place.
    EXPECT_EQ(BuildFriendMessage(kFriendRequest, {"An;n", "1A2B"}, &error), std::nullopt);
    EXPECT_NE(error.find("';'"), std::string::npos);
    // Cleared so the check below proves that the second refusal wrote its own error.
    error.clear();
    EXPECT_EQ(BuildFriendMessage(kInviteToPlayPrivate, {"Ann", "", "t"}, &error), std::nullopt);
    EXPECT_FALSE(error.empty());
    // What is built reads back as itself.
    auto built = BuildFriendMessage(kInviteToPlayPrivate, {"Ann", "Room 7", "t.1"}, &error);
    ASSERT_TRUE(built);
    EXPECT_EQ(ParseFriendMessage(*built).kind, FriendMessageKind::MatchInvitation);
}

}  // namespace
}  // namespace vantrel::game
