/*
 * Plays the flash, extra burst, sound and camera bounce of a big merge. Play starts all of them at
 * once and replaces a flash or bounce still running; the bounce goes through SetOffset, which is
 * also used to bring the camera back to rest.
 */
#include "game/gameplay/big_merge_fx.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "game/data/game_config.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/gameplay/explode_fx.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

void BigMergeFx::Play(Vec3 at, int level) {
    if (!IsBig(level)) return;
    ++_played;

    if (Image* f = flash.Get()) {
        // An older fade left running would fight over the alpha, and its completion would switch
        // the image off during the new flash.
        _flashTween.Kill();
        f->gameObject().SetActive(true);
        f->color.a = flashAlpha;
        ObjectRef<GameObject> go(&f->gameObject());
        _flashTween = ui_tweens::FadeImage(f, 0.f, flashTime).SetUpdate(true).OnComplete([go] {
            if (GameObject* g = go.Get()) g->SetActive(false);
        });
    }

    if (ExplodeFxPool* pool = burstPool.Get())
        if (ExplodeFx* fx = pool->Spawn(at, GameConfig::GetExplodeFxScaleByLevel(level) * burstScale)) fx->SetUnscaleTime();

    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(sound);

    // A damped bounce: down first (the weight landing), then settling back to rest.
    _punchTween.Kill();
    SetOffset(0);
    const float strength = punchStrength;
    _punchTween = Tweens::To<float>(
                      this, [] { return 0.f; },
                      [this, strength](float t) {
                          constexpr float kTwoPi = 6.2831853f;
                          // Two full swings, shrinking to nothing at t = 1. With strength 0.22, t
                          // = 0.125 gives -0.22 * 1 * 0.875, about -0.19.
                          SetOffset(-strength * std::sin(kTwoPi * 2.f * t) * (1.f - t));
                      },
                      1.f, punchTime)
                      .SetEase(Ease::Linear)
                      .SetUpdate(true)
                      .OnKill([this] { SetOffset(0); });
}

void BigMergeFx::SetOffset(float offset) {
    if (Camera* cam = camera.Get()) {
        Vec3 p = cam->transform().localPosition();
        // Placed anew by someone else since our last write (the banner's safe area
        // sets it outright): that place is the rest, without our offset.
        if (_offset != 0 && p.y != _writtenY) _offset = 0;
        // Moves by the difference from the offset already applied, so repeated calls do not add
        // up: from -0.1 to -0.15 shifts y by -0.05.
        p.y += offset - _offset;
        cam->transform().SetLocalPosition(p);
        _writtenY = p.y;
    }
    _offset = offset;
}

void BigMergeFx::OnDisable() {
    _punchTween.Kill();
    SetOffset(0);
}
