#pragma once
// The first game's hint: a hand that drags across the tank over a short text. It
// blocks touches for its first second, loses its hand on the first touch of the
// aiming strip and slides away on the first drop. Time keeps running.
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "game/ui/popup_base.h"

class TutorialPopup : public PopupBase {
public:
    // Set in the scene.
    engine::ObjectRef<engine::GameObject> hand;
    engine::ObjectRef<engine::CanvasGroup> contentField;
    engine::ObjectRef<engine::Image> lockAction;
    float lockActionTime = 1;
    /// How far the hand sweeps each way (canvas units).
    float handSweep = 260;

    bool IsShowing = false;

    void OnShow() override;
    void OnClose() override;
    void HideHand();
    /// A hint, not a question: the back key goes past it (to the pause).
    bool TakesBackKey() const override { return false; }

protected:
    void InternalAwake() override;

private:
    engine::Sequence _closeSeq;
    engine::Tween _handTween;
    engine::Tween _lockTween;
    engine::Vec2 _contentPosition;
    engine::Vec2 _handPosition;
};
