/*
 * Runs one game from the first held fruit to the end popup. Player actions are submitted to
 * GameInputs and come back through ApplyInput, so live play and a replay take the same path into
 * drops, boosters and the revive answer. A drop starts a wait that ends in the next Spawn, while
 * Merge turns two fruits into one and adds the score. LateUpdate times how long the pile stays
 * above the line and calls SetEndGame, which leads to one revive offer or to GameOver. _gameState
 * gates these steps, and _objectsDictionary holds the fruits in the tank but not the held one or
 * the preview, which spawnSystem->spawned() can also contain.
 */
#include "game/gameplay/big_merge_fx.h"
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
#include "game/replay/game_inputs.h"
#include "game/data/game_config.h"
#include "game/data/game_data.h"
#include "game/core/setting_system.h"
#include "game/gameplay/audio_in_game_manager.h"
#include "game/gameplay/booster_button.h"
#include "game/gameplay/booster_popup.h"
#include "game/gameplay/cloud.h"
#include "game/gameplay/combo_field.h"
#include "game/gameplay/explode_fx.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/in_game_notify_popup.h"
#include "game/gameplay/in_game_pause_popup.h"
#include "game/gameplay/move_spawn_position_system.h"
#include "game/gameplay/new_fruit_popup.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/revive_popup.h"
#include "game/gameplay/score_calculator.h"
#include "game/gameplay/score_in_game.h"
#include "game/gameplay/spawn_system.h"
#include "game/gameplay/pick_handle.h"
#include "game/gameplay/hammer_handle.h"
#include "game/gameplay/shake_handle.h"
#include "game/gameplay/threshold.h"
#include "game/core/tmpu_animate.h"
#include "game/gameplay/tutorial_popup.h"
#include "game/analytics/ads_config.h"
#include "game/ads/ads_manager.h"
#include "game/ui/load_scene_manager.h"
#include "game/ui/notify.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/back_key_handler.h"
#include "game/ui/shared_audio_manager.h"

using namespace engine;

// --- Lifecycle ----------------------------------------------------------------------

void GamePlayManager::Awake() {
    // Room for 256 fruits up front, so adding one during play does not reallocate until the pile
    // grows past that.
    _objectsDictionary.reserve(256);
    if (pauseButton) pauseButton->onClick.Add(this, &GamePlayManager::OnPauseButtonClick);
    HookBoosterButtons();
    GameData* data = GameData::Instance();
    // The counts are set by hand before the handlers are added, so the buttons show a number from
    // the start, 0 when there is no game data.
    SetNewBoosterShakeButtonValue(data ? data->BoosterShakeCount() : 0);
    SetNewBoosterHammerButtonValue(data ? data->BoosterHammerCount() : 0);
    SetNewBoosterPickButtonValue(data ? data->BoosterPickCount() : 0);
    if (data) {
        data->OnBoosterShakeCountChange.Add(this, &GamePlayManager::SetNewBoosterShakeButtonValue);
        data->OnBoosterHammerCountChange.Add(this, &GamePlayManager::SetNewBoosterHammerButtonValue);
        data->OnBoosterPickCountChange.Add(this, &GamePlayManager::SetNewBoosterPickButtonValue);
        data->OnReloadDailyQuest.Add(this, &GamePlayManager::CheckIdenticalFruitFlag);
    }
    // Run once directly because the quests may have been dealt before this scene existed; the
    // event above covers later deals.
    CheckIdenticalFruitFlag();
}

void GamePlayManager::OnDestroy() {
    if (GameInputs* inputs = GameInputs::Current()) inputs->EndOfScene(this);
    // The handlers added in Awake are taken off again, so a later change in the game data cannot
    // call into a destroyed manager.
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
    if (GameData* data = GameData::Instance(); data && !data->TutorialFinish() && tutorialPopup) {
        _tutorialRoutine = Routines::Start(this, IEShowTutorial());
        if (moveSpawnPositionSystem) {
            MoveSpawnPositionSystem* aim = moveSpawnPositionSystem.Get();
            // Held as an ObjectRef and tested at the touch, because the popup may be gone by the
            // time the player first presses.
            ObjectRef<TutorialPopup> tutorial(tutorialPopup);
            // The first touch only.
            aim->onPointerDownAction = [aim, tutorial] {
                if (tutorial) tutorial->HideHand();
                // Clearing the callback can destroy this very lambda with its captures, so it has
                // to stay the last statement.
                aim->onPointerDownAction = nullptr;
            };
        }
    }
    SetScore(0);
    GameData* data = GameData::Instance();
    // The front of the list is taken as the best, which relies on the results being kept best
    // first. An empty list or missing data shows 0.
    _hightestScore = data && !data->localTopResults.empty() ? data->localTopResults.front().score : 0;
    if (highestScoreTmp) highestScoreTmp->SetText(std::to_string(_hightestScore));
    // The game is opened before any level is drawn: GetRandomLevel takes its values from the
    // generator in GameInputs, so drawing earlier would put the first two fruits outside the
    // recorded game.
    if (GameInputs* inputs = GameInputs::Current())
        inputs->BeginGame(static_cast<uint8_t>(data ? data->ThemeFruit() : ThemeFruit::Default),
                          this, [this](const replay::InputEvent& e) { return ApplyInput(e); });
    _currentObjectLevel = GetRandomLevel();
    _nextObjectLevel = GetRandomLevel();
    // The first Spawn uses both levels drawn above, one for the held fruit and one for the
    // preview, and then draws the next pair itself.
    Spawn();
}

