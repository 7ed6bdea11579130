/*
 * Runs the home page: Start announces the scene, connects the buttons to their popups, plays the
 * icon's entrance and sets the badges. Wire puts the click sound before each button's action, and
 * the popup actions look up the scene and the popup at the moment of the click. A missing widget
 * is skipped. GameIconAnimation builds the two animations that Start plays by name, one after the
 * other.
 */
#include "game/ui/home_scene.h"

#include "engine/platform/prefs.h"
#include "engine/platform/resources.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/screen_events.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

void HomeScene::Play() {
    if (LoadSceneManager* loader = LoadSceneManager::Instance()) loader->LoadSceneAsync(SceneName::Play, {}, 0.2f);
    if (ScreenEvents* screens = CurrentScreenEvents()) screens->playRequested.Raise();
}

void HomeScene::SetUpBackground(ThemeBackground newBackgroundTheme) {
    const char* name = ThemeName(newBackgroundTheme);
    // A theme without a name leaves the present art untouched.
    if (!name) return;
    const std::string folder = std::string("Sprites/") + name + "/Backgrounds/";
    if (Image* bg = background.Get()) bg->sprite = Resources::Load<Sprite>(folder + "Wall_BG");
    if (Image* p = pattern.Get()) {
        p->gameObject().SetActive(true);
        p->sprite = Resources::Load<Sprite>(folder + "pattern_BG");
    }
    if (Image* f = floor.Get()) f->sprite = Resources::Load<Sprite>(folder + "Floor_BG");
}

// Each call adds one more listener, so wiring the same button twice would run its action twice per
// click.
void HomeScene::Wire(ObjectRef<Button>& button, std::function<void()> action) {
    Button* b = button.Get();
    if (!b) return;
    b->onClick.Add([action = std::move(action)] {
        if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
        action();
    });
}

void HomeScene::Start() {
    // Home never carries the banner (it would cover the navigation bar), however the
    // scene was reached: the ads hear it.
    if (ScreenEvents* screens = CurrentScreenEvents()) screens->homeStarted.Raise();
    ObjectRef<HomeScene> self(this);
    // Takes a pointer to the member rather than the popup itself, so a popup assigned after Start
    // is still found at the click, and with none set the button only makes its sound.
    auto open = [self](ObjectRef<PopupBase> HomeScene::*popup) {
        return [self, popup] {
            if (HomeScene* me = self.Get())
                if (PopupBase* p = (me->*popup).Get()) p->OnShow();
        };
    };
    Wire(playButton, [] { Play(); });
    Wire(changeNameButton, open(&HomeScene::changeUserNamePopup));
    Wire(rewardButton, open(&HomeScene::dailyVideoRewardPopup));
    Wire(dailyButton, open(&HomeScene::dailyPopup));
    Wire(dailyQuestButton, open(&HomeScene::dailyQuestPopup));
    Wire(settingButton, open(&HomeScene::settingPopup));

    if (Animator* icon = iconSkeleton.Get()) {
        icon->transform().SetLocalScale(1.f);
        icon->transform().SetRotation(0);
        icon->Play(kBurst);
        ObjectRef<Animator> ref(icon);
        // Add returns the id only after the handler exists, so the handler shares a pointer that
        // is filled afterwards. An id captured by value would stay 0, and the handler could not
        // remove itself.
        auto sub = std::make_shared<SubscriptionId>(0);
        *sub = icon->onStateComplete.Add([ref, sub](const std::string& state) {
            Animator* a = ref.Get();
            if (!a || state != kBurst) return;
            // Removed at the end of the first burst, so the change to idle happens once.
            a->onStateComplete.Remove(*sub);
            a->Play(kIdle);
        });
    }
    RefreshBadges();
    // The first nickname is asked for by the scene's PopupHomeManager (one of the two
    // may ask, or the popup would open twice).
}

void HomeScene::RefreshBadges() {
    auto set = [](ObjectRef<Image>& badge, const std::function<bool()>& check) {
        // The test for an empty check comes first, because calling an empty std::function throws.
        if (Image* b = badge.Get()) b->gameObject().SetActive(check && check());
    };
    set(dailyNotify, dailyBadgeCheck);
    set(dailyVideoNotify, videoBadgeCheck);
    set(dailyQuestNotify, questBadgeCheck);
}

std::shared_ptr<AnimatorController> GameIconAnimation() {
    // A static local: built and registered at the first call, with the same controller returned
    // afterwards.
    static std::shared_ptr<AnimatorController> controller = [] {
        auto c = std::make_shared<AnimatorController>();
        c->defaultState = HomeScene::kIdle;
        c->AddState(HomeScene::kBurst, 0.7f, false)
            .Key(AnimatedProperty::LocalScale, 0, {0.2f, 0.2f, 1})
            .Key(AnimatedProperty::LocalScale, 0.32f, {1.16f, 1.16f, 1})
            .Key(AnimatedProperty::LocalScale, 0.48f, {0.95f, 0.95f, 1})
            .Key(AnimatedProperty::LocalScale, 0.7f, {1, 1, 1})
            .Key(AnimatedProperty::Rotation, 0, {-14, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.32f, {6, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.55f, {-2, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.7f, {0, 0, 0});
        // The first and last keys are equal, so the loop has no jump. They also match the burst's
        // final pose, scale 1 and rotation 0, so idle takes over without a jump too.
        c->AddState(HomeScene::kIdle, 2.4f, true)
            .Key(AnimatedProperty::LocalScale, 0, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 0.6f, {1.035f, 0.975f, 1})
            .Key(AnimatedProperty::LocalScale, 1.2f, {1, 1, 1})
            .Key(AnimatedProperty::LocalScale, 1.8f, {0.985f, 1.03f, 1})
            .Key(AnimatedProperty::LocalScale, 2.4f, {1, 1, 1})
            .Key(AnimatedProperty::Rotation, 0, {0, 0, 0})
            .Key(AnimatedProperty::Rotation, 0.6f, {-2.5f, 0, 0})
            .Key(AnimatedProperty::Rotation, 1.8f, {2.5f, 0, 0})
            .Key(AnimatedProperty::Rotation, 2.4f, {0, 0, 0});
        AnimatorController::Register("Animations/GameIcon", c);
        return c;
    }();
    return controller;
}
