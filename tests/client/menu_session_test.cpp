// The menu opened on its own (vantrel --menu) is the same player as the whole game in the window:
// one settings file in the data folder, so what the player answered or chose in one (the advert
// consent, the login, the hero) holds in the other.

#include "client/menu_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "engine/settings_store.h"
#include "engine/world.h"
#include "common/temp_folder.h"

namespace vantrel::client {
namespace {

class MenuSessionSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(data.path().empty());
        // The session's identity key and device id live in the machine's data folder: here, ours.
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }
    testing::ScopedTempFolder data;
};

TEST_F(MenuSessionSettings, TheMenuReadsAndWritesTheGamesSettingsFile) {
    const auto folder = data / "vantrel";
    std::filesystem::create_directories(folder);
    {
        SettingsStore game(folder / "settings.json");  // as the whole game left it
        game.SetInt("CONSENTGIVEN", 1);
        game.SetInt("selectedPlayer", 4);
    }
    MenuSessionOptions o;
    o.dataFolder = folder;
    std::string error;
    {
        MenuSession menu(o, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_NE(menu.world(), nullptr);
        EXPECT_EQ(menu.world()->settings().GetInt("CONSENTGIVEN", 0), 1);
        EXPECT_EQ(menu.world()->settings().GetInt("selectedPlayer", 0), 4);
        menu.world()->settings().SetString("user_name", "Rin");
    }
    EXPECT_EQ(SettingsStore(folder / "settings.json").GetString("user_name"), "Rin");
    EXPECT_FALSE(std::filesystem::exists(folder / "player-settings.json"));
}

TEST_F(MenuSessionSettings, TheMenusOwnOldFileBecomesTheSharedOneWhenThereIsNone) {
    const auto folder = data / "vantrel";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "player-settings.json") << R"({"Loggedin": 1, "user_name": "Old"})";
    MenuSessionOptions o;
    o.dataFolder = folder;
    std::string error;
    MenuSession menu(o, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(menu.world()->settings().GetString("user_name"), "Old");
    EXPECT_EQ(menu.world()->settings().GetInt("Loggedin", 0), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "settings.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "player-settings.json"));
}

}  // namespace
}  // namespace vantrel::client
