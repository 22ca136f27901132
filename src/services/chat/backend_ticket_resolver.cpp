/*
 * Adapts the backend's session lookup to a TicketResolver: a failed lookup passes on its own
 * error, an owner with an empty display name is refused, and otherwise that display name becomes
 * the chat user id.
 */
#include "services/chat/backend_ticket_resolver.h"

#include "services/backend/session_lookup.h"

namespace vantrel::chat {

TicketResolver MakeBackendTicketResolver(backend::BackendService& backend) {
    return [lookup = backend::MakeSessionLookup(backend)](const std::string& ticket,
                                                          std::function<void(AuthAnswer)> done) {
        lookup(ticket, [done = std::move(done)](backend::SessionOwner owner) {
            if (!owner.ok) return done({false, {}, owner.error});
            if (owner.displayName.empty()) return done({false, {}, "the player has no display name yet"});
            done({true, owner.displayName, {}});
        });
    };
}

}  // namespace vantrel::chat
