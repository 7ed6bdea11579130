#pragma once
// The end of a game: the score (a new best or not), the gold it earned, a rewarded
// bonus that triples that gold once, a preview of the overall ranking, and replay.
#include <memory>

#include "engine/core/core.h"
#include "engine/routine/routine.h"
#include "engine/tween/ease.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rich_text.h"
#include "game/core/tmpu_animate.h"
#include "game/leaderboard/leaderboard_data_handle.h"
#include "game/leaderboard/ranking_bar.h"
#include "game/ui/in_game_popup_base.h"

class CurrencyField;

class EndGamePopup : public InGamePopupBase {
public:
    static constexpr const char* kLoadingText = "Loading";
    static constexpr const char* kNoConnectionText = "No connection";
    // Set in the scene.
    /// The gold counter (its animated number) and the group it fades in with.
    engine::ObjectRef<CurrencyField> currencyField;
    engine::ObjectRef<engine::CanvasGroup> currencyCanvasGroup;
    engine::ObjectRef<engine::GameObject> newHighScoreField;
    engine::ObjectRef<engine::GameObject> normalScoreField;
    engine::ObjectRef<engine::RichText> myScoreTmp;
    engine::ObjectRef<engine::RichText> rewardTmp;
    /// Covers the ranking preview until the board has arrived.
    engine::ObjectRef<engine::CanvasGroup> noInternetCanvasGroup;
    /// The cover's two faces: loading until the fetch answers, a lost connection only
    /// when it fails (each with its fixed text, so both are made ready ahead).
    engine::ObjectRef<engine::GameObject> noInternetLoading;
    engine::ObjectRef<engine::GameObject> noInternetOffline;
    engine::ObjectRef<engine::RichText> yourScoreTmp;
    engine::ObjectRef<engine::Button> replayButton;
    engine::ObjectRef<engine::Button> bonusButton;
    engine::ObjectRef<engine::Button> rankingButton;
    /// Back to the home screen (optional).
    engine::ObjectRef<engine::Button> homeButton;
    engine::ObjectRef<engine::Image> adsButtonImage;
    std::shared_ptr<engine::Sprite> canWatchAdsOnSprite, canWatchAdsOffSprite;
    engine::ObjectRef<engine::Image> adsIcon;
    std::shared_ptr<engine::Sprite> adsIconOnSprite, adsIconOffSprite;
    /// Ease of the reward's bump after the bonus.
    engine::AnimationCurve rewardScaleAnimCurve;

    /// The ranking fetch, the preview's rows and the full board popup.
    engine::ObjectRef<LeaderboardDataHandle> leaderboardDataHandle;
    std::vector<engine::ObjectRef<RankingBar>> rankingBars;
    engine::ObjectRef<PopupBase> leaderboardEndGamePopup;

    bool IsGettingData = true;
    bool IsGetDataSuccess = false;

    void Awake() override;
    void OnShow() override;
    /// The ranking fetch's answer; does nothing once the popup has closed.
    void ShowRanking(bool getDataSuccess);
    /// The ranking cover as loading, or as offline after a failed fetch.
    void ShowCoverFace(bool offline);

    void OnClickReplay();
    void OnClickBonus();
    void OnClickRanking();
    void OnClickHome();
    /// The back key leaves for home.
    /// The bonus has been paid in this game (its button is spent).
    bool BonusTaken() const { return _bonusTaken; }

private:
    engine::Routine IEGetLeaderboardData();
    engine::Routine IEShowPreview();
    engine::RoutineHandle _previewRoutine;
    void SetGold(int64_t gold);
    engine::RoutineHandle _fetchRoutine;
    bool _bonusTaken = false;
};
