/*
 * Keeps a map of settings in step with a JSON file. The constructor fills the map from the file,
 * reads are answered from the map alone, and changes go through Save, which rewrites the whole
 * file. With an empty path both loading and saving do nothing, and the map is all there is.
 */
#include "engine/settings_store.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace vantrel {

using nlohmann::json;

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
    if (file_.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    json doc = json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        loadError_ = "settings file is not a JSON object";
    } else {
        for (auto& [k, v] : doc.items()) {
            if (v.is_number_integer()) {
                auto n = v.get<long long>();
                // Checked while still 64 bits wide: 2147483648 is refused here, as the int below
                // could not hold it.
                if (n < INT32_MIN || n > INT32_MAX) { loadError_ = "value out of range: " + k; break; }
                values_[k] = static_cast<int>(n);
            } else if (v.is_string()) {
                values_[k] = v.get<std::string>();
            } else {
                // Booleans, null, fractions, arrays and objects match neither branch and end the
                // load.
                loadError_ = "value of unsupported type: " + k;
                break;
            }
        }
    }
    // One bad entry rejects the whole file, so entries already read are dropped too. The file is
    // renamed because the next Save would otherwise replace it.
    if (!loadError_.empty()) {
        values_.clear();
        auto aside = file_;
        aside += ".corrupt";
        std::filesystem::rename(file_, aside, ec);
    }
}

bool SettingsStore::HasKey(const std::string& key) const { return values_.count(key) != 0; }

int SettingsStore::GetInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    // A key holding the other type counts as missing: GetInt on a stored string gives the
    // fallback.
    if (auto p = std::get_if<int>(&it->second)) return *p;
    return fallback;
}

std::string SettingsStore::GetString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto p = std::get_if<std::string>(&it->second)) return *p;
    return fallback;
}

void SettingsStore::SetInt(const std::string& key, int value) {
    values_[key] = value;
    Save();
}

void SettingsStore::SetString(const std::string& key, const std::string& value) {
    values_[key] = value;
    Save();
}

void SettingsStore::DeleteKey(const std::string& key) {
    // Deleting an unknown key leaves the file untouched.
    if (values_.erase(key)) Save();
}

void SettingsStore::DeleteAll() {
    values_.clear();
    Save();
}

void SettingsStore::Save() {
    if (file_.empty()) return;
    json doc = json::object();
    for (auto& [k, v] : values_) {
        if (auto p = std::get_if<int>(&v)) doc[k] = *p;
        else doc[k] = std::get<std::string>(v);
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    auto tmp = file_;
    tmp += ".tmp";
    {
        // The enclosing block closes the stream before the rename below.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << doc.dump(2);
        if (!out) return;
    }
    std::filesystem::rename(tmp, file_, ec);
}

}  // namespace vantrel
