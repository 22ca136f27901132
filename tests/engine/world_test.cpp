#include "engine/world.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrel {
namespace {

class Probe : public Component {
public:
    int value = 0;
    int seenAtAwake = -1;
    int awakes = 0, starts = 0, updates = 0, destroys = 0, enables = 0, disables = 0;
    void Awake() override {
        ++awakes;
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
        w.CreateObject("Hidden")->SetActive(false);
    });
    c->AddScene("B", [](World& w) { w.CreateObject("Other"); });
    return c;
}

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
    EXPECT_EQ(g->GetComponentInChildren<Probe>(), g->GetComponent<Probe>());
    EXPECT_EQ(g->GetComponentsInChildren<Probe>().size(), 2u);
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
    EXPECT_EQ(w.Find("x"), a);
    a->SetActive(false);
    EXPECT_EQ(w.Find("x"), b);
    parent->SetActive(false);  // hides its child too
    EXPECT_EQ(w.FindGameObjectsWithTag("Player"), std::vector<GameObject*>{b});
    parent->SetActive(true);
    EXPECT_EQ(w.FindGameObjectsWithTag("Player"), (std::vector<GameObject*>{b, c}));
}

TEST(World, LifecycleHooksAndDeferredDestruction) {
    World w = MakeWorld();
    w.Frame(0.02f);
    GameObject* g = w.CreateObject("g");
    auto* p = g->AddComponent<Probe>();
    EXPECT_EQ(p->awakes, 1);
    EXPECT_EQ(p->enables, 1);
    w.Frame(0.02f);
    EXPECT_EQ(p->starts, 1);
    EXPECT_EQ(p->updates, 1);
    g->SetActive(false);
    w.Frame(0.02f);
    EXPECT_EQ(p->updates, 1);
    EXPECT_EQ(p->disables, 1);
    g->SetActive(true);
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

TEST(World, DelayedDestroyWaitsScaledTime) {
    World w = MakeWorld();
    GameObject* g = w.CreateObject("g");
    w.Destroy(g, 0.1);
    for (int i = 0; i < 4; ++i) w.Frame(0.02f);
    EXPECT_TRUE(w.IsAlive(g));
    w.Frame(0.02f);
    EXPECT_FALSE(w.IsAlive(g));
}

TEST(World, SceneLoadKeepsPersistentObjectsAndClearsTheirInstancesOnlyOnDestroy) {
    World w = MakeWorld();
    w.LoadScene("A");
    EXPECT_EQ(w.activeScene(), "A");
    EXPECT_NE(w.FindWithTag("Manager"), nullptr);
    EXPECT_EQ(w.Find("Hidden"), nullptr);
    auto* keep = w.CreateObject("GameSystem");
    auto* single = keep->AddComponent<Singleton>();
    w.DontDestroyOnLoad(keep);
    EXPECT_EQ(w.Instance<Singleton>(), single);
    w.LoadScene("B");
    w.Frame(0.02f);
    EXPECT_EQ(w.Find("GameManager"), nullptr);
    EXPECT_NE(w.Find("Other"), nullptr);
    EXPECT_EQ(w.Instance<Singleton>(), single);
    w.Destroy(keep);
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
            sceneAfterCall = world().activeScene();
            SetEnabled(false);
        }
    };
    auto* keep = w.CreateObject("loader");
    w.DontDestroyOnLoad(keep);
    auto* l = keep->AddComponent<Loader>();
    w.Frame(0.02f);
    EXPECT_EQ(l->sceneAfterCall, "A");
    EXPECT_EQ(w.activeScene(), "B");
    w.LoadScene("missing");
    EXPECT_EQ(w.activeScene(), "B");
    EXPECT_TRUE(w.log().Contains("no scene named 'missing'"));
}

TEST(World, MainThreadQueueRunsPostedTasksAtFrameStartInOrder) {
    World w;
    std::vector<int> order;
    w.Post([&] { order.push_back(1); });
    w.Post([&] { order.push_back(2); });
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
    EXPECT_NEAR(c->n, 83, 1);  // 100/60 s at 50 steps a second
    w.time().timeScale = 0;
    int before = c->n;
    for (int i = 0; i < 10; ++i) w.Frame(0.02f);
    EXPECT_EQ(c->n, before);
}

}  // namespace
}  // namespace vantrel
