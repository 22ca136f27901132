#pragma once
// The running account of a match that a headless run prints: each round's Attacker, every fall
// with who felled whom with what, the powers Defenders used, how each round ended and how far
// every fighter moved in it. Step it after every frame of the match; it finds the arena's master
// on its own and starts again with each new arena, so a run of several matches through the
// lobby reports each one.

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "combat/defender_controller.h"

namespace vantrel::bots {
class LocalMatch;
}
namespace vantrel::game {
class MobileGameManager;
class PlayerStats;
}  // namespace vantrel::game

namespace vantrel::client {

class MatchReport {
public:
    MatchReport(bots::LocalMatch& match, std::ostream& out) : match_(match), out_(out) {}

    /// Looks at the match after a frame and prints what happened in it.
    void Step();

    int rounds = 0;                    // rounds started, over every match watched
    int falls = 0;                     // fighters felled
    std::vector<std::string> attackers;  // by round

    /// The name the report uses for a fighter.
    static std::string Name(game::PlayerStats* s);
    /// A count with its noun: "1 loss", "3 losses", "0 kills".
    static std::string Counted(int n, const char* one, const char* many);
    /// Minutes and seconds, "01:22".
    static std::string Clock(double seconds);
    /// What the report says of a Defender using power `power` ("turns invisible", ...).
    static const char* PowerDeed(int power);

private:
    game::MobileGameManager* Master();
    std::string FallText(int victim);
    void ReportPowers(int client, const std::string& clock);

    bots::LocalMatch& match_;
    std::ostream& out_;
    game::MobileGameManager* master_ = nullptr;
    int masterClient_ = -1;
    bool wasRunning_ = false;
    int roundNumber_ = 0;
    double roundStartedAt_ = 0;
    std::map<int, int> fallsSeen_;
    std::map<int, float> walkedAtRoundStart_;
    std::map<int, std::string> roleAtRoundStart_;
    std::map<int, std::array<int, game::DefenderController::kPowers>> powersSeen_;
};

}  // namespace vantrel::client