// The tutorial opens once the loading panel has gone: opened under the fading panel it
// would be drawn (and animated) unseen, in the frames that must stay light.
Routine GamePlayManager::IEShowTutorial() {
    // With no scene loader there is nothing to wait for, so the wait ends at once.
    co_await WaitWhile([] { return LoadSceneManager::IsNull() ? false : LoadSceneManager::Instance()->IsChanging(); });
    // A drop that came first has taught the game already: no hint to close later.
    GameData* data = GameData::Instance();
    // All the conditions are tested again because the wait can span many frames, in which the game
    // may have ended or the first drop may have finished the tutorial.
    if (tutorialPopup && _gameState == GameState::Playing && data && !data->TutorialFinish()) tutorialPopup->OnShow();
}

// --- Properties ---------------------------------------------------------------------

ObjectController* GamePlayManager::CurrentObject() const { return _currentObject.Get(); }
ObjectController* GamePlayManager::NextObject() const { return _nextObject.Get(); }

// Listeners are told before _score is stored, so they must use the value passed to them; reading
// the score back inside the event gives the old one. Setting the same value again raises nothing.
void GamePlayManager::SetScore(int64_t value) {
    if (value != _score) {
        OnScoreChange.Raise(value);
        if (scoreTmp) scoreTmp->SetNewData(value, std::to_string(value));
    }
    _score = value;
}

// LateUpdate calls this every frame, but the line only reacts when the value flips, so its alarm
// is not restarted each frame. The value is stored even without a threshold object.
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

// Aiming is switched off while a booster is in use and back on afterwards. The same flag also
// pauses the danger line count in LateUpdate and refuses a second booster.
void GamePlayManager::SetIsUsingBooster(bool value) {
    if (value != _isUsingBooster && moveSpawnPositionSystem) moveSpawnPositionSystem->SetActive(!value);
    _isUsingBooster = value;
}

// --- The flat fruit map ---------------------------------------------------------------

void GamePlayManager::AddToDictionary(ObjectController* fruit) {
    // An id enters at most once. RemoveFromDictionary relies on this, as it erases only the first
    // match.
    if (!fruit || DictionaryContains(fruit->Id())) return;
    _objectsDictionary.emplace_back(fruit->Id(), fruit);
}

bool GamePlayManager::RemoveFromDictionary(int64_t id) {
    auto it = std::find_if(_objectsDictionary.begin(), _objectsDictionary.end(),
                           [id](const auto& e) { return e.first == id; });
    if (it == _objectsDictionary.end()) return false;
    // Erasing keeps the order of the remaining fruits, and PileHash depends on that order. Filling
    // the gap with the last entry instead would change the hash of an otherwise equal pile.
    _objectsDictionary.erase(it);
    return true;
}

bool GamePlayManager::DictionaryContains(int64_t id) const {
    return std::any_of(_objectsDictionary.begin(), _objectsDictionary.end(), [id](const auto& e) { return e.first == id; });
}

// --- Levels -------------------------------------------------------------------------

int32_t GamePlayManager::GetRandomLevel() const {
    GameInputs* inputs = GameInputs::Current();
    // The pick is shifted by one, so a pick of 0 gives level 1. With GameInputs present its own
    // generator is used, which lets a replay draw the same fruits.
    return 1 + (inputs ? RandomExtension::RandomPercentage(lowLevelRate, inputs->random())
                       : RandomExtension::RandomPercentage(lowLevelRate));
}

void GamePlayManager::RefreshCurrentAndNextObjectLevel() {
    // Each spawn makes these two draws in this order from the shared generator. Adding, dropping
    // or swapping a draw would change the values that come after it in the game, and a recorded
    // game would no longer play out the same.
    _currentObjectLevel = GetRandomLevel();
    _nextObjectLevel = GetRandomLevel();
}

// --- Spawn and drop -------------------------------------------------------------------

void GamePlayManager::PrepareHeld(ObjectController* fruit, float scale) {
    // Takes the fruit out of the physics while it is held or previewed: its body sleeps and its
    // collider is off. Drop turns both back on. The scale is set each time because a preview at
    // 0.75 has to return to 1 when it becomes the held fruit.
    fruit->ResetDataAsAnchoringObject();
    fruit->transform().SetLocalScale(scale);
    if (fruit->rigid) fruit->rigid->Sleep();
    if (fruit->col) fruit->col->SetEnabled(false);
}

namespace {
// The held fruit sits at the aim point plus a hair of jitter, set in the aim's own
// frame: where the finger was when it came does not leak into the drop.
// A held fruit is made at one spot whatever the aim: its collider enters the world for
// a moment on the way, and where it did would shape Box2D's tree.
Vec3 HeldSpawnSpot(Vec3 aim) { return Vec3{0, aim.y, aim.z}; }

void HoldAtAim(ObjectController* fruit) {
    GameInputs* inputs = GameInputs::Current();
    // The jitter is also drawn from the game's generator, so it repeats in a replay. The position
    // is local, so the fruit must already be a child of the aim: with an unscaled aim at x 1.5 and
    // a jitter of 0.0004 it hangs at 1.5004.
    const float jitter = inputs ? inputs->random().Range(-0.001f, 0.001f) : Random::Range(-0.001f, 0.001f);
    fruit->transform().SetLocalPosition(Vec3{jitter, 0, 0});
}
}  // namespace

