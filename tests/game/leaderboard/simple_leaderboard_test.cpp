// The leaderboard client against a real service on loopback.
#include <algorithm>
#include <mutex>
#include <regex>

#include "tests/game/leaderboard/leaderboard_fixture.h"

using engine::Prefs;

namespace {

// POSTs of scores the service has answered with this status, read from its metrics.
int ScorePosts(engine::Application& app, engine::FrameDriver& driver, const std::string& url, int status) {
    std::string body;
    bool done = false;
    engine::HttpScope scope;
    app.Get<engine::HttpClient>().Send({"GET", url + "/metrics", {}, {}, 3000}, scope,
                                       [&](const engine::HttpResponse& r) {
                                           body = r.body;
                                           done = true;
                                       });
    // The answer arrives while the driver steps, so the wait has to step it. After 5000 rounds it
    // gives up with an empty body, which neither pattern below matches.
    for (int i = 0; i < 5000 && !done; ++i) {
        driver.Step();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    std::smatch m;
    const std::string code = std::to_string(status);
    // This form has the method and path together in the route label, directly followed by the
    // status. The braces are escaped because they are part of the metric's text.
    const std::regex line(R"(fruittank_requests_total\{route="POST /v1/boards/\{board\}/scores",status=")" + code +
                          R"("\} (\d+))");
    if (std::regex_search(body, m, line)) return std::stoi(m[1]);
    // Tried when the first form is absent: here the path only has to end a label's value, and
    // other labels may stand before it or between it and the status.
    const std::regex alt(R"(fruittank_requests_total\{[^}]*/v1/boards/\{board\}/scores"[^}]*status=")" + code +
                         R"("[^}]*\} (\d+))");
    // For status 200 a missing line gives -1, which equals no count a test expects, so an unread
    // metric cannot pass for a result. For other statuses a missing line just means that no such
    // answer was given, hence 0.
    return std::regex_search(body, m, alt) ? std::stoi(m[1]) : (status == 200 ? -1 : 0);
}
int AcceptedScorePosts(engine::Application& app, engine::FrameDriver& driver, const std::string& url) {
    return ScorePosts(app, driver, url, 200);
}

}  // namespace

TEST_F(LeaderboardFixture, FirstLaunchGivesAZeroEntryOnEachBoardAndAGeneratedName) {
    std::vector<std::pair<bool, std::string>> renames;
    // Added before the sign-in is awaited, because the generated name is sent without any call
    // from the test and its completion would otherwise be missed.
    client->OnCompleteChangeUserName.Add([&](bool ok, std::string name) { renames.emplace_back(ok, name); });
    bool successRaised = false;
    client->onSignInSuccess = [&] { successRaised = true; };
    ASSERT_TRUE(SignedIn());
    EXPECT_TRUE(successRaised);
    ASSERT_TRUE(Until([&] { return !renames.empty(); }));
    EXPECT_TRUE(renames[0].first);
    EXPECT_TRUE(std::regex_match(renames[0].second, std::regex("Player_[A-Za-z0-9]{5}"))) << renames[0].second;
    // The flag at 1 goes with a name the service has accepted. The next test sets it back to 0 to
    // leave a nickname waiting.
    EXPECT_EQ(Prefs::GetInt("saveChangeName"), 1);

    bool fetched = false;
    client->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }));
    for (auto type : {RankingType::Daily, RankingType::Weekly, RankingType::Overall}) {
        ASSERT_TRUE(client->MyData(type).has_value());
        EXPECT_EQ(client->MyData(type)->score, 0);
        EXPECT_EQ(client->MyData(type)->playerName, renames[0].second) << "the service's suffix is trimmed";
        EXPECT_TRUE(client->MyData(type)->IsMine());
    }
}

