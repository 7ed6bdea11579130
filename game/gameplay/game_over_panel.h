#pragma once
// The panel that closes a game until the end-of-game popups exist: the final score,
// the best, and a button that starts a new game.
#include "engine/core/core.h"
#include "engine/tween/tween.h"

namespace engine {
class RichText;
class Button;
class CanvasGroup;
}  // namespace engine

class GameOverPanel : public engine::Behaviour {
public:
    engine::RichText* scoreText = nullptr;
    engine::RichText* bestText = nullptr;
    engine::Button* replayButton = nullptr;
    engine::CanvasGroup* group = nullptr;
    engine::Transform* card = nullptr;

    void Awake() override;
    void OnEnable() override;

private:
    engine::Sequence _show;
};

/// Builds the panel (inactive) on a canvas.
GameOverPanel* CreateGameOverPanel(engine::Transform* canvas);
