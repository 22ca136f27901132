// How long the game's own login takes on the embedded backend: from a tap on "Play as Guest"
// in the login scene until the menu is open (a new account with its set-up), and the cost of
// bringing a room of bots in through that login. Real time per login, frames of no game time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/client_services.h"
#include "bots/client_services.h"
#include "bots/local_match.h"
#include "content/content.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "services/backend/backend_service.h"

namespace vantrel {
namespace {

std::unique_ptr<backend::BackendService> OpenBackend(const std::filesystem::path& file) {
    backend::BackendServiceConfig config;
    config.storeAddress = "sqlite:" + file.string();
    config.dataFolder = content::DataDir() / "backend";
    config.identityKey = device::IdentityKey{};
    config.passwordCost = backend::PasswordCost::Min;
    config.log = [](backend::LogLevel, std::string_view, std::string_view) {};
    auto opened = backend::BackendService::Open(std::move(config));
    return opened.Ok() ? std::move(opened).Value() : nullptr;
}

void GuestLoginToMenu(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-login-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto service = OpenBackend(folder / "backend.sqlite3");
    if (!service) {
        state.SkipWithError("no backend");
        return;
    }
    auto content = content::BuildContent(content::DefaultTuning());
    int device = 0;
    std::unique_ptr<World> world;
    for (auto _ : state) {
        state.PauseTiming();
        world.reset();  // waits for the previous set-up's calls still in flight
        WorldConfig config;
        config.content = content;
        world = std::make_unique<World>(std::move(config));
        app::InstallClientServices(*world, bots::MakeEmbeddedServices(*world, *service, "bench-" + std::to_string(device++)));
        world->LoadScene("Login");
        auto* button = world->Find("GuestLoginButton")->GetComponent<Button>();
        state.ResumeTiming();
        button->Click();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (world->activeScene() != "Main" && std::chrono::steady_clock::now() < deadline) {
            world->Frame(0);
            std::this_thread::yield();
        }
        if (world->activeScene() != "Main") state.SkipWithError("the login did not reach the menu");
    }
    world.reset();
    state.SetItemsProcessed(state.iterations());
    service.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(GuestLoginToMenu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BotRoomThroughTheLogin(benchmark::State& state) {
    for (auto _ : state) {
        bots::LocalMatchOptions options;
        options.players = static_cast<int>(state.range(0));
        bots::LocalMatch match(options);
        for (int i = 0; i < match.size(); ++i)
            if (!match.loggedIn(i)) state.SkipWithError("a bot did not log in");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BotRoomThroughTheLogin)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