TEST_F(LeaderboardFixture, ALaterLaunchMakesNoNameAndPushesTheOfflineNickname) {
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Until([&] { return Prefs::GetInt("saveChangeName") == 1; }));
    const std::string id = client->PlayerId();
    // Chosen while offline.
    Prefs::SetString("nameChange", "Berry");
    // With the flag at 0 the stored nickname counts as not yet delivered, which is what makes the
    // next launch push it after signing in.
    Prefs::SetInt("saveChangeName", 0);
    Launch();
    std::vector<std::string> pushed;
    client->OnCompleteChangeUserName.Add([&](bool ok, std::string name) {
        if (ok) pushed.push_back(name);
    });
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(client->PlayerId(), id) << "the stored session signs the same player in";
    EXPECT_TRUE(client->isSessionTokenExists);
    ASSERT_TRUE(Until([&] { return !pushed.empty(); }));
    EXPECT_EQ(pushed, std::vector<std::string>{"Berry"}) << "no generated name on a later launch";
    EXPECT_EQ(Prefs::GetInt("saveChangeName"), 1);
    bool fetched = false;
    client->GetScores(10, [&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }));
    ASSERT_TRUE(client->TopOverallData());
    // One entry after two launches: the second run posted as the same player and added no other to
    // the board.
    ASSERT_EQ(client->TopOverallData()->results.size(), 1u);
    EXPECT_EQ(client->TopOverallData()->results[0].playerName, "Berry");
    EXPECT_TRUE(client->TopOverallData()->results[0].IsMine());
}

TEST_F(LeaderboardFixture, ALaunchWithoutNetworkFailsWith400AndRefusesAllButCheckSignIn) {
    Launch(false);
    // Made here after Launch(false), so that reachability and the failure handler are in place
    // before the first step, in which the sign-in would be tried.
    client = CreateSimpleLeaderboard();
    client->reachability = [] { return false; };
    RequestFailedException failure;
    int failures = 0;
    client->onSignInFail = [&](const RequestFailedException& f) {
        failure = f;
        ++failures;
    };
    driver->Step(3);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(failure.ErrorCode, 400);
    EXPECT_EQ(failure.Message, "No internet connection!");
    EXPECT_FALSE(client->SignInSuccess());

    // No step runs between these calls and the checks below, so each refusal has to be reported
    // before its call returns. An unset optional does not equal false, so the comparisons also
    // prove that the callbacks ran.
    std::optional<bool> added, checked, renamed;
    bool scoresDone = false, ownDone = false;
    client->AddScore(42, [&](bool ok) { added = ok; });
    client->GetScores(10, [&] { scoresDone = true; });
    client->GetPlayerScore([&] { ownDone = true; });
    client->OnCompleteChangeUserName.Add([&](bool ok, std::string) { renamed = ok; });
    client->UpdatePlayerName("Nick");
    client->CheckSignIn([&](bool ok) { checked = ok; });
    EXPECT_EQ(added, false);
    EXPECT_TRUE(scoresDone && ownDone) << "fetches complete with nothing";
    EXPECT_FALSE(client->TopDailyData().has_value());
    EXPECT_EQ(renamed, false);
    EXPECT_EQ(checked, false);
    EXPECT_EQ(SimpleLeaderboard::PendingScores(), std::vector<double>{42}) << "the refused score is kept";

    // The network returns: CheckSignIn signs in, and the kept score goes out.
    client->reachability = [] { return true; };
    client->CheckSignIn([&](bool ok) { checked = ok; });
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Until([&] { return SimpleLeaderboard::PendingScores().empty(); }));
    bool fetched = false;
    client->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }));
    // AddScore was called once, while there was no network. The 42 on the board can therefore only
    // be the kept score, sent after the sign-in.
    EXPECT_EQ(client->myOverallData->score, 42);
}

