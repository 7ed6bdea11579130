// What an operator sees: one JSON log line per request (never a token), and /metrics.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "server/core/clock.h"
#include "server/core/sqlite_store.h"
#include "server/http/metrics.h"
#include "support.h"

namespace ftserver::testing {
namespace {

// Five requests with known outcomes are sent and then /metrics is read, so the log must hold six
// lines while the figures cover the first five.
TEST(Observability, EveryRequestLogsOneJsonLineAndMetricsCountThem) {
    SqliteStore store(ScratchDir("observe"));
    LoggedServer server(store);
    ASSERT_TRUE(server.started) << server.error;
    // Workers append to this vector under server.log.mutex, so it may be read without the lock
    // only once the server has stopped.
    std::vector<std::string>& lines = server.log.lines;
    HttpService& http = server.http;
    httplib::Client c("127.0.0.1", http.port());
    std::string token = nlohmann::json::parse(c.Post("/v1/auth/anonymous", "", "application/json")->body)["sessionToken"];
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    ASSERT_EQ(c.Post("/v1/boards/TopGlobalCake/scores", auth, R"({"score":3})", "application/json")->status, 200);
    ASSERT_EQ(c.Post("/v1/boards/TopGlobalCake/scores", auth, R"({"score":-3})", "application/json")->status, 400);
    ASSERT_EQ(c.Get("/v1/boards/Nope/scores", auth)->status, 404);
    // The token is in the query, where it does not sign anyone in. It also checks that a query
    // string cannot carry the secret into the log.
    ASSERT_EQ(c.Get("/v1/me?token=" + token, httplib::Headers{})->status, 401);
    // A request is counted after its answer is sent, maybe on another worker: wait until
    // the five above are logged (and so counted) before reading the figures.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(server.log.mutex);
            if (lines.size() >= 5) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This request is itself being served while the text is made, which accounts for the one
    // request in flight expected below.
    std::string metrics = c.Get("/metrics")->body;
    c.stop();
    http.Stop();

    ASSERT_EQ(lines.size(), 6u);
    for (const std::string& line : lines) {
        // With exceptions off, a malformed line becomes a value that is not an object, so the next
        // check fails and prints the line.
        auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object()) << line;
        for (const char* field : {"ts", "method", "route", "status", "ms", "addr"}) EXPECT_TRUE(j.contains(field)) << line;
        // The first 32 characters of a token are the player id, which the log may show, as checked
        // below. The part from index 33 on must not appear.
        EXPECT_EQ(line.find(token.substr(33)), std::string::npos) << "a secret in the log: " << line;
    }
    // Workers log after answering, so lines of back-to-back requests may swap: find them by status.
    auto lineWithStatus = [&](int status, const std::string& method) {
        for (const std::string& line : lines)
            if (auto j = nlohmann::json::parse(line); j["status"] == status && j["method"] == method) return j;
        // A null value lets the lookups below yield null and fail their comparison instead of
        // throwing.
        return nlohmann::json();
    };
    EXPECT_EQ(lineWithStatus(200, "POST")["player"], token.substr(0, 32));
    // The route is the pattern, not the path that was asked for, so the unknown board Nope counts
    // together with the real ones.
    EXPECT_EQ(lineWithStatus(404, "GET")["route"], "/v1/boards/{board}/scores");

    // A board read and a score post share a pattern: the method keeps them apart.
    for (const char* want : {"fruittank_requests_total{method=\"POST\",route=\"/v1/boards/{board}/scores\",status=\"200\"} 1",
                             "fruittank_requests_total{method=\"POST\",route=\"/v1/boards/{board}/scores\",status=\"400\"} 1",
                             "fruittank_requests_total{method=\"GET\",route=\"/v1/boards/{board}/scores\",status=\"404\"} 1",
                             "fruittank_requests_total{method=\"POST\",route=\"/v1/auth/anonymous\",status=\"201\"} 1",
                             "fruittank_request_seconds_count{method=\"POST\",route=\"/v1/boards/{board}/scores\"} 2",
                             "fruittank_request_seconds_count{method=\"GET\",route=\"/v1/boards/{board}/scores\"} 1",
                             "fruittank_build_info{version=", "fruittank_requests_in_flight 1", "fruittank_store_seconds_count",
                             "fruittank_store_errors_total 0", "fruittank_players 1", "fruittank_boards 1"})
        EXPECT_NE(metrics.find(want), std::string::npos) << want << "\n" << metrics;
}

TEST(Observability, ImplausibleScoresAreCounted) {
    SqliteStore store(ScratchDir("implausible"));
    ManualClock clock{1798761600000};
    ServiceConfig config;
    ASSERT_FALSE(ApplyBoardLimits("TopGlobalCake:100", config.boards));
    LeaderboardService service(store, clock, config);
    PlayerRecord p = *service.Authenticate(service.SignInNew().sessionToken).value;
    // The limit is inclusive: 100 is accepted on a board limited to 100, and 101 is the first
    // whole score refused.
    EXPECT_TRUE(service.Submit(p, "TopGlobalCake", 100, {}));
    for (double score : {101.0, 4000.0}) EXPECT_EQ(service.Submit(p, "TopGlobalCake", score, {}).error.code, "implausible_score");
    // This object has seen no requests, so the count can only come from the service's own
    // counters: one each for 101 and 4000.
    Metrics metrics;
    std::string text = metrics.Text(store, {}, service.counters());
    // The line break at the end makes the match exact; without it, a total of 20 would pass too.
    EXPECT_NE(text.find("fruittank_implausible_scores_total 2\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ftserver::testing
