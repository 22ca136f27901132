/*
 * Writes settings through one SettingsStore and reads them back through another on the same file,
 * then feeds the store files it cannot accept. TempFile hands out paths that do not exist yet, so
 * a store begins empty unless the test writes content first.
 */
#include "engine/settings_store.h"

#include <gtest/gtest.h>

#include "common/temp_folder.h"

#include <fstream>

namespace vantrel {
namespace {

/// A file in a folder of this test program's own, removed when the program ends.
std::filesystem::path TempFile(const std::string& name) {
    static testing::ScopedTempFolder root("vantrel-settings-");
    auto p = root / name;
    // A name may be used again, as bad.json is for each case, so the earlier file has to go.
    std::filesystem::remove(p);
    return p;
}

TEST(SettingsStore, TypedValuesSurviveARestart) {
    auto file = TempFile("a.json");
    {
        SettingsStore s(file);
        s.SetInt("selectedPlayer", 3);
        s.SetString("user_name", "Rosa \"the rock\"");
        s.SetInt("Loggedin", 1);
        s.DeleteKey("Loggedin");
    }
    SettingsStore s(file);
    EXPECT_EQ(s.GetInt("selectedPlayer"), 3);
    EXPECT_EQ(s.GetString("user_name"), "Rosa \"the rock\"");
    EXPECT_FALSE(s.HasKey("Loggedin"));
    // A key read with the other type gives the fallback, not a crash.
    EXPECT_EQ(s.GetInt("user_name", -1), -1);
    EXPECT_EQ(s.GetString("selectedPlayer", "none"), "none");
    s.DeleteAll();
    // The first store is still alive here, so DeleteAll must already have reached the file for a
    // new store to miss the key.
    EXPECT_FALSE(SettingsStore(file).HasKey("selectedPlayer"));
}

TEST(SettingsStore, UnreadableFileIsSetAsideNotLost) {
    struct Case {
        const char* content;
    };
    // In turn: broken syntax, an array at the top, a fraction, and an integer beyond the 32-bit
    // limit of 2147483647.
    for (Case c : {Case{"{not json"}, Case{"[1,2]"}, Case{"{\"a\": 1.5}"}, Case{"{\"a\": 99999999999}"}}) {
        auto file = TempFile("bad.json");
        { std::ofstream(file) << c.content; }
        SettingsStore s(file);
        EXPECT_FALSE(s.LoadError().empty()) << c.content;
        EXPECT_FALSE(s.HasKey("a"));
        auto aside = file;
        aside += ".corrupt";
        EXPECT_TRUE(std::filesystem::exists(aside)) << c.content;
        // TempFile removes just bad.json, and a leftover copy would let the next case pass
        // unearned.
        std::filesystem::remove(aside);
    }
}

}  // namespace
}  // namespace vantrel
