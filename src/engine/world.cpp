/*
 * Runs a game client's world: it owns the objects, the coroutine-like sequences and the systems,
 * and moves them all forward one frame at a time. Frame drives everything: its passes call
 * component hooks, while sequences resume between passes. Inside a frame, destruction and scene
 * loads are only queued; FlushDestroyed and DoSceneLoad carry them out at its end, so pointers
 * held by a running pass stay valid. A structure version ties the parts together: changes to
 * objects raise it, and the pass lists and remembered lookups are renewed when they see a new
 * value.
 */
#include "engine/world.h"

#include <algorithm>

namespace vantrel {

namespace {
// Sums of frame times drift; a wait that is due within this margin counts as due.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

World::World(WorldConfig config)
    : name_(std::move(config.name)),
      random_(config.seed),
      settings_(config.settings ? std::move(config.settings) : std::make_unique<SettingsStore>()),
      credentials_(config.credentials ? std::move(config.credentials)
                                      : std::make_unique<CredentialStore>()),
      content_(config.content ? config.content : std::make_shared<ContentRegistry>()),
      dataFolder_(std::move(config.dataFolder)) {
    // Reads name_ rather than config.name, which has been moved from by now.
    log_.SetName(name_);
}

// Teardown runs in stages: sequences, then every OnDestroy hook, then the objects' memory, then
// systems and services. No object is freed until all hooks have run, and both hooks and component
// destructors still find the systems and services in place. OnDisable is not called here.
World::~World() {
    // Sequences first: their frames may refer to components.
    for (auto& r : sequences_)
        if (r->handle) r->handle.destroy();
    sequences_.clear();
    for (auto& o : objects_)
        if (!o->destroyed_) {
            // Set before the hooks run, so a lookup made from OnDestroy no longer returns this
            // object.
            o->destroyed_ = true;
            MarkStructureChanged();
            for (auto& c : o->components_)
                if (c->awoken_) c->OnDestroy();
        }
    objects_.clear();
    MarkStructureChanged();
    knownSystems_.clear();
    systems_.clear();
    services_.clear();
    knownServices_.clear();
    knownInstances_.clear();
}

// The queue is the one part of the World guarded by a lock. A posted task runs at the start of the
// next Frame, or of the one after if it is posted by a task that is itself being delivered.
void World::Post(std::function<void()> task) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(task));
}

// Objects ---------------------------------------------------------------------------------

GameObject* World::CreateObject(std::string name, GameObject* parent) {
    // Ids only grow and are never reused. objects_ is therefore always sorted by id, which the
    // merge in UpdatePassLists depends on.
    auto obj = std::make_unique<GameObject>(*this, std::move(name), nextObjectId_++);
    GameObject* raw = obj.get();
    CountName(raw->name_, +1);
    alive_.Insert(raw);
    objects_.push_back(std::move(obj));
    MarkStructureChanged();
    NoteChanged(*raw);
    if (parent) raw->transform().SetParent(&parent->transform(), false);
    // While a template or scene builder runs, new objects are noted here so that they can be
    // awakened together once the whole hierarchy stands.
    if (building_ > 0) builtObjects_.push_back(raw);
    return raw;
}

GameObject* World::Instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                               GameObject* parent, const std::function<void(GameObject&)>& prepare) {
    const auto* builder = content_->FindTemplate(templateName);
    if (!builder) {
        log_.Error("engine", "no template named '" + templateName + "'");
        return nullptr;
    }
    ++building_;
    // Builders can nest, and all share builtObjects_. Remembering its size marks where this
    // builder's own share starts: with 3 entries on entry and 5 on return, entries 3 and 4 are
    // ours, and the list is cut back to 3.
    std::size_t first = builtObjects_.size();
    GameObject* root = (*builder)(*this);
    --building_;
    std::vector<GameObject*> made(builtObjects_.begin() + static_cast<long>(first), builtObjects_.end());
    builtObjects_.resize(first);
    if (!root) {
        log_.Error("engine", "template '" + templateName + "' built nothing");
        return nullptr;
    }
    if (parent) root->transform().SetParent(&parent->transform(), false);
    root->transform().SetPosition(position);
    root->transform().SetRotation(rotation);
    if (prepare) prepare(*root);
    if (building_ > 0) {
        // Still inside an outer builder: hand the objects up to it, so that nothing wakes before
        // the outermost build is complete.
        builtObjects_.insert(builtObjects_.end(), made.begin(), made.end());
    } else {
        for (GameObject* o : made)
            if (IsAlive(o)) Awaken(*o);
    }
    return root;
}

