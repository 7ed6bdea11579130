/*
 * Animates one pooled score label. Setup stores the text and the action that returns it to the
 * pool, OnSpawn plays the sequence, and its completion calls that action.
 */
#include "game/gameplay/score_in_game.h"

#include <string>

#include "engine/core/game_object.h"

using namespace engine;

void ScoreInGame::Setup(int64_t score, std::function<void()> deSpawnAction) {
    if (RichText* text = textTmp.Get()) text->SetText("+" + std::to_string(score));
    _deSpawnAction = std::move(deSpawnAction);
}

void ScoreInGame::OnSpawn() {
    gameObject().SetActive(true);
    // A reused copy may still have a running sequence, which would fight the new one over the same
    // text.
    if (_seq.IsActive()) _seq.Kill();
    RichText* text = textTmp.Get();
    if (!text) return;
    Transform* t = &text->transform();
    // The rise is relative: start from the spot the pool placed us at.
    if (t != &transform()) t->SetLocalPosition({0, 0, t->localPosition().z});
    text->color = Color::White().WithAlpha(0);
    t->SetLocalScale(0.5f);
    auto fade = [text](float alpha, float seconds) {
        return Tweens::To<float>(
            text, [text] { return text->color.a; }, [text](float a) { text->color.a = a; }, alpha, seconds);
    };
    // Fully visible at 0.2 s, fading from 0.6 to 0.7 s, and finished when the shrink ends at 0.75
    // s, plus delayShow.
    _seq = Tweens::NewSequence(this);
    _seq.Insert(0, fade(1, 0.2f))
        .Insert(0, Tweens::Scale(t, 1.5f, 0.4f))
        .Insert(0, Tweens::LocalMoveY(t, 25, 0.65f).SetRelative())
        .Insert(0.6f, fade(0, 0.1f))
        .Insert(0.6f, Tweens::Scale(t, 0.5f, 0.15f));
    _seq.SetDelay(delayShow);
    _seq.OnComplete([this] {
        if (_deSpawnAction) _deSpawnAction();
    });
}

void ScoreInGame::OnDeSpawn() {
    if (!gameObject().IsDestroying()) gameObject().SetActive(false);
}

// Stops the sequence from completing on a disabled object.
void ScoreInGame::OnDisable() { _seq.Kill(); }
