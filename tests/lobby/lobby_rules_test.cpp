/*
 * Checks the lobby's rules as plain functions, with no client or room service running: the arena
 * draw, generated room names, the private-room form, fee parsing and the options a room is created
 * with. Fixed tables pin the exact answers, and the two random generators are sampled many times
 * against their ranges. The expected strings are what the player reads, so a change of wording has
 * to be made here as well.
 */
#include "lobby/lobby_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace vantrel::game::lobby {
namespace {

TEST(LobbyRules, PublicArenaDrawGivesMap2HalfTheChanceOfEachOther) {
    const std::map<int, std::string> table = {{1, "Map1"}, {2, "Map2"}, {3, "Map3"}, {4, "Map4"},
                                              {5, "Map5"}, {6, "Map6"}, {7, "Map5"}, {8, "Map6"},
                                              {9, "Map3"}, {10, "Map4"}, {11, "Map1"}};
    for (auto& [r, scene] : table) EXPECT_EQ(ArenaForDraw(r), scene) << r;
    Random random(7);
    std::map<std::string, int> seen;
    // Eleven equally likely draws over 22000 rounds give about 2000 each. Map2 owns one draw and
    // the other maps two, hence 2000 against 4000.
    for (int i = 0; i < 22000; ++i) ++seen[RandomPublicArena(random)];
    for (const char* m : {"Map1", "Map3", "Map4", "Map5", "Map6"}) EXPECT_NEAR(seen[m], 4000, 300) << m;
    EXPECT_NEAR(seen["Map2"], 2000, 250);
}

TEST(LobbyRules, RoomAndPracticeNamesFollowTheirScheme) {
    Random random(3);
    for (int i = 0; i < 500; ++i) {
        std::string name = RandomRoomName(random);
        ASSERT_EQ(name.rfind("Room ", 0), 0u);
        int n = std::stoi(name.substr(5));
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 9999);
        PracticeRoom p = RandomPracticeRoom(random);
        // "Demo Game" is nine characters long, so the digits start at index 9. "Demo Game31524"
        // splits into a = 3, b = 15 and c = 24.
        ASSERT_EQ(p.name.rfind("Demo Game", 0), 0u);
        std::string digits = p.name.substr(9);
        ASSERT_EQ(digits.size(), 5u) << p.name;  // a (one digit), b and c (two each)
        EXPECT_LE(digits[0], '8');
        int b = std::stoi(digits.substr(1, 2)), c = std::stoi(digits.substr(3, 2));
        EXPECT_TRUE(b >= 11 && b <= 18) << p.name;
        EXPECT_TRUE(c >= 21 && c <= 28) << p.name;
        EXPECT_EQ(p.password, std::string(kPracticePasswordPrefix) + digits);
        EXPECT_EQ(std::string(kPracticePasswordPrefix).size(), 11u);
    }
}

TEST(LobbyRules, PrivateFormShowsTheLastFailingCheckAndTheFeeRuleWins) {
    // `opens` is kept apart from `message` because a form can be refused without any text, as the
    // fee "12a" shows.
    struct Case {
        const char *name, *pass, *fee;
        const char* message;
        bool opens;
    };
    // One character over the limit of 32.
    static const std::string longPass(33, 'p');
    const Case cases[] = {
        {"Hall", "abcd", "120", "", true},
        {"", "abcd", "120", "*Name can't be empty", false},
        {"Ha", "abcd", "120", "*Name should be minimum 3 character", false},
        {"", "abc", "120", "*Pass should be minimum 4 character", false},  // the later check wins
        {"Hall", "", "120", "*Pass can't be empty", false},
        {"Hall", "abcd", "", "*fee can't be empty", false},
        {"", "", "49", "*fee should be minimum 50 coins", false},  // whatever else is wrong
        {"Hall", "abcd", "50", "", true},
        {"Hall", "abcd", "12a", "", false},  // not a whole number: no panel, no fee message
        {"Hall", "abcd", "-60", "", false},
        {"Hall\n", "abcd", "60", "*Name cannot hold control characters", false},
        {"Hall", longPass.c_str(), "60", "*Pass is too long (at most 32 characters)", false},
    };
    // Later checks overwrite the message of earlier ones. With an empty name and the password
    // "abc", the name message is set first and the password message replaces it.
    for (const Case& k : cases) {
        PrivateFormCheck c = CheckPrivateRoomForm(k.name, k.pass, k.fee);
        EXPECT_EQ(c.message, k.message) << k.name << "/" << k.pass << "/" << k.fee;
        EXPECT_EQ(c.ok(), k.opens) << k.name << "/" << k.pass << "/" << k.fee;
    }
}

TEST(LobbyRules, FeesAreDecimalDigitsOnly) {
    EXPECT_EQ(ParseFee("120"), 120);
    EXPECT_EQ(ParseFee("0"), 0);
    // Signs, spaces, exponents and hex prefixes are refused even where a lenient parser would read
    // a number, and 9999999999 does not fit a 32-bit int.
    for (const char* bad : {"", "-5", "+5", "5 ", "1e3", "0x10", "9999999999"}) EXPECT_FALSE(ParseFee(bad)) << bad;
}

TEST(LobbyRules, RoomOptionsNeverPublishThePassword) {
    auto o = PrivateRoomOptions("hunter22", "120", "Map3");
    EXPECT_EQ(o.password, "hunter22");
    // Goes through every custom property, so a password copied under a new key would be caught
    // too.
    for (auto& [k, v] : o.customProperties) EXPECT_NE(v, "hunter22") << k;
    EXPECT_EQ(o.customProperties.at(kFeeKey), "120");
    EXPECT_EQ(o.customProperties.at(kSceneKey), "Map3");
    EXPECT_EQ(o.maxPlayers, 8);
    EXPECT_EQ(PracticeRoomOptions("X", "Map1").maxPlayers, 1);
    EXPECT_EQ(PracticeRoomOptions("X", "Map1").customProperties.at(kFeeKey), "0");
    auto pub = PublicRoomOptions("Map4", 45000);
    EXPECT_EQ(pub.emptyRoomTtlMs, 10000);
    // Match rooms keep a dropped player's seat for the client's seat time; practice keeps none.
    EXPECT_EQ(pub.playerTtlMs, 45000);
    EXPECT_EQ(PrivateRoomOptions("hunter22", "120", "Map3", 45000).playerTtlMs, 45000);
    // Called without a seat time, so this also pins the value practice rooms get on their own.
    EXPECT_EQ(PracticeRoomOptions("X", "Map1").playerTtlMs, 0);
    EXPECT_TRUE(pub.lobbyProperties.empty());
    EXPECT_TRUE(pub.password.empty());
}

}  // namespace
}  // namespace vantrel::game::lobby
