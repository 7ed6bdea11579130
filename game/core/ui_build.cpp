/*
 * Builds UI objects in layers: Rect creates and places the object, AddImage and AddText put a
 * component on it, and Image, Text and Button chain these steps. Sprites named by path go through
 * UISprite, whose table decides which art gets nine-slice borders; AddImage then reads those
 * borders to choose the draw type. Button adds tap handling on top and reports each click to the
 * current application's ButtonClicks.
 */
#include "game/core/ui_build.h"

#include <cstring>

#include "engine/platform/resources.h"

using namespace engine;

namespace ui_build {

std::shared_ptr<Sprite> Sliced(const std::string& path, float left, float bottom, float right, float top) {
    auto loaded = Resources::Load<Sprite>(path);
    if (!loaded) return nullptr;
    auto copy = std::make_shared<Sprite>(*loaded);
    // The order is left, bottom, right, top; AddImage depends on it when it adds entries 0 and 2.
    copy->border[0] = left;
    copy->border[1] = bottom;
    copy->border[2] = right;
    copy->border[3] = top;
    return copy;
}

std::shared_ptr<Sprite> Sliced(const std::string& path, float border) { return Sliced(path, border, border, border, border); }

std::shared_ptr<Sprite> UISprite(const std::string& path) {
    // Borders of the panel art (assets/README.md); everything else draws whole.
    struct Entry { const char* path; float l, b, r, t; };
    // The buttons have zero bottom and top borders, so only their left and right ends keep their
    // shape when stretched.
    static constexpr Entry kSliced[] = {
        {"Sprites/UI/Panel", 48, 48, 48, 48},          {"Sprites/UI/Panel_9Slice", 44, 44, 44, 44},
        {"Sprites/UI/Panel_Dim", 44, 44, 44, 44},      {"Sprites/UI/Button_Green", 44, 0, 44, 0},
        {"Sprites/UI/Button_Orange", 44, 0, 44, 0},    {"Sprites/UI/Button_Blue", 44, 0, 44, 0},
        {"Sprites/UI/Button_Grey", 44, 0, 44, 0},      {"Sprites/UI/ProgressBar_BG", 24, 24, 24, 24},
        {"Sprites/UI/ProgressBar_Fill", 24, 24, 24, 24},
    };
    // The match is on the exact path, so new panel art needs its own entry here to be sliced.
    for (const Entry& e : kSliced)
        if (path == e.path) return Sliced(path, e.l, e.b, e.r, e.t);
    return path.empty() ? nullptr : Resources::Load<Sprite>(path);
}

engine::Image* AddImage(GameObject* go, std::shared_ptr<Sprite> sprite, Color color, bool raycast) {
    auto* img = go->AddComponent<engine::Image>();
    img->sprite = std::move(sprite);
    // Only the left and right borders decide: Panel gives 48 + 48 = 96 and is sliced, while a
    // sprite with none, or no sprite at all, is Simple.
    img->type = img->sprite && img->sprite->border[0] + img->sprite->border[2] > 0 ? engine::Image::Type::Sliced
                                                                                   : engine::Image::Type::Simple;
    img->color = color;
    img->raycastTarget = raycast;
    return img;
}

RichText* AddText(GameObject* go, const std::string& text, float size, Color color, TextAnchor alignment) {
    auto* label = go->AddComponent<RichText>();
    label->fontSize = size;
    label->color = color;
    label->alignment = alignment;
    label->raycastTarget = false;
    label->SetText(text);
    return label;
}

// The object must already have a RectTransform, since the result of the lookup is used unchecked.
void Stretch(GameObject* go, Vec2 inset) {
    RectTransform* rt = go->GetComponent<RectTransform>();
    rt->Stretch();
    rt->SetOffsetMin(inset);
    // The max offset is measured from the parent's top right corner, so it is negated to move
    // inwards: an inset of {10, 20} gives {-10, -20}.
    rt->SetOffsetMax(-inset);
}

void Stretch(RectTransform* rect) { Stretch(&rect->gameObject()); }

RectTransform* Rect(const std::string& name, Transform* parent, const Place& place) {
    GameObject* go = UI::CreateRect(name, parent, place.size);
    RectTransform* rect = go->GetComponent<RectTransform>();
    // Both anchors share one point, so the size delta below is the rect's full size whatever the
    // parent measures.
    rect->SetAnchors(place.anchor, place.anchor);
    rect->SetPivot(place.pivot);
    rect->SetSizeDelta(place.size);
    rect->SetAnchoredPosition(place.position);
    return rect;
}

// The engine's Image and Button types are written with their namespace here because the functions
// of the same names hide them.
engine::Image* Image(const std::string& name, Transform* parent, const Place& place, const std::string& spritePath,
                     Color color) {
    return AddImage(&Rect(name, parent, place)->gameObject(), UISprite(spritePath), color);
}

RichText* Text(const std::string& name, Transform* parent, const Place& place, const std::string& text,
               float fontSize, Color color, TextAnchor alignment) {
    return AddText(&Rect(name, parent, place)->gameObject(), text, fontSize, color, alignment);
}

engine::Button* Button(const std::string& name, Transform* parent, const Place& place, const std::string& spritePath,
                       const std::string& labelText, float fontSize) {
    engine::Image* image = Image(name, parent, place, spritePath);
    // Image leaves raycasts off, and without them the button's graphic would not receive taps.
    image->raycastTarget = true;
    auto* button = image->gameObject().AddComponent<engine::Button>();
    button->targetGraphic = image;
    button->transition = engine::Button::Transition::Scale;
    // Added before the button is returned, so it precedes any listener of the caller. The
    // application is looked up at tap time, and with none current the click is not reported.
    button->onClick.Add([] {
        if (Application* app = Application::Current()) app->Get<ButtonClicks>().clicked.Raise();
    });
    if (!labelText.empty()) {
        RichText* label = Text("Label", &image->transform(), {{0.5f, 0.5f}, {0, 4}, place.size}, labelText, fontSize);
        label->outline = true;
        label->outlineColor = Color(0, 0, 0, 0.35f);
    }
    return button;
}

}  // namespace ui_build
