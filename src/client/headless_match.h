#pragma once
// A whole match of computer players, each its own client World, over the in-process room
// service, stepped frame by frame. Every bot plays its own fighter through the stick and the
// buttons (bots::FighterBot); the Attacker bots fight. Prints who was Attacker
// in each round, who died when, how each round ended, how far each fighter moved in it, and
// every player's wins and losses.

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "bots/local_match.h"
#include "bots/menu_bot.h"

namespace vantrel::client {

struct HeadlessOptions {
    int players = 4;              // 2..8
    std::uint64_t seed = 1;
    float frameTime = 0.02f;      // seconds per frame
    std::string scene;            // "Map1".."Map6"; empty: drawn from the seed
    float roundSeconds = 120;     // the match clock of each round
    /// "fight": the Attacker bots strike; "never": they only chase, nobody falls and every
    /// round runs out of time.
    std::string deaths = "fight";
    bool verbose = false;         // also print every client's log
    /// A running vantrel-server to play through (room over ENet, backend over HTTP); empty:
    /// both run inside this process.
    std::string serverHost;
    int roomPort = 8471;
    int backendPort = 8470;
    int chatPort = 8472;  // the server's chat (WebSocket)
    std::string roomName = "Room 1000";
    /// Players this process brings into the server's room (0: all of `players`); the match
    /// starts once the room holds `players`, wherever they come from.
    int localPlayers = 0;
    /// A practice room: one player on "Map1" with the pick-ups, the 15-minute clock, nothing
    /// spent (the window only).
    bool practice = false;

    // The walk through the front screens (the default of --headless) ----------------------
    /// "public", "private" or "practice".
    std::string roomType = "public";
    /// Private rooms: this program's first bot creates the room `roomName` (default "Duel
    /// <seed>") with `roomPassword` and `roomFee`; with `joinPrivate` its bots join it instead
    /// (another program made it). The first joiner types `wrongPassword` first.
    bool joinPrivate = false;
    std::string roomPassword = "secret1";
    std::string wrongPassword = "guess";
    int roomFee = 100;
    /// Public rooms: seconds a waiting room may stay short of `players` before this program's
    /// bots fill it.
    double fillSeconds = 10;
    /// Play the old direct match (every client straight into one room and arena), no lobby.
    bool direct = false;
    /// Matches each bot plays before the run ends (again without restarting).
    int matches = 1;
};

struct HeadlessPlayerResult {
    std::string name;
    int wins = 0, losses = 0, kills = 0, survivals = 0, rank = 0, reward = 0;
    float distanceWalked = 0;
};

struct HeadlessResult {
    bool finished = false;         // every client reached the match result
    int rounds = 0;
    std::vector<std::string> attackers;  // by round
    int falls = 0;                       // fighters felled over the match
    std::vector<HeadlessPlayerResult> players;
    /// Weapon types (0 to 4) some bot fought with, and defense powers (0 to 4) some bot used.
    std::set<int> weaponsUsed, powersUsed;
    /// What each bot did in the menu before the match, by player.
    std::vector<bots::MenuVisit> menuVisits;
};

/// The weapon a bot fights with in a match of `seed`: 0 sword, 1 axe, 2 hammer, 3 daggers,
/// 4 gun, by turns.
int BotWeapon(std::uint64_t seed, int player);

/// The bot harness's options for `options`: in-process, or through the server with each
/// player a guest of its own. `localPlayers` clients; `pace` lets real time pass per frame.
/// Empty `error` on success.
bots::LocalMatchOptions MatchOptionsFor(const HeadlessOptions& options, int localPlayers, bool pace,
                                        std::string* error);
/// Brings every client of `match` into one room and its arena `scene`, as `options` say.
bool BringIntoArena(bots::LocalMatch& match, const HeadlessOptions& options, const std::string& scene,
                    std::ostream& out);

/// Plays the match and writes the report to `out`.
HeadlessResult RunHeadlessMatch(const HeadlessOptions& options, std::ostream& out);

struct HeadlessLobbyResult {
    bool finished = false;  // every bot played its matches and is back in the menu
    struct Bot {
        std::string name;
        int startCoins = -1, endCoins = -1, rank = 0, reward = 0, matches = 0;
        std::string failure;
        std::vector<std::string> path;
    };
    std::vector<Bot> bots;
};

/// Bots walk the front screens: login, name, the room type's way in (fee, hero, weapon, room),
/// the waiting room, the match, the result and back to the menu. Prints every bot's path and the
/// balances before and after.
HeadlessLobbyResult RunHeadlessLobby(const HeadlessOptions& options, std::ostream& out);

}  // namespace vantrel::client
