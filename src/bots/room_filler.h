#pragma once
// Fills a public room that does not fill by itself: when a client of this program is the master
// of a public waiting room that has held fewer than the wanted players for `waitSeconds`, this
// program adds computer players (new client Worlds with a LobbyBot) that log in, pay the public
// fee, pick a hero and a weapon and join that room by name. So a person alone always gets a
// match. Main thread only.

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
    std::string room_;
    double shortSince_ = -1;
    int sent_ = 0;
    std::vector<int> bots_;
};

}  // namespace vantrel::bots
