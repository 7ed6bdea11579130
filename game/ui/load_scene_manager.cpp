#include "game/ui/load_scene_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/log.h"
#include "engine/platform/resources.h"
#include "engine/render/backends.h"
#include "engine/render/render_system.h"
#include "engine/render/software_backend.h"
#include "game/core/setting_system.h"
#include "game/core/theme_types.h"
#include "game/core/ui_build.h"
#include "game/ui/screen_events.h"
#include "game/ui/ui_tweens.h"

using namespace engine;

const char* SceneNameToString(SceneName name) {
    switch (name) {
        case SceneName::None: return "None";
        case SceneName::Loading: return "Loading";
        case SceneName::Play: return "Play";
        case SceneName::Home: return "Home";
    }
    return "None";
}

bool TryParseSceneName(std::string_view text, SceneName& out) {
    for (SceneName n : {SceneName::None, SceneName::Loading, SceneName::Play, SceneName::Home})
        if (text == SceneNameToString(n)) {
            out = n;
            return true;
        }
    return false;
}

// --- panel -----------------------------------------------------------------

void LoadScenePopup::Awake() {
    if (RectTransform* fill = progressRectTransform.Get()) _defaultProgressAnchorMax = fill->anchorMax();
}

void LoadScenePopup::LateUpdate() {
    Canvas* canvas = GetComponent<Canvas>();
    Image* bg = background.Get();
    CanvasGroup* c = content.Get();
    if (!canvas || !bg) return;
    const bool fading = bg->color.a < 1.f || (c && c->alpha < 1.f);
    // While fading, one picture of the panel at the background's alpha stands in for
    // its layers (the content's 25 ms lag behind the background is not kept).
    std::shared_ptr<Texture> picture;
    if (fading)
        for (const auto& [text, tex] : _fadePictures)
            if (text == _shownText) picture = tex;
    RawImage* fade = _fadeImage.Get();
    if (picture && fade) {
        ShowBase(false);
        fade->texture = picture;
        fade->color.a = bg->color.a;
        ShowLayers(false);
        if (bg->color.a <= 0) fade->gameObject().SetActive(false);  // nothing to blend yet
    } else {
        ShowLayers(true);
        ShowBase(!fading && _basePicture);
        // The background is in the picture.
        if (_baseShown) bg->SetEnabled(false);
    }
    // The still under a fading-in panel hides the old scene as well.
    RawImage* still = _stillImage.Get();
    canvas->coversScreen = !fading || (still && still->texture && still->gameObject().activeSelf());
    // Without a picture: the pattern is a faint overlay, and the scenes under the panel
    // show the same one in the same place; leaving it out while the panel fades spares
    // a whole-screen blend on every fading frame, unseen.
    if (Image* p = pattern.Get()) p->SetEnabled(!c || c->alpha >= 1.f);
}

void LoadScenePopup::TakeStill() {
    RawImage* still = _stillImage.Get();
    Application* app = Application::Current();
    RenderSystem* render = app ? app->TryGet<RenderSystem>() : nullptr;
    if (!still || !render) return;
    // Only over a scene: a panel still on screen would be in the picture.
    const bool overScene = !gameObject().activeSelf() || alpha() <= 0;
    still->texture = overScene ? render->backend().CaptureFrame() : nullptr;
    still->gameObject().SetActive(still->texture != nullptr);
}

void LoadScenePopup::DropStill() {
    if (RawImage* still = _stillImage.Get()) {
        still->texture.reset();
        still->gameObject().SetActive(false);
    }
}

void LoadScenePopup::ShowBase(bool base) {
    RawImage* under = _baseImage.Get();
    if (!under || base == _baseShown) return;
    _baseShown = base;
    under->texture = base ? _basePicture : nullptr;
    under->gameObject().SetActive(base);
    for (Graphic* g : _stillGraphics) g->SetEnabled(!base);
}

