#pragma once
// Fills a public room that does not fill by itself: when a client of this program is the master
// of a public waiting room that has held fewer than the wanted players for `waitSeconds`, this
// program adds computer players (new client Worlds with a LobbyBot) that log in, pay the public
// fee, pick a hero and a weapon and join that room by name. So a person alone always gets a
// match. Main thread only.
//
// A room whose master changed (the program that ran the old master and its bots left or lost
// its connection) is filled by the new master's program in the same way; when the room's wait
// is too near its end for the usual wait, the bots come at once, so that they are in before the
// countdown closes the room. Bots already on their way are counted; bots that joined and went
// again are made up for.

#include <functional>
#include <string>
#include <vector>

#include "bots/lobby_bot.h"

namespace vantrel::bots {

class LocalMatch;

class RoomFiller {
public:
    /// Players a public match aims for (the room itself takes up to 8).
    int wantedPlayers = 4;
    /// Seconds a public waiting room may stay short of players before bots come. The room's
    /// countdown closes it 5 s before the end of its wait ("room_timer", 30 s by default), and
    /// bots need a few seconds to walk in: 10 s leaves them the time.
    double waitSeconds = 10;
    /// Seconds bots need from being made to being in the room; with no more than this left
    /// before the countdown closes the room they are sent without waiting.
    int walkInSeconds = 12;
    /// The bots' name, followed by their number.
    std::string namePrefix = "Bot ";
    std::uint64_t seed = 1;
    /// Called with each bot line, with the bot's world index.
    std::function<void(int world, const std::string& line)> onLine;
    /// Called for every bot made, before it sets out (to adjust its plan).
    std::function<void(LobbyPlan& plan)> adjustPlan;

    /// Looks at the watched clients of `match` and adds bots when a room needs them.
    void Step(LocalMatch& match, const std::vector<int>& watched);
    /// World indices of the bots made so far.
    const std::vector<int>& bots() const { return bots_; }

private:
    /// Bots sent to the current room that are not in it yet and still on their way.
    int OnTheirWay(LocalMatch& match) const;

    std::string room_;
    double shortSince_ = -1;
    std::vector<int> sentHere_;
    std::vector<int> bots_;
};

}  // namespace vantrel::bots
