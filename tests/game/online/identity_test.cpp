// The player is kept per server origin: its secrets go to that origin only, a refused
// session is renewed as the same player, and only that server's own "player_gone"
// starts a new one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "server/core/sqlite_store.h"
#include "server/core/tokens.h"
#include "tests/game/analytics/analytics_support.h"
#include "tests/game/online/online_support.h"
#include "tests/support/standin_server.h"

using analytics_test::LoopbackService;
using namespace online_test;

namespace {

// Checks over loopback HTTP that a player, its session and its device credential belong to one
// server origin and outlast refusals by any other. Apart from the table of origins at the end, the
// tests launch a game against a service, change something on the server or in the saves, launch or
// call again, and compare the player, the saved identities file and the service's metrics. The
// game's saves carry the player from one launch to the next. HeldCredential gives an empty string
// if the file does not parse or lacks the origin or the field.
std::string HeldCredential(const std::filesystem::path& saves, const std::string& origin) {
    // The last argument turns exceptions off: text that does not parse gives a discarded value,
    // which the next line tests before it looks inside.
    const auto j = nlohmann::json::parse(ReadFile(saves / "leaderboard_identities"), nullptr, false);
    if (j.is_discarded() || !j.contains("origins") || !j["origins"].contains(origin)) return {};
    return j["origins"][origin].value("deviceCredential", "");
}

}  // namespace

TEST(Identity, EachOriginKeepsItsOwnPlayerAndNoSecretGoesToAnother) {
    TempDir serverDir{"ft_id_srv"};
    LoopbackService a(serverDir.path, analytics_test::FreePort());
    ASSERT_TRUE(a.Start());
    standin::Server b(analytics_test::FreePort(), standin::Mode::Status401);
    ASSERT_TRUE(b.Start());
    const std::string originA = engine::HttpClient::OriginOf(a.url()), originB = engine::HttpClient::OriginOf(b.url());
    Game game;
    game.Launch(a.url());
    ASSERT_TRUE(game.Until([&] { return game.client->SignInSuccess(); }));
    const std::string player = game.client->PlayerId();
    const std::string credential = HeldCredential(game.saves, originA);
    // The credential starts with the player's id and a dot, so the search for that id in B's
    // requests below would find it.
    ASSERT_EQ(credential.rfind(player + ".", 0), 0u) << credential;

    // Mid-run the game is pointed at B: its session for A is not sent there, and B's
    // 401 (to the request, then to the sign-in it leads to) deletes nothing.
    game.app->Get<engine::HttpClient>().SetBaseUrl(b.url());
    std::optional<bool> failed;
    // The variable stays unset until one of the two callbacks runs, so waiting for a value covers
    // success and failure alike.
    game.client->GetScores(10, [&] { failed = false; }, [&] { failed = true; });
    ASSERT_TRUE(game.Until([&] { return failed.has_value(); }));
    EXPECT_EQ(failed, true);
    // A new run on B, with a game kept there.
    game.Launch(b.url());
    ASSERT_TRUE(game.Until([&] { return game.signInFailures > 0; }));
    // Kept while the game is pointed at B, which ties the score to B's origin.
    SimpleLeaderboard::KeepPendingScore(250);
    // One sign-in followed the 401 in the middle of the first run, the other belongs to the new
    // launch.
    ASSERT_GE(b.Count("POST /v1/auth/anonymous"), 2);
    for (const standin::Seen& s : b.seen()) {
        SCOPED_TRACE(s.requestLine);
        EXPECT_EQ(s.authorization.find(player), std::string::npos) << "A's secrets never reach B: " << s.authorization;
    }
    EXPECT_EQ(HeldCredential(game.saves, originA), credential) << "B's refusals leave A's player alone";
    EXPECT_TRUE(HeldPlayer(game.saves, originB).empty()) << "B made no player";

    // Back on A: the same player, and B's kept score stays B's.
    game.Launch(a.url());
    ASSERT_TRUE(game.Until([&] { return game.client->SignInSuccess(); }));
    EXPECT_EQ(game.client->PlayerId(), player);
    EXPECT_TRUE(SimpleLeaderboard::KeptScores().empty()) << "nothing kept for A";
    // KeptScores looks at the current origin only, KeptScoreCount at all of them. The 250 waits
    // for B on three boards, hence none above and three here.
    EXPECT_EQ(SimpleLeaderboard::KeptScoreCount(), 3u) << "B's best, one per board, kept for B";
    EXPECT_EQ(Metric(a.url(), "fruittank_players"), 1);
}

