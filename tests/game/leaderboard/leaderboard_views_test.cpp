// The ranking views on the real home and play scenes.
#include <chrono>
#include <thread>

#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "game/data/game_data.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/leaderboard/leaderboard_in_game.h"
#include "game/leaderboard/leaderboard_popup.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/ui/navigator.h"
#include "server/http/embedded.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"
#include "tests/support/realtime.h"

using namespace engine;

namespace {

// Checks the ranking views in two ways: with records and fetch flags written straight into the
// client and listener, and against an embedded server that really signs the player in and stores
// scores. Tests open a scene, change data or raise an event, step frames so the views catch up,
// then read the texts, sprites and active flags. The client made in the fixture's set-up is the
// shared state: its cached top lists and own records are what the board shows and what a rename
// rewrites. Ranks in these records count from zero.
DataplayerResponse Entry(const std::string& id, const std::string& name, int rank, double score) {
    DataplayerResponse d;
    d.playerId = id;
    d.playerName = name;
    d.rank = rank;
    d.score = score;
    return d;
}

// The client is made before a test opens its scene, so the views find it when they start. Storing
// 1 under autoOpenChangeName keeps the home screen from asking for a nickname, which would
// otherwise lie over the board.
struct ViewsFixture : GameFixture {
    SimpleLeaderboard* client = nullptr;
    void SetUp() override {
        GameFixture::SetUp();
        Prefs::SetInt("autoOpenChangeName", 1);
        client = CreateSimpleLeaderboard();
    }
    // Call it once Home is open: the Navigator is looked up in the active scene and used without a
    // null check. The cast yields null if the popup there is not a LeaderboardHome.
    LeaderboardHome* Board() {
        return dynamic_cast<LeaderboardHome*>(app.scenes().activeScene()->FindObjectOfType<Navigator>()->leaderboardHomePopup.Get());
    }
};

}  // namespace

// Both halves are needed to tell this rounding from the usual one: rounding halves up would also
// give 4 for 3.5, but 3 for 2.5. Ranks come in counted from zero, so 998 is place 999, the last
// one written out, and 999 would be place 1000 and becomes 999+.
TEST(RankingBar, ScoresRoundHalvesToTheEvenNeighbourAndRanksCapAt999) {
    EXPECT_EQ(RankingBar::ScoreText(2.5), "2");
    EXPECT_EQ(RankingBar::ScoreText(3.5), "4");
    EXPECT_EQ(RankingBar::ScoreText(1234.0), "1234");
    EXPECT_EQ(LeaderboardPopup::RankText(0), "1");
    EXPECT_EQ(LeaderboardPopup::RankText(998), "999");
    EXPECT_EQ(LeaderboardPopup::RankText(999), "999+");
    EXPECT_EQ(LeaderboardPopup::RankText(5000), "999+");
}

TEST_F(ViewsFixture, ABoardOfThreeFillsTenRowsWithPlaceholdersAndTheArrowsWrap) {
    Open("Home");
    LeaderboardHome* board = Board();
    ASSERT_NE(board, nullptr);
    // Cached records as a fetch leaves them; the listener reports a finished fetch.
    DataLeaderboardResponse top;
    // 400.5 lies exactly between two whole numbers, so Berry's row shows the even one, 400.
    top.results = {Entry("a", "Apple", 0, 900), Entry("b", "Berry", 1, 400.5), Entry("c", "Cherry", 2, 10)};
    client->topDailyData = top;
    // Rank 0 is first place, which is why the player's own bar must show 1, the medal and the
    // first-place background below.
    client->myDailyData = Entry("", "Me", 0, 900);
    LeaderboardButtonListener* listener = board->leaderboardButtonListener.Get();
    // No server runs here, so the two flags stand for a fetch that ended well. They are set before
    // OnShow so the board opens on the cached records and lifts its cover.
    listener->IsGettingData = false;
    listener->IsGetDataSuccess = true;
    board->OnShow();
    driver.StepSeconds(1.5f);
    ASSERT_EQ(board->rankingBars.size(), 10u);
    const char* names[3] = {"Apple", "Berry", "Cherry"};
    for (size_t i = 0; i < 10; ++i) {
        RankingBar* bar = board->rankingBars[i].Get();
        EXPECT_TRUE(bar->gameObject().activeSelf()) << i;
        EXPECT_EQ(bar->playerNameTmp->text(), i < 3 ? names[i] : "???") << i;
        if (i >= 3) {
            EXPECT_EQ(bar->playerScoreTmp->text(), "0");
        }
    }
    EXPECT_EQ(board->rankingBars[1]->playerScoreTmp->text(), "400") << "halves to even";
    EXPECT_EQ(board->myRankingTmp->text(), "1");
    EXPECT_TRUE(board->myRankingBarRankingImage->gameObject().activeSelf()) << "first place wears its medal";
    EXPECT_EQ(board->myRankingBarRankingImage->sprite, board->top1IconSprite);
    EXPECT_EQ(board->myRankingBarBgImage->sprite, board->bgTop1Sprite);
    EXPECT_NEAR(board->noInternetCanvasGroup->alpha, 0.f, 1e-3f);

    // The board starts on Daily, the first of Daily, Weekly, Overall. One step back wraps round to
    // Overall, one step forward wraps to Daily again, and one more reaches Weekly.
    board->SelectPreBoard();
    EXPECT_EQ(board->CurrentRankingType(), RankingType::Overall);
    EXPECT_EQ(board->boardTitleTmp->text(), "Overall Ranking");
    board->SelectNextBoard();
    EXPECT_EQ(board->CurrentRankingType(), RankingType::Daily);
    board->SelectNextBoard();
    EXPECT_EQ(board->boardTitleTmp->text(), "Weekly Ranking");

    // Rank 1500 is far below the medal places, so the medal image is switched off and the shared
    // background replaces the first-place one. Calling the refresh directly, after first place was
    // shown, proves that the earlier images are cleared.
    DataplayerResponse far = Entry("", "Me", 1500, 3);
    board->RefreshMyRankingBarImages(far);
    EXPECT_FALSE(board->myRankingBarRankingImage->gameObject().activeSelf());
    EXPECT_EQ(board->myRankingBarBgImage->sprite, board->bgTopNSprite);
}

