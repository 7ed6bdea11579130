/*
 * Runs the settings popup and builds the home screen's copy of it. A button click flips a value in
 * SettingSystem, and the pictures follow through the change listeners that OnEnable adds and
 * OnDisable removes; OnShow calls the same handlers to catch up with the stored values. Awake
 * records the authored colour, alpha and scale, and the show and close animations work from those
 * records. CreateSettingPopup therefore fills in the fields while the root is still inactive,
 * before Awake reads them.
 */
#include "game/ui/setting_popup_base.h"

#include "engine/platform/resources.h"
#include "game/core/setting_system.h"
#include "game/ui/shared_audio_manager.h"
#include "game/core/ui_build.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

namespace {
void PlayClick() {
    // Instance creates the audio service when there is none and gives null outside an application,
    // where the click stays silent.
    if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
}
void ShowToggle(Image* image, bool on, const std::shared_ptr<Sprite>& onSprite, const std::shared_ptr<Sprite>& offSprite) {
    // A missing image is skipped, which is what lets a popup go without the vibration row.
    if (image) image->sprite = on ? onSprite : offSprite;
}
}  // namespace

void SettingPopupBase::Awake() {
    ObjectRef<SettingPopupBase> self(this);
    // The listener holds an ObjectRef and checks it at each click instead of keeping a bare this.
    // Calling through the member pointer still dispatches virtually, so a derived popup's
    // ClickExitButton is the one that runs.
    auto wire = [&](ObjectRef<Button>& button, void (SettingPopupBase::*click)()) {
        if (Button* b = button.Get()) b->onClick.Add([self, click] {
            if (SettingPopupBase* me = self.Get()) (me->*click)();
        });
    };
    wire(soundButton, &SettingPopupBase::ClickSoundButton);
    wire(musicButton, &SettingPopupBase::ClickMusicButton);
    wire(vibrationButton, &SettingPopupBase::ClickVibrationButton);
    wire(exitButton, &SettingPopupBase::ClickExitButton);
    // Recorded before any animation has touched the values. Read later, they could be
    // mid-animation ones, such as the alpha of 0.25 that OnShow starts from, and the popup would
    // never return to its authored look.
    if (Image* bg = background.Get()) _defaultBackgroundColor = bg->color;
    if (CanvasGroup* group = contentCanvasGroup.Get()) {
        _defaultContentAlpha = group->alpha;
        _defaultContentLocalScale = group->transform().localScale();
    }
}

void SettingPopupBase::OnEnable() {
    SettingSystem* s = SettingSystem::Instance();
    // The listeners are present only while the popup is enabled, so a setting changed in between
    // goes unnoticed here; OnShow reads the current values to make up for it.
    s->onSoundChanged.Add(this, &SettingPopupBase::OnSoundChanged);
    s->onMusicChanged.Add(this, &SettingPopupBase::OnMusicChanged);
    s->onVibrationChanged.Add(this, &SettingPopupBase::OnVibrationChanged);
}

void SettingPopupBase::OnDisable() {
    // Asks whether the system still exists before calling Instance, since disabling can also
    // happen while things are being torn down.
    if (!SettingSystem::IsNotNull()) return;
    SettingSystem* s = SettingSystem::Instance();
    s->onSoundChanged.Remove(this, &SettingPopupBase::OnSoundChanged);
    s->onMusicChanged.Remove(this, &SettingPopupBase::OnMusicChanged);
    s->onVibrationChanged.Remove(this, &SettingPopupBase::OnVibrationChanged);
}

void SettingPopupBase::OnSoundChanged(bool isOn) { ShowToggle(soundImage.Get(), isOn, soundOnSprite, soundOffSprite); }
void SettingPopupBase::OnMusicChanged(bool isOn) { ShowToggle(musicImage.Get(), isOn, musicOnSprite, musicOffSprite); }
void SettingPopupBase::OnVibrationChanged(bool isOn) {
    ShowToggle(vibrationImage.Get(), isOn, vibrationOnSprite, vibrationOffSprite);
}

// Both OnShow and OnClose call this first, so that an unfinished animation does not go on driving
// the same colour, alpha and scale as the new one.
void SettingPopupBase::KillAnimation() {
    _backgroundTween.Kill();
    _alphaTween.Kill();
    _scaleTween.Kill();
}

void SettingPopupBase::OnShow() {
    PopupBase::OnShow();
    KillAnimation();
    SettingSystem* s = SettingSystem::Instance();
    Image* bg = background.Get();
    CanvasGroup* group = contentCanvasGroup.Get();
    if (bg) bg->color = _defaultBackgroundColor;
    OnSoundChanged(s->Sound() == 1);
    OnMusicChanged(s->Music() == 1);
    if (vibrationImage.Get()) OnVibrationChanged(s->Vibration() == 1);
    if (bg) {
        // The authored colour was put back above, and now just its alpha drops to zero, so the
        // fade runs from clear to the authored alpha: 0 to 0.62 in 0.3 s for the popup built
        // below.
        bg->color.a = 0;
        _backgroundTween = ui_tweens::FadeImage(bg, _defaultBackgroundColor.a, kBackgroundFadeTime).SetEase(Ease::OutQuad).SetUpdate(true);
    }
    if (group) {
        // Content ignores taps until the scale tween completes; isInteractable reports this same
        // flag.
        group->interactable = false;
        group->alpha = 0.25f;
        // With an authored scale of 1, the content grows from 0.25 to 1 in 0.35 s. Setting the
        // start values outright also undoes the swollen, transparent state that a finished close
        // leaves behind.
        group->transform().SetLocalScale(_defaultContentLocalScale * 0.25f);
        // It only grows and fades in meanwhile: one picture.
        group->drawAsOne = true;
        // Given the authored scale, because the current one is still a quarter of it.
        group->restScale = _defaultContentLocalScale.xy();
        _alphaTween = ui_tweens::FadeGroup(group, _defaultContentAlpha, kShowTime).SetUpdate(true);
        ObjectRef<CanvasGroup> ref(group);
        _scaleTween = Tweens::Scale(&group->transform(), _defaultContentLocalScale, kShowTime)
                          .SetUpdate(true)
                          .OnComplete([ref] {
                              if (CanvasGroup* g = ref.Get()) {
                                  g->interactable = true;
                                  g->drawAsOne = false;
                              }
                          });
    }
}

