/*
 * Runs the play scene's small ranking panel and ties it to the full popup. Start marks the data as
 * pending, picks the daily board and asks the panel's own fetcher for records; the answer sets two
 * flags, and a row routine waiting on them fills the panel from the SimpleLeaderboard cache. The
 * popup reads the same two flags through its reference to the panel, so one fetch serves both. The
 * builder keeps the root inactive until its references are set, because Awake hooks up just the
 * buttons it finds then.
 */
#include "game/leaderboard/leaderboard_in_game.h"

#include "game/leaderboard/simple_leaderboard.h"
#include "game/core/ui_build.h"

using namespace engine;

using board_switch::Click;

// --- the popup -------------------------------------------------------------------------

bool LeaderboardInGamePopup::IsGettingData() {
    // With the panel gone both flags read false, so a popup routine that is waiting ends as failed
    // instead of waiting on.
    LeaderboardInGame* p = leaderboardInGame.Get();
    return p && p->IsGettingData;
}
bool LeaderboardInGamePopup::IsGetDataSuccess() {
    LeaderboardInGame* p = leaderboardInGame.Get();
    return p && p->IsGetDataSuccess;
}

void LeaderboardInGamePopup::OnShow() {
    _open = true;
    LeaderboardPopup::OnShow();
}

void LeaderboardInGamePopup::OnClose() {
    _open = false;
    LeaderboardPopup::OnClose();
}

void LeaderboardInGamePopup::OnGameEnding() {
    // The _open flag keeps OnClose from running for a popup that was not opened or has closed
    // already.
    if (_open) OnClose();
}

// --- the panel -------------------------------------------------------------------------

void LeaderboardInGame::Awake() {
    // The click handlers hold a reference and look the panel up at each click, so a click after
    // the panel is gone plays no further part than Click().
    ObjectRef<LeaderboardInGame> self(this);
    auto wire = [&](ObjectRef<Button>& button, void (LeaderboardInGame::*action)()) {
        if (Button* b = button.Get()) b->onClick.Add([self, action] {
            Click();
            if (LeaderboardInGame* me = self.Get()) (me->*action)();
        });
    };
    wire(preBoardButton, &LeaderboardInGame::SelectPreBoard);
    wire(nextBoardButton, &LeaderboardInGame::SelectNextBoard);
    if (Button* b = openLeaderboardButton.Get()) b->onClick.Add([self] {
        Click();
        LeaderboardInGame* me = self.Get();
        if (!me) return;
        if (LeaderboardInGamePopup* popup = me->leaderboardInGamePopup.Get()) popup->OnShow();
        // Quick repeated taps leave a single pending selection, one frame after the last tap.
        Routines::Stop(me->_selectRoutine);
        me->_selectRoutine = Routines::Start(me, me->IEOpenOnBoard());
    });
}

// The popup opens on the board the panel shows.
Routine LeaderboardInGame::IEOpenOnBoard() {
    co_await NextFrame();
    // Passing true makes the popup store this board's index as well. Without it the popup's arrows
    // would move on from the board it had before, not from the one on show.
    if (LeaderboardInGamePopup* popup = leaderboardInGamePopup.Get()) popup->SelectBoard(CurrentRankingType(), true);
}

void LeaderboardInGame::Start() {
    // Must be true before the board is selected and the fetch begins. The row routine then waits,
    // and an unreachable service can answer inside the fetch call below and clear the flag at
    // once.
    IsGettingData = true;
    _currentRankingTypeIndex = 0;
    SelectDailyRanking();
    if (LeaderboardDataHandle* handle = leaderboardDataHandle.Get()) {
        ObjectRef<LeaderboardInGame> self(this);
        handle->GetNewLeaderboardData([self](bool ok) {
            if (LeaderboardInGame* me = self.Get()) me->ShowRanking(ok);
        });
    }
}

void LeaderboardInGame::ShowRanking(bool getDataSuccess) {
    if (!gameObject().activeInHierarchy()) return;
    IsGetDataSuccess = getDataSuccess;
    IsGettingData = false;
    // A failed fetch leaves the cover as it is; the waiting IEShow sees the same flags and ends
    // without filling a row.
    if (!getDataSuccess) return;
    noInternetFlag = false;
    if (CanvasGroup* cover = noInternetCanvasGroup.Get()) _fadeOutNoInternetTw = board_switch::FadeOutCover(cover, 0.1f);
}

void LeaderboardInGame::SelectNextBoard() {
    _currentRankingTypeIndex = board_switch::Next(_currentRankingTypeIndex);
    SelectBoard(CurrentRankingType());
}

void LeaderboardInGame::SelectPreBoard() {
    _currentRankingTypeIndex = board_switch::Previous(_currentRankingTypeIndex);
    SelectBoard(CurrentRankingType());
}

void LeaderboardInGame::SelectBoard(RankingType type) {
    _currentRankingTypeIndex = board_switch::IndexOf(type);
    if (RichText* t = boardTitleTmp.Get()) t->SetText(board_switch::Title(type));
    for (auto& bar : rankingBars)
        if (RankingBar* b = bar.Get()) b->gameObject().SetActive(false);
    if (noInternetFlag) {
        // A fade still running would pull the alpha down again after it is set to 1.
        _fadeOutNoInternetTw.Kill();
        if (CanvasGroup* cover = noInternetCanvasGroup.Get()) cover->alpha = 1;
    }
    // An older row routine would go on filling the bars with the former board's entries.
    Routines::Stop(_showRoutine);
    if (gameObject().activeInHierarchy()) _showRoutine = Routines::Start(this, IEShow(type));
}

