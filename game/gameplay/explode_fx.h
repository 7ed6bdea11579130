#pragma once
// The burst shown where fruits merge or are removed. Lives LifeTime seconds of
// scaled time, then hands itself back to its pool. The pool's template sets `pool`.
#include <vector>

#include "engine/render/particle_system.h"
#include "game/core/pool_base.h"

class ExplodeFxPool;

class ExplodeFx : public PoolableObject {
public:
    static constexpr float LifeTime = 0.4f;

    engine::ObjectRef<engine::ParticleSystem> particle;
    /// Where the effect returns when its life is over; without one it only hides.
    engine::ObjectRef<ExplodeFxPool> pool;

    void OnSpawn() override;
    void OnDeSpawn() override;
    void Update() override;
    /// The effect goes on while time is stopped; its life still runs on scaled time.
    void SetUnscaleTime();

    /// Tints every system of the effect (the fruit's colour, say) until the next spawn.
    void SetTint(engine::Color tint);

    float lifeTimeLeft() const { return _lifeTimeLeft; }
    bool isUnscaled() const { return _setUnscaleTimeFlag; }

private:
    // Particle speeds and emitter radii are authored for scale 1; sizes already follow
    // the transform's scale, speeds and radii are scaled here.
    struct Authored {
        engine::ObjectRef<engine::ParticleSystem> system;
        engine::FloatRange speed;
        float radius = 0;
        float gravity = 0;
        engine::Color color;
    };
    void CaptureAuthored();
    void ApplyScale();

    float _lifeTimeLeft = LifeTime;
    bool _setUnscaleTimeFlag = false;
    bool _captured = false;
    std::vector<Authored> _authored;
};

class ExplodeFxPool : public PoolBase<ExplodeFx> {};
