#pragma once
// The popup that closes a game until the end-of-game popups exist: the final score,
// the best, and a button that starts a new game.
#include "engine/core/core.h"
#include "game/ui/in_game_popup_base.h"

namespace engine {
class RichText;
class Button;
}  // namespace engine

class GameOverPanel : public InGamePopupBase {
public:
    engine::ObjectRef<engine::RichText> scoreText;
    engine::ObjectRef<engine::RichText> bestText;
    engine::ObjectRef<engine::Button> replayButton;

    void Awake() override;
    /// Fills in the controller's score and best, then opens.
    void OnShow() override;
};

/// Builds the popup (inactive) on the play scene's canvas.
GameOverPanel* CreateGameOverPanel(engine::Transform* canvas);