void GamePlayManager::Spawn() {
    if (!spawnSystem) return;
    Transform* aim = spawnSystem->spawnPositionTransform;
    const Vec3 aimPos = aim ? aim->position() : Vec3{};
    // The preview moves up to be the held fruit. A new fruit is made here only when there is no
    // preview, as on the first spawn of a game.
    if (_nextObject) {
        _currentObject = _nextObject;
        _currentObject->transform().SetParent(aim, true);
    } else {
        _currentObject = spawnSystem->Spawn(_currentObjectLevel, HeldSpawnSpot(aimPos), aim, 0);
    }
    if (_currentObject) {
        // From here a promoted preview and a newly made fruit are treated alike: full size, out of
        // the physics, the fixed held rotation, then placed at the aim.
        PrepareHeld(_currentObject.Get(), 1.f);
        _currentObject->transform().SetRotation(kHeldRotation);
        HoldAtAim(_currentObject.Get());
    }
    // The next fruit is made at the held fruit's spot too and only then shown in its
    // bubble: the bubble follows the screen's layout, which is no part of the game.
    _nextObject = spawnSystem->Spawn(_nextObjectLevel, HeldSpawnSpot(aimPos), nextObjectContainer.Get(), 0.001f);
    if (_nextObject) {
        PrepareHeld(_nextObject.Get(), 0.75f);
        if (nextObjectContainer) {
            _nextObject->transform().SetParent(nextObjectContainer.Get(), true);
            // Only x and y are taken from the bubble; z is set to 0 whatever the depth of the
            // layout.
            _nextObject->transform().SetPosition(Vec3{nextObjectContainer->position().xy(), 0});
        }
    }
    RefreshCurrentAndNextObjectLevel();
}

void GamePlayManager::RequestDrop() {
    Transform* aim = spawnSystem ? spawnSystem->spawnPositionTransform : nullptr;
    // Nothing drops here. The aim's x is sent along with the request, and the fruit falls when the
    // event comes back through ApplyInput; without GameInputs the request is lost.
    if (GameInputs* inputs = GameInputs::Current()) inputs->Submit(replay::InputKind::Drop, 0, aim ? aim->position().x : 0.f);
}

// Returns true when the event took effect and false when the current state refuses it. A refused
// event changes nothing in the cases handled directly here; the booster handles judge their own.
bool GamePlayManager::ApplyInput(const replay::InputEvent& e) {
    using replay::InputKind;
    switch (e.kind) {
        case InputKind::Drop: {
            if (_gameState != GameState::Playing || !_currentObject || !_currentObject->CanDrop()) return false;
            if (Transform* aim = spawnSystem ? spawnSystem->spawnPositionTransform : nullptr) {
                Vec3 p = aim->position();
                // The aim is moved to the x stored in the event, not left where it is now, and the
                // held fruit follows as its child. This is what makes a replayed drop fall from
                // the recorded place.
                p.x = e.x;
                aim->SetPosition(p);
            }
            Drop();
            return true;
        }
        case InputKind::ReviveWatched:
        case InputKind::ReviveDeclined: {
            // An answer counts only while an offer is open, and the first one closes the offer, so
            // a second answer cannot revive or end the game again.
            if (!_reviveOffered) return false;
            _reviveOffered = false;
            if (e.kind == InputKind::ReviveWatched) {
                if (revivePopup) revivePopup->OnClose();
                Revive();
            } else {
                GameOver();
                if (revivePopup) revivePopup->OnClose();
            }
            return true;
        }
        case InputKind::BoosterStart:
            if (_gameState != GameState::Playing || _isUsingBooster) return false;
            // The value selects the booster: 0 shake, 1 hammer, 2 pick. Any other value, or a
            // handle that is not set, refuses the event.
            if (e.value == 0 && shakeHandle) shakeHandle->StartHandle();
            else if (e.value == 1 && hammerHandle) hammerHandle->StartHandle();
            else if (e.value == 2 && pickHandle) pickHandle->StartHandle();
            else return false;
            return true;
        case InputKind::ShakeDrag:
            return shakeHandle && shakeHandle->ApplyDrag(true, 0);
        case InputKind::ShakeTurn:
            // The turn travels as a whole number of steps and is divided back into a fraction
            // here. The cast makes the division a floating point one.
            return shakeHandle && shakeHandle->ApplyDrag(false, static_cast<float>(e.value) / replay::kTurnUnits);
        case InputKind::HammerTarget:
            return hammerHandle && hammerHandle->ApplyTarget(e.value);
        case InputKind::PickLevel:
            return pickHandle && pickHandle->ApplyPick(e.value);
        default:
            return false;
    }
}

// Folds level, x, y and rotation of each fruit in the tank into one number, chaining each hash
// into the next. The order of the map and the exact bits of the floats count, so even a tiny drift
// in position gives another result. Ids are left out.
uint64_t GamePlayManager::PileHash() const {
    // Hashing no bytes gives the starting value, which is also the result for an empty tank.
    uint64_t h = replay::Fnv1a(nullptr, 0);
    for (const auto& [id, fruit] : _objectsDictionary) {
        if (!fruit) continue;
        const int32_t level = fruit->Level();
        const Vec3 p = fruit->transform().position();
        const float turn = fruit->transform().rotation();
        h = replay::Fnv1a(&level, sizeof level, h);
        h = replay::Fnv1a(&p.x, sizeof p.x, h);
        h = replay::Fnv1a(&p.y, sizeof p.y, h);
        h = replay::Fnv1a(&turn, sizeof turn, h);
    }
    return h;
}

