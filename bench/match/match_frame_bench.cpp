// Cost of one frame of a whole room: every client World steps once (bots on their controls,
// physics, animators, state sync, remote calls over the in-process hub).

#include <benchmark/benchmark.h>

#include "bots/fighter_bot.h"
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
    for (auto _ : state) match.Step();
    state.counters["clients"] = static_cast<double>(match.size());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["client frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * match.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomFrame)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
