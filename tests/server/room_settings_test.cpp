/*
 * Checks how LoadRoomSettings turns a JSON file into settings. A path with no file still yields
 * settings, which the first test uses as the yardstick for the shipped file before it loads a file
 * that sets a few keys itself. The second test runs a table of bad texts, each written, loaded and
 * removed in turn, and looks for the reason in the error text.
 */
#include "server/room_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace vantrel::server {
namespace {

std::filesystem::path Write(const std::string& name, const std::string& text) {
    // The process id keeps test processes running side by side from overwriting each other's
    // files; within one process the same name gives the same path again.
    auto path = std::filesystem::temp_directory_path() /
                ("vantrel_room_settings_" + std::to_string(::getpid()) + "_" + name);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller loads it.
    std::ofstream(path) << text;
    return path;
}

TEST(RoomSettings, DefaultsTheShippedFileAndTheValuesAFileSets) {
    std::string error;
    auto missing = LoadRoomSettings("/nonexistent/room/settings.json", &error);
    ASSERT_TRUE(missing);
    auto shipped = LoadRoomSettings(std::filesystem::path(VANTREL_DATA_DIR) / "room/settings.json",
                                    &error);
    ASSERT_TRUE(shipped) << error;
    // Compared with the loaded defaults, not with literals, so a default changed in the code must
    // be changed in the shipped file too.
    EXPECT_EQ(shipped->limits.cacheBytesPerRoom, missing->limits.cacheBytesPerRoom)
        << "the shipped file states the defaults";
    EXPECT_EQ(shipped->cacheBytesTotal, missing->cacheBytesTotal);
    EXPECT_EQ(shipped->maxPeersPerWorker, missing->maxPeersPerWorker);
    EXPECT_EQ(shipped->limits.maxEmptyRoomTtlMs, missing->limits.maxEmptyRoomTtlMs);
    EXPECT_EQ(shipped->limits.maxPlayerTtlMs, missing->limits.maxPlayerTtlMs);
    EXPECT_FALSE(shipped->limits.allowKeepingCacheOnLeave);
    EXPECT_EQ(shipped->limits.wrongPasswordsPerWindow, missing->limits.wrongPasswordsPerWindow);
    EXPECT_EQ(shipped->limits.passwordWindowMs, missing->limits.passwordWindowMs);
    EXPECT_EQ(shipped->limits.passwordPlayersTracked, missing->limits.passwordPlayersTracked);
    EXPECT_EQ(shipped->limits.keptMatchResults, missing->limits.keptMatchResults);
    EXPECT_EQ(shipped->limits.keptMatchResultsPerPlayer, missing->limits.keptMatchResultsPerPlayer);

    auto path = Write("ok.json", R"({"workers": 3, "maxPeersPerWorker": 2000,
        "cacheBytesPerRoom": 100000, "maxPlayersPerRoom": 8, "maxPlayerTtlMs": 45000,
        "allowKeepingCacheOnLeave": true})");
    auto set = LoadRoomSettings(path, &error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->workers, 3u);
    EXPECT_EQ(set->maxPeersPerWorker, 2000u);
    EXPECT_EQ(set->limits.cacheBytesPerRoom, 100000u);
    EXPECT_EQ(set->limits.maxPlayersPerRoom, 8);
    EXPECT_EQ(set->limits.maxPlayerTtlMs, 45000);
    EXPECT_TRUE(set->limits.allowKeepingCacheOnLeave);
    std::filesystem::remove(path);
}

TEST(RoomSettings, ABadFileStopsTheStartNamingTheKey) {
    struct Case {
        const char* text;
        const char* error;
    };
    // `error` is a fragment to find, so a quoted key is enough. 300001 is one past its limit, 2.5
    // is in range but not whole, and 1 does not pass for true.
    std::vector<Case> cases = {
        {"{", "is not a JSON object"},
        {"[1]", "is not a JSON object"},
        {R"({"cacheBytesPerRom": 5})", "unknown key \"cacheBytesPerRom\""},
        {R"({"maxPeersPerWorker": 5000})", "\"maxPeersPerWorker\" must be a whole number from 1 to 4095"},
        {R"({"maxPlayersPerRoom": 17})", "\"maxPlayersPerRoom\""},
        {R"({"cacheBytesTotal": "lots"})", "\"cacheBytesTotal\""},
        {R"({"maxEmptyRoomTtlMs": -1})", "\"maxEmptyRoomTtlMs\""},
        {R"({"maxPlayerTtlMs": 300001})", "\"maxPlayerTtlMs\" must be a whole number from 0 to 300000"},
        {R"({"maxPlayerTtlMs": 2.5})", "\"maxPlayerTtlMs\""},
        {R"({"allowKeepingCacheOnLeave": 1})", "must be true or false"},
        {R"({"passwordWindowMs": 10})", "\"passwordWindowMs\""},
    };
    for (const Case& c : cases) {
        auto path = Write("bad.json", c.text);
        // Fresh for each case, so a message left by the previous one cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(LoadRoomSettings(path, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace vantrel::server
