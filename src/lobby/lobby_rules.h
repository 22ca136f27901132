#pragma once
// The lobby's fixed rules, free of scenes and services: room names, the arena draw of a public
// room, the practice room's name and password, the room properties, the private-room form
// checks, the fee text and the typed-text checks. NetworkManager applies them; tests read them
// directly.

#include <optional>
#include <string>
#include <string_view>

#include "engine/random.h"
#include "platform/room.h"

namespace vantrel::game::lobby {

/// Custom room property keys. "50" is the key of the entry fee (it does not hold an amount).
inline constexpr const char* kPasswordKey = "RoomPassword";
inline constexpr const char* kFeeKey = "50";
inline constexpr const char* kSceneKey = "CustomSceneName";

/// The public entry fee, and the least fee a private room may ask.
inline constexpr int kPublicFee = 50;
inline constexpr int kMinPrivateFee = 50;
/// Longest room name, password and player name the lobby accepts (in bytes).
inline constexpr std::size_t kMaxRoomNameBytes = 32;
inline constexpr std::size_t kMaxPasswordBytes = 32;
inline constexpr std::size_t kMaxPlayerNameBytes = 24;

/// "Room " followed by a whole number from 1000 to 9999.
std::string RandomRoomName(Random& random);
/// The arena of a public room made after a failed random join: r from 1 to 11, where 1 and 11
/// give Map1, 2 Map2, 3 and 9 Map3, 4 and 10 Map4, 5 and 7 Map5, 6 and 8 Map6.
std::string ArenaForDraw(int r);
std::string RandomPublicArena(Random& random);

/// The practice room: "Demo Game" + a + b + c (a 0..8, b 11..18, c 21..28), and its password,
/// the 11-letter prefix followed by the same numbers.
struct PracticeRoom {
    std::string name;
    std::string password;
};
inline constexpr const char* kPracticePasswordPrefix = "VANTRELDEMO";
PracticeRoom RandomPracticeRoom(Random& random);

/// The scene of arena index 0..5 ("Map1".."Map6"); empty outside that range.
std::string ArenaScene(int selectedArena);

/// The private-room form's checks in their order; `message` holds the text of the last failing
/// check (empty when none failed), `fee` the fee when its text is a whole number.
struct PrivateFormCheck {
    std::string message;
    bool anyFailed = false;
    bool feeIsNumber = false;
    int fee = 0;
    /// True when the entry-fee panel may open.
    bool ok() const { return feeIsNumber && !anyFailed && fee >= kMinPrivateFee; }
};
PrivateFormCheck CheckPrivateRoomForm(std::string_view name, std::string_view password, std::string_view feeText);

/// A fee as the room publishes it: decimal digits only, 1..9 of them. Nothing otherwise.
std::optional<int> ParseFee(std::string_view text);

/// Why a typed name or password cannot be used, or empty when it can: too long, or holding
/// control characters (tabs and line breaks included). Empty text is the caller's own check.
std::string TypedTextProblem(std::string_view text, std::size_t maxBytes);

/// "2 / 8".
std::string PlayersText(int count, int max);

/// The options of each kind of room the lobby creates. `seatMs`: how long the room keeps the
/// seat of a player whose connection drops in its match (the client setting matchSeatSeconds);
/// a practice room holds one player and keeps none.
platform::RoomOptions PrivateRoomOptions(const std::string& password, const std::string& feeText,
                                         const std::string& scene, int seatMs = 60000);
platform::RoomOptions PracticeRoomOptions(const std::string& password, const std::string& scene);
platform::RoomOptions PublicRoomOptions(const std::string& scene, int seatMs = 60000);

}  // namespace vantrel::game::lobby
