#pragma once
// A whole match of computer players, each its own client World, over the in-process room
// service, stepped frame by frame. Every bot plays its own fighter through the stick and the
// buttons (bots::FighterBot); deaths are scripted (bots::ScriptedDeaths). Prints who was Attacker
// in each round, who died when, how each round ended, how far each fighter moved in it, and
// every player's wins and losses.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vantrel::client {

struct HeadlessOptions {
    int players = 4;              // 2..8
    std::uint64_t seed = 1;
    float frameTime = 0.02f;      // seconds per frame
    std::string scene;            // "Map1".."Map6"; empty: drawn from the seed
    float roundSeconds = 120;     // the match clock of each round
    /// "random": each Defender falls at a random second of a round, or survives it;
    /// "never": nobody falls and every round runs out of time.
    std::string deaths = "random";
    bool verbose = false;         // also print every client's log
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
    std::vector<HeadlessPlayerResult> players;
};

/// Plays the match and writes the report to `out`.
HeadlessResult RunHeadlessMatch(const HeadlessOptions& options, std::ostream& out);

}  // namespace vantrel::client
