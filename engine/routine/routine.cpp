#include "engine/routine/routine.h"

#include <cassert>
#include <deque>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {
namespace detail {

enum class WaitKind : uint8_t { None, NextFrame, EndOfFrame, Scaled, Realtime, Predicate };

// One started routine. Slots live in a deque, so their addresses stay put while
// routines start more routines; freed slots are reused.
struct RoutineSlot {
    RoutineRunner* runner = nullptr;
    RoutineCoro root;  // owned: destroying it destroys every child awaited below it
    RoutineCoro leaf;  // the innermost routine, the one that is waiting
    Handle owner;
    uint32_t ownerDisables = 0;
    uint32_t index = 0;
    uint32_t generation = 0;
    WaitKind kind = WaitKind::None;
    int frame = 0;         // frame count when the wait began
    uint64_t serial = 0;   // order of the wait, to skip waits set during the phase itself
    double until = 0;
    bool (*pred)(void*) = nullptr;
    // Not owned: it must stay valid for as long as the wait lasts, since the predicate is called
    // with it again in later frames.
    void* predSelf = nullptr;
    bool predUntil = true;
    bool inUse = false;
    // True while the coroutine or its predicate is on the stack; the slot must not be freed then.
    bool running = false;
    bool stopRequested = false;
};

}  // namespace detail

using detail::RoutineCoro;
using detail::RoutineSlot;
using detail::WaitKind;

struct RoutineRunner::Impl {
    std::deque<RoutineSlot> slots;
    // Holds indices counted from 1, as handles do, so that 0 can mean no slot.
    std::vector<uint32_t> freeList;
    uint64_t serial = 0;
    uint32_t nextGeneration = 1;
    size_t active = 0;
};

// --- Routine -----------------------------------------------------------------------

bool Routine::IsDone() const { return _h && _h.done(); }

void Routine::Reset() {
    // The handle is cleared before the frame is destroyed, so a destructor in the frame that gets
    // back here finds nothing left to destroy.
    if (_h) std::exchange(_h, {}).destroy();
}

// With no child, or one already finished, the parent carries on without suspending.
bool Routine::ChildAwaiter::await_ready() const noexcept { return !child || child.done(); }

coro::coroutine_handle<> Routine::ChildAwaiter::await_suspend(RoutineCoro parent) noexcept {
    assert(!child.promise().slot && "a routine runs once: it is already running elsewhere");
    RoutineSlot* slot = parent.promise().slot;
    child.promise().slot = slot;
    child.promise().continuation = parent;
    if (slot) slot->leaf = child;
    return child;  // the child runs now, inside the parent's resume
}

namespace detail {

coro::coroutine_handle<> RoutinePromise::FinalAwaiter::await_suspend(RoutineCoro h) noexcept {
    RoutinePromise& p = h.promise();
    // A stopped chain goes no further: the runner destroys it when control returns.
    if (p.continuation && !(p.slot && p.slot->stopRequested)) {
        if (p.slot) p.slot->leaf = RoutineCoro::from_address(p.continuation.address());
        return p.continuation;
    }
    return coro::noop_coroutine();
}

void RoutinePromise::unhandled_exception() noexcept {
    Log::Error("ROUTINE: unhandled exception, routine stopped");
    // The final awaiter runs next and sees this flag, so the parent is not resumed as if the child
    // had succeeded; the whole chain is destroyed.
    if (slot) slot->stopRequested = true;
}

namespace {
void SetWait(RoutineCoro h, WaitKind kind) {
    RoutineSlot* s = h.promise().slot;
    assert(s && "routines run through RoutineRunner::Start");
    RoutineRunner::Access::Mark(*s, h, static_cast<int>(kind));
}
}  // namespace

void RoutineWaitNextFrame(RoutineCoro h) { SetWait(h, WaitKind::NextFrame); }
void RoutineWaitEndOfFrame(RoutineCoro h) { SetWait(h, WaitKind::EndOfFrame); }

void RoutineWaitSeconds(RoutineCoro h, float seconds, bool realtime) {
    SetWait(h, realtime ? WaitKind::Realtime : WaitKind::Scaled);
    RoutineSlot& s = *h.promise().slot;
    const TimeState& t = RoutineRunner::Access::Time(*s.runner);
    // The deadline must use the clock that RunPhase compares for this kind. A scaled wait of 2
    // seconds begun at 12.5 ends in the first routines phase at 14.5 or later.
    s.until = (realtime ? t.unscaledTime : double(t.time)) + double(seconds);
}

void RoutineWaitPredicate(RoutineCoro h, bool (*pred)(void*), void* self, bool until) {
    SetWait(h, WaitKind::Predicate);
    RoutineSlot& s = *h.promise().slot;
    s.pred = pred;
    s.predSelf = self;
    // True waits until the predicate holds, false waits while it holds.
    s.predUntil = until;
}

}  // namespace detail

