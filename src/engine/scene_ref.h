#pragma once
// A reference from a long-lived component to an object of a scene (or to one of that object's
// components) that reads as null once the object is destroyed, as the login screen's widgets are
// when the menu loads. Holding a raw pointer there would dangle.

#include <cstdint>
#include <type_traits>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace vantrel {

template <class T>
class SceneRef {
    static_assert(std::is_same_v<T, GameObject> || std::is_base_of_v<Component, T>);

public:
    SceneRef() = default;
    // Implicit on purpose: scene builders and tests assign widgets directly.
    SceneRef(T* target) { Set(target); }
    SceneRef& operator=(T* target) {
        Set(target);
        return *this;
    }

    /// The target while its object lives in `world`; null when none was set or it is gone.
    T* Get(const World& world) const {
        if (!object_ || !world.IsAlive(object_) || object_->id() != objectId_) return nullptr;
        return target_;
    }
    /// The object the target lives on (null when none was set); for identity checks only.
    const GameObject* Object() const { return object_; }

private:
    void Set(T* target) {
        target_ = target;
        if constexpr (std::is_same_v<T, GameObject>) {
            object_ = target;
        } else {
            object_ = target ? &target->gameObject() : nullptr;
        }
        objectId_ = object_ ? object_->id() : 0;
    }

    T* target_ = nullptr;
    GameObject* object_ = nullptr;
    std::uint64_t objectId_ = 0;
};

}  // namespace vantrel
