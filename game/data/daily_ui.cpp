/*
 * Turns and fades the light burst used behind rewards and buttons, and builds the card that the
 * daily popups share. A popup calls BuildShell for the canvas, card, title and close button, adds
 * its own component to the returned root, then passes both to Wire. The fades here run on unscaled
 * time, as does the burst's rotation, so a paused game does not freeze them.
 */
#include "game/data/daily_ui.h"

#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

// The image is switched on first because AddShiny and Stop leave it inactive. Rotation and alpha
// go back to zero, so each start fades in from nothing to 0.85 in 0.3 seconds.
void UIShiny::Play() {
    _playing = true;
    if (Image* r = rays.Get()) {
        r->gameObject().SetActive(true);
        r->transform().SetLocalRotation(0);
        r->color.a = 0;
        daily_ui::FadeImage(r, 0.85f, 0.3f);
    }
}

void UIShiny::Stop() {
    _playing = false;
    if (Image* r = rays.Get()) {
        // Stop can come during the 0.3 second fade-in, so the tween on the image is ended before
        // the image is hidden.
        Tweens::Kill(r);
        r->gameObject().SetActive(false);
    }
}

void UIShiny::Update() {
    if (!_playing) return;
    // At the default 40 degrees a second a full turn takes 9 seconds, whatever the frame rate.
    if (Image* r = rays.Get()) r->transform().SetLocalRotation(r->transform().localRotation() + degreesPerSecond * Time::unscaledDeltaTime());
}

namespace daily_ui {

void PlayClick() {
    // IsNull is asked first so that Instance is not touched when there is no audio service; the
    // click is then simply silent.
    if (!SharedAudioManager::IsNull()) SharedAudioManager::Instance()->PlayClick();
}
void PlayGetItem() {
    if (!SharedAudioManager::IsNull()) SharedAudioManager::Instance()->PlayGetItem();
}

Color TitleColor() { return Color::FromHex("#FF7A45"); }
Color TextColor() { return Color::FromHex("#5A3A28"); }

Shell BuildShell(const std::string& name, Transform* parent, Vec2 cardSize, const std::string& title, Vec2 cardOffset) {
    Shell s;
    const ui_build::PopupFrame f = ui_build::BuildPopupFrame(name, parent, cardSize, cardOffset, Color(0.05f, 0.02f, 0.12f, 0.66f));
    s.canvas = f.canvas;
    s.root = f.root;
    s.dim = f.dim;
    s.group = f.group;
    s.content = f.content;

    // A ribbon for the title across the card's top edge.
    Image* ribbon = ui_build::Image("TitleRibbon", &s.content->transform(), {{0.5f, 1}, {0, 4}, {cardSize.x * 0.72f, 132}},
                                    "Sprites/UI/Ribbon");
    (void)ribbon;
    // Slightly narrower than the ribbon: on a card 960 wide the ribbon takes about 691 and the
    // title 672.
    s.title = ui_build::Text("Title", &s.content->transform(), {{0.5f, 1}, {0, 14}, {cardSize.x * 0.7f, 110}}, title, 76,
                             Color::White());
    s.title->outline = true;
    s.title->outlineColor = Color(0.55f, 0.18f, 0.05f, 0.9f);
    s.title->outlineWidth = 5;
    s.closeButton = ui_build::Button("Close", &s.content->transform(), {{1, 1}, {-36, -36}, {110, 110}}, "Sprites/UI/Close");
    return s;
}

// Leaves closeButton and title alone; a popup that wants its close button to work has to store it
// itself.
void Wire(InGamePopupBase* popup, const Shell& shell) {
    popup->SetCanvas(shell.canvas);
    popup->background = shell.dim;
    popup->contentCanvasGroup = shell.group;
}

UIShiny* AddShiny(Transform* parent, const ui_build::Place& place, Color color) {
    // The component sits on this holder and the picture on a child, so hiding the rays does not
    // deactivate the object that UIShiny runs on.
    RectTransform* holder = ui_build::Rect("Shiny", parent, place);
    Image* rays = ui_build::Image("Rays", &holder->transform(), {{0.5f, 0.5f}, {}, place.size}, "Sprites/UI/Shine", color);
    rays->gameObject().SetActive(false);
    auto* shiny = holder->gameObject().AddComponent<UIShiny>();
    shiny->rays = rays;
    // Being the first sibling puts the burst behind the parent's other children, including those
    // added earlier.
    holder->transform().SetAsFirstSibling();
    return shiny;
}

Tween FadeGroup(CanvasGroup* group, float to, float duration) {
    return ui_tweens::FadeGroup(group, to, duration).SetUpdate(true);
}

Tween FadeImage(engine::Image* image, float to, float duration) {
    return ui_tweens::FadeImage(image, to, duration).SetUpdate(true);
}

Tween FadeText(RichText* text, float to, float duration) {
    // The lambdas keep the raw pointer, so the text has to outlive the tween, or the caller must
    // kill the tween through the returned handle.
    return Tweens::To<float>(
               text, [text] { return text->color.a; }, [text](float v) { text->color.a = v; }, to, duration)
        .SetUpdate(true);
}

}  // namespace daily_ui
