#pragma once
// A small particle effect: bursts and a steady rate, each particle flying from the
// emitter in world space under gravity, its size and colour eased from start to end
// over its life. Particles live in a fixed pool (no allocation while playing).
// Play/Stop/Clear/IsAlive and the time switch reach child systems when asked.
#include <memory>
#include <random>
#include <vector>

#include "engine/render/renderer.h"

namespace engine {

/// A value picked uniformly in [min, max] per particle.
struct FloatRange {
    float min = 1, max = 1;
    constexpr FloatRange() = default;
    constexpr FloatRange(float v) : min(v), max(v) {}
    constexpr FloatRange(float lo, float hi) : min(lo), max(hi) {}
};

struct ParticleBurst {
    float time = 0;  // seconds after Play
    int count = 10;
};

class ParticleSystem : public Renderer {
public:
    // Emission.
    float duration = 1;  // seconds of one emission cycle
    bool looping = false;
    bool playOnAwake = true;
    float rateOverTime = 0;  // particles a second while emitting
    std::vector<ParticleBurst> bursts;
    int maxParticles = 256;  // pool size; takes effect when no particle is alive

    // Each particle at birth.
    FloatRange startLifetime{1};
    FloatRange startSpeed{5};
    FloatRange startSize{0.2f};
    FloatRange startRotation{0};  // degrees
    FloatRange angularVelocity{0};  // degrees a second
    Color startColor = Color::White();
    /// Directions within this cone (degrees) around the emitter's up; 360 = any.
    float spreadAngle = 360;
    /// Particles start anywhere within this radius of the emitter.
    float shapeRadius = 0;
    /// Multiplies the standard gravity (9.81 units/s^2, down).
    float gravityModifier = 0;

    // Over each particle's life, start -> end.
    float sizeOverLifeStart = 1, sizeOverLifeEnd = 1;
    Color colorOverLifeStart = Color::White(), colorOverLifeEnd = Color::White();

    float simulationSpeed = 1;
    /// Texture of each particle (a white square when null).
    std::shared_ptr<Sprite> sprite;

    void Play(bool withChildren = true);
    /// Stops emitting; live particles finish their lives.
    void Stop(bool withChildren = true);
    /// Removes every live particle.
    void Clear(bool withChildren = true);
    /// Emitting or holding live particles.
    bool IsAlive(bool withChildren = true) const;
    bool isPlaying() const { return _playing; }
    bool isEmitting() const { return _emitting; }
    int particleCount() const { return _count; }
    /// Spawns count particles now (clamped to the free pool).
    void Emit(int count);

    bool useUnscaledTime() const { return _unscaled; }
    /// Keeps playing while the time scale is 0 when set.
    void SetUseUnscaledTime(bool unscaled, bool withChildren = true);
    /// Advances emission and particles by dt seconds (Update does this each frame).
    void Simulate(float dt);

    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void Render(DrawList& list, const Camera& camera) override;

private:
    struct Particle {
        Vec2 position;
        Vec2 velocity;
        float age = 0;
        float lifetime = 1;
        float size = 1;
        float rotation = 0;
        float spin = 0;
    };
    template <class F>
    void ForEachChild(F&& f) const;
    void EnsurePool();
    void FireBursts(float from, float to, bool inclusive);
    float Pick(FloatRange r);

    std::vector<Particle> _particles;  // capacity maxParticles; [0, _count) live
    int _count = 0;
    bool _playing = false;
    bool _emitting = false;
    bool _firstStep = false;
    bool _unscaled = false;
    float _time = 0;
    float _rateCarry = 0;
    std::mt19937 _rng;
};

}  // namespace engine
