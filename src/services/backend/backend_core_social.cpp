// The backend core's social side: friends, statistics and leaderboards, segments, push.

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "services/backend/backend_core.h"
#include "services/device/push_hub.h"

namespace vantrel::backend {

using namespace core_detail;

namespace {

// Answers signed-in players' requests about friends, statistics, leaderboards, segments and push
// registration. Each method first calls Authenticate, which turns the call context into a player
// id or an error that ends the call, and the methods that take input then check it before using
// it. Data comes from store_, whose errors go back to the caller unchanged, or from settings_ for
// the segment definitions and push texts. The around-player leaderboard only works out a start
// position and hands over to GetLeaderboard, and push_ is needed only for the optional
// confirmation message.
constexpr std::size_t kMaxKeyChars = 254;
// The error details below spell out this limit and the next three as fixed text, such as "1 to 64
// characters", so a change here needs the same change in those strings.
constexpr std::size_t kMaxStatisticChars = 64;
constexpr std::int32_t kMaxLeaderboardStart = 1000000;
constexpr std::int32_t kMaxLeaderboardCount = 100;
constexpr std::int32_t kMaxSegmentBatch = 10000;
constexpr std::size_t kMaxConfirmationChars = 1024;

}  // namespace

// Resolves one of four possible keys to a player id, then stores the friendship under the caller's
// own id. The work on the key happens before the store is changed, so a bad or unknown key leaves
// the friend list as it was.
Result<platform::AddFriendResult> BackendCore::AddFriend(
    const CallContext& context, const platform::AddFriendRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    const std::pair<PlayerKey, const std::string*> keys[] = {
        {PlayerKey::PlayerId, &request.friendPlayerId},
        {PlayerKey::Username, &request.friendUsername},
        {PlayerKey::Email, &request.friendEmail},
        {PlayerKey::DisplayName, &request.friendTitleDisplayName},
    };
    // Points into the local keys array, whose entries in turn point at the request's strings, so
    // it is usable only within this call. It is non-null once given is at least 1.
    const std::pair<PlayerKey, const std::string*>* chosen = nullptr;
    int given = 0;
    for (const auto& key : keys) {
        if (key.second->empty()) continue;
        ++given;
        chosen = &key;
    }
    // With none given there is nothing to look up, and with two the keys could name different
    // players, so a user name plus an e-mail is refused even if both belong to the same player.
    if (given != 1) {
        return MakeError(
            BackendErrorCode::InvalidRequest,
            "Name the friend by exactly one of player id, user name, e-mail and display name");
    }
    // An overlong key gets the same answer as an unknown one and never reaches the store.
    if (chosen->second->size() > kMaxKeyChars) {
        return MakeError(BackendErrorCode::AccountNotFound, "No player matches this friend key");
    }
    auto friendId = store_.FindPlayerId(chosen->first, *chosen->second);
    if (!friendId) return friendId.Error();
    // Two layers are checked: the line above handles a failed lookup, this one a lookup that
    // worked but matched nobody.
    if (!friendId.Value())
        return MakeError(BackendErrorCode::AccountNotFound, "No player matches this friend key");
    // Compared after the lookup, on ids, so that players who name themselves by e-mail, user name
    // or display name are caught as well as those who give their own id.
    if (*friendId.Value() == player.Value()) {
        return MakeError(BackendErrorCode::InvalidRequest,
                         "A player cannot add themselves as a friend");
    }
    auto outcome = store_.AddFriend(player.Value(), *friendId.Value(), Now());
    if (!outcome) return outcome.Error();
    // The store reports a duplicate as a normal outcome, not as an error, so it has to be turned
    // into one here.
    if (outcome.Value() == FriendOutcome::AlreadyFriends) {
        return MakeError(BackendErrorCode::UsersAlreadyFriends,
                         "This player is already on the friend list");
    }
    return platform::AddFriendResult{true};
}

Result<platform::GetFriendsListResult> BackendCore::GetFriendsList(
    const CallContext& context, const platform::GetFriendsListRequest&) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    auto rows = store_.ListFriends(player.Value());
    if (!rows) return rows.Error();
    platform::GetFriendsListResult result;
    for (const auto& row : rows.Value()) {
        result.friends.push_back(platform::FriendInfo{row.playerId, row.displayName, row.username});
    }
    return result;
}

