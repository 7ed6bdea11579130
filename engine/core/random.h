#pragma once
#include <cstdint>
#include <random>

namespace engine {

/// The current application's seedable generator (the --seed switch sets it). A new
/// application starts from the state seeded before it; outside any application one
/// detached generator serves.
class Random {
public:
    static void InitState(uint64_t seed);
    /// Uniform float in [a, b], both ends included.
    static float Range(float a, float b);
    /// Uniform int in [a, b); returns a when b <= a.
    static int Range(int a, int b);
    /// Uniform float in [0, 1].
    static float Value();
    static std::mt19937_64& Engine();
};

}  // namespace engine
