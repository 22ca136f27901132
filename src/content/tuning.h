#pragma once
// The editor values of the game's scenes, read from data/tuning.json. A missing or unreadable
// file, or a table that breaks the rules (wrong length, not ascending), falls back to the
// built-in defaults with a warning listing what was wrong.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "profile/game_system.h"

namespace vantrel::content {

struct Tuning {
    game::ProfileTuning profile;
    float matchSeconds = 120;
    std::vector<std::array<float, 3>> heroColours;
    std::vector<std::string> warnings;
};

/// The built-in defaults (the same values the shipped tuning file holds).
Tuning DefaultTuning();
/// Reads `file`; anything it cannot use keeps its default and adds a warning.
Tuning LoadTuning(const std::filesystem::path& file);
/// Where data/ is: $VANTREL_DATA_DIR, else the source tree's data folder.
std::filesystem::path DataDir();

}  // namespace vantrel::content
