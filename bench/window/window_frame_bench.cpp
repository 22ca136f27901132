// Cost of drawing one frame of the match window at 8 players: one moment of the match (bots on
// their controls, the person idle, as in `vantrel --windowed --direct --players 8`) drawn again
// and again at 1280 × 720: the scene, the HUD and the wait for the finished picture, with no game
// step between. Drawn offscreen; for Mesa's software renderer on two cores run it as
//   SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 taskset -c 11,12 vantrel_window_bench
// The moments: frame 800, when the arrival camera looks at the portal the person steps out of
// (two see-through layers over most of the view), and frame 1400, the fight seen from behind the
// person's fighter. The advert question stays open over both, as on a first run.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bots/fighter_bot.h"
#include "bots/local_match.h"
#include "client/window/game_window.h"
#include "client/window/hud_layout.h"
#include "client/window/windowed_match.h"

namespace {

void BM_WindowFrame(benchmark::State& state) {
    using namespace vantrel;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    client::window::GameWindow win;
    client::window::WindowConfig wc;
    wc.vsync = false;
    std::string error;
    if (!win.Open(wc, error)) {
        state.SkipWithError(("no window: " + error).c_str());
        return;
    }
    bots::LocalMatchOptions o;
    o.players = 8;
    o.frameTime = client::kWindowFrameSeconds;
    o.personClient = 0;
    bots::LocalMatch match(o);
    if (!match.ConnectAll() || !match.JoinRoom() || !match.LoadArena("Map2")) {
        state.SkipWithError("could not start the match");
        return;
    }
    for (int i = 1; i < match.size(); ++i)
        match.world(i).CreateObject("FighterBot")->AddComponent<bots::FighterBot>()->seed = 1000003 + i;
    match.Step(static_cast<int>(state.range(0)));
    World& me = match.world(0);
    client::window::HudLayout layout;
    for (auto _ : state) {
        layout.Build(me, static_cast<float>(win.width()), static_cast<float>(win.height()));
        win.Render(me, layout, {}, client::kWindowFrameSeconds);
        win.Present();
    }
    state.counters["shapes"] = win.drawnShapes();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowFrame)->ArgName("frame")->Arg(800)->Arg(1400)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)
    ->UseRealTime();  // the renderer's own threads draw while this one waits

}  // namespace

BENCHMARK_MAIN();
