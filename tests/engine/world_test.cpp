/*
 * Exercises World as the owner of objects, components, scenes and time: creation from templates,
 * lookups, lifecycle hooks, reparenting, destruction, scene loads, posted tasks and fixed steps.
 * Probe counts its hook calls, and Content supplies a template and two small scenes. Many tests
 * act between frames, where activation and destruction show at once, and compare that with acting
 * inside a frame, where destruction and scene loads wait for its end. The last test applies random
 * structural changes and compares the order of each pass with a plain walk over the objects.
 */
#include "engine/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace vantrel {
namespace {

class Probe : public Component {
public:
    int value = 0;
    // Starts at -1 so that a hook that never ran differs from one that saw the default value 0.
    int seenAtAwake = -1;
    int awakes = 0, starts = 0, updates = 0, destroys = 0, enables = 0, disables = 0;
    void Awake() override {
        ++awakes;
        // Copies the value as it stands now, which shows whether the template had set it by the
        // time Awake ran.
        seenAtAwake = value;
    }
    void OnEnable() override { ++enables; }
    void OnDisable() override { ++disables; }
    void Start() override { ++starts; }
    void Update() override { ++updates; }
    void OnDestroy() override { ++destroys; }
};

class Singleton : public Component {
public:
    // Registers itself by type, so that Instance<Singleton>() can return it without a search.
    void Awake() override { world().SetInstance(this); }
};

std::shared_ptr<ContentRegistry> Content() {
    auto c = std::make_shared<ContentRegistry>();
    c->AddTemplate("probe", [](World& w) {
        auto* root = w.CreateObject("Probe");
        root->AddComponent<Probe>()->value = 7;  // set before Awake, as a template sets fields
        w.CreateObject("Child", root)->AddComponent<Probe>();
        return root;
    });
    c->AddScene("A", [](World& w) {
        w.CreateObject("GameManager")->SetTag("Manager");
        // Gives scene A an object that exists but is inactive, so a test can see Find pass over
        // it.
        w.CreateObject("Hidden")->SetActive(false);
    });
    c->AddScene("B", [](World& w) { w.CreateObject("Other"); });
    return c;
}

// Each world gets a registry of its own, so tests share no content.
World MakeWorld() {
    WorldConfig cfg;
    cfg.content = Content();
    return World(std::move(cfg));
}

TEST(World, TemplateFieldsAreSetBeforeAwake) {
    World w = MakeWorld();
    GameObject* g = w.Instantiate("probe", {1, 2, 3});
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetComponent<Probe>()->seenAtAwake, 7);
    EXPECT_EQ(g->transform().position(), (Vec3{1, 2, 3}));
    // The search in children begins with the object itself, so the root's Probe is found before
    // the child's, and the count below is 2.
    EXPECT_EQ(g->GetComponentInChildren<Probe>(), g->GetComponent<Probe>());
    EXPECT_EQ(g->GetComponentsInChildren<Probe>().size(), 2u);
    // An unknown template gives null and a log entry, so callers have to check the result.
    EXPECT_EQ(w.Instantiate("nope"), nullptr);
    EXPECT_TRUE(w.log().Contains("no template named 'nope'"));
}

TEST(World, LookupsSeeActiveObjectsOnlyInCreationOrder) {
    World w = MakeWorld();
    auto* a = w.CreateObject("x");
    a->SetTag("Player");
    auto* b = w.CreateObject("x");
    b->SetTag("Player");
    auto* parent = w.CreateObject("p");
    auto* c = w.CreateObject("c", parent);
    c->SetTag("Player");
    // Of two active objects with one name, the one created first wins. With that one inactive, the
    // second is found.
    EXPECT_EQ(w.Find("x"), a);
    a->SetActive(false);
    EXPECT_EQ(w.Find("x"), b);
    parent->SetActive(false);  // hides its child too
    // The object c is still switched on itself, but an inactive parent is enough to hide it from
    // lookups.
    EXPECT_EQ(w.FindGameObjectsWithTag("Player"), std::vector<GameObject*>{b});
    parent->SetActive(true);
    EXPECT_EQ(w.FindGameObjectsWithTag("Player"), (std::vector<GameObject*>{b, c}));
}