// Every kind of wait passes through here. The frame number keeps timed, next-frame and predicate
// waits from ending in the frame they began; the serial tells RunPhase which waits are newer than
// the phase.
void RoutineRunner::Access::Mark(RoutineSlot& s, RoutineCoro h, int kind) {
    Impl& impl = *s.runner->_impl;
    s.leaf = h;
    s.kind = static_cast<WaitKind>(kind);
    s.frame = s.runner->app().time().frameCount;
    s.serial = ++impl.serial;
}

const TimeState& RoutineRunner::Access::Time(RoutineRunner& r) { return r.app().time(); }

// --- RoutineRunner -----------------------------------------------------------------

RoutineRunner::RoutineRunner(Application& app) : Subsystem(app), _impl(std::make_unique<Impl>()) {}

// The slots hold plain coroutine handles, which destroy nothing by themselves, so frames still
// suspended are destroyed here while _impl exists.
RoutineRunner::~RoutineRunner() {
    for (RoutineSlot& s : _impl->slots)
        if (s.inUse) Free(s);
}

RoutineHandle RoutineRunner::Start(Behaviour* owner, Routine r) {
    if (!r.IsValid() || r.IsDone()) {
        Log::Warn("ROUTINE: Start with an empty or finished routine");
        return {};
    }
    if (!owner || !owner->isActiveAndEnabled()) {
        Log::Warn("ROUTINE: cannot start a routine on a missing, disabled or inactive behaviour");
        return {};
    }
    Impl& impl = *_impl;
    uint32_t index;
    if (!impl.freeList.empty()) {
        index = impl.freeList.back();
        impl.freeList.pop_back();
    } else {
        impl.slots.emplace_back();
        index = static_cast<uint32_t>(impl.slots.size());
    }
    RoutineSlot& s = impl.slots[index - 1];
    s = RoutineSlot{};
    s.runner = this;
    s.index = index;
    // A reused slot gets a new generation, so handles to its former routine no longer match.
    s.generation = impl.nextGeneration++;
    s.root = r.Release();
    s.root.promise().slot = &s;
    s.leaf = s.root;
    s.owner = owner->GetHandle();
    s.ownerDisables = owner->disableCount();
    s.inUse = true;
    ++impl.active;
    // Built before Resume, which may already free the slot if the routine finishes at once; the
    // returned handle then simply finds nothing.
    const RoutineHandle h{index, s.generation};
    Resume(s);  // the first part runs now, up to its first await
    return h;
}

RoutineSlot* RoutineRunner::Find(RoutineHandle h) const {
    if (h.index == 0 || h.index > _impl->slots.size()) return nullptr;
    RoutineSlot& s = _impl->slots[h.index - 1];
    return (s.inUse && s.generation == h.generation) ? &s : nullptr;
}

// The caller's handle is emptied in either case, even when the routine itself goes on to its next
// suspension.
void RoutineRunner::Stop(RoutineHandle& h) {
    if (RoutineSlot* s = Find(h)) {
        if (s->running)
            s->stopRequested = true;  // it is on the stack: destroyed once it suspends
        else
            Free(*s);
    }
    h = {};
}

