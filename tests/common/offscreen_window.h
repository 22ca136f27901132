#pragma once
// Tests that draw with the game's window offscreen: SDL's offscreen driver over EGL and Mesa's
// software renderer, no display needed. Each test gets a folder of its own for its pictures (and
// whatever else it writes), the player's pictures folder inside it, and a settings file of a
// player who answered the advert question on an earlier run. A machine where no OpenGL context
// can be made skips the test. VANTREL_KEEP_SCREENS=1 keeps the folder, to look at the pictures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "client/window/windowed_match.h"

namespace vantrel::testing {

/// Points SDL and Mesa at offscreen drawing; false with `why` set when no window can open here.
inline bool UseOffscreenWindow(std::string& why) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    return client::WindowAvailable(&why);
}

class OffscreenWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vantrel-window-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        setenv("XDG_PICTURES_DIR", (dir / "Pictures").c_str(), 1);
        std::string why;
        if (!UseOffscreenWindow(why)) GTEST_SKIP() << "no offscreen OpenGL here: " << why;
        std::ofstream(settingsFile()) << R"({"CONSENTGIVEN": 1})";
    }
    void TearDown() override {
        std::error_code ec;
        if (!std::getenv("VANTREL_KEEP_SCREENS")) std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path settingsFile() const { return dir / "settings.json"; }

    std::filesystem::path dir;
};

}  // namespace vantrel::testing
