/*
 * Plays one match in a window, with the person on client 0 and bots on the other clients of this
 * process. RunWindowedMatch opens the window, builds the match, brings the players into an arena,
 * then loops: read events, map them through the HUD layout onto World 0, step the match, present,
 * and time the work. Drawing happens inside the step, through a callback on World 0 that shares
 * local variables with the loop. PersonDevices::Prepare has to come before the match is
 * constructed, since it fills the match's options, and Attach after, since it needs a World.
 */
#include "client/window/windowed_match.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <ostream>
#include <thread>

#include "bots/fighter_bot.h"
#include "platform/adverts.h"
#include "profile/game_system.h"
#include "bots/local_match.h"
#include "client/match_report.h"
#include "client/window/game_window.h"
#include "client/window/hud_layout.h"
#include "client/window/hud_painter.h"
#include "client/window/input_mapper.h"
#include "engine/audio/mixer.h"
#include "engine/audio/sdl_audio_device.h"
#include "engine/world.h"
#include "fighter/player_stats.h"
#include "match/mobile_game_manager.h"
#include "platform/share.h"
#include "profile/game_system.h"

namespace vantrel::client {

namespace {

using Clock = std::chrono::steady_clock;

/// The name the person plays under.
constexpr const char* kPlayerName = "You";

// Prints a line per client that has a game manager and skips the others. The name falls back from
// the fighter's playerName to its object's name, and to "?" when the client has no fighter.
void ReportResults(bots::LocalMatch& match, std::ostream& out) {
    for (int i = 0; i < match.size(); ++i) {
        auto* gm = match.manager(i);
        auto* own = match.ownFighter(i);
        std::string name = own ? (own->playerName.empty() ? own->gameObject().name() : own->playerName) : "?";
        if (!gm) continue;
        out << "  " << name << ": " << MatchReport::Counted(gm->matchWinScore, "win", "wins") << ", "
            << MatchReport::Counted(gm->matchLostScore, "loss", "losses") << ", rank " << gm->rankposition << "\n";
    }
}

}  // namespace

bool WindowAvailable(std::string* why) { return window::CanOpenWindow(why); }

namespace {

/// The share sheet's picture: the result panel drawn offscreen by the window.
class WindowResultCard final : public platform::ResultCardCapture {
public:
    WindowResultCard(window::GameWindow& window, World& world) : window_(window), world_(world) {}
    // Fails with a message when the World has no ScorePanel; otherwise the outcome and any error
    // text are those of the window's WriteResultCard.
    bool CaptureResultCard(const std::string& path, const std::string& caption, std::string& error) override {
        GameObject* panel = world_.Find("ScorePanel");
        if (!panel) {
            error = "the result panel is not shown";
            return false;
        }
        return window_.WriteResultCard(world_, *panel, caption, path, error);
    }

private:
    // Neither is owned; both must still exist whenever a card is captured.
    window::GameWindow& window_;
    World& world_;
};

}  // namespace

void PersonDevices::Prepare(const WindowedMatchOptions& options, bots::LocalMatchOptions& lo) {
    lo.personClient = 0;  // the person answers the advert consent question
    if (!options.settingsFile.empty()) {
        std::string file = options.settingsFile;
        // The lambda keeps its own copy of the path, so it does not depend on `options` still
        // existing when it is called. Only index 0 gets the file; the bots get null, so the
        // person's settings are not shared with them.
        lo.makeSettings = [file](int index) { return index == 0 ? std::make_unique<SettingsStore>(file) : nullptr; };
    }
}

bool PersonDevices::Attach(World& world, window::GameWindow& win, const WindowedMatchOptions& options, std::ostream& out) {
    if (const std::string& why = world.settings().LoadError(); !why.empty())
        out << "Settings: " << why << "; starting from the defaults\n";
    // The window outlives the match's Worlds, so the card capture may hold it.
    world.SetService<platform::ResultCardCapture>(std::make_shared<WindowResultCard>(win, world));
    if (!options.sound) return false;
    // The person's World is heard; the bots' Worlds keep their sounds to themselves.
    auto mixer = std::make_shared<audio::Mixer>();
    std::string soundError;
    // The mixer becomes the World's sound output only once the device has opened; after a failure
    // the World keeps the output it had.
    if (!device_.Open(mixer, soundError)) {
        out << "No sound (" << soundError << "); the game plays silent\n";
        return false;
    }
    world.SetService<SoundOutput>(mixer);
    return true;
}

WindowedMatchResult RunWindowedMatch(const WindowedMatchOptions& options, std::ostream& out) {
    WindowedMatchResult result;
    const HeadlessOptions& mo = options.match;
    // Practice has one player; otherwise the count is held to 2..8, so 1 becomes 2 and 12 becomes
    // 8.
    int players = mo.practice ? 1 : (mo.players < 2 ? 2 : (mo.players > 8 ? 8 : mo.players));
    bool fixedRun = options.frames > 0;

    window::GameWindow win;
    window::WindowConfig wc;
    wc.width = options.width;
    wc.height = options.height;
    // A fixed run goes as fast as it can, so it must not wait for the display's refresh.
    wc.vsync = !fixedRun;
    if (!win.Open(wc, result.error)) return result;
    result.opened = true;

    // Through a server, this window brings only the person (and `localPlayers` - 1 bots); the
    // others come from other processes.
    int local = mo.serverHost.empty() ? players : std::max(1, std::min(mo.localPlayers > 0 ? mo.localPlayers : 1, players));
    HeadlessOptions windowOptions = mo;
    // The Worlds have to advance by the same 1/60 s that the draw callback hands to Render,
    // whatever the caller put in frameTime.
    windowOptions.frameTime = kWindowFrameSeconds;
    std::string setupError;
    // `local` is how many clients run here. With a server and 4 players, localPlayers 0 gives 1
    // and localPlayers 9 gives 4; without a server it equals `players`.
    bots::LocalMatchOptions lo = MatchOptionsFor(windowOptions, local, false, &setupError);
    if (!setupError.empty()) out << setupError << "\n";
    PersonDevices::Prepare(options, lo);
    bots::LocalMatch match(lo);
    PersonDevices devices;
    result.soundOpened = devices.Attach(match.world(0), win, options, out);
    for (int i = 0; i < match.size(); ++i)
        if (mo.verbose) match.world(i).log().SetSink(StderrSink(match.world(i).log()));
    std::string playerName = kPlayerName;
    if (!mo.serverHost.empty()) {
        // Among other people's windows "You" would name everybody the same.
        const char* user = std::getenv("USER");
        // The process id's last three digits tell apart windows of one user: with USER unset or
        // empty, process 48213 plays as "Player 213".
        playerName = std::string(user && *user ? user : "Player") + " " + std::to_string(::getpid() % 1000);
    }
    match.world(0).settings().SetString("user_name", playerName);
    // Without a chosen scene the seed picks one of Map1 to Map6: seed 8 gives 8 % 6 = 2, so Map3.
    std::string scene = mo.scene.empty() ? "Map" + std::to_string(1 + static_cast<int>(mo.seed % 6)) : mo.scene;
    if (mo.practice) {
        // The practice arena: the room's one player, the profile in practice mode.
        scene = "Map1";
        if (auto* profile = match.profile(0)) profile->testmodeON = true;
    }

    World& me = match.world(0);
    // Input is matched against a layout built before the step, while the callback builds its own
    // from the World as it stands when drawn. The latter is also the one checked for layout faults
    // at the end.
    window::HudLayout inputLayout, drawLayout;
    window::InputMapper input;
    std::vector<double> drawMs, frameMs;
    double lastDrawMs = 0;
    bool drawThisFrame = true;
    // Runs inside the World's frame. It captures the locals by reference, so the loop steers it
    // through `drawThisFrame` and reads its cost back from `lastDrawMs`.
    me.SetDrawCallback([&](World& w) {
        if (!drawThisFrame) return;
        auto start = Clock::now();
        drawLayout.Build(w, static_cast<float>(win.width()), static_cast<float>(win.height()));
        win.Render(w, drawLayout, input.HeldButtonIds(), kWindowFrameSeconds);
        lastDrawMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    });
    // While the room fills up the window keeps answering: it shows the menu and can be closed.
    match.stepHook = [&] {
        if (!win.PollEvents(input)) return false;
        win.Present();
        return true;
    };
    if (!mo.serverHost.empty()) out << "Waiting in room \"" << mo.roomName << "\" for " << players << " players..." << std::endl;
    bool arrived = BringIntoArena(match, windowOptions, scene, out);
    // The loop below polls and presents by itself; with the hook left in place, both could happen
    // twice in a frame.
    match.stepHook = nullptr;
    if (!arrived) {
        result.error = "could not bring the players into one room";
        return result;
    }
    result.joined = true;
    // Every other player is a bot on the same controls a person has. The person fights for
    // themself.
    for (int i = 1; i < match.size(); ++i) {
        auto* bot = match.world(i).CreateObject("FighterBot")->AddComponent<bots::FighterBot>();
        // Gives the bots of one run different seeds that repeat from run to run: seed 2 and bot 3
        // give 2 * 1000003 + 3 = 2000009. As `i` stays below 8, neighbouring run seeds do not
        // overlap.
        bot->seed = mo.seed * 1000003 + static_cast<std::uint64_t>(i);
        bot->fights = mo.deaths != "never";
        if (auto* profile = match.profile(i)) profile->Weapon = BotWeapon(mo.seed, i);
    }
    if (mo.practice)
        out << "Vantrel practice on " << scene << ": walk into a weapon or a power to try it, 15 minutes on the clock";
    else if (!mo.serverHost.empty())
        out << "Vantrel on " << scene << " through " << mo.serverHost << ": " << players << " players";
    else
        out << "Vantrel on " << scene << ": you are player 1 against " << players - 1 << " bot" << (players > 2 ? "s" : "");
    if (!mo.practice) out << ", rounds of " << static_cast<int>(mo.roundSeconds) << " s";
    out << "\n" << window::KeyHelpText() << "\n";

    auto frameLength = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kWindowFrameSeconds));
    // An absolute schedule rather than a fixed sleep per frame, so the time spent working and
    // small oversleeps do not add up.
    Clock::time_point nextFrame = Clock::now();
    bool announcedEnd = false;
    ShootWhenWatch shoot(options.shootWhen, options.shootDelayFrames);
    while (true) {
        auto frameStart = Clock::now();
        if (!win.PollEvents(input)) break;
        inputLayout.Build(me, static_cast<float>(win.width()), static_cast<float>(win.height()));
        // Applied before the step, so a key or click already counts in this frame.
        input.Apply(me, inputLayout);
        bool scriptEnds = options.onFrame && options.onFrame(match, result.frames + 1);
        // result.frames still holds the count of finished frames, hence the + 1: with `frames` at
        // 300, the pass that starts at 299 is the last. It has to be known before the step,
        // because the callback draws during it.
        bool last = scriptEnds || (fixedRun && result.frames + 1 >= options.frames);
        drawThisFrame = !options.drawOnlyLast || last;
        // Cleared so that a step without drawing does not leave the previous frame's time behind.
        lastDrawMs = 0;
        match.Step();
        ++result.frames;
        // Asked after the step, so it sees the World as this frame left it.
        if (shoot.Enabled() && shoot.Due(me)) {
            result.shotTarget = true;
            last = true;
        }
        // Writing the picture file is no part of a frame's cost.
        Clock::duration shooting{};
        if (last && !options.screenshotPath.empty()) {
            auto shotStart = Clock::now();
            std::string err;
            // Done before Present, since a GL back buffer has undefined contents once it has been
            // swapped.
            result.screenshotWritten = win.WriteScreenshot(options.screenshotPath, err);
            if (!result.screenshotWritten) result.error = err;
            shooting = Clock::now() - shotStart;
        }
        auto presentStart = Clock::now();
        win.Present();
        if (drawThisFrame) {
            auto end = Clock::now();
            // Both lists grow together, one entry per drawn frame. If the callback took 2 ms and
            // Present 1 ms, the draw time is 3 ms; a frame of 12 ms with 5 ms of screenshot
            // writing counts as 7 ms.
            drawMs.push_back(lastDrawMs + std::chrono::duration<double, std::milli>(end - presentStart).count());
            frameMs.push_back(std::chrono::duration<double, std::milli>(end - frameStart - shooting).count());
        }
        if (last) {
            for (const auto& t : win.paintedTexts()) result.texts.push_back({t.text, t.rect});
            std::vector<window::ScreenRect> overlays;
            // The help line is passed in separately, as an extra rectangle for the layout check.
            if (win.helpLineShown()) overlays.push_back(window::HelpLineRect(drawLayout));
            result.layoutFaults = window::LayoutFaults(drawLayout, overlays);
        }

        auto* gm = match.manager(0);
        // The flag makes this happen once. The loop goes on afterwards, so the result stays on
        // screen until the person leaves or closes the window.
        if (gm && gm->final_round && !announcedEnd) {
            announcedEnd = true;
            result.matchFinished = true;
            out << "Match over. Esc or closing the window ends the game.\n";
        }
        if (last || input.closeRequested()) break;
        // Leaving the room takes the player out of the arena; the window has no lobby to show.
        if (me.activeScene() != scene) {
            out << "You left the match.\n";
            break;
        }
        if (!fixedRun) {
            // Lateness of up to 15 frames, a quarter of a second, is made up by frames that do not
            // sleep; beyond that the schedule restarts at the present time.
            nextFrame += frameLength;
            Clock::time_point now = Clock::now();
            if (nextFrame > now) std::this_thread::sleep_until(nextFrame);
            // After a stall the game goes on from now instead of rushing to catch up.
            else if (now - nextFrame > frameLength * 15) nextFrame = now;
        }
    }
    // The callback refers to locals that are destroyed before the match, so no World may keep it
    // past this point.
    me.SetDrawCallback({});
    result.worldsStepped = match.size();
    // The percentiles below index into the lists and read their last element, so they need at
    // least one drawn frame.
    if (!drawMs.empty()) {
        auto over = [](const std::vector<double>& v) {
            return static_cast<int>(std::count_if(v.begin(), v.end(), [](double ms) { return ms > kFrameBudgetMs; }));
        };
        result.framesDrawn = static_cast<int>(drawMs.size());
        result.framesOverBudget = over(frameMs);
        result.drawsOverBudget = over(drawMs);
        auto percentiles = [](std::vector<double>& v, double& p50, double& p99, double& max) {
            std::sort(v.begin(), v.end());
            // Takes the element at q * size, rounded down and held to the last index. With 50
            // frames p50 is element 25 and p99 is element 49 (from 49.5), which is also the
            // maximum.
            auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
            p50 = at(0.5);
            p99 = at(0.99);
            max = v.back();
        };
        percentiles(drawMs, result.drawMsP50, result.drawMsP99, result.drawMsMax);
        percentiles(frameMs, result.frameMsP50, result.frameMsP99, result.frameMsMax);
        if (fixedRun) {
            char line[480];
            std::snprintf(line, sizeof line,
                          "Drew %zu frames of %d player%s, %d of them run in this process: whole frame p50 %.2f ms, p99 %.2f ms, "
                          "max %.2f ms, %d of %zu frames over %.0f ms; of it the window's draw and present p50 %.2f ms, "
                          "p99 %.2f ms, max %.2f ms, %d of %zu over %.0f ms\n",
                          drawMs.size(), players, players == 1 ? "" : "s", result.worldsStepped, result.frameMsP50, result.frameMsP99, result.frameMsMax,
                          result.framesOverBudget, drawMs.size(), kFrameBudgetMs, result.drawMsP50, result.drawMsP99,
                          result.drawMsMax, result.drawsOverBudget, drawMs.size(), kFrameBudgetMs);
            out << line;
        }
    }
    if (result.matchFinished) ReportResults(match, out);
    // Reported only when nothing else went wrong, so an earlier error such as a failed screenshot
    // is not overwritten.
    if (shoot.Enabled() && !result.shotTarget && result.error.empty()) result.error = shoot.NeverShown();
    return result;
}

// Counts calls in a row on which the target is active and uncovered. With a delay of 3 the third
// such call is due; a single frame hidden, covered or without the object starts the count again
// from 0.
bool ShootWhenWatch::Due(World& world) {
    GameObject* target = world.Find(object_);
    // A panel under an advert or the advert consent question is not on show: the count starts
    // once it is gone.
    auto* ads = world.Service<platform::AdvertService>();
    GameObject* consent = world.Find("ConsentDialog");
    const bool covered = (ads && ads->OnScreen()) || (consent && consent->activeInHierarchy());
    shownFor_ = target && target->activeInHierarchy() && !covered ? shownFor_ + 1 : 0;
    return shownFor_ >= delayFrames_;
}

}  // namespace vantrel::client