// Wakes the components of one object, not of its children; callers pass each built object in turn.
// An inactive object is left asleep, and SetActiveInternal wakes it when it is first activated.
void World::Awaken(GameObject& obj) {
    if (obj.destroyed_ || !obj.activeInHierarchy()) return;
    NoteChanged(obj);
    // Index loop: Awake may add components.
    for (std::size_t i = 0; i < obj.components_.size(); ++i) {
        Component* c = obj.components_[i].get();
        if (!c->awoken_) {
            // Set before the call, so that a nested Awaken or activation from inside Awake cannot
            // wake the component twice.
            c->awoken_ = true;
                    MarkStructureChanged();
            c->Awake();
        }
    }
    NotifyEnable(obj);
}

// enableNotified_ pairs the hooks: OnEnable runs once, and not again until NotifyDisable has
// cleared the flag. The conditions are tested anew for each component because an earlier OnEnable
// may have deactivated or destroyed the object.
void World::NotifyEnable(GameObject& obj) {
    for (std::size_t i = 0; i < obj.components_.size(); ++i) {
        Component* c = obj.components_[i].get();
        if (c->awoken_ && c->enabled_ && !c->enableNotified_ && obj.activeInHierarchy() && !obj.destroyed_) {
            c->enableNotified_ = true;
            c->OnEnable();
        }
    }
}

void World::NotifyDisable(GameObject& obj) {
    for (auto& c : obj.components_)
        if (c->enableNotified_) {
            c->enableNotified_ = false;
            c->OnDisable();
        }
}

// The caller passes the activity from before its change. If the object's own flag flipped under an
// inactive parent, the effective state is the same and no hook runs.
void World::SetActiveInternal(GameObject& obj, bool wasActive) {
    bool now = obj.activeInHierarchy();
    if (now == wasActive) return;
    // Walk the subtree: children whose own flag is off do not change.
    std::vector<GameObject*> stack{&obj};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        // A child that is switched off hides its whole subtree from the walk. The starting object
        // is exempt, since its own flag is off when it is being deactivated.
        if (g != &obj && !g->activeSelf_) continue;
        if (now) {
            for (std::size_t i = 0; i < g->components_.size(); ++i) {
                Component* c = g->components_[i].get();
                // During a build Awake is left to Awaken, which runs after the build; NotifyEnable
                // then passes over these components because they are not awake yet.
                if (!c->awoken_ && building_ == 0) {
                    c->awoken_ = true;
                    MarkStructureChanged();
                    c->Awake();
                }
            }
            NotifyEnable(*g);
        } else {
            NotifyDisable(*g);
            // Deactivation ends sequences for good; activating the object again does not resume
            // them.
            StopSequencesOf(*g);
        }
        for (Transform* ch : g->transform().children()) stack.push_back(&ch->gameObject());
    }
}

void World::Destroy(GameObject* obj, double delaySeconds) {
    if (!IsAlive(obj)) return;
    if (delaySeconds > 0) {
        // The id is kept beside the pointer because the object may be freed before the time comes
        // and its address given to a new object.
        delayedDestroy_.push_back({obj, obj->id(), time_.time + delaySeconds});
        return;
    }
    toDestroy_.push_back(obj);
    if (!inFrame_) FlushDestroyed();
}

void World::DontDestroyOnLoad(GameObject* obj) {
    // The flag goes on the root, since DoSceneLoad looks only at roots and a kept root keeps its
    // whole subtree.
    if (obj) obj->transform().root()->gameObject().persistent_ = true;
}

