#pragma once
// The controller of one game in the play scene: state, score, the held and next
// fruit, the fruits in the tank, drops, merges and the danger-line clock.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/routine/routine.h"
#include "game/gameplay/game_types.h"

namespace replay {
struct InputEvent;
}

namespace engine {
class Camera;
class Button;
class RichText;
}  // namespace engine
class BigMergeFx;
class ObjectController;
class SpawnSystem;
class MoveSpawnPositionSystem;
class Cloud;
class ScoreCalculator;
class ComboField;
class Threshold;
class ExplodeFxPool;
class ScorePooler;
class TMPUAnimateLong;
class RevivePopup;
class EndGamePopup;
class InGamePausePopup;
class QuitConfirmPopup;
class RestartConfirmPopup;
class NewFruitPopup;
class TutorialPopup;
class PopupBase;
class BoosterButton;
class BoosterPopup;
class ShakeHandle;
class HammerHandle;
class PickHandle;

class GamePlayManager : public Utilities::Singleton<GamePlayManager> {
public:

    // Settings (scene values).
    float thresholdY = 1.3f;
    float thresholdYPadding = 0.05f;
    float thresholdWarningY = 0.15f;
    float thresholdRevive = -2.f;
    float thresholdDuration = 1.5f;
    float moveRange = 4.5f;
    float moveRangePaddingFallback = 0.8f;
    float spawnTimeWait = 0.2f;
    float gravityScale = 1.f;
    engine::Vec3 dropVelocity{0, -1, 0};
    int32_t randomLevelRange = 5;
    std::vector<float> lowLevelRate;

    // Scene references: made by the play scene's builder, not by this manager, so
    // held as handles that read null once their object is gone.
    engine::ObjectRef<engine::Camera> mainCam;
    engine::ObjectRef<MoveSpawnPositionSystem> moveSpawnPositionSystem;
    engine::ObjectRef<SpawnSystem> spawnSystem;
    engine::ObjectRef<engine::Transform> nextObjectContainer;
    engine::ObjectRef<engine::Transform> objectContainer;
    engine::ObjectRef<TMPUAnimateLong> scoreTmp;
    engine::ObjectRef<engine::RichText> highestScoreTmp;
    engine::ObjectRef<engine::Button> pauseButton;
    // Boosters.
    engine::ObjectRef<BoosterButton> boosterShakeButton;
    engine::ObjectRef<BoosterButton> boosterHammerButton;
    engine::ObjectRef<BoosterButton> boosterPickButton;
    engine::ObjectRef<BoosterPopup> boosterShakePopup;
    engine::ObjectRef<BoosterPopup> boosterHammerPopup;
    engine::ObjectRef<BoosterPopup> boosterPickPopup;
    engine::ObjectRef<ShakeHandle> shakeHandle;
    engine::ObjectRef<HammerHandle> hammerHandle;
    engine::ObjectRef<PickHandle> pickHandle;
    /// Opened when gold is short for a booster (the mini gold shop).
    engine::ObjectRef<PopupBase> shopMiniPopup;
    engine::ObjectRef<Cloud> cloud;
    engine::ObjectRef<ScoreCalculator> scoreCalculator;
    engine::ObjectRef<engine::GameObject> lockActionGo;
    engine::ObjectRef<ExplodeFxPool> explodeFxPool;
    engine::ObjectRef<BigMergeFx> bigMergeFx;  // level 8 and up
    engine::ObjectRef<Threshold> thresholdObject;
    engine::ObjectRef<ComboField> comboField;
    engine::ObjectRef<ScorePooler> normalScorePool;
    engine::ObjectRef<ScorePooler> comboBonusScorePool;
    // The in-game popups (each optional).
    engine::ObjectRef<EndGamePopup> endGamePopup;
    engine::ObjectRef<InGamePausePopup> pausePopup;
    engine::ObjectRef<QuitConfirmPopup> quitConfirmPopup;
    engine::ObjectRef<RestartConfirmPopup> restartConfirmPopup;
    engine::ObjectRef<NewFruitPopup> newFruitPopup;
    engine::ObjectRef<TutorialPopup> tutorialPopup;
    engine::ObjectRef<RevivePopup> revivePopup;

    // Properties.
    int64_t Score() const { return _score; }
    void SetScore(int64_t value);
    int64_t HightestScore() const { return _hightestScore; }
    void SetHightestScore(int64_t v) { _hightestScore = v; }
    int32_t Moves() const { return _moves; }
    void SetMoves(int32_t v) { _moves = v; }
    int32_t ComboCount() const { return _comboCount; }
    void SetComboCount(int32_t v) { _comboCount = v; }
    float ComboCountDownDuration() const { return 3.0f; }
    float ComboCountdown() const { return _comboCountdown; }
    ObjectController* CurrentObject() const;
    ObjectController* NextObject() const;
    int32_t ObjectsInGame() const { return static_cast<int32_t>(_objectsDictionary.size()); }
    int32_t CurrentHightestLevel() const { return _currentMaxLevelObject; }
    bool IsReachingThreshold() const { return _isReachingThreshold; }
    void SetIsReachingThreshold(bool value);
    bool IsReachingWarningThreshold() const { return _isReachingWarningThreshold; }
    void SetIsReachingWarningThreshold(bool value);
    bool IsUsingBooster() const { return _isUsingBooster; }
    void SetIsUsingBooster(bool value);
    bool AddingScore() const { return _addingScore; }
    bool isRevived() const { return _isRevived; }
    bool isNewHighScore() const { return _isNewHighScore; }
    /// The new-fruit announcement is pending (its handle is set).
    bool HasPendingAnnouncement() const { return !_announcementRoutine.IsNull(); }
    GameState gameState() const { return _gameState; }
    float ThresholdCount() const { return _thresholdCount; }
    int32_t CurrentObjectLevel() const { return _currentObjectLevel; }
    int32_t NextObjectLevel() const { return _nextObjectLevel; }
    /// The fruits in the tank by id, oldest first (ids only rise).
    const std::vector<std::pair<int64_t, ObjectController*>>& objectsDictionary() const { return _objectsDictionary; }

