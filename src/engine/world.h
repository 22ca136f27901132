#pragma once
// One World per running client: everything a phone holds once. Many Worlds run side by side in
// one process (tests, bots, the embedded game), so nothing here is a C++ static.
//
// One frame, World::Frame(dt), runs in this order:
//   1. deliver: main-thread queue tasks, then each system's Deliver() (network messages)
//   2. fixed steps for the elapsed scaled time: FixedUpdate, systems' FixedStep (physics and its
//      contact events), then sequences waiting for a fixed step
//   3. Start for components that have not started
//   4. Update
//   5. sequences whose wait has ended
//   6. systems' AfterUpdate (animators), then LateUpdate
//   7. draw (the window's callback, if any)
//   8. end-of-frame sequences
//   9. destruction of objects, then a pending scene load

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/content_registry.h"
#include "engine/credential_store.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/pointer_set.h"
#include "engine/random.h"
#include "engine/sequence.h"
#include "engine/settings_store.h"
#include "engine/time.h"
#include "platform/main_thread.h"

namespace vantrel {

/// A per-World service driven by the frame (network session, physics, animators, UI).
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    virtual void Deliver() {}
    virtual void FixedStep(float dt) {}
    virtual void AfterUpdate() {}
    /// An object is about to be destroyed (its components still exist).
    virtual void OnObjectDestroyed(GameObject& obj) {}
    /// The scene is about to be replaced; non-persistent objects will be destroyed.
    virtual void OnSceneUnloading() {}
    virtual void OnSceneLoaded(const std::string& scene) {}
};

struct WorldConfig {
    std::string name = "client";
    std::uint64_t seed = 1;
    std::shared_ptr<const ContentRegistry> content;
    std::unique_ptr<SettingsStore> settings;        // null: in memory
    std::unique_ptr<CredentialStore> credentials;   // null: in memory
    /// Where the game may write files (shares, chat logs). Empty: the current folder.
    std::string dataFolder;
};

class World final : public platform::MainThreadQueue {
public:
    explicit World(WorldConfig config = {});
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// Runs one frame of `dt` unscaled seconds.
    void Frame(float dt);

    const std::string& name() const { return name_; }
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Logger& log() { return log_; }
    Random& random() { return random_; }
    Input& input() { return input_; }
    SettingsStore& settings() { return *settings_; }
    CredentialStore& credentials() { return *credentials_; }
    const ContentRegistry& content() const { return *content_; }
    const std::string& dataFolder() const { return dataFolder_; }

    // Main-thread queue ------------------------------------------------------------------
    void Post(std::function<void()> task) override;

