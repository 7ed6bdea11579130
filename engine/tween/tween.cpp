/*
 * Implements the weak handles and the factories that make tweens. A handle is just an index and a
 * generation, looked up again in the TweenRunner on each call, so a call on a dead tween falls
 * through. Factories create a slot, fill in its end values and duration, and return its handle.
 * Setup that shapes the timeline is refused once the tween has started, while callbacks and
 * playback control work at any time in its life. A sequence is a slot too, holding entries sorted
 * by start time that refer to child tweens or hold callbacks.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cassert>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/transform.h"
#include "engine/tween/detail/tween_runner.h"

namespace engine {

using detail::SequenceEntry;
using detail::TweenProp;
using detail::TweenRunner;
using detail::TweenSlot;
using detail::TweenValue;

namespace {
// Null when there is no Application or it holds no runner. Lookups and kills go through here, so
// they are harmless at those times; the factories use MakeRunner instead.
TweenRunner* Runner() {
    Application* app = Application::Current();
    return app ? app->TryGet<TweenRunner>() : nullptr;
}
TweenRunner& MakeRunner() {
    Application* app = Application::Current();
    assert(app && "tweens need a live Application");
    return app->Get<TweenRunner>();
}
TweenSlot* Lookup(uint32_t index, uint32_t generation) {
    TweenRunner* r = Runner();
    return r ? r->Find(index, generation) : nullptr;
}
// Setup goes to tweens that have not started; later calls would tear the timeline.
TweenSlot* Setup(uint32_t index, uint32_t generation) {
    TweenSlot* s = Lookup(index, generation);
    if (s && s->started) {
        Log::Warn("TWEEN: setup call on a tween that already started is ignored");
        return nullptr;
    }
    return s;
}
}  // namespace

// --- Tween -------------------------------------------------------------------------

Tween& Tween::SetEase(Ease ease) {
    if (TweenSlot* s = Setup(_index, _generation)) {
        // The last SetEase call wins: this one switches off a curve set earlier, and an empty
        // curve in the other overload leaves the named ease in force.
        s->ease = ease;
        s->useCurve = false;
    }
    return *this;
}

Tween& Tween::SetEase(const AnimationCurve& curve) {
    if (TweenSlot* s = Setup(_index, _generation)) {
        s->curve = curve;  // reuses the slot's key buffer
        s->useCurve = !curve.empty();
    }
    return *this;
}

Tween& Tween::SetLoops(int count, LoopType type) {
    if (TweenSlot* s = Setup(_index, _generation)) {
        // Bad counts are mended first, so -3 becomes 1 while -1 passes as endless. The next check
        // then turns -1 into 1 for a tween that sits in a sequence.
        if (count == 0 || count < -1) {
            Log::Warn("TWEEN: loop count %d, using 1", count);
            count = 1;
        }
        if (count < 0 && s->parent) {
            Log::Warn("TWEEN: a tween inside a sequence cannot loop forever, using 1");
            count = 1;
        }
        s->loops = count;
        s->loopType = type;
        if (s->parent) Log::Warn("TWEEN: set loops before adding a tween to a sequence");
    }
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (TweenSlot* s = Setup(_index, _generation)) {
        // Adopt has already folded the delay into the entry's start time and cleared it here, so a
        // new value would no longer belong to the timeline.
        if (s->parent) {
            Log::Warn("TWEEN: set the delay before adding a tween to a sequence");
            return *this;
        }
        // Both are set because delayLeft is the remaining part of delay, and the tween has not
        // started yet.
        s->delay = s->delayLeft = std::max(0.f, seconds);
    }
    return *this;
}

Tween& Tween::SetRelative(bool relative) {
    if (TweenSlot* s = Setup(_index, _generation)) {
        // Once From() has captured the values, the meaning of the end value is settled. Call
        // SetRelative before From().
        if (s->captured)
            Log::Warn("TWEEN: SetRelative after From() is ignored");
        else
            s->relative = relative;
    }
    return *this;
}

Tween& Tween::From() {
    if (TweenSlot* s = Setup(_index, _generation)) {
        // Sequences have no value of their own and shakes end where they began, so neither can be
        // reversed this way. A second From() is refused because the values are already captured.
        if (s->prop == TweenProp::Sequence || s->prop == TweenProp::ShakePosition ||
            s->prop == TweenProp::ShakeRotation || s->captured) {
            Log::Warn("TWEEN: From() needs a fresh value tween");
            return *this;
        }
        // Runner() cannot be null here, since Setup found the slot through it. Kill, Complete and
        // Rewind below rely on the same thing.
        Runner()->Capture(*s, true);
    }
    return *this;
}

Tween& Tween::SetUpdate(bool unscaled) {
    // Uses Lookup, not Setup, so the clock can be switched while the tween runs. SetAutoKill and
    // the callback setters do the same.
    if (TweenSlot* s = Lookup(_index, _generation)) s->unscaled = unscaled;
    return *this;
}

Tween& Tween::SetAutoKill(bool autoKill) {
    if (TweenSlot* s = Lookup(_index, _generation)) s->autoKill = autoKill;
    return *this;
}

// Generates one setter per callback slot. Setting a callback again replaces the earlier one, and
// on a dead tween fn is simply dropped.
#define FT_TWEEN_CALLBACK(Name, field)                                           \
    Tween& Tween::Name(TweenCallback fn) {                                       \
        if (TweenSlot* s = Lookup(_index, _generation)) s->field = std::move(fn); \
        return *this;                                                            \
    }
FT_TWEEN_CALLBACK(OnStart, onStart)
FT_TWEEN_CALLBACK(OnUpdate, onUpdate)
FT_TWEEN_CALLBACK(OnStepComplete, onStepComplete)
FT_TWEEN_CALLBACK(OnComplete, onComplete)
FT_TWEEN_CALLBACK(OnKill, onKill)
#undef FT_TWEEN_CALLBACK

void Tween::Kill(bool complete) {
    if (TweenSlot* s = Lookup(_index, _generation)) Runner()->Kill(*s, complete);
}

void Tween::Complete() {
    if (TweenSlot* s = Lookup(_index, _generation)) Runner()->Complete(*s);
}

void Tween::Rewind() {
    if (TweenSlot* s = Lookup(_index, _generation)) Runner()->Rewind(*s);
}

void Tween::Pause() {
    if (TweenSlot* s = Lookup(_index, _generation)) s->playing = false;
}

void Tween::Play() {
    if (TweenSlot* s = Lookup(_index, _generation)) s->playing = true;
}

bool Tween::IsActive() const { return Lookup(_index, _generation) != nullptr; }

bool Tween::IsPlaying() const {
    const TweenSlot* s = Lookup(_index, _generation);
    // Narrower than IsActive: a paused tween, or a completed one kept by SetAutoKill(false), is
    // still active but not playing.
    return s && s->playing && !s->completed;
}

float Tween::Elapsed() const {
    const TweenSlot* s = Lookup(_index, _generation);
    return s ? s->played : 0.f;
}

float Tween::Duration() const {
    const TweenSlot* s = Lookup(_index, _generation);
    return s ? s->Total() : 0.f;
}

// --- Sequence ----------------------------------------------------------------------

namespace {
// Checks and adopts t into seq at atTime; false (logged) when it cannot go in.
bool Adopt(TweenSlot& seq, float atTime, uint32_t index, uint32_t generation) {
    // Callers have just found seq through the runner, so it exists.
    TweenRunner& r = *Runner();
    TweenSlot* c = r.Find(index, generation);
    if (!c) {
        Log::Warn("TWEEN: cannot add a dead tween to a sequence");
        return false;
    }
    // A tween can have one parent at most, and its own clock must not have begun, because the
    // sequence drives it from here on.
    if (c == &seq || c->parent || c->started || c->prop == TweenProp::Sequence) {
        Log::Warn("TWEEN: a sequence takes fresh, unnested value tweens only");
        return false;
    }
    // An endless child would have an infinite end, and the sequence's duration would become
    // infinite with it.
    if (c->loops < 0) {
        Log::Warn("TWEEN: a tween inside a sequence cannot loop forever, using 1");
        c->loops = 1;
    }
    c->parent = seq.index;
    // The child's delay becomes part of its start time and is then cleared, or it would count
    // twice. With atTime 0.3, delay 0.5 and one loop of 1 second, the entry runs from 0.8 to 1.8.
    const float start = std::max(0.f, atTime) + c->delay;
    c->delay = c->delayLeft = 0;
    SequenceEntry e;
    e.at = start;
    e.end = start + c->Total();
    e.child = c->index;
    seq.duration = std::max(seq.duration, e.end);
    // Entries stay sorted by start time. One with an equal start goes after those already there,
    // so ties keep the order in which they were added.
    auto pos = std::upper_bound(seq.entries.begin(), seq.entries.end(), e.at,
                                [](float x, const SequenceEntry& q) { return x < q.at; });
    seq.entries.insert(pos, std::move(e));
    return true;
}

TweenSlot* SeqSetup(uint32_t index, uint32_t generation) { return Setup(index, generation); }
}  // namespace

Sequence& Sequence::Append(Tween t) {
    if (TweenSlot* s = SeqSetup(_index, _generation)) {
        // Read before Adopt, which moves the duration on. lastAppendAt keeps this time without the
        // child's delay, so a later Join starts from the same point and adds only its own delay.
        // It stays unchanged when Adopt refuses the tween.
        const float at = s->duration;
        if (Adopt(*s, at, t._index, t._generation)) s->lastAppendAt = at;
    }
    return *this;
}

Sequence& Sequence::Join(Tween t) {
    if (TweenSlot* s = SeqSetup(_index, _generation)) Adopt(*s, s->lastAppendAt, t._index, t._generation);
    return *this;
}

Sequence& Sequence::Insert(float atTime, Tween t) {
    if (TweenSlot* s = SeqSetup(_index, _generation)) Adopt(*s, atTime, t._index, t._generation);
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    // Only the end of the timeline moves. lastAppendAt stays, so a Join after an interval still
    // lines up with the last appended tween. Negative intervals count as 0.
    if (TweenSlot* s = SeqSetup(_index, _generation)) s->duration += std::max(0.f, seconds);
    return *this;
}

Sequence& Sequence::PrependInterval(float seconds) {
    if (TweenSlot* s = SeqSetup(_index, _generation)) {
        seconds = std::max(0.f, seconds);
        // Every entry moves by the same amount, so the sort order holds. lastAppendAt must move
        // too, or a later Join would start too early by the interval.
        for (SequenceEntry& e : s->entries) {
            e.at += seconds;
            e.end += seconds;
        }
        s->duration += seconds;
        s->lastAppendAt += seconds;
    }
    return *this;
}

Sequence& Sequence::AppendCallback(TweenCallback fn) {
    // Placed at the current end. lastAppendAt is untouched, so Join still refers to the last
    // appended tween, not to the callback.
    if (TweenSlot* s = SeqSetup(_index, _generation)) InsertCallback(s->duration, std::move(fn));
    return *this;
}

Sequence& Sequence::InsertCallback(float atTime, TweenCallback fn) {
    if (TweenSlot* s = SeqSetup(_index, _generation)) {
        SequenceEntry e;
        // A callback is an entry of zero length with no child. One set past the end stretches the
        // timeline: at 2 seconds in a 1 second sequence, the duration becomes 2.
        e.at = e.end = std::max(0.f, atTime);
        e.fn = std::move(fn);
        s->duration = std::max(s->duration, e.at);
        auto pos = std::upper_bound(s->entries.begin(), s->entries.end(), e.at,
                                    [](float x, const SequenceEntry& q) { return x < q.at; });
        s->entries.insert(pos, std::move(e));
    }
    return *this;
}

// --- Tweens ------------------------------------------------------------------------

Tween Tweens::MakeTransform(int prop, int type, Transform* t, const float* end, float duration) {
    if (!t) {
        Log::Warn("TWEEN: transform tween with no transform");
        return {};
    }
    TweenSlot& s = MakeRunner().Create(TweenProp(prop), TweenValue(type), t);
    for (int i = 0; i < s.comps; ++i) s.endV[i] = end[i];
    s.duration = std::max(0.f, duration);
    return Tween(s.index, s.generation);
}

Tween Tweens::Move(Transform* t, Vec2 end, float d) {
    const float v[2] = {end.x, end.y};
    return MakeTransform(int(TweenProp::Position), int(TweenValue::Vec2), t, v, d);
}
Tween Tweens::MoveX(Transform* t, float end, float d) { return MakeTransform(int(TweenProp::PositionX), int(TweenValue::Float), t, &end, d); }
Tween Tweens::MoveY(Transform* t, float end, float d) { return MakeTransform(int(TweenProp::PositionY), int(TweenValue::Float), t, &end, d); }
Tween Tweens::LocalMove(Transform* t, Vec2 end, float d) {
    const float v[2] = {end.x, end.y};
    return MakeTransform(int(TweenProp::LocalPosition), int(TweenValue::Vec2), t, v, d);
}
Tween Tweens::LocalMoveX(Transform* t, float end, float d) { return MakeTransform(int(TweenProp::LocalX), int(TweenValue::Float), t, &end, d); }
Tween Tweens::LocalMoveY(Transform* t, float end, float d) { return MakeTransform(int(TweenProp::LocalY), int(TweenValue::Float), t, &end, d); }
Tween Tweens::Scale(Transform* t, Vec3 end, float d) {
    const float v[3] = {end.x, end.y, end.z};
    return MakeTransform(int(TweenProp::Scale), int(TweenValue::Vec3), t, v, d);
}
Tween Tweens::Scale(Transform* t, float end, float d) { return Scale(t, Vec3{end, end, end}, d); }
Tween Tweens::Rotate(Transform* t, float end, float d) { return MakeTransform(int(TweenProp::Rotation), int(TweenValue::Float), t, &end, d); }

Tween Tweens::ShakePosition(Transform* t, float d, Vec2 strength, int vibrato, float randomness, bool fadeOut) {
    const float v[2] = {strength.x, strength.y};
    Tween tw = MakeTransform(int(TweenProp::ShakePosition), int(TweenValue::Vec2), t, v, d);
    if (TweenSlot* s = Lookup(tw._index, tw._generation)) {
        // At least one shake, and a direction change within 0 to 180 degrees, whatever the caller
        // passes. The seed is drawn once here and stored with the tween.
        s->vibrato = std::max(1, vibrato);
        s->randomness = std::clamp(randomness, 0.f, 180.f);
        s->fadeOut = fadeOut;
        s->seed = uint32_t(Random::Engine()());
    }
    return tw;
}

Tween Tweens::ShakeRotation(Transform* t, float d, float strength, int vibrato, float randomness, bool fadeOut) {
    const float v[2] = {strength, strength};
    Tween tw = MakeTransform(int(TweenProp::ShakeRotation), int(TweenValue::Float), t, v, d);
    if (TweenSlot* s = Lookup(tw._index, tw._generation)) {
        // Set by hand because MakeTransform copies only as many values as the slot has components,
        // and this tween is a single float.
        s->endV[1] = strength;
        s->vibrato = std::max(1, vibrato);
        s->randomness = std::clamp(randomness, 0.f, 180.f);
        s->fadeOut = fadeOut;
        s->seed = uint32_t(Random::Engine()());
    }
    return tw;
}

namespace {
// Maps a C++ type to its slot tag. The general template has no body, so a type without a
// specialisation cannot be used.
template <class T> constexpr TweenValue ValueOf();
template <> constexpr TweenValue ValueOf<float>() { return TweenValue::Float; }
template <> constexpr TweenValue ValueOf<Vec2>() { return TweenValue::Vec2; }
template <> constexpr TweenValue ValueOf<Vec3>() { return TweenValue::Vec3; }
template <> constexpr TweenValue ValueOf<Color>() { return TweenValue::Color; }

// Overload resolution on the end value's type picks the getter and setter pair to fill, and the
// end value is spread over endV.
void Bind(TweenSlot& s, std::function<float()> g, std::function<void(float)> f, float e) {
    s.getF = std::move(g); s.setF = std::move(f); s.endV[0] = e;
}
void Bind(TweenSlot& s, std::function<Vec2()> g, std::function<void(Vec2)> f, Vec2 e) {
    s.getV2 = std::move(g); s.setV2 = std::move(f); s.endV[0] = e.x; s.endV[1] = e.y;
}
void Bind(TweenSlot& s, std::function<Vec3()> g, std::function<void(Vec3)> f, Vec3 e) {
    s.getV3 = std::move(g); s.setV3 = std::move(f); s.endV[0] = e.x; s.endV[1] = e.y; s.endV[2] = e.z;
}
void Bind(TweenSlot& s, std::function<Color()> g, std::function<void(Color)> f, Color e) {
    s.getC = std::move(g); s.setC = std::move(f);
    s.endV[0] = e.r; s.endV[1] = e.g; s.endV[2] = e.b; s.endV[3] = e.a;
}
}  // namespace

template <class T>
Tween Tweens::To(Object* target, std::type_identity_t<std::function<T()>> getter,
                 std::type_identity_t<std::function<void(T)>> setter, T end, float duration) {
    // Calling an empty std::function throws, so both are checked before a slot is created.
    if (!getter || !setter) {
        Log::Warn("TWEEN: To needs a getter and a setter");
        return {};
    }
    TweenSlot& s = MakeRunner().Create(TweenProp::Custom, ValueOf<T>(), target);
    Bind(s, std::move(getter), std::move(setter), end);
    s.duration = std::max(0.f, duration);
    return Tween(s.index, s.generation);
}
// The body of To is only in this source file, so these four instantiations are what callers link
// against. Another value type needs a ValueOf, a Bind and a line here.
template Tween Tweens::To<float>(Object*, std::function<float()>, std::function<void(float)>, float, float);
template Tween Tweens::To<Vec2>(Object*, std::function<Vec2()>, std::function<void(Vec2)>, Vec2, float);
template Tween Tweens::To<Vec3>(Object*, std::function<Vec3()>, std::function<void(Vec3)>, Vec3, float);
template Tween Tweens::To<Color>(Object*, std::function<Color()>, std::function<void(Color)>, Color, float);

Sequence Tweens::NewSequence(Object* target) {
    TweenSlot& s = MakeRunner().Create(TweenProp::Sequence, TweenValue::Float, target);
    return Sequence(s.index, s.generation);
}

Tween Tweens::DelayedCall(Object* target, float delay, TweenCallback fn) {
    Sequence s = NewSequence(target);
    // InsertCallback also stretches the empty sequence to the delay, so the sequence lasts exactly
    // until fn is due. A negative delay counts as 0.
    s.InsertCallback(delay, std::move(fn));
    // Returning it as a Tween loses nothing, as Sequence adds no data to the handle.
    return s;
}

int Tweens::Kill(Object* target, bool complete) {
    // Asks for an existing runner only; without one there is nothing to kill or count, so the
    // answer is 0.
    TweenRunner* r = Runner();
    return r ? r->KillTarget(target, complete) : 0;
}

int Tweens::KillAll() {
    TweenRunner* r = Runner();
    return r ? r->KillAll() : 0;
}

int Tweens::ActiveCount() {
    TweenRunner* r = Runner();
    return r ? r->ActiveCount() : 0;
}

}  // namespace engine
