// Cost of one frame of a whole room: every client World steps once (bots on their controls,
// physics, animators, state sync, remote calls over the in-process hub).
//
// Under callgrind started with --collect-atstart=no only the timed frames are counted, not the
// match's start: valgrind --tool=callgrind --collect-atstart=no vantrel_match_bench --benchmark_filter=...

#include <benchmark/benchmark.h>

#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VANTREL_COLLECT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define VANTREL_COLLECT_TOGGLE() ((void)0)
#endif

#include "bots/fighter_bot.h"
#include "combat/grenade.h"
#include "combat/shooter_weapon.h"
#include "engine/net/network_identity.h"
#include "fighter/player_stats.h"
#include "bots/local_match.h"
#include "match/mobile_game_manager.h"

namespace {

void BM_RoomFrame(benchmark::State& state) {
    vantrel::bots::LocalMatchOptions o;
    o.players = static_cast<int>(state.range(0));
    o.matchSeconds = 600;
    vantrel::bots::LocalMatch match(o);
    if (!match.ConnectAll() || !match.JoinRoom() || !match.LoadArena("Map3")) {
        state.SkipWithError("could not start the match");
        return;
    }
    for (int i = 0; i < match.size(); ++i)
        match.world(i).CreateObject("FighterBot")->AddComponent<vantrel::bots::FighterBot>()->seed = 7 + i;
    // Into the round: arrival and the ready countdown.
    match.RunUntil([&] { return match.manager(0) && match.manager(0)->startmatch; }, 60);
    VANTREL_COLLECT_TOGGLE();
    for (auto _ : state) match.Step();
    VANTREL_COLLECT_TOGGLE();
    state.counters["clients"] = static_cast<double>(match.size());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["client frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * match.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomFrame)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Eight guns and eight grenades at once: every fighter fires a bullet every 0.1 s and keeps a
// grenade in the air (one thrown every 4.6 s, the life of one), on every client.
void BM_RoomFrameGunsAndGrenades(benchmark::State& state) {
    vantrel::bots::LocalMatchOptions o;
    o.players = 8;
    o.matchSeconds = 600;
    vantrel::bots::LocalMatch match(o);
    if (!match.ConnectAll() || !match.JoinRoom() || !match.LoadArena("Map3")) {
        state.SkipWithError("could not start the match");
        return;
    }
    for (int i = 0; i < match.size(); ++i)
        match.world(i).CreateObject("FighterBot")->AddComponent<vantrel::bots::FighterBot>()->seed = 7 + i;
    match.RunUntil([&] { return match.manager(0) && match.manager(0)->startmatch; }, 60);
    const int framesPerShot = 5, framesPerGrenade = 230;
    long frame = 0;
    // Each client's own fighter, looked for again only once its object is gone: the search walks
    // the client's objects and is no part of a room frame.
    std::vector<vantrel::GameObject*> ownObjects(static_cast<std::size_t>(match.size()), nullptr);
    auto ownFighter = [&](int i) -> vantrel::game::PlayerStats* {
        vantrel::GameObject*& g = ownObjects[static_cast<std::size_t>(i)];
        if (g && match.world(i).IsAlive(g) && g->activeInHierarchy())
            if (auto* id = g->GetComponent<vantrel::net::NetworkIdentity>(); id && id->ownerActor == match.client(i).LocalActor())
                if (auto* stats = g->GetComponent<vantrel::game::PlayerStats>()) return stats;
        vantrel::game::PlayerStats* stats = match.ownFighter(i);
        g = stats ? &stats->gameObject() : nullptr;
        return stats;
    };
    VANTREL_COLLECT_TOGGLE();
    for (auto _ : state) {
        for (int i = 0; i < match.size(); ++i) {
            vantrel::game::PlayerStats* own = ownFighter(i);
            if (!own || !own->identity()) continue;
            if (frame % framesPerShot == 0) own->identity()->RPC("ShootBullets", vantrel::net::Delivery::AllBuffered);
            if (frame % framesPerGrenade == 0)
                if (auto* g = own->gameObject().GetComponent<vantrel::game::GrenadeLaunch>()) g->throwBomb = true;
        }
        match.Step();
        ++frame;
    }
    VANTREL_COLLECT_TOGGLE();
    int bullets = 0, grenades = 0;
    for (int i = 0; i < match.size(); ++i)
        if (auto* own = match.ownFighter(i)) {
            bullets += own->gameObject().GetComponent<vantrel::game::ShooterWeapon>()->bulletsFired;
            grenades += own->gameObject().GetComponent<vantrel::game::GrenadeLaunch>()->grenadesThrown;
        }
    state.counters["clients"] = static_cast<double>(match.size());
    state.counters["bullets"] = bullets;
    state.counters["grenades"] = grenades;
    state.counters["client frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * match.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomFrameGunsAndGrenades)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
