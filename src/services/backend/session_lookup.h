#pragma once
// Who a session ticket belongs to, asked of the game backend. The services that players connect
// to (the room service, the chat service) take a connection's player from this answer, never
// from what the client says about itself. The types need nothing but the standard library, so a
// service may hold a lookup without linking the backend; MakeSessionLookup (backend service
// library) makes the one that asks a running backend.

#include <functional>
#include <string>

namespace vantrel::backend {

class BackendService;

/// The backend's answer for one session ticket.
struct SessionOwner {
    bool ok = false;
    std::string playerId;     // the player's backend id when ok
    std::string displayName;  // empty while the player has not named itself
    std::string error;        // why not, meant for logs and the client's refusal
};

/// Looks a ticket up and calls `done` exactly once, on any thread, possibly inside the call.
/// May block (the backend's store answers): transports that must not block run it on a worker.
using SessionLookup =
    std::function<void(const std::string& ticket, std::function<void(SessionOwner)> done)>;

/// Asks `backend` (which must outlive the lookup): the ticket must be a valid, unexpired session.
SessionLookup MakeSessionLookup(BackendService& backend);

}  // namespace vantrel::backend
