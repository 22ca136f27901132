#pragma once
// A room of bot clients in one process, stepped frame by frame, with helpers to reach the
// moments of a match the tests look at.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bots/local_match.h"
#include "combat/invisibility_cloak.h"
#include "engine/net/network_identity.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "profile/game_system.h"

namespace vantrel::testing {

class MatchFixture {
public:
    /// `beforeArena` runs once every client is in the room, before the arena loads.
    explicit MatchFixture(int players, int matchSeconds = 20, std::string scene = "Map2", std::uint64_t seed = 1,
                          const std::function<void(bots::LocalMatch&)>& beforeArena = {}) {
        bots::LocalMatchOptions o;
        o.players = players;
        o.matchSeconds = matchSeconds;
        o.seed = seed;
        match = std::make_unique<bots::LocalMatch>(o);
        ok = match->ConnectAll() && match->JoinRoom();
        if (ok && beforeArena) beforeArena(*match);
        ok = ok && match->LoadArena(scene);
    }

    /// A match with options of its own (players, clock, seats, ...); joined and in `scene`.
    explicit MatchFixture(const bots::LocalMatchOptions& o, std::string scene = "Map2") {
        match = std::make_unique<bots::LocalMatch>(o);
        ok = match->ConnectAll() && match->JoinRoom() && match->LoadArena(scene);
    }

    bots::LocalMatch& m() { return *match; }
    game::MobileGameManager& gm(int i) { return *match->manager(i); }

    /// Runs until the master's round clock is running (the first round: arrival and countdown).
    bool RunToRoundStart(double maxSeconds = 60) {
        return match->RunUntil([&] { return match->manager(0) && match->manager(0)->startmatch; }, maxSeconds);
    }
    /// Runs until every live client has ended the current round (its round number moved on or the
    /// match is over).
    bool RunToRoundEnd(double maxSeconds = 60) {
        std::vector<int> before;
        for (int i = 0; i < match->size(); ++i) before.push_back(match->alive(i) ? gm(i).roundNumber : 0);
        return match->RunUntil(
            [&] {
                for (int i = 0; i < match->size(); ++i)
                    if (match->alive(i) && gm(i).roundNumber == before[static_cast<std::size_t>(i)] && !gm(i).final_round)
                        return false;
                return true;
            },
            maxSeconds);
    }
    /// Client `by` strikes down client `victim`'s fighter with two blows, as real blows would.
    void Kill(int by, int victim) {
        game::PlayerStats* target = match->fighterOf(by, victim);
        ASSERT_NE(target, nullptr);
        target->DamagePlayer(static_cast<int>(target->health) + 1, {0, 0, 1});
        target->DamagePlayer(1, {0, 0, 1});
        match->Step(3);
    }
    /// The client that is the room's master now (-1 if none).
    int MasterClient() {
        for (int i = 0; i < match->size(); ++i)
            if (match->alive(i) && match->session(i).IsMasterClient()) return i;
        return -1;
    }
    /// The client whose own fighter is the Attacker now (-1 if none).
    int AttackerClient() {
        for (int i = 0; i < match->size(); ++i)
            if (match->alive(i))
                if (auto* f = match->ownFighter(i); f && f->playerRole == "Attacker") return i;
        return -1;
    }

    std::unique_ptr<bots::LocalMatch> match;
    bool ok = false;
};

}  // namespace vantrel::testing