    engine::Event<int64_t> OnScoreChange;
    engine::Event<> OnStartEndGame;
    /// Every merge, with the level created (for the autoplay counters and analytics).
    engine::Event<int32_t> OnMerged;

    // Operations.
    void Spawn();
    void Drop();
    /// A touch's release: the drop at the aim point, applied at the next input phase.
    void RequestDrop();
    /// Applies a game input (live or replayed); true when it took effect.
    bool ApplyInput(const replay::InputEvent& e);
    /// A hash of the fruits in the tank (level, place, turn), oldest first.
    uint64_t PileHash() const;
    void Merge(ObjectController* mainOb, ObjectController* sideOb);
    void DeSpawn(ObjectController* objectController);
    void ExplodeAndHandle(ObjectController* objectController);
    void ReplaceCurrentObject(int32_t newLevel);
    void SetEndGame();
    /// Starts the revive routine (the revive popup's success handler starts it itself).
    void Revive();
    void GameOver();
    void Replay();
    /// The pause button: the click sound, then the pause popup.
    void OnPauseButtonClick();
    int32_t GetRandomLevel() const;
    void RefreshCurrentAndNextObjectLevel();

    void OnBoosterShakeClick();
    void OnBoosterHammerClick();
    void OnBoosterPickClick();
    void SetNewBoosterShakeButtonValue(int32_t newValue);
    void SetNewBoosterHammerButtonValue(int32_t newValue);
    void SetNewBoosterPickButtonValue(int32_t newValue);

    void CheckIdenticalFruitFlag();
    void CheckCreateIdenticalFruitQuest();
    void CheckUnlockFruit(int32_t fruitLevel);
    void CheckComboQuest();
    void CheckPlayGameQuest();

    // Lifecycle.
    void Awake() override;
    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

    /// The held fruit hangs upright: the art is drawn upright (a turned stem reads
    /// as a fruit about to fall).
    static constexpr float kHeldRotation = 0.f;

private:
    engine::Routine IEWaitForNextSpawn();
    /// wanted, moved up clear of the floating scores still showing.
    engine::Vec3 FreeScorePopSpot(engine::Vec3 wanted) const;
    void ShowScorePop(ScorePooler* pool, int64_t score, engine::Vec3 wanted);
    engine::Routine IECombo();
    engine::Routine IENewFruitAnnouncement(ObjectController* fruit);
    engine::Routine IERevive();
    engine::Routine IEShowTutorial();
    engine::Routine IEEndGame();
    engine::Routine IEAddScore();
    /// The camera shake of the end; onComplete runs when it is over.
    void ShakeCamera(std::function<void()> onComplete);
    void OfferRevive();
    void Haptic();
    void HookBoosterButtons();
    /// The booster buttons answer only in play, after the tutorial, with no booster running.
    bool CanUseBooster() const;
    void OpenBoosterPopup(BoosterPopup* popup);
    void PrepareHeld(ObjectController* fruit, float scale);
    void SpawnExplodeFx(engine::Vec3 position, int32_t level, bool unscaled = false);

    GameState _gameState = static_cast<GameState>(0);
    bool _isUsingBooster = false;
    int64_t _score = -1;
    int64_t _hightestScore = 0;
    int32_t _moves = 0;
    int32_t _currentMaxLevelObject = 1;
    int32_t _currentObjectLevel = 1;
    int32_t _nextObjectLevel = 1;
    // Made by the spawn system; a merge or a booster may destroy them under us.
    engine::ObjectRef<ObjectController> _currentObject;
    engine::ObjectRef<ObjectController> _nextObject;
    bool _isReachingThreshold = false;
    bool _isReachingWarningThreshold = false;
    float _thresholdCount = 0;
    int32_t _comboCount = 0;
    float _comboCountdown = 0;
    bool _isRevived = false;
    bool _reviveOffered = false;  // the revive popup waits for its answer
    bool _createIdenticalFruitFlag = false;
    bool _isNewHighScore = false;
    bool _addingScore = false;
    engine::RoutineHandle _announcementRoutine;
    engine::RoutineHandle _comboRoutine;
    engine::RoutineHandle _spawnRoutine;
    engine::RoutineHandle _tutorialRoutine;
    engine::RoutineHandle _reviveRoutine;
    engine::RoutineHandle _endGameRoutine;
    engine::RoutineHandle _addScoreRoutine;
    void AddToDictionary(ObjectController* fruit);
    bool RemoveFromDictionary(int64_t id);
    bool DictionaryContains(int64_t id) const;
    // A flat map with reserved room: a warm game adds and removes without allocating.
    std::vector<std::pair<int64_t, ObjectController*>> _objectsDictionary;
    std::vector<engine::SubscriptionId> _gameDataSubscriptions;
};
