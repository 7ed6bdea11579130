/*
 * Draws one uniform number and walks the running sum of the weights until a slice contains it.
 */
#include "game/core/random_extension.h"

#include "engine/core/random.h"

int RandomExtension::RandomPercentage(const std::vector<float>& weights) {
    if (weights.size() <= 1) return 0;
    float total = 0;
    for (float w : weights) total += w;
    const float r = engine::Random::Range(0.f, total);
    float s = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // With weights {1, 3}, a draw of 2 misses [0, 1] and gives index 1.
        if (s <= r && r <= s + weights[i]) return static_cast<int>(i);
        s += weights[i];
    }
    return 0;
}