// Find answers "nobody" for a name no object bears without a search: the names must follow
// renames, objects of the same name, and destruction (found until swept, then not).
TEST(World, FindFollowsRenamesAndDestructionOfObjectsOfTheSameName) {
    World w = MakeWorld();
    EXPECT_EQ(w.Find("Late"), nullptr);
    auto* a = w.CreateObject("Early");
    auto* b = w.CreateObject("Early");
    EXPECT_EQ(w.Find("Early"), a);
    // After the rename each name has a single bearer, so the older object must no longer answer to
    // Early.
    a->SetName("Late");
    EXPECT_EQ(w.Find("Late"), a);
    EXPECT_EQ(w.Find("Early"), b);
    // Outside a frame the object is gone for Find straight away. Inside a frame it would still be
    // found until the end.
    w.Destroy(b);
    EXPECT_EQ(w.Find("Early"), nullptr);
    b = w.CreateObject("Early");
    EXPECT_EQ(w.Find("Early"), b);
    // For a moment both objects are called Late. The next rename must take away the entry of the
    // first object and leave that of the second.
    b->SetName("Late");
    a->SetName("Early");
    EXPECT_EQ(w.Find("Late"), b);
    EXPECT_EQ(w.Find("Early"), a);
    w.Destroy(a);
    w.Destroy(b);
    EXPECT_EQ(w.Find("Early"), nullptr);
    EXPECT_EQ(w.Find("Late"), nullptr);
    auto* c = w.CreateObject("Late");
    EXPECT_EQ(w.Find("Late"), c);
}

TEST(World, LifecycleHooksAndDeferredDestruction) {
    World w = MakeWorld();
    // Runs a frame before the object exists, so the Awake and OnEnable counted below come from
    // AddComponent and not from a frame.
    w.Frame(0.02f);
    GameObject* g = w.CreateObject("g");
    auto* p = g->AddComponent<Probe>();
    EXPECT_EQ(p->awakes, 1);
    EXPECT_EQ(p->enables, 1);
    w.Frame(0.02f);
    // Start waits for the next frame and runs in the same frame as the first Update.
    EXPECT_EQ(p->starts, 1);
    EXPECT_EQ(p->updates, 1);
    g->SetActive(false);
    w.Frame(0.02f);
    EXPECT_EQ(p->updates, 1);
    EXPECT_EQ(p->disables, 1);
    g->SetActive(true);
    // Activation calls OnEnable again at once, while Start stays at one call for the component's
    // life.
    EXPECT_EQ(p->enables, 2);
    EXPECT_EQ(p->starts, 1);
    // Destroy inside a frame takes effect at its end; the object is still found until then.
    class Killer : public Component {
    public:
        GameObject* target = nullptr;
        bool foundAfter = false;
        void Update() override {
            world().Destroy(target);
            foundAfter = world().Find("g") != nullptr;
            // Switches itself off after one go, since the target is gone by the next frame and the
            // pointer must not be used again.
            SetEnabled(false);
        }
    };
    auto* k = w.CreateObject("k")->AddComponent<Killer>();
    k->target = g;
    w.Frame(0.02f);
    EXPECT_TRUE(k->foundAfter);
    EXPECT_EQ(w.Find("g"), nullptr);
    EXPECT_FALSE(w.IsAlive(g));
}

// Moving an object under another parent changes its activity as switching a parent would: made
// under a hidden parent and moved under a shown one, it wakes and is enabled; moved back, it is
// disabled. A move that would hang an object below itself is refused.
TEST(World, ANewParentWakesOrDisablesAndNeverMakesALoop) {
    World w = MakeWorld();
    GameObject* hidden = w.CreateObject("Hidden");
    hidden->SetActive(false);
    GameObject* shown = w.CreateObject("Shown");
    GameObject* g = w.CreateObject("g", hidden);
    auto* p = g->AddComponent<Probe>();
    // Under an inactive parent even Awake is held back, and the frame below does not bring it on.
    EXPECT_EQ(p->awakes, 0);
    w.Frame(0.02f);
    EXPECT_EQ(p->updates, 0);

    // SetParent itself calls Awake and then OnEnable when the new parent is active. Start still
    // waits for the next frame.
    g->transform().SetParent(&shown->transform());
    EXPECT_EQ(p->awakes, 1);
    EXPECT_EQ(p->enables, 1);
    w.Frame(0.02f);
    EXPECT_EQ(p->starts, 1);
    EXPECT_EQ(p->updates, 1);

    g->transform().SetParent(&hidden->transform());
    // OnDisable has already run when SetParent returns, without a frame in between.
    EXPECT_EQ(p->disables, 1);
    w.Frame(0.02f);
    EXPECT_EQ(p->updates, 1);
    g->transform().SetParent(nullptr);  // a root of its own: active again, not woken twice
    EXPECT_EQ(p->enables, 2);
    EXPECT_EQ(p->awakes, 1);

    GameObject* child = w.CreateObject("child", shown);
    GameObject* grandchild = w.CreateObject("grandchild", child);
    // The chain is Shown, child, grandchild, so this move would close a circle. It must leave both
    // ends as they were and write to the log.
    shown->transform().SetParent(&grandchild->transform());
    EXPECT_EQ(shown->transform().parent(), nullptr);
    EXPECT_EQ(grandchild->transform().parent(), &child->transform());
    EXPECT_TRUE(w.log().Contains("\"Shown\" cannot be put under \"grandchild\""));
    EXPECT_TRUE(grandchild->activeInHierarchy());
}