void RoutineRunner::StopAll(const Behaviour* owner) {
    if (!owner) return;
    const Handle oh = owner->GetHandle();
    for (RoutineSlot& s : _impl->slots) {
        if (!s.inUse || s.owner != oh) continue;
        if (s.running)
            s.stopRequested = true;
        else
            Free(s);
    }
}

// Can turn false before the slot is freed: a requested stop or a disabled owner counts at once.
bool RoutineRunner::IsRunning(RoutineHandle h) const {
    const RoutineSlot* s = Find(h);
    return s && !s->stopRequested && OwnerValid(*s);
}

// Counts slots in use, so a routine told to stop while on the stack is included until it is freed.
size_t RoutineRunner::ActiveCount() const { return _impl->active; }

// The disable count is compared with the one taken at start: an owner disabled and enabled again
// looks active, but its count has moved on.
bool RoutineRunner::OwnerValid(const RoutineSlot& s) const {
    auto* b = static_cast<Behaviour*>(ObjectRegistry::Lookup(s.owner));
    return b && b->isActiveAndEnabled() && b->disableCount() == s.ownerDisables;
}

void RoutineRunner::Free(RoutineSlot& s) {
    assert(!s.running);
    RoutineCoro root = s.root;
    const uint32_t index = s.index;
    const uint32_t generation = s.generation;
    // The slot is emptied and listed as free before the frame is destroyed, because a destructor
    // may start a routine that takes this very slot. The root handle was copied out for that
    // reason.
    s = RoutineSlot{};
    s.index = index;
    s.generation = generation;
    _impl->freeList.push_back(index);
    --_impl->active;
    // Last: destructors in the frame may start or stop routines.
    if (root) root.destroy();
}

void RoutineRunner::Resume(RoutineSlot& s) {
    // Cleared first, so that whatever wait the coroutine sets while it runs is the one left
    // standing afterwards.
    s.kind = WaitKind::None;
    s.running = true;
    s.leaf.resume();
    s.running = false;
    // Stops asked for during the run take effect here. The running flag is already down, as Free
    // requires.
    if (s.root.done() || s.stopRequested || !OwnerValid(s)) Free(s);
}

void RoutineRunner::RunPhase(Phase phase) {
    Impl& impl = *_impl;
    const TimeState& t = app().time();
    // Waits set from here on get a higher serial and are passed over: if this is 7, a routine
    // started during the phase waits with 8 and is left for a later phase, even though the loop
    // reaches its slot.
    const uint64_t phaseSerial = impl.serial;
    // Index loop: routines may start routines (new slots) while this runs.
    for (size_t i = 0; i < impl.slots.size(); ++i) {
        RoutineSlot& s = impl.slots[i];
        if (!s.inUse || s.running) continue;
        if (!OwnerValid(s)) {  // disabled (even if enabled again since) or destroyed
            Free(s);
            continue;
        }
        if (s.kind == WaitKind::None || s.serial > phaseSerial) continue;
        bool due = false;
        if (phase == Phase::EndOfFrame) {
            // No frame check here: a wait begun earlier in this frame ends in this frame's own end
            // phase.
            due = s.kind == WaitKind::EndOfFrame;
        } else if (s.frame < t.frameCount) {
            // A wait begun in frame 10 is first looked at in frame 11, so even a wait of zero
            // seconds lets a frame pass.
            switch (s.kind) {
                case WaitKind::NextFrame: due = true; break;
                case WaitKind::Scaled: due = double(t.time) >= s.until; break;
                case WaitKind::Realtime: due = t.unscaledTime >= s.until; break;
                case WaitKind::Predicate:
                    // The predicate may stop this routine or disable its owner: keep
                    // the frame alive around the call, then look again.
                    s.running = true;
                    due = s.pred(s.predSelf) == s.predUntil;
                    s.running = false;
                    if (s.stopRequested || !OwnerValid(s)) {
                        Free(s);
                        continue;
                    }
                    break;
                default: break;
            }
        }
        if (due) Resume(s);
    }
}

void RoutineRunner::OnRoutines() { RunPhase(Phase::Routines); }

void RoutineRunner::OnEndOfFrame() {
    // Also frees routines of objects destroyed this frame, before the objects go.
    RunPhase(Phase::EndOfFrame);
}

