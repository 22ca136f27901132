// The whole game in the window: the person's client walks the front screens with the mouse and
// the keyboard (or, with the autopilot, a LobbyBot walks them), the match is played, and the
// result's done control (or Esc) brings the menu back for the next match.

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "bots/client_services.h"
#include "bots/lobby_bot.h"
#include "bots/local_match.h"
#include "bots/room_filler.h"
#include "client/window/game_window.h"
#include "client/window/hud_layout.h"
#include "client/window/input_mapper.h"
#include "client/window/windowed_match.h"
#include "engine/credential_store.h"
#include "engine/world.h"
#include "lobby/network_manager.h"
#include "platform/adverts.h"

namespace vantrel::client {

namespace {
using Clock = std::chrono::steady_clock;

/// The person's client (index 0) keeps its login, and the game's backend its accounts, in
/// `folder`: the files the menu (--menu) uses, so the two are one player. The bots' clients keep
/// nothing of their own.
void KeepAccount(const std::string& folder, bots::LocalMatchOptions& lo, std::ostream& out) {
    // Must run before the match is built from `lo`. If the folder cannot be made, it says so and
    // returns with `lo` untouched, so the game still runs without a kept account.
    const std::filesystem::path dir(folder);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        out << "Your account cannot be kept: cannot make " << folder << " (" << ec.message() << ")\n";
        return;
    }
    lo.backendStore = "sqlite:" + (dir / "game-backend.sqlite3").string();
    // The functions put into `lo` hold copies of the folder and the id, because they are called
    // after this function has returned. Each answers for index 0 only; other clients get null or
    // an empty string.
    lo.makeCredentials = [dir](int index) -> std::unique_ptr<CredentialStore> {
        if (index != 0) return nullptr;
        return std::make_unique<CredentialStore>(dir / "credentials.bin", dir / "credentials.key");
    };
    lo.dataFolderFor = [folder](int index) { return index == 0 ? folder : std::string(); };
    std::string deviceError;
    auto device = bots::LoadOrCreateDeviceId(dir / "device.id", &deviceError);
    if (!device) out << "Device id: " << deviceError << " (this run's guest is a new one)\n";
    // Without a device id the person's client is given an empty one, like the bots, and the run
    // goes on.
    std::string id = device ? *device : std::string();
    lo.deviceIdFor = [id](int index) { return index == 0 ? id : std::string(); };
}

}  // namespace

