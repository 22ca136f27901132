#pragma once
// Invitations on the room service for a client without a lobby screen (bots, tests): keeps a
// fresh invitation ticket for the room this client is in (asked for on joining and again before
// it runs out), and joins an invited room with its ticket, leaving the current room first. The
// lobby's NetworkManager offers the same to the chat for players.
//
// Put it on a persistent object of a World that has a NetworkSession; it registers itself as the
// World's game::MatchInvites.

#include <optional>
#include <string>

#include "chat/chat_links.h"
#include "engine/component.h"
#include "platform/room.h"

namespace vantrel::bots {

class RoomInvites : public Component, public game::MatchInvites, public platform::RoomListener {
  public:
    /// A new ticket is asked for this often while in a room (tickets last ten minutes).
    float refreshSeconds = 300;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    std::optional<game::MatchInvitation> InvitationToCurrentRoom(std::string* error) override;
    void AcceptMatchInvite(const std::string& roomName, const std::string& ticket) override;

    void OnJoinedRoom() override;
    void OnLeftRoom() override;
    void OnConnectedToMaster() override;
    void OnInvitationTicket(const std::string& roomName, const std::string& ticket) override;
    void OnJoinRoomFailed(platform::RoomError error, const std::string& message) override;

    /// The last refusal of a join by invitation ("" when none).
    std::string lastJoinError;

  private:
    void JoinPending();
    platform::RoomClient* Client() const;
    std::optional<game::MatchInvitation> current_;
    std::optional<game::MatchInvitation> pending_;
    double askedAt_ = -1e9;
};

}  // namespace vantrel::bots
