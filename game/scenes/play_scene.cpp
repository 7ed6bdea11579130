#include "game/scenes/play_scene.h"

#include "engine/physics/physics.h"
#include "engine/platform/resources.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/ads/banner_safe_area.h"
#include "game/gameplay/big_merge_fx.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/gameplay/autoplay_bot.h"
#include "game/gameplay/background_in_game.h"
#include "game/data/reward_popup_view.h"
#include "game/gameplay/booster_builders.h"
#include "game/gameplay/end_game_popup.h"
#include "game/shop/currency_ui.h"
#include "game/shop/shop_builders.h"
#include "game/shop/shop_package_ui.h"
#include "game/gameplay/booster_button.h"
#include "game/gameplay/cloud.h"
#include "game/gameplay/combo_field.h"
#include "game/gameplay/explode_fx.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/gameplay/in_game_pause_popup.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/revive_popup.h"
#include "game/gameplay/tutorial_popup.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/play_popups.h"
#include "game/ui/popup_base.h"
#include "game/gameplay/play_presentation.h"
#include "game/gameplay/score_calculator.h"
#include "game/gameplay/score_in_game.h"
#include "game/gameplay/spawn_system.h"
#include "game/gameplay/threshold.h"
#include "game/core/tmpu_animate.h"
#include "game/core/screen_fit.h"
#include "game/data/game_data.h"
#include "game/leaderboard/leaderboard_in_game.h"
#include "game/scenes/play_scene_daily.h"
#include "game/scenes/play_showcase.h"
#include "game/ui/back_key_handler.h"
#include "game/core/ui_build.h"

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