TEST_F(LeaderboardFixture, CheckSignInWhenSignedInAnswersAtOnce) {
    ASSERT_TRUE(SignedIn());
    const size_t before = app->Get<engine::HttpClient>().pending();
    std::optional<bool> checked;
    client->CheckSignIn([&](bool ok) { checked = ok; });
    // Nothing has stepped the driver since the call, so the answer came from inside CheckSignIn
    // itself.
    EXPECT_EQ(checked, true);
    EXPECT_EQ(app->Get<engine::HttpClient>().pending(), before) << "no service call";
}

TEST(LeaderboardData, NamesLoseTheServiceSuffixAndEmptyIdsAreNeverMine) {
    // The suffix is a # and four digits, five characters in all: "Player_Ab3dE#0001" has 17 and
    // keeps the first 12.
    EXPECT_EQ(TrimServiceSuffix("Berry#0427"), "Berry");
    EXPECT_EQ(TrimServiceSuffix("Player_Ab3dE#0001"), "Player_Ab3dE");
    EXPECT_EQ(TrimServiceSuffix("abc"), "abc") << "too short to carry a suffix: kept";
    DataplayerResponse nobody;
    EXPECT_FALSE(nobody.IsMine()) << "no client at all";
    // The rank is text where a number belongs, and "extra" is a field the type does not have.
    // Neither may stop the other fields from being read.
    auto j = nlohmann::json::parse(R"({"playerId":"p1","playerName":"X#0001","rank":"bad","score":12,"extra":1})");
    DataplayerResponse d = DataplayerFromJson(j);
    EXPECT_EQ(d.playerId, "p1");
    EXPECT_EQ(d.rank, -1) << "a field of the wrong kind keeps its default";
    EXPECT_EQ(d.score, 12);
}

TEST_F(LeaderboardFixture, EmptyIdIsNotMineEvenWhenSignedIn) {
    ASSERT_TRUE(SignedIn());
    // The id stays empty. Being signed in matters here: there is a client with a player to compare
    // against, unlike in the test above, so the empty id alone must decide.
    DataplayerResponse placeholder;
    placeholder.playerName = "???";
    EXPECT_FALSE(placeholder.IsMine());
}

TEST_F(LeaderboardFixture, GamesPlayedWhileTheServerIsDownReachTheBoardsOnceAndOnlyOnce) {
    ASSERT_TRUE(SignedIn());
    EXPECT_EQ(AcceptedScorePosts(*app, *driver, Url()), 3) << "the three initial posts";
    // The server goes away mid-run: the two games' scores are kept.
    server.reset();
    std::vector<bool> reports;
    client->AddScore(120, [&](bool ok) { reports.push_back(ok); });
    ASSERT_TRUE(Until([&] { return reports.size() == 1; }));
    // Sent only after the first report, so the two failures come one after the other. The better
    // 300 then takes the place of the kept 120.
    client->AddScore(300, [&](bool ok) { reports.push_back(ok); });
    ASSERT_TRUE(Until([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (std::vector<bool>{false, false}));
    EXPECT_EQ(SimpleLeaderboard::PendingScores(), (std::vector<double>{300})) << "only the best can change a board";

    // It comes back (on another port): the next launch signs in and catches up.
    StartServer();
    Launch();
    ASSERT_TRUE(SignedIn());
    ASSERT_TRUE(Until([&] { return SimpleLeaderboard::PendingScores().empty(); }));
    bool fetched = false;
    client->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }));
    for (auto type : {RankingType::Daily, RankingType::Weekly, RankingType::Overall})
        EXPECT_EQ(client->MyData(type)->score, 300) << "best first, on every board";
    // The new server counts its own posts: three initial, then 300 on three boards
    // (120 was never kept beside 300: it could change no board).
    EXPECT_EQ(AcceptedScorePosts(*app, *driver, Url()), 6);
    Launch();
    ASSERT_TRUE(SignedIn());
    // Gives a score that was wrongly still waiting the time to go out before the posts are
    // counted.
    driver->Step(30);
    // This launch makes its own three initial posts, so 6 + 3 = 9. A 300 sent again would push the
    // count higher.
    EXPECT_EQ(AcceptedScorePosts(*app, *driver, Url()), 9) << "a later launch sends nothing again";
}

