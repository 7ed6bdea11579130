/*
 * Covers a button while no rewarded video is available and uncovers it once one is. OnEnable picks
 * the state: with a video ready the overlay goes at once, otherwise it goes up and a routine polls
 * until it can fade out. The routine and the fade are both stopped before a new state is set, so
 * an old fade cannot hide a fresh cover.
 */
#include "game/ads/loading_ads.h"

#include "game/ads/ads_manager.h"
#include "game/ui/daily_ui.h"
#include "game/ui/notify.h"
#include "game/core/ui_build.h"

using namespace engine;

void LoadingAds::Awake() {
    if (Button* b = lockingButton.Get())
        b->onClick.Add([] {
            daily_ui::PlayClick();
            if (Notify* n = Notify::Instance()) n->OnShowToast("Ads are currently unavailable!");
        });
}

void LoadingAds::OnEnable() {
    // RefreshState calls this on an enabled cover too, so a wait may already be running; without
    // the stop, two would poll side by side.
    Routines::Stop(_waitRoutine);
    if (AdsManager::IsVideoRewardAvailable()) {
        _loadingFadeTw.Kill();
        Uncover();
        return;
    }
    Cover();
    _waitRoutine = Routines::Start(this, IEWaitForVideo());
}

void LoadingAds::OnDisable() {
    Routines::Stop(_waitRoutine);
    // The fade's completion captures this, so it must not outlive the enabled cover.
    _loadingFadeTw.Kill();
}

void LoadingAds::RefreshState() {
    // Re-checked on every unlock: a cover that is already enabled looks again.
    if (!gameObject().activeSelf()) gameObject().SetActive(true);
    else OnEnable();
}

// Stays true during the fade, when alpha is say 0.4, although taps already pass through by then.
bool LoadingAds::IsCovering() const {
    const CanvasGroup* g = loadingCanvasGroup.Get();
    return g && g->gameObject().activeInHierarchy() && g->alpha > 0;
}

void LoadingAds::Cover() {
    _loadingFadeTw.Kill();
    if (CanvasGroup* g = loadingCanvasGroup.Get()) {
        g->gameObject().SetActive(true);
        g->alpha = 1;
        g->blocksRaycasts = true;
    }
}

void LoadingAds::Uncover() {
    if (CanvasGroup* g = loadingCanvasGroup.Get()) {
        g->alpha = 0;
        g->gameObject().SetActive(false);
    }
}

// Looks twice a second in real time, so a paused game still notices the video, about half a second
// late at worst.
Routine LoadingAds::IEWaitForVideo() {
    while (!AdsManager::IsVideoRewardAvailable()) co_await WaitForSecondsRealtime(0.5f);
    CanvasGroup* g = loadingCanvasGroup.Get();
    if (!g) co_return;
    g->blocksRaycasts = false;  // the button works as soon as a video is there
    _loadingFadeTw = daily_ui::FadeGroup(g, 0.f, 0.2f).OnComplete([this] { Uncover(); });
}

void LoadingAds::Update() {
    // Turns 240 degrees a second, one round in 1.5 seconds, in unscaled time so it keeps turning
    // while the game is paused.
    if (spinner && spinner->gameObject().activeInHierarchy())
        spinner->SetLocalRotation(spinner->localRotation() - 240.f * Time::unscaledDeltaTime());
}

LoadingAds* CreateLoadingAds(Transform* target) {
    RectTransform* holder = ui_build::Rect("LoadingAds", target, {});
    ui_build::Stretch(holder);
    // Only this child is switched on and off. The holder carries LoadingAds and stays active, as
    // the waiting routine needs.
    RectTransform* overlay = ui_build::Rect("Overlay", &holder->transform(), {});
    ui_build::Stretch(overlay);
    auto* group = overlay->gameObject().AddComponent<CanvasGroup>();
    engine::Image* veil = ui_build::AddImage(&overlay->gameObject(), ui_build::UISprite("Sprites/UI/Panel_Dim"),
                                             Color(1, 1, 1, 1), true);
    (void)veil;
    auto* lock = overlay->gameObject().AddComponent<Button>();
    lock->transition = Button::Transition::None;
    engine::Image* spin = ui_build::Image("Spinner", &overlay->transform(), {{0.5f, 0.5f}, {}, {72, 72}}, "Sprites/UI/Spinner");
    auto* cover = holder->gameObject().AddComponent<LoadingAds>();
    cover->loadingCanvasGroup = group;
    cover->lockingButton = lock;
    cover->spinner = &spin->transform();
    return cover;
}
