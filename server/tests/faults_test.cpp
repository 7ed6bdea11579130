// Faults: a killed server, a restarted Redis, two servers over one Redis.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "server/core/redis_store.h"
#include "server/http/http_service.h"
#include "support.h"

namespace ftserver::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Returns an empty string when no answer came or the status was not 201, so a caller can tell
// failure from a token.
std::string SignIn(httplib::Client& c) {
    auto r = c.Post("/v1/auth/anonymous", "", "application/json");
    if (!r || r->status != 201) return {};
    return json::parse(r->body)["sessionToken"];
}
httplib::Headers Auth(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
// Returns 0 when no answer came at all. No HTTP status is 0, so a comparison with 200 or 503 then
// fails instead of reading a missing response.
int Submit(httplib::Client& c, const std::string& token, const std::string& board, int score) {
    auto r = c.Post(("/v1/boards/" + board + "/scores").c_str(), Auth(token), json{{"score", score}}.dump(), "application/json");
    return r ? r->status : 0;
}

// Each player submits 1, 2, 3 and so on, so the last acknowledged score is also the highest. After
// the kill, a second server on the same data folder must hold at least that much.
TEST(Faults, AKilledServerLosesNoAcknowledgedSubmit) {
    auto dir = ScratchDir("kill9");
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--data-dir", dir.string()}));
    constexpr int Players = 4;
    std::vector<std::string> tokens;
    for (int i = 0; i < Players; ++i) {
        httplib::Client c("127.0.0.1", server.port());
        tokens.push_back(SignIn(c));
        ASSERT_FALSE(tokens.back().empty());
    }
    std::atomic<bool> stop{false};
    std::mutex ackMutex;  // guards acknowledged
    std::condition_variable acked;
    std::vector<int> acknowledged(Players, -1);
    std::vector<std::thread> load;
    for (int i = 0; i < Players; ++i)
        load.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", server.port());
            // Bounds the wait for an answer that the kill cut off, so the joins below cannot hang
            // on it.
            c.set_read_timeout(2, 0);
            for (int score = 1; !stop; ++score) {
                // A score counts as acknowledged only after its 200. The first other result, such
                // as the 0 of a dead connection, ends this player's load.
                if (Submit(c, tokens[i], "TopGlobalCake", score) != 200) break;
                {
                    std::lock_guard lock(ackMutex);
                    acknowledged[i] = score;
                }
                acked.notify_all();
            }
        });
    {
        // Killed mid-load: once every player has had submits acknowledged, whatever
        // the scheduler did meanwhile.
        std::unique_lock lock(ackMutex);
        // The wait gives up the mutex while it sleeps, so the workers can record their scores.
        // This is an EXPECT because an early return would destroy joinable threads, which ends the
        // whole test program; the kill and the joins must still run.
        EXPECT_TRUE(acked.wait_for(lock, 60s, [&] {
            return std::all_of(acknowledged.begin(), acknowledged.end(), [](int a) { return a >= 20; });
        })) << "the load never got going";
    }
    // The kill comes before stop is set, so it lands while submits are under way. The other way
    // round, the load could run dry first and the kill would hit an idle server.
    server.Kill();
    stop = true;
    for (auto& t : load) t.join();

    ServerProcess again;
    ASSERT_TRUE(again.Start({"--data-dir", dir.string()}));
    httplib::Client c("127.0.0.1", again.port());
    for (int i = 0; i < Players; ++i) {
        // Entries start at -1. Without this check, a player with no acknowledged submit would pass
        // the comparison below with any score.
        ASSERT_GT(acknowledged[i], 0) << "the load never got going";
        auto r = c.Get("/v1/boards/TopGlobalCake/scores/me", Auth(tokens[i]));
        ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        // At least, not equal: a submit may be stored although its answer was lost. With 25
        // acknowledged, a stored 26 is fine and a stored 24 is a loss.
        EXPECT_GE(json::parse(r->body)["score"].get<int>(), acknowledged[i]) << "player " << i;
    }
    EXPECT_EQ(again.Terminate(), 0) << "SIGTERM is a clean exit";
}