TEST(Identity, ARefusedSessionIsRenewedWithTheDeviceCredentialAsTheSamePlayer) {
    TempDir serverDir{"ft_id_srv"};
    LoopbackService a(serverDir.path, analytics_test::FreePort());
    ASSERT_TRUE(a.Start());
    Game game;
    game.Launch(a.url());
    ASSERT_TRUE(game.Until([&] { return game.client->SignInSuccess(); }));
    const std::string player = game.client->PlayerId();
    const std::string credential = HeldCredential(game.saves, engine::HttpClient::OriginOf(a.url()));
    // The player signs in elsewhere with the same credential: the game's session is
    // replaced on the server and its next call is refused with a 401.
    httplib::Client other(a.url());
    auto renewed = other.Post("/v1/auth/anonymous", {{"Authorization", "Device " + credential}}, "", "application/json");
    ASSERT_TRUE(renewed);
    ASSERT_EQ(renewed->status, 200) << renewed->body;
    std::optional<bool> failed;
    // This goes out with the replaced session and gets a 401. The client then signs in with its
    // credential and repeats the request, so the caller hears only the second answer.
    game.client->GetScores(10, [&] { failed = false; }, [&] { failed = true; });
    ASSERT_TRUE(game.Until([&] { return failed.has_value(); }));
    EXPECT_EQ(failed, false) << "renewed once and sent again";
    EXPECT_EQ(game.client->PlayerId(), player);
    EXPECT_EQ(Metric(a.url(), R"(fruittank_requests_total\{method="GET",route="/v1/boards/\{board\}/scores",status="401"\})"),
              1)
        << "one refusal, then the renewed session";
    // Neither the sign-in from elsewhere nor the renewal made another player.
    EXPECT_EQ(Metric(a.url(), "fruittank_players"), 1);
}

TEST(Identity, OnlyTheServersOwnPlayerGoneStartsANewPlayerAndSaysSo) {
    TempDir firstStore{"ft_id_srv"}, secondStore{"ft_id_srv"};
    // Chosen once for both services: the port is part of the origin, so the second store has to
    // answer on the same one to be taken for the same server.
    const int port = analytics_test::FreePort();
    Game game;
    std::string first;
    {
        // Lives in its own block so that it has let go of the port before the next service starts
        // there. The game is declared outside, which keeps its saves for the second launch.
        LoopbackService a(firstStore.path, port);
        ASSERT_TRUE(a.Start());
        game.Launch(a.url());
        ASSERT_TRUE(game.Until([&] { return game.client->SignInSuccess(); }));
        first = game.client->PlayerId();
        // Waits for the generated name to be accepted first, so that the nickname set next is the
        // last name of this run.
        ASSERT_TRUE(game.Until([&] { return Prefs::GetInt("saveChangeName") == 1; }));
        Prefs::SetString("nameChange", "Berry");  // the nickname the player chose
        game.Quit();
    }
    // The same origin with its store started anew: the player is gone there.
    LoopbackService fresh(secondStore.path, port);
    ASSERT_TRUE(fresh.Start());
    std::mutex m;
    std::vector<std::string> lines;
    engine::Log::SetSink([&](engine::LogLevel, const std::string& line) {
        std::lock_guard lock(m);
        lines.push_back(line);
    });
    game.Launch(fresh.url());
    const bool signedIn = game.Until([&] { return game.client->SignInSuccess(); });
    // Removed before the assertions, which could otherwise leave the test with a sink that refers
    // to destroyed locals.
    engine::Log::SetSink({});
    ASSERT_TRUE(signedIn);
    const std::string second = game.client->PlayerId();
    EXPECT_NE(second, first);
    EXPECT_EQ(HeldPlayer(game.saves, engine::HttpClient::OriginOf(fresh.url())), second);
    int said = 0;
    for (const auto& line : lines) said += line.find("no longer exists") != std::string::npos;
    EXPECT_EQ(said, 1) << "the new player is logged";
    ASSERT_TRUE(game.Until([&] { return Prefs::GetInt("saveChangeName") == 1; }));
    EXPECT_EQ(TrimServiceSuffix(game.client->PlayerName()), "Berry") << "the new player keeps the nickname";
}

