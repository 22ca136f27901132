#pragma once
// The rows the backend component creates from templates: one leaderboard entry, and one friend
// of the menu's friends list.

#include <string>

#include "engine/component.h"
#include "engine/ui.h"

namespace vantrel::game {

/// One leaderboard row: the player's display name and the statistic's value. No behaviour; the
/// labels belong to the row's own object and die with it.
class LeaderboardListing : public Component {
public:
    Text* playerName = nullptr;
    Text* score = nullptr;
    /// The row's place (from 1), when the template has a label for it.
    Text* rank = nullptr;
    /// Shown on the player's own row, when the template has one.
    Image* highlight = nullptr;
    int position = -1;  // from 0
    bool isOwnRow = false;
};

/// One friend of the friends list: the friend's display name and backend player identifier,
/// filled by the backend friends list when it creates the row. The row's chat behaviour
/// (invitations, private chat, online status) is added by the chat side on the same component.
class ListingEntry : public Component {
public:
    Text* playerNameText = nullptr;
    std::string friendBackendID;
};

}  // namespace vantrel::game
