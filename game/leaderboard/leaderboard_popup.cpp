/*
 * Drives the full ranking boards: the home page, the end-of-game popup and the in-play popup share
 * this code for selecting, showing and building. Choosing a board resets title, rows and scroll
 * position at once, then a routine waits for the fetch and fills the rows one after another from
 * the client's cache. Each subclass supplies IsGettingData and IsGetDataSuccess from its own
 * source, and the shared code starts no fetch itself. While noInternetFlag is set a selection also
 * brings the cover back; the first board shown with data clears it.
 */
#include "game/leaderboard/leaderboard_popup.h"

#include <algorithm>

#include "engine/platform/resources.h"
#include "game/leaderboard/leaderboard_in_game.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/core/ui_build.h"
#include "game/ui/popup_shell.h"

using namespace engine;

using board_switch::Placeholder;

namespace {

bool NetworkReachable() {
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    return client && client->IsReachable();
}

}  // namespace

// Turns the zero-based rank into the number shown: 0 gives "1", 998 gives "999", and 999 or more
// gives "999+". A rank of -1 would give "0", so callers must check for a negative rank first.
std::string LeaderboardPopup::RankText(int rank) { return rank < 999 ? std::to_string(rank + 1) : "999+"; }

void LeaderboardPopup::Awake() {
    ObjectRef<LeaderboardPopup> self(this);
    // A button that is not set is skipped without an error, so the references must be filled in
    // before Awake runs. The handler looks the popup up at each click and does nothing to it once
    // it is gone.
    auto wire = [&](ObjectRef<Button>& button, void (LeaderboardPopup::*action)()) {
        if (Button* b = button.Get()) b->onClick.Add([self, action] {
            board_switch::Click();
            if (LeaderboardPopup* me = self.Get()) (me->*action)();
        });
    };
    wire(closeButton, &LeaderboardPopup::OnClose);
    wire(preBoardButton, &LeaderboardPopup::SelectPreBoard);
    wire(nextBoardButton, &LeaderboardPopup::SelectNextBoard);
}

void LeaderboardPopup::SelectNextBoard() {
    currentRankingTypeIndex = board_switch::Next(currentRankingTypeIndex);
    SelectBoard(RankingTypes[currentRankingTypeIndex], false);
}

void LeaderboardPopup::SelectPreBoard() {
    currentRankingTypeIndex = board_switch::Previous(currentRankingTypeIndex);
    SelectBoard(RankingTypes[currentRankingTypeIndex], false);
}

void LeaderboardPopup::SelectBoard(RankingType type, bool setCurrentIndex) {
    // Before a first board has been shown there is nothing to keep in the own row. On later
    // switches it holds the former board's values until IEShowBoard replaces them.
    if (noInternetFlag) {
        if (RichText* t = myRankingTmp.Get()) t->SetText("???");
        if (RankingBar* mine = myRankingBar.Get()) mine->SetNewData(Placeholder(-1));
    }
    // The arrows have already moved the index and pass false. A caller that names a board directly
    // passes true, or the next arrow press would start from the old board.
    if (setCurrentIndex) currentRankingTypeIndex = board_switch::IndexOf(type);
    SelectRanking(type);
}

void LeaderboardPopup::SelectRanking(RankingType type) {
    if (Image* title = boardTitleImage.Get()) {
        const auto& sprite = type == RankingType::Daily ? dailyTitleSprite : type == RankingType::Weekly ? weeklyTitleSprite : overallTitleSprite;
        if (sprite) title->sprite = sprite;
    }
    if (RichText* t = boardTitleTmp.Get()) t->SetText(board_switch::Title(type));
    // Hidden first, so the former board's rows do not stand under the new title while the data is
    // awaited. IEShowBoard brings them back one by one.
    for (auto& bar : rankingBars)
        if (RankingBar* b = bar.Get()) b->gameObject().SetActive(false);
    if (ScrollRect* scroll = rankingScrollRect.Get()) {
        // Leftover scrolling speed would carry the list away again from the top, which is position
        // 1.
        scroll->StopMovement();
        scroll->SetVerticalNormalizedPosition(1);
    }
    if (noInternetFlag) {
        _fadeOutNoInternetTw.Kill();
        if (CanvasGroup* cover = noInternetCanvasGroup.Get()) cover->alpha = 1;
        if (RichText* t = noInternetContentTmp.Get()) t->SetText("Loading");
    }
    // The old routine must end before a new one starts, or two boards would write into the same
    // bars in turn. An inactive popup gets no routine, so its rows stay hidden until a board is
    // selected while it is active.
    Routines::Stop(_showRoutine);
    if (gameObject().activeInHierarchy()) _showRoutine = Routines::Start(this, IEShowBoard(type));
}