TEST(World, DelayedDestroyWaitsScaledTime) {
    World w = MakeWorld();
    GameObject* g = w.CreateObject("g");
    w.Destroy(g, 0.1);
    // Four frames make 0.08 s, short of the 0.1 s delay. The fifth reaches 0.10 s and must count
    // as due in spite of rounding.
    for (int i = 0; i < 4; ++i) w.Frame(0.02f);
    EXPECT_TRUE(w.IsAlive(g));
    w.Frame(0.02f);
    EXPECT_FALSE(w.IsAlive(g));
}

TEST(World, SceneLoadKeepsPersistentObjectsAndClearsTheirInstancesOnlyOnDestroy) {
    World w = MakeWorld();
    // No frame is running, so the scene is loaded before the call returns.
    w.LoadScene("A");
    EXPECT_EQ(w.activeScene(), "A");
    EXPECT_NE(w.FindWithTag("Manager"), nullptr);
    EXPECT_EQ(w.Find("Hidden"), nullptr);
    auto* keep = w.CreateObject("GameSystem");
    auto* single = keep->AddComponent<Singleton>();
    // Without this mark the load of scene B would remove the object together with the rest of
    // scene A.
    w.DontDestroyOnLoad(keep);
    EXPECT_EQ(w.Instance<Singleton>(), single);
    w.LoadScene("B");
    w.Frame(0.02f);
    EXPECT_EQ(w.Find("GameManager"), nullptr);
    EXPECT_NE(w.Find("Other"), nullptr);
    EXPECT_EQ(w.Instance<Singleton>(), single);
    w.Destroy(keep);
    // The registered instance is cleared along with its component, so Instance gives null and not
    // a stale pointer.
    EXPECT_EQ(w.Instance<Singleton>(), nullptr);
}

TEST(World, SceneLoadRequestedInAFrameHappensAtItsEnd) {
    World w = MakeWorld();
    w.LoadScene("A");
    class Loader : public Component {
    public:
        std::string sceneAfterCall;
        void Update() override {
            world().LoadScene("B");
            // Reads the scene right after the request. It must still be A, because the load waits
            // until the frame is over.
            sceneAfterCall = world().activeScene();
            SetEnabled(false);
        }
    };
    auto* keep = w.CreateObject("loader");
    // The component is read again after the load, so its object has to outlive scene A.
    w.DontDestroyOnLoad(keep);
    auto* l = keep->AddComponent<Loader>();
    w.Frame(0.02f);
    EXPECT_EQ(l->sceneAfterCall, "A");
    EXPECT_EQ(w.activeScene(), "B");
    // An unknown scene leaves the current one in place and is logged.
    w.LoadScene("missing");
    EXPECT_EQ(w.activeScene(), "B");
    EXPECT_TRUE(w.log().Contains("no scene named 'missing'"));
}

