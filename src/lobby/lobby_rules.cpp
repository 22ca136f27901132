/*
 * Holds the lobby's rules as functions without state of their own: random room names and arenas,
 * the checks on the private room form, and the options a room is created with. The form check
 * leans on ParseFee and TypedTextProblem, and the practice options are built from the private
 * ones. Randomness comes in through the Random argument.
 */
#include "lobby/lobby_rules.h"

#include <algorithm>

#include <charconv>

namespace vantrel::game::lobby {

std::string RandomRoomName(Random& random) { return "Room " + std::to_string(random.Range(1000, 10000)); }

// Draws run from 1 to 11. Map2 has one of them and the other five arenas two each, so Map2 comes
// up half as often.
std::string ArenaForDraw(int r) {
    switch (r) {
        case 1: case 11: return "Map1";
        case 2: return "Map2";
        case 3: case 9: return "Map3";
        case 4: case 10: return "Map4";
        case 5: case 7: return "Map5";
        case 6: case 8: return "Map6";
        default: return "Map1";
    }
}

std::string RandomPublicArena(Random& random) { return ArenaForDraw(random.Range(1, 12)); }

PracticeRoom RandomPracticeRoom(Random& random) {
    // The ranges keep the text at five digits, one from the first number and two from each of the
    // others: 4, 12 and 25 give "41225".
    int a = random.Range(0, 9);
    int b = random.Range(11, 19);
    int c = random.Range(21, 29);
    std::string digits = std::to_string(a) + std::to_string(b) + std::to_string(c);
    return {"Demo Game" + digits, std::string(kPracticePasswordPrefix) + digits};
}

std::string ArenaScene(int selectedArena) {
    // An index outside 0 to 5 gives an empty name, which PrivateRoomOptions takes as no scene
    // chosen.
    if (selectedArena < 0 || selectedArena > 5) return {};
    return "Map" + std::to_string(selectedArena + 1);
}

std::optional<int> ParseFee(std::string_view text) {
    // Nine digits at most, so the largest value, 999999999, fits an int and the conversion below
    // cannot overflow. Signs and spaces are refused by the loop.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Checks run in order and a later failure overwrites the message: an empty name with the password
// "abc" reports only the password. anyFailed, once set, stays set.
PrivateFormCheck CheckPrivateRoomForm(std::string_view name, std::string_view password, std::string_view feeText) {
    PrivateFormCheck r;
    auto fail = [&](std::string text) {
        r.message = std::move(text);
        r.anyFailed = true;
    };
    if (name.empty()) fail("*Name can't be empty");
    if (!name.empty() && name.size() < 3) fail("*Name should be minimum 3 character");
    if (password.empty()) fail("*Pass can't be empty");
    if (!password.empty() && password.size() < 4) fail("*Pass should be minimum 4 character");
    if (feeText.empty()) fail("*fee can't be empty");
    // Beyond the form's own checks: texts the room service would refuse or show garbled.
    if (std::string p = TypedTextProblem(name, kMaxRoomNameBytes); !p.empty()) fail("*Name " + p);
    if (std::string p = TypedTextProblem(password, kMaxPasswordBytes); !p.empty()) fail("*Pass " + p);
    if (auto fee = ParseFee(feeText)) {
        r.feeIsNumber = true;
        r.fee = *fee;
        // Changes the message but not anyFailed, and a text such as "5x" only leaves feeIsNumber
        // false. A caller therefore has to look at feeIsNumber and fee as well.
        if (r.fee < kMinPrivateFee) r.message = "*fee should be minimum 50 coins";
    }
    return r;
}

std::string TypedTextProblem(std::string_view text, std::size_t maxBytes) {
    if (text.size() > maxBytes) return "is too long (at most " + std::to_string(maxBytes) + " characters)";
    // The unsigned type matters: where char is signed, the bytes of accented letters in UTF-8
    // would be negative and count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return "cannot hold control characters";
    return {};
}

std::string PlayersText(int count, int max) { return std::to_string(count) + " / " + std::to_string(max); }

platform::RoomOptions PrivateRoomOptions(const std::string& password, const std::string& feeText,
                                         const std::string& scene, int seatMs) {
    platform::RoomOptions o;
    o.maxPlayers = 8;
    // A negative seat time counts as 0, so no seat is kept.
    o.playerTtlMs = std::max(seatMs, 0);
    o.isVisible = true;
    o.isOpen = true;
    o.emptyRoomTtlMs = 0;
    o.cleanupCacheOnLeave = true;
    o.publishUserId = true;
    // The password travels to the room service, which checks it at every join; the room list
    // only learns that the room has one.
    o.password = password;
    o.customProperties[kFeeKey] = feeText;
    if (!scene.empty()) o.customProperties[kSceneKey] = scene;
    o.lobbyProperties = {kFeeKey, kSceneKey};
    return o;
}

platform::RoomOptions PracticeRoomOptions(const std::string& password, const std::string& scene) {
    // Starts from the private options with fee "0" and no seat time, then cuts the room to one
    // player. A change to the private options therefore reaches practice rooms too.
    platform::RoomOptions o = PrivateRoomOptions(password, "0", scene, 0);
    o.maxPlayers = 1;
    return o;
}

platform::RoomOptions PublicRoomOptions(const std::string& scene, int seatMs) {
    platform::RoomOptions o;
    o.maxPlayers = 8;
    // A seat is kept only once the match is on (the room service keeps none in the waiting
    // room); 10 s would be too short for a phone to notice its drop and come back.
    o.playerTtlMs = std::max(seatMs, 0);
    o.emptyRoomTtlMs = 10000;
    o.customProperties[kSceneKey] = scene;
    return o;
}

}  // namespace vantrel::game::lobby
