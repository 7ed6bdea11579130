#pragma once
#include <cstdint>
#include <random>

namespace engine {

/// One seeded generator for one purpose: what decides a game draws from its own
/// stream, so a draw for looks (particles, faces) never shifts the game's dice.
/// The same draws as Random's, from a generator the owner keeps.
class RandomStream {
public:
    explicit RandomStream(uint64_t seed = 0x5EEDF00DULL) : _engine(seed) {}
    void Seed(uint64_t seed) { _engine.seed(seed); }
    /// Uniform float in [a, b], both ends included.
    float Range(float a, float b) { return a + (b - a) * Value(); }
    /// Uniform int in [a, b); returns a when b <= a.
    int Range(int a, int b);
    /// Uniform float in [0, 1].
    float Value();
    uint64_t Next() { return _engine(); }

private:
    std::mt19937_64 _engine;
};

}  // namespace engine