void LoadScenePopup::ShowLayers(bool layers) {
    if (RawImage* fade = _fadeImage.Get(); fade && fade->gameObject().activeSelf() == layers)
        fade->gameObject().SetActive(!layers);
    if (Image* bg = background.Get()) bg->SetEnabled(layers);
    if (CanvasGroup* c = content.Get(); c && c->gameObject().activeSelf() != layers) c->gameObject().SetActive(layers);
}

std::shared_ptr<Texture> LoadScenePopup::FadePicture(const std::string& text) const {
    for (const auto& entry : _fadePictures)
        if (entry.first == text) return entry.second;
    return nullptr;
}

void LoadScenePopup::PrepareFadePictures() {
    Application* app = Application::Current();
    RenderSystem* render = app ? app->TryGet<RenderSystem>() : nullptr;
    if (!render || render->backendKind() == BackendKind::Null) return;
    const FadePictureSize size = CurrentFadePictureSize();
    // Made already for these themes (a theme change drops them) and this output size.
    if (_basePicture && !_fadePictures.empty() && size.width == _fadeSize.width && size.height == _fadeSize.height)
        return;
    // Drawn by our software back end, as a window without a GPU draws the panel: one
    // for the three pictures, so the panel's art is converted once, not per picture.
    auto off = SoftwareBackend::CreateOffscreen(size.width, size.height, 1);
    if (!off) return;
    off->SetCaching(false);  // three different frames: nothing to keep between them
    const float progress = shownProgress();
    ShowBase(false);
    _fadePictures.clear();
    _basePicture.reset();
    _fadeSize = size;
    if (_stillGraphics.empty())
        if (CanvasGroup* c = content.Get()) {
            std::vector<Graphic*> all;
            c->gameObject().GetComponentsInChildren<Graphic>(all, true);
            RectTransform* fill = progressRectTransform.Get();
            for (Graphic* g : all)
                if ((!fill || &g->gameObject() != &fill->gameObject()) && g != loadingTmp.Get()) _stillGraphics.push_back(g);
        }
    DrawList layers;  // the panel as its layers draw it
    for (float p : {0.f, 1.f}) {
        RefreshData(p, LoadSceneManager::kLoadingText);
        if (auto tex = MakeFadePicture(*off, true, &layers)) {
            render->PrepareTexture(tex.get());  // now, not on the first fading frame
            _fadePictures.emplace_back(_shownText, std::move(tex));
        }
    }
    _basePicture = MakeFadePicture(*off, false);
    render->PrepareTexture(_basePicture.get());
    RefreshData(progress, LoadSceneManager::kLoadingText);  // back to what it showed
    // The panel's art was the offscreen one's and goes with it: made ready for the
    // screen now, not on the panel's first drawn frame.
    off.reset();
    render->backend().Prepare(layers);
    layers.Clear();
}

LoadScenePopup::FadePictureSize LoadScenePopup::CurrentFadePictureSize() {
    const float scale = std::clamp(Screen::outputScale(), 0.25f, 4.f);
    return {std::max(1, static_cast<int>(std::lround(Screen::width() * scale))),
            std::max(1, static_cast<int>(std::lround(Screen::height() * scale)))};
}

std::shared_ptr<Texture> LoadScenePopup::MakeFadePicture(SoftwareBackend& off, bool withProgress, DrawList* drawn) {
    Canvas* canvas = GetComponent<Canvas>();
    Image* bg = background.Get();
    CanvasGroup* c = content.Get();
    if (!canvas || !bg || !c) return nullptr;
    const bool wasActive = gameObject().activeSelf();
    const float bgAlpha = bg->color.a, contentAlpha = c->alpha;
    gameObject().SetActive(true);
    ShowLayers(true);
    bg->color.a = 1;
    c->alpha = 1;
    if (Image* p = pattern.Get()) p->SetEnabled(true);
    RectTransform* fillRect = progressRectTransform.Get();
    Image* fill = fillRect ? fillRect->gameObject().GetComponent<Image>() : nullptr;
    RichText* label = loadingTmp.Get();
    if (fill) fill->SetEnabled(withProgress);
    if (label) label->SetEnabled(withProgress);
    canvas->UpdateLayout();
    DrawList list;
    canvas->Draw(list);
    if (fill) fill->SetEnabled(true);
    if (label) label->SetEnabled(true);
    std::shared_ptr<Texture> tex;
    off.Present(list, Color::Black());
    if (drawn) *drawn = list;
    std::vector<uint8_t> rgba;
    int pw = 0, ph = 0;
    if (off.ReadPixels(rgba, pw, ph))
        if (SDL_Surface* copy = SDL_CreateRGBSurfaceWithFormat(0, pw, ph, 32, SDL_PIXELFORMAT_RGBA32)) {
            for (int y = 0; y < ph; ++y)
                std::memcpy(static_cast<uint8_t*>(copy->pixels) + static_cast<size_t>(y) * copy->pitch,
                            rgba.data() + static_cast<size_t>(y) * pw * 4, static_cast<size_t>(pw) * 4);
            tex = Texture::FromOpaqueSurface(copy, "LoadScenePopup@fade");
        }
    bg->color.a = bgAlpha;
    c->alpha = contentAlpha;
    gameObject().SetActive(wasActive);
    return tex;
}

