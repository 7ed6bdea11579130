/*
 * Declares the parts of a quest screen and how they report to each other. The parts hold
 * ObjectRefs to widgets that a builder assigns, take their content in an Init call, and send
 * events back through std::function callbacks, so rows, boxes and bars need no knowledge of the
 * popup that owns them. The order that matters is wiring, then activation, then Init, since Awake
 * of rows and boxes hooks the assigned button. Rows and boxes can be initialised again, because
 * Init stops what the previous use left running.
 */
#pragma once
// The day's quests: open quests listed (claimable first) with their progress, a
// points track with five reward boxes, stars flying into the points counter on a
// claim, and the time left until the next deal.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/animator.h"
#include "engine/render/animator_target.h"
#include "engine/routine/routine.h"
#include "engine/tween/ease.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/data/game_data.h"
#include "game/ui/in_game_popup_base.h"

class RewardPopup;
class TimeCountDown;
class UIShiny;

/// Lets an Animator's sprite and alpha keys drive the UI image on its object.
class AnimatedUIImage : public engine::Component, public engine::IAnimatorTarget {
public:
    void SetAnimatedAlpha(float alpha) override;
    void SetAnimatedSprite(const std::shared_ptr<engine::Sprite>& sprite) override;
};

/// A horizontal fill in percent; fills upward at `speed` percent a second.
class ProgressBar : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RectTransform> progressRectTransform;
    float speed = 100;
    /// (shown before, shown now), each time the shown whole percent changes.
    std::function<void(int, int)> onChangeProgressValue;

    // Sets the target, clamped to 0..100, and lets IEFill run up to it. On an active object a
    // lower target leaves the fill where it is; an inactive object jumps straight to the target
    // instead.
    void SetNewProgress(float newProgress100);
    // Stops a running fill and jumps, downwards as well as upwards.
    void SetNewProgressImmediate(float newProgress100);
    // Also drops onChangeProgressValue, so the owner has to assign it again afterwards.
    void Reset();
    int CurrentProgress100() const { return _currentProgress100; }

private:
    engine::Routine IEFill();
    void SetFill(float p);
    // The target IEFill re-reads each frame, so a new one extends a fill already under way.
    float _desProgress100 = 0;
    // Whole percent last reported. The -1 makes the first set count as a change even at 0, which
    // reports (-1, 0).
    int _currentProgress100 = -1;
    float _shown = 0;
    engine::RoutineHandle _fillRoutine;
};

/// The bubble listing a box's contents.
class DailyQuestRewardInfo : public engine::Behaviour {
public:
    engine::ObjectRef<engine::CanvasGroup> canvasGroup;
    engine::ObjectRef<engine::RectTransform> detailRectTransform;
    engine::ObjectRef<engine::RichText> infoTmp;
    // Margin on each side of the text: the default adds 48 to the background's width and 36 to its
    // height.
    engine::Vec2 padding{24, 18};
    bool isSeparateBetweenBoosterAndOthers = false;
    // Items per line; BuildText treats anything below 1 as 1.
    int wrapCount = 2;

    void SetNewData(const std::vector<RewardData>* rewardData);
    /// The text SetNewData writes (public for its rules to be tested).
    static std::string BuildText(const std::vector<RewardData>& list, bool separate, int wrapCount);
    void Show();
    void Hide();
    void HideImmediate();
    bool IsShowing() const;
};

/// One box of the points track; its animator has "idle", "done", "open", "idle-after".
class DailyQuestRewardUI : public engine::Behaviour {
public:
    static constexpr const char* kIdle = "idle";
    static constexpr const char* kDone = "done";
    static constexpr const char* kOpen = "open";
    static constexpr const char* kIdleAfter = "idle-after";

    engine::ObjectRef<DailyQuestRewardInfo> rewardInfo;
    engine::ObjectRef<engine::RichText> pointRequireTmp;
    engine::ObjectRef<engine::Button> button;
    engine::ObjectRef<engine::Transform> rewardImageGo;
    engine::ObjectRef<engine::Animator> hopQuaSkeletonGraphic;
    engine::ObjectRef<engine::Image> openGlowImage;
    engine::ObjectRef<UIShiny> openBlinkFx;
    engine::AnimationCurve pingPongAnimCurve;

