#include "game/gameplay/game_play_manager.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/haptics.h"
#include "engine/render/camera.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/rich_text.h"
#include "game/core/random_extension.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"
#include "game/data/setting_system.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/gameplay/cloud.h"
#include "game/gameplay/combo_field.h"
#include "game/gameplay/explode_fx.h"
#include "game/gameplay/game_over_panel.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/score_calculator.h"
#include "game/gameplay/score_in_game.h"
#include "game/gameplay/spawn_system.h"
#include "game/gameplay/threshold.h"
#include "game/gameplay/tmpu_animate.h"

using namespace engine;

// --- Lifecycle ----------------------------------------------------------------------

void GamePlayManager::Awake() {
    _objectsDictionary.reserve(256);
    if (pauseButton)
        pauseButton->onClick.Add([] {
            // The pause popup arrives with the in-game popups; until then the button only clicks.
        });
    GameData* data = GameData::Instance();
    ShowBoosterCount(boosterShakeCountTmp, data ? data->BoosterShakeCount() : 0);
    ShowBoosterCount(boosterHammerCountTmp, data ? data->BoosterHammerCount() : 0);
    ShowBoosterCount(boosterPickCountTmp, data ? data->BoosterPickCount() : 0);
    if (data) {
        data->OnBoosterShakeCountChange.Add(this, &GamePlayManager::SetNewBoosterShakeButtonValue);
        data->OnBoosterHammerCountChange.Add(this, &GamePlayManager::SetNewBoosterHammerButtonValue);
        data->OnBoosterPickCountChange.Add(this, &GamePlayManager::SetNewBoosterPickButtonValue);
        data->OnReloadDailyQuest.Add(this, &GamePlayManager::CheckIdenticalFruitFlag);
    }
    CheckIdenticalFruitFlag();
}

void GamePlayManager::OnDestroy() {
    if (GameData::IsNotNull()) {
        GameData* data = GameData::Instance();
        data->OnBoosterShakeCountChange.Remove(this, &GamePlayManager::SetNewBoosterShakeButtonValue);
        data->OnBoosterHammerCountChange.Remove(this, &GamePlayManager::SetNewBoosterHammerButtonValue);
        data->OnBoosterPickCountChange.Remove(this, &GamePlayManager::SetNewBoosterPickButtonValue);
        data->OnReloadDailyQuest.Remove(this, &GamePlayManager::CheckIdenticalFruitFlag);
    }
}

void GamePlayManager::Start() {
    _gameState = GameState::Playing;
    _isRevived = false;
    SetScore(0);
    GameData* data = GameData::Instance();
    _hightestScore = data && !data->localTopResults.empty() ? data->localTopResults.front().score : 0;
    if (highestScoreTmp) highestScoreTmp->SetText(std::to_string(_hightestScore));
    _currentObjectLevel = GetRandomLevel();
    _nextObjectLevel = GetRandomLevel();
    Spawn();
}

// --- Properties ---------------------------------------------------------------------

void GamePlayManager::SetScore(int64_t value) {
    if (value != _score) {
        OnScoreChange.Raise(value);
        if (scoreTmp) scoreTmp->SetNewData(value, std::to_string(value));
    }
    _score = value;
}

void GamePlayManager::SetIsReachingThreshold(bool value) {
    if (value != _isReachingThreshold && thresholdObject) {
        if (value) thresholdObject->Emergency();
        else thresholdObject->HideEmergency();
    }
    _isReachingThreshold = value;
}

void GamePlayManager::SetIsReachingWarningThreshold(bool value) {
    if (value != _isReachingWarningThreshold && thresholdObject) {
        if (value) thresholdObject->Warning();
        else thresholdObject->HideWarning();
    }
    _isReachingWarningThreshold = value;
}

void GamePlayManager::SetIsUsingBooster(bool value) {
    if (value != _isUsingBooster && moveSpawnPositionSystem) moveSpawnPositionSystem->SetActive(!value);
    _isUsingBooster = value;
}

// --- The flat fruit map ---------------------------------------------------------------

void GamePlayManager::AddToDictionary(ObjectController* fruit) {
    if (!fruit || DictionaryContains(fruit->Id())) return;
    _objectsDictionary.emplace_back(fruit->Id(), fruit);
}

