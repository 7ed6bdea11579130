/*
 * Shows a row of fruits over stopped time and swaps the held fruit for the chosen one. StartHandle
 * marks the booster as in use, hides everything and plays a show sequence whose end unlocks the
 * buttons. A tap submits a PickLevel input, ApplyPick checks a level and takes it, and PickFruit
 * starts the hide sequence and replaces the held fruit. The end of the hide sequence restarts time
 * and releases the booster.
 */
#include "game/gameplay/pick_handle.h"

#include "engine/ui/ui.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/spawn_system.h"
#include "game/replay/game_inputs.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

using ui_tweens::FadeGroup;
using ui_tweens::FadeImage;

void PickHandle::Awake() {
    // Remembered here because StartHandle sets the background to transparent and fades back to
    // this value.
    if (backgroundImage) _defaultBgAlpha = backgroundImage->color.a;
    for (size_t i = 0; i < fruitButtons.size(); ++i) {
        if (!fruitButtons[i]) continue;
        fruitButtons[i]->onClick.Add([this, i] {
            if (_isLimitAction) return;
            SharedAudioManager::Instance()->PlayClick();
            // The tap only submits the level and changes nothing itself. Button 0 submits level 1.
            if (GameInputs* inputs = GameInputs::Current())
                inputs->Submit(replay::InputKind::PickLevel, static_cast<int32_t>(i) + 1);
        });
    }
}

void PickHandle::StartHandle() {
    if (GamePlayManager* gm = GamePlayManager::Instance()) gm->SetIsUsingBooster(true);
    _isLimitAction = true;
    // -1 matches no entry, so an EndHandle without a pick enlarges no fruit.
    _selectedIndex = -1;
    gameObject().SetActive(true);

    _showSeq.Kill();
    _showSeq = Tweens::NewSequence(this);
    if (backgroundImage) backgroundImage->color = Color(0, 0, 0, 0);
    if (contentCanvasGroup) {
        contentCanvasGroup->alpha = 0;
        contentCanvasGroup->transform().SetLocalScale(0.f);
    }
    SpawnSystem* spawn = GamePlayManager::IsNotNull() ? GamePlayManager::Instance()->spawnSystem.Get() : nullptr;
    for (size_t i = 0; i < fruitImage.size(); ++i)
        if (fruitImage[i] && spawn) fruitImage[i]->sprite = spawn->FruitSprite(static_cast<int32_t>(i) + 1);
    for (size_t i = 0; i < emotionImage.size(); ++i)
        if (emotionImage[i] && spawn) emotionImage[i]->sprite = spawn->DefaultFace(static_cast<int32_t>(i) + 1);
    for (CanvasGroup* g : fruitCanvasGroups) {
        if (!g) continue;
        g->alpha = 0;
        g->transform().SetLocalScale(0.f);
        g->interactable = false;
    }

    if (backgroundImage) _showSeq.Insert(0, FadeImage(backgroundImage, _defaultBgAlpha, 0.2f));
    if (contentCanvasGroup) {
        _showSeq.Insert(0, FadeGroup(contentCanvasGroup, 1, 0.2f));
        _showSeq.Insert(0, Tweens::Scale(&contentCanvasGroup->transform(), 1.f, 0.3f).SetEase(Ease::OutBack));
    }
    for (size_t i = 0; i < fruitCanvasGroups.size(); ++i) {
        CanvasGroup* g = fruitCanvasGroups[i];
        if (!g) continue;
        // The fruits pop in one after another: the first at 0.25 s, the second at 0.325 s, the
        // fifth at 0.55 s.
        const float at = 0.25f + 0.075f * static_cast<float>(i);
        _showSeq.Insert(at, FadeGroup(g, 1, 0.2f).OnComplete([] {
            if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlayExplodeSound();
        }));
        _showSeq.Insert(at, Tweens::Scale(&g->transform(), 1.f, 0.25f).SetEase(Ease::OutBack));
    }
    // Time is stopped below; on scaled time the sequence would stand still and the buttons would
    // stay locked.
    _showSeq.SetUpdate(true);
    _showSeq.OnComplete([this] {
        _isLimitAction = false;
        for (CanvasGroup* g : fruitCanvasGroups)
            if (g) g->interactable = true;
    });
    Time::SetTimeScale(0);
}

bool PickHandle::ApplyPick(int32_t level) {
    // With 5 buttons, levels 1 to 5 pass while 0 and 6 are refused. A pick is also refused during
    // the show animation or when the overlay is off.
    if (_isLimitAction || !gameObject().activeSelf() || level < 1 || static_cast<size_t>(level) > fruitButtons.size())
        return false;
    _selectedIndex = level - 1;
    PickFruit(level);
    return true;
}

void PickHandle::PickFruit(int32_t level) {
    // Stays set until the next show animation has ended, so no second pick is taken while the
    // overlay fades.
    _isLimitAction = true;
    // This only starts the fade; the held fruit is swapped right after it, while time still
    // stands.
    EndHandle();
    if (GamePlayManager* gm = GamePlayManager::Instance()) gm->ReplaceCurrentObject(level);
}

void PickHandle::EndHandle() {
    _showSeq.Kill();
    _hideSeq.Kill();
    _hideSeq = Tweens::NewSequence(this);
    if (contentCanvasGroup) _hideSeq.Insert(0, FadeGroup(contentCanvasGroup, 0, 0.15f));
    for (size_t i = 0; i < fruitCanvasGroups.size(); ++i) {
        CanvasGroup* g = fruitCanvasGroups[i];
        if (!g) continue;
        // The picked fruit grows to three times its size and fades between 0.2 s and 0.4 s, while
        // the others shrink away within 0.15 s.
        if (static_cast<int32_t>(i) == _selectedIndex) {
            _hideSeq.Insert(0, Tweens::Scale(&g->transform(), 3.f, 0.3f));
            _hideSeq.Insert(0.2f, FadeGroup(g, 0, 0.2f));
        } else {
            _hideSeq.Insert(0, FadeGroup(g, 0, 0.15f));
            _hideSeq.Insert(0, Tweens::Scale(&g->transform(), 0.f, 0.15f));
        }
    }
    if (backgroundImage) _hideSeq.Insert(0.1f, FadeImage(backgroundImage, 0, 0.2f));
    _hideSeq.SetUpdate(true);
    _hideSeq.OnComplete([this] {
        // Time, overlay and booster flag are put back only when the last tween has ended, 0.4 s
        // after a pick, so play does not resume under a visible overlay.
        Time::SetTimeScale(1);
        gameObject().SetActive(false);
        if (GamePlayManager::IsNotNull()) GamePlayManager::Instance()->SetIsUsingBooster(false);
    });
}
