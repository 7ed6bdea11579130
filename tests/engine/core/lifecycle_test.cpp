/*
 * Pins down the order in which the engine core calls components and the moment at which its
 * changes take effect. The lifecycle tests attach a component that writes its callbacks into a
 * log, step the driver and compare the whole log, so a missing, extra or misplaced call fails the
 * test. That log is reached through a global pointer, which the fixture sets before a test and
 * clears after it. The remaining tests cover transforms, events, singletons across scene changes
 * and random ranges, and need no log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"

using namespace engine;

namespace {

// Null outside a running fixture test; Probe then stays silent.
std::vector<std::string>* g_log = nullptr;

// The id goes in front of the callback name, so calls from several objects can share one log and
// still be told apart.
struct Probe : Behaviour {
    std::string id;
    explicit Probe(std::string n) : id(std::move(n)) {}
    void Say(const char* what) { if (g_log) g_log->push_back(id + "." + what); }
    void Awake() override { Say("Awake"); }
    void OnEnable() override { Say("OnEnable"); }
    void Start() override { Say("Start"); }
    void Update() override { Say("Update"); }
    void LateUpdate() override { Say("LateUpdate"); }
    void OnDisable() override { Say("OnDisable"); }
    void OnDestroy() override { Say("OnDestroy"); }
};

// The log is declared before the app and so outlives it. TearDown clears the pointer before the
// app is torn down, so callbacks from that teardown are not recorded.
struct CoreFixture : ::testing::Test {
    std::vector<std::string> log;
    Application app;
    FrameDriver driver{app};
    void SetUp() override { g_log = &log; }
    void TearDown() override { g_log = nullptr; }
};

}  // namespace

TEST_F(CoreFixture, LifecycleRunsInOrderAcrossFramesAndDestroyIsDeferred) {
    GameObject* go = GameObject::Create("a");
    go->AddComponent<Probe>("a");
    // Awake and OnEnable run inside AddComponent, before it returns. Start waits for the next
    // frame, where it comes right before the first Update.
    EXPECT_EQ(log, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    log.clear();
    driver.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"a.Start", "a.Update", "a.LateUpdate"}));
    log.clear();
    ObjectRef<GameObject> ref(go);
    GameObject::Destroy(go);
    EXPECT_TRUE(ref) << "destroy waits for the end of the frame";
    driver.Step();
    // There is no Update between these two: an object marked for destruction is skipped for the
    // rest of its last frame.
    EXPECT_EQ(log, (std::vector<std::string>{"a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(ref);
}

TEST_F(CoreFixture, ObjectsCreatedDuringUpdateStartNextFrameAndDestroyedOnesGetNoMoreUpdates) {
    struct Spawner : Behaviour {
        int frames = 0;
        ObjectRef<GameObject> victim;
        void Update() override {
            // The counter makes this happen in the first frame alone; by the second, the victim is
            // gone.
            if (++frames == 1) {
                GameObject* child = GameObject::Create("late");
                child->AddComponent<Probe>("late");
                GameObject::Destroy(victim.Get());
            }
        }
    };
    // The victim is created before the spawner so that its Update comes first. The other way
    // round, "v.Update" would be missing from the log.
    GameObject* victim = GameObject::Create("v");
    victim->AddComponent<Probe>("v");
    GameObject* spawner = GameObject::Create("s");
    spawner->AddComponent<Spawner>()->victim = victim;
    driver.Step();  // v updates before the spawner destroys it, then gets no LateUpdate
    EXPECT_EQ(log, (std::vector<std::string>{"v.Awake", "v.OnEnable", "v.Start", "v.Update", "late.Awake",
                                             "late.OnEnable", "v.OnDisable", "v.OnDestroy"}));
    log.clear();
    driver.Step();
    EXPECT_EQ(log, (std::vector<std::string>{"late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(CoreFixture, DisabledParentHoldsBackChildrenUntilActivated) {
    GameObject* parent = GameObject::Create("p");
    parent->SetActive(false);
    GameObject* child = GameObject::Create("c", &parent->transform());
    child->AddComponent<Probe>("c");
    EXPECT_FALSE(child->activeInHierarchy());
    driver.Step();
    EXPECT_TRUE(log.empty()) << "no Awake while the parent is inactive";
    parent->SetActive(true);
    // Activating the parent wakes the child on the spot, with no step in between.
    EXPECT_EQ(log, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
    log.clear();
    parent->SetActive(false);
    EXPECT_EQ(log, (std::vector<std::string>{"c.OnDisable"}));
    log.clear();
    driver.Step();
    EXPECT_TRUE(log.empty());
    GameObject::Destroy(parent);
    driver.Step();
    // OnDisable is not repeated, because the child was already disabled through its parent.
    EXPECT_EQ(log, (std::vector<std::string>{"c.OnDestroy"}));
}

TEST_F(CoreFixture, DestroyInsideOnDestroyAndDestroyOfChildThenParentAreSafe) {
    struct Chain : Behaviour {
        ObjectRef<GameObject> next;
        void OnDestroy() override { GameObject::Destroy(next.Get()); }
    };
    GameObject* a = GameObject::Create("a");
    GameObject* b = GameObject::Create("b");
    GameObject* child = GameObject::Create("child", &b->transform());
    child->AddComponent<Probe>("child");
    a->AddComponent<Chain>()->next = b;
    // The child is queued first, then a, whose OnDestroy queues b while destruction is under way.
    // One step must work through all of it, and b must cope with a child that was already marked
    // by itself.
    GameObject::Destroy(child);
    GameObject::Destroy(a);
    driver.Step();
    EXPECT_EQ(app.scenes().activeScene()->objectCount(), 0u);
}

TEST_F(CoreFixture, ComponentEnableFlagPairsEnableAndDisable) {
    GameObject* go = GameObject::Create("a");
    Probe* p = go->AddComponent<Probe>("a");
    driver.Step();
    log.clear();
    p->SetEnabled(false);
    driver.Step();
    p->SetEnabled(true);
    driver.Step();
    // The step taken while disabled adds nothing, and enabling again brings back neither Awake nor
    // Start.
    EXPECT_EQ(log, (std::vector<std::string>{"a.OnDisable", "a.OnEnable", "a.Update", "a.LateUpdate"}));
}

TEST(Transform, WorldPoseComposesAndSetParentCanKeepWorldPosition) {
    Application app;
    GameObject* parent = GameObject::Create("p");
    parent->transform().SetLocalPosition({10, 0, 0});
    parent->transform().SetLocalRotation(90);
    parent->transform().SetLocalScale(2);
    GameObject* child = GameObject::Create("c", &parent->transform());
    child->transform().SetLocalPosition({1, 0, 0});
    // Scale first, then rotation, then offset: local (1, 0) becomes (2, 0), turned by 90 degrees
    // (0, 2), moved by the parent (10, 2).
    Vec3 w = child->transform().position();
    EXPECT_NEAR(w.x, 10, 1e-4);
    EXPECT_NEAR(w.y, 2, 1e-4);
    EXPECT_NEAR(child->transform().rotation(), 90, 1e-4);
    // The same path backwards: (10, 4) less the parent is (0, 4), turned back (4, 0), halved (2,
    // 0).
    child->transform().SetPosition(Vec3{10, 4, 0});
    EXPECT_NEAR(child->transform().localPosition().x, 2, 1e-4);

    GameObject* other = GameObject::Create("o");
    other->transform().SetLocalPosition({-5, 0, 0});
    // With true the world position (10, 4) is kept, so the local x under a parent at -5 becomes 10
    // + 5 = 15. With false, further down, that local 15 stays and the world position changes
    // instead.
    child->transform().SetParent(&other->transform(), true);
    EXPECT_NEAR(child->transform().position().y, 4, 1e-4);
    EXPECT_NEAR(child->transform().localPosition().x, 15, 1e-4);
    EXPECT_NEAR(child->transform().lossyScale().x, 2, 1e-4);
    child->transform().SetParent(&parent->transform(), false);
    EXPECT_NEAR(child->transform().localPosition().x, 15, 1e-4);
}

TEST(Event, RemoveByIdentityAndChangesDuringRaise) {
    struct Listener {
        int hits = 0;
        void OnHit(int v) { hits += v; }
    };
    Event<int> ev;
    Listener a, b;
    ev.Add(&a, &Listener::OnHit);
    ev.Add(&a, &Listener::OnHit);
    ev.Add(&b, &Listener::OnHit);
    // The same listener was added twice and one removal takes away one subscription, so a still
    // hears the next raise once.
    EXPECT_TRUE(ev.Remove(&a, &Listener::OnHit));
    ev.Raise(1);
    EXPECT_EQ(a.hits, 1);
    EXPECT_EQ(b.hits, 1);

    int lateCalls = 0;
    // Declared ahead of the lambda, which captures it by reference; the real id is in place before
    // the event is raised.
    SubscriptionId self = 0;
    self = ev.Add([&](int) {
        // The lambda goes on using its captures after removing itself, so the event has to keep it
        // alive until the call returns.
        ev.Remove(self);                     // remove itself
        ev.Remove(&b, &Listener::OnHit);     // and one not yet called
        ev.Add([&](int) { ++lateCalls; });   // first heard next raise
    });
    ev.Add(&b, &Listener::OnHit);
    ev.Raise(1);
    // b stood at 1 after the first raise, so 2 means it was heard exactly once in this one.
    EXPECT_EQ(b.hits, 2) << "the later b subscription still runs";
    EXPECT_EQ(lateCalls, 0);
    ev.Raise(1);
    EXPECT_EQ(lateCalls, 1);
    EXPECT_FALSE(ev.Remove(12345));
}

namespace {
// This Awake does not call a base version, yet Instance() finds the object, so registration cannot
// depend on Awake being chained.
struct Manager : Utilities::Singleton<Manager> {
    int awakes = 0;
    void Awake() override { ++awakes; }
};
struct Service : Utilities::SingletonDontDestroy<Service> {};
}  // namespace

TEST(Singleton, SecondDestroysItselfAndRegistrationFollowsScenes) {
    Application app;
    FrameDriver driver(app);
    app.scenes().Register("Level", [](Scene& s) { s.CreateObject("mgr")->AddComponent<Manager>(); });
    EXPECT_FALSE(Manager::IsNotNull());
    EXPECT_EQ(Manager::Instance(), nullptr);
    app.scenes().LoadScene("Level");
    Manager* first = Manager::Instance();
    ASSERT_NE(first, nullptr);
    GameObject* dup = GameObject::Create("dup");
    Manager* second = dup->AddComponent<Manager>();
    EXPECT_EQ(second->awakes, 0) << "a duplicate never runs its own Awake";
    // The duplicate removes its whole object, which leaves the one from the scene to be counted
    // below.
    driver.Step();
    EXPECT_EQ(Manager::Instance(), first);
    EXPECT_EQ(app.scenes().activeScene()->objectCount(), 1u);

    GameObject* svc = GameObject::Create("svc");
    svc->AddComponent<Service>();
    EXPECT_EQ(svc->scene(), &app.scenes().persistentScene());
    // The load is spread over two steps: the first makes progress while the old scene stays in
    // use, the second swaps the scenes.
    auto op = app.scenes().LoadSceneAsync("Level");
    ASSERT_TRUE(op);
    driver.Step();
    EXPECT_FALSE(op->isDone());
    EXPECT_GT(op->progress(), 0.f);
    EXPECT_EQ(Manager::Instance(), first) << "the old scene stays until the new one is ready";
    driver.Step();
    EXPECT_TRUE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 1.f);
    Manager* fresh = Manager::Instance();
    ASSERT_NE(fresh, nullptr);
    // One Awake shows that the new manager was accepted and not turned away as a duplicate of the
    // old one.
    EXPECT_EQ(fresh->awakes, 1);
    EXPECT_FALSE(Service::IsNull()) << "kept across the scene change";
}

TEST(Random, RangesHonourTheirEnds) {
    // A fixed seed makes the 2000 draws repeatable, so a failure can be reproduced.
    Random::InitState(7);
    bool sawLow = false;
    for (int i = 0; i < 2000; ++i) {
        // The whole-number range leaves out its upper end and gives 1, 2 or 3, while the float
        // range below may reach both ends.
        int v = Random::Range(1, 4);
        ASSERT_GE(v, 1);
        ASSERT_LT(v, 4);
        float f = Random::Range(-1.f, 1.f);
        ASSERT_GE(f, -1.f);
        ASSERT_LE(f, 1.f);
        sawLow |= v == 1;
    }
    EXPECT_TRUE(sawLow);
    // An empty range returns its lower end.
    EXPECT_EQ(Random::Range(5, 5), 5);
}