void SettingPopupBase::OnClose() {
    KillAnimation();
    Image* bg = background.Get();
    CanvasGroup* group = contentCanvasGroup.Get();
    // Without a content group there is nothing to wait for, so the base close runs at once.
    // Otherwise it is put off until the scale tween completes.
    if (!group) {
        PopupBase::OnClose();
        return;
    }
    // Refuses further taps on the content while it fades out.
    group->interactable = false;
    if (bg) _backgroundTween = ui_tweens::FadeImage(bg, 0, kCloseTime).SetUpdate(true);
    _alphaTween = ui_tweens::FadeGroup(group, 0, kCloseTime).SetUpdate(true);
    ObjectRef<SettingPopupBase> self(this);
    group->drawAsOne = true;
    group->restScale = _defaultContentLocalScale.xy();
    // Swells past the authored size while fading: a scale of 1 ends at 1.3 with alpha 0 after 0.3
    // s.
    _scaleTween = Tweens::Scale(&group->transform(), _defaultContentLocalScale * 1.3f, kCloseTime)
                      .SetUpdate(true)
                      .OnComplete([self] {
                          SettingPopupBase* me = self.Get();
                          if (!me) return;
                          if (CanvasGroup* g = me->contentCanvasGroup.Get()) g->drawAsOne = false;
                          // The qualified name calls the base version directly. A plain OnClose()
                          // would dispatch back to this class and start the closing animation
                          // again.
                          me->PopupBase::OnClose();
                      });
}

bool SettingPopupBase::isInteractable() const {
    CanvasGroup* group = contentCanvasGroup.Get();
    // False when the popup is inactive, has no content group, or is still animating in or out.
    return gameObject().activeInHierarchy() && group && group->interactable;
}

void SettingPopupBase::ClickSoundButton() {
    PlayClick();
    SettingSystem* s = SettingSystem::Instance();
    // The value 1 means on and anything else counts as off, so 1 turns off and any other value
    // turns on. The picture is not touched here; OnSoundChanged switches it when the change is
    // announced. Music and vibration work the same way.
    s->SetSound(s->Sound() != 1);
}

void SettingPopupBase::ClickMusicButton() {
    PlayClick();
    SettingSystem* s = SettingSystem::Instance();
    s->SetMusic(s->Music() != 1);
}

void SettingPopupBase::ClickVibrationButton() {
    PlayClick();
    SettingSystem* s = SettingSystem::Instance();
    s->SetVibration(s->Vibration() != 1);
}

void SettingPopupBase::ClickExitButton() {
    PlayClick();
    OnClose();
}

// --- the home screen's popup ------------------------------------------------------

SettingPopupBase* CreateSettingPopup(Transform* parent) {
    Canvas* canvas = UI::CreateCanvas("SettingPopup", Canvas::kScreenSpaceCamera, parent);
    GameObject& root = canvas->gameObject();
    root.SetActive(false);  // wired before it wakes; popups sit closed until opened
    // Under another canvas this one is nested, so it needs its own sorting and has to be stretched
    // over its parent; a root canvas gets neither.
    if (!canvas->isRootCanvas()) {
        canvas->SetOverrideSorting(true);
        ui_build::Stretch(&root);
    }
    Transform* t = &root.transform();
    Image* dim = ui_build::Image("Background", t, {}, "", Color(0.04f, 0.03f, 0.09f, 0.62f));
    ui_build::Stretch(&dim->gameObject());
    // Taps beside the card stop at the background instead of reaching the screen behind.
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

    // Added while the root is inactive, so Awake has not run yet. If it ran here, it would find no
    // buttons to wire and no background or group to record.
    auto* popup = root.AddComponent<SettingPopupBase>();
    struct Row { const char* name; const char* label; const char* on; const char* off; float y; };
    // The rows are 190 apart (150, -40, -230) and each plate is 160 high, which leaves a gap of 30
    // between them.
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
        // The button's own image doubles as the toggle picture. It is built with the "on" art, and
        // OnShow corrects it to the stored setting.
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
    // The back key shares the exit button, so both ways out go through ClickExitButton.
    popup->backButton = exit;
    popup->soundOnSprite = Resources::Load<Sprite>(rows[0].on);
    popup->soundOffSprite = Resources::Load<Sprite>(rows[0].off);
    popup->musicOnSprite = Resources::Load<Sprite>(rows[1].on);
    popup->musicOffSprite = Resources::Load<Sprite>(rows[1].off);
    popup->vibrationOnSprite = Resources::Load<Sprite>(rows[2].on);
    popup->vibrationOffSprite = Resources::Load<Sprite>(rows[2].off);
    return popup;
}