TEST_F(LeaderboardFixture, AScoreFailingMidRunIsSentWithTheNextAcceptedOne) {
    ASSERT_TRUE(SignedIn());
    server.reset();
    std::optional<bool> first;
    client->AddScore(500, [&](bool ok) { first = ok; });
    ASSERT_TRUE(Until([&] { return first.has_value(); }));
    EXPECT_EQ(first, false);
    StartServer();
    // The new server listens on another port and this run goes on without a new launch, so the
    // client has to be pointed at it by hand.
    PointAtServer();
    driver->StepSeconds(6);  // the failure's back-off ends
    std::optional<bool> second;
    client->AddScore(50, [&](bool ok) { second = ok; });
    ASSERT_TRUE(Until([&] { return second.has_value(); }));
    EXPECT_EQ(second, true);
    // The accepted 50 is what sets off the sending of the kept 500. A board holds a player's best,
    // so it ends at 500 whichever of the two arrives last.
    ASSERT_TRUE(Until([&] { return SimpleLeaderboard::PendingScores().empty(); }));
    bool fetched = false;
    client->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }));
    EXPECT_EQ(client->myOverallData->score, 500);
}

// The service refuses a player who sends faster than its wall-clock limit allows (a
// fast-forwarded game does): the refused requests wait and go again, so every score
// arrives, none is left kept, and the slow-down is logged once, not per request or wait.
TEST_F(LeaderboardFixture, ScoresSentFasterThanTheServiceAllowsWaitTheirTurnAndAllArrive) {
    // A strict service: 10 requests a second, at most 4 at once.
    server.reset();
    StartServer({.perPlayerPerSecond = 10, .perPlayerBurst = 4, .boardLimits = {}});
    Launch();
    ASSERT_TRUE(SignedIn());
    std::vector<std::string> lines;
    // Log lines may come from a thread other than the test's, so the list is filled under a lock.
    std::mutex linesMutex;
    engine::Log::SetSink([&](engine::LogLevel, const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    // Six games' scores at once: 18 posts, six of them together.
    std::vector<bool> reports;
    // The scores run from 100 to 600, and each goes to three boards, which makes 18 posts. With a
    // burst of four and ten a second after it, the last of them needs about (18 - 4) / 10 = 1.4
    // seconds at best.
    for (int i = 1; i <= 6; ++i) client->AddScore(100.0 * i, [&](bool ok) { reports.push_back(ok); });
    const bool allReported = Until([&] { return reports.size() == 6; }, 40);
    // The sink refers to this test's locals, so it is removed before an assertion can leave the
    // function. After this line the list can be read without the lock.
    engine::Log::SetSink({});
    ASSERT_TRUE(allReported);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), true), 6) << "no caller hears of a refusal";
    // Without at least one 429 the scores would have arrived without any waiting, and the checks
    // around this one would prove nothing about it.
    EXPECT_GT(ScorePosts(*app, *driver, Url(), 429), 0) << "the service's limit was met";
    EXPECT_EQ(AcceptedScorePosts(*app, *driver, Url()), 3 + 18) << "each post accepted once";
    EXPECT_TRUE(SimpleLeaderboard::PendingScores().empty());
    int slowDowns = 0;
    for (const std::string& line : lines) {
        // A refusal that is only waiting its turn must not be logged as a failure either.
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
        if (line.find("slow down") != std::string::npos) ++slowDowns;
    }
    EXPECT_EQ(slowDowns, 1) << "one line for the spell of waits";
    bool fetched = false;
    client->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }, 10));
    for (auto type : {RankingType::Daily, RankingType::Weekly, RankingType::Overall})
        EXPECT_EQ(client->MyData(type)->score, 600) << "the best on every board";
}

