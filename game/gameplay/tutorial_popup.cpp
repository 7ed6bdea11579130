/*
 * Runs the hint's entrance and exit as tweens on unscaled time. InternalAwake records where the
 * content and the hand rest; OnShow puts the content back there, fades the touch lock and starts
 * the endless hand sweep; OnClose slides and fades the content, then lets the base popup close.
 */
#include "game/gameplay/tutorial_popup.h"

#include "engine/ui/rect_transform.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

namespace {
// Rest places are anchored positions: a rect's local position comes from layout.
RectTransform* RectOf(Component* c) { return c ? c->gameObject().GetComponent<RectTransform>() : nullptr; }
RectTransform* RectOf(GameObject* go) { return go ? go->GetComponent<RectTransform>() : nullptr; }
}  // namespace

void TutorialPopup::InternalAwake() {
    if (RectTransform* r = RectOf(contentField.Get())) _contentPosition = r->anchoredPosition();
    if (RectTransform* r = RectOf(hand.Get())) _handPosition = r->anchoredPosition();
}

void TutorialPopup::OnShow() {
    // A close still in progress is stopped first, as its completion would close the popup that is
    // just being shown.
    _closeSeq.Kill();
    PopupBase::OnShow();  // the first show captures the rest places
    if (CanvasGroup* content = contentField.Get()) {
        // Undoes the last OnClose, which left the content faded out and moved down from its rest
        // place.
        content->alpha = 1;
        if (RectTransform* r = RectOf(content)) r->SetAnchoredPosition(_contentPosition);
    }
    if (Image* lock = lockAction.Get()) {
        lock->gameObject().SetActive(true);
        const float startAlpha = lock->color.a;
        _lockTween.Kill();
        _lockTween = ui_tweens::FadeImage(lock, 0.f, lockActionTime)
                         .SetUpdate(true)
                         .OnComplete([lock, startAlpha] {
                             lock->gameObject().SetActive(false);
                             // The fade ended at 0, so the starting alpha is put back once the
                             // image is hidden; the next show then fades from the same value.
                             lock->color.a = startAlpha;
                         });
    }
    if (GameObject* h = hand.Get(); h && RectOf(h)) {
        h->SetActive(true);
        // Drag to one side and back, as the player will.
        RectTransform* r = RectOf(h);
        const Vec2 rest = _handPosition;
        // With rest.x = 0 and handSweep = 260 the hand starts at -260, glides to 260 in 1.1 s, and
        // the yoyo brings it back.
        r->SetAnchoredPosition({rest.x - handSweep, rest.y});
        _handTween.Kill();
        _handTween = Tweens::To<float>(
                         r, [r] { return r->anchoredPosition().x; },
                         [r, rest](float x) { r->SetAnchoredPosition({x, rest.y}); }, rest.x + handSweep, 1.1f)
                         .SetEase(Ease::InOutSine)
                         .SetLoops(-1, LoopType::Yoyo)
                         .SetUpdate(true);
    }
    IsShowing = true;
}

void TutorialPopup::OnClose() {
    _closeSeq.Kill();
    CanvasGroup* content = contentField.Get();
    // Without content there is nothing to animate, so the popup closes at once.
    if (!content) {
        _handTween.Kill();
        PopupBase::OnClose();
        IsShowing = false;
        return;
    }
    _closeSeq = Tweens::NewSequence(this);
    _closeSeq.Insert(0, Tweens::LocalMoveY(&content->transform(), -500, 0.75f).SetRelative());
    // The popup closes when this fade ends at 0.25 s, not when the 0.75 s slide would; IsShowing
    // stays true until then.
    _closeSeq.Insert(0, ui_tweens::FadeGroup(content, 0.f, 0.25f)
                            .OnComplete([this] {
                                _handTween.Kill();
                                PopupBase::OnClose();
                                IsShowing = false;
                            }));
    _closeSeq.SetUpdate(true);
}

void TutorialPopup::HideHand() {
    // The sweep loops forever, so it is killed before the hand is hidden.
    _handTween.Kill();
    if (GameObject* h = hand.Get()) h->SetActive(false);
}
