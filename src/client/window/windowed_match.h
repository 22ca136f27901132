#pragma once
// A match played in the window: player 1 is the person at the keyboard and mouse, every other
// player is a bot, each its own client World over the in-process room service. Frames advance by
// a fixed 1/60 s of game time, so a run with the same options repeats exactly; an open-ended run
// is paced to the wall clock, a run of a fixed number of frames goes as fast as it can.
//
// This header needs no window library: a build without the window links a stand-in whose
// functions report that there is no window.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "client/headless_match.h"
#include "client/window/hud_layout.h"

#include "engine/audio/sdl_audio_device.h"

namespace vantrel::bots {
class LocalMatch;
struct LocalMatchOptions;
}
namespace vantrel {
class World;
}
namespace vantrel::client::window {
class GameWindow;
}

namespace vantrel::client {

/// Seconds of game time per frame of the windowed game.
constexpr float kWindowFrameSeconds = 1.0f / 60.0f;
/// The longest a frame of the window may take (milliseconds) for the game to keep up on a slow
/// device; the frame report counts the frames that take longer.
constexpr double kFrameBudgetMs = 8.0;

struct WindowedMatchOptions {
    /// Players (2..8, player 1 is the person), seed, arena, round length, whether the bots strike, of the
    /// bots and the verbose log. `frameTime` is not used: the window always steps 1/60 s.
    HeadlessOptions match;
    int width = 1280, height = 720;
    /// With `frames` > 0: write the picture of the last frame here as a PNG.
    std::string screenshotPath;
    /// Stop after this many frames (0: play until the window closes, Esc on the result, or the
    /// player leaves the match).
    int frames = 0;
    /// The person's local settings store (volumes, camera sensitivity, ...). Empty: in memory.
    std::string settingsFile;
    /// The whole game in the window (RunWindowedGame) on its own backend: the folder that keeps
    /// the person's account from run to run (the backend's SQLite file, the protected store with
    /// the login, the private chats, this machine's device id), the same the menu (--menu) uses.
    /// Empty: nothing is kept (a new guest each run).
    std::string dataFolder;
    /// Open the sound device (SDL audio). Without one the game plays silent and says so once.
    bool sound = true;
    /// Called before each frame with the frame's number (from 1), for scripted runs; true makes
    /// that frame the last one (its picture is written like the last of `frames`).
    std::function<bool(bots::LocalMatch& match, int frame)> onFrame;
    /// Draw only the last frame: a scripted run to a late moment of the match goes faster.
    bool drawOnlyLast = false;
    /// The front screens only: a computer player walks them for the person (for pictures of
    /// every screen and for checks); the run also ends once the object named `shootWhen` has
    /// been shown for `shootDelayFrames` frames with no advert over it, with the screenshot taken
    /// then.
    bool autopilot = false;
    std::string shootWhen;
    int shootDelayFrames = 10;
};

/// Watches for the `shootWhen` object of a run that takes its picture at a moment of the game:
/// due once the object has been active for `delayFrames` frames in a row with neither an
/// advert nor the advert consent question over it.
class ShootWhenWatch {
  public:
    ShootWhenWatch(std::string object, int delayFrames) : object_(std::move(object)), delayFrames_(delayFrames) {}
    bool Enabled() const { return !object_.empty(); }
    /// Called once a frame, after the game's update; true when the picture is due.
    bool Due(World& world);
    /// Why the run ended without its picture.
    std::string NeverShown() const { return "\"" + object_ + "\" never showed"; }

  private:
    std::string object_;
    int delayFrames_;
    int shownFor_ = 0;
};

/// A text drawn in the last frame, and where (window pixels).
struct DrawnText {
    std::string text;
    window::ScreenRect rect;
};

struct WindowedMatchResult {
    bool opened = false;             // the window and its GL context came up
    bool joined = false;             // every player reached the arena
    bool screenshotWritten = false;
    bool matchFinished = false;      // the local player saw the match result
    bool soundOpened = false;        // the sound device plays the person's World
    int frames = 0;                  // frames played in the arena
    std::string error;               // why it stopped early, if it did
    /// The last frame: every text drawn, and the faults of its HUD layout (see LayoutFaults).
    std::vector<DrawnText> texts;
    std::vector<std::string> layoutFaults;
    /// Over the frames drawn, milliseconds: the whole frame (events, every client World this
    /// process runs, the bots among them, then drawing and presenting the person's), and of it
    /// drawing and presenting alone (HUD layout, scene, HUD, overlays, the wait for the picture),
    /// which is what a player's own device spends on the window.
    double frameMsP50 = 0, frameMsP99 = 0, frameMsMax = 0;
    double drawMsP50 = 0, drawMsP99 = 0, drawMsMax = 0;
    /// Of the frames drawn, those longer than kFrameBudgetMs: whole, and drawing and presenting.
    int framesOverBudget = 0, drawsOverBudget = 0, framesDrawn = 0;
    int worldsStepped = 0;  // client Worlds this process runs each frame
    bool shotTarget = false;  // the `shootWhen` object was shown
    bool ok() const { return opened && joined && error.empty(); }
};

/// The person's own devices on the window's client (client 0): the settings file, the advert
/// consent left to the person, the result card drawn by the window, and the sound device. Main
/// thread only; declare it after the match, so it goes before the match's Worlds.
class PersonDevices {
public:
    /// Before the match is made.
    static void Prepare(const WindowedMatchOptions& options, bots::LocalMatchOptions& lo);
    /// After: the card capture and, when `options.sound`, the sound device on `world`. True when
    /// the device plays; otherwise one line on `out` says why the game is silent.
    bool Attach(World& world, window::GameWindow& win, const WindowedMatchOptions& options, std::ostream& out);

private:
    audio::SdlAudioDevice device_;
};

/// Opens the window and plays; returns when the run ends. Writes a short report to `out`.
/// Main thread only; one at a time.
WindowedMatchResult RunWindowedMatch(const WindowedMatchOptions& options, std::ostream& out);

struct WindowedGameResult {
    bool opened = false;
    bool screenshotWritten = false;
    int frames = 0;
    int matches = 0;      // matches the person played to their end
    bool shotTarget = false;  // the `shootWhen` object was shown
    std::string error;
    bool ok() const { return opened && error.empty(); }
};

/// The whole game in the window: splash, login, name entry, the menu and lobby, the rooms, the
/// selection screens, the waiting room, the match, the result and back to the menu, as often as
/// the person likes, until the window closes or the exit dialog is confirmed. A public room that
/// stays short of `match.players` for `match.fillSeconds` is filled with bots by this program.
WindowedGameResult RunWindowedGame(const WindowedMatchOptions& options, std::ostream& out);

/// True when this build can open a window with OpenGL 3.3 here; `why` receives the reason when
/// it cannot.
bool WindowAvailable(std::string* why = nullptr);

}  // namespace vantrel::client
