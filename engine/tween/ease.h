#pragma once
// Eases and authored animation curves. An ease maps normalised time 0..1 to progress;
// every ease is exact at both ends (0 -> 0, 1 -> 1); the Back and Elastic ones
// overshoot in between.
#include <cstdint>
#include <vector>

namespace engine {

enum class Ease : uint8_t {
    Linear,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InSine, OutSine, InOutSine,
    InBack, OutBack, InOutBack,
    OutBounce,
    OutElastic,
};

/// Progress of ease at normalised time t (clamped to 0..1).
float EaseValue(Ease ease, float t);

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;   // slope arriving at this key
    float outTangent = 0;  // slope leaving this key
};

/// Piecewise cubic Hermite curve through its keys; flat before the first key and
/// after the last.
class AnimationCurve {
public:
    AnimationCurve() = default;
    AnimationCurve(std::initializer_list<Keyframe> keys);
    /// Keeps the keys sorted by time.
    void AddKey(Keyframe key);
    void AddKey(float time, float value) { AddKey(Keyframe{time, value, 0, 0}); }
    float Evaluate(float time) const;
    const std::vector<Keyframe>& keys() const { return _keys; }
    bool empty() const { return _keys.empty(); }

    /// Straight line from (t0, v0) to (t1, v1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    /// Flat-tangent S curve from (t0, v0) to (t1, v1).
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);

private:
    std::vector<Keyframe> _keys;
};

}  // namespace engine
