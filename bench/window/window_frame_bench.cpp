// Cost of drawing one frame of the match window at 8 players: one moment of the match (bots on
// their controls, the person idle, as in `vantrel --windowed --direct --players 8`) drawn again
// and again at 1280 × 720: the scene, the HUD and the wait for the finished picture, with no game
// step between. Drawn offscreen; for Mesa's software renderer on two cores run it as
//   SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 taskset -c 11,12 vantrel_window_bench
// The moments: frame 800, when the arrival camera looks at the portal the person steps out of
// (two see-through layers over most of the view), and frame 1400, the fight seen from behind the
// person's fighter. Each with the advert consent question open over the picture, as on a first
// run (consent:0), and answered, as every later run plays (consent:1: the whole HUD shows).
// Three frames are drawn before the timed ones: the renderer builds its shader variants on first
// use (some 270 M instructions of compiling, about a tenth of a second), which is no part of a
// frame's cost.
// Under callgrind started with --instr-atstart=no only the timed frames are counted (20 of them,
// one repetition), every thread's instructions, the renderer's compiled shaders included:
//   valgrind --tool=callgrind --instr-atstart=no --smc-check=all-non-file vantrel_window_bench ...
// The count does not move with the machine's load, as the wall time does; it leaves out what a
// frame spends waiting on memory (the clears of the colour and depth buffers, mostly).

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VANTREL_INSTRUMENT(on)                  \
    do {                                        \
        if (on) {                               \
            CALLGRIND_START_INSTRUMENTATION;    \
        } else {                                \
            CALLGRIND_STOP_INSTRUMENTATION;     \
        }                                       \
    } while (0)
inline bool VantrelUnderValgrind() { return RUNNING_ON_VALGRIND != 0; }
#define VANTREL_UNDER_VALGRIND() VantrelUnderValgrind()
#else
#define VANTREL_INSTRUMENT(on) ((void)0)
#define VANTREL_UNDER_VALGRIND() false
#endif

#include <cstdlib>
#include <memory>
#include <string>

#include "bots/fighter_bot.h"
#include "bots/local_match.h"
#include "client/window/game_window.h"
#include "client/window/hud_layout.h"
#include "client/window/windowed_match.h"
#include "engine/game_object.h"
#include "engine/settings_store.h"
#include "engine/world.h"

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
    if (state.range(1) != 0)
        o.makeSettings = [](int index) {
            if (index != 0) return std::unique_ptr<SettingsStore>();
            auto settings = std::make_unique<SettingsStore>();  // kept in memory
            settings->SetInt("CONSENTGIVEN", 1);
            return settings;
        };
    bots::LocalMatch match(o);
    if (!match.ConnectAll() || !match.JoinRoom() || !match.LoadArena("Map2")) {
        state.SkipWithError("could not start the match");
        return;
    }
    for (int i = 1; i < match.size(); ++i)
        match.world(i).CreateObject("FighterBot")->AddComponent<bots::FighterBot>()->seed = 1000003 + i;
    match.Step(static_cast<int>(state.range(0)));
    GameObject* question = match.world(0).Find("ConsentDialog");
    if ((question && question->activeInHierarchy()) != (state.range(1) == 0)) {
        state.SkipWithError("the advert consent question is not in the state asked for");
        return;
    }
    World& me = match.world(0);
    client::window::HudLayout layout;
    auto drawFrame = [&] {
        layout.Build(me, static_cast<float>(win.width()), static_cast<float>(win.height()));
        win.Render(me, layout, {}, client::kWindowFrameSeconds);
        win.Present();
    };
    for (int warm = 0; warm < 3; ++warm) drawFrame();
    VANTREL_INSTRUMENT(true);
    for (auto _ : state) drawFrame();
    VANTREL_INSTRUMENT(false);
    state.counters["shapes"] = win.drawnShapes();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowFrame)
    ->ArgNames({"frame", "consent"})
    ->ArgsProduct({{800, 1400}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(VANTREL_UNDER_VALGRIND() ? 20 : 300)
    ->Repetitions(VANTREL_UNDER_VALGRIND() ? 1 : 3)
    ->UseRealTime();  // the renderer's own threads draw while this one waits

}  // namespace

BENCHMARK_MAIN();
