#pragma once
// Named scene builders and object templates. Content fills one registry; every World of the
// process shares it (read-only after start-up).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/math.h"

namespace vantrel {

class World;
class GameObject;

class ContentRegistry {
public:
    /// Builds the objects of a scene into the World.
    using SceneBuilder = std::function<void(World&)>;
    /// Builds one object hierarchy and returns its root.
    using TemplateBuilder = std::function<GameObject*(World&)>;

    void AddScene(const std::string& name, SceneBuilder builder) { scenes_[name] = std::move(builder); }
    void AddTemplate(const std::string& name, TemplateBuilder builder) {
        templates_[name] = std::move(builder);
    }
    const SceneBuilder* FindScene(const std::string& name) const {
        auto it = scenes_.find(name);
        return it == scenes_.end() ? nullptr : &it->second;
    }
    const TemplateBuilder* FindTemplate(const std::string& name) const {
        auto it = templates_.find(name);
        return it == templates_.end() ? nullptr : &it->second;
    }
    std::vector<std::string> SceneNames() const {
        std::vector<std::string> out;
        for (auto& [k, v] : scenes_) out.push_back(k);
        return out;
    }

private:
    std::map<std::string, SceneBuilder> scenes_;
    std::map<std::string, TemplateBuilder> templates_;
};

}  // namespace vantrel