void LoadScenePopup::SetUpBackground(int backgroundTheme) {
    const char* name = ThemeName(static_cast<ThemeBackground>(backgroundTheme));
    if (!name) return;
    const std::string folder = std::string("Sprites/") + name + "/Backgrounds/";
    if (Image* bg = background.Get()) bg->sprite = Resources::Load<Sprite>(folder + "Wall_BG");
    if (Image* p = pattern.Get()) p->sprite = Resources::Load<Sprite>(folder + "pattern_BG");
    if (_backgroundTheme != backgroundTheme) {  // made again at the next show
        ShowBase(false);
        _fadePictures.clear();
        _basePicture.reset();
    }
    _backgroundTheme = backgroundTheme;
}

void LoadScenePopup::SetUpFruit(int fruitTheme) {
    const char* name = ThemeName(static_cast<ThemeFruit>(fruitTheme));
    if (!name) return;
    if (_fruitTheme != fruitTheme) {
        ShowBase(false);
        _fadePictures.clear();
        _basePicture.reset();
    }
    _fruitTheme = fruitTheme;
    const std::string level = std::to_string(fruitLevelDisplay);
    if (Image* f = fruitImage.Get()) f->sprite = Resources::Load<Sprite>(std::string("Sprites/") + name + "/Fruits/" + level);
    if (Image* e = emotionImage.Get())
        e->sprite = Resources::Load<Sprite>(std::string("Sprites/") + name + "/Fruits/Emotion/" + level + "/" + "0");
}

void LoadScenePopup::RefreshData(float progress01, const std::string& contentStr) {
    progress01 = std::clamp(progress01, 0.f, 1.f);
    if (RectTransform* fill = progressRectTransform.Get()) fill->SetAnchorMax({1 + progress01, _defaultProgressAnchorMax.y});
    // Halves go to the even neighbour: 12.5 shows 12, 37.5 shows 38.
    const long percent = std::lrint(static_cast<double>(progress01) * 100.0);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %ld%%", contentStr.c_str(), percent);
    _shownText = buf;
    if (RichText* label = loadingTmp.Get()) label->SetText(_shownText);
}

float LoadScenePopup::shownProgress() const {
    RectTransform* fill = progressRectTransform.Get();
    return fill ? fill->anchorMax().x - 1 : 0;
}

float LoadScenePopup::alpha() const {
    Image* bg = background.Get();
    return bg ? bg->color.a : 0;
}

void LoadScenePopup::KillSequence() { _seq.Kill(); }

void LoadScenePopup::OnShow(std::function<void()> onComplete) {
    TakeStill();
    gameObject().SetActive(true);
    // Made again when the screen changed shape since (a resized window): pictures of
    // the old shape would be stretched over the new one. Kept otherwise.
    PrepareFadePictures();
    KillSequence();
    // Unscaled: a change asked for from a paused game must still run.
    _seq = Tweens::NewSequence(this);
    if (Image* bg = background.Get()) _seq.Insert(0, ui_tweens::FadeImage(bg, 1, kFadeInTime));
    if (CanvasGroup* c = content.Get()) _seq.Insert(kContentFadeDelay, ui_tweens::FadeGroup(c, 1, kContentFadeTime));
    _seq.SetUpdate(true);
    _seq.OnComplete([this, done = std::move(onComplete)] {
        DropStill();  // fully shown: the panel itself covers the screen
        if (done) done();
    });
}