Result<platform::GetLeaderboardResult> BackendCore::GetLeaderboard(
    const CallContext& context, const platform::GetLeaderboardRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    if (!IsPrintableText(request.statisticName, 1, kMaxStatisticChars)) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The statistic name is missing or too long", "statisticName",
                              "1 to 64 characters");
    }
    if (request.startPosition < 0 || request.startPosition > kMaxLeaderboardStart) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The start position is out of range", "startPosition",
                              "0 to 1000000");
    }
    if (request.maxResultsCount < 1 || request.maxResultsCount > kMaxLeaderboardCount) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The result count is out of range",
                              "maxResultsCount", "1 to 100");
    }
    // Rows keep the store's order, and each entry's position is copied from its row instead of
    // being counted from startPosition.
    auto rows = store_.GetLeaderboard(request.statisticName, request.startPosition,
                                      request.maxResultsCount);
    if (!rows) return rows.Error();
    platform::GetLeaderboardResult result;
    for (const auto& row : rows.Value()) {
        platform::LeaderboardEntry entry;
        entry.playerId = row.playerId;
        entry.displayName = row.displayName;
        entry.position = row.position;
        entry.statValue = row.value;
        result.leaderboard.push_back(std::move(entry));
    }
    return result;
}

// Finds the caller's position, then asks GetLeaderboard for a window that starts a little above
// it. The second call authenticates the same context again and repeats the checks on name and
// count.
Result<platform::GetLeaderboardResult> BackendCore::GetLeaderboardAroundPlayer(
    const CallContext& context, const platform::GetLeaderboardAroundPlayerRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    if (!IsPrintableText(request.statisticName, 1, kMaxStatisticChars)) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The statistic name is missing or too long", "statisticName",
                              "1 to 64 characters");
    }
    // Must come before the window arithmetic below, which relies on a count between 1 and 100.
    if (request.maxResultsCount < 1 || request.maxResultsCount > kMaxLeaderboardCount) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The result count is out of range",
                              "maxResultsCount", "1 to 100");
    }
    auto position = store_.GetLeaderboardPosition(request.statisticName, player.Value());
    if (!position) return position.Error();
    // A player with no position on this statistic gets an empty leaderboard and a success, not an
    // error.
    if (!position.Value()) return platform::GetLeaderboardResult{};
    // Puts about half of the other rows before the player. With position 50 and a count of 10, (10
    // - 1) / 2 is 4, so the window starts at 46. With position 2 the result would be -2, which is
    // raised to 0 because GetLeaderboard refuses a negative start.
    const std::int32_t start = std::max(0, *position.Value() - (request.maxResultsCount - 1) / 2);
    return GetLeaderboard(context, platform::GetLeaderboardRequest{request.statisticName, start,
                                                                   request.maxResultsCount});
}

Result<platform::GetPlayerStatisticsResult> BackendCore::GetPlayerStatistics(
    const CallContext& context) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    auto values = store_.GetStatistics(player.Value());
    if (!values) return values.Error();
    platform::GetPlayerStatisticsResult result;
    for (const auto& [name, value] : values.Value()) result.statistics.push_back({name, value});
    return result;
}

Result<platform::GetPlayerSegmentsResult> BackendCore::GetPlayerSegments(
    const CallContext& context) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    platform::GetPlayerSegmentsResult result;
    // The list is the configured one and is the same for each player; nothing is looked up by
    // player id.
    for (const auto& segment : settings_.segments)
        result.segments.push_back({segment.id, segment.name});
    return result;
}