bool GamePlayManager::RemoveFromDictionary(int64_t id) {
    auto it = std::find_if(_objectsDictionary.begin(), _objectsDictionary.end(),
                           [id](const auto& e) { return e.first == id; });
    if (it == _objectsDictionary.end()) return false;
    _objectsDictionary.erase(it);
    return true;
}

bool GamePlayManager::DictionaryContains(int64_t id) const {
    return std::any_of(_objectsDictionary.begin(), _objectsDictionary.end(), [id](const auto& e) { return e.first == id; });
}

// --- Levels -------------------------------------------------------------------------

int32_t GamePlayManager::GetRandomLevel() const { return 1 + RandomExtension::RandomPercentage(lowLevelRate); }

void GamePlayManager::RefreshCurrentAndNextObjectLevel() {
    _currentObjectLevel = GetRandomLevel();
    _nextObjectLevel = GetRandomLevel();
}

// --- Spawn and drop -------------------------------------------------------------------

void GamePlayManager::PrepareHeld(ObjectController* fruit, float scale) {
    fruit->ResetDataAsAnchoringObject();
    fruit->transform().SetLocalScale(scale);
    if (fruit->rigid) fruit->rigid->Sleep();
    if (fruit->col) fruit->col->SetEnabled(false);
}

void GamePlayManager::Spawn() {
    if (!spawnSystem) return;
    Transform* aim = spawnSystem->spawnPositionTransform;
    const Vec3 aimPos = aim ? aim->position() : Vec3{};
    if (_nextObject) {
        _currentObject = _nextObject;
        _currentObject->transform().SetParent(aim, true);
        _currentObject->transform().SetPosition(Vec3{aimPos.x + Random::Range(-0.001f, 0.001f), aimPos.y, aimPos.z});
    } else {
        _currentObject = spawnSystem->Spawn(_currentObjectLevel, aimPos, aim, 0.001f);
    }
    if (_currentObject) {
        PrepareHeld(_currentObject, 1.f);
        _currentObject->transform().SetRotation(kHeldRotation);
    }
    const Vec3 nextPos = nextObjectContainer ? Vec3{nextObjectContainer->position().xy(), 0} : Vec3{};
    _nextObject = spawnSystem->Spawn(_nextObjectLevel, nextPos, nextObjectContainer, 0.001f);
    if (_nextObject) {
        PrepareHeld(_nextObject, 0.75f);
        if (nextObjectContainer) _nextObject->transform().SetParent(nextObjectContainer, true);
    }
    RefreshCurrentAndNextObjectLevel();
}

void GamePlayManager::Drop() {
    if (_gameState != GameState::Playing || !_currentObject || !_currentObject->CanDrop()) return;
    if (GameData* data = GameData::Instance(); data && !data->TutorialFinish()) data->SetTutorialFinish(true);
    ++_moves;
    if (cloud) cloud->Drop();
    ObjectController* fruit = _currentObject;
    fruit->transform().SetParent(objectContainer, true);
    fruit->Drop();
    if (fruit->rigid) fruit->rigid->WakeUp();
    if (fruit->col) fruit->col->SetEnabled(true);
    AddToDictionary(fruit);
    CheckCreateIdenticalFruitQuest();
    if (fruit->rigid) {
        fruit->rigid->SetGravityScale(gravityScale);
        fruit->rigid->SetVelocity({dropVelocity.x, dropVelocity.y});
    }
    if (gameObject().activeInHierarchy()) {
        Routines::Stop(_spawnRoutine);
        _spawnRoutine = Routines::Start(this, IEWaitForNextSpawn());
    }
}

Routine GamePlayManager::IEWaitForNextSpawn() {
    float timeCount = 0;
    // The dropped fruit stays current until the next spawn; it stops falling on its
    // first contact, or when it is removed.
    for (;;) {
        timeCount += Time::deltaTime();
        if (_currentObject && !_currentObject->IsFalling()) break;
        co_await NextFrame();
    }
    co_await EndOfFrame();
    if (timeCount < spawnTimeWait) co_await WaitForSeconds(spawnTimeWait - timeCount);
    // An ended game keeps its held fruit and preview as they were (a revive plays on).
    if (_gameState != GameState::Playing) co_await WaitUntil([this] { return _gameState == GameState::Playing; });
    Spawn();
}

// --- Merge ---------------------------------------------------------------------------

