#pragma once
// A match's result as the room service vouches for it: what one player won in one match,
// signed with the server's match-result key. The room service hands it to each player's client
// when the match ends; the client passes it, unread, to the backend with its reward and
// statistics calls, and the backend pays and counts only what it says, once per match and
// player.
//
// `payload` is compact JSON: {"v":1,"matchId":"<32 hex>","room":"<room name>","playerId":
// "<login>","actor":N,"players":N,"place":N,"Wins":N,"Losses":N,"TotalKills":N,"Survivals":N,
// "reward":N,"expires":<unix ms>}. `signature` is HMAC-SHA-256 of the payload's bytes under the
// key, in 64 lower-case hex digits.

#include <string>

namespace vantrel::platform {

struct SignedMatchResult {
    std::string payload;
    std::string signature;
    bool Empty() const { return payload.empty(); }
    friend bool operator==(const SignedMatchResult&, const SignedMatchResult&) = default;
};

}  // namespace vantrel::platform
