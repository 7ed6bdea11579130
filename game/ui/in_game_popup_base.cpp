/*
 * Animates a popup's opening and closing with three tweens: background alpha, content alpha and
 * content scale. Either direction first kills what is running, then starts its own tweens. The
 * scale tween's end finishes the show or the close, so a popup without a content group finishes at
 * once. The look captured in InternalAwake is what each show returns to.
 */
#include "game/ui/in_game_popup_base.h"

using engine::Tween;
using engine::Tweens;

namespace {
// Writes the start value at once instead of leaving it to the tween's first step, so the old alpha
// isn't drawn in between.
Tween FadeImage(engine::Image* img, float from, float to, float duration) {
    img->color.a = from;
    return Tweens::To<float>(
               img, [img] { return img->color.a; }, [img](float a) { img->color.a = a; }, to, duration)
        .SetUpdate(true);
}
Tween FadeGroup(engine::CanvasGroup* group, float from, float to, float duration) {
    group->alpha = from;
    return Tweens::To<float>(
               group, [group] { return group->alpha; }, [group](float a) { group->alpha = a; }, to, duration)
        .SetUpdate(true);
}
}  // namespace

void InGamePopupBase::InternalAwake() {
    if (engine::Image* bg = background.Get()) DefaultBackgroundColor = bg->color;
    if (engine::CanvasGroup* group = contentCanvasGroup.Get()) {
        DefaultContentAlpha = group->alpha;
        DefaultContentLocalScale = group->transform().localScale();
    }
}

// The content only grows or swells and fades while it animates: one picture.
void InGamePopupBase::DrawAsOne(engine::CanvasGroup& group, bool on) const {
    group.drawAsOne = on;
    // The authored scale, not the current one, which changes with every step of the tween.
    group.restScale = DefaultContentLocalScale.xy();
}

// A finished close leaves the content at alpha 0 and scale 1.3, and a killed animation leaves
// drawAsOne on; both are undone here before the next show.
void InGamePopupBase::ResetBeforeOnShowAnim() {
    if (engine::CanvasGroup* group = contentCanvasGroup.Get()) {
        group->drawAsOne = false;
        group->alpha = DefaultContentAlpha;
        group->transform().SetLocalScale(DefaultContentLocalScale);
    }
    if (IsAnimateBackground())
        if (engine::Image* bg = background.Get()) bg->color = DefaultBackgroundColor;
}

// A show during a close (or the reverse) must not let the older animation's end
// deactivate or unlock the popup afterwards.
void InGamePopupBase::KillAnimation() {
    _backgroundTween.Kill();
    _alphaTween.Kill();
    _scaleTween.Kill();
}

void InGamePopupBase::OnShow() {
    KillAnimation();
    PopupBase::OnShow();
    ResetBeforeOnShowAnim();
    engine::CanvasGroup* group = contentCanvasGroup.Get();
    // Locked until the scale tween ends, so buttons can't be pressed while they are still growing.
    if (group) group->interactable = false;
    if (IsAnimateBackground())
        if (engine::Image* bg = background.Get())
            _backgroundTween =
                FadeImage(bg, 0.f, DefaultBackgroundColor.a, kBackgroundFadeTime).SetEase(engine::Ease::OutQuad);
    if (!group) {
        OnCompleteShow();
        return;
    }
    _alphaTween = FadeGroup(group, kShowStartAlpha, DefaultContentAlpha, kShowTime);
    // Must come before the scale tween is made, as that is given only its end value.
    group->transform().SetLocalScale(kShowStartScale);
    DrawAsOne(*group, true);
    _scaleTween = Tweens::Scale(&group->transform(), DefaultContentLocalScale, kShowTime)
                      .SetUpdate(true)
                      .OnComplete([this] {
                          // Unlocked before OnCompleteShow, so an override finds the content ready
                          // for use.
                          if (engine::CanvasGroup* g = contentCanvasGroup.Get()) {
                              g->interactable = true;
                              DrawAsOne(*g, false);
                          }
                          OnCompleteShow();
                      });
}

// The fades start from the current alpha: a close during a show, with the content at 0.6, goes
// from 0.6 to 0 without a jump. A second close during the first restarts the animation, and the
// base close still runs once.
void InGamePopupBase::OnClose() {
    KillAnimation();
    if (IsAnimateBackground())
        if (engine::Image* bg = background.Get())
            _backgroundTween = FadeImage(bg, bg->color.a, 0.f, kCloseTime);
    engine::CanvasGroup* group = contentCanvasGroup.Get();
    if (!group) {
        PopupBase::OnClose();
        OnCompleteClose();
        return;
    }
    _alphaTween = FadeGroup(group, group->alpha, 0.f, kCloseTime);
    DrawAsOne(*group, true);
    _scaleTween = Tweens::Scale(&group->transform(), kCloseScale, kCloseTime).SetUpdate(true).OnComplete([this] {
        if (engine::CanvasGroup* g = contentCanvasGroup.Get()) DrawAsOne(*g, false);
        // The base close waits until here because the popup must stay active while it animates.
        PopupBase::OnClose();
        OnCompleteClose();
    });
}
