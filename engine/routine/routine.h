#pragma once
// Timed routines on C++20 coroutines.
//
//   Routine IEBlink() {
//       for (;;) { Toggle(); co_await WaitForSeconds(0.2f); }
//   }
//   _blink = Routines::Start(this, IEBlink());   // runs up to the first await now
//   Routines::Stop(_blink);
//
// A routine belongs to the behaviour that started it and stops (its frame is
// destroyed, it is never resumed again) when that behaviour is disabled, made
// inactive or destroyed, even if it is enabled again before the next frame.
//
// Where each wait resumes, within the frame order of engine/core/application.h:
//   NextFrame, WaitForSeconds, WaitForSecondsRealtime, WaitUntil, WaitWhile
//       -> the routines phase (after Update) of a later frame
//   EndOfFrame -> the end-of-frame phase (after render) of this frame, or of the
//       next one when awaited during the end-of-frame phase itself
//   co_await Child() -> the child runs at once; the parent resumes the moment the
//       child ends. Stopping the parent stops the child.
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/core/application.h"
#include "engine/core/object.h"
#include "engine/routine/detail/coro.h"

namespace engine {

class Behaviour;
class RoutineRunner;

namespace detail {
struct RoutineSlot;
struct RoutinePromise;
using RoutineCoro = coro::coroutine_handle<RoutinePromise>;
// Records what the routine at h waits for; the runner resumes it when due.
void RoutineWaitNextFrame(RoutineCoro h);
void RoutineWaitEndOfFrame(RoutineCoro h);
void RoutineWaitSeconds(RoutineCoro h, float seconds, bool realtime);
void RoutineWaitPredicate(RoutineCoro h, bool (*pred)(void*), void* self, bool until);
}  // namespace detail

/// Owns one coroutine frame. Move-only; destruction or move-assignment destroys the
/// frame it held. Created suspended: Routines::Start or co_await runs it.
class [[nodiscard]] Routine {
public:
    using promise_type = detail::RoutinePromise;

    Routine() = default;
    explicit Routine(detail::RoutineCoro h) : _h(h) {}
    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            _h = std::exchange(o._h, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool IsValid() const { return static_cast<bool>(_h); }
    bool IsDone() const;
    void Reset();

    /// Runs this routine as a child of the awaiting one.
    struct ChildAwaiter {
        detail::RoutineCoro child;
        bool await_ready() const noexcept;
        coro::coroutine_handle<> await_suspend(detail::RoutineCoro parent) noexcept;
        void await_resume() const noexcept {}
    };
    ChildAwaiter operator co_await() const& noexcept { return {_h}; }
    ChildAwaiter operator co_await() const&& noexcept { return {_h}; }

private:
    friend class RoutineRunner;
    detail::RoutineCoro Release() { return std::exchange(_h, {}); }
    detail::RoutineCoro _h;
};

namespace detail {
struct RoutinePromise {
    RoutineSlot* slot = nullptr;            // shared by a routine and its children
    coro::coroutine_handle<> continuation;   // the parent awaiting this one, if any

    // Frames come from a free list per size class: a warm game starts routines
    // without touching the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;

    Routine get_return_object() { return Routine(RoutineCoro::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        coro::coroutine_handle<> await_suspend(RoutineCoro h) noexcept;
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
};
}  // namespace detail

/// Resumes in the routines phase of the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineCoro h) const noexcept { detail::RoutineWaitNextFrame(h); }
    void await_resume() const noexcept {}
};

/// Resumes after everything of this frame has rendered.
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineCoro h) const noexcept { detail::RoutineWaitEndOfFrame(h); }
    void await_resume() const noexcept {}
};

/// Scaled seconds: frozen while the time scale is 0.
struct WaitForSeconds {
    float seconds = 0;
    explicit WaitForSeconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineCoro h) const noexcept { detail::RoutineWaitSeconds(h, seconds, false); }
    void await_resume() const noexcept {}
};

/// Real seconds: run on while the game is paused.
struct WaitForSecondsRealtime {
    float seconds = 0;
    explicit WaitForSecondsRealtime(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(detail::RoutineCoro h) const noexcept { detail::RoutineWaitSeconds(h, seconds, true); }
    void await_resume() const noexcept {}
};

/// Goes on at once if pred() holds, else checks it once a frame in the routines phase.
/// The predicate lives in the awaiting frame: no allocation.
template <class F>
struct WaitUntil {
    F pred;
    explicit WaitUntil(F f) : pred(std::move(f)) {}
    bool await_ready() { return static_cast<bool>(pred()); }
    void await_suspend(detail::RoutineCoro h) noexcept { detail::RoutineWaitPredicate(h, &Call, this, true); }
    void await_resume() const noexcept {}
    static bool Call(void* self) { return static_cast<bool>(static_cast<WaitUntil*>(self)->pred()); }
};
template <class F> WaitUntil(F) -> WaitUntil<F>;

/// Waits as long as pred() holds.
template <class F>
struct WaitWhile {
    F pred;
    explicit WaitWhile(F f) : pred(std::move(f)) {}
    bool await_ready() { return !static_cast<bool>(pred()); }
    void await_suspend(detail::RoutineCoro h) noexcept { detail::RoutineWaitPredicate(h, &Call, this, false); }
    void await_resume() const noexcept {}
    static bool Call(void* self) { return static_cast<bool>(static_cast<WaitWhile*>(self)->pred()); }
};
template <class F> WaitWhile(F) -> WaitWhile<F>;

/// Names a started routine. Stale handles are harmless: they read as not running.
struct RoutineHandle {
    uint32_t index = 0;  // 0 is null
    uint32_t generation = 0;
    bool IsNull() const { return index == 0; }
    /// Started, not yet ended, not stopped, and its owner still enabled.
    bool IsRunning() const;
    bool operator==(const RoutineHandle&) const = default;
};

/// The subsystem that owns and resumes every routine of an application.
class RoutineRunner final : public Subsystem {
public:
    explicit RoutineRunner(Application& app);
    ~RoutineRunner() override;

    /// Runs r up to its first await; null handle (logged) if owner is not enabled.
    RoutineHandle Start(Behaviour* owner, Routine r);
    /// Stops h (no-op when stale) and clears it. A routine stopping itself ends at its
    /// next await.
    void Stop(RoutineHandle& h);
    void StopAll(const Behaviour* owner);
    bool IsRunning(RoutineHandle h) const;
    /// Routines alive now (stopped ones whose owner went away are counted until the
    /// runner next looks, at most the end of the frame).
    size_t ActiveCount() const;

    void OnRoutines() override;
    void OnEndOfFrame() override;
    void OnSceneUnloading(Scene& scene) override;

    /// Internal: the awaitables' way in.
    struct Access {
        static void Mark(detail::RoutineSlot& s, detail::RoutineCoro h, int kind);
        static const TimeState& Time(RoutineRunner& r);
    };

private:
    enum class Phase { Routines, EndOfFrame };
    void RunPhase(Phase phase);
    void Resume(detail::RoutineSlot& s);
    void Free(detail::RoutineSlot& s);
    bool OwnerValid(const detail::RoutineSlot& s) const;
    detail::RoutineSlot* Find(RoutineHandle h) const;

    struct Impl;
    std::unique_ptr<Impl> _impl;
};

/// Shorthands on the current application's runner.
class Routines {
public:
    static RoutineHandle Start(Behaviour* owner, Routine r);
    static void Stop(RoutineHandle& h);
    static void StopAll(const Behaviour* owner);
};

}  // namespace engine
