/*
 * Checks coroutine routines against an Application that the tests step by hand, 0.1 s a frame.
 * Behaviours, the render probe and the routines write lines through Say into the fixture's log,
 * and tests compare that log with an expected sequence, so order within a frame counts as much as
 * presence. FrameGuard adds a line when a coroutine frame is destroyed, which puts frame lifetime
 * in the same sequence as execution. The fixture has already stepped its Host once, so a frame
 * without routine activity reads Update, LateUpdate.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/routine/routine.h"

using namespace engine;

namespace {

// Set by SetUp and cleared by TearDown. Frames that are destroyed later, while the fixture's
// members go away, find null here and their lines are dropped.
std::vector<std::string>* g_log = nullptr;
void Say(std::string s) {
    if (g_log) g_log->push_back(std::move(s));
}

// Logs when the frame that holds it is destroyed: proves a stopped routine's frame
// really went away, not just that it stopped being resumed.
struct FrameGuard {
    std::string id;
    explicit FrameGuard(std::string i) : id(std::move(i)) {}
    // The exchange leaves the source with an empty id, which marks it as moved from. A guard
    // passed through several moves into a frame therefore logs ".gone" once, from its last holder.
    FrameGuard(FrameGuard&& o) noexcept : id(std::exchange(o.id, {})) {}
    FrameGuard& operator=(FrameGuard&&) = delete;
    ~FrameGuard() {
        if (!id.empty()) Say(id + ".gone");
    }
};

// The guard is a parameter: it lives in the frame from creation, started or not.
Routine IEHeld(FrameGuard guard) {
    Say(guard.id + ".run");
    co_await NextFrame();
}

struct Host : Behaviour {
    void Update() override { Say("Update"); }
    void LateUpdate() override { Say("LateUpdate"); }
};

// Renders between LateUpdate and end of frame, so end-of-frame ordering is visible.
struct RenderProbe final : Subsystem {
    using Subsystem::Subsystem;
    void OnRender() override { Say("Render"); }
};

// The id is taken by value so the frame owns its copy across suspensions. With frames = 2, the
// first part logs id.0, the first resume id.1, and the second resume id.end followed by id.gone as
// the guard leaves scope.
Routine IEFrames(std::string id, int frames) {
    FrameGuard guard{id};
    for (int i = 0; i < frames; ++i) {
        Say(id + "." + std::to_string(i));
        co_await NextFrame();
    }
    Say(id + ".end");
}

struct RoutineFixture : ::testing::Test {
    // Declared before app, so it is destroyed after it; driver follows app because it is built
    // from it.
    std::vector<std::string> log;
    Application app;
    FrameDriver driver{app, 0.1f};
    Host* host = nullptr;
    void SetUp() override {
        g_log = &log;
        host = GameObject::Create("host")->AddComponent<Host>();
        driver.Step();  // Start has run
        log.clear();
    }
    void TearDown() override { g_log = nullptr; }
    // Empties the log while returning it, so the next expectation sees only lines written since
    // this call.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
};

using Log_ = std::vector<std::string>;

}  // namespace

TEST_F(RoutineFixture, FirstPartRunsInsideStartThenNextFrameAndEndOfFrameResumeInTheirPhases) {
    // Called for its effect only: with the probe fetched, frames log Render.
    app.Get<RenderProbe>();
    auto body = []() -> Routine {
        Say("r.begin");
        co_await EndOfFrame();
        Say("r.endOfFrame");
        // Awaited at the end of one frame, this resumes in the next one, between Update and
        // LateUpdate, as the second expected sequence shows.
        co_await NextFrame();
        Say("r.nextFrame");
        co_await EndOfFrame();
        Say("r.endOfFrame2");
        co_await EndOfFrame();  // awaited during end of frame: the next frame's
        Say("r.endOfFrame3");
    };
    RoutineHandle h = Routines::Start(host, body());
    EXPECT_EQ(Take(), (Log_{"r.begin"}));
    EXPECT_TRUE(h.IsRunning());
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "LateUpdate", "Render", "r.endOfFrame"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "r.nextFrame", "LateUpdate", "Render", "r.endOfFrame2"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "LateUpdate", "Render", "r.endOfFrame3"}));
    EXPECT_FALSE(h.IsRunning());
    EXPECT_EQ(app.Get<RoutineRunner>().ActiveCount(), 0u);
}

TEST_F(RoutineFixture, StartedDuringUpdateNextFrameWaitsForTheFollowingFrame) {
    struct Starter : Behaviour {
        void Update() override {
            // Start runs the first part before it returns, so s.0 is logged inside Update. The
            // routine must not be resumed again in that same frame, or s.1 would show up in the
            // first expectation.
            if (!started) Routines::Start(this, IEFrames("s", 2));
            started = true;
        }
        bool started = false;
    };
    GameObject::Create("starter")->AddComponent<Starter>();
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "s.0", "LateUpdate"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "s.1", "LateUpdate"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "s.end", "s.gone", "LateUpdate"}));
}

TEST_F(RoutineFixture, StopByHandleDestroysTheFrameAndClearsTheHandle) {
    RoutineHandle h = Routines::Start(host, IEFrames("a", 100));
    EXPECT_EQ(Take(), (Log_{"a.0"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "a.1", "LateUpdate"}));
    Routines::Stop(h);
    EXPECT_EQ(Take(), (Log_{"a.gone"}));
    EXPECT_TRUE(h.IsNull());
    driver.Step(3);
    EXPECT_EQ(Take(), (Log_{"Update", "LateUpdate", "Update", "LateUpdate", "Update", "LateUpdate"}));
    RoutineHandle stale{1, 1};
    Routines::Stop(stale);  // harmless
}

// Each way an owner can go away; the routine must never be resumed again, its frame
// must be gone by the end of that frame, and the handle reads as stopped at once.
TEST_F(RoutineFixture, OwnerGoingAwayStopsTheRoutine) {
    struct Case {
        const char* name;
        void (*act)(Host&);
        bool atOnce;  // a destroyed component only goes at the end of the frame
    };
    const Case cases[] = {
        {"disable", [](Host& h) { h.SetEnabled(false); }, true},
        {"disable then enable in one frame", [](Host& h) { h.SetEnabled(false); h.SetEnabled(true); }, true},
        {"object inactive", [](Host& h) { h.gameObject().SetActive(false); }, true},
        {"object inactive then active", [](Host& h) { h.gameObject().SetActive(false); h.gameObject().SetActive(true); }, true},
        {"parent inactive", [](Host& h) { h.transform().parent()->gameObject().SetActive(false); }, true},
        {"destroy object", [](Host& h) { GameObject::Destroy(&h.gameObject()); }, true},
        {"destroy component", [](Host& h) { GameObject::Destroy(&h); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* parent = GameObject::Create("parent");
        GameObject* child = GameObject::Create("child", &parent->transform());
        Host* owner = child->AddComponent<Host>();
        driver.Step();
        RoutineHandle h = Routines::Start(owner, IEFrames("r", 100));
        // A control routine on another owner: it must survive every case, which shows that only
        // the affected owner's routines stop.
        RoutineHandle other = Routines::Start(host, IEFrames("o", 100));
        log.clear();
        c.act(*owner);
        if (c.atOnce) {
            EXPECT_FALSE(h.IsRunning());
        }
        EXPECT_TRUE(other.IsRunning());
        driver.Step(2);
        EXPECT_FALSE(h.IsRunning());
        int rLines = 0, gone = 0;
        for (const std::string& l : log) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test; the control's "o." lines are not counted.
            if (l.rfind("r.", 0) == 0) ++rLines;
            if (l == "r.gone") ++gone;
        }
        EXPECT_EQ(gone, 1);
        // r.0 was cleared before the act, so an immediate stop leaves just r.gone. Destroying the
        // component lets the routine run once more in that frame, giving r.1 and r.gone.
        EXPECT_EQ(rLines, c.atOnce ? 1 : 2) << "resumed after its owner went away";
        EXPECT_EQ(app.Get<RoutineRunner>().ActiveCount(), 1u);
        Routines::Stop(other);
        GameObject::Destroy(parent);
        driver.Step();
        log.clear();
    }
}

TEST_F(RoutineFixture, StartOnDisabledBehaviourIsRefused) {
    host->SetEnabled(false);
    // The body never starts, so there is no x.run; the guard still logs because it is a parameter
    // held by the frame.
    RoutineHandle h = Routines::Start(host, IEHeld(FrameGuard("x")));
    EXPECT_TRUE(h.IsNull());
    EXPECT_EQ(Take(), (Log_{"x.gone"})) << "the routine never runs, its frame is freed";
}

TEST_F(RoutineFixture, RealtimeWaitsRunUnderTimeScaleZeroWhileScaledWaitsFreeze) {
    int scaledDone = 0, realDone = 0;
    // Captures of a coroutine lambda live in the closure object, not in the frame, so the lambda
    // must be a named local that outlives its routine. The 0.45 s wait falls between two 0.1 s
    // steps, which keeps float rounding from deciding the result.
    auto scaled = [&]() -> Routine { co_await WaitForSeconds(0.45f); ++scaledDone; };
    auto real = [&]() -> Routine { co_await WaitForSecondsRealtime(0.45f); ++realDone; };
    Routines::Start(host, scaled());
    Routines::Start(host, real());
    Time::SetTimeScale(0);
    driver.Step(4);  // 0.4 s real
    EXPECT_EQ(realDone, 0);
    driver.Step(1);
    EXPECT_EQ(realDone, 1);
    driver.Step(20);
    EXPECT_EQ(scaledDone, 0) << "scaled time is frozen";
    Time::SetTimeScale(2);
    // Each step now adds 0.2 s of scaled time: two give 0.4, still short of 0.45, and the third
    // gives 0.6.
    driver.Step(2);  // 0.4 scaled
    EXPECT_EQ(scaledDone, 0);
    driver.Step(1);
    EXPECT_EQ(scaledDone, 1);
}

TEST_F(RoutineFixture, AwaitingAChildResumesTheParentWhenTheChildEnds) {
    auto parent = []() -> Routine {
        Say("p.begin");
        co_await IEFrames("c", 2);
        Say("p.after");
        co_await NextFrame();
        Say("p.end");
    };
    Routines::Start(host, parent());
    EXPECT_EQ(Take(), (Log_{"p.begin", "c.0"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "c.1", "LateUpdate"}));
    driver.Step();
    // The child's frame is destroyed before the parent continues, and the parent continues in the
    // same frame without losing one.
    EXPECT_EQ(Take(), (Log_{"Update", "c.end", "c.gone", "p.after", "LateUpdate"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "p.end", "LateUpdate"}));
}

TEST_F(RoutineFixture, StoppingTheParentStopsTheChild) {
    auto parent = []() -> Routine {
        FrameGuard g{"p"};
        co_await IEFrames("c", 100);
        Say("p.after");
    };
    RoutineHandle h = Routines::Start(host, parent());
    driver.Step();
    log.clear();
    Routines::Stop(h);
    // The child's frame goes first, then the parent's locals.
    EXPECT_EQ(Take(), (Log_{"c.gone", "p.gone"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "LateUpdate"}));
}

TEST_F(RoutineFixture, RoutinesStartAndStopRoutinesWhileRunning) {
    // Captured by reference and assigned only after the spawner has started. That works because
    // the spawner first reads it after its NextFrame.
    RoutineHandle victim;
    auto spawner = [&]() -> Routine {
        co_await NextFrame();
        Say("spawner.starts");
        Routines::Start(host, IEFrames("kid", 1));  // its first part runs now
        Routines::Stop(victim);                      // stopped mid-iteration
        co_await NextFrame();
        Say("spawner.end");
    };
    Routines::Start(host, spawner());
    // Started after the spawner, so the spawner is resumed first and stops it before its turn:
    // victim.1 never appears.
    victim = Routines::Start(host, IEFrames("victim", 100));
    Take();
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "spawner.starts", "kid.0", "victim.gone", "LateUpdate"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "spawner.end", "kid.end", "kid.gone", "LateUpdate"}));
}

TEST_F(RoutineFixture, ARoutineStoppingItselfEndsAtItsNextAwait) {
    RoutineHandle self;
    auto body = [&]() -> Routine {
        FrameGuard g{"self"};
        co_await NextFrame();
        // The frame is still executing here, so it cannot be destroyed yet. The body runs on to
        // its next await, where the frame goes, still within the same frame's Update phase.
        Routines::Stop(self);
        Say("after stop");
        co_await NextFrame();
        Say("never");
    };
    self = Routines::Start(host, body());
    driver.Step(3);
    EXPECT_EQ(Take(), (Log_{"Update", "after stop", "self.gone", "LateUpdate", "Update", "LateUpdate", "Update",
                            "LateUpdate"}));
}

TEST_F(RoutineFixture, WaitUntilAndWaitWhileCheckOncePerFrame) {
    int n = 0;
    int checks = 0;
    auto body = [&]() -> Routine {
        co_await WaitUntil([&] { ++checks; return n >= 2; });
        Say("until");
        co_await WaitWhile([&] { return n < 4; });
        Say("while");
        co_await WaitUntil([] { return true; });  // holds already: no frame lost
        Say("at once");
    };
    Routines::Start(host, body());
    EXPECT_EQ(checks, 1);
    for (int f = 0; f < 5; ++f) {
        // Raised before the step, so the routine sees n = 1 in the first frame. WaitUntil checks
        // at n = 0, 1 and 2, hence three checks; WaitWhile then holds through n = 3 and lets go at
        // n = 4, in the fourth frame.
        ++n;
        driver.Step();
    }
    EXPECT_EQ(checks, 3) << "once at the await, then once a frame until it held";
    EXPECT_EQ(Take(), (Log_{"Update", "LateUpdate", "Update", "until", "LateUpdate", "Update", "LateUpdate",
                            "Update", "while", "at once", "LateUpdate", "Update", "LateUpdate"}));
}

TEST_F(RoutineFixture, MoveAssignmentDestroysTheReplacedFrame) {
    Routine r = IEHeld(FrameGuard("first"));
    // The first routine was never started, so its frame is destroyed by the assignment without a
    // first.run line.
    r = IEHeld(FrameGuard("second"));
    EXPECT_EQ(Take(), (Log_{"first.gone"}));
    Routines::Start(host, std::move(r));
    // Start took over the frame, leaving r empty; the guard logs only once the routine finishes in
    // the next step.
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(Take(), (Log_{"second.run"}));
    driver.Step();
    EXPECT_EQ(Take(), (Log_{"Update", "second.gone", "LateUpdate"}));
}