// Both kept versions start at the largest 64-bit value, so the first lookup clears too. Every
// remembered answer is dropped at once, as one change may affect any of them.
void World::ForgetStaleLookups() const {
    if (foundStructure_ == structureVersion_ && foundNames_ == namesVersion_) return;
    foundByName_.clear();
    foundByTag_.clear();
    foundStructure_ = structureVersion_;
    foundNames_ = namesVersion_;
}

// An entry is erased at zero, so its mere presence means that some object bears the name. The
// sweep subtracts the name an object has at that time, so a rename must move the count from the
// old name to the new one.
void World::CountName(const std::string& name, int delta) {
    auto it = nameCounts_.find(name);
    if (it == nameCounts_.end()) it = nameCounts_.emplace(name, 0).first;
    it->second += delta;
    if (it->second <= 0) nameCounts_.erase(it);
}

GameObject* World::Find(std::string_view name) const {
    // A counted name can still yield null below, when its bearers are inactive or destroyed but
    // not yet swept. That null is remembered as well.
    if (nameCounts_.find(name) == nameCounts_.end()) return nullptr;
    ForgetStaleLookups();
    if (auto it = foundByName_.find(name); it != foundByName_.end()) return it->second;
    GameObject* found = nullptr;
    for (auto& o : objects_)
        if (!o->destroyed_ && o->name_ == name && o->activeInHierarchy()) {
            found = o.get();
            break;
        }
    foundByName_.emplace(std::string(name), found);
    return found;
}

// The reference points into the cache and holds only until a lookup finds the versions changed and
// clears it. FindGameObjectsWithTag therefore returns a copy, which callers can keep while they
// create or destroy objects.
const std::vector<GameObject*>& World::TaggedObjects(std::string_view tag) const {
    ForgetStaleLookups();
    if (auto it = foundByTag_.find(tag); it != foundByTag_.end()) return it->second;
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (!o->destroyed_ && o->tag_ == tag && o->activeInHierarchy()) out.push_back(o.get());
    return foundByTag_.emplace(std::string(tag), std::move(out)).first->second;
}

GameObject* World::FindWithTag(std::string_view tag) const {
    const std::vector<GameObject*>& tagged = TaggedObjects(tag);
    return tagged.empty() ? nullptr : tagged.front();
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
    return TaggedObjects(tag);
}

std::vector<GameObject*> World::AllObjects() const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (!o->destroyed_) out.push_back(o.get());
    return out;
}

bool World::IsAlive(const GameObject* obj) const {
    // The set is asked first, by address alone, so a pointer to a freed object is not
    // dereferenced. Objects that are destroyed but unswept are still in the set, hence the second
    // test.
    return alive_.Contains(obj) && !obj->destroyed_;
}

// Ends the life of a whole subtree but frees no memory; that is left to the sweep in
// FlushDestroyed. For each object the order is: systems told, OnDisable, sequences stopped, marked
// destroyed, OnDestroy.
void World::DestroyNow(GameObject* root) {
    if (root->destroyed_) return;
    // Children first are collected so that the whole subtree goes in one step.
    std::vector<GameObject*> all;
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        all.push_back(g);
        for (Transform* ch : g->transform().children()) stack.push_back(&ch->gameObject());
    }
    for (GameObject* g : all) {
        for (auto& s : systems_) s->OnObjectDestroyed(*g);
        NotifyDisable(*g);
        StopSequencesOf(*g);
        g->destroyed_ = true;
        objectsDestroyed_ = true;
        MarkStructureChanged();  // lookups must not hand it out, even to the destroy hooks
        NoteChanged(*g);
        for (auto& c : g->components_) {
            if (c->awoken_) c->OnDestroy();
            for (auto it = instances_.begin(); it != instances_.end();) {
                // Instances that are not components were registered with a null comp and so never
                // match here. The remembered answers hold raw pointers and must go along with the
                // entry.
                if (it->second.comp != c.get()) {
                    ++it;
                    continue;
                }
                it = instances_.erase(it);
                knownInstances_.clear();
            }
        }
    }
    // Only the root is cut from its surviving parent, so later walks of that parent do not reach
    // it. Links inside the destroyed subtree may stay, as all of it goes together.
    if (Transform* p = root->transform().parent()) {
        auto& sib = p->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &root->transform()), sib.end());
        root->transform().parent_ = nullptr;
        MarkPoseChanged();
    }
}

