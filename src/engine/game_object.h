#pragma once
// A named object of the scene: tag, active flag, transform and components. Owned by its World;
// Destroy() takes effect at the end of the frame. Raw pointers to objects stay valid until then.

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/transform.h"

namespace vantrel {

class World;

class GameObject {
public:
    GameObject(World& world, std::string name, std::uint64_t id);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    World& world() const { return *world_; }
    std::uint64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name);
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag);
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    /// Deactivating calls OnDisable and stops the sequences of this object and its children.
    void SetActive(bool active);
    bool destroyed() const { return destroyed_; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    /// The first component that is a T. Answers are remembered until a component is added
    /// (components leave only with their object), so asking again costs no casts.
    template <class T>
    T* GetComponent() const {
        const std::type_info* type = &typeid(T);
        for (const KnownLookup& k : lookups_)
            if (k.type == type) return static_cast<T*>(k.found);
        T* found = nullptr;
        for (auto& c : components_)
            if (auto p = dynamic_cast<T*>(c.get())) {
                found = p;
                break;
            }
        lookups_.push_back({type, found});
        return found;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto p = dynamic_cast<T*>(c.get())) out.push_back(p);
        return out;
    }
    /// This object first, then its children depth first.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto p = GetComponent<T>()) return p;
        for (Transform* ch : transform_.children())
            if (auto p = ch->gameObject().template GetComponentInChildren<T>(includeInactive)) return p;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() {
        for (Transform* t = &transform_; t; t = t->parent())
            if (auto p = t->gameObject().template GetComponent<T>()) return p;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    /// Depth-first search of the descendants by name (inactive ones too).
    GameObject* FindChild(std::string_view name);

private:
    friend class World;
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : components_)
            if (auto p = dynamic_cast<T*>(c.get())) out.push_back(p);
        for (Transform* ch : transform_.children())
            ch->gameObject().template CollectInChildren<T>(out, includeInactive);
    }
    void Attach(std::unique_ptr<Component> c);

    World* world_;
    std::uint64_t id_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    // activeInHierarchy as last worked out for the World's component pass `activeStamp_`.
    mutable std::uint64_t activeStamp_ = 0;
    mutable bool activeCached_ = false;
    bool ActiveInHierarchyFor(std::uint64_t stamp) const;
    bool destroyed_ = false;
    bool persistent_ = false;  // kept across scene loads
    // Place in the World's list of objects changed since its pass lists were brought up to date.
    std::uint32_t changedSlot_ = kNotChanged;
    static constexpr std::uint32_t kNotChanged = ~std::uint32_t{0};
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
    // GetComponent's answers by asked type (the T*, as void*), cleared when a component comes.
    struct KnownLookup {
        const std::type_info* type;
        void* found;
    };
    mutable std::vector<KnownLookup> lookups_;
    // Whether some component still has a stay hook to call, for triggers [0] and solid
    // contacts [1]: -1 not known since the last component came. The physics skips the object's
    // stay events when none has (the flags that say so are only ever set, on a first call).
    mutable std::int8_t wantsStay_[2] = {-1, -1};
    friend class PhysicsSystem;
};

}  // namespace vantrel