void LoadScenePopup::OnClose(std::function<void()> onComplete) {
    KillSequence();
    DropStill();  // the new scene shows through, live
    _seq = Tweens::NewSequence(this);
    if (Image* bg = background.Get()) _seq.Insert(0, ui_tweens::FadeImage(bg, 0, kFadeOutTime));
    if (CanvasGroup* c = content.Get()) _seq.Insert(0, ui_tweens::FadeGroup(c, 0, kFadeOutTime));
    _seq.SetUpdate(true);
    ObjectRef<GameObject> self(&gameObject());
    _seq.OnComplete([done = std::move(onComplete), self] {
        if (done) done();
        if (GameObject* go = self.Get()) go->SetActive(false);
    });
}

void LoadScenePopup::ShowAtOnce() {
    KillSequence();
    DropStill();
    gameObject().SetActive(true);
    if (Image* bg = background.Get()) bg->color.a = 1;
    if (CanvasGroup* c = content.Get()) c->alpha = 1;
    LateUpdate();
}

// --- service ---------------------------------------------------------------

namespace {
// From the new scene's arrival to the end of the change, the renderer composes it
// ahead under the panel, so the first fading frame costs what a normal one does.
void ComposeNewSceneAhead(bool on) {
    Application* app = Application::Current();
    if (RenderSystem* render = app ? app->TryGet<RenderSystem>() : nullptr) render->SetComposeAhead(on);
}

// After the hold, a few frames more at most while the new scene is made ready under
// the panel (a first visit lays out and converts more than the hold has frames for).
Routine WaitUntilNewSceneReady() {
    Application* app = Application::Current();
    RenderSystem* render = app ? app->TryGet<RenderSystem>() : nullptr;
    if (!render || render->backendKind() == BackendKind::Null) co_return;
    for (int i = 0; i < 30 && !render->aheadReady(); ++i) co_await NextFrame{};
}
}  // namespace

void LoadSceneManager::Awake() {
    // InternalAwake has made this the instance (or queued this copy's destruction).
    if (Instance() == this) {
        Time::SetTargetFrameRate(60);
        if (Application* app = Application::Current())
            if (Scene* active = app->scenes().activeScene()) {
                SceneName parsed = SceneName::None;
                if (TryParseSceneName(active->name(), parsed)) currentSceneName = parsed;
            }
        // A scene opened straight through the engine (the first scene, tests) is the
        // current scene too.
        if (Application* app = Application::Current())
            // Weak: the event outlives this object only while the app tears down.
            app->scenes().sceneLoaded.Add([self = ObjectRef<LoadSceneManager>(this)](Scene& scene) {
                LoadSceneManager* me = self.Get();
                SceneName parsed = SceneName::None;
                if (me && !me->m_currentLoadingAsyncOperation && TryParseSceneName(scene.name(), parsed))
                    me->currentSceneName = parsed;
            });
    }
    // The player data is the setup's to create (it sits above this folder).
    SettingSystem::Instance()->EmptyFunction();
}

void LoadSceneManager::OnDestroy() {
    if (_changing) SetChanging(false);  // the hold is ours: never leave it behind
}

void LoadSceneManager::SetChanging(bool changing) {
    _changing = changing;
    if (Application* app = Application::Current()) {
        if (EventSystem* events = app->TryGet<EventSystem>()) events->holdSceneInput = changing;
        if (RenderSystem* render = app->TryGet<RenderSystem>()) render->SetSceneChanging(changing);
    }
}

float LoadSceneManager::LoadingProgress() const {
    return m_currentLoadingAsyncOperation ? m_currentLoadingAsyncOperation->progress() : 0.f;
}

