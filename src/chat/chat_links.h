#pragma once
// What the chat side needs from the components above it, as narrow interfaces those components
// offer by registering themselves in the World (World::SetInstance<Interface>). The chat side
// never includes them, so the arrows keep pointing down: backend/ and lobby/ use chat/, not the
// other way round.

#include <optional>
#include <string>
#include <vector>

namespace vantrel::game {

/// The backend friends list, offered by BackendManager.
class FriendsBackend {
  public:
    virtual ~FriendsBackend() = default;
    /// The local player's backend player identifier ("" before login).
    virtual const std::string& BackendPlayerId() const = 0;
    /// Adds the friend on the backend, trying `friendID` as player identifier, then as display name.
    virtual void SubmitFriendRequest(const std::string& friendID) = 0;
    /// Appends a name to the friends whose chat status is followed.
    virtual void AddFriendsToList(const std::string& friendinlist) = 0;
    virtual const std::vector<std::string>& FriendsToStatus() const = 0;
    /// Refreshes the friends list after a short wait.
    virtual void RunWaitFunction() = 0;
};

/// A private match to invite a friend to, as the room side describes it.
struct MatchInvitation {
    std::string roomName;
    /// What the invited player joins with: a signed, expiring invitation ticket (never the room's
    /// password).
    std::string ticket;
};

/// The room side of invitations, offered by the lobby (NetworkManager).
class MatchInvites {
  public:
    virtual ~MatchInvites() = default;
    /// The invitation to the private room this player created or joined last; nullopt (with
    /// `error` set for the player) when there is none to invite to.
    virtual std::optional<MatchInvitation> InvitationToCurrentRoom(std::string* error) = 0;
    /// Joins the invited room with the ticket (no fee, no selection screens).
    virtual void AcceptMatchInvite(const std::string& roomName, const std::string& ticket) = 0;
};

}  // namespace vantrel::game
