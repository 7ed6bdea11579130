/*
 * Turns pointer events into a pressed flag and clicks. The flag shows either as a tint set on the
 * target graphic or as a scale the canvas reads while drawing. Clicks go out only if interaction
 * is allowed at that moment.
 */
#include "engine/ui/button.h"

#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"

namespace engine {

bool Button::IsInteractable() const { return interactable && UI::GroupsAllowInteraction(gameObject()); }

float Button::visualScale() const {
    return (_pressed && transition == Transition::Scale && IsInteractable()) ? pressedScale : 1.f;
}

Graphic* Button::Target() const {
    if (Graphic* g = targetGraphic.Get()) return g;
    return GetComponent<Graphic>();
}

// Refreshes the tint at once instead of waiting for the frame's LateUpdate; the press is recorded
// even while interaction is off.
void Button::OnPointerDown(PointerEventData&) { _pressed = true; LateUpdate(); }
void Button::OnPointerUp(PointerEventData&) { _pressed = false; LateUpdate(); }

void Button::OnPointerClick(PointerEventData&) {
    if (!IsInteractable()) return;
    onClick.Raise();
}

bool Button::Press() {
    if (!gameObject().activeInHierarchy() || !isActiveAndEnabled() || !IsInteractable()) return false;
    onClick.Raise();
    return true;
}

void Button::OnDisable() { _pressed = false; }

void Button::LateUpdate() {
    if (transition != Transition::ColorTint) return;
    Graphic* g = Target();
    if (!g) return;
    if (!IsInteractable())
        g->SetTint(disabledColor);
    else
        g->SetTint(_pressed ? pressedColor : normalColor);
}

}  // namespace engine
