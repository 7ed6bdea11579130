#pragma once
// The settings popup: sound, music and (optional) vibration toggles and an exit
// button, with the standard grow-in show and swell-out close on unscaled time. The
// in-game pause popup extends it with replay and quit.
#include <memory>

#include "engine/render/draw.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/ui/popup_base.h"

class SettingPopupBase : public PopupBase {
public:
    static constexpr float kBackgroundFadeTime = 0.3f;
    static constexpr float kShowTime = 0.35f;
    static constexpr float kCloseTime = 0.3f;

    // Set in the scene.
    engine::ObjectRef<engine::Image> background;
    engine::ObjectRef<engine::CanvasGroup> contentCanvasGroup;
    engine::ObjectRef<engine::Button> soundButton;
    engine::ObjectRef<engine::Button> musicButton;
    engine::ObjectRef<engine::Button> vibrationButton;  // optional
    engine::ObjectRef<engine::Button> exitButton;
    engine::ObjectRef<engine::Image> soundImage;
    engine::ObjectRef<engine::Image> musicImage;
    engine::ObjectRef<engine::Image> vibrationImage;  // optional
    std::shared_ptr<engine::Sprite> soundOnSprite, musicOnSprite, vibrationOnSprite;
    std::shared_ptr<engine::Sprite> soundOffSprite, musicOffSprite, vibrationOffSprite;

    void OnShow() override;
    void OnClose() override;
    void ClickSoundButton();
    void ClickMusicButton();
    void ClickVibrationButton();
    virtual void ClickExitButton();

    /// Shown and its show animation done: the content takes taps.
    bool isInteractable() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

protected:
    engine::Color _defaultBackgroundColor;
    float _defaultContentAlpha = 1;
    engine::Vec3 _defaultContentLocalScale{1, 1, 1};

private:
    void OnSoundChanged(bool isOn);
    void OnMusicChanged(bool isOn);
    void OnVibrationChanged(bool isOn);
    void KillAnimation();
    engine::Tween _backgroundTween, _alphaTween, _scaleTween;
};

/// The home screen's settings popup under parent (a canvas transform), built inactive.
SettingPopupBase* CreateSettingPopup(engine::Transform* parent);
