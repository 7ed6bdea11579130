/*
 * Runs one emitter's particles in an array whose first _count slots are live and whose other slots
 * are free for reuse. Update turns frame time into a Simulate step, which ages and moves the live
 * particles, then emits from the steady rate and the bursts through Emit. Render only reads that
 * state and records a quad for each visible particle. Stop merely ends emission, so particles
 * already born fly on until they expire or Clear drops them.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/render/camera.h"

namespace engine {
namespace {
constexpr float kGravity = 9.81f;
}

// Reaches systems at any depth below this one, passing through objects that have none, but not
// this one itself. Callbacks therefore pass withChildren as false; true would walk the lower
// levels again.
template <class F>
void ParticleSystem::ForEachChild(F&& f) const {
    // Walks the hierarchy below without collecting it: IsAlive is asked every frame.
    struct Walk {
        static void Down(const Transform& t, F& fn) {
            for (Transform* child : t.children()) {
                if (auto* ps = child->gameObject().GetComponent<ParticleSystem>()) fn(*ps);
                Down(*child, fn);
            }
        }
    };
    Walk::Down(transform(), f);
}

void ParticleSystem::EnsurePool() {
    // Resized only while empty, so a change of maxParticles never drops live particles.
    const size_t wanted = static_cast<size_t>(std::max(0, maxParticles));
    if (_count == 0 && _particles.size() != wanted) _particles.resize(wanted);
}

void ParticleSystem::Awake() {
    // Seeded from the process generator, so a seeded run replays its effects.
    _rng.seed(static_cast<uint32_t>(Random::Engine()()));
}

void ParticleSystem::OnEnable() {
    if (playOnAwake) Play(false);
}

float ParticleSystem::Pick(FloatRange r) {
    // A fixed or reversed range yields min without advancing _rng.
    if (r.max <= r.min) return r.min;
    return std::uniform_real_distribution<float>(r.min, r.max)(_rng);
}

void ParticleSystem::Play(bool withChildren) {
    // Play on a system that is still emitting changes nothing, so the cycle is not rewound and
    // bursts at 0 do not fire twice.
    if (!(_playing && _emitting)) {
        EnsurePool();
        _playing = true;
        _emitting = true;
        _firstStep = true;
        _time = 0;
        _rateCarry = 0;
    }
    if (withChildren) ForEachChild([](ParticleSystem& ps) { ps.Play(false); });
}

void ParticleSystem::Stop(bool withChildren) {
    _emitting = false;
    if (withChildren) ForEachChild([](ParticleSystem& ps) { ps.Stop(false); });
}

void ParticleSystem::Clear(bool withChildren) {
    // Lowering the count is enough, because Emit rewrites every field of a slot it reuses.
    _count = 0;
    if (withChildren) ForEachChild([](ParticleSystem& ps) { ps.Clear(false); });
}

bool ParticleSystem::IsAlive(bool withChildren) const {
    if (_emitting || _count > 0) return true;
    if (!withChildren) return false;
    bool alive = false;
    ForEachChild([&alive](ParticleSystem& ps) { alive = alive || ps.IsAlive(false); });
    return alive;
}

void ParticleSystem::SetUseUnscaledTime(bool unscaled, bool withChildren) {
    _unscaled = unscaled;
    if (withChildren) ForEachChild([unscaled](ParticleSystem& ps) { ps.SetUseUnscaledTime(unscaled, false); });
}

void ParticleSystem::Emit(int count) {
    EnsurePool();
    const int room = static_cast<int>(_particles.size()) - _count;
    // With 256 slots and 250 live, Emit(10) makes 6; a negative count ends at the check below.
    count = std::min(count, room);
    if (count <= 0) return;
    const Transform& t = transform();
    const Vec2 origin = t.position().xy();
    const float baseAngle = t.rotation() + 90.f;  // the emitter's up
    const float sizeScale = std::fabs(t.lossyScale().x);
    const float spread = std::clamp(spreadAngle, 0.f, 360.f);
    for (int i = 0; i < count; ++i) {
        Particle& p = _particles[static_cast<size_t>(_count++)];
        const float a = (baseAngle + Pick({-spread * 0.5f, spread * 0.5f})) * mathf::kDeg2Rad;
        const Vec2 dir{std::cos(a), std::sin(a)};
        Vec2 offset;
        if (shapeRadius > 0) {
            const float oa = Pick({0, 2 * mathf::kPi});
            // The square root spreads particles evenly over the disc's area: a pick of 0.25 gives
            // half the radius, which encloses a quarter of the area.
            const float r = shapeRadius * std::sqrt(Pick({0, 1}));
            offset = {std::cos(oa) * r, std::sin(oa) * r};
        }
        p.position = origin + offset;
        p.velocity = dir * Pick(startSpeed);
        p.age = 0;
        // The floor keeps Render's age / lifetime from dividing by zero.
        p.lifetime = std::max(1e-4f, Pick(startLifetime));
        p.size = Pick(startSize) * sizeScale;
        p.rotation = Pick(startRotation);
        p.spin = Pick(angularVelocity);
    }
}

// The start is normally excluded, so a burst at 0.1 fires in the step 0 to 0.1 and not again in
// 0.1 to 0.2. Only a cycle's first step includes it, for bursts at 0.
void ParticleSystem::FireBursts(float from, float to, bool inclusive) {
    for (const ParticleBurst& b : bursts)
        if ((inclusive ? b.time >= from : b.time > from) && b.time <= to) Emit(b.count);
}

void ParticleSystem::Update() { Simulate((_unscaled ? Time::unscaledDeltaTime() : Time::deltaTime()) * simulationSpeed); }

void ParticleSystem::Simulate(float dt) {
    if (dt <= 0) return;
    // Age first, so particles born this step live their full lifetime.
    const float fall = kGravity * gravityModifier * dt;
    for (int i = 0; i < _count;) {
        Particle& p = _particles[static_cast<size_t>(i)];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The last live particle fills the gap, and i stays put so that the moved one is aged
            // in this step too. Pool order is not kept.
            p = _particles[static_cast<size_t>(--_count)];
            continue;
        }
        p.velocity.y -= fall;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
        ++i;
    }
    if (!_emitting) return;
    const float from = _time;
    _time += dt;
    const float cycle = std::max(1e-3f, duration);
    const bool inclusive = _firstStep;
    _firstStep = false;
    // Fractions carry over: at 10 a second and dt 0.25, the first step has 2.5, emits 2 and keeps
    // 0.5; the next has 3 and emits 3.
    _rateCarry += rateOverTime * dt;
    const int n = static_cast<int>(_rateCarry);
    _rateCarry -= static_cast<float>(n);
    Emit(n);
    if (_time < cycle) {
        FireBursts(from, _time, inclusive);
        return;
    }
    FireBursts(from, cycle, inclusive);
    if (!looping) {
        _emitting = false;
        _playing = false;
        return;
    }
    // Later cycles start over at 0, bursts at 0 included.
    while (_time >= cycle) {
        // With a cycle of 1, a step from 0.9 to 1.2 has fired (0.9, 1] above and now fires [0,
        // 0.2]. A step spanning several cycles fires each one's bursts in turn.
        _time -= cycle;
        FireBursts(0, std::min(_time, cycle), true);
    }
}

void ParticleSystem::Render(DrawList& list, const Camera& camera) {
    if (_count == 0) return;
    const float ppu = 1.f / camera.UnitsPerPixel();
    for (int i = 0; i < _count; ++i) {
        const Particle& p = _particles[static_cast<size_t>(i)];
        const float life = mathf::Clamp01(p.age / p.lifetime);
        const float size = p.size * mathf::Lerp(sizeOverLifeStart, sizeOverLifeEnd, life);
        const Color color = startColor * Color::Lerp(colorOverLifeStart, colorOverLifeEnd, life);
        if (size <= 0 || color.a <= 0) continue;
        Vec2 uv0{0, 0}, uv1{1, 1};
        const Texture* tex = sprite ? sprite->TextureFor({size * ppu, size * ppu}, uv0, uv1) : Texture::White().get();
        const float h = size * 0.5f;
        const float a = p.rotation * mathf::kDeg2Rad;
        const Vec2 ax{std::cos(a) * h, std::sin(a) * h}, ay{-ax.y, ax.x};
        const Vec2 corners[4] = {camera.WorldToScreenPoint(p.position - ax + ay),
                                 camera.WorldToScreenPoint(p.position + ax + ay),
                                 camera.WorldToScreenPoint(p.position + ax - ay),
                                 camera.WorldToScreenPoint(p.position - ax - ay)};
        list.AddQuad(tex, corners, uv0, uv1, color);
    }
}

}  // namespace engine
