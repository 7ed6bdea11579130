#pragma once
// The base of every popup. Popups sit inactive in their scene until the screen that
// owns them calls OnShow; each popup opened later draws above every one opened
// earlier, whatever their order in the scene, through one counter per application.
#include <string>

#include "engine/core/core.h"
#include "engine/ui/button.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"

/// The popups' sorting counter of one application. It only grows: the popup opened
/// last draws above every one opened before it.
class PopupSortingCounter final : public engine::Subsystem {
public:
    explicit PopupSortingCounter(engine::Application& app) : Subsystem(app) {}
    int value = 0;
};

/// Has every popup of scene that is hidden now made ready ahead in spare frame time
/// (fixed texts' glyphs, art at its drawn size), so a first show costs no more than a
/// later one. Call once the scene is built.
void PreparePopupsAhead(engine::Scene& scene);

class PopupBase : public engine::Behaviour {
public:
    /// Unscaled seconds after a show in which the popup's buttons take no tap: a tap
    /// meant for what was there before (the previous popup's button) lands on nothing.
    static constexpr float kTapHoldTime = 0.3f;

    /// Raised when the popup is shown (at the start of any show animation).
    engine::Event<> onShowedAction;
    /// Raised once the popup has closed (after any close animation).
    engine::Event<> onClosedAction;

    /// The popup still holds taps back after its show.
    bool HoldsTaps() const;

    /// Extra sorting steps the popup's contents use above its own canvas.
    virtual int EffectSortingOrders() { return 0; }
    virtual void OnShow();
    virtual void OnClose();
    /// An open popup is drawn (and touched) above every popup opened so far, as if it
    /// had opened now, without being shown again. Closed: nothing happens.
    void BringToFront();
    /// The button the back key stands for: the popup's own close or cancel. The key
    /// takes the same path as a tap on it (sound, checks, callbacks), and does nothing
    /// while that button is hidden or not tappable.
    engine::ObjectRef<engine::Button> backButton;
    /// The back key (Esc, Android back) with this popup on top: presses backButton.
    /// Only a popup with no such button (closed by a countdown) overrides this.
    virtual void OnBackKey();
    /// false for a hint that leaves the screen usable (the tutorial): the back key
    /// passes it by.
    virtual bool TakesBackKey() const { return true; }

    /// The popup's own canvas; the object's own canvas is taken on first show if unset.
    void SetCanvas(engine::Canvas* c) { canvas = c; }
    engine::Canvas* GetCanvas() const { return canvas.Get(); }
    /// The counter's value now (the order the last opened popup got, plus its extras).
    int CurrentSortingOrder() const { return Counter().value; }

protected:
    /// 0 overlay, 1 screen space through the main camera, 2 world space.
    virtual int RenderMode() { return 1; }
    virtual std::string LayerName() { return "UIFront"; }
    /// true: the show and close callbacks run once and are dropped.
    virtual bool ClearActionAfterInvoke() { return false; }

    /// Raises action; one-shot callbacks are taken out first, so a callback that
    /// subscribes again (or reopens the popup) is kept for the next time.
    void InvokeAction(engine::Event<>& action);

private:
    /// Takes the next order from the counter for the popup's canvas.
    engine::Canvas* TakeSortingOrder();
    void RefreshNestedLayers();
    void HoldTaps(engine::Canvas* c);
    engine::Tween _tapHold;
    PopupSortingCounter& Counter() const;
    engine::ObjectRef<engine::Canvas> canvas;
};