WindowedGameResult RunWindowedGame(const WindowedMatchOptions& options, std::ostream& out) {
    WindowedGameResult result;
    const HeadlessOptions& mo = options.match;
    // A run with a set number of frames goes as fast as it can: no vsync here and no sleep at the
    // end of the loop.
    bool fixedRun = options.frames > 0;
    window::GameWindow win;
    window::WindowConfig wc;
    wc.width = options.width;
    wc.height = options.height;
    wc.vsync = !fixedRun;
    if (!win.Open(wc, result.error)) return result;
    result.opened = true;

    HeadlessOptions gameOptions = mo;
    // The match advances by the same length the loop below sleeps to, so game time keeps pace with
    // the clock.
    gameOptions.frameTime = kWindowFrameSeconds;
    std::string setupError;
    bots::LocalMatchOptions lo = MatchOptionsFor(gameOptions, 1, false, &setupError);
    lo.walkLobby = true;
    if (!setupError.empty()) out << setupError << "\n";
    PersonDevices::Prepare(options, lo);
    // The account is kept on this machine only when no server is named and a data folder is given.
    const bool keepsAccount = mo.serverHost.empty() && !options.dataFolder.empty();
    if (keepsAccount) KeepAccount(options.dataFolder, lo, out);
    bots::LocalMatch match(lo);
    if (keepsAccount)
        out << (match.backendStoreError().empty()
                    ? "Your account, coins and statistics are kept in " + options.dataFolder + "\n"
                    : "Your account cannot be kept this time (" + match.backendStoreError() + ")\n");
    World& me = match.world(0);
    // Declared after the window and the match, so it is destroyed before them.
    PersonDevices devices;
    devices.Attach(me, win, options, out);
    if (mo.verbose) me.log().SetSink(StderrSink(me.log()));
    if (options.autopilot) {
        auto* bot = me.CreateObject("LobbyBot")->AddComponent<bots::LobbyBot>();
        bot->plan.playerName = "Player";
        // A room type other than "private" or "practice" falls through to a public room.
        bot->plan.way = mo.roomType == "private"    ? bots::LobbyPlan::Way::PrivateCreate
                        : mo.roomType == "practice" ? bots::LobbyPlan::Way::Practice
                                                    : bots::LobbyPlan::Way::Public;
        bot->plan.roomName = mo.roomName;
        bot->plan.password = mo.roomPassword;
        bot->plan.fee = std::to_string(mo.roomFee);
        bot->plan.skipFirstPractice = mo.roomType != "practice";
        bot->plan.startDelay = 1;
        bot->plan.matches = 100;
        if (mo.roomType == "private" && mo.joinPrivate) {
            // The person joins a friend's private room from the room list: a bot of this
            // program makes the room first, and the person's first try is the wrong password.
            bot->plan.way = bots::LobbyPlan::Way::PrivateJoin;
            bot->plan.wrongPassword = mo.wrongPassword;
            // The person starts at 4 and the host at 1, which leaves the host time to make the
            // room before anyone looks for it.
            bot->plan.startDelay = 4;
            World& host = match.world(match.AddClient());
            auto* maker = host.CreateObject("LobbyBot")->AddComponent<bots::LobbyBot>();
            // Copied after the fields above are set, so both bots use the same room name and
            // password. The lines below then change what must differ for the host; a field both
            // should share has to be set before this copy.
            maker->plan = bot->plan;
            maker->plan.way = bots::LobbyPlan::Way::PrivateCreate;
            maker->plan.playerName = "Host";
            maker->plan.wrongPassword.clear();
            maker->plan.startDelay = 1;
            maker->plan.startWithPlayers = 2;
            // Picks one of six arenas from the seed, so the same seed gives the same one: 20 gives
            // 2.
            maker->plan.arena = static_cast<int>(mo.seed % 6);
            maker->onLine = [&out](const std::string& line) { out << "[host] " << line << "\n"; };
        }
    }
    bots::RoomFiller filler;
    // Asking for 1 player gives 2, asking for 12 gives 8.
    filler.wantedPlayers = std::clamp(mo.players, 2, 8);
    filler.waitSeconds = mo.fillSeconds;
    filler.seed = mo.seed;
    filler.onLine = [&](int world, const std::string& line) { out << "[bot " << world + 1 << "] " << line << "\n"; };
    // Each filling bot plays a single match, and does not fight when deaths are set to "never".
    filler.adjustPlan = [&](bots::LobbyPlan& p) {
        p.matches = 1;
        p.fights = mo.deaths != "never";
    };

    // One layout is built for the input before the step and another for drawing inside the
    // callback, so neither overwrites the other.
    window::HudLayout inputLayout, drawLayout;
    window::InputMapper input;
    input.lobbyMode = true;
    // The callback refers to locals of this function, so it has to be removed before they go; see
    // the end.
    me.SetDrawCallback([&](World& w) {
        drawLayout.Build(w, static_cast<float>(win.width()), static_cast<float>(win.height()));
        win.Render(w, drawLayout, input.HeldButtonIds(), kWindowFrameSeconds);
    });
    out << "Vantrel: the splash, then log in; a public room waits " << static_cast<int>(mo.fillSeconds)
        << " s for people before bots fill it to " << filler.wantedPlayers << " players.\n";

    auto frameLength = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kWindowFrameSeconds));
    Clock::time_point nextFrame = Clock::now();
    game::NetworkManager* seen = nullptr;
    std::size_t printed = 0;
    std::string lastScene;
    ShootWhenWatch shoot(options.shootWhen, options.shootDelayFrames);
    while (true) {
        if (!win.PollEvents(input)) break;
        // The order matters: events are read, laid over the controls as they stand before the
        // step, and applied to the world, so the step below already sees this frame's input.
        inputLayout.Build(me, static_cast<float>(win.width()), static_cast<float>(win.height()));
        input.Apply(me, inputLayout);
        match.Step();
        filler.Step(match, {0});
        ++result.frames;
        // The person's lobby path, as it happens.
        auto* nm = me.Instance<game::NetworkManager>();
        // A new scene's menu has a new manager, even one made where the one before stood.
        if (nm != seen || me.activeScene() != lastScene) {
            // Starting again from 0 prints the new manager's path from its first line; otherwise
            // its early lines would be taken as already printed.
            seen = nm;
            printed = 0;
        }
        for (; nm && printed < nm->path.size(); ++printed) out << "  " << nm->path[printed] << "\n";
        if (me.activeScene() != lastScene) {
            // A match counts as finished when the scene changes from one whose name starts with
            // "Map" to "Main". This needs the old name, so `lastScene` is updated only afterwards.
            if (lastScene.rfind("Map", 0) == 0 && me.activeScene() == "Main") {
                ++result.matches;
                out << "Back in the menu: play again, or Exit.\n";
            }
            lastScene = me.activeScene();
        }
        // The frame was counted above, so with 300 frames asked for, the 300th is stepped,
        // presented and then ends the loop.
        bool last = fixedRun && result.frames >= options.frames;
        if (shoot.Enabled() && shoot.Due(me)) {
            result.shotTarget = true;
            last = true;
        }
        // The picture is taken before Present, while the frame just drawn has not yet been swapped
        // away. A failed write leaves its message in the result.
        if (last && !options.screenshotPath.empty()) {
            std::string err;
            result.screenshotWritten = win.WriteScreenshot(options.screenshotPath, err);
            if (!result.screenshotWritten) result.error = err;
        }
        win.Present();
        if (last) break;
        if (nm && nm->quitRequested) break;
        if (!fixedRun && options.shootWhen.empty()) {
            // The deadline moves on by a fixed length, not from the present time, so small
            // oversleeps do not add up. A frame that is late skips the sleep and catches up; more
            // than 15 frames late, the deadline restarts from now, so a long stall is not followed
            // by a burst of frames.
            nextFrame += frameLength;
            Clock::time_point now = Clock::now();
            if (nextFrame > now) std::this_thread::sleep_until(nextFrame);
            else if (now - nextFrame > frameLength * 15) nextFrame = now;
        }
    }
    // The layout and input the callback uses are destroyed before the match, so the world must not
    // keep it.
    me.SetDrawCallback({});
    // An awaited picture that never came is reported only if no earlier error is set.
    if (shoot.Enabled() && !result.shotTarget && result.error.empty()) result.error = shoot.NeverShown();
    return result;
}

}  // namespace vantrel::client
