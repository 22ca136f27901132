// The stand-in for builds without the window: every windowed run reports that there is none.

#include "client/window/windowed_match.h"
#include "client/window/windowed_menu.h"

namespace vantrel::client {

namespace {
constexpr const char* kNoWindow = "this build has no window (VANTREL_BUILD_CLIENT_WINDOW is off)";
}

bool WindowAvailable(std::string* why) {
    if (why) *why = kNoWindow;
    return false;
}

WindowedMatchResult RunWindowedMatch(const WindowedMatchOptions&, std::ostream&) {
    WindowedMatchResult r;
    r.error = kNoWindow;
    return r;
}

WindowedMenuResult RunWindowedMenu(const WindowedMenuOptions&, std::ostream&) {
    WindowedMenuResult r;
    r.error = kNoWindow;
    return r;
}

WindowedGameResult RunWindowedGame(const WindowedMatchOptions&, std::ostream&) {
    WindowedGameResult r;
    r.error = kNoWindow;
    return r;
}

}  // namespace vantrel::client
