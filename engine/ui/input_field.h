#pragma once
// A one-line text field: tap to focus (SDL text input starts), type, Return or a tap
// elsewhere ends the edit. Shows a placeholder while empty and a blinking caret.
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rich_text.h"

namespace engine {

class InputField : public Behaviour,
                   public IPointerClickHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public ITextInputHandler {
public:
    /// The label showing the text (tags are not parsed in it).
    ObjectRef<RichText> textComponent;
    /// Shown while the text is empty.
    ObjectRef<Graphic> placeholder;
    /// In code points; 0 is unlimited.
    int characterLimit = 0;
    bool interactable = true;
    Color caretColor = Color::White();
    float caretWidth = 3;
    float caretBlinkRate = 0.85f;  // blinks per second

    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;

    const std::string& text() const { return _text; }
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    bool isFocused() const { return _focused; }
    void ActivateInputField();
    void DeactivateInputField();

    void OnPointerClick(PointerEventData& e) override;
    void OnSelect() override;
    void OnDeselect() override;
    void OnTextInput(const std::string& utf8) override;
    void OnKey(SDL_Keycode key) override;
    void Start() override;
    void LateUpdate() override;
    void OnDisable() override;

private:
    void Refresh();
    std::string Clamp(std::string s) const;

    std::string _text;
    bool _focused = false;
    float _blink = 0;
    ObjectRef<Image> _caret;
};

}  // namespace engine
