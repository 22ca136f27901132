#pragma once
// Every scene and template of the game, built in code: the login screen, the menu, the six
// arenas and the twelve heroes. Each object carries a simple shape and colour so the window
// can draw it.

#include <array>
#include <memory>
#include <string>

#include "content/tuning.h"
#include "engine/content_registry.h"

namespace vantrel {
class World;
class GameObject;
}  // namespace vantrel
namespace vantrel::game {
class ChatManager;
}  // namespace vantrel::game

namespace vantrel::content {

/// Hero names by hero index; each is also the hero's template (resource) name.
inline const std::array<std::string, 12> kHeroNames = {
    "Monk", "Amara", "Iron Storm", "Ethan", "Ruyan", "Dustin",
    "Bob", "Evanna", "Eveyar", "Psycho", "Revanche", "Jaelyn"};

/// View ids of the scene objects that carry remote calls.
constexpr int kGameManagerViewId = 1;
constexpr int kRoomCountdownViewId = 2;

std::shared_ptr<ContentRegistry> BuildContent(const Tuning& tuning);
void AddHeroes(ContentRegistry& registry, const Tuning& tuning);
void AddArenas(ContentRegistry& registry, const Tuning& tuning);
void AddMenu(ContentRegistry& registry, const Tuning& tuning);
/// The login scene "Login" with the backend component; its editor values come from the
/// World's installed client settings (app/client_services.h).
void AddLogin(ContentRegistry& registry, const Tuning& tuning);
/// The lobby and the start-up screens, added to the "Main" and "Login" scenes built before it,
/// and the row templates of the room list and the waiting room ("RoomListEntry",
/// "PlayerListEntry").
void AddLobby(ContentRegistry& registry, const Tuning& tuning);
/// The row templates of the backend lists: "FriendListing" and "LeaderboardListing".
void AddAccountRows(ContentRegistry& registry);

/// The chat: the "ChatManager" object and its panels under `canvas` (the chat panel, the
/// friends list, the private chat, the friend request and the match invitation), all hidden
/// until opened. For the screens that show the chat (the menu, the lobby).
game::ChatManager* AddChatPanel(World& w, GameObject* canvas);

}  // namespace vantrel::content
