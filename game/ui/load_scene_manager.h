#pragma once
// Every change of scene goes through one kept service that covers it with the
// loading panel: a fixed fake stretch of the bar (so that even a fast load reads as
// an even progress), then the engine's real asynchronous build, a short hold at
// 100 % and a fade-out. The old scene stays on screen, untouched, until the new one
// is complete; the engine builds the new one a step a frame behind the panel.
//
//   LoadSceneManager::Instance()->LoadSceneAsync(SceneName::Play);
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/singleton.h"
#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"

namespace engine {
class SoftwareBackend;
}

/// The scenes, loaded by the member's name.
enum class SceneName { None = 0, Loading = 5, Play = 10, Home = 20 };
const char* SceneNameToString(SceneName);
bool TryParseSceneName(std::string_view, SceneName&);

/// The full-screen loading panel: the wall and pattern of the background theme, a
/// fruit of the fruit theme with its face, a bar and a percentage.
class LoadScenePopup : public engine::Behaviour {
public:
    engine::ObjectRef<engine::Image> background;
    engine::ObjectRef<engine::Image> pattern;
    engine::ObjectRef<engine::Image> fruitImage;
    engine::ObjectRef<engine::Image> emotionImage;
    engine::ObjectRef<engine::CanvasGroup> content;
    engine::ObjectRef<engine::RectTransform> progressRectTransform;
    engine::ObjectRef<engine::RichText> loadingTmp;
    int fruitLevelDisplay = 5;

    static constexpr float kFadeInTime = 0.1f;
    static constexpr float kContentFadeDelay = 0.025f;
    static constexpr float kContentFadeTime = 0.075f;
    static constexpr float kFadeOutTime = 0.1f;

    /// Shows progress01 (clamped to 0..1) on the bar and "{contentStr} {percent}%".
    void RefreshData(float progress01, const std::string& contentStr);
    /// Fades in; onComplete runs once it is fully shown.
    void OnShow(std::function<void()> onComplete = {});
    /// Fades out; onComplete runs at the end, then the panel deactivates.
    void OnClose(std::function<void()> onComplete = {});
    /// Fully shown at once, without a fade (the start-up scene's first frame).
    void ShowAtOnce();

    void Awake() override;
    /// While fully faded in, the panel hides the scenes behind it from the renderer.
    void LateUpdate() override;

    /// The bar's shown fraction (the fill's right anchor less 1).
    float shownProgress() const;
    const std::string& shownText() const { return _shownText; }
    /// The background's alpha (the panel's own fade).
    float alpha() const;

    /// The themes' art; the setup has the panel follow the player's themes
    /// (FollowThemes, in the player data).
    void SetUpBackground(int backgroundTheme);
    void SetUpFruit(int fruitTheme);

    /// The whole panel as one picture at "Loading... 0%" and "Loading... 100%", the
    /// texts it fades in and out with: a fading frame blends that one picture instead
    /// of every layer. Made ahead (start-up), again after a theme change; none when
    /// nothing is drawn (headless). Does nothing while the pictures made last still
    /// fit (same themes, same output size).
    void PrepareFadePictures();
    bool HasFadePicture(const std::string& text) const { return FadePicture(text) != nullptr; }
    /// The picture made for text, or null.
    std::shared_ptr<engine::Texture> FadePicture(const std::string& text) const;
    /// The picture drawn in place of the layers while fading (tests).
    engine::RawImage* fadeImage() const { return _fadeImage.Get(); }
    engine::ObjectRef<engine::RawImage> _fadeImage;
    /// While fading in: a still of the last frame shown before the change, drawn under
    /// the panel in place of the old scene (whatever it costs to draw, a fading frame
    /// then costs two screen-sized copies). Null where the back end keeps no frame.
    engine::RawImage* stillImage() const { return _stillImage.Get(); }
    engine::ObjectRef<engine::RawImage> _stillImage;
    /// While fully shown: the panel's still parts as one opaque picture under the bar's
    /// fill and the text, the only parts drawn live (tests).
    engine::RawImage* baseImage() const { return _baseImage.Get(); }
    engine::ObjectRef<engine::RawImage> _baseImage;

private:
    struct FadePictureSize {
        int width = 0, height = 0;
    };
    static FadePictureSize CurrentFadePictureSize();
    /// drawn, when given, gets the draws of the panel the picture was made from.
    std::shared_ptr<engine::Texture> MakeFadePicture(engine::SoftwareBackend& off, bool withProgress = true,
                                                     engine::DrawList* drawn = nullptr);
    FadePictureSize _fadeSize;  // of the pictures made last
    void ShowLayers(bool layers);
    void ShowBase(bool base);
    std::shared_ptr<engine::Texture> _basePicture;
    std::vector<engine::Graphic*> _stillGraphics;  // all but the fill and the text
    bool _baseShown = false;
    void TakeStill();
    void DropStill();
    std::vector<std::pair<std::string, std::shared_ptr<engine::Texture>>> _fadePictures;
    void KillSequence();
    engine::Vec2 _defaultProgressAnchorMax{1, 1};
    engine::Sequence _seq;
    std::string _shownText;
    int _fruitTheme = 0;
    int _backgroundTheme = 0;
};

class LoadSceneManager : public Utilities::SingletonDontDestroy<LoadSceneManager> {
public:
    static constexpr float kFakeStretchStep = 2.9726f;  // percent a frame
    static constexpr float kFakeStretchEnd = 89.f;
    static constexpr float kUnfinishedStep = 0.5511f;
    static constexpr const char* kLoadingText = "Loading...";

    engine::ObjectRef<LoadScenePopup> loadScenePopup;

    void LoadSceneAsync(SceneName sceneName, std::function<void()> onComplete = {}, float delayClosePopup = 0.2f);
    void BackToPreviousScene(SceneName fallbackSceneName, std::function<void()> onComplete = {});
    void ReloadCurrentScene(std::function<void()> onComplete = {});
    /// Loads sceneName while the panel (already shown by the caller) counts on from
    /// fakeCount percent, never past 99 until the load is done.
    void StartUnfinishedLoadSceneAsync(int fakeCount, SceneName sceneName);
    /// The engine load's progress 0..1, or 0 when nothing loads.
    float LoadingProgress() const;
    /// A change is under way (from the request to the end of the fade-out). Taps on
    /// the scenes go nowhere meanwhile: neither the old scene nor the new one under
    /// the fading panel takes them.
    bool IsChanging() const { return _changing; }

    engine::Event<> OnBeginLoadSceneAsync, OnStartLoadScene, OnLoadSceneComplete;
    SceneName previousSceneName = SceneName::None, currentSceneName = SceneName::None;

    void Awake() override;
    void OnDestroy() override;

private:
    void SetChanging(bool changing);
    engine::Routine IELoadScene(SceneName sceneName, std::function<void()> onComplete, float delayClosePopup);
    engine::Routine IEUnfinishedLoadScene(float fakeCount, SceneName sceneName);
    void StartEngineLoad(SceneName sceneName);
    void ApplyBannerRule();

    std::shared_ptr<engine::AsyncOperation> m_currentLoadingAsyncOperation;
    engine::RoutineHandle _loadRoutine;
    engine::RoutineHandle _unfinishedLoadSceneAsyncRoutine;
    bool _changing = false;
};

/// The service and its panel on a kept overlay canvas. Returns the existing one when
/// there is one.
LoadSceneManager* CreateLoadSceneManager();