Routine LeaderboardPopup::IEShowBoard(RankingType type) {
    co_await WaitWhile([this] { return IsGettingData(); });
    // On failure the cover and the hidden rows stay as they are; the text changes when the client
    // is missing or reports that it is not reachable.
    if (!IsGetDataSuccess()) {
        if (!NetworkReachable())
            if (RichText* t = noInternetContentTmp.Get()) t->SetText("No internet");
        co_return;
    }
    noInternetFlag = false;
    // Ends the fade begun for an earlier board, so that two tweens do not drive the same alpha.
    _fadeOutNoInternetTw.Kill();
    if (CanvasGroup* cover = noInternetCanvasGroup.Get()) _fadeOutNoInternetTw = board_switch::FadeOutCover(cover, 0.15f);
    SimpleLeaderboard* client = SimpleLeaderboard::Instance();
    if (!client) co_return;
    const DataplayerResponse own = client->MyData(type) ? *client->MyData(type) : Placeholder(-1);
    if (RichText* t = myRankingTmp.Get()) t->SetText(own.rank >= 0 ? RankText(own.rank) : "???");
    if (RankingBar* mine = myRankingBar.Get()) mine->SetNewData(own);
    RefreshMyRankingBarImages(own);
    const size_t entries = client->TopData(type) ? client->TopData(type)->results.size() : 0;
    // The number of filled rows is fixed here, by the shorter of list and bars: 3 entries and 10
    // bars fill rows 0 to 2 and give rows 3 to 9 placeholders, while 20 entries fill just the 10
    // bars.
    const size_t shown = std::min(entries, rankingBars.size());
    for (size_t i = 0; i < rankingBars.size(); ++i) {
        RankingBar* bar = rankingBars[i].Get();
        if (!bar) continue;
        // Read again each step: a fetch may replace the list meanwhile.
        const auto& top = client->TopData(type);
        // The second size check covers a list that became shorter since shown was worked out. A
        // list that grew does not add rows to this pass.
        if (i < shown && top && i < top->results.size()) bar->SetNewData(top->results[i]);
        else bar->SetNewData(Placeholder(static_cast<int>(i)));
        bar->Show(nullptr);
        co_await WaitForSeconds(kRowDelay);
    }
}

void LeaderboardPopup::RefreshMyRankingBarImages(const DataplayerResponse& data) {
    Image* bg = myRankingBarBgImage.Get();
    Image* medal = myRankingBarRankingImage.Get();
    const std::shared_ptr<Sprite>* bgs[3] = {&bgTop1Sprite, &bgTop2Sprite, &bgTop3Sprite};
    const std::shared_ptr<Sprite>* icons[3] = {&top1IconSprite, &top2IconSprite, &top3IconSprite};
    // This range check also guards the array indexes below: rank 0 takes the first background and
    // medal and rank 2 the third, while -1 or 3 takes bgTopNSprite and hides the medal.
    const bool top = data.rank >= 0 && data.rank <= 2;
    if (bg) bg->sprite = top ? *bgs[data.rank] : bgTopNSprite;
    if (medal) {
        medal->gameObject().SetActive(top);
        if (top) medal->sprite = *icons[data.rank];
    }
}

// --- LeaderboardHome -----------------------------------------------------------------

bool LeaderboardHome::IsGettingData() {
    // Without a listener both flags read false, so a waiting board routine ends as failed rather
    // than waiting for good.
    LeaderboardButtonListener* l = leaderboardButtonListener.Get();
    return l && l->IsGettingData;
}
bool LeaderboardHome::IsGetDataSuccess() {
    LeaderboardButtonListener* l = leaderboardButtonListener.Get();
    return l && l->IsGetDataSuccess;
}

void LeaderboardHome::Start() {
    ObjectRef<LeaderboardHome> self(this);
    // The listener has room for one callback, so setting it here replaces any earlier one. The
    // reference is looked up when a rename comes, as this view may be gone by then.
    if (LeaderboardButtonListener* l = leaderboardButtonListener.Get())
        l->OnCompleteChangeUsernameCallback = [self](std::string name) {
            if (LeaderboardHome* me = self.Get()) me->OnCompleteChangeUsername(name);
        };
}

void LeaderboardHome::OnDestroy() {
    if (LeaderboardButtonListener* l = leaderboardButtonListener.Get()) l->OnCompleteChangeUsernameCallback = nullptr;
}

