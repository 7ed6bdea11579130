#pragma once
// The full ranking popup: one board at a time (daily, weekly, all-time) with previous
// and next, the top entries as rows that pop in one after the other, and the player's
// own row with its rank and medal. It reads the client's cached records once the owner
// of its fetch says the fetch has ended; until data has been shown once, a covering
// layer says "Loading" or "No internet".
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/leaderboard/detail/board_switch.h"
#include "game/leaderboard/leaderboard_data.h"
#include "game/leaderboard/leaderboard_data_handle.h"
#include "game/leaderboard/ranking_bar.h"
#include "game/ui/in_game_popup_base.h"


class LeaderboardPopup : public InGamePopupBase {
public:
    static constexpr std::array<RankingType, 3> RankingTypes = board_switch::kOrder;
    static constexpr float kRowDelay = 0.05f;

    engine::ObjectRef<engine::Button> closeButton, preBoardButton, nextBoardButton;
    engine::ObjectRef<engine::Image> boardTitleImage;
    std::shared_ptr<engine::Sprite> dailyTitleSprite, weeklyTitleSprite, overallTitleSprite;
    engine::ObjectRef<engine::RichText> boardTitleTmp;
    engine::ObjectRef<engine::CanvasGroup> noInternetCanvasGroup;
    engine::ObjectRef<engine::RichText> noInternetContentTmp;
    engine::ObjectRef<engine::ScrollRect> rankingScrollRect;
    std::vector<engine::ObjectRef<RankingBar>> rankingBars;
    engine::ObjectRef<RankingBar> myRankingBar;
    engine::ObjectRef<engine::RichText> myRankingTmp;
    engine::ObjectRef<engine::Image> myRankingBarBgImage, myRankingBarRankingImage;
    std::shared_ptr<engine::Sprite> bgTop1Sprite, bgTop2Sprite, bgTop3Sprite, bgTopNSprite;
    std::shared_ptr<engine::Sprite> top1IconSprite, top2IconSprite, top3IconSprite;
    bool noInternetFlag = true;
    int currentRankingTypeIndex = 0;

    virtual bool IsGettingData() = 0;
    virtual bool IsGetDataSuccess() = 0;

    void SelectBoard(RankingType type, bool setCurrentIndex);
    void SelectNextBoard();
    void SelectPreBoard();
    void SelectDailyRanking() { SelectRanking(RankingType::Daily); }
    void SelectWeeklyRanking() { SelectRanking(RankingType::Weekly); }
    void SelectOverallRanking() { SelectRanking(RankingType::Overall); }
    void RefreshMyRankingBarImages(const DataplayerResponse& data);
    RankingType CurrentRankingType() const { return RankingTypes[currentRankingTypeIndex]; }

    /// Rank text: rank + 1 below 999, else "999+".
    static std::string RankText(int rank);

    void Awake() override;

protected:
    void SelectRanking(RankingType type);
    engine::Routine IEShowBoard(RankingType type);
    engine::Tween _fadeOutNoInternetTw;
    engine::RoutineHandle _showRoutine;
};

class LeaderboardHome : public LeaderboardPopup {
public:
    engine::ObjectRef<LeaderboardButtonListener> leaderboardButtonListener;
    bool IsGettingData() override;
    bool IsGetDataSuccess() override;
    void OnCompleteChangeUsername(std::string newName);

    void Start() override;
    void OnDestroy() override;

protected:
    bool IsAnimateBackground() override { return false; }
};

class LeaderboardEndGamePopup : public LeaderboardPopup {
public:
    struct Fetch {
        bool getting = false;
        bool success = false;
    };
    /// Reads the end popup's fetch of the boards, which these boards show in full.
    std::function<Fetch()> readFetch;
    bool IsGettingData() override;
    bool IsGetDataSuccess() override;
    void OnShow() override;
};

/// Builds a ranking popup of type P under parent: card, title ribbon, arrows, rows in
/// a scroll view, the own row and the cover. Built inactive. asPage: no dim and no
/// close button (a page of the home navigation).
template <class P>
P* CreateLeaderboardPopup(engine::Transform* parent, const std::string& name, bool asPage, int rows = 10);