TEST(Identity, AnUnreadableIdentitiesFileIsLeftAsItIsAndSaidOnce) {
    TempDir serverDir{"ft_id_srv"};
    LoopbackService a(serverDir.path, analytics_test::FreePort());
    ASSERT_TRUE(a.Start());
    Game game;
    std::filesystem::create_directories(game.saves);
    // The JSON breaks off in the middle of an entry, so the file as a whole does not parse.
    const std::string damaged = "{\"origins\": {\"http://127.0.0.1:1\": {\"playerId\"";
    // The stream is a temporary, closed at the end of the statement, so the whole text is on disk
    // before the game starts.
    std::ofstream(game.saves / "leaderboard_identities") << damaged;
    std::mutex m;
    int said = 0;
    engine::Log::SetSink([&](engine::LogLevel, const std::string& line) {
        std::lock_guard lock(m);
        said += line.find("leaderboard_identities is unreadable") != std::string::npos;
    });
    game.Launch(a.url());
    const bool signedIn = game.Until([&] { return game.client->SignInSuccess(); });
    std::optional<bool> fetched;
    // An ordinary request shows that the session also works when it could not be saved.
    game.client->GetScores(10, [&] { fetched = true; }, [&] { fetched = false; });
    const bool answered = game.Until([&] { return fetched.has_value(); });
    engine::Log::SetSink({});
    ASSERT_TRUE(signedIn) << "the game plays on, as a player of this run";
    ASSERT_TRUE(answered);
    EXPECT_EQ(fetched, true);
    EXPECT_EQ(ReadFile(game.saves / "leaderboard_identities"), damaged) << "not written over";
    EXPECT_EQ(said, 1);
}

TEST(Identity, AnOlderGamesSessionFileSignsThatPlayerInOnceAndGivesWayToACredential) {
    TempDir serverDir{"ft_id_srv"};
    // A player made before device credentials: a session, no credential.
    const std::string id = ftserver::NewPlayerId(), secret = ftserver::NewTokenSecret();
    {
        // The block closes this store before the service opens the same directory.
        ftserver::SqliteStore store(serverDir.path);
        ftserver::PlayerRecord p;
        p.id = id;
        p.name = "Berry";
        // The store holds only the hash. The secret itself goes into the game's old session file
        // below, as the id, a dot and the secret.
        p.tokenHash = ftserver::Sha256Hex(secret);
        p.createdMs = 1;
        // 2^50 milliseconds is more than 35,000 years after the epoch, so the session cannot
        // expire during the test.
        p.expiresMs = int64_t{1} << 50;
        store.CreatePlayer(p);
    }
    LoopbackService a(serverDir.path, analytics_test::FreePort());
    ASSERT_TRUE(a.Start());
    Game game;
    std::filesystem::create_directories(game.saves);
    std::ofstream(game.saves / SimpleLeaderboard::LegacySessionFileName) << id + "." + secret;
    game.Launch(a.url());
    ASSERT_TRUE(game.Until([&] { return game.client->SignInSuccess(); }));
    EXPECT_EQ(game.client->PlayerId(), id);
    EXPECT_TRUE(game.client->isSessionTokenExists) << "a known player gets no generated name";
    const std::string origin = engine::HttpClient::OriginOf(a.url());
    EXPECT_EQ(HeldPlayer(game.saves, origin), id);
    // Once the credential is saved, the old file has done its work and must not be read again.
    EXPECT_FALSE(std::filesystem::exists(game.saves / SimpleLeaderboard::LegacySessionFileName));
    struct stat st{};
    ASSERT_EQ(::stat((game.saves / "leaderboard_identities").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by its owner only";
    // The old session file is gone by now, so this launch has only the identities file to sign in
    // with.
    game.Launch(a.url());
    ASSERT_TRUE(game.Until([&] { return game.client->SignInSuccess(); }));
    EXPECT_EQ(game.client->PlayerId(), id) << "the credential signs the same player in";
    EXPECT_EQ(Metric(a.url(), "fruittank_players"), 1);
}

TEST(Identity, OriginsAreSchemeHostAndPortWhateverTheSpelling) {
    struct Row {
        const char* url;
        const char* origin;
    };
    for (const Row& r : std::vector<Row>{{"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                                         {"HTTP://Example.COM/v1/", "http://example.com:80"},
                                         {"https://example.com", "https://example.com:443"},
                                         {"https://example.com:443/x?y#z", "https://example.com:443"},
                                         {"https://user:pw@example.com:8443", "https://example.com:8443"},
                                         {"http://[::1]:9000/", "http://[::1]:9000"},
                                         {"http://[::1]/", "http://[::1]:80"},
                                         {"example.com", ""},
                                         {"", ""}}) {
        EXPECT_EQ(engine::HttpClient::OriginOf(r.url), r.origin) << r.url;
    }
}