    int Index = 0;
    // Borrowed from the config list and null until Init; the list must stay in place while the box
    // uses it.
    const DailyQuestReward* Data = nullptr;
    // Copied from the quest data by Init. Claim and Complete change the animation but not this
    // value.
    int Status = 0;
    engine::ObjectRef<engine::GameObject> ClaimRewardTutorial;
    bool isShowingClaimRewardTutorial = false;

    void Init(int newIndex, std::function<void(DailyQuestRewardUI*)> onClickAction, std::function<void()> playExplodeRewardSound);
    void RefreshImmediate();
    // animTime is in seconds into the "done" loop; pass the DoneAnimTime of a box already bouncing
    // to join its beat.
    void Complete(float animTime);
    void Claim(std::function<void()> onComplete);
    void SetInProgress();
    void SetComplete();
    void SetClaimed();
    void ShowRewardInfo();
    void HideRewardInfo();
    void HideRewardInfoImmediate();
    void ShowClaimTutorial(engine::GameObject* claimRewardTutorial);
    /// The running "done" loop's time, for reached boxes to bounce in step.
    float DoneAnimTime() const;

    void Awake() override;

private:
    std::function<void(DailyQuestRewardUI*)> _onClick;
    std::function<void()> _explodeSound;
    engine::Tween _clickTween;
    engine::Sequence _claimSeq;
};

// One flying star, reused by SpawnFx from burst to burst.
class FxObject : public engine::Behaviour {
public:
    // Eases the first leg, from the spawn point to the resting point; the second leg has its own
    // ease.
    engine::AnimationCurve moveCurve;
    // Set by SpawnFx before Move and cleared on landing or by Kill. While set, the star is not
    // picked for another burst.
    bool IsUsing = false;
    void Move(engine::Vec3 spawnPos, engine::Vec3 stayPos, engine::Vec3 des, float delayMove, std::function<void()> onComplete);
    void Kill();

private:
    engine::Sequence _moveSeq;
};

/// A burst of stars from one point to another.
class SpawnFx : public engine::Behaviour {
public:
    std::function<FxObject*(engine::Transform* parent)> fxFactory;
    float spawnSpaceRadius = 60;  // canvas units around the start point
    // onCompletePerFx runs for each star that lands, onCompleteFirstFx once, with star number 0.
    // As start delays are random, that star need not be the first to land. With no stars neither
    // runs.
    void Play(int amount, engine::Vec3 spawnPos, engine::Vec3 des, std::function<void()> onCompletePerFx,
              std::function<void()> onCompleteFirstFx);
    void OnDisable() override;

private:
    // The pool: grows to the largest number of stars in flight at once and does not shrink.
    std::vector<engine::ObjectRef<FxObject>> _spawnedList;
};

/// One quest row.
class DailyQuestUI : public engine::Behaviour {
public:
    engine::ObjectRef<engine::RectTransform> rectTransform;
    engine::ObjectRef<engine::CanvasGroup> canvasGroup;
    engine::ObjectRef<engine::Image> pointImage;
    engine::ObjectRef<ProgressBar> progressBar;
    engine::ObjectRef<engine::Button> button;
    engine::ObjectRef<UIShiny> blinkFx, explodeFx;
    engine::ObjectRef<engine::RichText> requireTmp, descriptionTmp, progressTmp;
    engine::ObjectRef<engine::Image> bgImage, btnImage;
    engine::ObjectRef<engine::GameObject> claimTmpGo, goTmpGo;
    std::shared_ptr<engine::Sprite> bgInProgressSprite, bgCompleteSprite, btnInProgressSprite, btnCompleteSprite;
    engine::AnimationCurve buttonAnimCurve;

    // A copy taken by Init, so later changes to the game's quest data do not show here until Init
    // runs again.
    DailyQuest Data;

