#include "game/gameplay/tutorial_popup.h"

using namespace engine;

void TutorialPopup::InternalAwake() {
    if (CanvasGroup* content = contentField.Get()) _contentPosition = content->transform().localPosition();
    if (GameObject* h = hand.Get()) _handPosition = h->transform().localPosition();
}

void TutorialPopup::OnShow() {
    _closeSeq.Kill();
    if (CanvasGroup* content = contentField.Get()) {
        content->alpha = 1;
        content->transform().SetLocalPosition(_contentPosition);
    }
    PopupBase::OnShow();
    if (Image* lock = lockAction.Get()) {
        lock->gameObject().SetActive(true);
        const float startAlpha = lock->color.a;
        _lockTween.Kill();
        _lockTween = Tweens::To<float>(
                         lock, [lock] { return lock->color.a; }, [lock](float a) { lock->color.a = a; }, 0.f,
                         lockActionTime)
                         .SetUpdate(true)
                         .OnComplete([lock, startAlpha] {
                             lock->gameObject().SetActive(false);
                             lock->color.a = startAlpha;
                         });
    }
    if (GameObject* h = hand.Get()) {
        h->SetActive(true);
        // Drag to one side and back, as the player will.
        h->transform().SetLocalPosition({_handPosition.x - handSweep, _handPosition.y, _handPosition.z});
        _handTween.Kill();
        _handTween = Tweens::LocalMoveX(&h->transform(), _handPosition.x + handSweep, 1.1f)
                         .SetEase(Ease::InOutSine)
                         .SetLoops(-1, LoopType::Yoyo)
                         .SetUpdate(true);
    }
    IsShowing = true;
}

void TutorialPopup::OnClose() {
    _closeSeq.Kill();
    CanvasGroup* content = contentField.Get();
    if (!content) {
        _handTween.Kill();
        PopupBase::OnClose();
        IsShowing = false;
        return;
    }
    _closeSeq = Tweens::NewSequence(this);
    _closeSeq.Insert(0, Tweens::LocalMoveY(&content->transform(), -500, 0.75f).SetRelative());
    _closeSeq.Insert(0, Tweens::To<float>(
                            content, [content] { return content->alpha; }, [content](float a) { content->alpha = a; },
                            0.f, 0.25f)
                            .OnComplete([this] {
                                _handTween.Kill();
                                PopupBase::OnClose();
                                IsShowing = false;
                            }));
    _closeSeq.SetUpdate(true);
}

void TutorialPopup::HideHand() {
    _handTween.Kill();
    if (GameObject* h = hand.Get()) h->SetActive(false);
}
