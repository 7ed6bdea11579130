#include "game/scenes/loading_scene.h"

#include <functional>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/routine/routine.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "game/ads/iron_source_manager.h"
#include "game/ui/force_update.h"
#include "game/analytics/tessel_config.h"
#include "game/analytics/tessel_main.h"
#include "game/data/game_data.h"
#include "game/core/setting_system.h"
#include "game/leaderboard/preload.h"
#include "game/leaderboard/push_notify_local.h"
#include "game/scenes/game_setup.h"
#include "game/scenes/home_scene_build.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/notify.h"

using namespace engine;

namespace {

// Records go to the same server as the boards, as its signed-in player: the session
// is handed over only for that server's origin.
void ShareSession(const std::string& origin, const std::string& token) {
    Application* app = Application::Current();
    analytics::TesselMain* tessel = analytics::TesselMain::Instance();
    if (!app || !tessel || token.empty() || origin != app->Get<HttpClient>().origin()) return;
    tessel->queue().SetAuthorization("Bearer " + token);
}

// The analytics client with its configuration: the last good values at once (offline
// starts), the service's when they come, and the forced-update check on both.
void StartAnalytics() {
    Application* app = Application::Current();
    if (!app || analytics::TesselMain::Instance()) return;
    analytics::AnalyticsSettings settings;
    settings.host = app->Get<HttpClient>().baseUrl();
    analytics::TesselInit::Launch(Prefs::DataDir(), settings);
    if (SimpleLeaderboard* board = SimpleLeaderboard::Instance())
        ShareSession(board->sessionOrigin(), board->sessionToken());  // signed in before this step
    analytics::ApplyStoredConfig();
    analytics::ForceUpdatePopup::CheckAndShow(settings.appVersion);
    analytics::FetchRemoteConfig(app->Get<HttpClient>(), settings.host, [version = settings.appVersion](bool ok) {
        if (ok) analytics::ForceUpdatePopup::CheckAndShow(version);
    });
}

}  // namespace

void BuildLoadingScene(Scene& scene) {
    GameObject* cameraGo = scene.CreateObject("Main Camera");
    cameraGo->SetTag("MainCamera");
    cameraGo->transform().SetLocalPosition({0, 0, -10});
    Camera* camera = cameraGo->AddComponent<Camera>();
    camera->orthographicSize = 10;
    camera->backgroundColor = Color::FromHex("#6EC6F0");
    // The kept stores load every record on first touch.
    GameData::Instance();
    SettingSystem::Instance()->EmptyFunction();
    // The leaderboard client is kept from here on; it signs in on its first frame.
    SimpleLeaderboard* client = CreateSimpleLeaderboard();
    client->OnSession.Add(ShareSession);
    GameObject* go = scene.CreateObject("Preload");
    go->SetActive(false);  // wired before it wakes
    auto* preload = go->AddComponent<Preload>();
    preload->simpleLeaderboard = client;
    preload->notify = Notify::Instance();
    LoadSceneManager* loader = LoadSceneManager::Instance();
    preload->loadSceneManager = loader;
    if (loader) preload->loadScenePopup = loader->loadScenePopup.Get();
    // The ads start as kept services on their first frame; the analytics client first.
    // Then the play scene's art, so the first game starts without a hitch: the tank's
    // big pictures before anything shows (each costs a few frames' time), the rest a
    // group a frame behind the panel.
    preload->firstFrameSteps = PlaySceneTankLoads();
    preload->firstFrameSteps.insert(preload->firstFrameSteps.begin(), StartAnalytics);
    preload->startUpSteps = PlaySceneSmallArtLoads();
    // And the home scene's, which comes next: its build then only makes objects.
    for (auto& load : HomeSceneArtLoads()) preload->startUpSteps.push_back(std::move(load));
    // The panel's fade pictures, so that no change pays for them.
    if (LoadScenePopup* panel = loader ? loader->loadScenePopup.Get() : nullptr)
        preload->startUpSteps.push_back([ref = ObjectRef<LoadScenePopup>(panel)] {
            if (LoadScenePopup* p = ref.Get()) p->PrepareFadePictures();
        });
    go->SetActive(true);
    scene.CreateObject("PushNotifyLocal")->AddComponent<PushNotifyLocal>();
}