TEST_F(ViewsFixture, WithoutDataTheCoverStaysAndSaysWhy) {
    Open("Home");
    LeaderboardHome* board = Board();
    LeaderboardButtonListener* listener = board->leaderboardButtonListener.Get();
    listener->IsGettingData = false;
    listener->IsGetDataSuccess = false;
    // Replacing the check makes the outcome the same on a machine with or without a network, and
    // it decides which reason the cover gives.
    client->reachability = [] { return false; };
    board->OnShow();
    board->SelectBoard(RankingType::Daily, true);
    driver.StepSeconds(0.5f);
    EXPECT_NEAR(board->noInternetCanvasGroup->alpha, 1.f, 1e-3f);
    EXPECT_EQ(board->noInternetContentTmp->text(), "No internet");
    EXPECT_EQ(board->myRankingTmp->text(), "???");
    EXPECT_EQ(board->myRankingBar->playerNameTmp->text(), "???");
}

// --- against the real service ---------------------------------------------------------

namespace {
// The server must be up before its address can be handed to the HTTP client, and the address is
// set before Until steps frames for the sign-in. A failed assertion here makes gtest skip the test
// body. Tear-down goes the other way: the game first, then the server, then the folder the server
// was started on.
struct OnlineFixture : ViewsFixture {
    std::unique_ptr<ftserver::EmbeddedServer> server;
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_lbs_XXXXXX").string();
        serverDir = mkdtemp(templ.data());
        std::string error;
        server = ftserver::EmbeddedServer::Start(serverDir, error);
        ASSERT_TRUE(server) << error;
        ViewsFixture::SetUp();
        app.Get<HttpClient>().SetBaseUrl(server->url());
        ASSERT_TRUE(Until([&] { return client->SignInSuccess(); }));
    }
    void TearDown() override {
        ViewsFixture::TearDown();
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(serverDir, ec);
    }
    // The limit is in real seconds, not frames, because the server answers in real time while the
    // frames advance by a fixed step.
    template <class F>
    bool Until(F pred, double seconds = 8) {
        return realtime::StepUntil(driver, pred, seconds);
    }
    std::filesystem::path serverDir;
};
}  // namespace

