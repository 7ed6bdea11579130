#include "game/ui/setting_popup_base.h"

#include "engine/platform/resources.h"
#include "game/data/setting_system.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_build.h"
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

bool SettingPopupBase::isInteractable() const {
    CanvasGroup* group = contentCanvasGroup.Get();
    return gameObject().activeInHierarchy() && group && group->interactable;
}

// --- the home screen's popup ------------------------------------------------------

SettingPopupBase* CreateSettingPopup(Transform* parent) {
    Canvas* canvas = UI::CreateCanvas("SettingPopup", Canvas::kScreenSpaceCamera, parent);
    GameObject& root = canvas->gameObject();
    root.SetActive(false);  // wired before it wakes; popups sit closed until opened
    if (!canvas->isRootCanvas()) {
        canvas->SetOverrideSorting(true);
        ui_build::Stretch(&root);
    }
    Transform* t = &root.transform();
    Image* dim = ui_build::Image("Background", t, {}, "", Color(0.04f, 0.03f, 0.09f, 0.62f));
    ui_build::Stretch(&dim->gameObject());
    dim->raycastTarget = true;

    RectTransform* content = ui_build::Rect("Content", t, {{0.5f, 0.5f}, {0, 40}, {860, 820}});
    auto* group = content->gameObject().AddComponent<CanvasGroup>();
    Transform* c = &content->transform();
    Image* card = ui_build::Image("Card", c, {}, "Sprites/UI/Panel");
    ui_build::Stretch(&card->gameObject());
    card->raycastTarget = true;
    Image* ribbon = ui_build::Image("Ribbon", c, {{0.5f, 1}, {0, -10}, {620, 140}}, "Sprites/UI/Button_Orange");
    RichText* title = ui_build::Text("Title", &ribbon->transform(), {{0.5f, 0.5f}, {0, 6}, {600, 120}}, "SETTINGS", 70);
    title->outline = true;
    title->outlineColor = Color::FromHex("#B35300");
    title->outlineWidth = 4;

    auto* popup = root.AddComponent<SettingPopupBase>();
    struct Row { const char* name; const char* label; const char* on; const char* off; float y; };
    const Row rows[3] = {{"Sound", "Sound", "Sprites/UI/SoundOn", "Sprites/UI/SoundOff", 150},
                         {"Music", "Music", "Sprites/UI/MusicOn", "Sprites/UI/MusicOff", -40},
                         {"Vibration", "Vibration", "Sprites/UI/VibrationOn", "Sprites/UI/VibrationOff", -230}};
    Button* buttons[3] = {};
    Image* images[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Row& r = rows[i];
        Image* plate = ui_build::Image(std::string(r.name) + "Row", c, {{0.5f, 0.5f}, {0, r.y}, {700, 160}},
                                       "Sprites/UI/Panel_9Slice", Color::FromHex("#F6E7CC"));
        ui_build::Text("Label", &plate->transform(), {{0, 0.5f}, {230, 0}, {380, 100}}, r.label, 60,
                       Color::FromHex("#6B4A2E"), TextAnchor::MiddleLeft);
        buttons[i] = ui_build::Button(std::string(r.name) + "Button", &plate->transform(), {{1, 0.5f}, {-100, 0}, {130, 130}}, r.on);
        images[i] = buttons[i]->GetComponent<Image>();
    }
    Button* exit = ui_build::Button("ExitButton", c, {{1, 1}, {-30, -30}, {120, 120}}, "Sprites/UI/Close");

    popup->SetCanvas(canvas);
    popup->background = dim;
    popup->contentCanvasGroup = group;
    popup->soundButton = buttons[0];
    popup->musicButton = buttons[1];
    popup->vibrationButton = buttons[2];
    popup->soundImage = images[0];
    popup->musicImage = images[1];
    popup->vibrationImage = images[2];
    popup->exitButton = exit;
    popup->soundOnSprite = Resources::Load<Sprite>(rows[0].on);
    popup->soundOffSprite = Resources::Load<Sprite>(rows[0].off);
    popup->musicOnSprite = Resources::Load<Sprite>(rows[1].on);
    popup->musicOffSprite = Resources::Load<Sprite>(rows[1].off);
    popup->vibrationOnSprite = Resources::Load<Sprite>(rows[2].on);
    popup->vibrationOffSprite = Resources::Load<Sprite>(rows[2].off);
    return popup;
}