Routine LeaderboardInGame::IEShow(RankingType type) {
    co_await WaitWhile([this] { return IsGettingData; });
    if (!IsGetDataSuccess) co_return;
    noInternetFlag = false;
    _fadeOutNoInternetTw.Kill();
    if (CanvasGroup* cover = noInternetCanvasGroup.Get()) _fadeOutNoInternetTw = board_switch::FadeOutCover(cover, 0.15f);
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    if (!client) co_return;
    if (RichText* t = myScoreTmp.Get())
        t->SetText(client->MyData(type) ? RankingBar::ScoreText(client->MyData(type)->score) : "0");
    for (size_t i = 0; i < rankingBars.size(); ++i) {
        RankingBar* bar = rankingBars[i].Get();
        if (!bar) continue;
        // Asked for again at each row, because a fetch may replace the list during the delay. A
        // row past the end of the list gets a placeholder: with an empty board, i = 0 is not below
        // size 0, so the bar shows Placeholder(0).
        const auto& top = client->TopData(type);
        bar->SetNewData(top && i < top->results.size() ? top->results[i] : board_switch::Placeholder(static_cast<int>(i)));
        bar->Show(nullptr);
        co_await WaitForSeconds(kRowDelay);
    }
}

// --- building ----------------------------------------------------------------------------

LeaderboardInGame* CreateLeaderboardInGame(Transform* parent, Transform* popupParent) {
    const Color ink = Color::FromHex("#5A3B22");
    // Between the NEXT box and the tank: short enough that neither the tank's right post
    // nor the cloud reaches under it, even with the banner up (the world then shrinks
    // towards the top of the screen). So it shows the leader and the player only.
    Image* card = ui_build::Image("LeaderboardInGame", parent, {{1, 1}, {-170, -339}, {310, LeaderboardInGame::kPanelHeight}}, "Sprites/UI/Panel_9Slice",
                                  Color(1, 0.97f, 0.9f, 0.92f));
    GameObject& root = card->gameObject();
    root.SetActive(false);  // wired before it wakes
    Transform* t = &card->transform();
    RichText* title = ui_build::Text("BoardTitleTmp", t, {{0.5f, 1}, {0, -22}, {200, 36}}, "Daily Ranking", 24, ink);
    Button* pre = ui_build::Button("PreBoardButton", t, {{0, 1}, {26, -22}, {40, 40}}, "Sprites/UI/Button_Blue");
    ui_build::Image("Arrow", &pre->transform(), {{0.5f, 0.5f}, {}, {26, 26}}, "Sprites/UI/Arrow_Left");
    Button* next = ui_build::Button("NextBoardButton", t, {{1, 1}, {-26, -22}, {40, 40}}, "Sprites/UI/Button_Blue");
    ui_build::Image("Arrow", &next->transform(), {{0.5f, 0.5f}, {}, {26, 26}}, "Sprites/UI/Arrow_Right");
    auto* panel = root.AddComponent<LeaderboardInGame>();
    for (int i = 0; i < 1; ++i) {
        // Rows step down by 34 from -60, so a second one would sit at -94; at a height of 30 that
        // leaves a gap of 4.
        RankingBar* bar = CreateRankingBar(t, "RankingBar" + std::to_string(i), {0, -60.f - 34.f * i}, {290, 30}, 20);
        bar->gameObject().SetActive(false);
        panel->rankingBars.emplace_back(bar);
    }
    ui_build::Text("MyScoreCaption", t, {{0.5f, 0}, {-45, 20}, {120, 32}}, "You", 22, ink, TextAnchor::MiddleRight);
    RichText* myScore = ui_build::Text("MyScoreTmp", t, {{0.5f, 0}, {100, 20}, {150, 32}}, "-", 24, ink, TextAnchor::MiddleLeft);
    // The cover until data arrives; a tap anywhere on it opens the popup too.
    RectTransform* coverRect = ui_build::Rect("NoInternet", t, {{0.5f, 0.5f}, {0, -20}, {300, 76}});
    auto* cover = coverRect->gameObject().AddComponent<CanvasGroup>();
    cover->blocksRaycasts = false;
    ui_build::AddImage(&coverRect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"), Color::FromHex("#EAD6BC"));
    ui_build::Text("Label", &coverRect->transform(), {{0.5f, 0.5f}, {}, {280, 44}}, "Ranking", 28, ink);
    Button* open = ui_build::Button("OpenLeaderboardButton", t, {{0, 0}, {26, 20}, {36, 36}}, "Sprites/UI/Star");

    // The fetcher has an object of its own, since GetNewLeaderboardData activates the object it
    // sits on and should not touch the panel's root.
    GameObject* fetcher = GameObject::Create("LeaderboardDataHandle", t);
    panel->leaderboardDataHandle = fetcher->AddComponent<LeaderboardDataHandle>();
    // Built as a popup and not as a page, with ten rows, so it gets the dimmed backdrop and a
    // close button.
    auto* popup = CreateLeaderboardPopup<LeaderboardInGamePopup>(popupParent, "LeaderboardInGamePopup", false, 10);
    popup->leaderboardInGame = panel;
    panel->leaderboardInGamePopup = popup;
    panel->openLeaderboardButton = open;
    panel->preBoardButton = pre;
    panel->nextBoardButton = next;
    panel->boardTitleTmp = title;
    panel->noInternetCanvasGroup = cover;
    panel->myScoreTmp = myScore;
    root.SetActive(true);
    return panel;
}
