/*
 * Runs the login screen and the main menu in a window until the person closes it, a fixed number
 * of menu frames has passed, or a fixed run's login takes too long. MenuSession supplies the
 * World; the loop feeds it input, advances it by one frame, during which the draw callback
 * renders, and then presents. Frames are counted only while the menu is up, so a slow login does
 * not use up a fixed run's frames.
 */
#include "client/window/windowed_menu.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "client/window/game_window.h"
#include "client/window/hud_layout.h"
#include "client/window/input_mapper.h"
#include "chat/chat_manager.h"
#include "engine/game_object.h"
#include "engine/world.h"
#include "profile/main_menu.h"

namespace vantrel::client {

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kFrameSeconds = 1.0f / 60.0f;
/// How long the login may take before a run gives up.
constexpr auto kLoginTimeout = std::chrono::seconds(20);

}  // namespace

WindowedMenuResult RunWindowedMenu(const WindowedMenuOptions& options, std::ostream& out) {
    WindowedMenuResult result;
    const bool fixedRun = options.frames > 0;
    MenuSession session(options.session, result.error);
    // Without a World the run ends before a window is opened.
    if (!session.world()) return result;
    World& world = *session.world();

    window::GameWindow win;
    window::WindowConfig wc;
    wc.width = options.width;
    wc.height = options.height;
    wc.vsync = !fixedRun;
    if (!win.Open(wc, result.error)) return result;
    result.opened = true;

    window::HudLayout inputLayout, drawLayout;
    window::InputMapper input;
    // Installed before the session starts, so the login screen is drawn from its first frame in
    // the loop.
    world.SetDrawCallback([&](World& w) {
        drawLayout.Build(w, static_cast<float>(win.width()), static_cast<float>(win.height()));
        win.Render(w, drawLayout, input.HeldButtonIds(), kFrameSeconds);
    });
    session.Start();
    out << (options.session.serverHost.empty() ? "Vantrel menu on the game's own backend"
                                               : "Vantrel menu through " + options.session.serverHost)
        << ". Click the menu's buttons to open its panels; Esc closes the window.\n";

    const auto loginDeadline = Clock::now() + kLoginTimeout;
    bool tapped = false, panelOpened = false;
    Clock::time_point nextFrame = Clock::now();
    const auto frameLength = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
    while (true) {
        if (!win.PollEvents(input)) break;
        inputLayout.Build(world, static_cast<float>(win.width()), static_cast<float>(win.height()));
        input.Apply(world, inputLayout);
        // Tried again on each frame until the tap succeeds, then not repeated. Fixed runs do this
        // even without `guest`, as nobody may be there to click.
        if (!session.InMenu() && (options.guest || fixedRun) && !tapped) tapped = session.TapGuestLogin();
        world.Frame(kFrameSeconds);
        const bool inMenu = session.InMenu();
        if (inMenu && !result.inMenu) {
            result.inMenu = true;
            out << "In the menu.\n";
        }
        // After the menu's own first frame, which starts with every panel closed.
        if (inMenu && result.frames >= 2 && !panelOpened && !options.panel.empty()) {
            // Set before the lookup, so the panel is tried once even if nothing is found to open
            // it.
            panelOpened = true;
            GameObject* chatOwner = world.Find(game::ChatManager::kObjectName);
            auto* chat = chatOwner ? chatOwner->GetComponent<game::ChatManager>() : nullptr;
            if (options.panel == "ChatPanel" && chat) {
                // The chat as F2 opens it, with its help (what "\help" shows).
                chat->OpenChat();
                chat->PostHelpToCurrentChannel();
            } else if (GameObject* m = world.Find("MainMenu")) {
                if (auto* menu = m->GetComponent<game::MainMenu>()) menu->OpenPanel(options.panel);
            }
        }
        if (inMenu) ++result.frames;
        const bool last = fixedRun && result.frames >= options.frames;
        if (last && !options.screenshotPath.empty()) {
            std::string err;
            result.screenshotWritten = win.WriteScreenshot(options.screenshotPath, err);
            if (!result.screenshotWritten) result.error = err;
        }
        win.Present();
        if (last || input.closeRequested()) break;
        // Only fixed runs time out; in an open-ended run the person may take as long as they like
        // to log in.
        if (fixedRun && !inMenu && Clock::now() > loginDeadline) {
            result.error = "the login did not reach the menu in time";
            break;
        }
        if (!fixedRun) {
            // Keeps to an absolute schedule; when more than 15 frames (a quarter of a second)
            // behind, it starts afresh from now.
            nextFrame += frameLength;
            const Clock::time_point now = Clock::now();
            if (nextFrame > now) std::this_thread::sleep_until(nextFrame);
            else if (now - nextFrame > frameLength * 15) nextFrame = now;
        } else if (!inMenu) {
            // The backend answers in real time: let it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The callback refers to the window, layouts and input, which are destroyed before the session
    // and its World.
    world.SetDrawCallback({});
    return result;
}

}  // namespace vantrel::client