void LoadSceneManager::LoadSceneAsync(SceneName sceneName, std::function<void()> onComplete, float delayClosePopup) {
    if (sceneName == SceneName::None) {
        Log::Error("SCENE: no scene to load");
        return;
    }
    SetChanging(true);
    OnBeginLoadSceneAsync.Raise();
    LoadScenePopup* popup = loadScenePopup.Get();
    if (!popup) {
        Log::Error("SCENE: no loading panel; changing scene without it");
        StartEngineLoad(sceneName);
        if (m_currentLoadingAsyncOperation) {
            ObjectRef<LoadSceneManager> self(this);
            m_currentLoadingAsyncOperation->completed.Add([self, done = std::move(onComplete)] {
                if (LoadSceneManager* me = self.Get()) {
                    me->m_currentLoadingAsyncOperation.reset();
                    me->SetChanging(false);
                }
                if (done) done();
            });
        } else {
            SetChanging(false);
        }
        return;
    }
    popup->RefreshData(0, kLoadingText);
    ObjectRef<LoadSceneManager> self(this);
    popup->OnShow([self, sceneName, done = std::move(onComplete), delayClosePopup]() mutable {
        LoadSceneManager* me = self.Get();
        if (!me) return;
        Routines::Stop(me->_loadRoutine);
        me->_loadRoutine = Routines::Start(me, me->IELoadScene(sceneName, std::move(done), delayClosePopup));
    });
}

void LoadSceneManager::BackToPreviousScene(SceneName fallbackSceneName, std::function<void()> onComplete) {
    LoadSceneAsync(previousSceneName == SceneName::None ? fallbackSceneName : previousSceneName, std::move(onComplete), 0.2f);
}

void LoadSceneManager::ReloadCurrentScene(std::function<void()> onComplete) {
    LoadSceneAsync(currentSceneName, std::move(onComplete), 0.2f);
}

void LoadSceneManager::StartEngineLoad(SceneName sceneName) {
    OnStartLoadScene.Raise();
    previousSceneName = currentSceneName;
    currentSceneName = sceneName;
    Application* app = Application::Current();
    m_currentLoadingAsyncOperation = app ? app->scenes().LoadSceneAsync(SceneNameToString(sceneName)) : nullptr;
    if (m_currentLoadingAsyncOperation)
        // A new scene starts with the clock running, whatever paused the old one.
        m_currentLoadingAsyncOperation->completed.Add([] { Time::SetTimeScale(1); });
}

Routine LoadSceneManager::IELoadScene(SceneName sceneName, std::function<void()> onComplete, float delayClosePopup) {
    LoadScenePopup* popup = loadScenePopup.Get();
    float progress = 0;
    int shown = 0;
    while (progress < kFakeStretchEnd) {
        progress = std::min(kFakeStretchEnd, progress + kFakeStretchStep);
        const int whole = static_cast<int>(progress);
        if (whole != shown && popup) {
            shown = whole;
            popup->RefreshData(progress / 100.f, kLoadingText);
        }
        co_await NextFrame{};
    }
    co_await WaitForSecondsRealtime(0.05f);

    StartEngineLoad(sceneName);
    std::shared_ptr<AsyncOperation> op = m_currentLoadingAsyncOperation;
    while (op && !op->isDone()) {
        progress = std::clamp(kFakeStretchEnd + op->progress() * (100.f - kFakeStretchEnd), 0.f, 100.f);
        const int whole = static_cast<int>(progress);
        if (whole != shown && popup) {
            shown = whole;
            popup->RefreshData(progress / 100.f, kLoadingText);
        }
        co_await NextFrame{};
    }
    OnLoadSceneComplete.Raise();
    if (popup) popup->RefreshData(1, kLoadingText);
    m_currentLoadingAsyncOperation.reset();
    // The banner settles now, under the panel: the scene makes room for it before the
    // hold, not in its first frames on show.
    ApplyBannerRule();
    ComposeNewSceneAhead(true);

    co_await WaitForSecondsRealtime(delayClosePopup);
    co_await WaitUntilNewSceneReady();
    ObjectRef<LoadSceneManager> self(this);
    auto finish = [self, done = std::move(onComplete)] {
        ComposeNewSceneAhead(false);
        if (LoadSceneManager* me = self.Get()) me->SetChanging(false);
        if (done) done();
    };
    if (popup) popup->OnClose(std::move(finish));
    else finish();
}

