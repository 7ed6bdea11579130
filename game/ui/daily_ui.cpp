/*
 * Implements the turning shine and small sound, colour and fade helpers for popups. AddShiny
 * builds the effect with its rays hidden; Play shows the rays and fades them in, Update turns them
 * while _playing is set, and Stop hides them. The turning and the fades use unscaled time, so they
 * go on while the game is paused.
 */
#include "game/ui/daily_ui.h"

#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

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
        // Ends the fade before hiding, or it could go on changing the alpha of hidden rays.
        Tweens::Kill(r);
        r->gameObject().SetActive(false);
    }
}

void UIShiny::Update() {
    if (!_playing) return;
    // At the default 40 degrees per second a full turn takes 9 seconds, at any frame rate.
    if (Image* r = rays.Get()) r->transform().SetLocalRotation(r->transform().localRotation() + degreesPerSecond * Time::unscaledDeltaTime());
}

namespace daily_ui {

void PlayClick() {
    if (!SharedAudioManager::IsNull()) SharedAudioManager::Instance()->PlayClick();
}
void PlayGetItem() {
    if (!SharedAudioManager::IsNull()) SharedAudioManager::Instance()->PlayGetItem();
}

Color TitleColor() { return Color::FromHex("#FF7A45"); }
Color TextColor() { return Color::FromHex("#5A3A28"); }

UIShiny* AddShiny(Transform* parent, const ui_build::Place& place, Color color) {
    RectTransform* holder = ui_build::Rect("Shiny", parent, place);
    Image* rays = ui_build::Image("Rays", &holder->transform(), {{0.5f, 0.5f}, {}, place.size}, "Sprites/UI/Shine", color);
    rays->gameObject().SetActive(false);
    auto* shiny = holder->gameObject().AddComponent<UIShiny>();
    shiny->rays = rays;
    // First among its siblings, so the parent's other content is drawn over the shine.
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
    return Tweens::To<float>(
               text, [text] { return text->color.a; }, [text](float v) { text->color.a = v; }, to, duration)
        .SetUpdate(true);
}

}  // namespace daily_ui
