#include "game/ui/popup_base.h"

#include <vector>

#include "engine/render/camera.h"
#include "engine/ui/ahead.h"
#include "game/ui/refresh_sorting_order.h"

void PreparePopupsAhead(engine::Scene& scene) {
    std::vector<PopupBase*> popups;
    scene.FindObjectsOfType<PopupBase>(popups, true);
    for (PopupBase* p : popups)
        if (!p->gameObject().activeInHierarchy()) engine::UI::PrepareAhead(p->gameObject());
}

void PopupBase::InvokeAction(engine::Event<>& action) {
    if (!ClearActionAfterInvoke()) {
        action.Raise();
        return;
    }
    // Clear comes after the move because a moved-from event need not be empty.
    engine::Event<> once = std::move(action);
    action.Clear();
    once.Raise();
}

PopupSortingCounter& PopupBase::Counter() const {
    return application()->Get<PopupSortingCounter>();
}

engine::Canvas* PopupBase::TakeSortingOrder() {
    int& order = Counter().value;
    ++order;
    if (!canvas) canvas = GetComponent<engine::Canvas>();
    engine::Canvas* c = canvas.Get();
    if (c) {
        c->SetRenderMode(RenderMode());
        c->worldCamera = engine::Camera::main();
        c->SetSortingLayerName(LayerName());
        c->SetSortingOrder(order);
        // A popup placed under a screen's canvas sorts only if it draws on its own.
        if (!c->isRootCanvas() && !c->overrideSorting()) c->SetOverrideSorting(true);
    }
    return c;
}

void PopupBase::RefreshNestedLayers() {
    std::vector<RefreshSortingOrder*> nested;
    gameObject().GetComponentsInChildren<RefreshSortingOrder>(nested);
    for (RefreshSortingOrder* r : nested) r->RefreshRenderersSortingOrder();
}

void PopupBase::HoldTaps(engine::Canvas* c) {
    _tapHold.Kill();
    if (!c) return;
    c->holdsPresses = true;
    engine::ObjectRef<engine::Canvas> held(c);
    auto release = [held] {
        if (engine::Canvas* h = held.Get()) h->holdsPresses = false;
    };
    // Unscaled: popups open over a paused game too. Killed by anyone, the hold ends:
    // a popup never stays deaf.
    _tapHold = engine::Tweens::DelayedCall(this, kTapHoldTime, release).SetUpdate(true).OnKill(release);
}

bool PopupBase::HoldsTaps() const {
    const engine::Canvas* c = canvas.Get();
    return c && c->holdsPresses;
}

void PopupBase::OnShow() {
    engine::Canvas* c = TakeSortingOrder();
    const bool wasActive = gameObject().activeSelf();
    HoldTaps(c);
    gameObject().SetActive(true);
    // Activation re-applies nested layers by itself; an open popup shown again
    // needs them moved to its new order here.
    if (wasActive && c) RefreshNestedLayers();
    InvokeAction(onShowedAction);
    Counter().value += EffectSortingOrders();
}

void PopupBase::BringToFront() {
    if (!gameObject().activeSelf()) return;
    if (TakeSortingOrder()) RefreshNestedLayers();
    Counter().value += EffectSortingOrders();
}

void PopupBase::OnBackKey() {
    if (engine::Button* b = backButton.Get()) {
        b->Press();
        return;
    }
    OnClose();  // a popup with no button of its own to close it
}

void PopupBase::OnClose() {
    // Hidden before the callbacks run, so one that shows the popup again leaves it open.
    gameObject().SetActive(false);
    InvokeAction(onClosedAction);
}
