// A game's final score on its way to the boards: kept in the store from the end of the
// game until the service has taken it, so closing the game at any moment loses nothing
// and a taken score is not sent again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/core.h"
#include "engine/platform/http_client.h"
#include "engine/platform/prefs.h"
#include "engine/render/render_system.h"
#include "game/data/game_data.h"
#include "game/gameplay/end_game_popup.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/revive_popup.h"
#include "game/leaderboard/simple_leaderboard.h"
#include "game/scenes/game_setup.h"
#include "server/http/embedded.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/check_drawing.h"
#include "tests/support/realtime.h"

using namespace engine;

namespace {

// Takes connections and never answers (a server that hangs, a network that drops).
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 16) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

struct FinalScoreFixture : ::testing::Test {
    std::filesystem::path dir;
    Application app;
    FrameDriver driver{app};
    GamePlayManager* gm = nullptr;
    DrawingCheck drawingCheck;

    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "ft_final_XXXXXX").string();
        dir = mkdtemp(templ.data());
        ASSERT_TRUE(Prefs::Open(dir / "saves"));
        Random::InitState(11);
        app.Get<RenderSystem>();
        drawingCheck.Start(app);
        SetupGame(app);
        ads_test::MakeAdsNeverReady();
        GameData::Instance()->SetTutorialFinish(true);
    }
    void TearDown() override {
        drawingCheck.Expect(app);
        Time::SetTimeScale(1);
        Prefs::CloseWithoutSaving();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Play(const std::string& serverUrl, int requestTimeoutMs = 8000) {
        app.Get<HttpClient>().SetBaseUrl(serverUrl);
        SimpleLeaderboard* leaderboard = CreateSimpleLeaderboard();
        ASSERT_NE(leaderboard, nullptr);
        leaderboard->requestTimeoutMs = requestTimeoutMs;
        ASSERT_TRUE(app.scenes().LoadScene("Play"));
        gm = GamePlayManager::Instance();
        ASSERT_NE(gm, nullptr);
        driver.Step();
    }
    template <class F>
    bool Until(F pred, double seconds = 10) {
        return realtime::StepUntil(driver, pred, seconds);
    }
    /// Ends the game with score and lets the revive offer run out.
    void EndWith(int64_t score) {
        gm->SetScore(score);
        gm->SetEndGame();
        ASSERT_TRUE(driver.StepUntil([&] { return gm->endGamePopup->gameObject().activeInHierarchy(); }, 900));
    }
};

}  // namespace

TEST_F(FinalScoreFixture, AScoreOnItsWayIsKeptSoClosingTheGameLosesNothing) {
    SilentServer silent;
    ASSERT_GT(silent.port, 0);
    // The sign-in must still be on its way at the end, however slow the frames run
    // (sanitizers, a loaded machine): the silent server is given all the time it wants.
    Play(silent.url(), 600'000);
    EndWith(777);
    EXPECT_TRUE(gm->AddingScore()) << "the sign-in has no answer yet";
    EXPECT_EQ(SimpleLeaderboard::PendingScores(), std::vector<double>{777}) << "in the store already";
}

TEST_F(FinalScoreFixture, AScoreTheServiceTookIsKeptNoLonger) {
    std::string error;
    auto server = ftserver::EmbeddedServer::Start(dir / "server", error);
    ASSERT_TRUE(server) << error;
    Play(server->url());
    ASSERT_TRUE(Until([] { return SimpleLeaderboard::Instance()->SignInSuccess(); }));
    EndWith(640);
    ASSERT_TRUE(Until([&] { return !gm->AddingScore(); }));
    EXPECT_TRUE(SimpleLeaderboard::PendingScores().empty()) << "nothing left to send again";
    bool fetched = false;
    SimpleLeaderboard::Instance()->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }));
    EXPECT_EQ(SimpleLeaderboard::Instance()->MyData(RankingType::Overall)->score, 640);
}