void World::FlushDestroyed() {
    // Destroy hooks may destroy more objects: loop until quiet.
    while (!toDestroy_.empty()) {
        // The batch is taken out first because hooks may append to toDestroy_ during the loop. The
        // IsAlive test then skips objects queued twice and children already destroyed with their
        // parent.
        auto batch = std::move(toDestroy_);
        toDestroy_.clear();
        for (GameObject* g : batch)
            if (IsAlive(g)) DestroyNow(g);
    }
    // Most frames neither end a sequence nor destroy an object: nothing to sweep then.
    if (sequencesEnded_) {
        sequencesEnded_ = false;
        for (auto& r : sequences_)
            if (r->cancelled && !r->running && r->handle) {
                r->handle.destroy();
                r->handle = {};
            }
        sequences_.erase(std::remove_if(sequences_.begin(), sequences_.end(),
                                        [](const auto& r) { return !r->handle; }),
                         sequences_.end());
    }
    if (!objectsDestroyed_) return;
    objectsDestroyed_ = false;
    auto gone = std::remove_if(objects_.begin(), objects_.end(), [this](const auto& o) {
        if (!o->destroyed_) return false;
        // Bookkeeping is done in the predicate, while the object still exists. Its changed_ entry
        // loses the pointer but keeps the id, which is all UpdatePassLists needs to drop the
        // object's components from the lists.
        alive_.Erase(o.get());
        CountName(o->name_, -1);
        if (o->changedSlot_ != GameObject::kNotChanged) changed_[o->changedSlot_].object = nullptr;
        return true;
    });
    // Freed components must leave the kept component list.
    if (gone != objects_.end()) MarkStructureChanged();
    objects_.erase(gone, objects_.end());
}

// Scenes ----------------------------------------------------------------------------------

void World::LoadScene(const std::string& name) {
    if (!content_->FindScene(name)) {
        log_.Error("engine", "no scene named '" + name + "'");
        return;
    }
    // Several requests in one frame overwrite each other, and the last one wins. An unknown name
    // was refused above and leaves both the current scene and an earlier request alone.
    pendingScene_ = name;
    if (!inFrame_) DoSceneLoad();
}

void World::DoSceneLoad() {
    std::string name = std::move(pendingScene_);
    // Cleared before anything is built, so a LoadScene call from the new scene's Awake during a
    // frame is kept and served at the end of the next one.
    pendingScene_.clear();
    for (auto& s : systems_) s->OnSceneUnloading();
    for (auto& o : objects_)
        if (!o->destroyed_ && !o->transform().parent() && !o->persistent_) toDestroy_.push_back(o.get());
    FlushDestroyed();
    activeScene_ = name;
    const auto* builder = content_->FindScene(name);
    ++building_;
    std::size_t first = builtObjects_.size();
    (*builder)(*this);
    --building_;
    std::vector<GameObject*> made(builtObjects_.begin() + static_cast<long>(first), builtObjects_.end());
    builtObjects_.resize(first);
    for (GameObject* o : made)
        if (IsAlive(o)) Awaken(*o);
    for (auto& s : systems_) s->OnSceneLoaded(name);
    log_.Log("engine", "scene '" + name + "' loaded");
}

// Sequences -------------------------------------------------------------------------------

void World::StartSequence(Component& owner, Sequence sequence) {
    auto handle = sequence.Release();
    if (!handle) return;
    if (!owner.gameObject().activeInHierarchy() || owner.gameObject().destroyed()) {
        handle.destroy();
        return;
    }
    auto r = std::make_unique<Running>();
    r->handle = handle;
    r->owner = &owner;
    // The reference survives growth of sequences_, which holds pointers, so the sequence may start
    // others while it runs.
    Running& ref = *r;
    sequences_.push_back(std::move(r));
    Resume(ref);
}

