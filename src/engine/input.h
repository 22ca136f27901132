#pragma once
// Device input of one World: named axes ("Horizontal", "Vertical", "Mouse X", "Mouse Y"), keys by
// name ("w", "space", "escape", ...), pointer buttons and position. Fed by the window, by bots or
// by tests; "down" and "up" edges last exactly one frame.

#include <map>
#include <set>
#include <string>

#include "engine/math.h"

namespace vantrel {

class Input {
public:
    float GetAxis(const std::string& name) const {
        auto it = axes_.find(name);
        return it == axes_.end() ? 0.0f : it->second;
    }
    void SetAxis(const std::string& name, float value) { axes_[name] = value; }

    bool GetKey(const std::string& key) const { return held_.count(key) != 0; }
    bool GetKeyDown(const std::string& key) const { return held_.count(key) && !prevHeld_.count(key); }
    bool GetKeyUp(const std::string& key) const { return !held_.count(key) && prevHeld_.count(key); }
    void SetKey(const std::string& key, bool down) {
        if (down) held_.insert(key);
        else held_.erase(key);
    }

    bool GetMouseButton(int button) const { return GetKey("mouse" + std::to_string(button)); }
    bool GetMouseButtonDown(int button) const { return GetKeyDown("mouse" + std::to_string(button)); }
    void SetMouseButton(int button, bool down) { SetKey("mouse" + std::to_string(button), down); }
    Vec2 mousePosition{};

    /// Called by the World at the start of each frame: the previous frame's state becomes the
    /// reference for edges.
    void EndFrame() { prevHeld_ = held_; }

private:
    std::map<std::string, float> axes_;
    std::set<std::string> held_, prevHeld_;
};

}  // namespace vantrel
