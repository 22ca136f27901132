#include "services/chat/backend_ticket_resolver.h"

#include "services/backend/backend_service.h"

namespace vantrel::chat {

TicketResolver MakeBackendTicketResolver(backend::BackendService& backend) {
    return [&backend](const std::string& ticket, std::function<void(AuthAnswer)> done) {
        auto player = backend.Core().AuthenticateTicket(ticket);
        if (!player) return done({false, {}, player.Error().errorMessage});
        auto row = backend.GetStore().GetPlayer(player.Value());
        if (!row) return done({false, {}, "the player could not be looked up"});
        if (!row.Value() || row.Value()->displayName.empty())
            return done({false, {}, "the player has no display name yet"});
        done({true, row.Value()->displayName, {}});
    };
}

}  // namespace vantrel::chat
