#pragma once
// Session tickets for tests that run the room service without a backend: "ticket:<player>"
// belongs to <player>; any other ticket is refused as the backend refuses an unknown session.
// Answers inside the call, as the game's own backend does.

#include <string>

#include "services/backend/session_lookup.h"

namespace vantrel::testing {

inline std::string TicketFor(const std::string& player) {
    return "ticket:" + player;
}

inline backend::SessionOwner FakeOwnerOf(const std::string& ticket) {
    constexpr std::string_view kPrefix = "ticket:";
    if (ticket.size() > kPrefix.size() && ticket.compare(0, kPrefix.size(), kPrefix) == 0)
        return {true, ticket.substr(kPrefix.size()), {}, {}};
    return {false, {}, {}, "The session ticket is unknown or expired"};
}

inline backend::SessionLookup FakeSessions() {
    return [](const std::string& ticket, std::function<void(backend::SessionOwner)> done) {
        done(FakeOwnerOf(ticket));
    };
}

}  // namespace vantrel::testing
