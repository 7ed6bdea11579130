#include "game/scenes/play_scene.h"

#include "engine/physics/physics.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/ads/banner_safe_area.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/gameplay/autoplay_bot.h"
#include "game/gameplay/background_in_game.h"
#include "game/gameplay/cloud.h"
#include "game/gameplay/combo_field.h"
#include "game/gameplay/explode_fx.h"
#include "game/gameplay/game_over_panel.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/play_presentation.h"
#include "game/gameplay/score_calculator.h"
#include "game/gameplay/score_in_game.h"
#include "game/gameplay/spawn_system.h"
#include "game/gameplay/threshold.h"
#include "game/gameplay/tmpu_animate.h"
#include "game/core/screen_fit.h"
#include "game/data/game_data.h"
#include "game/scenes/play_scene_daily.h"
#include "game/ui/back_key_handler.h"
#include "game/ui/ui_build.h"

using namespace engine;
using namespace PlayLayout;
using ui_build::Place;

namespace {

void AddWall(GameObject* tank, const char* name, Vec2 center, Vec2 size, bool ground) {
    GameObject* go = GameObject::Create(name, &tank->transform());
    go->transform().SetLocalPosition({center.x, center.y, 0});
    if (ground) go->SetTag("Ground");
    auto* box = go->AddComponent<BoxCollider2D>();
    box->SetSize(size);
    box->SetFriction(0.6f);
    box->SetBounciness(0.02f);
}

// The glass tank: a kinematic body so that shaking it pushes the fruits.
GameObject* BuildTank(Scene& scene) {
    GameObject* tank = scene.CreateObject("Tank");
    auto* body = tank->AddComponent<Rigidbody2D>();
    body->SetBodyType(RigidbodyType2D::Kinematic);
    const float wallHeight = kWallTopY - (kFloorTopY - kWallThickness);
    const float wallCenterY = (kWallTopY + kFloorTopY - kWallThickness) * 0.5f;
    AddWall(tank, "Floor", {0, kFloorTopY - kWallThickness * 0.5f}, {kTankHalfWidth * 2 + kWallThickness * 4, kWallThickness}, true);
    AddWall(tank, "WallLeft", {-kTankHalfWidth - kWallThickness * 0.5f, wallCenterY}, {kWallThickness, wallHeight}, false);
    AddWall(tank, "WallRight", {kTankHalfWidth + kWallThickness * 0.5f, wallCenterY}, {kWallThickness, wallHeight}, false);
    return tank;
}

ScorePooler* BuildScorePool(Scene& scene, const char* name, bool combo) {
    GameObject* go = scene.CreateObject(name);
    return CreateScorePool(&go->transform(), combo);
}

}  // namespace

