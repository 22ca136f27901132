#pragma once
// The main menu in the window: the login screen, then the menu "Main" with its panels, played
// with the mouse (every panel opens from its button; a click on a text field lets you type).
// Frames advance by 1/60 s; a run of a fixed number of frames goes as fast as it can and can end
// in a screenshot of the last frame.
//
// This header needs no window library: a build without the window links a stand-in that reports
// that there is no window.

#include <iosfwd>
#include <string>

#include "client/menu_session.h"

namespace vantrel::client {

struct WindowedMenuOptions {
    MenuSessionOptions session;
    int width = 1280, height = 720;
    /// Log in as a guest at once when the login screen shows (always so for fixed runs).
    bool guest = false;
    /// Open this menu panel (a name of game::kMenuPanels) once the menu is there.
    std::string panel;
    /// With `frames` > 0: write the picture of the last frame here as a PNG.
    std::string screenshotPath;
    /// Stop after this many frames in the menu (0: until the window closes or Esc).
    int frames = 0;
};

struct WindowedMenuResult {
    bool opened = false;  // the window and its GL context came up
    bool inMenu = false;  // the menu was reached
    bool screenshotWritten = false;
    int frames = 0;       // frames drawn in the menu
    std::string error;
    bool ok() const { return opened && inMenu && error.empty(); }
};

/// Opens the window and runs the menu until it ends. Writes a short report to `out`.
WindowedMenuResult RunWindowedMenu(const WindowedMenuOptions& options, std::ostream& out);

}  // namespace vantrel::client
