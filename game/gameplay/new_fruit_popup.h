#pragma once
// Announces a newly reached big fruit. Time stands still while it is open; levels
// reached while it shows wait in its queue and are announced one after another.
#include <deque>
#include <functional>

#include "engine/render/particle_system.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "game/ui/in_game_popup_base.h"

class NewFruitPopup : public InGamePopupBase {
public:
    // Set in the scene.
    engine::ObjectRef<engine::Button> confirmButton;
    engine::ObjectRef<engine::ParticleSystem> fx;
    engine::ObjectRef<engine::Image> iconImage;
    engine::ObjectRef<engine::Image> emotionImage;
    /// Where fx bursts (a spot on the popup's canvas).
    engine::ObjectRef<engine::Transform> fxSpot;

    /// Levels waiting to be announced, oldest first.
    std::deque<int32_t> showQueue;

    void Awake() override;
    void OnDestroy() override;
    /// Shows the fruit of level with its resting face; onConfirmClick runs on confirm.
    void Setup(int32_t level, std::function<void()> onConfirmClick);
    void OnShow() override;
    void OnClose() override;
    bool IsShowing() const { return _isShowing; }
    /// The back key confirms.
    int32_t Level() const { return _level; }

private:
    /// The end of the game closes an open announcement for good; the queue keeps its
    /// levels for the next close.
    void CloseForEndGame();
    void Confirm();
    void Unsubscribe();
    std::function<void()> _onConfirmButtonClick;
    bool _isShowing = false;
    bool _subscribed = false;
    int32_t _level = 0;
};