// Changes the names already on screen without selecting the board again, which would hide the rows
// and scroll to the top. The listener updates the cached records before it calls this. The search
// ends at the first row marked as the player's own.
void LeaderboardHome::OnCompleteChangeUsername(std::string newName) {
    if (RankingBar* mine = myRankingBar.Get())
        if (RichText* t = mine->playerNameTmp.Get()) t->SetText(newName);
    for (auto& bar : rankingBars)
        if (RankingBar* b = bar.Get(); b && b->IsMine) {
            if (RichText* t = b->playerNameTmp.Get()) t->SetText(newName);
            break;
        }
}

// --- LeaderboardEndGamePopup ----------------------------------------------------------

bool LeaderboardEndGamePopup::IsGettingData() { return readFetch && readFetch().getting; }
bool LeaderboardEndGamePopup::IsGetDataSuccess() { return readFetch && readFetch().success; }

void LeaderboardEndGamePopup::OnShow() {
    LeaderboardPopup::OnShow();
    // Each opening starts at the daily board, so the index must go back to 0 with it for the
    // arrows to carry on from there.
    currentRankingTypeIndex = 0;
    SelectDailyRanking();
}

// --- building ----------------------------------------------------------------------------

template <class P>
P* CreateLeaderboardPopup(Transform* parent, const std::string& name, bool asPage, int rows) {
    const Color ink = Color::FromHex("#5A3B22");
    PopupShellDef def;
    def.name = name;
    def.parent = parent;
    def.dim = !asPage;
    // A page is 200 shorter than a popup and sits 40 lower. The list height below follows from
    // this size, so a change here moves the list's lower edge as well.
    def.size = {940, asPage ? 1360.f : 1560.f};
    def.offset = {0, asPage ? -40.f : 0.f};
    const PopupShell shell = BuildPopupShell(def);
    Transform* c = &shell.content->transform();

    // The arrows flank the ribbon and stay clear of the close button on the corner.
    Image* ribbon = ui_build::Image("BoardTitle", c, {{0.5f, 1}, {0, -20}, {580, 150}}, "Sprites/UI/Button_Orange");
    RichText* title = ui_build::Text("BoardTitleTmp", &ribbon->transform(), {{0.5f, 0.5f}, {0, 6}, {540, 120}}, "Daily Ranking", 62);
    title->enableAutoSizing = true;
    title->fontSizeMin = 40;
    title->fontSizeMax = 62;
    title->outline = true;
    title->outlineColor = Color(0.3f, 0.12f, 0, 0.7f);
    title->outlineWidth = 4;
    Button* pre = ui_build::Button("PreBoardButton", c, {{0.5f, 1}, {-345, -20}, {100, 100}}, "Sprites/UI/Button_Blue");
    ui_build::Image("Arrow", &pre->transform(), {{0.5f, 0.5f}, {}, {64, 64}}, "Sprites/UI/Arrow_Left");
    Button* next = ui_build::Button("NextBoardButton", c, {{0.5f, 1}, {345, -20}, {100, 100}}, "Sprites/UI/Button_Blue");
    ui_build::Image("Arrow", &next->transform(), {{0.5f, 0.5f}, {}, {64, 64}}, "Sprites/UI/Arrow_Right");

    // The rows, in a scrolling list.
    const float rowH = 104, gap = 12;
    // Leaves 180 and 230 out of the height for the ribbon above and the own row below: a popup
    // gets 1560 - 410 = 1150, a page 1360 - 410 = 950. The viewport's centre is then half of that
    // below -130, which puts its top edge at -130.
    const float listH = def.size.y - 180 - 230;
    RectTransform* viewport = ui_build::Rect("Ranking", c, {{0.5f, 1}, {0, -130 - listH * 0.5f}, {860, listH}});
    viewport->gameObject().AddComponent<RectMask2D>();
    ui_build::AddImage(&viewport->gameObject(), nullptr, Color(0, 0, 0, 0), true);
    // One gap above each row and one after the last: 10 rows need 10 * 116 + 12 = 1172, slightly
    // more than the 1150 of a popup's viewport, so the list scrolls.
    const float contentH = rows * (rowH + gap) + gap;
    RectTransform* list = ui_build::Rect("List", &viewport->transform(), {{0.5f, 1}, {0, -contentH * 0.5f}, {860, contentH}});
    auto* scroll = viewport->gameObject().AddComponent<ScrollRect>();
    scroll->content = list;
    scroll->horizontal = false;
    auto* popup = AttachPopup<P>(shell);
    for (int i = 0; i < rows; ++i) {
        // Row centres start at -12 - 52 = -64 and step by 116, so row 9 sits at -1108 and ends at
        // -1160, one gap before the end of a ten-row list.
        RankingBar* bar = CreateRankingBar(&list->transform(), "RankingBar" + std::to_string(i),
                                           {0, -gap - rowH * 0.5f - i * (rowH + gap)}, {840, rowH});
        bar->gameObject().SetActive(false);
        popup->rankingBars.emplace_back(bar);
    }

    // The player's own row at the bottom, with the rank and a medal for the top three.
    Image* ownBg = ui_build::Image("MyRankingBar", c, {{0.5f, 0}, {0, 120}, {880, 150}}, "Sprites/UI/Panel_9Slice",
                                   Color::FromHex("#FFE3A3"));
    RankingBar* mine = CreateRankingBar(&ownBg->transform(), "MyRow", {60, -75}, {720, 112}, 46);
    // Both plate colours are fully transparent, so the background behind the row shows through.
    // RefreshMyRankingBarImages changes that background with the rank.
    mine->plateColor = mine->mineColor = Color(1, 1, 1, 0);
    mine->shiny = nullptr;
    if (RichText* r = mine->rankTmp.Get()) r->gameObject().SetActive(false);  // the own row's rank sits left
    RichText* myRank = ui_build::Text("MyRankingTmp", &ownBg->transform(), {{0, 0.5f}, {205, 0}, {120, 110}}, "???", 52, ink);
    Image* medal = ui_build::Image("Medal", &ownBg->transform(), {{0, 0.5f}, {85, 0}, {110, 110}}, "Sprites/UI/Medal1");
    medal->preserveAspect = true;
    medal->gameObject().SetActive(false);

    // The cover over the list until data has been shown once.
    RectTransform* coverRect = ui_build::Rect("NoInternet", c, {{0.5f, 1}, {0, -130 - listH * 0.5f}, {860, listH}});
    auto* cover = coverRect->gameObject().AddComponent<CanvasGroup>();
    ui_build::AddImage(&coverRect->gameObject(), ui_build::UISprite("Sprites/UI/Panel_9Slice"), Color::FromHex("#EAD6BC"));
    RichText* coverText = ui_build::Text("Label", &coverRect->transform(), {{0.5f, 0.5f}, {}, {700, 100}}, "Loading", 60, ink);

    // A page has no close button, and Awake skips the unset reference. In a popup the same button
    // also serves as backButton.
    if (!asPage) {
        Button* close = ui_build::Button("CloseButton", c, {{1, 1}, {-5, 15}, {110, 110}}, "Sprites/UI/Close");
        popup->closeButton = close;
        popup->backButton = close;
    }
    popup->preBoardButton = pre;
    popup->nextBoardButton = next;
    popup->boardTitleImage = ribbon;
    popup->dailyTitleSprite = ui_build::UISprite("Sprites/UI/Button_Orange");
    popup->weeklyTitleSprite = ui_build::UISprite("Sprites/UI/Button_Blue");
    popup->overallTitleSprite = ui_build::UISprite("Sprites/UI/Button_Green");
    popup->boardTitleTmp = title;
    popup->noInternetCanvasGroup = cover;
    popup->noInternetContentTmp = coverText;
    popup->rankingScrollRect = scroll;
    popup->myRankingBar = mine;
    popup->myRankingTmp = myRank;
    popup->myRankingBarBgImage = ownBg;
    popup->myRankingBarRankingImage = medal;
    // These sprites must match the order of the arrays in RefreshMyRankingBarImages, where rank 0
    // picks the Top1 pair.
    popup->bgTop1Sprite = ui_build::UISprite("Sprites/UI/Button_Orange");
    popup->bgTop2Sprite = ui_build::UISprite("Sprites/UI/Button_Blue");
    popup->bgTop3Sprite = ui_build::UISprite("Sprites/UI/Button_Green");
    popup->bgTopNSprite = ui_build::UISprite("Sprites/UI/Panel_9Slice");
    popup->top1IconSprite = Resources::Load<Sprite>("Sprites/UI/Medal1");
    popup->top2IconSprite = Resources::Load<Sprite>("Sprites/UI/Medal2");
    popup->top3IconSprite = Resources::Load<Sprite>("Sprites/UI/Medal3");
    return popup;
}

// The template's body is in this .cpp, so other files can link against just the types instantiated
// here. A new popup type needs its own line, or its builder call fails at link time.
template LeaderboardHome* CreateLeaderboardPopup<LeaderboardHome>(Transform*, const std::string&, bool, int);
template LeaderboardEndGamePopup* CreateLeaderboardPopup<LeaderboardEndGamePopup>(Transform*, const std::string&, bool, int);
template LeaderboardInGamePopup* CreateLeaderboardPopup<LeaderboardInGamePopup>(Transform*, const std::string&, bool, int);
