/*
 * Builds the data directory's path from environment variables, read afresh on each call; an empty
 * HOME counts as unset, and no file is touched.
 */
#include "services/device/data_paths.h"

#include <cstdlib>

namespace vantrel::device {

std::filesystem::path DefaultDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / "vantrel";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "vantrel";
    }
    return std::filesystem::path("vantrel-data");
}

}  // namespace vantrel::device
