#include "game/scenes/loading_scene.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/routine/routine.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "game/ads/iron_source_manager.h"
#include "game/analytics/force_update.h"
#include "game/analytics/tessel_config.h"
#include "game/analytics/tessel_main.h"
#include "game/data/game_data.h"
#include "game/data/setting_system.h"
#include "game/scenes/game_setup.h"
#include "game/ui/load_scene_manager.h"

using namespace engine;

namespace {

/// Runs the start-up steps behind the loading panel, then opens the home scene.
class StartUpLoading : public Behaviour {
public:
    static constexpr int kStartUpShare = 75;  // percent of the bar the start-up fills
    static constexpr int kStartUpFrames = 24;

    void Start() override { _routine = Routines::Start(this, IEStartUp()); }

private:
    Routine IEStartUp() {
        LoadSceneManager* loader = LoadSceneManager::Instance();
        LoadScenePopup* panel = loader ? loader->loadScenePopup.Get() : nullptr;
        if (panel) {
            panel->ShowAtOnce();
            panel->RefreshData(0, LoadSceneManager::kLoadingText);
        }
        // 1. The kept stores load every record on first touch.
        GameData::Instance();
        SettingSystem::Instance()->EmptyFunction();
        // 2. The leaderboard's anonymous sign-in, given up to ten seconds behind the
        //    bar (its start-up step goes here).
        // 3. The ads, the app-open ads (kept services made by the game's setup, started
        //    on their first frame) and the analytics client with its configuration.
        StartAnalytics();
        // 4. The reminder notifications are scheduled here.
        // 5. The play scene's art, a group a frame, so the first game starts without a hitch.
        std::vector<std::function<void()>> loads = PlaySceneArtLoads();
        const int frames = std::max(kStartUpFrames, static_cast<int>(loads.size()));
        for (int frame = 1; frame <= frames; ++frame) {
            co_await NextFrame{};
            if (frame <= static_cast<int>(loads.size())) loads[frame - 1]();
            if (panel) panel->RefreshData(kStartUpShare * frame / static_cast<float>(frames) / 100.f,
                                          LoadSceneManager::kLoadingText);
        }
        // The panel's fade pictures, so that no change pays for them.
        if (panel) panel->PrepareFadePictures();
        co_await NextFrame{};
        if (loader) loader->StartUnfinishedLoadSceneAsync(kStartUpShare, SceneName::Home);
        else Log::Error("SCENE: no scene loader; cannot leave the loading scene");
    }

    static void StartAnalytics() {
        Application* app = Application::Current();
        if (!app || analytics::TesselMain::Instance()) return;
        analytics::AnalyticsSettings settings;
        settings.host = app->Get<HttpClient>().baseUrl();
        analytics::TesselInit::Launch(Prefs::DataDir(), settings);
        // The last good values at once (offline starts), the service's when they come.
        analytics::ApplyStoredConfig();
        analytics::ForceUpdatePopup::CheckAndShow(settings.appVersion);
        analytics::FetchRemoteConfig(app->Get<HttpClient>(), settings.host, [version = settings.appVersion](bool ok) {
            if (ok) analytics::ForceUpdatePopup::CheckAndShow(version);
        });
    }

    RoutineHandle _routine;
};

}  // namespace

void BuildLoadingScene(Scene& scene) {
    GameObject* cameraGo = scene.CreateObject("Main Camera");
    cameraGo->SetTag("MainCamera");
    cameraGo->transform().SetLocalPosition({0, 0, -10});
    Camera* camera = cameraGo->AddComponent<Camera>();
    camera->orthographicSize = 10;
    camera->backgroundColor = Color::FromHex("#6EC6F0");
    scene.CreateObject("StartUp")->AddComponent<StartUpLoading>();
}
