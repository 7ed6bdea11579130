#include "game/scenes/game_setup.h"

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/data/theme_follower.h"
#include "game/data/game_data.h"
#include "game/core/setting_system.h"
#include "game/gameplay/autoplay_bot.h"
#include "game/gameplay/cloud.h"
#include "game/gameplay/fruit_templates.h"
#include "game/gameplay/hammer_handle.h"
#include "game/gameplay/play_presentation.h"
#include "game/core/fps_display.h"
#include "game/scenes/gallery_demos.h"
#include "game/ads/app_open_ad_controller.h"
#include "game/ads/iron_source_manager.h"
#include "game/ads/consent_service.h"
#include "game/scenes/home_scene_build.h"
#include "game/scenes/loading_scene.h"
#include "game/scenes/play_scene.h"
#include "game/ads/ads_manager.h"
#include "game/ui/back_key_handler.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_builders.h"

using namespace engine;

namespace {

// The play scene's art and sounds, a group at a time: the start-up scene loads them
// a group a frame behind its panel, and the play scene's build does the same before
// it makes its objects (a no-op when they are cached), so no frame of a change pays
// for all of them.
void PreloadSprites(const std::string& folder, int first, int last) {
    for (int i = first; i <= last; ++i) Resources::Load<Sprite>(folder + std::to_string(i));
}
std::string FruitFolder() {
    const char* theme = GameData::Instance() ? ThemeName(GameData::Instance()->ThemeFruit()) : nullptr;
    return std::string("Sprites/") + (theme ? theme : "Default") + "/";
}
std::string BackgroundFolder(bool current) {
    const char* theme = current && GameData::Instance() ? ThemeName(GameData::Instance()->ThemeBackground()) : nullptr;
    return std::string("Sprites/") + (theme ? theme : "Default") + "/Backgrounds/";
}
// The tank's pictures are drawn about 10.5 units wide (96 logical pixels a unit):
// rasterised at that size ahead, not on the frame they first show.
// The tank's pictures are big: made ready for the back end now too (a software one
// converts them into its own pixels), not on the first frame of play.
void PreloadTankPicture(const std::string& path) {
    constexpr float kTankPixels = 8.4f * (2 * PlayPresentation::kTankInnerHalfWidth / 7.2f) * 96.f;
    auto sprite = Resources::Load<Sprite>(path);
    if (!sprite || !sprite->vector) return;
    const Texture* raster = sprite->vector->RasterFor(kTankPixels);
    Application* app = Application::Current();
    RenderSystem* render = app ? app->TryGet<RenderSystem>() : nullptr;
    if (render) render->PrepareTexture(raster);
}

}  // namespace

std::vector<std::function<void()>> PlaySceneTankLoads() {
    return {
        // The tank is built with the default art, then takes the chosen theme's: both.
        [] { PreloadTankPicture(BackgroundFolder(false) + "Tank_ingame"); },
        [] { PreloadTankPicture(BackgroundFolder(false) + "Frame_Tank_ingame"); },
        [] { PreloadTankPicture(BackgroundFolder(true) + "Tank_ingame"); },
        [] { PreloadTankPicture(BackgroundFolder(true) + "Frame_Tank_ingame"); },
    };
}

std::vector<std::function<void()>> PlaySceneArtLoads() {
    std::vector<std::function<void()>> loads = PlaySceneTankLoads();
    for (auto& load : PlaySceneSmallArtLoads()) loads.push_back(std::move(load));
    return loads;
}

std::vector<std::function<void()>> PlaySceneSmallArtLoads() {
    return {
        [] {
            for (const char* s : {"Wall_BG", "pattern_BG", "Floor_BG"}) {
                Resources::Load<Sprite>(BackgroundFolder(false) + s);
                Resources::Load<Sprite>(BackgroundFolder(true) + s);
            }
        },
        [] { Resources::Load<Sprite>(FruitFolder() + "UI/Evolution"); },
        [] { PreloadSprites(FruitFolder() + "Fruits/", 1, 6); },
        [] { PreloadSprites(FruitFolder() + "Fruits/", 7, 11); },
        // The faces every fruit level shows (the spawner takes them all when it wakes).
        [] {
            for (int n = 1; n <= 6; ++n) LoadAllSprites(FruitFolder() + "Fruits/Emotion/" + std::to_string(n));
        },
        [] {
            for (int n = 7; n <= 11; ++n) LoadAllSprites(FruitFolder() + "Fruits/Emotion/" + std::to_string(n));
        },
        [] {
            for (const char* s : {"BackgroundMusic", "EndGame", "Merge", "Drop", "Explode", "Danger", "Cry1", "Cry2"})
                Resources::Load<AudioClip>(std::string("Sounds/") + s);
            for (const char* s : {"Star", "Pause", "Badge", "Panel", "Panel_Dim"}) Resources::Load<Sprite>(std::string("Sprites/UI/") + s);
        },
    };
}

