// The backend component's friends list and leaderboards, and the rows it makes for them.

#include <algorithm>

#include "backend/backend_manager.h"
#include "backend/leaderboard_row.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel::game {

namespace {
constexpr const char* kLog = "backend";
constexpr int kLeaderboardRows = 20;
}  // namespace

// Friends -----------------------------------------------------------------------------------------

void BackendManager::AddFriend(FriendIdType idType, const std::string& friendId,
                               std::function<void(bool added, const std::string& message)> onDone) {
    // Sends one add request for one kind of id. The optional onDone gets false with a message when
    // there is no client or the backend refuses, and true once the friend is added.
    auto* client = Client();
    if (!client) {
        if (onDone) onDone(false, "No connection to the game server");
        return;
    }
    platform::AddFriendRequest request;
    // Fills just the request field that matches the kind of id, which tells the backend how to
    // look the friend up.
    switch (idType) {
        case FriendIdType::PlayerId: request.friendPlayerId = friendId; break;
        case FriendIdType::Username: request.friendUsername = friendId; break;
        case FriendIdType::Email: request.friendEmail = friendId; break;
        case FriendIdType::DisplayName: request.friendTitleDisplayName = friendId; break;
    }
    client->AddFriend(request,
                      Guard([this, onDone](const platform::AddFriendResult&) {
                          world().log().Log(kLog, "Friend added successfully!");
                          if (onDone) onDone(true, "Friend added successfully!");
                      }),
                      Guard([this, onDone](const platform::BackendError& error) {
                          OnBackendError(error);
                          if (onDone) onDone(false, error.errorMessage);
                      }));
}

void BackendManager::SubmitFriendRequest(const std::string& friendID) {
    // The text may be a player id or a display name, so both are tried as separate requests. A
    // refusal of either one is reported through OnBackendError on its own.
    AddFriend(FriendIdType::PlayerId, friendID);
    AddFriend(FriendIdType::DisplayName, friendID);
}

void BackendManager::InputFriendID(const std::string&) {
    // The argument is not used; the text comes from the input field in the scene. It is also kept
    // in friendSearch before the two requests go out.
    InputField* input = field.Get(world());
    const std::string text = input ? input->text : std::string();
    friendSearch = text;
    AddFriend(FriendIdType::PlayerId, text);
    AddFriend(FriendIdType::DisplayName, text);
}

void BackendManager::SearchAddFriend(const std::string& friend_id) { AddFriend(FriendIdType::DisplayName, friend_id); }

