#pragma once
// The rows the backend component creates from templates: one leaderboard entry here, and one
// friend of the menu's friends list (chat/listing_entry.h).

#include <string>

#include "engine/component.h"
#include "engine/ui.h"
// The friend row (ListingEntry) lives with the chat, which gives it its behaviour.
#include "chat/listing_entry.h"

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

}  // namespace vantrel::game
