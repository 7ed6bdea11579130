// What an operator sees: one JSON log line per request (never a token), and /metrics.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "server/core/sqlite_store.h"
#include "support.h"

namespace ftserver::testing {
namespace {

TEST(Observability, EveryRequestLogsOneJsonLineAndMetricsCountThem) {
    SqliteStore store(ScratchDir("observe"));
    SystemServiceClock clock;
    LeaderboardService service(store, clock);
    // The sink runs on the server's threads, so adding to lines needs the lock. Both are declared
    // before the server, which keeps them alive for as long as it can still log.
    std::mutex mutex;
    std::vector<std::string> lines;
    HttpConfig config = TestHttpConfig();
    config.logRequests = true;
    config.logSink = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    HttpService http(service, config);
    std::string error;
    ASSERT_TRUE(http.Start(error)) << error;
    httplib::Client c("127.0.0.1", http.port());
    std::string token = nlohmann::json::parse(c.Post("/v1/auth/anonymous", "", "application/json")->body)["sessionToken"];
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    ASSERT_EQ(c.Post("/v1/boards/TopGlobalCake/scores", auth, R"({"score":3})", "application/json")->status, 200);
    ASSERT_EQ(c.Post("/v1/boards/TopGlobalCake/scores", auth, R"({"score":-3})", "application/json")->status, 400);
    ASSERT_EQ(c.Get("/v1/boards/Nope/scores", auth)->status, 404);
    // The token in the query string does not sign anybody in, hence the 401. It is there to tempt
    // the logger into writing the address out in full.
    ASSERT_EQ(c.Get("/v1/me?token=" + token, httplib::Headers{})->status, 401);
    std::string metrics = c.Get("/metrics")->body;
    c.stop();
    // The server is stopped before lines is read, so the checks below can do without the lock.
    http.Stop();

    // One sign-in, two score posts, one board read, one /v1/me and the /metrics request itself.
    ASSERT_EQ(lines.size(), 6u);
    for (const std::string& line : lines) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object()) << line;
        for (const char* field : {"ts", "method", "route", "status", "ms", "addr"}) EXPECT_TRUE(j.contains(field)) << line;
        // Index 33 skips the 32-character player id and the separator, leaving the secret. The id
        // may be logged, and the next check requires it.
        EXPECT_EQ(line.find(token.substr(33)), std::string::npos) << "a secret in the log: " << line;
    }
    EXPECT_EQ(nlohmann::json::parse(lines[1])["player"], token.substr(0, 32));
    // The request named the board "Nope", but the log holds the route pattern, so invented board
    // names do not multiply the routes.
    EXPECT_EQ(nlohmann::json::parse(lines[3])["route"], "/v1/boards/{board}/scores");

    // The three board calls ended in 200, 400 and 404, so their route has a timing count of 3 but
    // only one request for each status. The refused calls created nothing, which leaves one player
    // and one board.
    for (const char* want : {"fruittank_requests_total{route=\"/v1/boards/{board}/scores\",status=\"200\"} 1",
                             "fruittank_requests_total{route=\"/v1/boards/{board}/scores\",status=\"400\"} 1",
                             "fruittank_requests_total{route=\"/v1/auth/anonymous\",status=\"201\"} 1",
                             "fruittank_request_seconds_count{route=\"/v1/boards/{board}/scores\"} 3",
                             "fruittank_store_errors_total 0", "fruittank_players 1", "fruittank_boards 1"})
        EXPECT_NE(metrics.find(want), std::string::npos) << want << "\n" << metrics;
}

}  // namespace
}  // namespace ftserver::testing