void LoadSceneManager::StartUnfinishedLoadSceneAsync(int fakeCount, SceneName sceneName) {
    Routines::Stop(_unfinishedLoadSceneAsyncRoutine);
    SetChanging(true);
    _unfinishedLoadSceneAsyncRoutine = Routines::Start(this, IEUnfinishedLoadScene(static_cast<float>(fakeCount), sceneName));
}

Routine LoadSceneManager::IEUnfinishedLoadScene(float fakeCount, SceneName sceneName) {
    OnBeginLoadSceneAsync.Raise();
    StartEngineLoad(sceneName);
    std::shared_ptr<AsyncOperation> op = m_currentLoadingAsyncOperation;
    LoadScenePopup* popup = loadScenePopup.Get();
    int shown = static_cast<int>(fakeCount);
    while (op && !op->isDone()) {
        co_await NextFrame{};
        if (op->isDone()) break;
        fakeCount = std::min(99.f, fakeCount + kUnfinishedStep);
        const int whole = static_cast<int>(fakeCount);
        if (whole != shown && popup) {
            shown = whole;
            popup->RefreshData(fakeCount / 100.f, kLoadingText);
        }
    }
    m_currentLoadingAsyncOperation.reset();
    OnLoadSceneComplete.Raise();
    if (popup) popup->RefreshData(1, kLoadingText);
    ApplyBannerRule();
    ComposeNewSceneAhead(true);
    co_await WaitForSecondsRealtime(0.2f);
    co_await WaitUntilNewSceneReady();
    ObjectRef<LoadSceneManager> self(this);
    if (popup)
        popup->OnClose([self] {
            ComposeNewSceneAhead(false);
            if (LoadSceneManager* me = self.Get()) me->SetChanging(false);
        });
    else {
        ComposeNewSceneAhead(false);
        SetChanging(false);
    }
}

void LoadSceneManager::ApplyBannerRule() {
    if (ScreenEvents* screens = CurrentScreenEvents()) screens->sceneSettled.Raise(currentSceneName);
}

// --- building ----------------------------------------------------------------

