#pragma once
// Where the services keep their files on this machine.

#include <filesystem>

namespace vantrel::device {

/// $XDG_DATA_HOME/vantrel when XDG_DATA_HOME is set and absolute, else ~/.local/share/vantrel,
/// else ./vantrel-data when neither HOME nor XDG_DATA_HOME is usable. Not created here.
std::filesystem::path DefaultDataDirectory();

}  // namespace vantrel::device
