/*
 * Builds UI elements in layers: Rect makes a placed rectangle, Image and Text each add their
 * component to one, and Button starts from an Image and uses Text for its label. Images and labels
 * let taps through; Button turns its image's raycast back on. Stretch comes after building and
 * replaces the anchors and size that Place gave.
 */
#include "game/scenes/ui_build.h"

#include "engine/platform/resources.h"

using namespace engine;

namespace ui_build {

RectTransform* Rect(const std::string& name, Transform* parent, const Place& place) {
    GameObject* go = UI::CreateRect(name, parent, place.size);
    RectTransform* rect = go->GetComponent<RectTransform>();
    rect->SetAnchors(place.anchor, place.anchor);
    rect->SetPivot(place.pivot);
    // With both anchors at one point nothing stretches, so the size delta is the whole size.
    rect->SetSizeDelta(place.size);
    rect->SetAnchoredPosition(place.position);
    return rect;
}

engine::Image* Image(const std::string& name, Transform* parent, const Place& place, const std::string& spritePath,
                     Color color) {
    RectTransform* rect = Rect(name, parent, place);
    auto* image = rect->gameObject().AddComponent<engine::Image>();
    if (!spritePath.empty()) image->sprite = Resources::Load<Sprite>(spritePath);
    // The null check covers both an image without a sprite and a sprite that did not load; such an
    // image keeps its default type.
    if (image->sprite && (image->sprite->border[0] > 0 || image->sprite->border[2] > 0))
        image->type = engine::Image::Type::Sliced;
    image->color = color;
    image->raycastTarget = false;
    return image;
}

RichText* Text(const std::string& name, Transform* parent, const Place& place, const std::string& text,
               float fontSize, Color color, TextAnchor alignment) {
    RectTransform* rect = Rect(name, parent, place);
    auto* label = rect->gameObject().AddComponent<RichText>();
    label->fontSize = fontSize;
    label->color = color;
    label->alignment = alignment;
    label->raycastTarget = false;
    label->SetText(text);
    return label;
}

engine::Button* Button(const std::string& name, Transform* parent, const Place& place, const std::string& spritePath,
                       const std::string& labelText, float fontSize) {
    engine::Image* image = Image(name, parent, place, spritePath);
    image->raycastTarget = true;
    auto* button = image->gameObject().AddComponent<engine::Button>();
    button->targetGraphic = image;
    button->transition = engine::Button::Transition::Scale;
    if (!labelText.empty()) {
        // The label is as large as the button and sits 4 units above its centre.
        RichText* label = Text("Label", &image->transform(), {{0.5f, 0.5f}, {0, 4}, place.size}, labelText, fontSize);
        label->outline = true;
        label->outlineColor = Color(0, 0, 0, 0.35f);
    }
    return button;
}

void Stretch(RectTransform* rect) {
    // Anchors on opposite corners with zero offsets make the rect equal to its parent at whatever
    // size the parent has.
    rect->SetAnchors({0, 0}, {1, 1});
    rect->SetOffsetMin({0, 0});
    rect->SetOffsetMax({0, 0});
}

}  // namespace ui_build
