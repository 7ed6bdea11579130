#pragma once
// The standard popup: a dimmed full-screen background behind a content panel that
// grows in on show and swells out on close. Animations run on unscaled time, so
// popups animate while the game is paused.
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "game/ui/popup_base.h"

class InGamePopupBase : public PopupBase {
public:
    static constexpr float kBackgroundFadeTime = 0.3f;
    static constexpr float kShowTime = 0.35f;
    static constexpr float kCloseTime = 0.3f;
    static constexpr float kShowStartAlpha = 0.25f;
    static constexpr float kShowStartScale = 0.25f;
    static constexpr float kCloseScale = 1.3f;

    /// Opens with the show animation; onShowedAction runs as it starts.
    void OnShow() override;
    /// Closes with the close animation; the popup deactivates and onClosedAction runs
    /// when it ends.
    void OnClose() override;

    // Set in the scene.
    engine::ObjectRef<engine::Image> background;
    engine::ObjectRef<engine::CanvasGroup> contentCanvasGroup;

    // The authored look, captured when the object is created.
    engine::Color DefaultBackgroundColor;
    float DefaultContentAlpha = 1;
    engine::Vec3 DefaultContentLocalScale{1, 1, 1};

protected:
    virtual bool IsAnimateBackground() { return true; }
    /// Captures the defaults when the object is created, before any Awake of a
    /// derived popup, so derived popups never call a base.
    void InternalAwake() override;
    virtual void ResetBeforeOnShowAnim();
    virtual void OnCompleteShow() {}
    virtual void OnCompleteClose() {}

private:
    void KillAnimation();
    void DrawAsOne(engine::CanvasGroup& group, bool on) const;
    engine::Tween _backgroundTween;
    engine::Tween _alphaTween;
    engine::Tween _scaleTween;
};