    // During a claim the callbacks run in this order: startClaimAction at once, spawnFxAction
    // after 0.1 s, onCompleteClaim at the end, while the row is still active.
    void Init(const DailyQuest& data, std::function<void(DailyQuestUI*)> spawnFxAction,
              std::function<void(DailyQuestUI*)> startClaimAction, std::function<void(DailyQuestUI*)> onCompleteClaim);
    void Show(float delay);
    void Claim();
    void Go();
    void MoveToNewLocalPos(engine::Vec2 newLocalPos, float delay, std::function<void()> onComplete = {});

    void Awake() override;

private:
    void RefreshImages();
    void ResetButton();
    std::function<void(DailyQuestUI*)> _spawnFx, _startClaim, _completeClaim;
    // The button's resting position, captured before the first bounce so that the bounce can be
    // undone exactly.
    engine::Vec3 _buttonRest;
    bool _buttonRestKnown = false;
    engine::Sequence _showSeq, _claimSeq, _moveSeq, _claimBtnSeq;
};

class DailyQuestPopup : public InGamePopupBase {
public:
    engine::ObjectRef<engine::Button> closeButton;
    engine::ObjectRef<engine::Image> pointImage;
    engine::ObjectRef<UIShiny> pointBlinkFx;
    engine::ObjectRef<engine::RichText> pointTmpu;
    engine::ObjectRef<ProgressBar> progressBar;
    engine::ObjectRef<TimeCountDown> timeCountDown;
    engine::ObjectRef<engine::ScrollRect> scrollRect;
    engine::ObjectRef<SpawnFx> spawnFx;
    engine::ObjectRef<engine::GameObject> lockingQuestFieldActions;
    engine::ObjectRef<RewardPopup> rewardPopup;
    engine::ObjectRef<engine::CanvasGroup> outOfQuestCanvasGroup;
    engine::ObjectRef<engine::GameObject> claimRewardTutorial;
    engine::ObjectRef<engine::RectTransform> dailyQuestUIContainer;
    engine::ObjectRef<engine::RectTransform> dailyQuestRewardUIContainer;
    // Factories keep the look of rows and boxes out of the popup; each builds one under the given
    // parent.
    std::function<DailyQuestUI*(engine::Transform*)> questRowFactory;
    std::function<DailyQuestRewardUI*(engine::Transform*)> rewardBoxFactory;
    float contentPaddingTop = 20, contentPaddingBottom = 20, spaceY = 18;
    // The view's row factory builds rows at this same size from its own literal, so change both
    // together.
    engine::Vec2 rowSize{860, 190};

    int EffectSortingOrders() override { return 2; }
    void OnShow() override;
    void OnClose() override;

    const std::vector<engine::ObjectRef<DailyQuestUI>>& ListedRows() const { return _dailyQuestUis; }
    const std::vector<engine::ObjectRef<DailyQuestRewardUI>>& Boxes() const { return _dailyQuestRewardUIs; }
    engine::Vec2 GetLocalPosOfQuestUIByIndex(int i) const;
    void OnClickQuestReward(DailyQuestRewardUI* box);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnCompleteShow() override;

private:
    void InitQuests();
    void OnReloadDailyQuest();
    void OnClaimAQuest(int32_t id);
    void OnSpawnFx(DailyQuestUI* row);
    void OnCompleteClaimQuest(DailyQuestUI* row);
    void OnChangeProgressBarValue(int pre, int now);
    void OnMidnight();
    float GetPreRewardSkeletonAnimTime() const;
    void CheckAndShowClaimRewardTutorial();
    void SetContentInteractable(bool on);
    void SetContainerHeight(size_t rows);
    void SetPoints(int star);

    std::vector<engine::ObjectRef<DailyQuestUI>> spawnedDailyQuestUis, _dailyQuestUis;
    std::vector<engine::ObjectRef<DailyQuestRewardUI>> spawnedDailyQuestRewardUis, _dailyQuestRewardUIs;
    bool _isFirstTimeOnShow = true;
    engine::Tween _outOfQuestSeq;
    engine::SubscriptionId _reloadSub = 0, _claimSub = 0;
};
