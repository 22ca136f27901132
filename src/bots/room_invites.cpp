/*
 * Holds two invitations for one client: `current_`, the ticket others can use to enter its room,
 * and `pending_`, a room it has been invited to itself. Update requests tickets and
 * OnInvitationTicket stores them. AcceptMatchInvite records the target, and JoinPending joins it
 * as soon as the client is connected and outside a room, which may take until a later callback.
 */
#include "bots/room_invites.h"

#include "engine/net/network_session.h"
#include "engine/world.h"

namespace vantrel::bots {

platform::RoomClient* RoomInvites::Client() const {
    auto* session = world().GetSystem<net::NetworkSession>();
    return session ? session->client() : nullptr;
}

void RoomInvites::Awake() {
    world().SetInstance<game::MatchInvites>(this);
    if (auto* session = world().GetSystem<net::NetworkSession>()) session->AddCallbackTarget(this);
}

void RoomInvites::OnDestroy() {
    world().ClearInstance<game::MatchInvites>(this);
    if (auto* session = world().GetSystem<net::NetworkSession>()) session->RemoveCallbackTarget(this);
}

void RoomInvites::Update() {
    platform::RoomClient* client = Client();
    if (!client || !client->InRoom()) return;
    // Unscaled time keeps the refresh on schedule when game time is slowed or stopped.
    if (world().time().unscaledTime - askedAt_ >= refreshSeconds) {
        askedAt_ = world().time().unscaledTime;
        client->RequestInvitation();
    }
}

std::optional<game::MatchInvitation> RoomInvites::InvitationToCurrentRoom(std::string* error) {
    platform::RoomClient* client = Client();
    const platform::CurrentRoom* room = client ? client->Room() : nullptr;
    if (!room) {
        if (error) *error = "You are not in a room to invite to.";
        return std::nullopt;
    }
    // The name check keeps a ticket for another room from being handed out as one for this room.
    if (!current_ || current_->roomName != room->name) {
        if (error) *error = "The invitation is not ready yet: try again in a moment.";
        return std::nullopt;
    }
    return current_;
}

void RoomInvites::AcceptMatchInvite(const std::string& roomName, const std::string& ticket) {
    platform::RoomClient* client = Client();
    if (!client) return;
    // Stored before leaving, because OnLeftRoom picks it up from here. A newer invitation replaces
    // one still waiting.
    pending_ = game::MatchInvitation{roomName, ticket};
    if (client->InRoom())
        client->LeaveRoom();  // the join follows once the room is left
    else
        JoinPending();
}

void RoomInvites::JoinPending() {
    platform::RoomClient* client = Client();
    // Returning early keeps `pending_`, so leaving a room before the connection is ready again
    // loses nothing: OnConnectedToMaster tries once more.
    if (!pending_ || !client || !client->IsConnected() || client->InRoom()) return;
    auto invitation = *pending_;
    // Cleared before the join is sent, so a later callback cannot send the same join twice, and a
    // refused one is not repeated.
    pending_.reset();
    client->JoinRoom(invitation.roomName, invitation.ticket);
}

void RoomInvites::OnJoinedRoom() {
    current_.reset();
    askedAt_ = -1e9;  // ask at the next frame
}
void RoomInvites::OnLeftRoom() {
    current_.reset();
    JoinPending();
}
void RoomInvites::OnConnectedToMaster() { JoinPending(); }
void RoomInvites::OnInvitationTicket(const std::string& roomName, const std::string& ticket) {
    current_ = game::MatchInvitation{roomName, ticket};
}
void RoomInvites::OnJoinRoomFailed(platform::RoomError, const std::string& message) { lastJoinError = message; }

}  // namespace vantrel::bots