void GamePlayManager::Merge(ObjectController* mainOb, ObjectController* sideOb) {
    if (_gameState != GameState::Playing || !mainOb || !sideOb) return;
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->mergeSound);
    Haptic();

    RemoveFromDictionary(mainOb->Id());
    const int32_t level = mainOb->Level();
    const Vec3 a = mainOb->transform().position(), b = sideOb->transform().position();
    const float rotation = mainOb->transform().rotation();
    mainOb->Explode();
    const Vec3 p{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};

    const int32_t mergedLevel = level + 1;
    ObjectController* merged = spawnSystem ? spawnSystem->Spawn(mergedLevel, p, objectContainer, 0) : nullptr;
    if (merged) {
        merged->transform().SetRotation(rotation);
        if (merged->col) merged->col->SetEnabled(true);
        if (merged->rigid) merged->rigid->WakeUp();
        merged->GetBigger();
        merged->StartSetRandomIdle();
        AddToDictionary(merged);
    }
    RemoveFromDictionary(sideOb->Id());
    sideOb->Explode();
    SpawnExplodeFx(p, mergedLevel);

    if (merged && mergedLevel > 5 && mergedLevel > _currentMaxLevelObject) {
        // The announcement popup arrives with the in-game popups; the routine keeps
        // the order of announcements ready for it.
        if (_announcementRoutine.IsNull() || !_announcementRoutine.IsRunning())
            _announcementRoutine = Routines::Start(this, IENewFruitAnnouncement(merged));
    }
    _currentMaxLevelObject = std::max(_currentMaxLevelObject, mergedLevel);

    Routines::Stop(_comboRoutine);
    _comboRoutine = Routines::Start(this, IECombo());

    const int64_t base = scoreCalculator ? scoreCalculator->GetScoreByLevel(mergedLevel) : GameConfig::GetScoreByLevel(mergedLevel);
    const int64_t first = scoreCalculator ? scoreCalculator->GetScoreBonusFirstMerge(mergedLevel, _moves) : 0;
    const int64_t combo = scoreCalculator ? scoreCalculator->GetComboBonus(_comboCount) : GameConfig::GetScoreComboByCombo(_comboCount);
    // Every part that scores shows: the pops of a merge add up to what the score
    // gained (the first-merge bonus too), each clear of the pops still rising.
    ShowScorePop(normalScorePool, base, {p.x, p.y + 0.25f, p.z});
    ShowScorePop(comboBonusScorePool, first, {p.x, p.y + 0.6f, p.z});
    ShowScorePop(comboBonusScorePool, combo, {p.x, p.y + 1.0f, p.z});
    SetScore(_score + base + first + combo);
    CheckUnlockFruit(mergedLevel);
    CheckCreateIdenticalFruitQuest();
    OnMerged.Raise(mergedLevel);
}

Vec3 GamePlayManager::FreeScorePopSpot(Vec3 wanted) const {
    // A pop is about kScorePopWidth x kScorePopHeight at full size: move up past any
    // live pop it would cover. A few passes settle a whole chain.
    constexpr float kScorePopWidth = 1.7f, kScorePopHeight = 0.75f;
    Vec3 at = wanted;
    for (int pass = 0; pass < 8; ++pass) {
        bool moved = false;
        for (const ScorePooler* pool : {normalScorePool, comboBonusScorePool}) {
            if (!pool) continue;
            for (const auto& ref : pool->usingList()) {
                const ScoreInGame* live = ref.Get();
                if (!live) continue;
                const Vec3 q = live->transform().position();
                if (std::fabs(q.x - at.x) < kScorePopWidth && std::fabs(q.y - at.y) < kScorePopHeight) {
                    at.y = q.y + kScorePopHeight;
                    moved = true;
                }
            }
        }
        if (!moved) break;
    }
    return at;
}

void GamePlayManager::ShowScorePop(ScorePooler* pool, int64_t score, Vec3 wanted) {
    if (score <= 0 || !pool) return;
    ScoreInGame* s = pool->Spawn(FreeScorePopSpot(wanted), 1.f);
    if (s) s->Setup(score, [pool, s] { pool->DeSpawn(s); });
}

Routine GamePlayManager::IENewFruitAnnouncement(ObjectController* fruit) {
    ObjectRef<ObjectController> ref(fruit);
    co_await WaitWhile([ref] { return ref && ref->IsBiggerTime(); });
    _announcementRoutine = {};
}