void GamePlayManager::Drop() {
    // The dropped fruit stays in _currentObject until the next Spawn, so CanDrop is what keeps a
    // second request from dropping it again.
    if (_gameState != GameState::Playing || !_currentObject || !_currentObject->CanDrop()) return;
    if (GameData* data = GameData::Instance(); data && !data->TutorialFinish()) {
        data->SetTutorialFinish(true);
        if (tutorialPopup) tutorialPopup->OnClose();
    }
    // Counts drops, not merges; the first-merge bonus is worked out from this number.
    ++_moves;
    if (cloud) cloud->Drop();
    ObjectController* fruit = _currentObject.Get();
    // Moved to the tank's container with its world position kept, so that later aiming no longer
    // drags it along.
    fruit->transform().SetParent(objectContainer.Get(), true);
    fruit->Drop();
    // The fruit enters the world where it is now: where the body was left while held
    // would shape Box2D's tree by where the finger had been.
    if (fruit->rigid) fruit->rigid->SnapToTransform();
    if (fruit->rigid) fruit->rigid->WakeUp();
    // The collider is enabled only after the body has been snapped to the transform, so it enters
    // the physics world at the drop position.
    if (fruit->col) fruit->col->SetEnabled(true);
    // From this point the fruit counts as part of the pile, for the hash, the identical fruit
    // quest and ExplodeAndHandle.
    AddToDictionary(fruit);
    CheckCreateIdenticalFruitQuest();
    if (fruit->rigid) {
        fruit->rigid->SetGravityScale(gravityScale);
        fruit->rigid->SetVelocity({dropVelocity.x, dropVelocity.y});
    }
    if (gameObject().activeInHierarchy()) {
        // An earlier wait is stopped first. Two waits running together would each call Spawn, and
        // the second would replace a fruit still being held.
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
    // The fall counts towards the delay. If spawnTimeWait were 0.5, a fruit landing after 0.3
    // seconds would leave 0.2 to wait, and one landing after 0.8 would leave none.
    if (timeCount < spawnTimeWait) co_await WaitForSeconds(spawnTimeWait - timeCount);
    // An ended game keeps its held fruit and preview as they were (a revive plays on).
    if (_gameState != GameState::Playing) co_await WaitUntil([this] { return _gameState == GameState::Playing; });
    Spawn();
}

// --- Merge ---------------------------------------------------------------------------

void GamePlayManager::Merge(ObjectController* mainOb, ObjectController* sideOb) {
    // After the end of a game touching fruits no longer merge, so the score cannot grow during the
    // revive offer or the closing sequence.
    if (_gameState != GameState::Playing || !mainOb || !sideOb) return;
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->mergeSound);
    Haptic();

    // Removed by id before Explode, because a pooled fruit gets another id when it is used again
    // and the old entry could no longer be found.
    RemoveFromDictionary(mainOb->Id());
    // Level, positions and rotation are read before Explode, since the pool may hand the same
    // object out again for the merged fruit. The side fruit is exploded only after that spawn, so
    // its id is still its own when it is removed.
    const int32_t level = mainOb->Level();
    const Vec3 a = mainOb->transform().position(), b = sideOb->transform().position();
    const float rotation = mainOb->transform().rotation();
    mainOb->Explode();
    // The new fruit appears halfway between the two: with x at 1.0 and 2.0 it is placed at 1.5.
    const Vec3 p{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};

    const int32_t mergedLevel = level + 1;
    ObjectController* merged = spawnSystem ? spawnSystem->Spawn(mergedLevel, p, objectContainer.Get(), 0) : nullptr;
    // If no fruit could be spawned the merge still goes through: both fruits disappear, and the
    // effects, combo and score follow as usual.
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
    if (bigMergeFx) bigMergeFx->Play(p, mergedLevel);

    // Only a level above 5 that has not been reached before in this game is announced. With a
    // highest level of 7, another 6 or 7 passes quietly and an 8 is announced.
    if (merged && mergedLevel > 5 && mergedLevel > _currentMaxLevelObject) {
        // A pending announcement (even one stopped by the end of the game) queues the
        // level; the popup reads its queue when it next closes.
        if (!_announcementRoutine.IsNull()) {
            if (newFruitPopup) newFruitPopup->showQueue.push_back(mergedLevel);
        } else {
            _announcementRoutine = Routines::Start(this, IENewFruitAnnouncement(merged));
        }
    }
    // Raised only after the test above; done earlier, no level would ever count as new.
    _currentMaxLevelObject = std::max(_currentMaxLevelObject, mergedLevel);

    // Stopping the old countdown leaves _comboCount as it is, because only the end of IECombo
    // resets it. The new run therefore counts on from there with a full timer.
    Routines::Stop(_comboRoutine);
    _comboRoutine = Routines::Start(this, IECombo());

    // Without a score calculator the base and combo points come from GameConfig, while the
    // first-merge bonus is simply 0.
    const int64_t base = scoreCalculator ? scoreCalculator->GetScoreByLevel(mergedLevel) : GameConfig::GetScoreByLevel(mergedLevel);
    const int64_t first = scoreCalculator ? scoreCalculator->GetScoreBonusFirstMerge(mergedLevel, _moves) : 0;
    const int64_t combo = scoreCalculator ? scoreCalculator->GetComboBonus(_comboCount) : GameConfig::GetScoreComboByCombo(_comboCount);
    // Every part that scores shows: the pops of a merge add up to what the score
    // gained (the first-merge bonus too), each clear of the pops still rising.
    ShowScorePop(normalScorePool.Get(), base, {p.x, p.y + 0.25f, p.z});
    ShowScorePop(comboBonusScorePool.Get(), first, {p.x, p.y + 0.6f, p.z});
    ShowScorePop(comboBonusScorePool.Get(), combo, {p.x, p.y + 1.0f, p.z});
    // The three parts are added in one step, so listeners hear of one change. From 100, with a
    // base of 20, no first-merge bonus and a combo of 5, the pops show 20 and 5 and the score
    // becomes 125.
    SetScore(_score + base + first + combo);
    if (GameInputs* inputs = GameInputs::Current()) inputs->NoteMerge();
    CheckUnlockFruit(mergedLevel);
    CheckCreateIdenticalFruitQuest();
    OnMerged.Raise(mergedLevel);
}