void World::Resume(Running& r) {
    r.running = true;
    r.handle.resume();
    r.running = false;
    // A sequence stopped from within its own run was only marked by StopSequences, since a running
    // coroutine must not be destroyed; it is destroyed here once it has returned control.
    if (r.handle.done() || r.cancelled) {
        r.handle.destroy();
        r.handle = {};
        sequencesEnded_ = true;
        return;
    }
    Schedule(r);
}

void World::Schedule(Running& r) {
    auto& p = r.handle.promise();
    r.wait = p.wait;
    // The frame and step in which the wait began are noted so that RunSequences resumes the
    // sequence in a later one, even after a wait of zero seconds.
    r.frameAwaited = time_.frameCount;
    r.fixedAwaited = time_.fixedStepCount;
    if (p.wait == WaitKind::Seconds) r.deadline = time_.time + p.seconds;
}

void World::StopSequences(const Component& owner) {
    for (auto& r : sequences_)
        if (r->owner == &owner && r->handle) {
            r->cancelled = true;
            sequencesEnded_ = true;
            if (!r->running) {
                r->handle.destroy();
                r->handle = {};
            }
        }
}

void World::StopSequencesOf(const GameObject& obj) {
    for (auto& c : obj.components_) StopSequences(*c);
}

std::size_t World::RunningSequenceCount() const {
    std::size_t n = 0;
    for (auto& r : sequences_) n += r->handle && !r->cancelled;
    return n;
}

void World::RunSequences(WaitKind kind) {
    // Index loop: sequences started while resuming are appended and handled by their own rules.
    for (std::size_t i = 0; i < sequences_.size(); ++i) {
        Running& r = *sequences_[i];
        if (r.wait != kind || !r.handle || r.cancelled || r.running) continue;
        bool due = false;
        switch (kind) {
            case WaitKind::Seconds:
                due = time_.frameCount > r.frameAwaited && time_.time + kTimeEpsilon >= r.deadline;
                break;
            case WaitKind::NextFrame: due = time_.frameCount > r.frameAwaited; break;
            case WaitKind::EndOfFrame: due = true; break;
            case WaitKind::NextFixedStep: due = time_.fixedStepCount > r.fixedAwaited; break;
            case WaitKind::None: break;
        }
        if (due) Resume(r);
    }
}

// Frame -----------------------------------------------------------------------------------

void World::NoteChanged(GameObject& obj) {
    // changedSlot_ is the object's place in changed_. It keeps the object to one entry and lets
    // the sweep find that entry without a search.
    if (obj.changedSlot_ != GameObject::kNotChanged) return;
    obj.changedSlot_ = static_cast<std::uint32_t>(changed_.size());
    changed_.push_back({obj.id_, &obj});
}

// An object's activity hangs on its ancestors, so a change above can add or remove components of
// everything below.
void World::NoteSubtreeChanged(GameObject& obj) {
    NoteChanged(obj);
    for (Transform* ch : obj.transform().children()) NoteSubtreeChanged(ch->gameObject());
}

// Compacts the list in place, keeping its order. With A B C D E and skipped places 1 and 3, C
// moves to place 1, E to place 2, and the list is cut to 3.
void World::DropSkipped(PassList& p) {
    if (p.skipped.empty()) return;
    // The places were noted in the order the pass went, once each.
    std::size_t out = p.skipped.front(), next = 0;
    for (std::size_t i = out; i < p.list.size(); ++i) {
        if (next < p.skipped.size() && p.skipped[next] == i) {
            ++next;
            continue;
        }
        p.list[out++] = p.list[i];
    }
    p.list.resize(out);
    p.skipped.clear();
}

