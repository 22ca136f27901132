#include "client/window/windowed_match.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/offscreen_window.h"
#include "picture.h"
#include "client_test_paths.h"

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;

using testing::Picture;

Picture Load(const fs::path& file) {
    Picture p;
    p.Load(file);
    return p;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class WindowedMatchTest : public vantrel::testing::OffscreenWindowTest {
protected:
    WindowedMatchResult Run(const fs::path& png, int frames, std::uint64_t seed) {
        WindowedMatchOptions o;
        o.match.players = 2;
        o.match.seed = seed;
        o.frames = frames;
        o.screenshotPath = png.string();
        std::ostringstream out;
        return RunWindowedMatch(o, out);
    }
};

TEST_F(WindowedMatchTest, TheProgramDrawsTheArenaAndTheHudIntoAScreenshot) {
    fs::path png = dir / "match.png";
    fs::path log = dir / "out.txt";
    // A player who answered the advert question on an earlier run.
    const fs::path settings = settingsFile();
    std::string cmd = "timeout 120 '" + std::string(kVantrelProgram) + "' --direct --players 2 --seed 3 --frames 300 --screenshot '" +
                      png.string() + "' --settings '" + settings.string() + "' > '" + log.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(log);
    ASSERT_TRUE(fs::exists(png));
    Picture p = Load(png);
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 720);

    std::set<unsigned> colours;
    std::size_t skyPixels = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = p.At(x, y);
            colours.insert(static_cast<unsigned>(c[0]) << 16 | static_cast<unsigned>(c[1]) << 8 | c[2]);
            // The clear colour of the sky, untouched by any shape.
            if (c[0] == 143 && c[1] == 184 && c[2] == 224) ++skyPixels;
        }
    EXPECT_GT(colours.size(), 200u) << "the picture is nearly one flat colour";
    EXPECT_LT(skyPixels, static_cast<std::size_t>(p.width * p.height) * 8 / 10) << "no arena in front of the sky";
    // The HUD's health bar: bright green at the bottom, left of the centre.
    const unsigned char* bar = p.At(450, 690);
    EXPECT_GT(bar[1], 180);
    EXPECT_LT(bar[0], 100);

    // The frame report counts the slow frames among those it drew; a draw is part of its frame,
    // so no more draws than frames are slow.
    const std::string report = ReadFile(log);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m,
                                  std::regex(R"(Drew (\d+) frames of 2 players.* (\d+) of (\d+) frames over 8 ms;.* (\d+) of (\d+) over 8 ms)")))
        << report;
    const int drawn = std::stoi(m[1]), slowFrames = std::stoi(m[2]), slowDraws = std::stoi(m[4]);
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(std::stoi(m[3]), drawn);
    EXPECT_EQ(std::stoi(m[5]), drawn);
    EXPECT_LE(slowFrames, drawn);
    EXPECT_LE(slowDraws, slowFrames);
}

// `vantrel --practice` is the practice arena straight away, with no lobby before it.
TEST_F(WindowedMatchTest, ThePracticeProgramOpensThePracticeArena) {
    fs::path log = dir / "practice.txt";
    std::string cmd = "XDG_DATA_HOME='" + dir.string() + "' timeout 120 '" + std::string(kVantrelProgram) +
                      "' --practice --no-sound --frames 30 > '" + log.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(log);
    const std::string said = ReadFile(log);
    EXPECT_NE(said.find("Vantrel practice on Map1: walk into a weapon or a power to try it, 15 minutes on the clock\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("log in"), std::string::npos) << said;
    EXPECT_EQ(said.find("rounds of"), std::string::npos) << said;
}

TEST_F(WindowedMatchTest, TheMenuProgramLogsInAndDrawsTheOpenPanel) {
    fs::path png = dir / "menu.png";
    fs::path log = dir / "menu.txt";
    // Its own data folder: the game's backend, settings and device id stay in the test's folder.
    std::string cmd = "XDG_DATA_HOME='" + dir.string() + "' timeout 120 '" + std::string(kVantrelProgram) +
                      "' --menu --panel UpgradePanel --frames 30 --screenshot '" + png.string() + "' > '" +
                      log.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("In the menu."), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "vantrel" / "game-backend.sqlite3"));
    Picture p = Load(png);
    ASSERT_EQ(p.width, 1280);
    // The health bar of the upgrade panel: its first step lit white, the second not.
    const unsigned char* lit = p.At(578, 207);
    const unsigned char* unlit = p.At(613, 207);
    EXPECT_GT(lit[0], 240);
    EXPECT_GT(lit[2], 240);
    EXPECT_LT(unlit[0], 100);
}