// Pages through the store's players, using a decimal offset as the continuation token. The segment
// decides only whether the listing is allowed: the count and the rows are not filtered by it.
Result<platform::GetPlayersInSegmentResult> BackendCore::GetPlayersInSegment(
    const CallContext& context, const platform::GetPlayersInSegmentRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    const SegmentDefinition* segment = nullptr;
    for (const auto& candidate : settings_.segments) {
        // The loop runs on after a match, so if two definitions share an id, the last one counts.
        if (candidate.id == request.segmentId) segment = &candidate;
    }
    if (!segment) return MakeError(BackendErrorCode::SegmentNotFound, "No segment has this id");
    if (!segment->clientQueryAllowed) {
        return Refuse("segment", player.Value(),
                      MakeError(BackendErrorCode::NotAuthorized,
                                "Clients may not list the members of segment " + segment->id));
    }
    if (request.maxBatchSize < 1 || request.maxBatchSize > kMaxSegmentBatch) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The batch size is out of range",
                              "maxBatchSize", "1 to 10000");
    }
    std::int64_t offset = 0;
    if (!request.continuationToken.empty()) {
        const auto& token = request.continuationToken;
        // The whole token must be a non-negative decimal number. "12x" stops before its end, "-5"
        // parses but is below zero, and a number too large for 64 bits sets the error; all three
        // are refused. An empty token skips this and starts at offset 0.
        const auto [end, error] =
            std::from_chars(token.data(), token.data() + token.size(), offset);
        if (error != std::errc() || end != token.data() + token.size() || offset < 0) {
            return MakeFieldError(BackendErrorCode::InvalidRequest,
                                  "The continuation token is not valid", "continuationToken",
                                  "a token from an earlier answer");
        }
    }
    auto count = store_.CountPlayers();
    if (!count) return count.Error();
    auto rows = store_.ListPlayers(offset, request.maxBatchSize);
    if (!rows) return rows.Error();
    platform::GetPlayersInSegmentResult result;
    // The total is 64-bit but the field is 32-bit, so larger totals are capped: 3000000000 is
    // reported as 2147483647.
    result.profilesInSegment =
        static_cast<std::int32_t>(std::min<std::int64_t>(count.Value(), INT32_MAX));
    for (const auto& row : rows.Value()) result.profiles.push_back(ToProfile(row));
    const std::int64_t next = offset + static_cast<std::int64_t>(rows->size());
    // A token is given only while players remain. With 25000 players and batches of 10000, the
    // offsets are 0, 10000 and 20000; the last page holds 5000 rows, next reaches 25000 and the
    // token stays empty. The check for an empty page keeps a client from being sent back to the
    // same offset forever.
    if (!rows->empty() && next < count.Value()) result.continuationToken = std::to_string(next);
    return result;
}

Result<platform::EmptyResult> BackendCore::RegisterForPush(
    const CallContext& context, const platform::RegisterForPushRequest& request) {
    auto player = Authenticate(context);
    if (!player) return player.Error();
    if (request.deviceToken.empty()) {
        return MakeFieldError(BackendErrorCode::InvalidRequest, "The push device token is empty",
                              "deviceToken", "required");
    }
    if (!device::PushHub::IsWellFormedToken(request.deviceToken)) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The push device token is not valid", "deviceToken",
                              "16 to 128 of A-Z a-z 0-9 - _ : .");
    }
    // Checked even when no confirmation is requested, so an overlong message stops the
    // registration too.
    if (request.confirmationMessage.size() > kMaxConfirmationChars) {
        return MakeFieldError(BackendErrorCode::InvalidRequest,
                              "The confirmation message is too long", "confirmationMessage",
                              "at most 1024 characters");
    }
    // Registration comes before the confirmation, so a device is told it is registered only once
    // the store has accepted it.
    auto registered = store_.RegisterPushDevice(player.Value(), request.deviceToken, Now());
    if (!registered) return registered.Error();
    if (request.sendPushNotificationConfirmation) {
        // A missing push channel costs only the confirmation: the device stays registered and the
        // caller still gets a success.
        if (!push_) {
            Log(LogLevel::Warning, "push",
                "no push channel: the confirmation for player " + player.Value() + " was not sent");
        } else {
            platform::PushMessage message;
            message.from = settings_.pushSender;
            // The player id generator is used here to make a fresh message id; the value does not
            // refer to a player.
            message.messageId = NewPlayerId();
            message.data = {{"type", "push_registered"}, {"playerId", player.Value()}};
            message.hasNotification = true;
            message.notification = {settings_.pushConfirmationTitle, request.confirmationMessage};
            push_->Send(request.deviceToken, std::move(message));
        }
    }
    return platform::EmptyResult{};
}

}  // namespace vantrel::backend