void BackendManager::GetFriends() {
    auto* client = Client();
    if (!client) return;
    client->GetFriendsList(platform::GetFriendsListRequest{},
                           Guard([this](const platform::GetFriendsListResult& result) {
                               // The stored list is replaced before it is shown, so DisplayFriends
                               // is handed a reference to the component's own member.
                               _friends = result.friends;
                               DisplayFriends(_friends);
                           }),
                           Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

Sequence BackendManager::WaitForFriend() {
    co_await Seconds{2};
    GetFriends();
}

void BackendManager::RunWaitFunction() { StartSequence(WaitForFriend()); }

// Adds rows for friends that the previous call did not have, comparing by player id. If myFriends
// holds A and B and the new list is A, B and C, one row is made, for C. Existing rows are left in
// place, so repeated calls do not double them.
void BackendManager::DisplayFriends(const std::vector<platform::FriendInfo>& friendsCache) {
    // Copied first: the argument may be one of our own lists.
    const std::vector<platform::FriendInfo> friends = friendsCache;
    GameObject* parent = friendScrollView.Get(world());
    for (const auto& f : friends) {
        // Before the first call there is no earlier list, and every friend passed in is treated as
        // new.
        if (myFriends) {
            const bool shown = std::any_of(myFriends->begin(), myFriends->end(), [&](const platform::FriendInfo& m) {
                return m.friendPlayerId == f.friendPlayerId;
            });
            if (shown) continue;
        }
        GameObject* row = world().Instantiate(listingTemplate, {}, {}, parent);
        // The search starts at the row itself and goes down through its children, so the template
        // may hold the ListingEntry at a deeper level.
        auto* entry = row ? row->GetComponentInChildren<ListingEntry>(true) : nullptr;
        if (!entry) {
            OnError("the friend row template \"" + listingTemplate + "\" has no ListingEntry");
            continue;
        }
        if (entry->playerNameText) entry->playerNameText->text = f.titleDisplayName;
        entry->friendBackendID = f.friendPlayerId;
        friendsToStatus.push_back(entry->playerNameText ? entry->playerNameText->text : f.titleDisplayName);
    }
    // Must come after the loop: set any earlier, it would make each friend look as if already
    // shown, and no rows would be added.
    myFriends = friends;
}

void BackendManager::AddFriendsToList(const std::string& friendinlist) { friendsToStatus.push_back(friendinlist); }

// Leaderboards ------------------------------------------------------------------------------------

void BackendManager::GetLeaderboards(const std::string& leaderboardType, GameObject* panel,
                                     const std::string& list_template, GameObject* container) {
    // The targets are stored in the component because the rows are built later, when the answer
    // arrives. The own-row fields are reset and the old rows destroyed at once, but the panel is
    // not shown until the top rows are there.
    LeaderboardPanel = panel;
    leaderboardTemplate = list_template;
    listingContainer = container;
    ownLeaderboardRow = nullptr;
    ownLeaderboardPosition = -1;
    // Gives this opening a new number, so an answer still pending in ShowRowsAroundPlayer for an
    // earlier one is dropped.
    ++leaderboardOpenings_;
    DestroyChildren(listingContainer.Get(world()));
    auto* client = Client();
    if (!client) return;
    platform::GetLeaderboardRequest request;
    request.statisticName = leaderboardType;
    request.startPosition = 0;
    request.maxResultsCount = kLeaderboardTopRows;
    client->GetLeaderboard(
        request,
        Guard([this, leaderboardType](const platform::GetLeaderboardResult& result) {
            ShowObject(LeaderboardPanel, true);
            // Without a client the id is empty. Then no row is marked as the player's own and the
            // second request is not made.
            const std::string me = Client() ? Client()->PlayerId() : std::string();
            bool listed = false;
            for (const auto& entry : result.leaderboard) {
                // False means the row template is unusable. The same template serves the remaining
                // entries, so the loop ends after one error instead of repeating it.
                if (!AddLeaderboardRow(entry, me)) return;
                listed = listed || (!me.empty() && entry.playerId == me);
            }
            // Outside the top rows the player still sees where they stand, with their neighbours.
            if (!listed && !me.empty()) ShowRowsAroundPlayer(leaderboardType, result.leaderboard.size());
        }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

// Makes one row in the current container, for the top rows and for the rows around the player
// alike. The return value says whether the template could be used.
bool BackendManager::AddLeaderboardRow(const platform::LeaderboardEntry& entry, const std::string& me) {
    GameObject* row = world().Instantiate(leaderboardTemplate, {}, {}, listingContainer.Get(world()));
    auto* listing = row ? row->GetComponentInChildren<LeaderboardListing>(true) : nullptr;
    if (!listing) {
        OnError("the leaderboard row template \"" + leaderboardTemplate + "\" has no LeaderboardListing");
        return false;
    }
    if (listing->playerName) listing->playerName->text = entry.displayName;
    if (listing->score) listing->score->text = std::to_string(entry.statValue);
    listing->position = entry.position;
    // Positions count from 0 and ranks from 1: position 0 is shown as "1".
    if (listing->rank) listing->rank->text = std::to_string(entry.position + 1);
    // The empty check matters because an entry with an empty id would otherwise equal an unknown
    // player and be marked as the own row.
    if (!me.empty() && entry.playerId == me) {
        listing->isOwnRow = true;
        ownLeaderboardRow = row;
        ownLeaderboardPosition = entry.position;
        if (listing->highlight) listing->highlight->gameObject().SetActive(true);
    }
    return true;
}

// Appends the player's neighbourhood below the rows already listed; topRows is how many of those
// there are.
void BackendManager::ShowRowsAroundPlayer(const std::string& leaderboardType, std::size_t topRows) {
    auto* client = Client();
    if (!client) return;
    platform::GetLeaderboardAroundPlayerRequest request;
    request.statisticName = leaderboardType;
    request.maxResultsCount = kLeaderboardAroundRows;
    // Copied now so that the callback can compare it with the counter's value at the time the
    // answer arrives.
    const int opening = leaderboardOpenings_;
    client->GetLeaderboardAroundPlayer(
        request,
        Guard([this, opening, topRows](const platform::GetLeaderboardResult& result) {
            // A newer leaderboard opened meanwhile (or it was closed): these rows are stale.
            if (opening != leaderboardOpenings_ || !listingContainer.Get(world())) return;
            const std::string me = Client() ? Client()->PlayerId() : std::string();
            for (const auto& entry : result.leaderboard) {
                // Rows already among the top ones are not shown twice.
                if (entry.position < static_cast<std::int32_t>(topRows)) continue;
                if (!AddLeaderboardRow(entry, me)) return;
            }
        }),
        Guard([this](const platform::BackendError& error) { OnBackendError(error); }));
}

void BackendManager::CloseLeaderboard() {
    ShowObject(LeaderboardPanel, false);
    // Raised on closing as well, so rows around the player that arrive afterwards are not added to
    // the emptied list.
    ++leaderboardOpenings_;
    ownLeaderboardRow = nullptr;
    ownLeaderboardPosition = -1;
    DestroyChildren(listingContainer.Get(world()));
}

}  // namespace vantrel::game