Routine GamePlayManager::IECombo() {
    ++_comboCount;
    CheckComboQuest();
    _comboCountdown = ComboCountDownDuration();
    if (_comboCount > 1 && comboField) {
        if (comboField->IsShowing) comboField->SetNewComboCount(_comboCount);
        else comboField->Show(_comboCount);
    }
    for (;;) {
        co_await NextFrame();
        _comboCountdown -= Time::deltaTime();
        if (comboField) comboField->RefreshComboFill(std::max(0.f, _comboCountdown) / ComboCountDownDuration());
        if (_comboCountdown <= 0) break;
    }
    if (comboField) {
        comboField->RefreshComboFill(0);
        comboField->Hide();
    }
    _comboCount = 0;
    _comboCountdown = 0;
}

// --- Removal -----------------------------------------------------------------------------

void GamePlayManager::DeSpawn(ObjectController* objectController) {
    if (!objectController) return;
    if (objectController->rigid) objectController->rigid->Sleep();
    if (_currentObject == objectController && !objectController->CanDrop()) {
        // The dropped fruit is gone before it landed: the spawn wait sees it as landed.
    }
    if (spawnSystem) spawnSystem->DeSpawn(objectController);
}

void GamePlayManager::SpawnExplodeFx(Vec3 position, int32_t level, bool unscaled) {
    if (!explodeFxPool) return;
    ExplodeFx* fx = explodeFxPool->Spawn(position, GameConfig::GetExplodeFxScaleByLevel(level));
    if (fx && unscaled) fx->SetUnscaleTime();
}

void GamePlayManager::ExplodeAndHandle(ObjectController* objectController) {
    if (!objectController || !DictionaryContains(objectController->Id())) {
        Log::Error("Object is null or dictionary not contain key %lld",
                   objectController ? static_cast<long long>(objectController->Id()) : -1LL);
        return;
    }
    RemoveFromDictionary(objectController->Id());
    SpawnExplodeFx(objectController->transform().position(), objectController->Level());
    objectController->Explode();
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->explodeSound);
}

void GamePlayManager::ReplaceCurrentObject(int32_t newLevel) {
    if (!_currentObject || !spawnSystem) return;
    SpawnExplodeFx(_currentObject->transform().position(), newLevel, true);
    _currentObject->Explode();
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->explodeSound);
    Transform* aim = spawnSystem->spawnPositionTransform;
    _currentObject = spawnSystem->Spawn(newLevel, aim ? aim->position() : Vec3{}, aim, 0.001f);
    _currentObjectLevel = newLevel;
    if (_currentObject) {
        PrepareHeld(_currentObject, 1.f);
        _currentObject->transform().SetRotation(kHeldRotation);
    }
}

// --- Danger line and the end ---------------------------------------------------------

void GamePlayManager::LateUpdate() {
    if (_gameState != GameState::Playing || _isUsingBooster || !spawnSystem) return;
    bool above = false, warning = false;
    for (ObjectController* fruit : spawnSystem->spawned()) {
        if (!fruit) continue;
        if (!above) above = fruit->IsReachedThreshold(thresholdY + thresholdYPadding);
        if (!warning) warning = fruit->IsReachedThreshold(thresholdWarningY);
        if (above && warning) break;
    }
    SetIsReachingThreshold(above);
    SetIsReachingWarningThreshold(warning);
    const float dt = Time::deltaTime();
    if (above) {
        _thresholdCount += dt;
        if (_thresholdCount >= thresholdDuration) SetEndGame();
    } else {
        _thresholdCount = std::max(0.f, _thresholdCount - dt);
    }
}

void GamePlayManager::SetEndGame() {
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->dangerSound);
    Haptic();
    _gameState = GameState::End;
    if (moveSpawnPositionSystem) moveSpawnPositionSystem->SetActive(false);
    if (lockActionGo) lockActionGo->SetActive(true);
    if (spawnSystem)
        for (ObjectController* fruit : spawnSystem->spawned()) {
            if (!fruit || fruit->IsAnchoring()) continue;
            fruit->StopSetEmotion();
            fruit->SetEmotion(FruitEmotion::Fear1);
        }
    if (!_announcementRoutine.IsNull()) {
        RoutineHandle h = _announcementRoutine;  // stays set: later levels queue
        Routines::Stop(h);
    }
    OnStartEndGame.Raise();
    // The revive offer and the end popup come with the end-of-game flow; until then
    // the result is kept and the game-over panel offers a new game.
    CheckPlayGameQuest();
    if (GameData* data = GameData::Instance()) _isNewHighScore = data->SaveNewResult(_score) == 1;
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) {
        audio->StopBackgroundMusic();
        audio->PlayEndgameMusic();
    }
    Camera* cam = mainCam ? mainCam : Camera::main();
    auto showPanel = [this] {
        if (gameOverPanel) gameOverPanel->OnShow();
    };
    if (cam)
        Tweens::ShakePosition(&cam->transform(), 0.5f, Vec2{0.1f, 0.1f}, 15, 10, true).OnComplete(showPanel);
    else
        showPanel();
}

