#pragma once
// Pieces the daily popups share: a shine sweep, fade helpers for canvas groups and
// images, and the card colours. The card itself is the shared popup shell.
#include <string>

#include "engine/core/core.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/core/ui_build.h"

/// A slow turning burst of light behind something worth having; Play restarts it.
class UIShiny : public engine::Behaviour {
public:
    engine::ObjectRef<engine::Image> rays;
    float degreesPerSecond = 40;
    void Play();
    void Stop();
    bool IsPlaying() const { return _playing; }
    void Update() override;

private:
    bool _playing = false;
};

namespace daily_ui {

UIShiny* AddShiny(engine::Transform* parent, const ui_build::Place& place, engine::Color color);

/// Unscaled fades (ui_tweens' fades, set to run while the game is paused).
engine::Tween FadeGroup(engine::CanvasGroup* group, float to, float duration);
engine::Tween FadeImage(engine::Image* image, float to, float duration);
engine::Tween FadeText(engine::RichText* text, float to, float duration);

/// The shared click and get-item sounds, when the sound service exists.
void PlayClick();
void PlayGetItem();

/// The headline colour of the daily cards, and the body text colour.
engine::Color TitleColor();
engine::Color TextColor();

}  // namespace daily_ui