void RoutineRunner::OnSceneUnloading(Scene& scene) {
    for (RoutineSlot& s : _impl->slots) {
        if (!s.inUse) continue;
        auto* b = static_cast<Behaviour*>(ObjectRegistry::Lookup(s.owner));
        // Only routines whose owner lives in another scene are spared; those whose owner is
        // already gone are stopped too.
        if (b && b->gameObject().scene() != &scene) continue;
        if (s.running)
            s.stopRequested = true;
        else
            Free(s);
    }
}

// --- Routines / RoutineHandle ------------------------------------------------------

RoutineHandle Routines::Start(Behaviour* owner, Routine r) {
    Application* app = Application::Current();
    assert(app && "routines need a live Application");
    if (!app) return {};
    return app->Get<RoutineRunner>().Start(owner, std::move(r));
}

// The handle ends up empty whether or not there is an application or a runner to ask.
void Routines::Stop(RoutineHandle& h) {
    if (Application* app = Application::Current())
        if (RoutineRunner* r = app->TryGet<RoutineRunner>()) return r->Stop(h);
    h = {};
}

void Routines::StopAll(const Behaviour* owner) {
    if (Application* app = Application::Current())
        if (RoutineRunner* r = app->TryGet<RoutineRunner>()) r->StopAll(owner);
}

bool RoutineHandle::IsRunning() const {
    Application* app = Application::Current();
    RoutineRunner* r = app ? app->TryGet<RoutineRunner>() : nullptr;
    return r && r->IsRunning(*this);
}

}  // namespace engine

namespace engine::detail {
namespace {
// Size classes of 64 bytes up to 4 KB; larger frames go straight to the heap. Main
// thread only, like everything that starts routines.
constexpr std::size_t kFrameClass = 64;
constexpr std::size_t kFrameClasses = 64;
// Lies in the first bytes of a freed block, so the free lists need no memory of their own.
struct FreeFrame {
    FreeFrame* next;
};
struct FramePool {
    FreeFrame* heads[kFrameClasses] = {};
    ~FramePool() {
        for (FreeFrame*& head : heads)
            while (head) {
                FreeFrame* next = head->next;
                ::operator delete(head);
                head = next;
            }
    }
};
// Process-wide on purpose: it keeps only freed heap blocks, no game state, and a frame
// may be freed while an application is being torn down, when none can take it.
FramePool& Frames() {
    static FramePool pool;
    return pool;
}
// Rounds up to whole classes: 200 bytes is class 4, a block of 256.
std::size_t FrameClassOf(std::size_t size) { return (size + kFrameClass - 1) / kFrameClass; }
}  // namespace

void* RoutinePromise::operator new(std::size_t size) {
#ifdef FT_SANITIZE
    return ::operator new(size);  // keep every frame visible to the address sanitizer
#endif
    const std::size_t cls = FrameClassOf(size);
    // Class 63, up to 4032 bytes, is the largest pooled. operator delete must draw the same line,
    // or a heap block would end up in a list.
    if (cls >= kFrameClasses) return ::operator new(size);
    FreeFrame*& head = Frames().heads[cls];
    if (head) {
        FreeFrame* frame = head;
        head = frame->next;
        return frame;
    }
    // Allocates the full class size, not the size asked for, because the block may later serve any
    // frame of its class.
    return ::operator new(cls * kFrameClass);
}

void RoutinePromise::operator delete(void* frame, std::size_t size) noexcept {
#ifdef FT_SANITIZE
    (void)size;
    ::operator delete(frame);
    return;
#endif
    const std::size_t cls = FrameClassOf(size);
    if (cls >= kFrameClasses) {
        ::operator delete(frame);
        return;
    }
    // The frame's contents are dead by now, so its start can be overwritten with the link. The
    // block goes on top of its list and is the next one handed out.
    FreeFrame* f = static_cast<FreeFrame*>(frame);
    f->next = Frames().heads[cls];
    Frames().heads[cls] = f;
}

}  // namespace engine::detail