TEST(Faults, ARedisRestartIsA503UntilItIsBack) {
    auto dir = ScratchDir("redis-restart");
    RedisProcess redis;
    if (!redis.Start(0, dir.string())) GTEST_SKIP() << "redis-server is not installed (scripts/setup installs it)";
    RedisStore store(*ParseRedisUrl(redis.url()));
    SystemServiceClock clock;
    LeaderboardService service(store, clock);
    HttpService http(service, TestHttpConfig());
    std::string error;
    ASSERT_TRUE(http.Start(error)) << error;
    httplib::Client c("127.0.0.1", http.port());

    std::string token = SignIn(c);
    ASSERT_EQ(Submit(c, token, "TopWeekCake", 10), 200);
    // The store took its address from the first start, so the restart has to use the same port. It
    // also uses the same folder, which lets the session and scores outlive the kill.
    int port = redis.port();
    redis.Kill();
    EXPECT_EQ(Submit(c, token, "TopWeekCake", 20), 503);
    EXPECT_EQ(c.Get("/healthz")->status, 503);
    auto down = c.Post("/v1/auth/anonymous", "", "application/json");
    EXPECT_EQ(down->status, 503);
    EXPECT_EQ(json::parse(down->body)["error"], "store_unavailable");

    ASSERT_TRUE(redis.Start(port, dir.string()));
    EXPECT_EQ(c.Get("/healthz")->status, 200);
    EXPECT_EQ(Submit(c, token, "TopWeekCake", 30), 200) << "the same session works again";
    auto own = json::parse(c.Get("/v1/boards/TopWeekCake/scores/me", Auth(token))->body);
    EXPECT_EQ(own["score"], 30);
    auto metrics = c.Get("/metrics")->body;
    // Three requests got a 503 above, yet the expected total is 2, so not every 503 adds to this
    // counter.
    EXPECT_NE(metrics.find("fruittank_store_errors_total 2"), std::string::npos) << metrics;
}

TEST(Faults, TwoServersOverOneRedisAgreeOnEveryRank) {
    RedisProcess redis;
    if (!redis.Start()) GTEST_SKIP() << "redis-server is not installed (scripts/setup installs it)";
    SystemServiceClock clock;
    HttpConfig config = TestHttpConfig();
    RedisStore storeA(*ParseRedisUrl(redis.url())), storeB(*ParseRedisUrl(redis.url()));
    LeaderboardService serviceA(storeA, clock), serviceB(storeB, clock);
    HttpService httpA(serviceA, config), httpB(serviceB, config);
    std::string error;
    ASSERT_TRUE(httpA.Start(error) && httpB.Start(error)) << error;
    httplib::Client a("127.0.0.1", httpA.port()), b("127.0.0.1", httpB.port());
    httplib::Client* servers[2] = {&a, &b};

    // A fixed seed gives the same scores on each run. They lie between 0 and 49, so 24 players can
    // tie, and both servers must then order the tied players alike.
    std::mt19937 rng(7);
    std::vector<std::string> tokens;
    for (int i = 0; i < 24; ++i) tokens.push_back(SignIn(*servers[i % 2]));
    // The round shifts the server: player 0 signs in on A, then submits to A, B and A. Sessions
    // made on one server must therefore work on the other.
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < tokens.size(); ++i)
            ASSERT_EQ(Submit(*servers[(i + round) % 2], tokens[i], "TopDailyCake", static_cast<int>(rng() % 50)), 200);

    // The limit of 100 is above the 24 players, so one page holds the whole board and a rank can
    // index into it below.
    auto pageA = json::parse(a.Get("/v1/boards/TopDailyCake/scores?limit=100", Auth(tokens[0]))->body);
    auto pageB = json::parse(b.Get("/v1/boards/TopDailyCake/scores?limit=100", Auth(tokens[1]))->body);
    EXPECT_EQ(pageA, pageB);
    ASSERT_EQ(pageA["total"], 24);
    for (size_t i = 0; i < tokens.size(); ++i) {
        auto ownA = json::parse(a.Get("/v1/boards/TopDailyCake/scores/me", Auth(tokens[i]))->body);
        auto ownB = json::parse(b.Get("/v1/boards/TopDailyCake/scores/me", Auth(tokens[i]))->body);
        EXPECT_EQ(ownA, ownB);
        int rank = ownA["rank"];
        // Ranks count from 0: the player with rank 0 is the first entry of the page.
        EXPECT_EQ(pageA["results"][rank]["playerId"], ownA["playerId"]);
    }
    for (size_t r = 1; r < pageA["results"].size(); ++r)
        EXPECT_GE(pageA["results"][r - 1]["score"].get<double>(), pageA["results"][r]["score"].get<double>());
}

}  // namespace
}  // namespace ftserver::testing
