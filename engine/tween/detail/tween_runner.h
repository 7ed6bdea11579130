#pragma once
// Tween internals: the pooled slot every tween and sequence lives in, and the
// subsystem that ticks them in the tweens phase. Slots sit in a deque (stable
// addresses while callbacks make new tweens) and are reused with their buffers, so
// a warm pool makes tweens without touching the heap.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "engine/core/application.h"
#include "engine/tween/tween.h"

namespace engine::detail {

enum class TweenProp : uint8_t {
    Custom,
    Position, PositionX, PositionY,
    LocalPosition, LocalX, LocalY,
    Scale, Rotation,
    ShakePosition, ShakeRotation,
    Sequence,
};
enum class TweenValue : uint8_t { Float, Vec2, Vec3, Color };

struct SequenceEntry {
    float at = 0;    // start on the sequence's timeline
    float end = 0;   // at + the child's full duration; at for callbacks
    uint32_t child = 0;  // slot index; 0 for a callback
    TweenCallback fn;
};

struct TweenSlot {
    uint32_t index = 0;
    uint32_t generation = 0;
    bool inUse = false;
    uint32_t parent = 0;  // index of the sequence driving this one
    Handle target;
    bool hasTarget = false;
    int createdFrame = 0;

    TweenProp prop = TweenProp::Custom;
    TweenValue type = TweenValue::Float;
    int comps = 1;
    float startV[4] = {}, endV[4] = {}, changeV[4] = {};
    bool captured = false, relative = false;

    Ease ease = Ease::OutQuad;
    bool useCurve = false;
    AnimationCurve curve;
    float duration = 0;  // one loop
    int loops = 1;
    LoopType loopType = LoopType::Restart;
    float delay = 0, delayLeft = 0;
    bool unscaled = false, autoKill = true;

    // Play state.
    bool started = false, completed = false, playing = true;
    bool freshLoop = true;  // a sequence fires callbacks at 0 once per restart
    int loop = 0;
    float local = 0;   // time into the current loop
    float played = 0;  // delay excluded
    // Requests made from callbacks while the tween is being advanced.
    bool busy = false, killRequested = false, killComplete = false;
    bool completeRequested = false, rewindRequested = false;

    TweenCallback onStart, onUpdate, onStepComplete, onComplete, onKill;
    std::function<float()> getF;
    std::function<void(float)> setF;
    std::function<Vec2()> getV2;
    std::function<void(Vec2)> setV2;
    std::function<Vec3()> getV3;
    std::function<void(Vec3)> setV3;
    std::function<Color()> getC;
    std::function<void(Color)> setC;

    // Shakes.
    int vibrato = 10;
    float randomness = 90;
    bool fadeOut = true;
    uint32_t seed = 0;

    // Sequences: entries sorted by start time, ties in insertion order.
    std::vector<SequenceEntry> entries;
    float lastAppendAt = 0;

    float Total() const;
};

class TweenRunner final : public Subsystem {
public:
    explicit TweenRunner(Application& app);
    ~TweenRunner() override;

    TweenSlot& Create(TweenProp prop, TweenValue type, Object* target);
    TweenSlot* Find(uint32_t index, uint32_t generation);
    TweenSlot& At(uint32_t index) { return _slots[index - 1]; }

    void Kill(TweenSlot& s, bool complete);
    void Complete(TweenSlot& s);
    void Rewind(TweenSlot& s);
    /// Reads the current value and fixes start/end (From() does it early).
    void Capture(TweenSlot& s, bool from);
    int KillTarget(Object* target, bool complete);
    int KillAll();
    int ActiveCount() const;

    void OnTweens() override;

private:
    void Advance(TweenSlot& s, float dt);
    void Segment(TweenSlot& s, float a, float b);
    void SeqForward(TweenSlot& s, float a, float b, bool inclusive);
    void SeqBackward(TweenSlot& s, float a, float b, bool callbacks);
    void SetChildTime(TweenSlot& c, float t);
    void Apply(TweenSlot& s, float progress);
    float Progress(const TweenSlot& s, float frac) const;
    bool Fire(TweenSlot& s, const TweenCallback& fn);
    TweenSlot& Root(TweenSlot& s);
    void CompleteNow(TweenSlot& s);
    void RewindNow(TweenSlot& s);
    void Free(TweenSlot& s);
    void ProcessRequests(TweenSlot& s);
    bool TargetAlive(const TweenSlot& s) const;

    std::deque<TweenSlot> _slots;
    std::vector<uint32_t> _free;
    uint32_t _nextGeneration = 1;
};

}  // namespace engine::detail
