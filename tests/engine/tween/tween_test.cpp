/*
 * Drives tweens and sequences through a real Application, one hand-sized frame at a time, and
 * checks the values they write to a target and the order in which their callbacks fire. The
 * fixture owns the application, the target and a callback log; a test makes its tweens, calls
 * RunTo with rising times and compares position and log after each frame. Most moves are linear,
 * so the expected numbers can be worked out from elapsed time alone. Single frames often cross
 * several callbacks or loop ends, because that is where order and leftover time can go wrong.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/tween/tween.h"

using namespace engine;

namespace {

using Lines = std::vector<std::string>;

struct TweenFixture : ::testing::Test {
    Application app;
    GameObject* go = nullptr;
    Transform* tr = nullptr;
    Lines log;
    double now = 0;  // seconds played since the tweens were made

    // The longest step here is 8.5 s, from 1.5 to 10 in the restart case. A cap below that would
    // shorten the frame, and the tweens would fall behind the time kept in now.
    void SetUp() override {
        app.time().maximumDeltaTime = 100;  // let one frame jump far
        go = GameObject::Create("target");
        tr = &go->transform();
    }
    // One frame that lands exactly at time t: big steps are the point.
    void RunTo(double t) {
        // The frame gets only the difference to the last time reached, so RunTo(0.5) followed by
        // RunTo(1.2) plays 0.5 s and then 0.7 s. Times within a test must therefore rise.
        app.RunFrame(float(t - now));
        now = t;
    }
    // The callback keeps its own copy of the text but points back to the fixture's log, so it may
    // run only while the fixture lives.
    std::function<void()> Note(std::string s) {
        return [this, s] { log.push_back(s); };
    }
    float X() const { return tr->localPosition().x; }
    float Y() const { return tr->localPosition().y; }
};

}  // namespace

// Sequences as a table: each builds a timeline on the target, then is checked at
// chosen times (each reached in one frame) for x and the callback log so far.
TEST_F(TweenFixture, SequenceTimelines) {
    struct Check {
        double t;
        float x;
        Lines log;
        // Since it runs after the row's own comparison, its effect shows in the next row: the kill
        // cases expect an empty log at 0.4 and find the kill's entries at 2.0.
        std::function<void(Sequence&)> then = nullptr;  // acts after the check
    };
    struct Case {
        const char* name;
        std::function<Sequence(TweenFixture&)> build;
        std::vector<Check> checks;
    };
    auto moveX = [](TweenFixture& f, float to, float d) {
        return Tweens::LocalMoveX(f.tr, to, d).SetEase(Ease::Linear);
    };
    const std::vector<Case> cases = {
        {"append, interval, callback, append",
         [&](TweenFixture& f) {
             // The first move fills 0 to 1, the gap 1 to 1.5, the callback sits at 1.5 and the
             // second move fills 1.5 to 2.5. At 1.6 that move is a tenth of the way from 1 to 3,
             // hence 1.2.
             Sequence s = Tweens::NewSequence(f.go);
             s.Append(moveX(f, 1, 1)).AppendInterval(0.5f).AppendCallback(f.Note("cb")).Append(moveX(f, 3, 1));
             s.OnComplete(f.Note("done"));
             return s;
         },
         {{0.5, 0.5f, {}}, {1.2, 1.f, {}}, {1.6, 1.2f, {"cb"}}, {2.7, 3.f, {"cb", "done"}}}},
        {"insert and join start at their times",
         [&](TweenFixture& f) {
             // The inserted move leaves a gap from 2 to 3 in which x holds its last value, 2. It
             // then starts from that 2, not from the 0 at which the sequence was built, so halfway
             // to 0 it reads 1.
             Sequence s = Tweens::NewSequence(f.go);
             s.Append(moveX(f, 2, 2));
             s.Join(Tweens::LocalMoveY(f.tr, 1, 1).SetEase(Ease::Linear));
             s.InsertCallback(1.5f, f.Note("c1.5")).InsertCallback(0.25f, f.Note("c0.25"));
             s.Insert(3.f, moveX(f, 0, 1));
             return s;
         },
         {{0.5, 0.5f, {"c0.25"}}, {2.5, 2.f, {"c0.25", "c1.5"}}, {3.5, 1.f, {"c0.25", "c1.5"}}}},
        {"one big step fires callbacks once and in time order",
         [&](TweenFixture& f) {
             // The callbacks go in as 0.3, 0.1, 0.2 but must fire by time, as b, c, a, though one
             // frame passes them all. The second row, a further second on, shows that nothing
             // fires again.
             Sequence s = Tweens::NewSequence(f.go);
             s.InsertCallback(0.3f, f.Note("a")).InsertCallback(0.1f, f.Note("b")).InsertCallback(0.2f, f.Note("c"));
             s.Append(moveX(f, 1, 1));
             return s;
         },
         {{5.0, 1.f, {"b", "c", "a"}}, {6.0, 1.f, {"b", "c", "a"}}}},
        {"restart loops replay callbacks every loop",
         [&](TweenFixture& f) {
             // At a loop end the order is the callback at the end of the timeline, then the step
             // callback, then the next loop's callback at 0. The last frame crosses the two
             // remaining loop ends, and "done" follows the third "step".
             Sequence s = Tweens::NewSequence(f.go);
             s.InsertCallback(0, f.Note("start")).Append(moveX(f, 1, 1)).AppendCallback(f.Note("end"));
             s.SetLoops(3, LoopType::Restart).OnStepComplete(f.Note("step")).OnComplete(f.Note("done"));
             return s;
         },
         {{0.5, 0.5f, {"start"}},
          {1.5, 0.5f, {"start", "end", "step", "start"}},
          {10, 1.f, {"start", "end", "step", "start", "end", "step", "start", "end", "step", "done"}}}},
        {"yoyo loops play the timeline back, callbacks included",
         [&](TweenFixture& f) {
             // The second loop runs backwards, so time 1.25 stands at 0.75 on the timeline and
             // "mid" at 0.5 is met again only at 1.5. After an even number of yoyo loops the
             // target is back at 0.
             Sequence s = Tweens::NewSequence(f.go);
             s.Append(moveX(f, 1, 1)).InsertCallback(0.5f, f.Note("mid"));
             s.SetLoops(2, LoopType::Yoyo).OnComplete(f.Note("done"));
             return s;
         },
         {{0.7, 0.7f, {"mid"}}, {1.25, 0.75f, {"mid"}}, {1.6, 0.4f, {"mid", "mid"}}, {3, 0.f, {"mid", "mid", "done"}}}},
        {"prepend interval delays everything already in",
         [&](TweenFixture& f) {
             // The callback at 0 moves to 0.5 and the move to 0.5 through 1.5, so at 1.0 the move
             // is half done.
             Sequence s = Tweens::NewSequence(f.go);
             s.Append(moveX(f, 1, 1)).InsertCallback(0, f.Note("zero")).PrependInterval(0.5f);
             return s;
         },
         {{0.25, 0.f, {}}, {1.0, 0.5f, {"zero"}}, {2.0, 1.f, {"zero"}}}},
        {"a killed sequence stops where it is and never completes",
         [&](TweenFixture& f) {
             Sequence s = Tweens::NewSequence(f.go);
             s.Append(moveX(f, 1, 1)).InsertCallback(0.8f, f.Note("late"));
             s.OnComplete(f.Note("done")).OnKill(f.Note("killed"));
             return s;
         },
         {{0.4, 0.4f, {}, [](Sequence& s) { s.Kill(); }}, {2.0, 0.4f, {"killed"}}}},
        {"kill with complete jumps to the end first",
         [&](TweenFixture& f) {
             // Unlike the plain kill above, this one still plays what lies between 0.4 and the
             // end: "late" at 0.8 fires, then completion, and the kill callback comes last.
             Sequence s = Tweens::NewSequence(f.go);
             s.Append(moveX(f, 1, 1)).InsertCallback(0.8f, f.Note("late"));
             s.OnComplete(f.Note("done")).OnKill(f.Note("killed"));
             return s;
         },
         {{0.4, 0.4f, {}, [](Sequence& s) { s.Kill(true); }}, {2.0, 1.f, {"late", "done", "killed"}}}},
        {"a delayed sequence waits, then plays",
         [&](TweenFixture& f) {
             // The delay is not part of the timeline: time 1.5 stands at 0.5 in the sequence.
             // OnStart comes before the callback placed at 0.
             Sequence s = Tweens::NewSequence(f.go);
             s.Append(moveX(f, 1, 1)).InsertCallback(0, f.Note("go"));
             s.SetDelay(1.f).OnStart(f.Note("start"));
             return s;
         },
         {{0.9, 0.f, {}}, {1.5, 0.5f, {"start", "go"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one target and one log, so both are put back before build, and the clock
        // returns to 0 because each case counts from its own start.
        tr->SetLocalPosition(Vec3{0, 0, 0});
        log.clear();
        now = 0;
        Sequence s = c.build(*this);
        for (const Check& k : c.checks) {
            SCOPED_TRACE(k.t);
            RunTo(k.t);
            EXPECT_NEAR(X(), k.x, 1e-4f);
            EXPECT_EQ(log, k.log);
            if (k.then) k.then(s);
        }
        Tweens::KillAll();
        RunTo(now + 0.1);
        EXPECT_EQ(Tweens::ActiveCount(), 0);
    }
}

TEST_F(TweenFixture, DefaultEaseIsOutQuadAndCurvesServeAsEases) {
    // No ease is set, so x follows OutQuad: 1 - (1 - 0.5)^2 = 0.75 at half time.
    Tweens::LocalMoveX(tr, 1, 1);
    AnimationCurve overshoot{{0, 0, 0, 0}, {0.5f, 1.5f, 0, 0}, {1, 1, 0, 0}};
    Tweens::LocalMoveY(tr, 2, 1).SetEase(overshoot);
    RunTo(0.5);
    EXPECT_NEAR(X(), 0.75f, 1e-5f);
    EXPECT_NEAR(Y(), 3.f, 1e-5f) << "the curve's 1.5 at half time";
    RunTo(1.5);
    EXPECT_NEAR(X(), 1.f, 1e-6f);
    EXPECT_NEAR(Y(), 2.f, 1e-6f);
}

TEST_F(TweenFixture, ValueLoopsRestartAndYoyoAndStepCallbacks) {
    int steps = 0;
    // At 1.25 both are a quarter into their second loop: restart counts up again to 0.25, while
    // yoyo comes back from 1 to 0.75.
    Tween restart = Tweens::LocalMoveX(tr, 1, 1).SetEase(Ease::Linear).SetLoops(3, LoopType::Restart);
    Tween yoyo = Tweens::LocalMoveY(tr, 1, 1).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
    yoyo.OnStepComplete([&] { ++steps; });
    RunTo(1.25);
    EXPECT_NEAR(X(), 0.25f, 1e-4f);
    EXPECT_NEAR(Y(), 0.75f, 1e-4f);
    // Loop ends 2, 3, 4 and 5 join the one already counted, making five steps. The sixth yoyo loop
    // runs backwards and is half done, so y is 0.5.
    RunTo(5.5);  // one frame over four loop ends
    EXPECT_EQ(steps, 5);
    EXPECT_NEAR(Y(), 0.5f, 1e-4f);
    EXPECT_NEAR(X(), 1.f, 1e-6f);
    EXPECT_FALSE(restart.IsActive()) << "finished and auto-killed";
    EXPECT_TRUE(yoyo.IsPlaying());
    EXPECT_EQ(yoyo.Duration(), std::numeric_limits<float>::infinity());
    EXPECT_NEAR(yoyo.Elapsed(), 5.5f, 1e-4f);
}

TEST_F(TweenFixture, RelativeFromAndDelay) {
    tr->SetLocalPosition(Vec3{1, 1, 0});
    Lines events;
    // Starting from x = 1, a relative 2 ends at 3. From swaps the ends for y: it jumps to 5 and
    // runs back to the 1 it had.
    Tweens::LocalMoveX(tr, 2, 1).SetRelative().SetEase(Ease::Linear);
    Tween from = Tweens::LocalMoveY(tr, 5, 1).From().SetEase(Ease::Linear);
    EXPECT_EQ(Y(), 5.f) << "From applies its start at once";
    Tween delayed = Tweens::Scale(tr, 3.f, 1).SetDelay(0.5f).SetEase(Ease::Linear);
    delayed.OnStart([&] { events.push_back("start"); });
    RunTo(0.4);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(tr->localScale().x, 1.f);
    RunTo(1.0);
    EXPECT_NEAR(X(), 3.f, 1e-5f);
    EXPECT_NEAR(Y(), 1.f, 1e-5f);
    // The scale has played 0.5 s after its 0.5 s delay, half of the way from 1 to 3.
    EXPECT_NEAR(tr->localScale().x, 2.f, 1e-5f);
    EXPECT_EQ(events, (Lines{"start"}));
    EXPECT_FALSE(from.IsActive());
}

TEST_F(TweenFixture, KillCompleteRewindAndPause) {
    Lines events;
    // Without this, completing would also kill the tween and the later Rewind would have nothing
    // to act on.
    Tween t = Tweens::LocalMoveX(tr, 1, 1).SetEase(Ease::Linear).SetAutoKill(false);
    t.OnComplete([&] { events.push_back("complete"); }).OnKill([&] { events.push_back("kill"); });
    RunTo(0.5);
    t.Pause();
    RunTo(0.8);
    EXPECT_NEAR(X(), 0.5f, 1e-5f);
    EXPECT_FALSE(t.IsPlaying());
    t.Play();
    t.Complete();
    EXPECT_EQ(X(), 1.f);
    EXPECT_EQ(events, (Lines{"complete"}));
    EXPECT_TRUE(t.IsActive()) << "auto-kill off keeps it";
    t.Rewind();
    EXPECT_EQ(X(), 0.f);
    EXPECT_FALSE(t.IsPlaying());
    t.Kill();
    EXPECT_EQ(events, (Lines{"complete", "kill"})) << "a plain kill never completes";
    EXPECT_FALSE(t.IsActive());
    t.Kill();  // a stale handle is harmless
}

TEST_F(TweenFixture, ATweenDiesWithItsTarget) {
    int kills = 0, completes = 0;
    GameObject* other = GameObject::Create("other");
    Tween a = Tweens::LocalMoveX(&other->transform(), 5, 1).OnKill([&] { ++kills; }).OnComplete([&] { ++completes; });
    float value = 0;
    Tween b = Tweens::To<float>(other, [&] { return value; }, [&](float v) { value = v; }, 1.f, 1.f);
    Tween c = Tweens::LocalMoveX(tr, 1, 1);
    RunTo(0.2);
    GameObject::Destroy(other);
    // Destroy only marks the object, so one frame frees it and the next lets the tweens notice.
    // Just 0.6 s have passed by then, so c, which lasts 1 s, must still be running.
    RunTo(0.4);  // freed at the end of this frame
    RunTo(0.6);
    EXPECT_FALSE(a.IsActive());
    EXPECT_FALSE(b.IsActive());
    EXPECT_TRUE(c.IsActive());
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(Tweens::Kill(go), 1) << "a GameObject takes its transform's tweens";
    EXPECT_FALSE(c.IsActive());
}

TEST_F(TweenFixture, UnscaledTweensRunWhileTimeScaleIsZero) {
    Tween scaled = Tweens::LocalMoveX(tr, 1, 1).SetEase(Ease::Linear);
    Color color = Color::Black();
    // With no target object, this tween is tied to nothing but its getter and setter, and both
    // refer to the local color.
    Tween unscaled = Tweens::To<Color>(nullptr, [&] { return color; }, [&](Color c) { color = c; },
                                       Color::White(), 1.f)
                         .SetEase(Ease::Linear)
                         .SetUpdate(true);
    Time::SetTimeScale(0);
    RunTo(0.5);
    EXPECT_EQ(X(), 0.f);
    EXPECT_NEAR(color.r, 0.5f, 1e-5f);
    Time::SetTimeScale(1);
    // The scaled tween lost the first half second and has played only 0.5 s; the unscaled one has
    // played the full 1 s and is finished.
    RunTo(1.0);
    EXPECT_NEAR(X(), 0.5f, 1e-5f);
    EXPECT_FALSE(unscaled.IsActive());
    EXPECT_TRUE(scaled.IsActive());
}

TEST_F(TweenFixture, TweensMadeDuringAFrameStartNextFrame) {
    Tween t = Tweens::LocalMoveX(tr, 1, 1).SetEase(Ease::Linear);
    Tween chained;
    t.OnComplete([&] { chained = Tweens::LocalMoveY(tr, 1, 1).SetEase(Ease::Linear); });
    RunTo(1.5);
    EXPECT_EQ(X(), 1.f);
    EXPECT_EQ(Y(), 0.f) << "made in a callback: no time of this frame belongs to it";
    // Only the 0.5 s since the last frame count. Had the 0.5 s left over after the first tween's
    // end been handed on, y would already be 1.
    RunTo(2.0);
    EXPECT_NEAR(Y(), 0.5f, 1e-5f);
}

TEST_F(TweenFixture, CallbacksMayKillAndMakeTweensMidTick) {
    Tween victim = Tweens::LocalMoveY(tr, 1, 1);
    int made = 0;
    // The kill comes before the loop, so it takes the victim and the running tween but not the 20
    // made afterwards. Its own removal waits until the callback returns. Should it survive, a
    // later frame would make 20 more and the final count of 0 would fail.
    Tween killer = Tweens::LocalMoveX(tr, 1, 0.5f).OnUpdate([&] {
        victim.Kill();
        Tweens::Kill(go);  // includes the running tween itself: deferred
        for (int i = 0; i < 20; ++i) Tweens::Scale(tr, 2.f, 1.f), ++made;
    });
    RunTo(0.1);
    EXPECT_FALSE(victim.IsActive());
    EXPECT_FALSE(killer.IsActive());
    EXPECT_EQ(Tweens::ActiveCount(), 20);
    RunTo(2.0);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenFixture, ShakeStaysWithinStrengthAndEndsWhereItBegan) {
    tr->SetLocalPosition(Vec3{2, 3, 0});
    tr->SetLocalRotation(10);
    Tweens::ShakePosition(tr, 1.f, 0.5f, 10, 90, true);
    Tweens::ShakeRotation(tr, 1.f, 8.f);
    // The largest offset over 0.1 to 0.3 s is held against the largest over 0.4 to 0.9 s;
    // comparing peaks keeps one chance small offset from deciding the result.
    float early = 0, late = 0;
    for (int i = 1; i < 10; ++i) {
        RunTo(i * 0.1);
        const float off = Vec2::Distance(tr->localPosition().xy(), Vec2{2, 3});
        // The factor is just above the square root of 2, leaving room for x and y both at full
        // strength.
        EXPECT_LE(off, 0.5f * 1.42f);
        EXPECT_LE(std::fabs(tr->localRotation() - 10), 8.f);
        (i <= 3 ? early : late) = std::max(i <= 3 ? early : late, off);
    }
    EXPECT_GT(early, 0.1f) << "it moves";
    EXPECT_LT(late, early) << "it fades out";
    RunTo(1.5);
    EXPECT_NEAR(tr->localPosition().x, 2.f, 1e-5f);
    EXPECT_NEAR(tr->localPosition().y, 3.f, 1e-5f);
    EXPECT_NEAR(tr->localRotation(), 10.f, 1e-5f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}