    // Objects -----------------------------------------------------------------------------
    /// A new active object at the origin, under `parent` if given.
    GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
    /// Builds the named template at the pose given; Awake runs for the whole hierarchy after the
    /// template is built. Null (and an error logged) for an unknown template.
    /// `prepare` runs on the root before any Awake (the network session sets view ids there).
    GameObject* Instantiate(const std::string& templateName, Vec3 position = {}, Quat rotation = {},
                            GameObject* parent = nullptr,
                            const std::function<void(GameObject&)>& prepare = {});
    /// Marks the object and its children for destruction at the end of the frame, or after
    /// `delaySeconds` of scaled time.
    void Destroy(GameObject* obj, double delaySeconds = 0);
    void DontDestroyOnLoad(GameObject* obj);
    /// Active objects only, in creation order.
    GameObject* Find(std::string_view name) const;
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
    template <class T>
    T* FindObjectOfType() const {
        for (auto& o : objects_)
            if (!o->destroyed_ && o->activeInHierarchy())
                if (auto p = o->GetComponent<T>()) return p;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType() const {
        std::vector<T*> out;
        for (auto& o : objects_)
            if (!o->destroyed_ && o->activeInHierarchy())
                for (auto p : o->GetComponents<T>()) out.push_back(p);
        return out;
    }
    /// Every live object, active or not, in creation order.
    std::vector<GameObject*> AllObjects() const;
    /// True while `obj` has not been freed (pointer identity plus id check).
    bool IsAlive(const GameObject* obj) const;

    // Scenes ------------------------------------------------------------------------------
    /// Replaces the scene at the end of this frame (or at once when called outside a frame).
    void LoadScene(const std::string& name);
    const std::string& activeScene() const { return activeScene_; }
    bool sceneLoadPending() const { return !pendingScene_.empty(); }

    // Single-instance registry (the game's class-level `Instance` values) -------------------
    /// Entries pointing at a component are cleared when that component is destroyed.
    template <class T>
    T* Instance() const {
        return static_cast<T*>(Known(knownInstances_, typeid(T), [this](std::type_index type) -> void* {
            auto it = instances_.find(type);
            return it == instances_.end() ? nullptr : it->second.ptr;
        }));
    }
    template <class T>
    void SetInstance(T* value) {
        const Component* comp = nullptr;
        if constexpr (std::is_base_of_v<Component, T>) comp = value;
        instances_[std::type_index(typeid(T))] = {value, comp};
        knownInstances_.clear();
    }
    template <class T>
    void ClearInstance(T* value) {
        auto it = instances_.find(std::type_index(typeid(T)));
        if (it != instances_.end() && it->second.ptr == value) {
            instances_.erase(it);
            knownInstances_.clear();
        }
    }

    // Systems -----------------------------------------------------------------------------
    template <class T>
    T* AddSystem(std::unique_ptr<T> system) {
        T* raw = system.get();
        systems_.push_back(std::move(system));
        return raw;
    }
    /// The first system that is a T. Found answers are remembered (systems only come, and the
    /// first of a type stays first), so the physics, asked many times a frame, costs no casts.
    template <class T>
    T* GetSystem() const {
        const std::type_info* type = &typeid(T);
        for (const KnownSystem& k : knownSystems_)
            if (k.type == type) return static_cast<T*>(k.system);
        for (auto& s : systems_)
            if (auto p = dynamic_cast<T*>(s.get())) {
                knownSystems_.push_back({type, p});
                return p;
            }
        return nullptr;
    }

    // Platform services of this client (backend, sign-in, push, adverts, ...) -----------------
    /// The World keeps the service alive; the game finds it by its interface type.
    template <class T>
    void SetService(std::shared_ptr<T> service) {
        services_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(service));
        knownServices_.clear();
    }
    /// Null when this client has no such service.
    template <class T>
    T* Service() const {
        return static_cast<T*>(Known(knownServices_, typeid(T), [this](std::type_index type) -> void* {
            auto it = services_.find(type);
            return it == services_.end() ? nullptr : it->second.get();
        }));
    }

    /// Called in the draw phase of each frame (the window sets it).
    void SetDrawCallback(std::function<void(World&)> draw) { draw_ = std::move(draw); }

    // Used by Component ---------------------------------------------------------------------
    /// Something that decides which components a frame's passes visit changed (an object or
    /// component added, woken, activated, enabled, moved under another parent, or destroyed).
    void MarkStructureChanged() { ++structureVersion_; }
    /// Changes whenever MarkStructureChanged is called (activity of objects is cached by it).
    std::uint64_t structureVersion() const { return structureVersion_; }
    /// Some transform's local pose, scale or parent changed: world poses may differ from the
    /// last time this was read (physics reads it to skip syncing bodies when nothing moved).
    void MarkPoseChanged() { ++poseVersion_; }
    /// An object's name or tag changed (the lookups by name and tag are remembered until then).
    void MarkNamesChanged() { ++namesVersion_; }
    std::uint64_t poseVersion() const { return poseVersion_; }
    void StartSequence(Component& owner, Sequence sequence);
    void StopSequences(const Component& owner);
    std::size_t RunningSequenceCount() const;

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;

    struct Running {
        Sequence::Handle handle;
        Component* owner = nullptr;
        double deadline = 0;
        std::int64_t frameAwaited = 0;
        std::int64_t fixedAwaited = 0;
        WaitKind wait = WaitKind::None;  // the promise's, kept here for the passes that look for it
        bool cancelled = false;
        bool running = false;
    };