namespace {

// What the build's steps hand on to the later ones.
struct PlayBuild {
    bool autoplay = false;
    std::string showcasePopup;
    Camera* camera = nullptr;
    GameObject* tank = nullptr;
    GameObject* objects = nullptr;
    GameObject* effects = nullptr;
    ExplodeFxPool* fxPool = nullptr;
    Threshold* threshold = nullptr;
    GameObject* aim = nullptr;
    GameObject* strip = nullptr;
    MoveSpawnPositionSystem* aiming = nullptr;
    Cloud* cloud = nullptr;
    GameObject* next = nullptr;
    Transform* screen = nullptr;
    Transform* hud = nullptr;
    Transform* bottomBar = nullptr;
    TMPUAnimateLong* scoreAnim = nullptr;
    RichText* best = nullptr;
    Button* pause = nullptr;
    engine::Image* evolution = nullptr;
    BoosterSceneParts boosters;
    ComboField* combo = nullptr;
    engine::Image* lock = nullptr;
    BigMergeFx* bigMerge = nullptr;
    RevivePopup* revivePopup = nullptr;
    EndGamePopup* endGamePopup = nullptr;
    LeaderboardInGame* boards = nullptr;
    InGamePausePopup* pausePopup = nullptr;
    QuitConfirmPopup* quitConfirmPopup = nullptr;
    RestartConfirmPopup* restartConfirmPopup = nullptr;
    NewFruitPopup* newFruitPopup = nullptr;
    TutorialPopup* tutorialPopup = nullptr;
};

// The world: camera, backdrop, tank, cloud and aiming.
void BuildPlayWorld(Scene& scene, PlayBuild& b) {
    Physics2D::SetGravity({0, -kPlayGravity});
    GameObject* cameraGo = scene.CreateObject("Main Camera");
    cameraGo->SetTag("MainCamera");
    cameraGo->transform().SetLocalPosition({0, 0, -10});
    Camera* camera = b.camera = cameraGo->AddComponent<Camera>();
    camera->orthographicSize = 10;
    camera->backgroundColor = Color::FromHex("#6EC6F0");
    ScreenFit::FitCamera(camera);

    GameObject* backdrop = scene.CreateObject("Backdrop");
    BackgroundInGame* background = CreateBackgroundInGame(&backdrop->transform(), true);
    GameObject* tank = b.tank = BuildTank(scene);
    // The glass and its frame turn with the tank's walls (the shake booster).
    for (SpriteRenderer* art : {background->tankInGame.Get(), background->tankFrame.Get()})
        if (art) art->transform().SetParent(&tank->transform(), true);

    b.objects = scene.CreateObject("Objects");
    GameObject* effects = b.effects = scene.CreateObject("Effects");
    b.fxPool = CreateExplodeFxPool(&effects->transform());
    b.threshold = CreateThreshold(&effects->transform(), 1.3f);

    // The aim point: the held fruit and the cloud hang from it.
    GameObject* aim = b.aim = scene.CreateObject("SpawnPosition");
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
    Cloud* cloud = b.cloud = cloudGo->AddComponent<Cloud>();
    cloud->anim = cloudArt->AddComponent<Animator>();
    cloudGo->SetActive(true);

    GameObject* next = b.next = scene.CreateObject("NextObjectContainer");
    next->transform().SetLocalPosition({kNextX, kNextY, 0});

    // The aiming strip covers the tank and the air above it (not the sides of a wide
    // screen); the HUD above it takes its own touches.
    GameObject* strip = b.strip = scene.CreateObject("AimStrip");
    strip->transform().SetLocalPosition({0, (kFloorTopY + 10.f) * 0.5f, 0});
    auto* area = strip->AddComponent<WorldTouchArea>();
    area->size = {11.25f, 10.f - kFloorTopY};
    auto* aiming = b.aiming = strip->AddComponent<MoveSpawnPositionSystem>();
    aiming->spawnPositionTransform = &aim->transform();

    GameObject* audioGo = scene.CreateObject("Audio");
    CreateAudioInGameManager(&audioGo->transform());

}

// The HUD: score, next, pause, evolution chart and the booster row.
void BuildPlayHud(PlayBuild& b) {
    // HUD.
    // A camera canvas above the tank's art, so the combo sparkles (world particles)
    // can draw over it.
    Canvas* canvas = UI::CreateCanvas("Canvas", Canvas::kScreenSpaceCamera);
    canvas->worldCamera = b.camera;
    canvas->SetSortingOrder(100);
    ScreenFit::FitCanvas(canvas);
    b.screen = &canvas->transform();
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
    Transform* hud = b.hud = &edgeBar("TopBar", 1)->transform();
    b.bottomBar = &edgeBar("BottomBar", 0)->transform();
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
    auto* scoreAnim = b.scoreAnim = scoreLabel->gameObject().AddComponent<TMPUAnimateLong>();
    scoreAnim->label = scoreLabel;
    // The best score says what it is: a star, the word, then the number.
    ui_build::Image("BestIcon", hud, {{0.5f, 1}, {-150, -188}, {44, 44}}, "Sprites/UI/Star");
    RichText* bestCaption = ui_build::Text("BestCaption", hud, {{0.5f, 1}, {-66, -188}, {110, 56}}, "BEST", 32,
                                           Color::FromHex("#FFF3B0"), TextAnchor::MiddleLeft);
    bestCaption->outline = true;
    bestCaption->outlineColor = Color(0, 0, 0, 0.4f);
    RichText* best = b.best = ui_build::Text("Best", hud, {{0.5f, 1}, {94, -188}, {200, 56}}, "0", 42,
                                    Color::FromHex("#FFF3B0"), TextAnchor::MiddleLeft);
    best->outline = true;
    best->outlineColor = Color(0, 0, 0, 0.4f);

    engine::Image* nextBubble = hudPanel("NextBubble", {{1, 1}, {-113, -178}, {190, 190}}, 0.45f);
    // The preview is a world fruit: it sits in the box wherever the HUD moves to.
    b.next->AddComponent<FollowRect>()->rect = nextBubble->gameObject().GetComponent<RectTransform>();
    ui_build::Text("NextLabel", hud, {{1, 1}, {-113, -62}, {190, 50}}, "NEXT", 34, Color::White());

    Button* pause = b.pause = ui_build::Button("PauseButton", hud, {{0, 1}, {100, -110}, {130, 130}}, "Sprites/UI/Pause");
    // The back key with no popup open presses pause.
    if (BackKeyHandler* back = BackKeyHandler::Instance())
        back->SetSceneAction(pause, [ref = ObjectRef<Button>(pause)] {
            if (Button* b = ref.Get(); b && b->IsInteractable()) b->onClick.Raise();
        });
    // Ends above the tank's left post, which rises when the banner shrinks the world.
    auto* evolution = b.evolution = ui_build::Image("Evolution", hud, {{0, 1}, {125, -312}, {176, 176}}, "");
    evolution->preserveAspect = true;
    evolution->raycastTarget = true;

    BuildBoosterButtons(b.bottomBar, b.boosters);

}

void BuildPlayHudExtras(PlayBuild& b) {
    Transform* hud = b.hud;
    Transform* screen = b.screen;
    b.combo = CreateComboField(hud);
    // The boards at a glance, under the next fruit; their popup over the whole screen.
    b.boards = CreateLeaderboardInGame(hud, screen);

    // Swallows touches once the game has ended.
    engine::Image* lock = b.lock = ui_build::Image("LockAction", screen, {{0.5f, 0.5f}, {}, {1080, 1920}}, "", Color(0, 0, 0, 0));
    ui_build::Stretch(lock->gameObject().GetComponent<RectTransform>());
    lock->raycastTarget = true;
    lock->gameObject().SetActive(false);

    // A big merge's flash: over the fruits and the tank, under the bursts and the
    // floating scores (which stay readable through it) and the HUD.
    engine::Image* flash = ui_build::Image("BigMergeFlash", screen, {{0.5f, 0.5f}, {}, {1080, 1920}}, "",
                                           Color(1, 0.97f, 0.85f, 0));
    ui_build::Stretch(flash->gameObject().GetComponent<RectTransform>());
    Canvas* flashCanvas = flash->gameObject().AddComponent<Canvas>();
    flashCanvas->SetOverrideSorting(true);
    flashCanvas->SetSortingOrder(PlayPresentation::kEffectOrder - 1);
    flash->gameObject().SetActive(false);
    auto* bigMerge = b.bigMerge = screen->gameObject().AddComponent<BigMergeFx>();
    bigMerge->camera = b.camera;
    bigMerge->flash = flash;
    bigMerge->burstPool = b.fxPool;
    AudioClip::RegisterLoader();
    bigMerge->sound = Resources::Load<AudioClip>("Sounds/BigMerge");
}

BoosterSceneRefs BoosterRefs(const PlayBuild& b) {
    BoosterSceneRefs boosterRefs;
    boosterRefs.hud = b.screen;  // overlays and popups cover the whole screen
    boosterRefs.camera = b.camera;
    boosterRefs.tank = b.tank;
    boosterRefs.cloudContainer = b.aim;
    boosterRefs.aimingStrip = b.strip;
    boosterRefs.effects = &b.effects->transform();
    boosterRefs.wallTopY = kTankArtTopY;
    boosterRefs.tankOuterHalfWidth = kTankHalfWidth + kWallThickness;
    return boosterRefs;
}

// The controller and its helpers, wired to everything above.
void BuildPlayController(Scene& scene, PlayBuild& b) {
    Transform* screen = b.screen;
    Camera* camera = b.camera;
    auto& boosters = b.boosters;
    // The controller and its helpers.
    GameObject* managerGo = scene.CreateObject("GamePlayManager");
    managerGo->SetActive(false);  // wired before it wakes
    auto* spawn = managerGo->AddComponent<SpawnSystem>();
    spawn->spawnPositionTransform = &b.aim->transform();
    spawn->evolutionImage = b.evolution;
    auto* calculator = managerGo->AddComponent<ScoreCalculator>();
    auto* gm = managerGo->AddComponent<GamePlayManager>();
    gm->lowLevelRate = {30, 25, 20, 15, 10};
    gm->mainCam = camera;
    gm->moveSpawnPositionSystem = b.aiming;
    gm->spawnSystem = spawn;
    gm->nextObjectContainer = &b.next->transform();
    gm->objectContainer = &b.objects->transform();
    gm->scoreTmp = b.scoreAnim;
    gm->highestScoreTmp = b.best;
    gm->pauseButton = b.pause;
    WireBoosters(gm, boosters);
    gm->cloud = b.cloud;
    // In-game popups.
    gm->revivePopup = b.revivePopup;
    gm->endGamePopup = b.endGamePopup;
    // The boards' popup closes as the game ends.
    if (b.boards) {
        ObjectRef<LeaderboardInGame> boards(b.boards);
        gm->OnStartEndGame.Add([boards] {
            if (LeaderboardInGame* panel = boards.Get())
                if (LeaderboardInGamePopup* popup = panel->leaderboardInGamePopup.Get()) popup->OnGameEnding();
        });
    }
    // The mini gold shop: booster popups open it when the gold is short, and so does a
    // tap on the end popup's gold counter.
    ShopMiniPopup* miniShop = CreateShopMiniPopup(screen, CreateRewardPopup(screen));
    gm->shopMiniPopup = miniShop;
    if (CurrencyField* field = b.endGamePopup->currencyField.Get()) {
        field->shopMiniPopup = miniShop;
        field->showEarnCurrencyOnClick = true;
    }
    gm->pausePopup = b.pausePopup;
    gm->quitConfirmPopup = b.quitConfirmPopup;
    gm->restartConfirmPopup = b.restartConfirmPopup;
    gm->newFruitPopup = b.newFruitPopup;
    gm->tutorialPopup = b.tutorialPopup;
    gm->scoreCalculator = calculator;
    gm->lockActionGo = &b.lock->gameObject();
    gm->explodeFxPool = b.fxPool;
    gm->bigMergeFx = b.bigMerge;
    gm->thresholdObject = b.threshold;
    gm->comboField = b.combo;
    gm->normalScorePool = BuildScorePool(scene, "NormalScorePool", false);
    gm->comboBonusScorePool = BuildScorePool(scene, "ComboScorePool", true);
    if (b.autoplay) managerGo->AddComponent<AutoplayBot>();

    // The bottom banner takes its strip of the screen: the world shrinks into the space
    // above it and the booster row rises over it.
    auto* safe = scene.CreateObject("BannerSafeArea")->AddComponent<BannerSafeArea>();
    safe->worldCamera = camera;
    for (RectTransform* slot : boosters.slots) safe->lifted.emplace_back(slot);
    if (!b.showcasePopup.empty()) managerGo->AddComponent<PlayShowcase>()->popup = b.showcasePopup;
    managerGo->SetActive(true);

    // Daily features during play: quest notice, ad breaks.
    BuildPlayDailyPieces(scene, screen);
}

}  // namespace