void World::UpdatePassLists() {
    for (PassList& p : passes_) DropSkipped(p);
    if (!changed_.empty()) {
        // Sorting makes the changedSlot_ values wrong, which does no harm: each is reset in the
        // loop below, and changed_ is emptied at the end.
        std::sort(changed_.begin(), changed_.end(),
                  [](const ChangedObject& a, const ChangedObject& b) { return a.id < b.id; });
        // What each changed object brings to each pass now, by object.
        for (PassList& p : passes_) p.fresh.clear();
        std::uint64_t stamp = structureVersion_ + 1;
        for (const ChangedObject& ch : changed_) {
            GameObject* o = ch.object;
            if (!o) continue;
            o->changedSlot_ = GameObject::kNotChanged;
            if (o->destroyed_ || !o->ActiveInHierarchyFor(stamp)) continue;
            for (auto& c : o->components_) {
                if (!c->enabled_ || !c->awoken_) continue;
                if (!c->noFixedUpdate_) passes_[static_cast<int>(Pass::Fixed)].fresh.push_back({ch.id, c.get()});
                if (!c->started_) passes_[static_cast<int>(Pass::Start)].fresh.push_back({ch.id, c.get()});
                if (!c->noUpdate_) passes_[static_cast<int>(Pass::Update)].fresh.push_back({ch.id, c.get()});
                if (!c->noLateUpdate_) passes_[static_cast<int>(Pass::Late)].fresh.push_back({ch.id, c.get()});
            }
        }
        // Each list keeps its entries of unchanged objects and takes the changed ones' afresh,
        // in object order: both sides are sorted by object id.
        std::vector<PassEntry> merged;
        for (PassList& p : passes_) {
            merged.clear();
            merged.reserve(p.list.size() + p.fresh.size());
            std::size_t f = 0, c = 0;
            for (const PassEntry& e : p.list) {
                while (f < p.fresh.size() && p.fresh[f].object < e.object) merged.push_back(p.fresh[f++]);
                while (c < changed_.size() && changed_[c].id < e.object) ++c;
                // Old entries of a changed object are dropped, as its current ones are in fresh.
                // With a list of objects 1, 3, 5, changed objects 3 and 4, and fresh entries for
                // both, the old 3 is dropped, the new 3 and 4 go in before 5, and the result is 1,
                // 3, 4, 5.
                if (c < changed_.size() && changed_[c].id == e.object) continue;
                merged.push_back(e);
            }
            merged.insert(merged.end(), p.fresh.begin() + static_cast<std::ptrdiff_t>(f), p.fresh.end());
            p.list.swap(merged);
        }
        changed_.clear();
    }
    listsVersion_ = structureVersion_;
}

const std::vector<World::PassEntry>& World::ComponentsSnapshot(Pass pass) {
    PassList& p = passes_[static_cast<int>(pass)];
    if (listsVersion_ != structureVersion_) UpdatePassLists();
    else DropSkipped(p);
    return p.list;
}

bool World::StillActive(Pass pass, const Component& c) const {
    // With an unchanged version every entry is as active as when the list was made, so the fuller
    // test is needed only after a change during the pass.
    return listsVersion_ == structureVersion_ || c.isActiveAndEnabled();
}

template <World::Pass P>
void World::RunPassOf() {
    const std::vector<PassEntry>& list = ComponentsSnapshot(P);
    std::vector<std::uint32_t>& skipped = passes_[static_cast<int>(P)].skipped;
    // Index loop over the list as it stands: hooks change no list (only ComponentsSnapshot does).
    for (std::size_t i = 0; i < list.size(); ++i) {
        Component* c = list[i].component;
        auto index = static_cast<std::uint32_t>(i);
        if constexpr (P == Pass::Fixed) {
            if (c->noFixedUpdate_) {
                skipped.push_back(index);
            } else if (c->started_ && StillActive(P, *c)) {
                c->FixedUpdate();
                // The flag can be set by the call itself, so it is read again to drop the
                // component before the next pass.
                if (c->noFixedUpdate_) skipped.push_back(index);
            }
        } else if constexpr (P == Pass::Start) {
            if (c->started_) {
                skipped.push_back(index);
            } else if (StillActive(P, *c)) {
                // Set before the call, and noted as skipped, so that Start runs once whatever the
                // hook does.
                c->started_ = true;
                skipped.push_back(index);
                c->Start();
            }
        } else if constexpr (P == Pass::Update) {
            if (c->noUpdate_) {
                skipped.push_back(index);
            } else if (c->started_ && StillActive(P, *c)) {
                c->Update();
                if (c->noUpdate_) skipped.push_back(index);
            }
        } else {
            if (c->noLateUpdate_) {
                skipped.push_back(index);
            } else if (c->started_ && StillActive(P, *c)) {
                c->LateUpdate();
                if (c->noLateUpdate_) skipped.push_back(index);
            }
        }
    }
}

