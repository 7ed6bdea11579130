#include "game/scenes/home_scene_build.h"

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/ads/ads_manager.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/shared_audio_manager.h"
#include "game/ui/ui_build.h"

using namespace engine;

void BuildHomeScene(Scene& scene) {
    GameObject* cameraGo = scene.CreateObject("Main Camera");
    cameraGo->SetTag("MainCamera");
    cameraGo->transform().SetLocalPosition({0, 0, -10});
    Camera* camera = cameraGo->AddComponent<Camera>();
    camera->orthographicSize = 10;
    camera->backgroundColor = Color::FromHex("#6EC6F0");

    Canvas* canvas = UI::CreateCanvas("Canvas", Canvas::kScreenSpaceCamera);
    canvas->worldCamera = camera;
    Transform* t = &canvas->transform();
    Image* wall = ui_build::Image("Background", t, {}, "Sprites/Default/Backgrounds/Wall_BG");
    ui_build::Stretch(&wall->gameObject());
    Button* play = ui_build::Button("PlayButton", t, {{0.5f, 0.3f}, {}, {520, 180}}, "Sprites/UI/Button_Green", "PLAY", 80);
    play->onClick.Add([] {
        if (SharedAudioManager* audio = SharedAudioManager::Instance()) audio->PlayClick();
        if (LoadSceneManager* loader = LoadSceneManager::Instance()) loader->LoadSceneAsync(SceneName::Play, {}, 0.2f);
        AdsManager::StopShowAoa();
    });
}