void BuildPlayScene(Scene& scene, bool autoplay) {
    Physics2D::SetGravity({0, -kPlayGravity});
    GameObject* cameraGo = scene.CreateObject("Main Camera");
    cameraGo->SetTag("MainCamera");
    cameraGo->transform().SetLocalPosition({0, 0, -10});
    Camera* camera = cameraGo->AddComponent<Camera>();
    camera->orthographicSize = 10;
    camera->backgroundColor = Color::FromHex("#6EC6F0");
    ScreenFit::FitCamera(camera);

    GameObject* backdrop = scene.CreateObject("Backdrop");
    CreateBackgroundInGame(&backdrop->transform(), true);
    BuildTank(scene);

    GameObject* objects = scene.CreateObject("Objects");
    GameObject* effects = scene.CreateObject("Effects");
    ExplodeFxPool* fxPool = CreateExplodeFxPool(&effects->transform());
    Threshold* threshold = CreateThreshold(&effects->transform(), 1.3f);

    // The aim point: the held fruit and the cloud hang from it.
    GameObject* aim = scene.CreateObject("SpawnPosition");
    aim->transform().SetLocalPosition({0, kAimY, 0});
    GameObject* guide = GameObject::Create("AimGuide", &aim->transform());
    const float guideLength = kAimY - kFloorTopY;
    guide->transform().SetLocalPosition({0, -guideLength * 0.5f, 0});
    guide->transform().SetLocalScale(Vec3{0.04f, guideLength, 1});
    auto* guideSr = guide->AddComponent<SpriteRenderer>();
    auto white = std::make_shared<Sprite>();
    white->texture = Texture::White();
    white->rect = {0, 0, 4, 4};
    white->pixelsPerUnit = 4;
    guideSr->sprite = white;
    guideSr->color = Color(1, 1, 1, 0.28f);
    guideSr->sortingOrder = -10;

    GameObject* cloudGo = GameObject::Create("Cloud", &aim->transform());
    cloudGo->SetActive(false);  // wired before it wakes
    cloudGo->transform().SetLocalPosition({0, kCloudOffsetY, 0});
    GameObject* cloudArt = GameObject::Create("CloudArt", &cloudGo->transform());
    cloudArt->transform().SetLocalScale(0.62f);
    auto* cloudSr = cloudArt->AddComponent<SpriteRenderer>();
    cloudSr->sortingOrder = 40;
    Cloud* cloud = cloudGo->AddComponent<Cloud>();
    cloud->anim = cloudArt->AddComponent<Animator>();
    cloudGo->SetActive(true);

    GameObject* next = scene.CreateObject("NextObjectContainer");
    next->transform().SetLocalPosition({kNextX, kNextY, 0});

    // The aiming strip covers the tank and the air above it (not the sides of a wide
    // screen); the HUD above it takes its own touches.
    GameObject* strip = scene.CreateObject("AimStrip");
    strip->transform().SetLocalPosition({0, (kFloorTopY + 10.f) * 0.5f, 0});
    auto* area = strip->AddComponent<WorldTouchArea>();
    area->size = {11.25f, 10.f - kFloorTopY};
    auto* aiming = strip->AddComponent<MoveSpawnPositionSystem>();
    aiming->spawnPositionTransform = &aim->transform();

    GameObject* audioGo = scene.CreateObject("Audio");
    CreateAudioInGameManager(&audioGo->transform());

    // HUD.
    // A camera canvas above the tank's art, so the combo sparkles (world particles)
    // can draw over it.
    Canvas* canvas = UI::CreateCanvas("Canvas", Canvas::kScreenSpaceCamera);
    canvas->worldCamera = camera;
    canvas->SetSortingOrder(100);
    ScreenFit::FitCanvas(canvas);
    Transform* screen = &canvas->transform();
    // The HUD frames the play area: a bar along the top and one along the bottom of
    // the play column, moved in towards the tank on taller screens.
    RectTransform* column = ScreenFit::PlayColumn(canvas);
    auto edgeBar = [column](const char* name, float edge) {
        RectTransform* bar = ui_build::Rect(name, &column->transform(), {{0.5f, edge}, {0, 0}, {1080, 0}, {0.5f, edge}});
        bar->SetAnchors({0, edge}, {1, edge});
        bar->SetSizeDelta({0, 0});
        ScreenFit::AnchorToEdge(bar);
        return bar;
    };
    Transform* hud = &edgeBar("TopBar", 1)->transform();
    Transform* bottomBar = &edgeBar("BottomBar", 0)->transform();
    // The score panel, the NEXT box and the evolution chart catch their touches, so
    // a tap on them never reaches the aiming strip below. On the night sky of the
    // Halloween backdrop a dim panel all but vanishes: there the panels get a light
    // rim and a near-opaque violet fill (which also covers the corner cobwebs).
    const GameData* data = GameData::Instance();
    const bool night = data && data->ThemeBackground() == ThemeBackground::Halloween;
    // The panels draw behind the world (a canvas of their own under the fruits), so
    // the NEXT preview, a world fruit, shows in front of its box.
    RectTransform* panelLayer = ui_build::Rect("Panels", hud, {});
    panelLayer->Stretch();
    Canvas* panelCanvas = panelLayer->gameObject().AddComponent<Canvas>();
    panelCanvas->SetOverrideSorting(true);
    panelCanvas->SetSortingOrder(kHudPanelOrder);
    Transform* panels = &panelLayer->transform();
    auto hudPanel = [panels, night](const char* name, ui_build::Place place, float dimAlpha) {
        if (night) {
            ui_build::Place rim = place;
            rim.size = rim.size + Vec2{12, 12};
            ui_build::Image(std::string(name) + "Rim", panels, rim, "Sprites/UI/Panel_9Slice", Color::FromHex("#D9C2FF"));
        }
        engine::Image* panel =
            night ? ui_build::Image(name, panels, place, "Sprites/UI/Panel_9Slice", Color::FromHex("#45297A").WithAlpha(0.94f))
                  : ui_build::Image(name, panels, place, "Sprites/UI/Panel_Dim", Color(1, 1, 1, dimAlpha));
        panel->raycastTarget = true;
        return panel;
    };
    hudPanel("ScoreBoard", {{0.5f, 1}, {0, -120}, {420, 190}}, 0.55f);
    RichText* scoreLabel = ui_build::Text("Score", hud, {{0.5f, 1}, {0, -100}, {420, 120}}, "0", 96);
    scoreLabel->outline = true;
    scoreLabel->outlineColor = Color(0.25f, 0.12f, 0.05f, 0.9f);
    scoreLabel->outlineWidth = 4;
    auto* scoreAnim = scoreLabel->gameObject().AddComponent<TMPUAnimateLong>();
    scoreAnim->label = scoreLabel;
    ui_build::Image("BestIcon", hud, {{0.5f, 1}, {-95, -188}, {44, 44}}, "Sprites/UI/Star");
    RichText* best = ui_build::Text("Best", hud, {{0.5f, 1}, {30, -188}, {220, 56}}, "0", 42,
                                    Color::FromHex("#FFF3B0"), TextAnchor::MiddleLeft);
    best->outline = true;
    best->outlineColor = Color(0, 0, 0, 0.4f);

    engine::Image* nextBubble = hudPanel("NextBubble", {{1, 1}, {-113, -178}, {190, 190}}, 0.45f);
    // The preview is a world fruit: it sits in the box wherever the HUD moves to.
    next->AddComponent<FollowRect>()->rect = nextBubble->gameObject().GetComponent<RectTransform>();
    ui_build::Text("NextLabel", hud, {{1, 1}, {-113, -62}, {190, 50}}, "NEXT", 34, Color::White());

    Button* pause = ui_build::Button("PauseButton", hud, {{0, 1}, {100, -110}, {130, 130}}, "Sprites/UI/Pause");
    // The back key with no popup open presses pause.
    if (BackKeyHandler* back = BackKeyHandler::Instance())
        back->SetSceneAction(pause, [ref = ObjectRef<Button>(pause)] {
            if (Button* b = ref.Get(); b && b->IsInteractable()) b->onClick.Raise();
        });
    auto* evolution = ui_build::Image("Evolution", hud, {{0, 1}, {125, -330}, {210, 210}}, "");
    evolution->preserveAspect = true;
    evolution->raycastTarget = true;

    struct BoosterSlot { const char* name; const char* icon; float x; };
    const BoosterSlot slots[3] = {{"BoosterShake", "Sprites/Item/BoosterShake", -260},
                                  {"BoosterHammer", "Sprites/Item/BoosterHammer", 0},
                                  {"BoosterPick", "Sprites/Item/BoosterPick", 260}};
    Button* boosterButtons[3] = {};
    RichText* boosterCounts[3] = {};
    for (int i = 0; i < 3; ++i) {
        Button* b = ui_build::Button(slots[i].name, bottomBar, {{0.5f, 0}, {slots[i].x, 110}, {150, 150}}, "Sprites/UI/Panel");
        ui_build::Image("Icon", &b->transform(), {{0.5f, 0.5f}, {0, 0}, {110, 110}}, slots[i].icon);
        ui_build::Image("Badge", &b->transform(), {{1, 1}, {-8, -8}, {58, 58}}, "Sprites/UI/Badge");
        boosterCounts[i] = ui_build::Text("Count", &b->transform(), {{1, 1}, {-8, -6}, {58, 58}}, "0", 32);
        boosterButtons[i] = b;
    }

    ComboField* combo = CreateComboField(hud);

    // Swallows touches once the game has ended.
    engine::Image* lock = ui_build::Image("LockAction", screen, {{0.5f, 0.5f}, {}, {1080, 1920}}, "", Color(0, 0, 0, 0));
    ui_build::Stretch(lock->gameObject().GetComponent<RectTransform>());
    lock->raycastTarget = true;
    lock->gameObject().SetActive(false);

    // Shown when the game ends: the score and a way to play again.
    GameOverPanel* over = CreateGameOverPanel(screen);

    // The controller and its helpers.
    GameObject* managerGo = scene.CreateObject("GamePlayManager");
    managerGo->SetActive(false);  // wired before it wakes
    auto* spawn = managerGo->AddComponent<SpawnSystem>();
    spawn->spawnPositionTransform = &aim->transform();
    spawn->evolutionImage = evolution;
    auto* calculator = managerGo->AddComponent<ScoreCalculator>();
    auto* gm = managerGo->AddComponent<GamePlayManager>();
    gm->lowLevelRate = {30, 25, 20, 15, 10};
    gm->mainCam = camera;
    gm->moveSpawnPositionSystem = aiming;
    gm->spawnSystem = spawn;
    gm->nextObjectContainer = &next->transform();
    gm->objectContainer = &objects->transform();
    gm->scoreTmp = scoreAnim;
    gm->highestScoreTmp = best;
    gm->pauseButton = pause;
    gm->boosterShakeButton = boosterButtons[0];
    gm->boosterHammerButton = boosterButtons[1];
    gm->boosterPickButton = boosterButtons[2];
    gm->boosterShakeCountTmp = boosterCounts[0];
    gm->boosterHammerCountTmp = boosterCounts[1];
    gm->boosterPickCountTmp = boosterCounts[2];
    gm->cloud = cloud;
    gm->gameOverPanel = over;
    gm->scoreCalculator = calculator;
    gm->lockActionGo = &lock->gameObject();
    gm->explodeFxPool = fxPool;
    gm->thresholdObject = threshold;
    gm->comboField = combo;
    gm->normalScorePool = BuildScorePool(scene, "NormalScorePool", false);
    gm->comboBonusScorePool = BuildScorePool(scene, "ComboScorePool", true);
    if (autoplay) managerGo->AddComponent<AutoplayBot>();

    // The bottom banner takes its strip of the screen: the world and the booster row
    // rise above it; the wall stays on the screen.
    auto* safe = scene.CreateObject("BannerSafeArea")->AddComponent<BannerSafeArea>();
    safe->worldCamera = camera;
    if (BackgroundInGame* bg = backdrop->GetComponentInChildren<BackgroundInGame>()) {
        if (SpriteRenderer* wall = bg->background.renderer.Get()) safe->fixedOnScreen.emplace_back(&wall->transform());
        if (SpriteRenderer* pattern = bg->pattern.renderer.Get()) safe->fixedOnScreen.emplace_back(&pattern->transform());
    }
    safe->fixedOnScreen.emplace_back(&next->transform());  // the preview sits in its HUD bubble
    for (Button* b : boosterButtons) safe->lifted.emplace_back(b->GetComponent<RectTransform>());
    managerGo->SetActive(true);

    // Daily features during play: quest notice, ad breaks.
    BuildPlayDailyPieces(scene, screen);
}