TEST(World, MainThreadQueueRunsPostedTasksAtFrameStartInOrder) {
    World w;
    std::vector<int> order;
    w.Post([&] { order.push_back(1); });
    w.Post([&] { order.push_back(2); });
    // Post just queues: nothing runs in the calling code, and the tasks wait for the next frame.
    EXPECT_TRUE(order.empty());
    w.Frame(0.02f);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(World, FixedStepsFollowScaledTime) {
    World w;
    class Counter : public Component {
    public:
        int n = 0;
        void FixedUpdate() override { ++n; }
    };
    auto* c = w.CreateObject("c")->AddComponent<Counter>();
    w.Frame(0.02f);  // Start happens after this frame's fixed step
    for (int i = 0; i < 100; ++i) w.Frame(1.0f / 60.0f);
    // 100 / 60 s times 50 is 83.3 steps. The tolerance of 1 covers the remainder carried from
    // frame to frame.
    EXPECT_NEAR(c->n, 83, 1);  // 100/60 s at 50 steps a second
    // With no scaled time passing, no fixed step falls due, however many frames run.
    w.time().timeScale = 0;
    int before = c->n;
    for (int i = 0; i < 10; ++i) w.Frame(0.02f);
    EXPECT_EQ(c->n, before);
}

// Every frame's passes visit exactly the components that are active, enabled and started, in the
// order of their objects' creation and their own coming, however objects came, went, were
// switched on and off, or moved under other parents in the frames before.
TEST(World, PassesVisitTheLiveComponentsInCreationOrderThroughStructuralChanges) {
    struct Log {
        // Components in the order their hooks were called, one list for each pass.
        std::vector<const Component*> fixed, update, late;
    };
    class Recorder : public Component {
    public:
        Log* log = nullptr;
        bool awoken = false, started = false;
        void Awake() override { awoken = true; }
        void Start() override { started = true; }
        void FixedUpdate() override { log->fixed.push_back(this); }
        void Update() override { log->update.push_back(this); }
        void LateUpdate() override { log->late.push_back(this); }
    };
    class Quiet : public Component {};  // no hooks: the passes drop it once they know
    World w;
    Log log;
    // The seed is fixed and the standard defines this generator's output, so a failing frame can
    // be reproduced.
    std::mt19937 random(11);
    std::vector<GameObject*> objects;
    auto pick = [&]() -> GameObject* {
        // Takes a fresh list each time, since the changes before may have destroyed objects.
        std::vector<GameObject*> live = w.AllObjects();
        return live.empty() ? nullptr : live[random() % live.size()];
    };
    for (int frame = 0; frame < 400; ++frame) {
        // Between none and three changes, so some frames also follow a quiet spell.
        int changes = static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k) {
            GameObject* g = pick();
            switch (random() % 8) {
                case 0:
                case 1: {
                    GameObject* made = w.CreateObject("o", random() % 2 ? g : nullptr);
                    // The log can be set after AddComponent because Awake touches just a flag. The
                    // hooks that write to the log run inside Frame.
                    made->AddComponent<Recorder>()->log = &log;
                    break;
                }
                case 2:
                    if (g) {
                        if (random() % 2) g->AddComponent<Recorder>()->log = &log;
                        else g->AddComponent<Quiet>();
                    }
                    break;
                case 3:
                    if (g) g->SetActive(!g->activeSelf());
                    break;
                case 4:
                    if (g && !g->components().empty()) {
                        // May hit a Quiet component as well as a Recorder, so both kinds get
                        // switched on and off.
                        Component* c = g->components()[random() % g->components().size()].get();
                        c->SetEnabled(!c->enabled());
                    }
                    break;
                case 5:
                    if (GameObject* parent = pick(); g && parent) {
                        g->transform().SetParent(&parent->transform());  // refused when it would make a loop
                    } else if (g) {
                        g->transform().SetParent(nullptr);
                    }
                    break;
                case 6:
                    // Destroys in one of three tries, well below the rate of creation, so the
                    // world grows while objects still disappear.
                    if (g && random() % 3 == 0) w.Destroy(g);
                    break;
                default:
                    break;
            }
        }
        // Built before the frame by a plain walk over objects and components. Doing it afterwards
        // would be wrong, as Start changes the started flag during the frame.
        Log expected;
        for (GameObject* o : w.AllObjects())
            for (auto& c : o->components())
                if (auto* r = dynamic_cast<Recorder*>(c.get()); r && r->isActiveAndEnabled()) {
                    ASSERT_TRUE(r->awoken) << "frame " << frame << ": an active component was never woken";
                    if (r->started) expected.fixed.push_back(r);  // the fixed step comes before Start
                    expected.update.push_back(r);
                    expected.late.push_back(r);
                }
        // Empties the same Log and makes no new one, because the recorders hold its address.
        log = {};
        // A delta of exactly one fixed step gives one FixedUpdate pass for each frame, which the
        // comparison of the fixed list relies on.
        w.Frame(w.time().fixedDeltaTime);
        // Stops at the first frame that differs, since later ones would add nothing but noise.
        ASSERT_EQ(log.fixed, expected.fixed) << "frame " << frame;
        ASSERT_EQ(log.update, expected.update) << "frame " << frame;
        ASSERT_EQ(log.late, expected.late) << "frame " << frame;
    }
    // Guards against a run in which hardly any objects were left to compare.
    EXPECT_GT(w.AllObjects().size(), 20u);
}

}  // namespace
}  // namespace vantrel