void World::RunPass(Pass pass) {
    // One loop per pass, so that the loop over a few hundred components does not ask each time
    // which pass it is in.
    switch (pass) {
        case Pass::Fixed: return RunPassOf<Pass::Fixed>();
        case Pass::Start: return RunPassOf<Pass::Start>();
        case Pass::Update: return RunPassOf<Pass::Update>();
        case Pass::Late: return RunPassOf<Pass::Late>();
    }
}

void World::Frame(float dt) {
    // From here until the end, Destroy and LoadScene only queue their work.
    inFrame_ = true;
    input_.EndFrame();
    ++time_.frameCount;
    time_.unscaledDeltaTime = dt;
    time_.deltaTime = dt * time_.timeScale;
    time_.time += time_.deltaTime;
    time_.unscaledTime += dt;

    // 1. Deliver service callbacks and network messages.
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(queueMutex_);
        // Swapping keeps the lock short and lets tasks call Post without deadlock.
        tasks.swap(queue_);
    }
    for (auto& t : tasks) t();
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->Deliver();

    // 2. Fixed steps.
    fixedAccumulator_ += time_.deltaTime;
    // Hooks in a fixed step read the step length as deltaTime, so the frame's own value is saved
    // and put back afterwards.
    float frameDelta = time_.deltaTime;
    // Time left over carries to the next frame: with steps of 0.02, an elapsed 0.05 gives two
    // steps and leaves 0.01. A step length of zero or less runs none, where it would otherwise
    // loop forever.
    while (fixedAccumulator_ + kTimeEpsilon >= time_.fixedDeltaTime && time_.fixedDeltaTime > 0) {
        fixedAccumulator_ -= time_.fixedDeltaTime;
        ++time_.fixedStepCount;
        time_.deltaTime = time_.fixedDeltaTime;
        RunPass(Pass::Fixed);
        for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->FixedStep(time_.fixedDeltaTime);
        RunSequences(WaitKind::NextFixedStep);
    }
    time_.deltaTime = frameDelta;

    // 3. Start.
    RunPass(Pass::Start);
    // 4. Update.
    RunPass(Pass::Update);
    // 5. Sequences whose wait has ended.
    RunSequences(WaitKind::Seconds);
    // A sequence that the line above resumed and that now waits for the next frame is not resumed
    // again here, because its wait began in this frame.
    RunSequences(WaitKind::NextFrame);
    // 6. Animators and late update.
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->AfterUpdate();
    RunPass(Pass::Late);
    // 7. Draw.
    if (draw_) draw_(*this);
    // 8. End of frame.
    RunSequences(WaitKind::EndOfFrame);
    // 9. Destruction, then a scene change.
    for (auto it = delayedDestroy_.begin(); it != delayedDestroy_.end();) {
        if (time_.time + kTimeEpsilon >= it->at) {
            // The id test rejects a newer object living at the old address.
            if (IsAlive(it->obj) && it->obj->id() == it->id) toDestroy_.push_back(it->obj);
            it = delayedDestroy_.erase(it);
        } else {
            ++it;
        }
    }
    FlushDestroyed();
    // Comes after the flush, with inFrame_ still set, so Destroy calls made while the new scene
    // wakes wait for the next frame's end.
    if (!pendingScene_.empty()) DoSceneLoad();
    inFrame_ = false;
}

}  // namespace vantrel
