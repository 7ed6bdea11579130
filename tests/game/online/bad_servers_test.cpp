// The game's online side against servers that answer badly, each followed by the real
// service on the same origin: no analytics record and no kept score is lost or
// duplicated, and the player stays the same player.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "tests/game/analytics/analytics_support.h"
#include "tests/game/online/online_support.h"
#include "tests/support/standin_server.h"

using analytics_test::LoopbackService;
using namespace online_test;
using standin::Mode;

namespace {

constexpr int kRecords = 30;

struct BadServer : ::testing::TestWithParam<Mode> {};

}  // namespace

TEST_P(BadServer, KeepsEveryRecordAndScoreAndThePlayerUntilTheRealServiceTakesThemOnce) {
    const Mode mode = GetParam();
    TempDir serverDir{"ft_online_srv"};
    const int port = analytics_test::FreePort();
    LoopbackService real(serverDir.path, port);
    const std::string url = real.url(), origin = engine::HttpClient::OriginOf(url);
    Game game;

    // A player of the real service.
    ASSERT_TRUE(real.Start());
    game.Launch(url);
    ASSERT_TRUE(game.Until([&] { return game.client->SignInSuccess(); }));
    const std::string player = game.client->PlayerId();
    const std::string session = game.client->sessionToken();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(HeldPlayer(game.saves, origin), player);
    real.Stop();

    // The same origin answers badly: a game ends, records are made, the game is
    // started again (its sign-in meets the bad server too) and another game ends.
    standin::Server bad(port, mode);
    ASSERT_TRUE(bad.Start());
    std::mutex linesMutex;
    std::vector<std::string> notAcknowledged;  // the outbox's lines, with the run they came in
    int run = 1;
    engine::Log::SetSink([&](engine::LogLevel, const std::string& line) {
        std::lock_guard lock(linesMutex);
        if (line.find("not acknowledged (") != std::string::npos)
            notAcknowledged.push_back(std::to_string(run) + " " + line);
    });
    SimpleLeaderboard::KeepPendingScore(500);  // as the play scene does before it posts
    std::optional<bool> added;
    game.client->AddScore(500, [&](bool ok) { added = ok; });
    for (int i = 0; i < kRecords; ++i) ASSERT_TRUE(game.queue->Enqueue("/level-log", Level(i)));
    if (mode == Mode::Down) {
        ASSERT_TRUE(game.Until([&] { return added.has_value() && game.queue->failedAttempts() >= 3; }));
    } else {
        ASSERT_TRUE(game.Until([&] {
            return bad.Count("POST /v1/boards/") >= 1 && bad.Count("POST /level-log") >= 3;
        }));
    }
    if (added) {
        EXPECT_FALSE(*added) << "no acknowledgement, no success";
    }

    {
        std::lock_guard lock(linesMutex);
        ++run;
    }
    game.Launch(url);
    if (mode == Mode::Status429) {
        // Its waits are long; seeing the request is enough here.
        ASSERT_TRUE(game.Until([&] { return bad.Count("POST /v1/auth/anonymous") >= 1; }));
    } else {
        ASSERT_TRUE(game.Until([&] { return game.signInFailures > 0; }));
    }
    EXPECT_FALSE(game.client->SignInSuccess());
    SimpleLeaderboard::KeepPendingScore(900);
    game.client->AddScore(900);
    ASSERT_TRUE(game.Until([&] { return game.queue->failedAttempts() >= 2; }));
    engine::Log::SetSink({});

    EXPECT_EQ(game.queue->queued(), size_t(kRecords)) << "nothing left the queue";
    EXPECT_EQ(analytics_test::Outbox(game.saves).size(), size_t(kRecords));
    const std::map<std::string, double> best = {{"TopDailyCake", 900}, {"TopWeekCake", 900}, {"TopGlobalCake", 900}};
    EXPECT_EQ(SimpleLeaderboard::KeptScores(), best) << "per board the best, one entry each";
    EXPECT_EQ(HeldPlayer(game.saves, origin), player) << "the identity survives every answer";
    {
        std::lock_guard lock(linesMutex);
        const std::set<std::string> distinct(notAcknowledged.begin(), notAcknowledged.end());
        EXPECT_EQ(distinct.size(), notAcknowledged.size()) << "logged once per kind and run";
        if (mode != Mode::Down) {
            EXPECT_FALSE(notAcknowledged.empty());
        }
    }
    for (const standin::Seen& s : bad.seen())
        if (s.requestLine.rfind("POST /level-log", 0) == 0) {
            // Records go as the player this origin signed in: its session, never the
            // device credential, and nothing once no session is held.
            EXPECT_TRUE(s.authorization.empty() || s.authorization == "Bearer " + session) << s.authorization;
        }
    bad.Stop();

    // The real service is back: a new run signs the same player in and delivers all.
    ASSERT_TRUE(real.Start());
    game.Launch(url);
    ASSERT_TRUE(game.Until([&] {
        return game.client->SignInSuccess() && SimpleLeaderboard::KeptScores().empty() && game.queue->queued() == 0;
    }, 20));
    EXPECT_EQ(game.client->PlayerId(), player) << "the same player";
    EXPECT_EQ(HeldPlayer(game.saves, origin), player);
    std::multiset<int> stored;
    for (const auto& r : real.analytics.Records("/level-log", 1000)) stored.insert(r["level"].get<int>());
    ASSERT_EQ(stored.size(), size_t(kRecords)) << "none lost, none twice";
    for (int i = 0; i < kRecords; ++i) EXPECT_EQ(stored.count(i), 1u) << i;
    EXPECT_EQ(Metric(url, R"(fruittank_players)"), 1) << "no second player was made";
    // This run's posts: three initial ones and the kept best once on each board.
    EXPECT_EQ(Metric(url, R"(fruittank_requests_total\{method="POST",route="/v1/boards/\{board\}/scores",status="200"\})"), 6);
    bool fetched = false;
    game.client->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(game.Until([&] { return fetched; }));
    for (auto type : {RankingType::Daily, RankingType::Weekly, RankingType::Overall})
        EXPECT_EQ(game.client->MyData(type)->score, 900);
    game.Quit();
    real.Stop();
}

INSTANTIATE_TEST_SUITE_P(Online, BadServer,
                         ::testing::Values(Mode::Down, Mode::BlackHole, Mode::Trickle, Mode::RandomBytes, Mode::WrongBody,
                                           Mode::Redirect, Mode::Status401, Mode::Status404, Mode::Status429,
                                           Mode::Status500, Mode::ProxyPage),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(standin::Name(info.param)); });
