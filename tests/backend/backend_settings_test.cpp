/*
 * Checks how backend settings are read, both from the shipped data folder and from JSON text
 * passed in directly. The first test holds the shipped files against the built-in defaults. The
 * second shows what a partial file replaces, what stays at its default, and that the error for a
 * bad value mentions the setting at fault.
 */
#include "services/backend/backend_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/test_paths.h"

namespace vantrel::backend {
namespace {

TEST(BackendSettings, TheShippedOperatorFilesHoldTheBuiltInDefaults) {
    const auto loaded =
        LoadBackendSettings(std::filesystem::path(testing::kDataFolder) / "backend");
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().errorMessage;
    const BackendSettings defaults = DefaultBackendSettings();
    EXPECT_EQ(loaded->titleId, defaults.titleId);
    EXPECT_EQ(loaded->grants, defaults.grants);
    EXPECT_EQ(loaded->referralBonus, 250);
    EXPECT_EQ(loaded->matchReward.MaxReward(), 280);
    EXPECT_EQ(loaded->passwordCost, PasswordCost::Interactive);
    ASSERT_EQ(loaded->titleData.size(), defaults.titleData.size());
    for (const auto& [key, text] : defaults.titleData) {
        // Both sides are parsed before comparing, so spacing and key order in the files do not
        // matter. With the sizes equal, finding each default key also rules out extra ones.
        EXPECT_EQ(nlohmann::json::parse(loaded->titleData.at(key)), nlohmann::json::parse(text))
            << key;
    }
}

TEST(BackendSettings, FilesOverrideDefaultsAndNameTheirMistakes) {
    const auto parsed = ParseBackendSettings(
        R"({"grants":{"Guest_Type":100},"matchReward":{"maxPlayers":4},"segments":[{"id":"S","name":"S"}]})",
        R"({"CoinPack":{"DAILYREWARDCOINS":"75"},"Motd":"hello"})");
    ASSERT_TRUE(parsed.Ok()) << parsed.Error().errorMessage;
    // The whole map is compared, so no default grant may survive beside the one given.
    EXPECT_EQ(parsed->grants, (std::map<std::string, std::int64_t>{{"Guest_Type", 100}}));
    // The file sets only maxPlayers, so 50 and 70 must come from the defaults: 4 * 50 = 200, and
    // 70 percent of that is 140.
    EXPECT_EQ(parsed->matchReward.MaxReward(), 4 * 50 * 70 / 100);
    ASSERT_EQ(parsed->segments.size(), 1u);
    EXPECT_FALSE(parsed->segments[0].clientQueryAllowed);
    EXPECT_EQ(parsed->titleData.at("CoinPack"), R"({"DAILYREWARDCOINS":"75"})");
    EXPECT_EQ(parsed->titleData.at("Motd"), "hello") << "text values are served as they are";

    struct Case {
        const char* settings;
        const char* mentions;
    };
    const Case cases[] = {
        {"[1]", "not a JSON object"},
        {R"({"referralBonus":"250"})", "referralBonus"},
        {R"({"grants":{"Pack6":-1}})", "grants.Pack6"},
        {R"({"matchReward":{"winnerPercent":170}})", "winnerPercent"},
        {R"({"passwordCost":"cheap"})", "passwordCost"},
        {R"({"segments":[{"name":"no id"}]})", "id"},
    };
    for (const auto& c : cases) {
        const auto bad = ParseBackendSettings(c.settings, "");
        ASSERT_FALSE(bad.Ok()) << c.settings;
        EXPECT_NE(bad.Error().errorMessage.find(c.mentions), std::string::npos)
            << bad.Error().errorMessage;
    }
    EXPECT_FALSE(ParseBackendSettings("", "{broken").Ok());
}

}  // namespace
}  // namespace vantrel::backend