TEST_F(OnlineFixture, TheFetchWaitsForTheRunningSubmissionAndTheEndPopupPreviewFills) {
    ads_test::MakeAdsNeverReady();
    GameData::Instance()->SetTutorialFinish(true);
    Open("Play");
    ASSERT_TRUE(Until([&] { return GamePlayManager::Instance() != nullptr; }));
    GamePlayManager* gm = GamePlayManager::Instance();
    driver.Step(2);
    gm->SetScore(777);
    gm->GameOver();
    // The fetch below must be requested while the submission is running, otherwise the test would
    // not show that it waits.
    ASSERT_TRUE(Until([&] { return gm->AddingScore(); })) << "the submission runs (after the camera shake)";

    GameObject* go = app.scenes().activeScene()->CreateObject("Fetcher");
    auto* handle = go->AddComponent<LeaderboardDataHandle>();
    // Empty means no answer yet, which keeps a failed fetch (false) apart from one still running.
    std::optional<bool> result;
    // Starts as true so that the later check passes only if the callback ran and saw the
    // submission finished.
    bool addingWhenAnswered = true;
    handle->GetNewLeaderboardData([&](bool ok) {
        result = ok;
        addingWhenAnswered = gm->AddingScore();
    });
    ASSERT_TRUE(Until([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_FALSE(addingWhenAnswered);
    ASSERT_TRUE(client->myOverallData);
    EXPECT_EQ(client->myOverallData->score, 777) << "read after the game's score went in";

    // The end popup's preview: the overall board's top, the player's own row marked.
    EndGamePopup* popup = gm->endGamePopup.Get();
    // Both conditions are checked together, since a popup that has not opened yet may also report
    // that it is fetching nothing.
    ASSERT_TRUE(Until([&] { return popup->gameObject().activeInHierarchy() && !popup->IsGettingData; }, 12));
    EXPECT_TRUE(popup->IsGetDataSuccess);
    ASSERT_TRUE(Until([&] { return popup->rankingBars[0]->gameObject().activeSelf(); }));
    RankingBar* first = popup->rankingBars[0].Get();
    EXPECT_EQ(first->playerScoreTmp->text(), "777");
    EXPECT_TRUE(first->IsMine);
    // The server began on a new folder and has met one player, so the second row has no entry to
    // show.
    EXPECT_FALSE(popup->rankingBars[1]->gameObject().activeSelf()) << "one entry: one row";
    EXPECT_EQ(popup->yourScoreTmp->text(), "777");
}

TEST_F(OnlineFixture, TwoFetchesInARowReportOnlyTheSecond) {
    Open("Home");
    GameObject* go = app.scenes().activeScene()->CreateObject("Fetcher");
    auto* handle = go->AddComponent<LeaderboardDataHandle>();
    int first = 0, second = 0;
    handle->GetNewLeaderboardData([&](bool) { ++first; });
    // The second request replaces the first, whose callback is then dropped and not called with a
    // failure.
    handle->GetNewLeaderboardData([&](bool) { ++second; });
    ASSERT_TRUE(Until([&] { return second > 0; }));
    // Gives a late answer to the first request time to arrive, so that a count of zero means
    // something.
    driver.StepSeconds(1.f);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(OnlineFixture, ARenameUpdatesTheCachedRecordsAtOnceOrOnceTheFetchHasEnded) {
    Open("Home");
    LeaderboardHome* board = Board();
    LeaderboardButtonListener* listener = board->leaderboardButtonListener.Get();
    // A rename while the data is still being fetched: own entries only, once it ends.
    listener->RefreshData();
    // Without this the rename could land after the fetch and the test would cover the wrong case.
    ASSERT_TRUE(listener->IsGettingData);
    // The event is raised by hand and no rename reaches the server, so the fetched top rows still
    // carry the old name while the own records take Zed.
    client->OnCompleteChangeUserName.Raise(true, "Zed");
    ASSERT_TRUE(Until([&] { return !listener->IsGettingData; }));
    // The postponed rename may be applied a little after the flag drops.
    driver.Step(2);
    ASSERT_TRUE(listener->IsGetDataSuccess);
    EXPECT_EQ(client->myDailyData->playerName, "Zed");
    EXPECT_EQ(client->myOverallData->playerName, "Zed");
    ASSERT_FALSE(client->topDailyData->results.empty());
    EXPECT_NE(client->topDailyData->results[0].playerName, "Zed") << "the rows keep the service's name";
    // After the fetch: the own rows of the three lists follow at once.
    std::string shown;
    listener->OnCompleteChangeUsernameCallback = [&](std::string n) { shown = n; };
    client->OnCompleteChangeUserName.Raise(false, "Kiwi");  // applied even when refused
    EXPECT_EQ(shown, "Kiwi");
    // With a single player on the server, the first row of each list is the player's own, and it
    // changes along with the own record.
    for (auto type : {RankingType::Daily, RankingType::Weekly, RankingType::Overall}) {
        EXPECT_EQ(client->MyData(type)->playerName, "Kiwi");
        EXPECT_EQ(client->TopData(type)->results[0].playerName, "Kiwi") << "the player's own row";
    }
}

TEST_F(ViewsFixture, TheInPlayBoardPopupClosesItselfWhenTheGameBeginsToEnd) {
    ads_test::MakeAdsNeverReady();
    GameData::Instance()->SetTutorialFinish(true);
    Open("Play");
    ASSERT_TRUE(driver.StepUntil([&] { return GamePlayManager::Instance() != nullptr; }, 120));
    driver.Step(2);
    auto* panel = app.scenes().activeScene()->FindObjectOfType<LeaderboardInGame>();
    ASSERT_NE(panel, nullptr);
    TapRect(panel->openLeaderboardButton->GetComponent<RectTransform>());
    driver.StepSeconds(0.5f);
    LeaderboardInGamePopup* popup = panel->leaderboardInGamePopup.Get();
    ASSERT_TRUE(popup->gameObject().activeInHierarchy());
    EXPECT_EQ(popup->CurrentRankingType(), panel->CurrentRankingType()) << "opens on the panel's board";
    // Raising the event alone, without ending the game, shows that the popup closes because of
    // this signal.
    GamePlayManager::Instance()->OnStartEndGame.Raise();
    driver.StepSeconds(0.6f);
    EXPECT_FALSE(popup->gameObject().activeInHierarchy());
}
