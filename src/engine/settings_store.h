#pragma once
// The local settings store: typed int and string values by key, kept in a JSON file across runs.
// Writes go to disk at once (written to a temporary file, then renamed), so a crash loses
// nothing written before it. A file that cannot be read is set aside as "<file>.corrupt" and the
// store starts empty; the reason is kept in LoadError().

#include <filesystem>
#include <map>
#include <string>
#include <variant>

namespace vantrel {

class SettingsStore {
public:
    /// Empty path: kept in memory only (tests, several clients in one process).
    explicit SettingsStore(std::filesystem::path file = {});

    bool HasKey(const std::string& key) const;
    int GetInt(const std::string& key, int fallback = 0) const;
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    void SetInt(const std::string& key, int value);
    void SetString(const std::string& key, const std::string& value);
    void DeleteKey(const std::string& key);
    void DeleteAll();

    const std::string& LoadError() const { return loadError_; }
    const std::filesystem::path& File() const { return file_; }

private:
    void Save();
    std::filesystem::path file_;
    std::map<std::string, std::variant<int, std::string>> values_;
    std::string loadError_;
};

}  // namespace vantrel