void GamePlayManager::Replay() {
    if (Application* app = Application::Current()) {
        const std::string name = app->scenes().activeScene() ? app->scenes().activeScene()->name() : "Play";
        app->scenes().LoadSceneAsync(name);
    }
}

void GamePlayManager::Haptic() {
    if (SettingSystem::IsNotNull() && SettingSystem::Instance()->IsVibrationOn()) Haptics::Vibrate();
}

// --- Booster counts --------------------------------------------------------------------

void GamePlayManager::ShowBoosterCount(RichText* label, int32_t value) {
    if (label) label->SetText(value > 0 ? std::to_string(value) : "+");
}
void GamePlayManager::SetNewBoosterShakeButtonValue(int32_t v) { if (boosterShakeButton) ShowBoosterCount(boosterShakeCountTmp, v); }
void GamePlayManager::SetNewBoosterHammerButtonValue(int32_t v) { if (boosterHammerButton) ShowBoosterCount(boosterHammerCountTmp, v); }
void GamePlayManager::SetNewBoosterPickButtonValue(int32_t v) { if (boosterPickButton) ShowBoosterCount(boosterPickCountTmp, v); }

// --- Quests ----------------------------------------------------------------------------
// Play reports progress to the day's quests; GameData deals them when due.

namespace {
const DailyQuest* FindQuest(GameData& data, DailyQuestId id) {
    for (const DailyQuest& q : data.DailyQuestsData().quests)
        if (q.id == static_cast<int32_t>(id)) return &q;
    return nullptr;
}
}  // namespace

void GamePlayManager::CheckIdenticalFruitFlag() {
    GameData* data = GameData::Instance();
    _createIdenticalFruitFlag = data && FindQuest(*data, DailyQuestId::CreateIdenticalFruit);
}

void GamePlayManager::CheckCreateIdenticalFruitQuest() {
    if (!_createIdenticalFruitFlag) return;
    GameData* data = GameData::Instance();
    if (!data) return;
    std::array<int32_t, GameConfig::MaxItemLevel + 2> perLevel{};  // no allocation: runs on every merge
    int32_t most = 0;
    for (const auto& [id, fruit] : _objectsDictionary) {
        if (!fruit) continue;
        const int32_t level = std::clamp<int32_t>(fruit->Level(), 0, GameConfig::MaxItemLevel + 1);
        most = std::max(most, ++perLevel[static_cast<size_t>(level)]);
    }
    const DailyQuest* quest = FindQuest(*data, DailyQuestId::CreateIdenticalFruit);
    if (!quest) return;
    if (most >= quest->condition) {
        _createIdenticalFruitFlag = false;
        data->DoQuest(DailyQuestId::CreateIdenticalFruit, 1);
    }
}

void GamePlayManager::CheckUnlockFruit(int32_t fruitLevel) {
    GameData* data = GameData::Instance();
    if (!data) return;
    if (fruitLevel == 9) data->DoQuest(DailyQuestId::UnlockPineapple, 1);
    else if (fruitLevel == 10) data->DoQuest(DailyQuestId::UnlockCantaloupe, 1);
    else if (fruitLevel == 11) data->DoQuest(DailyQuestId::UnlockVostrel, 1);
}

void GamePlayManager::CheckComboQuest() {
    GameData* data = GameData::Instance();
    if (!data) return;
    const DailyQuest* quest = FindQuest(*data, DailyQuestId::CreateCombo);
    if (quest && _comboCount >= quest->condition) data->DoQuest(DailyQuestId::CreateCombo, 1);
}

void GamePlayManager::CheckPlayGameQuest() {
    if (GameData* data = GameData::Instance()) data->DoQuest(DailyQuestId::PlayGame, 1);
}
