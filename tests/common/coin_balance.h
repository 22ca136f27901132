#pragma once
// Waiting for a client's coin balance in a bots::LocalMatch: the backend answers on its own
// threads (or over HTTP) in wall-clock time while the frames run, so the balance is asked for
// now and then until it is the one expected or the game-time wait runs out.

#include <chrono>
#include <thread>

#include "backend/backend_manager.h"
#include "bots/local_match.h"

namespace vantrel::testing {

inline bool BalanceBecomes(bots::LocalMatch& m, int client, int coins, double maxSeconds = 600) {
    int frame = 0;
    return m.RunUntil(
        [&] {
            if (frame++ % 50 == 0) m.backend(client)->GetCoinBalance();
            if (m.backend(client)->player_coins == coins) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            return false;
        },
        maxSeconds);
}

}  // namespace vantrel::testing
