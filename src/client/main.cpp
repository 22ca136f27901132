// vantrel: the game. With a display it opens the window and plays a match against bots; with
// --headless it plays a whole match of bots and prints it.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "client/headless_match.h"
#include "client/window/windowed_match.h"
#include "client/window/windowed_menu.h"
#include "profile/main_menu.h"
#include "services/device/data_paths.h"

namespace {

// The text is kept by hand beside the parser in main, so a new option or a changed range or
// default has to be entered in both. It goes to standard output, both for --help and after an
// unknown option, whose error line goes to standard error.
void Usage() {
    std::puts(
        "usage: vantrel [--headless | --windowed | --practice] [--players N] [--seed S] [--map Map1..Map6]\n"
        "               [--round-seconds T] [--deaths fight|never] [--verbose]\n"
        "               [--screenshot FILE --frames N] [--has-window] [--settings FILE] [--no-sound]\n"
        "               [--server HOST[:ROOMPORT] [--backend-port P] [--chat-port C] [--room NAME]\n"
        "               [--local K]]\n"
        "               [--room-type public|private|practice] [--password P] [--wrong-password P]\n"
        "               [--fee F] [--join] [--fill-seconds S] [--matches M] [--direct]\n"
        "               [--menu [--guest] [--panel NAME]]\n"
        "  (no mode)         a window when one can open here, else a headless match\n"
        "  --windowed        play in the window: you are player 1, the others are bots\n"
        "  --practice        the practice arena in the window: you alone, every weapon and power\n"
        "                    to pick up and try, 15 minutes on the clock\n"
        "  --headless        bots walk the front screens (login, name, fee, hero, weapon, room,\n"
        "                    waiting room), play the match and come back to the menu; the path\n"
        "                    and the balances are printed\n"
        "  --room-type T     public (random join, 50 coins), private (one bot creates --room with\n"
        "                    --password and --fee, the others join it; the first joiner types\n"
        "                    --wrong-password first), practice (one bot alone)\n"
        "  --join            private: this program's bots join --room (another program made it);\n"
        "                    in the window with --autopilot a bot makes the room and you join it\n"
        "  --fill-seconds S  public: a waiting room short of --players for S seconds (default 10)\n"
        "                    is filled with bots by its master's program\n"
        "  --matches M       matches each bot plays, back through the menu each time (default 1)\n"
        "  --direct          no lobby: every client straight into one room and arena (the window:\n"
        "                    you and bots straight into a match)\n"
        "  --autopilot       window: a computer player walks the screens for you\n"
        "  --shoot-when OBJ  window: with --screenshot, take the picture once the object OBJ\n"
        "                    (a panel such as GameOptions_UI_Panel) has shown for 10 frames\n"
        "                    with no advert over it\n"
        "  --shoot-after N   with --shoot-when: once OBJ has shown for N frames instead\n"
        "  --players N       2 to 8 players (default 4)\n"
        "  --seed S          the random seed of the run (default 1)\n"
        "  --map NAME        the arena (default: chosen by the seed)\n"
        "  --round-seconds T the match clock of a round (default 120)\n"
        "  --deaths MODE     fight (default): Attacker bots strike; never: they only chase, nobody falls\n"
        "  --frames N        stop the windowed game after N frames of 1/60 s\n"
        "  --screenshot FILE with --frames: write the last frame as a PNG (works with\n"
        "                    SDL_VIDEODRIVER=offscreen, without a display)\n"
        "  --has-window      exit 0 when this build can open a window here, else 1\n"
        "  --menu            the main menu in the window: login, profile, daily reward, upgrades,\n"
        "                    friends, leaderboards, referral, feedback, display name (mouse)\n"
        "  --guest           with --menu: log in as a guest at once\n"
        "  --panel NAME      with --menu: open that panel (ProfilePanel, DailyRewardPanel,\n"
        "                    UpgradePanel, FriendsPanel, LeaderboardsPanel, ReferralPanel,\n"
        "                    FeedbackPanel, DisplayNamePanel, or ChatPanel: the chat with its help)\n"
        "  --settings FILE   the player's settings file, the menu's and the game's (advert consent,\n"
        "                    login, name, hero, volumes, camera sensitivity; default settings.json\n"
        "                    in the data folder, ~/.local/share/vantrel)\n"
        "  --no-sound        do not open the sound device\n"
        "  --server HOST     play through a running vantrel-server (room port 8471 unless given,\n"
        "                    backend on --backend-port, default 8470, chat on --chat-port, default\n"
        "                    8472): join or create --room NAME\n"
        "                    (default \"Room 1000\"); the match starts when it holds --players\n"
        "  --local K         players this process brings to the server's room: headless default\n"
        "                    all --players (bots), windowed default 1 (you; K - 1 bots join you)");
}

// Accepts a base 10 number between `lo` and `hi`, both included, and writes `out` only on success.
// Empty text and trailing characters such as "12x" are refused. A number too big for long long is
// clamped by strtoll to its limit, which lies outside the ranges used here, so it is refused as
// well.
bool ParseInt(const char* s, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (!s[0] || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

// Reads the options, checks their combinations and then picks one mode: the menu, the windowed
// game or a headless run. The exit code is 0 for a completed run, 1 for a run that failed or did
// not finish, and 2 for a command line that cannot be used.
int main(int argc, char** argv) {
    vantrel::client::HeadlessOptions opts;
    bool headless = false;
    bool windowed = false;
    std::string screenshot;
    std::string settingsFile = (vantrel::device::DefaultDataDirectory() / "settings.json").string();
    bool sound = true;
    // Zero stands for "not given"; the parser accepts no count below 1, so the checks further down
    // can rely on it.
    int frames = 0;
    bool autopilot = false;
    std::string shootWhen;
    int shootAfter = 10;
    bool menu = false, guest = false;
    std::string panel;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument as the value and moves the loop past it. The argument is
        // taken even if it looks like an option, so "--room --join" names the room "--join". With
        // nothing left it ends the program with code 2, so callers never see a null pointer.
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vantrel: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        long long v = 0;
        if (a == "--headless") {
            headless = true;
        } else if (a == "--players") {
            if (!ParseInt(next("--players"), 2, 8, v)) {
                std::fprintf(stderr, "vantrel: --players takes a whole number from 2 to 8\n");
                return 2;
            }
            opts.players = static_cast<int>(v);
        } else if (a == "--seed") {
            // Negative seeds are refused, so the cast to an unsigned type keeps the value. The
            // upper bound itself is still accepted.
            if (!ParseInt(next("--seed"), 0, 1LL << 53, v)) {
                std::fprintf(stderr, "vantrel: --seed takes a whole number\n");
                return 2;
            }
            opts.seed = static_cast<std::uint64_t>(v);
        } else if (a == "--map") {
            std::string m = next("--map");
            // The length is tested first, which makes reading m[3] valid. "Map10" fails on length
            // and "Map7" on the last digit.
            if (m.size() != 4 || m.compare(0, 3, "Map") != 0 || m[3] < '1' || m[3] > '6') {
                std::fprintf(stderr, "vantrel: --map takes Map1 to Map6\n");
                return 2;
            }
            opts.scene = m;
        } else if (a == "--round-seconds") {
            if (!ParseInt(next("--round-seconds"), 5, 3600, v)) {
                std::fprintf(stderr, "vantrel: --round-seconds takes a whole number from 5 to 3600\n");
                return 2;
            }
            opts.roundSeconds = static_cast<float>(v);
        } else if (a == "--deaths") {
            opts.deaths = next("--deaths");
            // The old word is translated before the check, so the rest of the program only meets
            // "fight" and "never".
            if (opts.deaths == "random") opts.deaths = "fight";  // the older name
            if (opts.deaths != "fight" && opts.deaths != "never") {
                std::fprintf(stderr, "vantrel: --deaths takes fight or never\n");
                return 2;
            }
        } else if (a == "--server") {
            std::string hp = next("--server");
            // Splits at the last colon: "host:9000" gives "host" and port 9000. Without a colon
            // rfind returns npos, substr then keeps the whole text, and the room port stays at its
            // default.
            auto colon = hp.rfind(':');
            opts.serverHost = hp.substr(0, colon);
            if (colon != std::string::npos) {
                // A colon with nothing after it hands ParseInt an empty text, which it refuses, so
                // "host:" is an error and does not fall back to the default port.
                if (!ParseInt(hp.c_str() + colon + 1, 1, 65535, v)) {
                    std::fprintf(stderr, "vantrel: --server takes HOST or HOST:ROOMPORT\n");
                    return 2;
                }
                opts.roomPort = static_cast<int>(v);
            }
            // Catches ":9000" and an empty argument. An empty host must not get through, because
            // elsewhere it means playing inside this process, and the request for a server would
            // be dropped without a word.
            if (opts.serverHost.empty()) {
                std::fprintf(stderr, "vantrel: --server needs a host\n");
                return 2;
            }
        } else if (a == "--backend-port") {
            if (!ParseInt(next("--backend-port"), 1, 65535, v)) {
                std::fprintf(stderr, "vantrel: --backend-port takes a port number\n");
                return 2;
            }
            opts.backendPort = static_cast<int>(v);
        } else if (a == "--chat-port") {
            if (!ParseInt(next("--chat-port"), 1, 65535, v)) {
                std::fprintf(stderr, "vantrel: --chat-port must be 1 to 65535\n");
                return 2;
            }
            opts.chatPort = static_cast<int>(v);
        } else if (a == "--room") {
            opts.roomName = next("--room");
            // The limit counts bytes, so a name with accented letters in UTF-8 reaches it with
            // fewer than 64 visible characters.
            if (opts.roomName.empty() || opts.roomName.size() > 64) {
                std::fprintf(stderr, "vantrel: --room takes a name of 1 to 64 characters\n");
                return 2;
            }
        } else if (a == "--local") {
            // The default 0, meaning all players, cannot be typed here; leaving the option out is
            // the way to ask for it. A number above --players is accepted and capped by the
            // headless match.
            if (!ParseInt(next("--local"), 1, 8, v)) {
                std::fprintf(stderr, "vantrel: --local takes a whole number from 1 to 8\n");
                return 2;
            }
            opts.localPlayers = static_cast<int>(v);
        } else if (a == "--room-type") {
            opts.roomType = next("--room-type");
            if (opts.roomType != "public" && opts.roomType != "private" && opts.roomType != "practice") {
                std::fprintf(stderr, "vantrel: --room-type takes public, private or practice\n");
                return 2;
            }
        } else if (a == "--password" || a == "--wrong-password") {
            // Both password options share this branch, and passing `a` on makes a missing value
            // name the option that was typed.
            std::string p = next(a.c_str());
            bool bad = p.size() < 4 || p.size() > 32;
            // The loop variable is unsigned on purpose to the test: where char is signed, bytes of
            // UTF-8 letters would be negative, fall below 0x20 and be refused as control
            // characters. As it is, just the codes below 0x20 and 0x7F are turned down.
            for (unsigned char ch : p) bad = bad || ch < 0x20 || ch == 0x7F;
            if (bad) {
                std::fprintf(stderr, "vantrel: %s takes 4 to 32 printable characters\n", a.c_str());
                return 2;
            }
            (a == "--password" ? opts.roomPassword : opts.wrongPassword) = p;
        } else if (a == "--fee") {
            if (!ParseInt(next("--fee"), 50, 100000, v)) {
                std::fprintf(stderr, "vantrel: --fee takes a whole number from 50 to 100000\n");
                return 2;
            }
            opts.roomFee = static_cast<int>(v);
        } else if (a == "--join") {
            // Turns the bots from making the private room into joining one, so some other program
            // has to have made it under the same name and password.
            opts.joinPrivate = true;
        } else if (a == "--fill-seconds") {
            if (!ParseInt(next("--fill-seconds"), 1, 3600, v)) {
                std::fprintf(stderr, "vantrel: --fill-seconds takes a whole number from 1 to 3600\n");
                return 2;
            }
            opts.fillSeconds = static_cast<double>(v);
        } else if (a == "--matches") {
            if (!ParseInt(next("--matches"), 1, 100, v)) {
                std::fprintf(stderr, "vantrel: --matches takes a whole number from 1 to 100\n");
                return 2;
            }
            opts.matches = static_cast<int>(v);
        } else if (a == "--autopilot") {
            autopilot = true;
        } else if (a == "--shoot-when") {
            shootWhen = next("--shoot-when");
        } else if (a == "--shoot-after") {
            if (!ParseInt(next("--shoot-after"), 1, 100000, v)) {
                std::fprintf(stderr, "vantrel: --shoot-after must be 1 to 100000 frames\n");
                return 2;
            }
            shootAfter = static_cast<int>(v);
        } else if (a == "--direct") {
            opts.direct = true;
        } else if (a == "--verbose") {
            opts.verbose = true;
        } else if (a == "--menu") {
            menu = true;
        } else if (a == "--guest") {
            guest = true;
        } else if (a == "--panel") {
            panel = next("--panel");
            // ChatPanel is accepted on its own here, and the other names come from the menu's
            // list, so a panel added to that list is known here at once.
            bool known = panel == "ChatPanel";
            for (const char* p : vantrel::game::kMenuPanels) known = known || panel == p;
            if (!known) {
                std::fprintf(stderr, "vantrel: --panel takes one of the menu's panel names (see --help)\n");
                return 2;
            }
        } else if (a == "--windowed") {
            windowed = true;
        } else if (a == "--practice") {
            opts.practice = true;
            // Practice implies the window, so the checks after the loop treat it like --windowed
            // without naming it.
            windowed = true;
        } else if (a == "--screenshot") {
            screenshot = next("--screenshot");
            if (screenshot.empty()) {
                std::fprintf(stderr, "vantrel: --screenshot needs a file name\n");
                return 2;
            }
        } else if (a == "--frames") {
            if (!ParseInt(next("--frames"), 1, 100000000, v)) {
                std::fprintf(stderr, "vantrel: --frames takes a whole number from 1 to 100000000\n");
                return 2;
            }
            frames = static_cast<int>(v);
        } else if (a == "--settings") {
            settingsFile = next("--settings");
            if (settingsFile.empty()) {
                std::fprintf(stderr, "vantrel: --settings needs a file name\n");
                return 2;
            }
        } else if (a == "--no-sound") {
            sound = false;
        } else if (a == "--has-window") {
            // Answers at once and ends the program, so options after it are not read. Scripts can
            // test the exit code before asking for a window.
            return vantrel::client::WindowAvailable() ? 0 : 1;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "vantrel: unknown option '%s'\n", a.c_str());
            Usage();
            return 2;
        }
    }
    // The combinations are checked after the whole command line has been read, so the order of the
    // options does not matter. `windowed` also covers --practice.
    if (headless && (windowed || !screenshot.empty() || frames > 0)) {
        std::fprintf(stderr, "vantrel: --headless cannot be combined with --windowed, --practice, --screenshot or --frames\n");
        return 2;
    }
    // The object to wait for only decides when the picture is taken, so without a file to write
    // there is nothing for it to do.
    if (!shootWhen.empty() && screenshot.empty()) {
        std::fprintf(stderr, "vantrel: --shoot-when needs --screenshot FILE\n");
        return 2;
    }
    // A picture needs a moment to be taken: either the last of a given number of frames or the
    // appearance of the --shoot-when object. With neither, the run would have no defined point for
    // it.
    if (!screenshot.empty() && frames == 0 && shootWhen.empty()) {
        std::fprintf(stderr, "vantrel: --screenshot needs --frames N\n");
        return 2;
    }
    if ((guest || !panel.empty()) && !menu) {
        std::fprintf(stderr, "vantrel: --guest and --panel go with --menu\n");
        return 2;
    }
    // The menu is handled before the other modes and returns in every case, so nothing below runs
    // with --menu.
    if (menu) {
        if (headless) {
            std::fprintf(stderr, "vantrel: --menu is shown in the window; the headless run visits the menu by itself\n");
            return 2;
        }
        vantrel::client::WindowedMenuOptions m;
        m.session.serverHost = opts.serverHost;
        m.session.backendPort = opts.backendPort;
        m.session.chatPort = opts.chatPort;
        m.session.settingsFile = settingsFile;
        m.guest = guest;
        m.panel = panel;
        m.screenshotPath = screenshot;
        m.frames = frames;
        // Turns off Mesa's shader cache on disk for runs that end by frame count or take a
        // picture. The last argument 0 leaves a value the user has already set, and the call comes
        // before the window so that the graphics driver can see it.
        if (!screenshot.empty() || frames > 0) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        auto r = vantrel::client::RunWindowedMenu(m, std::cout);
        if (!r.error.empty()) std::fprintf(stderr, "vantrel: %s\n", r.error.c_str());
        return r.ok() ? 0 : 1;
    }
    // Tries the window first, even when no mode was asked for. Just a window that would not open
    // can lead on to a headless run, and then only if nothing on the command line needs one.
    if (!headless) {
        vantrel::client::WindowedMatchOptions w;
        // Copies the options whole, so the windowed game gets the same players, seed, server and
        // room settings as a headless run would.
        w.match = opts;
        w.screenshotPath = screenshot;
        w.frames = frames;
        w.settingsFile = settingsFile;
        // The player's account stays from run to run, in the folder the menu keeps it in.
        w.dataFolder = vantrel::device::DefaultDataDirectory().string();
        w.sound = sound;
        w.autopilot = autopilot;
        w.shootWhen = shootWhen;
        w.shootDelayFrames = shootAfter;
        if (!screenshot.empty() || frames > 0) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        // The practice arena is a match of its own: no lobby before it.
        if (!opts.direct && !opts.practice) {
            auto g = vantrel::client::RunWindowedGame(w, std::cout);
            // `opened` separates two kinds of failure. Once the window was up, an error ends the
            // program with code 1; falling back to a headless run is left for the case where it
            // never opened.
            if (g.opened) {
                if (!g.error.empty()) std::fprintf(stderr, "vantrel: %s\n", g.error.c_str());
                return g.ok() ? 0 : 1;
            }
            // A picture, a frame count or an explicit window cannot be served without one, so
            // these end in an error instead of a headless run the user did not ask for.
            if (windowed || !screenshot.empty() || frames > 0) {
                std::fprintf(stderr, "vantrel: cannot open a window: %s\n", g.error.c_str());
                return 1;
            }
            std::fprintf(stderr, "vantrel: no window here (%s); the bots walk the lobby headless\n", g.error.c_str());
            // The headless report is flushed after each write, so its lines show up while the
            // match is still going, even through a pipe.
            std::cout << std::unitbuf;
            return vantrel::client::RunHeadlessLobby(opts, std::cout).finished ? 0 : 1;
        }
        // Reached with --direct or --practice, which both skip the lobby.
        auto r = vantrel::client::RunWindowedMatch(w, std::cout);
        if (r.opened) {
            if (!r.error.empty()) std::fprintf(stderr, "vantrel: %s\n", r.error.c_str());
            return r.ok() ? 0 : 1;
        }
        // --practice has set `windowed`, so it always stops here when no window opens. Only
        // --direct can go on to the headless match below.
        if (windowed || !screenshot.empty() || frames > 0) {
            std::fprintf(stderr, "vantrel: cannot open a window: %s\n", r.error.c_str());
            return 1;
        }
        std::fprintf(stderr, "vantrel: no window here (%s); playing a headless match\n", r.error.c_str());
    }
    std::cout << std::unitbuf;  // each line of the report as it happens, also into a pipe
    // Explicit --headless runs arrive here and walk the lobby unless --direct is given. A direct
    // game that found no window arrives here too and goes on to the plain match.
    if (!opts.direct) return vantrel::client::RunHeadlessLobby(opts, std::cout).finished ? 0 : 1;
    auto result = vantrel::client::RunHeadlessMatch(opts, std::cout);
    // The exit code tells whether the match reached its result in time; who won does not affect
    // it.
    return result.finished ? 0 : 1;
}