// Finds a free place for a pop by moving it upwards only. For a merge at y 0 with no other pops,
// the base pop sits at 0.25. A first-merge pop wanted at 0.6 overlaps it and goes to 1.15. A combo
// pop wanted at 1.0 is lifted to 1.15 by the first and to 2.05 by the second.
Vec3 GamePlayManager::FreeScorePopSpot(Vec3 wanted) const {
    // A pop is about kScorePopWidth x kScorePopHeight at full size: move up past any
    // live pop it would cover. A few passes settle a whole chain.
    constexpr float kScorePopWidth = 2.0f, kScorePopHeight = 0.9f;
    Vec3 at = wanted;
    // A move can land on a pop already checked, so the lists are gone through again until a pass
    // moves nothing. After eight passes the spot is taken as it stands, which bounds the work.
    for (int pass = 0; pass < 8; ++pass) {
        bool moved = false;
        for (const ScorePooler* pool : {normalScorePool.Get(), comboBonusScorePool.Get()}) {
            if (!pool) continue;
            for (const auto& ref : pool->usingList()) {
                const ScoreInGame* live = ref.Get();
                if (!live) continue;
                const Vec3 q = live->transform().position();
                if (std::fabs(q.x - at.x) < kScorePopWidth && std::fabs(q.y - at.y) < kScorePopHeight) {
                    // An overlapping pop is less than one height below the spot, so this always
                    // raises it; two pops cannot push it back and forth.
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
    // A part that scored nothing shows no pop, so a merge without bonuses shows only its base
    // points.
    if (score <= 0 || !pool) return;
    ScoreInGame* s = pool->Spawn(FreeScorePopSpot(wanted), 1.f);
    // The pop goes back to the pool it came from, which the callback has to remember because two
    // pools share this method. Once returned it no longer blocks a place in FreeScorePopSpot.
    if (s) s->Setup(score, [pool, s] { pool->DeSpawn(s); });
}

Routine GamePlayManager::IENewFruitAnnouncement(ObjectController* fruit) {
    ObjectRef<ObjectController> ref(fruit);
    // The level is copied before the wait, since the fruit may merge and be reused as another
    // level while the wait runs. The reference guards against the fruit itself being gone.
    const int32_t level = fruit->Level();
    co_await WaitWhile([ref] { return ref && ref->IsBiggerTime(); });
    // A replay has no one to confirm it: its pause is in the recorded time scale.
    GameInputs* inputs = GameInputs::Current();
    if (newFruitPopup && !(inputs && inputs->replaying())) {
        if (newFruitPopup->IsShowing()) {
            newFruitPopup->showQueue.push_back(level);
        } else {
            newFruitPopup->Setup(level, [level] {
                // The comparison is strict: if indexFruitShowInter were 7, level 7 would show no
                // ad and level 8 would.
                if (level > ADS::Config().indexFruitShowInter) AdsManager::ShowInterstitial(nullptr, "GamePlay_NewFruit", 1);
            });
            newFruitPopup->OnShow();
            // The finger that made the merge must not drop the fruit when it lifts.
            if (moveSpawnPositionSystem) moveSpawnPositionSystem->isDrag = false;
        }
    }
    // Clearing the handle lets Merge start a new announcement for the next new level; while it is
    // set, Merge only adds to the popup's queue.
    _announcementRoutine = {};
}

Routine GamePlayManager::IECombo() {
    // The count rises at the start of each run, one run per merge. It falls back to 0 only if the
    // countdown below runs out before another merge stops this routine.
    ++_comboCount;
    CheckComboQuest();
    _comboCountdown = ComboCountDownDuration();
    // A single merge is no combo yet, so the field first appears on the second merge of a chain.
    if (_comboCount > 1 && comboField) {
        if (comboField->IsShowing) comboField->SetNewComboCount(_comboCount);
        else comboField->Show(_comboCount);
    }
    for (;;) {
        co_await NextFrame();
        _comboCountdown -= Time::deltaTime();
        // The fill is the share of time left: 0.5 seconds out of 2 gives 0.25. The last frame can
        // take the countdown below zero, so it is clamped to keep the bar from going negative.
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
    // The unscaled form lets the burst play on while game time is stopped.
    if (fx && unscaled) fx->SetUnscaleTime();
}

void GamePlayManager::ExplodeAndHandle(ObjectController* objectController) {
    // Only fruits in the tank may be exploded here. A held fruit, or one that was already removed,
    // is refused with an error, and a null pointer is logged with the id -1.
    if (!objectController || !DictionaryContains(objectController->Id())) {
        Log::Error("Object is null or dictionary not contain key %lld",
                   objectController ? static_cast<long long>(objectController->Id()) : -1LL);
        return;
    }
    // The id, position and level are all used before Explode gives the fruit up for reuse.
    RemoveFromDictionary(objectController->Id());
    SpawnExplodeFx(objectController->transform().position(), objectController->Level());
    objectController->Explode();
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->explodeSound);
}

// Swaps the held fruit for one of another level. A held fruit is not in the map, so it is exploded
// directly; ExplodeAndHandle would refuse it.
void GamePlayManager::ReplaceCurrentObject(int32_t newLevel) {
    if (!_currentObject || !spawnSystem) return;
    SpawnExplodeFx(_currentObject->transform().position(), newLevel, true);
    _currentObject->Explode();
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->explodeSound);
    Transform* aim = spawnSystem->spawnPositionTransform;
    _currentObject = spawnSystem->Spawn(newLevel, HeldSpawnSpot(aim ? aim->position() : Vec3{}), aim, 0);
    _currentObjectLevel = newLevel;
    if (_currentObject) {
        // The same preparation as in Spawn, so a replacement hangs and drops like any other held
        // fruit.
        PrepareHeld(_currentObject.Get(), 1.f);
        _currentObject->transform().SetRotation(kHeldRotation);
        HoldAtAim(_currentObject.Get());
    }
}

// --- Danger line and the end ---------------------------------------------------------

void GamePlayManager::LateUpdate() {
    // While a booster is in use the danger count stands still, neither growing nor shrinking.
    if (_gameState != GameState::Playing || _isUsingBooster || !spawnSystem) return;
    bool above = false, warning = false;
    // One pass answers both questions. Each test is skipped once a fruit has met it, and the loop
    // stops as soon as both are true.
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
        // SetEndGame leaves the Playing state, so this method returns at its top from the next
        // frame on and the end is triggered once.
        if (_thresholdCount >= thresholdDuration) SetEndGame();
    } else {
        // Time below the line is paid back at the same rate rather than cleared. With a duration
        // of 3, two seconds above and half a second below leave 1.5, so another 1.5 above ends the
        // game.
        _thresholdCount = std::max(0.f, _thresholdCount - dt);
    }
}

void GamePlayManager::ShakeCamera(std::function<void()> onComplete) {
    Camera* cam = mainCam ? mainCam.Get() : Camera::main();
    // The callback must run even without a camera, because the revive offer and the closing
    // sequence both hang on it.
    if (!cam) {
        onComplete();
        return;
    }
    Tweens::ShakePosition(&cam->transform(), 0.5f, Vec2{0.1f, 0.1f}, 15, 10, true).OnComplete(std::move(onComplete));
}

void GamePlayManager::SetEndGame() {
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlaySound(audio->dangerSound);
    Haptic();
    // This one change stops drops, merges, new boosters and the danger count; the pending spawn
    // wait also holds until play resumes.
    _gameState = GameState::End;
    if (moveSpawnPositionSystem) moveSpawnPositionSystem->SetActive(false);
    if (lockActionGo) lockActionGo->SetActive(true);
    if (spawnSystem)
        for (ObjectController* fruit : spawnSystem->spawned()) {
            // The held fruit and the preview are skipped, so only the fruits in the tank look
            // frightened.
            if (!fruit || fruit->IsAnchoring()) continue;
            fruit->StopSetEmotion();
            fruit->SetEmotion(FruitEmotion::Fear1);
        }
    if (!_announcementRoutine.IsNull()) {
        RoutineHandle h = _announcementRoutine;  // stays set: later levels queue
        Routines::Stop(h);
    }
    OnStartEndGame.Raise();
    // The shake ends some time later, when the scene may have been left, so the manager is reached
    // through a reference that can be tested.
    ObjectRef<GamePlayManager> self(this);
    ShakeCamera([self] {
        if (!self) return;
        // Despite its name the flag is set when a revive is offered, so a second end of the same
        // game goes straight to GameOver.
        if (self->_isRevived) self->GameOver();
        else self->OfferRevive();
    });
}

// The first end of a game always offers the revive, ready video or not.
void GamePlayManager::OfferRevive() {
    // Set before the answer is known, which limits the offer to one per game.
    _isRevived = true;
    if (!revivePopup) {
        GameOver();
        return;
    }
    // The answer is a game input: it takes effect at the next input phase, as in a replay.
    _reviveOffered = true;
    // The callbacks only submit an answer; ApplyInput does the work. _reviveOffered has to be set
    // before one can arrive, or the answer would be refused.
    revivePopup->onWatchAdsSuccess = [] {
        if (GameInputs* inputs = GameInputs::Current()) inputs->Submit(replay::InputKind::ReviveWatched);
    };
    revivePopup->onDenyWatchAds = [] {
        if (GameInputs* inputs = GameInputs::Current()) inputs->Submit(replay::InputKind::ReviveDeclined);
    };
    revivePopup->OnShow();
}

void GamePlayManager::Revive() {
    Routines::Stop(_reviveRoutine);
    _reviveRoutine = Routines::Start(this, IERevive());
}

Routine GamePlayManager::IERevive() {
    // The popup's close animation ends first.
    ObjectRef<RevivePopup> popup(revivePopup);
    co_await WaitWhile([popup] { return popup && popup->gameObject().activeSelf(); });
    // The top of the pile goes, one fruit at a time; pooled fruits are reused, so
    // each is remembered with its id.
    std::vector<std::pair<ObjectController*, int64_t>> doomed;
    // The fruits are collected first and exploded afterwards, because exploding one changes the
    // list being walked. Held and still falling fruits are left alone.
    if (spawnSystem)
        for (ObjectController* fruit : spawnSystem->spawned())
            if (fruit && !fruit->IsAnchoring() && !fruit->IsFalling() && fruit->GetTopY() > thresholdRevive)
                doomed.emplace_back(fruit, fruit->Id());
    for (const auto& [fruit, id] : doomed) {
        if (fruit->Id() != id || fruit->IsExploded()) continue;
        ExplodeAndHandle(fruit);
        // The short pause makes the fruits burst one after another: ten of them take about half a
        // second.
        co_await WaitForSeconds(0.05f);
    }
    if (spawnSystem)
        for (ObjectController* fruit : spawnSystem->spawned()) {
            if (!fruit || fruit->IsAnchoring()) continue;
            // Undoes the fright from SetEndGame and restarts the idle faces that were stopped
            // there.
            fruit->SetEmotion(FruitEmotion::Default);
            fruit->StartSetRandomIdle();
        }
    // Cleared before play resumes. A count left at its limit would end the game again as soon as
    // one fruit was found above the line.
    _thresholdCount = 0;
    if (lockActionGo) lockActionGo->SetActive(false);
    // Besides allowing drops and merges again, this releases a spawn wait that was held up when
    // the game ended.
    _gameState = GameState::Playing;
    if (moveSpawnPositionSystem) moveSpawnPositionSystem->SetActive(true);
}

void GamePlayManager::GameOver() {
    GameInputs* inputs = GameInputs::Current();
    // The pile is hashed here, while the fruits are still in the tank; IEEndGame empties it
    // afterwards.
    if (inputs) inputs->EndGame(_score, PileHash());
    // A replayed game is nobody's new result.
    const bool replayed = inputs && inputs->replaying();
    if (!replayed) CheckPlayGameQuest();
    int32_t rank = 0;
    // In a replay the rank stays 0, so it can never be shown as a new best.
    if (GameData* data = GameData::Instance(); data && !replayed) rank = data->SaveNewResult(_score);
    Log::Info("Score: %lld - Local Rank: %d", static_cast<long long>(_score), rank);
    // An equal best goes below the stored one; the first game ever takes place 1.
    _isNewHighScore = rank == 1;
    if (thresholdObject) thresholdObject->HideEmergency();
    ObjectRef<GamePlayManager> self(this);
    ShakeCamera([self] {
        if (!self) return;
        // A closing sequence already under way is stopped first, so two of them never empty the
        // tank together.
        Routines::Stop(self->_endGameRoutine);
        self->_endGameRoutine = Routines::Start(self.Get(), self->IEEndGame());
    });
}

Routine GamePlayManager::IEEndGame() {
    Routines::Stop(_addScoreRoutine);
    // Sending the score runs alongside the emptying of the tank, so the player does not wait for
    // the network here. A replay sends nothing.
    if (GameInputs* inputs = GameInputs::Current(); !inputs || !inputs->replaying())
        _addScoreRoutine = Routines::Start(this, IEAddScore());
    // The tank empties fruit by fruit; an exploded fruit leaves the list, so the same
    // index is looked at again. The held fruit and the preview stay.
    for (size_t i = 0; spawnSystem && i < spawnSystem->spawned().size();) {
        ObjectController* fruit = spawnSystem->spawned()[i];
        // Anchored fruits are stepped over; the index moves forward only here.
        if (!fruit || fruit->IsAnchoring()) {
            ++i;
            continue;
        }
        RemoveFromDictionary(fruit->Id());
        SpawnExplodeFx(fruit->transform().position(), fruit->Level());
        fruit->Explode();
        if (AudioInGameManager* audio = AudioInGameManager::Instance()) audio->PlayExplodeSound();
        // The list is asked for its size again after each pause, since it may have changed
        // meanwhile. Twenty fruits take about two seconds to clear.
        co_await WaitForSeconds(0.1f);
    }
    co_await WaitForSeconds(0.25f);
    if (AudioInGameManager* audio = AudioInGameManager::Instance()) {
        audio->StopBackgroundMusic();
        audio->PlayEndgameMusic();
    }
    // The touch lock from SetEndGame is lifted just before the popup opens, so that its buttons
    // can be pressed.
    if (lockActionGo) lockActionGo->SetActive(false);
    if (endGamePopup) endGamePopup->OnShow();
}

// The end popup's ranking waits for this to finish, so it always ends. The score is
// kept in the store from the start and only let go, board by board, once a board has
// acknowledged it: a game closed while the sign-in or the posts are on their way loses
// nothing, and a score that cannot go now is sent at the next sign-in.
Routine GamePlayManager::IEAddScore() {
    // Set on entry and cleared on each way out below, because the ranking in the end popup waits
    // for it.
    _addingScore = true;
    const double score = static_cast<double>(_score);
    SimpleLeaderboard::KeepPendingScore(score);
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    if (!client) {
        _addingScore = false;
        co_return;
    }
    // Holds -1 until the sign-in answers, then 1 for success or 0 for failure. It is shared with
    // the callback, so an answer that comes after this routine was stopped still has somewhere to
    // write.
    auto signedIn = std::make_shared<int>(-1);
    client->CheckSignIn([signedIn](bool ok) { *signedIn = ok ? 1 : 0; });
    int* checked = signedIn.get();
    co_await WaitUntil([checked] { return *checked >= 0; });
    // The client is looked up again because it may have gone away during the wait.
    if (*checked != 1 || !SimpleLeaderboard::Instance()) {
        _addingScore = false;
        co_return;
    }
    auto done = std::make_shared<bool>(false);
    // Each board's acknowledgement lets its kept copy go; the rest stay kept.
    SimpleLeaderboard::Instance()->AddScore(score, [done](bool) { *done = true; });
    bool* finished = done.get();
    co_await WaitUntil([finished] { return *finished; });
    _addingScore = false;
}

void GamePlayManager::Replay() {
    if (LoadSceneManager* loader = LoadSceneManager::Instance()) loader->ReloadCurrentScene();
}

void GamePlayManager::OnPauseButtonClick() {
    // While the end swallows touches the button is out of reach (the back key presses
    // it without a touch).
    if (lockActionGo && lockActionGo->activeSelf()) return;
    SharedAudioManager::Instance()->PlayClick();
    if (pausePopup) pausePopup->OnShow();
}

void GamePlayManager::Haptic() {
    // Without a setting system the device does not vibrate.
    if (SettingSystem::IsNotNull() && SettingSystem::Instance()->IsVibrationOn()) Haptics::Vibrate();
}

// --- Boosters ----------------------------------------------------------------------------

void GamePlayManager::HookBoosterButtons() {
    if (boosterShakeButton && boosterShakeButton->button)
        boosterShakeButton->button->onClick.Add([this] {
            // A press refused here is silent. One with an empty tank still clicks and then
            // explains itself in a toast.
            if (!CanUseBooster()) return;
            SharedAudioManager::Instance()->PlayClick();
            if (ObjectsInGame() > 0) OnBoosterShakeClick();
            else if (Notify* n = Notify::Instance()) n->OnShowToast("You need at least one fruit in the tank to use this booster!");
        });
    if (boosterHammerButton && boosterHammerButton->button)
        boosterHammerButton->button->onClick.Add([this] {
            if (!CanUseBooster()) return;
            SharedAudioManager::Instance()->PlayClick();
            if (ObjectsInGame() > 0) OnBoosterHammerClick();
            else if (Notify* n = Notify::Instance()) n->OnShowToast("You need at least one fruit in the tank to use this booster!");
        });
    // The pick booster asks for a held fruit that can still be dropped, not for fruits in the
    // tank, so it also works when the tank is empty.
    if (boosterPickButton && boosterPickButton->button)
        boosterPickButton->button->onClick.Add([this] {
            // Not between a drop and the next fruit's arrival.
            if (!CanUseBooster() || !_currentObject || !_currentObject->CanDrop()) return;
            SharedAudioManager::Instance()->PlayClick();
            OnBoosterPickClick();
        });
}

bool GamePlayManager::CanUseBooster() const {
    GameData* data = GameData::Instance();
    // Boosters stay locked until the tutorial is finished, which the very first drop does.
    return _gameState == GameState::Playing && data && data->TutorialFinish() && !_isUsingBooster;
}

void GamePlayManager::OpenBoosterPopup(BoosterPopup* popup) {
    if (!popup) return;
    popup->OnShow();
    // Assigned anew at each opening, replacing the previous callback, so repeated openings do not
    // pile up handlers.
    popup->onBuyFailCallback = [this] {
        if (shopMiniPopup) shopMiniPopup->OnShow();
    };
}

void GamePlayManager::OnBoosterShakeClick() { OpenBoosterPopup(boosterShakePopup.Get()); }
void GamePlayManager::OnBoosterHammerClick() { OpenBoosterPopup(boosterHammerPopup.Get()); }
void GamePlayManager::OnBoosterPickClick() { OpenBoosterPopup(boosterPickPopup.Get()); }

void GamePlayManager::SetNewBoosterShakeButtonValue(int32_t v) { if (boosterShakeButton) boosterShakeButton->SetNewValue(v); }
void GamePlayManager::SetNewBoosterHammerButtonValue(int32_t v) { if (boosterHammerButton) boosterHammerButton->SetNewValue(v); }
void GamePlayManager::SetNewBoosterPickButtonValue(int32_t v) { if (boosterPickButton) boosterPickButton->SetNewValue(v); }

// --- Quests ----------------------------------------------------------------------------
// Play reports progress to the day's quests; GameData deals them when due.

namespace {
// Returns a pointer into the list owned by GameData, or null when that quest is not among the
// day's. A new deal may change the list, so callers look the quest up again instead of keeping the
// pointer.
const DailyQuest* FindQuest(GameData& data, DailyQuestId id) {
    for (const DailyQuest& q : data.DailyQuestsData().quests)
        if (q.id == static_cast<int32_t>(id)) return &q;
    return nullptr;
}
}  // namespace

void GamePlayManager::CheckIdenticalFruitFlag() {
    GameData* data = GameData::Instance();
    // Remembers whether the quest is in play, so that on days without it the check run at every
    // drop and merge returns at once.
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
        // The array has one slot for each value from 0 to MaxItemLevel + 1, and the clamp keeps an
        // unexpected level inside it.
        const int32_t level = std::clamp<int32_t>(fruit->Level(), 0, GameConfig::MaxItemLevel + 1);
        // The largest group is tracked while counting: levels 3, 3, 5, 3 give counts of 1, 2, 1,
        // 3, so most ends at 3.
        most = std::max(most, ++perLevel[static_cast<size_t>(level)]);
    }
    const DailyQuest* quest = FindQuest(*data, DailyQuestId::CreateIdenticalFruit);
    if (!quest) return;
    if (most >= quest->condition) {
        // Cleared so that the quest is reported once, not again at each later merge;
        // CheckIdenticalFruitFlag can set it again.
        _createIdenticalFruitFlag = false;
        data->DoQuest(DailyQuestId::CreateIdenticalFruit, 1);
    }
}

void GamePlayManager::CheckUnlockFruit(int32_t fruitLevel) {
    GameData* data = GameData::Instance();
    if (!data) return;
    // Compares the level just created by a merge, so only levels 9, 10 and 11 report. Each further
    // merge to one of them reports again.
    if (fruitLevel == 9) data->DoQuest(DailyQuestId::UnlockPineapple, 1);
    else if (fruitLevel == 10) data->DoQuest(DailyQuestId::UnlockCantaloupe, 1);
    else if (fruitLevel == 11) data->DoQuest(DailyQuestId::UnlockVostrel, 1);
}

void GamePlayManager::CheckComboQuest() {
    GameData* data = GameData::Instance();
    if (!data) return;
    const DailyQuest* quest = FindQuest(*data, DailyQuestId::CreateCombo);
    // Reaching the length is enough: with a condition of 3, the third merge of a chain reports,
    // and so does each one after it.
    if (quest && _comboCount >= quest->condition) data->DoQuest(DailyQuestId::CreateCombo, 1);
}

void GamePlayManager::CheckPlayGameQuest() {
    if (GameData* data = GameData::Instance()) data->DoQuest(DailyQuestId::PlayGame, 1);
}
