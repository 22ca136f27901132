#pragma once
// A computer player's visit to the main menu before a match, through the menu's own buttons and
// fields as a person uses them: it claims the daily reward when one is waiting, buys the
// cheapest upgrade step it can afford, and sets its display name.

#include <string>

namespace vantrel {
class World;
}

namespace vantrel::bots {

struct MenuVisit {
    bool inMenu = false;
    bool rewardClaimed = false;   // a daily reward was claimed and paid
    bool rewardWaiting = false;   // the server said one was there
    int rewardCoins = 0;          // coins the claim added
    std::string upgradeBought;    // the upgrade type bought ("" when none was affordable)
    int upgradePrice = 0;
    float upgradeValue = 0;       // the value the step gave (health, damage, ...)
    bool upgradeRefused = false;  // the backend did not take the coins
    std::string displayName;      // the name asked for
    std::string nameMessage;      // what the display-name panel said
    int coinsBefore = 0, coinsAfter = 0;
    /// One line for a report: what the visit did.
    std::string Summary() const;
};

/// Steps `world` (in the menu "Main", logged in) through the visit; every wait is bounded in
/// real time (the backend answers in real time), and the frames carry no game time.
MenuVisit VisitMenu(World& world, const std::string& displayName);

}  // namespace vantrel::bots
