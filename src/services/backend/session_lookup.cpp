/*
 * Builds the function that turns a session ticket into its player: it authenticates the ticket,
 * then reads the player's row for the display name, and calls `done` on the calling thread before
 * it returns, on success and refusal alike.
 */
#include "services/backend/session_lookup.h"

#include "services/backend/backend_service.h"

namespace vantrel::backend {

SessionLookup MakeSessionLookup(BackendService& backend) {
    return [&backend](const std::string& ticket, std::function<void(SessionOwner)> done) {
        auto player = backend.Core().AuthenticateTicket(ticket);
        if (!player) return done({false, {}, {}, player.Error().errorMessage});
        auto row = backend.GetStore().GetPlayer(player.Value());
        if (!row) return done({false, {}, {}, "the player could not be looked up"});
        if (!row.Value()) return done({false, {}, {}, "the session's player no longer exists"});
        done({true, player.Value(), row.Value()->displayName, {}});
    };
}

}  // namespace vantrel::backend