namespace {

std::vector<SceneBuildStep> PlaySceneSteps(bool autoplay, const std::string& showcasePopup) {
    std::vector<SceneBuildStep> steps;
    for (auto& load : PlaySceneArtLoads()) steps.push_back([load](Scene&) { load(); });
    for (auto& step : PlaySceneBuildSteps(autoplay, showcasePopup)) steps.push_back(std::move(step));
    return steps;
}

}  // namespace

const char* FirstSceneName() { return SceneNameToString(SceneName::Loading); }

void SetupGame(Application& app, const GameSetupOptions& options) {
    RegisterRenderLoaders();
    app.Get<AudioSystem>();  // its clip loader; the null back end until opened
    PhysicsLayers::SetLayerName(8, "Fruit");
    // Two fruits meeting at full speed overlap deeply with one step; four sub-steps
    // keep piles tight and let them fall asleep.
    app.Get<PhysicsWorld>().SetSubsteps(4);
    app.Get<EventSystem>();

    // "<sprite=N>" in labels draws item icons: 0 video, 1 gold, 2 shake, 3 hammer, 4 pick.
    auto icons = std::make_shared<SpriteAsset>();
    for (int i = 0; i <= 4; ++i) icons->sprites.push_back(Resources::Load<Sprite>("Sprites/UI/Icons/" + std::to_string(i)));
    RichText::SetDefaultSpriteAsset(icons);

    FruitTemplates::Register();
    Cloud::RegisterCloudControllers();
    Hammer::RegisterController();

    // Kept services: the player's data and the settings load once per run.
    if (!GameData::Instance()) app.scenes().persistentScene().CreateObject("GameData")->AddComponent<GameData>();
    SettingSystem::Instance();
    CreateNotifyService();  // toasts reach every scene
    if (options.fpsOverlay) CreateFPSDisplay();
    CreateSharedAudioManager();
    if (LoadSceneManager* loader = CreateLoadSceneManager())
        if (LoadScenePopup* panel = loader->loadScenePopup.Get())
            FollowThemes(
                panel->gameObject(),
                [ref = ObjectRef<LoadScenePopup>(panel)](ThemeBackground t) {
                    if (LoadScenePopup* p = ref.Get()) p->SetUpBackground(static_cast<int>(t));
                },
                [ref = ObjectRef<LoadScenePopup>(panel)](ThemeFruit t) {
                    if (LoadScenePopup* p = ref.Get()) p->SetUpFruit(static_cast<int>(t));
                });
    CreateIronSourceManager(options.ads);
    CreateConsentService(options.ads.consent);
    FollowScreens(app);  // the ads hear the screens
    if (options.appOpenAds) {
        // The launch scene's switches: consent first, and an ad as soon as one loads.
        AppOpenAdController* aoa = CreateAppOpenAdController(/*cmpEnable=*/true, /*showAoaWhenOpenApp=*/true);
        aoa->gameObject().AddComponent<ConsentComponent>();
    }
    CreateBackKeyHandler();
    if (options.autoplay) CreateAutoplayPilot();
    RegisterScenes(app, options);
}

void RegisterScenes(Application& app, const GameSetupOptions& options) {
    const bool autoplay = options.autoplay;
    app.scenes().Register("Loading", [](Scene& scene) { BuildLoadingScene(scene); });
    app.scenes().Register("Home", HomeSceneBuildSteps(autoplay));
    app.scenes().Register("Play", PlaySceneSteps(autoplay, options.showcasePopup));
    app.scenes().Register("Gallery", [](Scene& scene) { BuildGalleryWithDemos(scene); });
}
