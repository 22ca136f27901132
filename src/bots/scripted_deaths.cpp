/*
 * Plans at the start of a round when each other fighter falls, then carries the plan out as the
 * round's clock passes those times. Update notices the start by comparing `running` with the last
 * frame's value, and each due entry starts one StrikeDown sequence.
 */
#include "bots/scripted_deaths.h"

#include "engine/game_object.h"
#include "engine/world.h"
#include "fighter/player_controller.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"

namespace vantrel::bots {

void ScriptedDeaths::Update() {
    GameObject* gmObj = world().Find("GameManager");
    auto* gm = gmObj ? gmObj->GetComponent<game::MobileGameManager>() : nullptr;
    game::PlayerStats* me = gm ? gm->MyStats() : nullptr;
    bool running = gm && gm->startmatch && me && me->playerRole == "Attacker";
    if (running && !roundRunning_) {
        roundStart_ = world().time().time;
        fallAt_.clear();
        for (GameObject* f : world().FindGameObjectsWithTag("Player")) {
            if (f == &me->gameObject()) continue;
            // With the default chance of 0.25, a draw of 0.1 spares the fighter and 0.6 gives it a
            // time to fall.
            if (!enabled_ || world().random().Value() < surviveChance) continue;
            fallAt_[f] = world().random().Range(earliestFall, latestFall);
        }
    }
    roundRunning_ = running;
    if (!running) return;
    double t = world().time().time - roundStart_;
    for (auto it = fallAt_.begin(); it != fallAt_.end();) {
        if (t >= it->second) {
            if (world().IsAlive(it->first)) StartSequence(StrikeDown(it->first));
            // The entry goes even when its fighter no longer exists, so each fighter is struck at
            // most once a round.
            it = fallAt_.erase(it);
        } else {
            ++it;
        }
    }
}

Sequence ScriptedDeaths::StrikeDown(GameObject* victim) {
    auto* stats = victim->GetComponent<game::PlayerStats>();
    if (!stats) co_return;
    Vec3 dir = (victim->transform().position() - transform().position()).Normalized();
    // The cast cuts off the fraction, so the extra 1 makes the damage exceed the health: 80.5
    // gives 81.
    stats->DamagePlayer(static_cast<int>(stats->health) + 1, dir);
    co_await Seconds{0.3};
    // The fighter may have been destroyed during the pause, and `stats` with it.
    if (world().IsAlive(victim)) stats->DamagePlayer(1, dir);
}

}  // namespace vantrel::bots
