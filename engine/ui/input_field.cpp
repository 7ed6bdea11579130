/*
 * Keeps one line of UTF-8 text in step with its label, placeholder and caret while the field has
 * focus. Focus arrives by click or selection and opens SDL text input; typed text and keys then
 * pass through SetText, which clamps, stores, refreshes and notifies. Return, Escape, deselection
 * and disabling all leave through DeactivateInputField. Start must have built the caret before
 * LateUpdate can show it.
 */
#include "engine/ui/input_field.h"

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"

namespace engine {

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as one.
size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Pops bytes from the end until a lead byte has gone: for C3 A9 it drops A9, goes on, then drops
// C3 and stops. An empty string is left alone.
void PopCodePoint(std::string& s) {
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

}  // namespace

// Line breaks go first so that they don't use up the limit: with a limit of 3, "ab\ncd" becomes
// "abcd", then "abc".
std::string InputField::Clamp(std::string s) const {
    std::erase_if(s, [](char c) { return c == '\n' || c == '\r'; });
    if (characterLimit > 0)
        while (CodePoints(s) > static_cast<size_t>(characterLimit)) PopCodePoint(s);
    return s;
}

void InputField::SetTextWithoutNotify(std::string text) {
    _text = Clamp(std::move(text));
    Refresh();
}

void InputField::SetText(std::string text) {
    std::string clamped = Clamp(std::move(text));
    // Compared after clamping, so typing into a full field raises no event.
    if (clamped == _text) return;
    _text = std::move(clamped);
    Refresh();
    onValueChanged.Raise(_text);
}

void InputField::Refresh() {
    if (RichText* t = textComponent.Get()) {
        t->richText = false;
        t->SetText(_text);
    }
    if (Graphic* p = placeholder.Get()) p->gameObject().SetActive(_text.empty());
}

void InputField::ActivateInputField() {
    if (!interactable || _focused) return;
    // Set before the selection call below, so that an OnSelect arriving from it stops at the guard
    // above.
    _focused = true;
    _blink = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() != &gameObject())
        es->SetSelectedGameObject(&gameObject());
}

void InputField::DeactivateInputField() {
    if (!_focused) return;
    _focused = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject())
        es->SetSelectedGameObject(nullptr);
    // Raised last, when focus is already gone, so a handler may activate the field again.
    onEndEdit.Raise(_text);
}

void InputField::OnPointerClick(PointerEventData&) {
    if (interactable && UI::GroupsAllowInteraction(gameObject())) ActivateInputField();
}

void InputField::OnSelect() {
    if (interactable && UI::GroupsAllowInteraction(gameObject())) ActivateInputField();
}

void InputField::OnDeselect() { DeactivateInputField(); }

void InputField::OnTextInput(const std::string& utf8) {
    if (!_focused) return;
    SetText(_text + utf8);
    _blink = 0;
}

void InputField::OnKey(SDL_Keycode key) {
    if (!_focused) return;
    if (key == SDLK_BACKSPACE && !_text.empty()) {
        std::string t = _text;
        PopCodePoint(t);
        SetText(t);
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE) {
        // Escape ends the edit just as Return does: the typed text stays and onEndEdit is raised.
        DeactivateInputField();
    }
    _blink = 0;
}

void InputField::Start() {
    RichText* t = textComponent.Get();
    if (t && !_caret) {
        GameObject* caret = UI::CreateRect("Caret", &t->transform(), {caretWidth, t->fontSize});
        Image* img = caret->AddComponent<Image>();
        img->raycastTarget = false;
        img->color = caretColor;
        _caret = img;
        caret->SetActive(false);
    }
    Refresh();
}

void InputField::LateUpdate() {
    Image* caret = _caret.Get();
    RichText* t = textComponent.Get();
    if (!caret || !t) return;
    _blink += Time::unscaledDeltaTime();
    // Each blink has two halves, hence the factor 2: at 0.85 the caret toggles about every 0.59 s.
    // Resetting _blink to 0 starts a visible half, and a rate of 0 or less keeps the caret on.
    const bool on = _focused && (caretBlinkRate <= 0 || static_cast<int>(_blink * caretBlinkRate * 2) % 2 == 0);
    if (caret->gameObject().activeSelf() != on) caret->gameObject().SetActive(on);
    if (!on) return;
    const Rect r = t->rectTransform().rect();
    Vec2 end = t->EndOfTextPosition();
    if (_text.empty()) {
        // The remainder by 3 is the alignment's column, giving 0, 0.5 or 1 of the width. The 0.35
        // font size taken off the height is added back below, which leaves the caret at
        // mid-height.
        const float alignX = 0.5f * static_cast<float>(static_cast<int>(t->alignment) % 3);
        end = {r.x + r.width * alignX, r.y + r.height * 0.5f - t->fontSize * 0.35f};
    }
    RectTransform& crt = caret->rectTransform();
    crt.SetSizeDelta({caretWidth, t->fontSize});
    crt.SetAnchoredPosition(Vec2{end.x + caretWidth, end.y + t->fontSize * 0.35f} - r.center());
    caret->color = caretColor;
}

void InputField::OnDisable() { DeactivateInputField(); }

}  // namespace engine
