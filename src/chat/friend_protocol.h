#pragma once
// The text protocol carried over private chat messages: friend requests, acceptances and
// invitations to a private match, fields joined by ";" with no escaping.
//
//   FRIEND_REQUEST;<sender's display name>;<sender's backend player id>
//   FRIEND_ACCEPTED;<accepter's display name>;<accepter's backend player id>
//   INVITE_TO_PLAY_PRIVATE;<inviter's display name>;<room name>;<invitation ticket>
//
// A message is recognised by the type word anywhere in it (looked for in the order above from
// the invitation down); every other message is a chat line. Building refuses a field that holds
// ";" (it would shift every field after it) or is empty; reading refuses a message with another
// number of fields than its type has, or an empty or oversized field: such a message is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::game {

inline constexpr std::string_view kFriendRequest = "FRIEND_REQUEST";
inline constexpr std::string_view kFriendAccepted = "FRIEND_ACCEPTED";
inline constexpr std::string_view kInviteToPlayPrivate = "INVITE_TO_PLAY_PRIVATE";

enum class FriendMessageKind { ChatLine, FriendRequest, FriendAccepted, MatchInvitation, Malformed };

struct FriendMessage {
    FriendMessageKind kind = FriendMessageKind::ChatLine;
    /// Every field, the type word's field first (so fields[1] is the sender's name).
    std::vector<std::string> fields;
    /// For Malformed: what is wrong, for the log.
    std::string error;
};

FriendMessage ParseFriendMessage(std::string_view text);

/// `type` followed by `fields`, joined by ";". Nullopt, with `error` set to a text for the
/// player, when a field is empty or holds ";".
std::optional<std::string> BuildFriendMessage(std::string_view type, const std::vector<std::string>& fields,
                                              std::string* error);

}  // namespace vantrel::game