// A score past a board's plausibility limits is refused for good, as one out of range
// is: resending it cannot succeed, so it is not kept for the next launch.
TEST_F(LeaderboardFixture, AnImplausibleScoreIsRefusedForGoodAndNotKept) {
    Quit();
    server.reset();
    ftserver::EmbeddedLimits limits;
    // Each of the three boards takes at most 100, so the 500 below is refused by all of them,
    // while the initial zero entries still pass.
    limits.boardLimits = "TopDailyCake:100,TopWeekCake:100,TopGlobalCake:100";
    StartServer(limits);
    Launch();
    ASSERT_TRUE(SignedIn());
    std::optional<bool> added;
    client->AddScore(500, [&](bool ok) { added = ok; });
    // Waits for both the report and the empty list, since the caller's answer alone does not show
    // that the score was dropped on every board.
    ASSERT_TRUE(Until([&] { return added.has_value() && SimpleLeaderboard::KeptScoreCount() == 0; }))
        << "still kept: " << SimpleLeaderboard::KeptScoreCount();
    // Three boards give three refusals. A second round of sending would make it six.
    EXPECT_EQ(ScorePosts(*app, *driver, Url(), 422), 3) << "one post a board, none sent again";
}

// A board keeps a player's best, so the kept list holds per board only the best not yet
// acknowledged: many offline games keep one entry a board, and an older game's list
// (one entry per game) is read as its best.
TEST_F(LeaderboardFixture, KeptScoresAreTheBestPerBoardHoweverManyGamesWaitAndAnOlderListIsItsBest) {
    // The client is made only after the rows have run, so nothing is sent while they fill and
    // check the kept list.
    Launch(false);
    struct Row {
        const char* name;
        std::string stored;             // the key as an earlier run left it ("" for none)
        std::vector<double> kept;       // games kept since
        std::vector<double> pending;    // what waits afterwards
    };
    std::vector<double> many;
    // i = 27 gives 999, the highest remainder there is, and 28 gives 1036 % 1000 = 36. The best
    // thus lies in the middle of the list, and keeping merely the first or last game would fail.
    for (int i = 0; i < 94; ++i) many.push_back((i * 37) % 1000);
    const std::vector<Row> rows = {
        {"94 offline games", "", many, {999}},
        {"an older list", "[120, 300, 90]", {}, {300}},
        {"an older list, then a lower game", "[120, 300]", {200}, {300}},
        {"an older list, then a better game", "[120]", {450}, {450}},
        {"an unreadable list", "{nope", {70}, {70}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row deletes or overwrites the key, so nothing kept by the row before it can count.
        if (r.stored.empty()) Prefs::DeleteKey(SimpleLeaderboard::PendingScoresKey);
        else Prefs::SetString(SimpleLeaderboard::PendingScoresKey, r.stored);
        for (double s : r.kept) SimpleLeaderboard::KeepPendingScore(s);
        // PendingScores gives the distinct scores and KeptScoreCount the entries per board: 300
        // waiting on three boards shows as {300} here and as 3 below.
        EXPECT_EQ(SimpleLeaderboard::PendingScores(), r.pending);
        EXPECT_EQ(SimpleLeaderboard::KeptScoreCount(), 3u) << "one a board";
    }
    // It goes once each board has it, as the best on every board.
    client = CreateSimpleLeaderboard();
    ASSERT_TRUE(SignedIn());
    // What the client finds waiting is the 70 left by the last row, whose unreadable list counted
    // as empty.
    ASSERT_TRUE(Until([&] { return SimpleLeaderboard::KeptScoreCount() == 0; }));
    bool fetched = false;
    client->GetPlayerScore([&] { fetched = true; });
    ASSERT_TRUE(Until([&] { return fetched; }));
    for (auto type : {RankingType::Daily, RankingType::Weekly, RankingType::Overall})
        EXPECT_EQ(client->MyData(type)->score, 70);
}
