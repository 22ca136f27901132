#pragma once
// The load generators run their own room server in-process, without a backend: their clients
// log in with tickets "load:<n>", each its own player. Only these programs' servers take them;
// vantrel-server always asks its backend.

#include <string>

#include "services/backend/session_lookup.h"

namespace vantrel::bench {

inline std::string LoadTicket(int client) {
    return "load:" + std::to_string(client);
}

inline backend::SessionLookup LoadTickets() {
    return [](const std::string& ticket, std::function<void(backend::SessionOwner)> done) {
        if (ticket.size() > 5 && ticket.compare(0, 5, "load:") == 0) return done({true, ticket, {}, {}});
        done({false, {}, {}, "not a load generator's ticket"});
    };
}

}  // namespace vantrel::bench
