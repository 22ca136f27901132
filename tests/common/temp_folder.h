#pragma once
// A fresh folder under the system's temporary directory for one test, removed with everything in
// it when the object goes, so that tests leave nothing behind.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vantrel::testing {

class ScopedTempFolder {
  public:
    explicit ScopedTempFolder(const std::string& prefix = "vantrel-test-") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScopedTempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace vantrel::testing
