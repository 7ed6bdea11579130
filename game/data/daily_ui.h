#pragma once
// Pieces the daily popups share: the popup card built in code, a shine sweep, and a
// fade helper for canvas groups and images.
#include <string>

#include "engine/core/core.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/ui/in_game_popup_base.h"
#include "game/ui/ui_build.h"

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

/// The parts of a popup card: dim, content group, card, title and close button.
struct Shell {
    engine::Canvas* canvas = nullptr;
    engine::GameObject* root = nullptr;
    engine::Image* dim = nullptr;
    engine::CanvasGroup* group = nullptr;
    engine::RectTransform* content = nullptr;
    engine::RichText* title = nullptr;
    engine::Button* closeButton = nullptr;
};

/// An inactive popup canvas with a dimmed screen and a card of the given size. The
/// popup component goes on shell.root; SetCanvas/background/contentCanvasGroup are
/// for the caller to wire (Wire does it).
Shell BuildShell(const std::string& name, engine::Transform* parent, engine::Vec2 cardSize, const std::string& title,
                 engine::Vec2 cardOffset = {0, 0});
void Wire(InGamePopupBase* popup, const Shell& shell);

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
