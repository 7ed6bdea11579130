#include "game/ui/setting_popup_base.h"

#include "game/data/setting_system.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

namespace {
// On unscaled time: the popup animates while the game stands still.
Tween FadeImage(Image* img, float from, float to, float duration) {
    img->color.a = from;
    return ui_tweens::FadeImage(img, to, duration).SetUpdate(true);
}
Tween FadeGroup(CanvasGroup* group, float from, float to, float duration) {
    group->alpha = from;
    return ui_tweens::FadeGroup(group, to, duration).SetUpdate(true);
}
void ShowToggle(Image* image, bool on, const std::shared_ptr<Sprite>& onSprite, const std::shared_ptr<Sprite>& offSprite) {
    if (image) image->sprite = on ? onSprite : offSprite;
}
}  // namespace

void SettingPopupBase::InternalAwake() {
    if (Button* b = soundButton.Get()) b->onClick.Add(this, &SettingPopupBase::ClickSoundButton);
    if (Button* b = musicButton.Get()) b->onClick.Add(this, &SettingPopupBase::ClickMusicButton);
    if (Button* b = vibrationButton.Get()) b->onClick.Add(this, &SettingPopupBase::ClickVibrationButton);
    if (Button* b = exitButton.Get()) b->onClick.Add([this] { ClickExitButton(); });
    if (Image* bg = background.Get()) _defaultBackgroundColor = bg->color;
    if (CanvasGroup* group = contentCanvasGroup.Get()) {
        _defaultContentAlpha = group->alpha;
        _defaultContentLocalScale = group->transform().localScale();
    }
}

void SettingPopupBase::InternalEnable() {
    if (_listening) return;
    SettingSystem* settings = SettingSystem::Instance();
    settings->onSoundChanged.Add(this, &SettingPopupBase::OnSoundChanged);
    settings->onMusicChanged.Add(this, &SettingPopupBase::OnMusicChanged);
    settings->onVibrationChanged.Add(this, &SettingPopupBase::OnVibrationChanged);
    _listening = true;
}

void SettingPopupBase::InternalDisable() {
    if (!_listening) return;
    _listening = false;
    if (!SettingSystem::IsNotNull()) return;
    SettingSystem* settings = SettingSystem::Instance();
    settings->onSoundChanged.Remove(this, &SettingPopupBase::OnSoundChanged);
    settings->onMusicChanged.Remove(this, &SettingPopupBase::OnMusicChanged);
    settings->onVibrationChanged.Remove(this, &SettingPopupBase::OnVibrationChanged);
}

void SettingPopupBase::OnSoundChanged(bool isOn) { ShowToggle(soundImage.Get(), isOn, soundOnSprite, soundOffSprite); }
void SettingPopupBase::OnMusicChanged(bool isOn) { ShowToggle(musicImage.Get(), isOn, musicOnSprite, musicOffSprite); }
void SettingPopupBase::OnVibrationChanged(bool isOn) {
    ShowToggle(vibrationImage.Get(), isOn, vibrationOnSprite, vibrationOffSprite);
}

void SettingPopupBase::KillAnimation() {
    _backgroundTween.Kill();
    _alphaTween.Kill();
    _scaleTween.Kill();
}

void SettingPopupBase::OnShow() {
    KillAnimation();
    PopupBase::OnShow();
    SettingSystem* settings = SettingSystem::Instance();
    CanvasGroup* group = contentCanvasGroup.Get();
    if (group) {
        group->alpha = _defaultContentAlpha;
        group->transform().SetLocalScale(_defaultContentLocalScale);
    }
    if (Image* bg = background.Get()) bg->color = _defaultBackgroundColor;
    ShowToggle(soundImage.Get(), settings->Sound() == 1, soundOnSprite, soundOffSprite);
    ShowToggle(musicImage.Get(), settings->Music() == 1, musicOnSprite, musicOffSprite);
    ShowToggle(vibrationImage.Get(), settings->Vibration() == 1, vibrationOnSprite, vibrationOffSprite);

    if (Image* bg = background.Get())
        _backgroundTween = FadeImage(bg, 0.f, _defaultBackgroundColor.a, 0.3f).SetEase(Ease::OutQuad);
    if (!group) return;
    group->interactable = false;
    _alphaTween = FadeGroup(group, 0.25f, _defaultContentAlpha, 0.35f);
    group->transform().SetLocalScale(0.25f);
    _scaleTween = Tweens::Scale(&group->transform(), _defaultContentLocalScale, 0.35f).SetUpdate(true).OnComplete([this] {
        if (CanvasGroup* g = contentCanvasGroup.Get()) g->interactable = true;
    });
}

void SettingPopupBase::OnClose() {
    KillAnimation();
    if (Image* bg = background.Get()) _backgroundTween = FadeImage(bg, bg->color.a, 0.f, 0.3f);
    CanvasGroup* group = contentCanvasGroup.Get();
    if (!group) {
        PopupBase::OnClose();
        return;
    }
    // No second answer while it swells out.
    group->interactable = false;
    _alphaTween = FadeGroup(group, group->alpha, 0.f, 0.3f);
    _scaleTween = Tweens::Scale(&group->transform(), 1.3f, 0.3f).SetUpdate(true).OnComplete([this] { PopupBase::OnClose(); });
}

void SettingPopupBase::ClickSoundButton() {
    SharedAudioManager::Instance()->PlayClick();
    SettingSystem* s = SettingSystem::Instance();
    s->SetSound(s->Sound() != 1);
}

void SettingPopupBase::ClickMusicButton() {
    SharedAudioManager::Instance()->PlayClick();
    SettingSystem* s = SettingSystem::Instance();
    s->SetMusic(s->Music() != 1);
}

void SettingPopupBase::ClickVibrationButton() {
    SharedAudioManager::Instance()->PlayClick();
    SettingSystem* s = SettingSystem::Instance();
    s->SetVibration(s->Vibration() != 1);
}

void SettingPopupBase::ClickExitButton() {
    SharedAudioManager::Instance()->PlayClick();
    OnClose();
}

void PausePopup::InternalAwake() {
    SettingPopupBase::InternalAwake();
    if (Button* b = replayButton.Get()) b->onClick.Add([this] { ClickReplayButton(); });
    if (Button* b = quitButton.Get()) b->onClick.Add([this] { ClickQuitButton(); });
}