TEST_F(WindowedMatchTest, TheSameRunGivesTheSamePicture) {
    WindowedMatchResult a = Run(dir / "a.png", 120, 4);
    WindowedMatchResult b = Run(dir / "b.png", 120, 4);
    ASSERT_TRUE(a.ok()) << a.error;
    ASSERT_TRUE(b.ok()) << b.error;
    EXPECT_TRUE(a.joined);
    EXPECT_TRUE(a.screenshotWritten);
    EXPECT_EQ(a.frames, 120);
    std::string pa = ReadFile(dir / "a.png"), pb = ReadFile(dir / "b.png");
    ASSERT_FALSE(pa.empty());
    EXPECT_TRUE(pa == pb) << "two runs of the same seed drew different pictures";
}

TEST_F(WindowedMatchTest, AScreenshotThatCannotBeWrittenIsAnErrorNotACrash) {
    WindowedMatchResult r = Run(dir / "missing-folder" / "x.png", 3, 1);
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.screenshotWritten);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("missing-folder"), std::string::npos) << r.error;
}

// A run that takes its picture at a moment of the match (--shoot-when): once the object has
// shown for the frames asked, or an error saying it never did.
TEST_F(WindowedMatchTest, APictureAtAMomentIsTakenWhenItsObjectShowsOrTheRunSaysItNeverDid) {
    struct Case {
        const char* object;
        bool shows;
    };
    // A player who answered the advert question on an earlier run: nothing covers the HUD.
    const fs::path settings = settingsFile();
    for (const Case c : {Case{"QuitButton", true}, Case{"NoSuchPanel", false}}) {
        WindowedMatchOptions o;
        o.settingsFile = settings.string();
        o.match.players = 2;
        o.match.seed = 1;
        o.frames = 60;
        o.screenshotPath = (dir / (std::string(c.object) + ".png")).string();
        o.shootWhen = c.object;
        o.shootDelayFrames = 5;
        std::ostringstream out;
        const WindowedMatchResult r = RunWindowedMatch(o, out);
        EXPECT_EQ(r.shotTarget, c.shows) << c.object;
        EXPECT_TRUE(r.screenshotWritten) << c.object << ": the last frame's picture all the same";
        EXPECT_EQ(r.frames, c.shows ? 5 : 60) << c.object;
        if (c.shows) EXPECT_EQ(r.error, "") << c.object;
        else EXPECT_EQ(r.error, "\"NoSuchPanel\" never showed");
    }
}

TEST_F(WindowedMatchTest, ThePlayersWorldIsHeardThroughTheSoundDevice) {
    // SDL's disk driver writes the mixed output to a file instead of a sound card.
    fs::path raw = dir / "sound.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    WindowedMatchResult r = Run(dir / "x.png", 600, 2);
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.soundOpened);
    std::string bytes = ReadFile(raw);
    ASSERT_GT(bytes.size(), 44100u * 2 * sizeof(float)) << "less than a second of sound";
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    float peak = 0;
    std::size_t loud = 0;
    for (float v : samples) {
        peak = std::max(peak, std::fabs(v));
        if (std::fabs(v) > 0.01f) ++loud;
    }
    EXPECT_GT(peak, 0.1f) << "the device played silence";
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(loud, samples.size() / 20);
}

}  // namespace
}  // namespace vantrel::client
