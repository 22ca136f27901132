/*
 * Starts from a full set of built-in values and lays the JSON file over them one key at a time.
 * LoadTuning returns that same object on every path, so a missing or malformed file still yields a
 * complete Tuning. The read helpers check a value before they store it, so a rejected key keeps
 * its default without affecting the others, and they add the reason to the warnings the caller
 * receives.
 */
#include "content/tuning.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#ifndef VANTREL_DATA_DIR
// Applies only when the build defines no path. It is relative, so it then depends on the working
// directory.
#define VANTREL_DATA_DIR "data"
#endif

namespace vantrel::content {

using nlohmann::json;

Tuning DefaultTuning() {
    Tuning t;
    auto& p = t.profile;
    p.healthFactor = {100, 110, 120, 130, 140, 150, 160, 170, 185, 200};
    p.speed = {6, 6.3f, 6.6f, 6.9f, 7.2f, 7.5f, 7.8f, 8.1f, 8.4f, 8.8f};
    p.damageFactor = {10, 12, 14, 16, 18, 20, 22, 24, 27, 30};
    p.rechargeFactor = {40, 37, 34, 31, 28, 25, 22, 19, 16, 13};
    p.ultimateFactor = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    p.coinUse = {50, 75, 100, 150, 200, 250, 300, 400, 500, 650, 800};
    p.killCount = {0, 5, 12, 20, 30, 45, 60, 80, 100, 130, 160};
    // Copied from the table above, so killCount has to be filled first.
    p.survivalCount = p.killCount;
    t.heroColours = {{0.85f, 0.55f, 0.20f}, {0.80f, 0.30f, 0.55f}, {0.45f, 0.50f, 0.60f},
                     {0.25f, 0.55f, 0.85f}, {0.85f, 0.20f, 0.20f}, {0.55f, 0.40f, 0.25f},
                     {0.30f, 0.70f, 0.30f}, {0.65f, 0.35f, 0.85f}, {0.20f, 0.75f, 0.75f},
                     {0.90f, 0.80f, 0.20f}, {0.35f, 0.35f, 0.35f}, {0.95f, 0.60f, 0.70f}};
    return t;
}

std::filesystem::path DataDir() {
    // A variable that is set but empty counts as unset and falls through to the compiled-in
    // folder.
    if (const char* env = std::getenv("VANTREL_DATA_DIR"); env && *env) return env;
    return VANTREL_DATA_DIR;
}

namespace {

// Gathers the entries in a local table and moves it to `out` only after every check has passed, so
// a bad entry halfway through cannot leave a half-written table. An absent key is not a mistake:
// it returns false without a warning.
template <class T>
bool ReadTable(const json& obj, const char* key, std::size_t minSize, std::size_t maxSize, int order,
               std::vector<T>& out, std::vector<std::string>& warnings) {
    if (!obj.contains(key)) return false;
    const json& v = obj[key];
    std::vector<T> table;
    if (!v.is_array()) {
        warnings.push_back(std::string(key) + " is not a list");
        return false;
    }
    for (const json& e : v) {
        if (!e.is_number()) {
            warnings.push_back(std::string(key) + " holds a value that is not a number");
            return false;
        }
        table.push_back(e.get<T>());
    }
    if (table.size() < minSize || table.size() > maxSize) {
        warnings.push_back(std::string(key) + " must have " + std::to_string(minSize) +
                           (minSize == maxSize ? "" : " to " + std::to_string(maxSize)) + " entries");
        return false;
    }
    // Compares neighbours only, and equal neighbours pass. With order -1, {40, 37, 37} is
    // accepted, while {40, 37, 38} is refused because 38 is greater than 37.
    for (std::size_t i = 1; i < table.size(); ++i)
        if ((order > 0 && table[i] < table[i - 1]) || (order < 0 && table[i] > table[i - 1])) {
            warnings.push_back(std::string(key) + (order > 0 ? " must be ascending" : " must be descending"));
            return false;
        }
    out = std::move(table);
    return true;
}

// The key is looked up before it is indexed because operator[] on a const json must not be given a
// missing key.
template <class T>
void ReadNumber(const json& obj, const char* key, T& out, std::vector<std::string>& warnings) {
    if (!obj.contains(key)) return;
    if (!obj[key].is_number()) {
        warnings.push_back(std::string(key) + " is not a number");
        return;
    }
    out = obj[key].get<T>();
}

}  // namespace

Tuning LoadTuning(const std::filesystem::path& file) {
    Tuning t = DefaultTuning();
    std::ifstream in(file);
    if (!in) {
        t.warnings.push_back("no tuning file at " + file.string() + "; using defaults");
        return t;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value,
    // which is tested next.
    json doc = json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        t.warnings.push_back(file.string() + " is not a JSON object; using defaults");
        return t;
    }
    auto& w = t.warnings;
    // A section that is absent or is not an object is passed over as a whole, and its defaults
    // stay.
    if (doc.contains("profile") && doc["profile"].is_object()) {
        const json& p = doc["profile"];
        auto& o = t.profile;
        ReadNumber(p, "strengthLevel", o.strengthLevel, w);
        ReadNumber(p, "attackLevel", o.attackLevel, w);
        ReadNumber(p, "speedLevel", o.speedLevel, w);
        ReadNumber(p, "playerHealth", o.playerHealth, w);
        ReadNumber(p, "playerSpeed", o.playerSpeed, w);
        ReadNumber(p, "playerDamage", o.playerDamage, w);
        ReadNumber(p, "rechargeTime", o.rechargeTime, w);
        ReadNumber(p, "powerCount", o.powerCount, w);
        ReadTable(p, "healthFactor", 1, 10, +1, o.healthFactor, w);
        ReadTable(p, "speed", 1, 10, +1, o.speed, w);
        ReadTable(p, "damageFactor", 1, 10, +1, o.damageFactor, w);
        ReadTable(p, "rechargeFactor", 1, 10, -1, o.rechargeFactor, w);
        ReadTable(p, "ultimateFactor", 1, 10, +1, o.ultimateFactor, w);
        ReadTable(p, "coinUse", 1, 11, +1, o.coinUse, w);
        // These two need exactly 11 entries; the tables above may be shorter.
        ReadTable(p, "killCount", 11, 11, +1, o.killCount, w);
        ReadTable(p, "survivalCount", 11, 11, +1, o.survivalCount, w);
    }
    if (doc.contains("match") && doc["match"].is_object()) {
        const json& m = doc["match"];
        ReadNumber(m, "matchSeconds", t.matchSeconds, w);
        if (m.contains("heroColours") && m["heroColours"].is_array() && m["heroColours"].size() == 12) {
            std::vector<std::array<float, 3>> colours;
            // Malformed colours are left out, so one bad entry gives 11 instead of 12 and the
            // whole default list stays, never a mix of both.
            for (const json& c : m["heroColours"])
                if (c.is_array() && c.size() == 3 && c[0].is_number() && c[1].is_number() && c[2].is_number())
                    colours.push_back({c[0].get<float>(), c[1].get<float>(), c[2].get<float>()});
            if (colours.size() == 12) t.heroColours = colours;
            else w.push_back("heroColours must be 12 lists of three numbers");
        }
    }
    return t;
}

}  // namespace vantrel::content
