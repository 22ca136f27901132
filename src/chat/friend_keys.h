#pragma once
// The per-friend keys of the local settings store. They live in key spaces of their own
// ("chat.unread/" and "chat.status/"), apart from the game's other keys and from each other, so
// that no user name can replace another setting.

#include <string>
#include <string_view>

namespace vantrel::game {

/// 1 while the friend has sent a private message that was not read yet.
inline std::string UnreadKey(std::string_view friendName) {
    return "chat.unread/" + std::string(friendName);
}
/// The friend's last chat status (0 = offline): the friend's name followed by "STATUS".
inline std::string StatusKey(std::string_view friendName) {
    return "chat.status/" + std::string(friendName) + "STATUS";
}

}  // namespace vantrel::game
