/*
 * Plays a pooled burst, fitted to its transform's scale and optionally tinted, and gives it back
 * when its life is over. The first spawn or tint records the authored values of the particle
 * systems, and later scales and tints are computed from that record, so they do not pile up as the
 * object is reused.
 */
#include "game/gameplay/explode_fx.h"

#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"

using namespace engine;

void ExplodeFx::CaptureAuthored() {
    _captured = true;
    _authored.clear();
    std::vector<ParticleSystem*> systems;
    gameObject().GetComponentsInChildren<ParticleSystem>(systems, true);
    for (ParticleSystem* ps : systems)
        _authored.push_back({ps, ps->startSpeed, ps->shapeRadius, ps->gravityModifier, ps->startColor});
}

void ExplodeFx::ApplyScale() {
    // Read during OnSpawn, so the scale has to be set before that. A speed of 4 at scale 0.5
    // becomes 2; the absolute value keeps a mirrored transform from giving negative speeds.
    const float scale = std::fabs(transform().lossyScale().x);
    for (const Authored& a : _authored) {
        ParticleSystem* ps = a.system.Get();
        if (!ps) continue;
        ps->startSpeed = {a.speed.min * scale, a.speed.max * scale};
        ps->shapeRadius = a.radius * scale;
        // Gravity is an acceleration: scaled with the speeds, the arcs keep their shape.
        ps->gravityModifier = a.gravity * scale;
    }
}

void ExplodeFx::SetTint(Color tint) {
    if (!_captured) CaptureAuthored();
    for (const Authored& a : _authored)
        if (ParticleSystem* ps = a.system.Get()) ps->startColor = a.color * tint;
}

void ExplodeFx::OnSpawn() {
    gameObject().SetActive(true);
    if (!_captured) CaptureAuthored();
    ApplyScale();
    // White leaves the authored colours unchanged, which removes the tint of the previous use.
    SetTint(Color::White());
    if (ParticleSystem* ps = particle.Get()) {
        ps->Clear();
        ps->Play();
    }
    _lifeTimeLeft = LifeTime;
}

void ExplodeFx::OnDeSpawn() { gameObject().SetActive(false); }

void ExplodeFx::Update() {
    _lifeTimeLeft -= Time::deltaTime();
    if (_lifeTimeLeft >= 0) return;
    if (_setUnscaleTimeFlag) {
        // Undone before the return to the pool, or the next burst would also ignore stopped time.
        if (ParticleSystem* ps = particle.Get()) ps->SetUseUnscaledTime(false, true);
        _setUnscaleTimeFlag = false;
    }
    if (ExplodeFxPool* owner = pool.Get()) owner->DeSpawn(this);
    else gameObject().SetActive(false);
}

void ExplodeFx::SetUnscaleTime() {
    if (ParticleSystem* ps = particle.Get()) ps->SetUseUnscaledTime(true, true);
    _setUnscaleTimeFlag = true;
}
