/*
 * Moves values over time from a pool of slots addressed by index and generation. OnTweens gives
 * each playing root slot its frame time. Advance splits that into loop segments, and Segment
 * either writes an eased value through Apply or drives a sequence's children, which never tick by
 * themselves. Callbacks run in the middle of this, so kill, complete and rewind calls on a busy
 * slot only set flags, which ProcessRequests carries out once the advance has unwound. Start and
 * end values are read on the first advance unless Capture ran earlier.
 */
#include "engine/tween/detail/tween_runner.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"

namespace engine::detail {
namespace {
constexpr float kForever = std::numeric_limits<float>::infinity();

// Stateless hash to [-1, 1]: shake points need no stored path.
float Noise(uint32_t seed, uint32_t k) {
    // The seed fills the high half and k is spread over all 64 bits, so neighbouring points of one
    // shake get unrelated values while the same pair gives the same result again.
    uint64_t z = (uint64_t(seed) << 32) ^ (k * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits fit a float exactly; dividing by 2^23 gives 0 up to just under 2, so the
    // result lies in [-1, 1).
    return float(z >> 40) / float(1u << 23) - 1.f;
}

// Vibrato counts points per second: 10 over 0.5 s gives 5. The minimum of 2 leaves one real kick,
// at k = 1, between the two resting ends.
int ShakePoints(const TweenSlot& s) { return std::max(2, int(std::lround(float(s.vibrato) * s.duration))); }

// Offset of shake point k (0 and the last are the origin).
Vec2 ShakePoint(const TweenSlot& s, int k, int n) {
    if (k <= 0 || k >= n) return {};
    // With n = 5 the first kick keeps 0.8 of the strength and the fourth 0.2.
    const float fade = s.fadeOut ? 1.f - float(k) / float(n) : 1.f;
    // Each kick heads roughly opposite the last, turned by up to randomness degrees.
    const float deg = 180.f * float(k) + s.randomness * Noise(s.seed, uint32_t(k));
    const float rad = deg * mathf::kDeg2Rad;
    return {std::cos(rad) * s.endV[0] * fade, std::sin(rad) * s.endV[1] * fade};
}

Vec2 ShakeOffset(const TweenSlot& s, float frac) {
    const int n = ShakePoints(s);
    // Example: n = 5 and frac 0.5 give x = 2.5, halfway between points 2 and 3. At frac 1 the cap
    // holds k at 4 and the lerp reaches point 5, the origin, so a finished shake leaves no offset
    // behind.
    const float x = mathf::Clamp01(frac) * float(n);
    const int k = std::min(int(x), n - 1);
    return Vec2::Lerp(ShakePoint(s, k, n), ShakePoint(s, k + 1, n), x - float(k));
}
// Transform tweens always target the transform itself; others target anything.
Transform* AsTransform(const TweenSlot& s, Object* obj) {
    const bool transformProp = s.prop != TweenProp::Custom && s.prop != TweenProp::Sequence;
    return transformProp ? static_cast<Transform*>(obj) : nullptr;
}
}  // namespace

float TweenSlot::Total() const { return loops < 0 ? kForever : duration * float(loops); }

TweenRunner::TweenRunner(Application& app) : Subsystem(app) {}

TweenRunner::~TweenRunner() {
    // No callbacks at teardown: their targets are gone already.
    for (TweenSlot& s : _slots) s.onKill = nullptr;
    _slots.clear();
}

TweenSlot& TweenRunner::Create(TweenProp prop, TweenValue type, Object* target) {
    uint32_t index;
    if (!_free.empty()) {
        index = _free.back();
        _free.pop_back();
    } else {
        _slots.emplace_back();
        // Room for a typical sequence up front: any slot may become one later.
        _slots.back().entries.reserve(8);
        // Taken after the append, so indices start at 1 and 0 stays free to mean no slot, no
        // parent or no child.
        index = uint32_t(_slots.size());
    }
    TweenSlot& s = At(index);
    s.index = index;
    // A new generation on each reuse is what makes Find reject handles to the slot's earlier
    // tween.
    s.generation = _nextGeneration++;
    s.inUse = true;
    s.prop = prop;
    s.type = type;
    s.comps = type == TweenValue::Float ? 1 : type == TweenValue::Vec2 ? 2 : type == TweenValue::Vec3 ? 3 : 4;
    s.target = target ? target->GetHandle() : Handle{};
    s.hasTarget = target != nullptr;
    s.createdFrame = app().time().frameCount;
    // Shake progress walks along the kick points, so the default OutQuad would bunch the kicks at
    // the start.
    if (prop == TweenProp::ShakePosition || prop == TweenProp::ShakeRotation) s.ease = Ease::Linear;
    if (prop == TweenProp::Sequence) s.ease = Ease::Linear;
    return s;
}

TweenSlot* TweenRunner::Find(uint32_t index, uint32_t generation) {
    if (index == 0 || index > _slots.size()) return nullptr;
    TweenSlot& s = At(index);
    return s.inUse && s.generation == generation ? &s : nullptr;
}

// Climbs to the outermost sequence. Kill refuses slots that have a parent, so a kill request can
// only sit on the root, and that is where a child's code must look for it.
TweenSlot& TweenRunner::Root(TweenSlot& s) {
    TweenSlot* r = &s;
    while (r->parent) r = &At(r->parent);
    return *r;
}

bool TweenRunner::TargetAlive(const TweenSlot& s) const {
    return !s.hasTarget || ObjectRegistry::Lookup(s.target) != nullptr;
}

// Returns false once the root has a pending kill, even when fn is empty. Callers must then return
// at once without further callbacks or writes.
bool TweenRunner::Fire(TweenSlot& s, const TweenCallback& fn) {
    if (fn) fn();
    return !Root(s).killRequested;
}

// The result is not clamped here, so a curve may take a value past its start or end; only shakes
// clamp it, in ShakeOffset.
float TweenRunner::Progress(const TweenSlot& s, float frac) const {
    if (s.useCurve) return s.curve.Evaluate(frac);
    return EaseValue(s.ease, frac);
}

// --- values ------------------------------------------------------------------------

void TweenRunner::Capture(TweenSlot& s, bool from) {
    // Leaves captured false, which makes Apply do nothing for this slot.
    if (!TargetAlive(s)) return;
    float cur[4] = {};
    Transform* tr = AsTransform(s, s.hasTarget ? ObjectRegistry::Lookup(s.target) : nullptr);
    switch (s.prop) {
        case TweenProp::Position: { Vec3 p = tr->position(); cur[0] = p.x; cur[1] = p.y; break; }
        case TweenProp::PositionX: cur[0] = tr->position().x; break;
        case TweenProp::PositionY: cur[0] = tr->position().y; break;
        case TweenProp::LocalPosition: { Vec3 p = tr->localPosition(); cur[0] = p.x; cur[1] = p.y; break; }
        case TweenProp::LocalX: cur[0] = tr->localPosition().x; break;
        case TweenProp::LocalY: cur[0] = tr->localPosition().y; break;
        case TweenProp::Scale: { Vec3 v = tr->localScale(); cur[0] = v.x; cur[1] = v.y; cur[2] = v.z; break; }
        case TweenProp::Rotation: cur[0] = tr->localRotation(); break;
        case TweenProp::ShakePosition: {
            Vec3 p = tr->localPosition();
            s.startV[0] = p.x;
            s.startV[1] = p.y;
            s.captured = true;
            return;  // endV holds the strength
        }
        case TweenProp::ShakeRotation:
            s.startV[0] = tr->localRotation();
            s.captured = true;
            return;
        case TweenProp::Custom:
            switch (s.type) {
                case TweenValue::Float: cur[0] = s.getF(); break;
                case TweenValue::Vec2: { Vec2 v = s.getV2(); cur[0] = v.x; cur[1] = v.y; break; }
                case TweenValue::Vec3: { Vec3 v = s.getV3(); cur[0] = v.x; cur[1] = v.y; cur[2] = v.z; break; }
                case TweenValue::Color: {
                    Color c = s.getC();
                    cur[0] = c.r; cur[1] = c.g; cur[2] = c.b; cur[3] = c.a;
                    break;
                }
            }
            break;
        case TweenProp::Sequence: return;
    }
    for (int i = 0; i < s.comps; ++i) {
        // Example with current value 2 and a relative 5: normally start 2, end 7, change 5; with
        // from set, start 7, end 2, change -5.
        const float goal = s.relative ? cur[i] + s.endV[i] : s.endV[i];
        if (from) {
            s.startV[i] = goal;
            s.endV[i] = cur[i];
        } else {
            s.startV[i] = cur[i];
            s.endV[i] = goal;
        }
        s.changeV[i] = s.endV[i] - s.startV[i];
    }
    s.relative = false;  // end is absolute from here on
    s.captured = true;
    // Shows the start value right away instead of leaving the target at its old value until the
    // first tick.
    if (from) Apply(s, 0.f);
}

void TweenRunner::Apply(TweenSlot& s, float p) {
    if (!s.captured) return;
    Object* obj = s.hasTarget ? ObjectRegistry::Lookup(s.target) : nullptr;
    if (s.hasTarget && !obj) return;  // never write through a dead target
    float v[4];
    for (int i = 0; i < s.comps; ++i) v[i] = s.startV[i] + s.changeV[i] * p;
    Transform* tr = AsTransform(s, obj);
    switch (s.prop) {
        case TweenProp::Position: { Vec3 q = tr->position(); tr->SetPosition(Vec3{v[0], v[1], q.z}); break; }
        // The other axes are read back at each write, so separate X and Y tweens can run on one
        // transform without undoing each other.
        case TweenProp::PositionX: { Vec3 q = tr->position(); q.x = v[0]; tr->SetPosition(q); break; }
        case TweenProp::PositionY: { Vec3 q = tr->position(); q.y = v[0]; tr->SetPosition(q); break; }
        case TweenProp::LocalPosition: {
            Vec3 q = tr->localPosition();
            tr->SetLocalPosition(Vec3{v[0], v[1], q.z});
            break;
        }
        case TweenProp::LocalX: { Vec3 q = tr->localPosition(); q.x = v[0]; tr->SetLocalPosition(q); break; }
        case TweenProp::LocalY: { Vec3 q = tr->localPosition(); q.y = v[0]; tr->SetLocalPosition(q); break; }
        case TweenProp::Scale: tr->SetLocalScale(Vec3{v[0], v[1], v[2]}); break;
        case TweenProp::Rotation: tr->SetLocalRotation(v[0]); break;
        case TweenProp::ShakePosition: {
            const Vec2 o = ShakeOffset(s, p);
            const Vec3 q = tr->localPosition();
            // Offsets are added to the captured start, not to the current position, so they do not
            // pile up from frame to frame.
            tr->SetLocalPosition(Vec3{s.startV[0] + o.x, s.startV[1] + o.y, q.z});
            break;
        }
        case TweenProp::ShakeRotation: tr->SetLocalRotation(s.startV[0] + ShakeOffset(s, p).x); break;
        case TweenProp::Custom:
            switch (s.type) {
                case TweenValue::Float: s.setF(v[0]); break;
                case TweenValue::Vec2: s.setV2(Vec2{v[0], v[1]}); break;
                case TweenValue::Vec3: s.setV3(Vec3{v[0], v[1], v[2]}); break;
                case TweenValue::Color: s.setC(Color{v[0], v[1], v[2], v[3]}); break;
            }
            break;
        case TweenProp::Sequence: break;
    }
}

// --- time --------------------------------------------------------------------------

// Walks dt forward through the loops, one loop segment at a time, so step callbacks
// and sequence callbacks fire once each and in order however big the step.
void TweenRunner::Advance(TweenSlot& s, float dt) {
    // Example: duration 1, local 0.8, dt 0.5. The first pass walks 0.2 and ends the loop, the
    // second walks the remaining 0.3, and onUpdate fires once at the end. An infinite dt stays
    // infinite after each subtraction, so it ends only when the loops run out; callers must not
    // pass it for a tween that loops forever.
    if (s.completed) return;
    if (!s.started) {
        s.started = true;
        s.freshLoop = true;
        if (!s.captured) Capture(s, false);
        if (!Fire(s, s.onStart)) return;
    }
    const float d = s.duration;
    float remaining = std::max(0.f, dt);
    for (;;) {
        const float step = d > 0 ? std::min(remaining, d - s.local) : 0.f;
        const float b = s.local + step;
        // Runs before the loop counter moves, because Segment takes the yoyo direction from the
        // counter and the loop's end belongs to the old direction.
        Segment(s, s.local, b);
        if (Root(s).killRequested) return;
        s.local = b;
        s.played += step;
        remaining -= step;
        if (d > 0 && s.local < d) break;
        // A loop ended.
        ++s.loop;
        if (!Fire(s, s.onStepComplete)) return;
        if (s.loops >= 0 && s.loop >= s.loops) {
            s.completed = true;
            break;
        }
        if (d <= 0) {  // nothing to walk: a zero-length loop forever would never end
            s.completed = true;
            break;
        }
        s.local = 0;
        if (s.loopType == LoopType::Restart) {
            // Puts started children back to time 0 silently and clears their completed flag,
            // without which SeqForward would skip them on the next loop. Their started flag stays
            // set, so onStart does not fire again.
            if (s.prop == TweenProp::Sequence) SeqBackward(s, d, 0, false);
            s.freshLoop = true;
        }
        // A step that lands exactly on the end of a loop that is not the last therefore shows the
        // start of the next one.
        if (remaining <= 0) {
            Segment(s, 0, 0);  // show the loop's first frame
            break;
        }
    }
    if (!Fire(s, s.onUpdate)) return;
    if (s.completed) Fire(s, s.onComplete);
}

void TweenRunner::Segment(TweenSlot& s, float a, float b) {
    const float d = s.duration;
    // Odd loops of a yoyo run backward; the first loop is number 0 and runs forward.
    const bool backward = s.loopType == LoopType::Yoyo && (s.loop % 2) == 1;
    if (s.prop != TweenProp::Sequence) {
        // Only the segment's end matters for a plain value, so a big step skips the values in
        // between. A zero duration goes straight to the end value.
        float frac = d > 0 ? b / d : 1.f;
        if (backward) frac = 1.f - frac;
        Apply(s, Progress(s, frac));
        return;
    }
    if (backward) {
        // Mirrors loop time onto the timeline: with d = 2, going from 0.5 to 0.8 in a backward
        // loop runs the timeline from 1.5 down to 1.2.
        SeqBackward(s, d - a, d - b, true);
    } else {
        SeqForward(s, a, b, s.freshLoop && a == 0.f);
        s.freshLoop = false;
    }
}

void TweenRunner::SeqForward(TweenSlot& s, float a, float b, bool inclusive) {
    for (size_t i = 0; i < s.entries.size(); ++i) {
        const SequenceEntry& e = s.entries[i];
        if (e.at > b) break;  // sorted: nothing later is reached yet
        if (!e.child) {
            // Forward spans exclude their start and include their end, so a callback on the border
            // of two steps fires once. One at time 0 would never be passed that way, hence the
            // inclusive first span of a fresh loop.
            if ((a < e.at || (inclusive && a == e.at)) && !Fire(s, e.fn)) return;
            continue;
        }
        TweenSlot& c = At(e.child);
        if (c.completed) continue;
        if (b >= e.end)
            Advance(c, kForever);  // passed its end: finish it exactly
        else
            Advance(c, (b - e.at) - c.played);
        if (Root(s).killRequested) return;
    }
}

void TweenRunner::SeqBackward(TweenSlot& s, float a, float b, bool callbacks) {
    // Goes last to first, so where two children drive the same property, the earlier one writes
    // last and its value stands.
    for (size_t i = s.entries.size(); i-- > 0;) {
        const SequenceEntry& e = s.entries[i];
        if (!e.child) {
            // Includes b and excludes a, the reverse of SeqForward: a callback at the turning
            // point, already fired on the way forward, does not fire again on the way back.
            if (callbacks && b <= e.at && e.at < a && !Fire(s, e.fn)) return;
            continue;
        }
        TweenSlot& c = At(e.child);
        if (!c.started || e.at > a) continue;
        // For a child from 1 to 2, going back to 2.5 holds it at its end, to 1.4 puts it at 0.4,
        // and to 0.5 puts it at its start.
        SetChildTime(c, std::clamp(b - e.at, 0.f, e.end - e.at));
    }
}

// Places a child at time t with no callbacks (sequences going back).
void TweenRunner::SetChildTime(TweenSlot& c, float t) {
    const float d = c.duration;
    c.played = t;
    // Lets SeqForward advance the child again when the timeline next moves forward.
    c.completed = false;
    if (d <= 0) {
        c.loop = 0;
        c.local = 0;
        Apply(c, Progress(c, t > 0 ? 1.f : 0.f));
        return;
    }
    const int last = std::max(0, c.loops - 1);
    // With d = 1 and 3 loops, t = 2.5 gives loop 2 at 0.5. At t = 3 the cap keeps loop 2 with
    // local 1, the end of the last loop and not the start of a fourth.
    c.loop = std::min(int(t / d), last);
    c.local = std::min(t - float(c.loop) * d, d);
    float frac = c.local / d;
    if (c.loopType == LoopType::Yoyo && (c.loop % 2) == 1) frac = 1.f - frac;
    Apply(c, Progress(c, frac));
}

// --- control -----------------------------------------------------------------------

void TweenRunner::ProcessRequests(TweenSlot& s) {
    // Callers clear busy first, or Kill would merely file the request again. A kill overrides
    // pending complete and rewind requests. Flags are cleared before acting because CompleteNow
    // calls back into this method.
    if (!s.inUse) return;
    if (s.killRequested) {
        const bool complete = s.killComplete;
        s.killRequested = s.killComplete = false;
        s.completeRequested = s.rewindRequested = false;
        Kill(s, complete);
        return;
    }
    if (s.completeRequested) {
        s.completeRequested = false;
        CompleteNow(s);
    }
    if (s.rewindRequested) {
        s.rewindRequested = false;
        RewindNow(s);
    }
}

void TweenRunner::Kill(TweenSlot& s, bool complete) {
    if (!s.inUse) return;
    if (s.parent) {
        Log::Warn("TWEEN: a tween inside a sequence is killed with its sequence");
        return;
    }
    if (s.busy) {
        s.killRequested = true;
        // Once one caller has asked for completion, a later plain kill does not take it back.
        s.killComplete = s.killComplete || complete;
        return;
    }
    if (complete && !s.completed) CompleteNow(s);
    if (!s.inUse) return;  // its OnComplete killed it already
    // While onKill runs, a further Kill on this slot is only noted, and Free then wipes the note,
    // so the slot is not freed twice.
    s.busy = true;
    s.killRequested = true;  // stops anything the kill callback would start on it
    if (s.onKill) s.onKill();
    Free(s);
}

void TweenRunner::Complete(TweenSlot& s) {
    if (!s.inUse || s.parent) return;
    if (s.busy) {
        s.completeRequested = true;
        return;
    }
    CompleteNow(s);
    if (s.inUse && s.completed && s.autoKill) Kill(s, false);
}

void TweenRunner::CompleteNow(TweenSlot& s) {
    if (s.completed) return;
    if (s.loops < 0) {
        Log::Warn("TWEEN: Complete on a tween that loops forever does nothing");
        return;
    }
    // Any remaining delay is skipped, and a paused tween completes too, since playing is not
    // checked here.
    s.delayLeft = 0;
    s.busy = true;
    Advance(s, kForever);
    s.busy = false;
    ProcessRequests(s);
}

void TweenRunner::Rewind(TweenSlot& s) {
    if (!s.inUse || s.parent) return;
    if (s.busy) {
        s.rewindRequested = true;
        return;
    }
    RewindNow(s);
}

// Returns to the start and stays paused with the delay restored. The captured start and end are
// kept, so a replay covers the same range instead of reading the target again.
void TweenRunner::RewindNow(TweenSlot& s) {
    if (s.prop == TweenProp::Sequence) {
        for (size_t i = s.entries.size(); i-- > 0;) {
            const SequenceEntry& e = s.entries[i];
            if (!e.child) continue;
            TweenSlot& c = At(e.child);
            if (c.started) {
                SetChildTime(c, 0);
                c.started = false;
            }
        }
    } else if (s.started) {
        Apply(s, Progress(s, 0.f));
    }
    s.started = s.completed = false;
    s.loop = 0;
    s.local = s.played = 0;
    s.delayLeft = s.delay;
    s.playing = false;
    s.freshLoop = true;
}

// Slots are reused, so a field added to TweenSlot must be reset here or set in Create, or it
// carries over into the next tween. Children go back to the pool with their sequence.
void TweenRunner::Free(TweenSlot& s) {
    for (const SequenceEntry& e : s.entries)
        if (e.child) Free(At(e.child));
    const uint32_t index = s.index, generation = s.generation;
    // Field by field: the buffers (entries, curve keys, functions' storage) stay.
    s.inUse = false;
    s.parent = 0;
    s.target = {};
    s.hasTarget = false;
    s.captured = s.relative = false;
    s.ease = Ease::OutQuad;
    s.useCurve = false;
    s.duration = 0;
    s.loops = 1;
    s.loopType = LoopType::Restart;
    s.delay = s.delayLeft = 0;
    s.unscaled = false;
    s.autoKill = true;
    s.started = s.completed = false;
    s.playing = true;
    s.freshLoop = true;
    s.loop = 0;
    s.local = s.played = 0;
    s.busy = s.killRequested = s.killComplete = s.completeRequested = s.rewindRequested = false;
    s.onStart = s.onUpdate = s.onStepComplete = s.onComplete = s.onKill = nullptr;
    s.getF = nullptr;
    s.setF = nullptr;
    s.getV2 = nullptr;
    s.setV2 = nullptr;
    s.getV3 = nullptr;
    s.setV3 = nullptr;
    s.getC = nullptr;
    s.setC = nullptr;
    s.vibrato = 10;
    s.randomness = 90;
    s.fadeOut = true;
    s.entries.clear();
    s.lastAppendAt = 0;
    for (int i = 0; i < 4; ++i) s.startV[i] = s.endV[i] = s.changeV[i] = 0;
    s.index = index;
    s.generation = generation;
    _free.push_back(index);
}

int TweenRunner::KillTarget(Object* target, bool complete) {
    if (!target) return 0;
    const Handle h = target->GetHandle();
    auto* go = dynamic_cast<GameObject*>(target);
    int n = 0;
    // Goes by index because onKill may create tweens, and growing a deque invalidates its
    // iterators but not references to its elements.
    for (size_t i = 0; i < _slots.size(); ++i) {
        TweenSlot& s = _slots[i];
        if (!s.inUse || s.parent || !s.hasTarget) continue;
        bool match = s.target == h;
        if (!match && go) {
            // For a GameObject, tweens on any of its components match as well.
            auto* c = dynamic_cast<Component*>(ObjectRegistry::Lookup(s.target));
            match = c && &c->gameObject() == go;
        }
        if (!match) continue;
        Kill(s, complete);
        ++n;
    }
    return n;
}

int TweenRunner::KillAll() {
    int n = 0;
    for (size_t i = 0; i < _slots.size(); ++i) {
        TweenSlot& s = _slots[i];
        if (!s.inUse || s.parent) continue;
        Kill(s, false);
        ++n;
    }
    return n;
}

// Paused, delayed and finished but kept tweens count too; a sequence counts as one, without its
// children.
int TweenRunner::ActiveCount() const {
    int n = 0;
    for (const TweenSlot& s : _slots) n += s.inUse && !s.parent;
    return n;
}

void TweenRunner::OnTweens() {
    const TimeState& time = app().time();
    // Index loop: callbacks make tweens (new slots) while this runs; those start
    // next frame, as do tweens made earlier in this frame.
    for (size_t i = 0; i < _slots.size(); ++i) {
        TweenSlot& s = _slots[i];
        if (!s.inUse || s.parent || s.createdFrame == time.frameCount) continue;
        if (!TargetAlive(s)) {
            Kill(s, false);
            continue;
        }
        if (!s.playing || s.completed) continue;
        float dt = s.unscaled ? time.unscaledDeltaTime : time.deltaTime;
        if (s.delayLeft > 0) {
            s.delayLeft -= dt;
            if (s.delayLeft > 0) continue;
            // The part of the frame beyond the delay is played at once: 0.1 left and a dt of 0.25
            // start the tween 0.15 in.
            dt = -s.delayLeft;
            s.delayLeft = 0;
        }
        s.busy = true;
        Advance(s, dt);
        s.busy = false;
        ProcessRequests(s);
        // The inUse check comes first because ProcessRequests may already have freed the slot.
        if (s.inUse && s.completed && s.autoKill) Kill(s, false);
    }
}

}  // namespace engine::detail
