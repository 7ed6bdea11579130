#pragma once
// The play scene's compact ranking panel (one board at a time, the top rows and the
// player's own score) and the full board popup it opens, which closes by itself when
// the game begins to end.
#include <array>

#include "engine/routine/routine.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "game/leaderboard/leaderboard_data_handle.h"
#include "game/leaderboard/leaderboard_popup.h"
#include "game/leaderboard/ranking_bar.h"

class LeaderboardInGame;

class LeaderboardInGamePopup : public LeaderboardPopup {
public:
    engine::ObjectRef<LeaderboardInGame> leaderboardInGame;
    bool IsGettingData() override;
    bool IsGetDataSuccess() override;
    void OnShow() override;
    void OnClose() override;
    /// The game is ending: an open popup closes. The play scene calls it from the play
    /// controller's end event (the boards sit below the gameplay).
    void OnGameEnding();

private:
    bool _open = false;
};

class LeaderboardInGame : public engine::Behaviour {
public:
    static constexpr float kRowDelay = 0.1f;
    static constexpr float kPanelHeight = 122;

    engine::ObjectRef<LeaderboardDataHandle> leaderboardDataHandle;
    engine::ObjectRef<LeaderboardInGamePopup> leaderboardInGamePopup;
    engine::ObjectRef<engine::Button> openLeaderboardButton, preBoardButton, nextBoardButton;
    engine::ObjectRef<engine::RichText> boardTitleTmp;
    engine::ObjectRef<engine::CanvasGroup> noInternetCanvasGroup;
    std::vector<engine::ObjectRef<RankingBar>> rankingBars;
    engine::ObjectRef<engine::RichText> myScoreTmp;
    bool noInternetFlag = true;
    bool IsGettingData = true;
    bool IsGetDataSuccess = false;

    void ShowRanking(bool getDataSuccess);
    void SelectBoard(RankingType type);
    void SelectNextBoard();
    void SelectPreBoard();
    void SelectDailyRanking() { SelectBoard(RankingType::Daily); }
    void SelectWeeklyRanking() { SelectBoard(RankingType::Weekly); }
    void SelectOverallRanking() { SelectBoard(RankingType::Overall); }
    RankingType CurrentRankingType() const { return LeaderboardPopup::RankingTypes[_currentRankingTypeIndex]; }

    void Awake() override;
    void Start() override;

private:
    engine::Routine IEShow(RankingType type);
    engine::Routine IEOpenOnBoard();
    int _currentRankingTypeIndex = 0;
    engine::Tween _fadeOutNoInternetTw;
    engine::RoutineHandle _showRoutine, _selectRoutine;
};

/// The compact panel under parent (the play HUD's top bar) with its fetcher, and its
/// popup under popupParent.
LeaderboardInGame* CreateLeaderboardInGame(engine::Transform* parent, engine::Transform* popupParent);
