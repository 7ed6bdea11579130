#pragma once
// A tappable control: onClick fires when a press is released over it, it is
// interactable and no canvas group above forbids interaction.
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

namespace engine {

class Button : public Behaviour, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
public:
    enum class Transition { None, ColorTint, Scale };

    Event<> onClick;
    bool interactable = true;
    Transition transition = Transition::ColorTint;
    /// The graphic tinted by the colour transition; the object's own graphic when null.
    ObjectRef<Graphic> targetGraphic;
    Color normalColor = Color::White();
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    /// Pressed feedback of the Scale transition (drawn only, the Transform is untouched).
    float pressedScale = 0.92f;

    /// Own flag and every canvas group above.
    bool IsInteractable() const;
    bool isPressed() const { return _pressed; }
    /// Draw-time scale of the pressed feedback (1 when idle).
    float visualScale() const;

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    /// Clicks it as a completed tap would, for keys that stand for a button (the back
    /// key): nothing when it is not active or not interactable. True when it clicked.
    bool Press();
    void LateUpdate() override;
    void OnDisable() override;

private:
    Graphic* Target() const;
    bool _pressed = false;
};

}  // namespace engine
