/*
 * Draws a uniform number between 0 and the sum of the weights, from the global generator or a
 * given stream, then walks the running sum to the slice that holds it.
 */
#include "game/core/random_extension.h"

#include "engine/core/random.h"
#include "engine/core/random_stream.h"

namespace {
int Pick(const std::vector<float>& weights, float r) {
    float s = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // With weights {1, 3} and r = 2.5, slice 0 to 1 misses and slice 1 to 4 gives index 1.
        if (s <= r && r <= s + weights[i]) return static_cast<int>(i);
        s += weights[i];
    }
    return 0;
}

float Total(const std::vector<float>& weights) {
    float total = 0;
    for (float w : weights) total += w;
    return total;
}
}  // namespace

int RandomExtension::RandomPercentage(const std::vector<float>& weights) {
    if (weights.size() <= 1) return 0;
    return Pick(weights, engine::Random::Range(0.f, Total(weights)));
}

int RandomExtension::RandomPercentage(const std::vector<float>& weights, engine::RandomStream& stream) {
    if (weights.size() <= 1) return 0;
    return Pick(weights, stream.Range(0.f, Total(weights)));
}