std::vector<SceneBuildStep> PlaySceneBuildSteps(bool autoplay, const std::string& showcasePopup) {
    auto b = std::make_shared<PlayBuild>();
    return {
        [b, autoplay, showcasePopup](Scene& scene) {
            *b = PlayBuild{};  // each load starts afresh
            b->autoplay = autoplay;
            b->showcasePopup = showcasePopup;
            BuildPlayWorld(scene, *b);
        },
        [b](Scene&) { BuildPlayHud(*b); },
        [b](Scene&) { BuildPlayHudExtras(*b); },
        // The in-game popups, built inactive, a step each (their art loads the first
        // time); each sorts above those opened before it.
        [b](Scene&) { b->revivePopup = CreateRevivePopup(b->screen); },
        [b](Scene&) { b->endGamePopup = CreateEndGamePopup(b->screen); },
        [b](Scene&) { b->pausePopup = CreateInGamePausePopup(b->screen); },
        [b](Scene&) {
            b->quitConfirmPopup = CreateQuitConfirmPopup(b->screen);
            b->restartConfirmPopup = CreateRestartConfirmPopup(b->screen);
        },
        [b](Scene&) { b->newFruitPopup = CreateNewFruitPopup(b->screen); },
        [b](Scene&) { b->tutorialPopup = CreateTutorialPopup(b->screen); },
        [b](Scene&) { BuildBoosterHandles(BoosterRefs(*b), b->boosters); },
        [b](Scene&) { BuildBoosterPopups(BoosterRefs(*b), b->boosters); },
        [b](Scene& scene) {
            BuildPlayController(scene, *b);
            PreparePopupsAhead(scene);
        },
    };
}

void BuildPlayScene(Scene& scene, bool autoplay, const std::string& showcasePopup) {
    for (auto& step : PlaySceneBuildSteps(autoplay, showcasePopup)) step(scene);
}

