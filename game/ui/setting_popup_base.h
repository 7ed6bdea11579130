#pragma once
// The settings popup: sound, music and (optionally) vibration toggles and an exit
// button, with the standard grow-in show and swell-out close on unscaled time. The
// toggle images follow the settings store's events while the popup is enabled.
#include <memory>

#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "game/ui/popup_base.h"

class SettingPopupBase : public PopupBase {
public:
    // Set in the scene.
    engine::ObjectRef<engine::Image> background;
    engine::ObjectRef<engine::CanvasGroup> contentCanvasGroup;
    engine::ObjectRef<engine::Button> soundButton, musicButton, vibrationButton, exitButton;
    engine::ObjectRef<engine::Image> soundImage, musicImage, vibrationImage;
    std::shared_ptr<engine::Sprite> soundOnSprite, musicOnSprite, vibrationOnSprite;
    std::shared_ptr<engine::Sprite> soundOffSprite, musicOffSprite, vibrationOffSprite;

    void OnShow() override;
    void OnClose() override;
    /// Shown and its show animation done: the content takes taps.
    bool isInteractable() const;
    void ClickSoundButton();
    void ClickMusicButton();
    void ClickVibrationButton();
    virtual void ClickExitButton();

protected:
    void InternalEnable() override;
    void InternalDisable() override;
    /// Wires the buttons and captures the authored look, before any derived Awake.
    void InternalAwake() override;

private:
    void OnSoundChanged(bool isOn);
    void OnMusicChanged(bool isOn);
    void OnVibrationChanged(bool isOn);
    void KillAnimation();

    engine::Color _defaultBackgroundColor;
    float _defaultContentAlpha = 1;
    engine::Vec3 _defaultContentLocalScale{1, 1, 1};
    engine::Tween _backgroundTween, _alphaTween, _scaleTween;
    bool _listening = false;
};

/// The settings popup of a game in progress: also replay and quit.
class PausePopup : public SettingPopupBase {
public:
    engine::ObjectRef<engine::Button> replayButton;
    engine::ObjectRef<engine::Button> quitButton;

    virtual void ClickReplayButton() = 0;
    virtual void ClickQuitButton() = 0;

protected:
    void InternalAwake() override;
};

/// The home screen's settings popup under parent (a canvas transform), built inactive.
SettingPopupBase* CreateSettingPopup(engine::Transform* parent);