namespace {

LoadScenePopup* BuildLoadScenePanel() {
    Canvas* canvas = UI::CreateCanvas("LoadScenePopup", Canvas::kScreenSpaceOverlay);
    canvas->SetSortingOrder(29600);  // over every scene and the banner; toasts and ads above
    GameObject* root = &canvas->gameObject();
    root->SetActive(false);
    Transform* t = &root->transform();

    // Under everything of the panel: the still of the old scene while fading in, and
    // the picture of the panel's still parts while fully shown.
    GameObject* stillGo = UI::CreateRect("Still", t);
    ui_build::Stretch(stillGo);
    auto* still = stillGo->AddComponent<RawImage>();
    still->raycastTarget = false;
    stillGo->SetActive(false);
    GameObject* baseGo = UI::CreateRect("Base", t);
    ui_build::Stretch(baseGo);
    auto* base = baseGo->AddComponent<RawImage>();
    base->raycastTarget = true;  // stands in for the background, its taps included
    baseGo->SetActive(false);

    Image* background = ui_build::Image("Background", t, {}, "", Color(1, 1, 1, 0));
    ui_build::Stretch(&background->gameObject());
    background->raycastTarget = true;  // nothing under the panel takes a tap

    GameObject* contentGo = UI::CreateRect("Content", t);
    ui_build::Stretch(contentGo);
    auto* content = contentGo->AddComponent<CanvasGroup>();
    content->alpha = 0;
    Transform* c = &contentGo->transform();
    Image* pattern = ui_build::Image("Pattern", c, {}, "");
    ui_build::Stretch(&pattern->gameObject());

    // A soft shadow under the fruit.
    Image* shadow = ui_build::Image("Shadow", c, {{0.5f, 0.58f}, {0, -200}, {360, 56}}, "Sprites/UI/Panel_Dim",
                                    Color(0, 0, 0, 0.45f));
    Image* fruit = ui_build::Image("Fruit", c, {{0.5f, 0.58f}, {}, {520, 520}}, "");
    fruit->preserveAspect = true;
    Image* face = ui_build::Image("Emotion", &fruit->transform(), {}, "");
    ui_build::Stretch(&face->gameObject());
    face->preserveAspect = true;
    (void)shadow;

    ui_build::Image("Title", c, {{0.5f, 0.82f}, {}, {10, 10}}, "", Color::Clear());
    RichText* title = ui_build::Text("Name", c, {{0.5f, 0.82f}, {}, {900, 160}}, "FruitTank", 120, Color::White());
    title->outline = true;
    title->outlineColor = Color::FromHex("#7A3B12");
    title->outlineWidth = 6;

    // The bar: a sliced track; the fill sits in an area one bar-width to the left, so
    // a fill anchored from that area's right edge (1) to 1 + progress grows left to right.
    Image* track = ui_build::Image("ProgressBar", c, {{0.5f, 0.3f}, {}, {760, 64}}, "Sprites/UI/ProgressBar_BG");
    RectTransform* area = ui_build::Rect("FillArea", &track->transform(), {{0, 0.5f}, {}, {752, 56}, {1, 0.5f}});
    area->SetAnchors({0, 0}, {0, 1});
    area->SetPivot({1, 0.5f});
    area->SetSizeDelta({752, -8});
    area->SetAnchoredPosition({4, 0});
    RectTransform* fill = ui_build::Rect("Fill", &area->transform(), {});
    fill->SetAnchors({1, 0}, {1, 1});
    fill->SetSizeDelta({0, 0});
    fill->SetAnchoredPosition({0, 0});
    fill->SetPivot({0, 0.5f});
    ui_build::AddImage(&fill->gameObject(), ui_build::UISprite("Sprites/UI/ProgressBar_Fill"));
    // Wide enough for the longest status ("Loading data... 100%") on one line; a longer
    // one shrinks rather than wrap out of the pill.
    Image* pill = ui_build::Image("LoadingPill", c, {{0.5f, 0.3f}, {0, -95}, {600, 86}}, "Sprites/UI/Panel_Dim",
                                  Color(1, 1, 1, 0.8f));
    RichText* label = ui_build::Text("LoadingText", &pill->transform(), {}, "Loading... 0%", 50);
    ui_build::Stretch(&label->gameObject(), {20, 0});
    label->enableAutoSizing = true;
    label->fontSizeMin = 32;
    label->fontSizeMax = 50;

    // Drawn in place of the layers while the panel fades.
    GameObject* fadeGo = UI::CreateRect("FadePicture", t);
    ui_build::Stretch(fadeGo);
    auto* fade = fadeGo->AddComponent<RawImage>();
    fade->raycastTarget = true;
    fadeGo->SetActive(false);

    auto* popup = root->AddComponent<LoadScenePopup>();
    popup->_fadeImage = fade;
    popup->_stillImage = still;
    popup->_baseImage = base;
    popup->background = background;
    popup->pattern = pattern;
    popup->fruitImage = fruit;
    popup->emotionImage = face;
    popup->content = content;
    popup->progressRectTransform = fill;
    popup->loadingTmp = label;
    return popup;
}

}  // namespace

LoadSceneManager* CreateLoadSceneManager() {
    if (LoadSceneManager* existing = LoadSceneManager::Instance()) return existing;
    GameObject* go = GameObject::Create("LoadSceneManager");
    go->SetActive(false);
    auto* manager = go->AddComponent<LoadSceneManager>();
    LoadScenePopup* popup = BuildLoadScenePanel();
    if (Application* app = Application::Current()) app->scenes().DontDestroyOnLoad(&popup->gameObject());
    manager->loadScenePopup = popup;
    go->SetActive(true);
    return manager;
}