    void Awaken(GameObject& obj);
    void SetActiveInternal(GameObject& obj, bool wasActive);
    void NotifyEnable(GameObject& obj);
    void NotifyDisable(GameObject& obj);
    void StopSequencesOf(const GameObject& obj);
    void RunSequences(WaitKind kind);
    void Resume(Running& r);
    void Schedule(Running& r);
    // The components each pass of the frame visits, in the order of their objects' creation and,
    // within an object, of their coming. The lists are kept up to date from the objects noted as
    // changed since (NoteChanged), not made again from every object.
    enum class Pass { Fixed, Start, Update, Late };
    struct PassEntry {
        std::uint64_t object;  // the component's object's id
        Component* component;
    };
    struct PassList {
        // Every component the pass would visit, and perhaps some that it skips for good: one
        // that started (Start) or turned out to lack the pass's hook. The pass notes where
        // those stand, and they leave before the list is next handed out.
        std::vector<PassEntry> list;
        std::vector<std::uint32_t> skipped;
        std::vector<PassEntry> fresh;  // reused by UpdatePassLists
    };
    PassList passes_[4];
    // An object whose components may join or leave the lists: it, or a component of it, came,
    // woke, was enabled or disabled, (de)activated, moved under another parent or destroyed.
    struct ChangedObject {
        std::uint64_t id;
        GameObject* object;  // null once freed
    };
    std::vector<ChangedObject> changed_;
    std::uint64_t listsVersion_ = ~std::uint64_t{0};  // structureVersion_ when the lists were last brought up to date
    void NoteChanged(GameObject& obj);
    void NoteSubtreeChanged(GameObject& obj);
    void UpdatePassLists();
    void DropSkipped(PassList& p);
    std::uint64_t structureVersion_ = 0;
    std::uint64_t poseVersion_ = 0;
    std::uint64_t namesVersion_ = 0;
    // Answers of Find, FindWithTag and FindGameObjectsWithTag, kept while no object came, went,
    // woke, moved under another parent or was renamed or retagged.
    mutable std::map<std::string, GameObject*, std::less<>> foundByName_;
    // How many objects bear each name (destroyed ones until they are swept): a name no object
    // has is answered without a search, however often objects come and go.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> nameCounts_;
    void CountName(const std::string& name, int delta);
    mutable std::map<std::string, std::vector<GameObject*>, std::less<>> foundByTag_;
    mutable std::uint64_t foundStructure_ = ~std::uint64_t{0};
    mutable std::uint64_t foundNames_ = ~std::uint64_t{0};
    void ForgetStaleLookups() const;
    const std::vector<GameObject*>& TaggedObjects(std::string_view tag) const;
    // The pass's components, brought up to date when the structure changed. Only this call
    // changes the list, so a pass runs over it as it stands.
    const std::vector<PassEntry>& ComponentsSnapshot(Pass pass);
    // Whether a component of the pass's list is still active and enabled. Every one was when
    // the list was made, and only a structural change (marked) can alter that.
    bool StillActive(Pass pass, const Component& c) const;
    // Calls the pass's hook of every component of its list that is due one.
    void RunPass(Pass pass);
    template <Pass P>
    void RunPassOf();
    void DestroyNow(GameObject* obj);
    void FlushDestroyed();
    void DoSceneLoad();
    void FreeObject(GameObject* obj);

    std::string name_;
    Time time_;
    Logger log_;
    Random random_;
    Input input_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<CredentialStore> credentials_;
    std::shared_ptr<const ContentRegistry> content_;
    std::string dataFolder_;

    std::vector<std::unique_ptr<GameObject>> objects_;
    PointerSet alive_;  // every object not yet freed
    std::uint64_t nextObjectId_ = 1;
    int building_ = 0;                       // template/scene builders running
    std::vector<GameObject*> builtObjects_;  // objects made while building, to awaken after
    std::vector<GameObject*> toDestroy_;
    struct Delayed {
        GameObject* obj;
        std::uint64_t id;
        double at;
    };
    std::vector<Delayed> delayedDestroy_;

    std::vector<std::unique_ptr<Running>> sequences_;
    bool sequencesEnded_ = false;   // some sequence finished or was stopped since the last sweep
    bool objectsDestroyed_ = false;  // some object was destroyed since the last sweep

    std::mutex queueMutex_;
    std::vector<std::function<void()>> queue_;

    std::string activeScene_;
    std::string pendingScene_;
    bool inFrame_ = false;

    struct InstanceEntry {
        void* ptr;
        const Component* comp;
    };
    std::unordered_map<std::type_index, InstanceEntry> instances_;
    std::vector<std::unique_ptr<WorldSystem>> systems_;
    struct KnownSystem {
        const std::type_info* type;
        void* system;  // the T*
    };
    mutable std::vector<KnownSystem> knownSystems_;
    // Answers of Instance and Service by asked type (null ones too), forgotten whenever an
    // instance or a service is set or cleared: a look at a few pointers instead of hashing the
    // type's name, many times a frame.
    struct KnownByType {
        const std::type_info* type;
        void* value;
    };
    mutable std::vector<KnownByType> knownInstances_, knownServices_;
    template <class Lookup>
    static void* Known(std::vector<KnownByType>& known, const std::type_info& type, Lookup&& lookup) {
        for (const KnownByType& k : known)
            if (k.type == &type) return k.value;
        void* value = lookup(std::type_index(type));
        known.push_back({&type, value});
        return value;
    }
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    std::function<void(World&)> draw_;
    double fixedAccumulator_ = 0;
};

}  // namespace vantrel
