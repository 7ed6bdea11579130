// The leaderboard service on loopback.
//  1. Score submits that read back the rank, through fruittank-server on Redis, against
//     a bare cpp-httplib handler sending the same Redis commands: the cost of our HTTP
//     tier (auth, validation, routing, JSON, metrics, request log).
//  2. The own-rank query on a SQLite board of 1,000,000 players, beside the COUNT(*)
//     over the index that the order-statistic tree replaces.
// Builds its own data, starts its own redis-server, stops by itself.
#include <hiredis/hiredis.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "server/core/rank_key.h"
#include "server/core/redis_store.h"
#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"
#include "server/tests/support.h"

using namespace ftserver;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Clients = 8;
constexpr int ServerThreads = 8;
// A smoke run (--smoke, for make test) makes every phase short.
struct Sizes {
    double roundSeconds = 1.5;
    size_t players = 1000000;
    int treeQueries = 20000, countedQueries = 200;
};
const char* const Board = "TopDailyCake";

struct Run {
    double requestsPerSecond = 0;
    std::vector<double> latenciesUs;
    int failures = 0;
};

// Resident memory in MB (Linux).
double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1 << 20);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Every client posts rising scores for its own player and checks the rank came back.
Run Load(int port, const std::vector<std::string>& tokens, double RoundSeconds) {
    std::vector<std::vector<double>> lat(Clients);
    std::atomic<int> failures{0};
    std::atomic<long> done{0};
    auto end = Clock::now() + std::chrono::duration<double>(RoundSeconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            httplib::Headers auth{{"Authorization", "Bearer " + tokens[c]}};
            std::string path = std::string("/v1/boards/") + Board + "/scores";
            for (int score = 1; Clock::now() < end; ++score) {
                auto t0 = Clock::now();
                auto r = client.Post(path.c_str(), auth, "{\"score\":" + std::to_string(score % 4000000) + "}", "application/json");
                lat[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                if (!r || r->status != 200 || r->body.find("\"rank\"") == std::string::npos) ++failures;
                ++done;
            }
        });
    auto start = Clock::now();
    for (auto& t : threads) t.join();
    Run run;
    run.requestsPerSecond = static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& l : lat) run.latenciesUs.insert(run.latenciesUs.end(), l.begin(), l.end());
    run.failures = failures;
    return run;
}

// The same Redis traffic as RedisStore::FindPlayer + Submit, with nothing around it.
class BareHandler {
public:
    explicit BareHandler(int redisPort) : _redisPort(redisPort) {
        _server.new_task_queue = [] { return new httplib::ThreadPool(ServerThreads); };
        _server.set_tcp_nodelay(true);
        _server.set_keep_alive_max_count(1000);  // as ours: the default closes every fifth request
        _server.set_keep_alive_timeout(2);
        _server.Post(R"(/v1/boards/([^/]+)/scores)", [this](const httplib::Request& req, httplib::Response& res) {
            // One connection per worker, closed when the worker ends.
            thread_local std::unique_ptr<redisContext, void (*)(redisContext*)> connection(
                redisConnect("127.0.0.1", _redisPort), redisFree);
            redisContext* redis = connection.get();
            std::string id = req.get_header_value("Authorization").substr(7, 32);
            std::string board = req.matches[1].str() + ":" + "bench";
            auto body = nlohmann::json::parse(req.body);
            int64_t key = MakeRankKey(body["score"].get<double>(), 0);
            std::string z = "ft:board:{" + board + "}", p = "ft:player:{" + id + "}";
            freeReplyObject(redisCommand(redis, "HMGET %s n h e c", p.c_str()));
            redisAppendCommand(redis, "ZADD %s GT CH %lld %s", z.c_str(), static_cast<long long>(key), id.c_str());
            redisAppendCommand(redis, "ZSCORE %s %s", z.c_str(), id.c_str());
            redisAppendCommand(redis, "ZREVRANK %s %s", z.c_str(), id.c_str());
            redisAppendCommand(redis, "SADD ft:boards %s", board.c_str());
            redisAppendCommand(redis, "HGET %s n", p.c_str());
            redisAppendCommand(redis, "HGET %s:meta %s", z.c_str(), id.c_str());
            long long rank = -1, changed = 0;
            for (int i = 0; i < 6; ++i) {
                void* r = nullptr;
                redisGetReply(redis, &r);
                auto* reply = static_cast<redisReply*>(r);
                if (i == 0 && reply) changed = reply->integer;
                if (i == 2 && reply) rank = reply->integer;
                freeReplyObject(r);
            }
            if (changed) freeReplyObject(redisCommand(redis, "HDEL %s:meta %s", z.c_str(), id.c_str()));
            res.set_content(nlohmann::json{{"playerId", id}, {"rank", rank}, {"score", body["score"]}}.dump(), "application/json");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~BareHandler() {
        _server.stop();
        _thread.join();
    }
    int port() const { return _port; }

private:
    int _redisPort;
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
};

/// False when a phase did no work.
bool ThroughputBench(const Sizes& sizes) {
    testing::RedisProcess redis;
    if (!redis.Start()) {
        std::printf("server_throughput: skipped (redis-server is not installed; scripts/setup installs it)\n");
        return true;
    }
    RedisStore store(*ParseRedisUrl(redis.url()));
    SystemServiceClock clock;
    LeaderboardService service(store, clock);
    HttpConfig config;
    config.port = 0;
    config.threads = ServerThreads;
    config.perAddressPerSecond = 0;
    config.perPlayerPerSecond = 0;
    config.logSink = [](const std::string&) {};  // the log line is built as in production, then dropped
    HttpService ours(service, config);
    std::string error;
    if (!ours.Start(error)) {
        std::printf("server_throughput: skipped (%s)\n", error.c_str());
        return true;
    }
    std::vector<std::string> tokens;
    for (int c = 0; c < Clients; ++c) tokens.push_back(service.SignInNew().sessionToken);
    BareHandler bare(redis.port());

    // Alternate rounds so both sides see the same machine weather; keep each side's best.
    Run best[2];
    for (int round = 0; round < 2; ++round)
        for (int side = 0; side < 2; ++side) {
            Run r = Load(side == 0 ? ours.port() : bare.port(), tokens, sizes.roundSeconds);
            if (r.requestsPerSecond > best[side].requestsPerSecond) best[side] = std::move(r);
        }
    const char* names[2] = {"ours", "bare"};
    for (int side = 0; side < 2; ++side)
        std::printf("server_submit_%s rps %.0f p50_us %.0f p99_us %.0f failures %d\n", names[side], best[side].requestsPerSecond,
                    Percentile(best[side].latenciesUs, 0.5), Percentile(best[side].latenciesUs, 0.99), best[side].failures);
    std::printf("server_throughput_ratio %.3f\n", best[0].requestsPerSecond / std::max(1.0, best[1].requestsPerSecond));
    ours.Stop();
    bool worked = true;
    for (int side = 0; side < 2; ++side)
        worked = !bench::NoWork(best[side].latenciesUs.empty() || best[side].failures > 0, names[side]) && worked;
    return worked;
}

bool RankBench(const Sizes& sizes) {
    const size_t Players = sizes.players;
    if (Players != 1000000) std::printf("rank: %zu players (the rank_1m figures are of a smoke run)\n", Players);
    auto dir = testing::ScratchDir("bench-rank");
    const std::string key = std::string(Board) + ":2027-01-01";
    std::mt19937_64 rng(11);
    std::vector<int64_t> keys(Players);
    // Scores bunch up as real ones do: most players low, a long tail up high.
    std::exponential_distribution<double> score(1.0 / 3000);
    for (auto& k : keys) k = MakeRankKey(std::min(MaxScore, std::floor(score(rng))), RankKeyEpochMs + static_cast<int64_t>(rng() % 86400000));
    {
        SqliteStore store(dir);
        auto t0 = Clock::now();
        store.BulkLoad(key, keys);
        std::printf("rank_1m_build_s %.2f\n", std::chrono::duration<double>(Clock::now() - t0).count());
    }
    SqliteStore store(dir);  // as after a restart: the tree is built from the file on first use
    char id[40];
    keys = {};
    double before = ResidentMb();
    auto t0 = Clock::now();
    store.Own(key, "00000000000000000000000000000000");
    std::printf("rank_1m_tree_load_ms %.0f tree_mb %.0f\n", std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                ResidentMb() - before);
    std::vector<double> tree, counted;
    int missing = 0;
    for (int i = 0; i < sizes.treeQueries; ++i) {
        std::snprintf(id, sizeof id, "%032zx", static_cast<size_t>(rng() % Players));
        auto s = Clock::now();
        auto e = store.Own(key, id);
        tree.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
        if (!e && missing++ < 5) std::printf("rank_1m: missing entry %s\n", id);
    }
    for (int i = 0; i < sizes.countedQueries; ++i) {
        std::snprintf(id, sizeof id, "%032zx", static_cast<size_t>(rng() % Players));
        auto s = Clock::now();
        store.CountedRank(key, id);
        counted.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
    }
    std::printf("rank_1m_count_star p50_us %.0f p99_us %.0f\n", Percentile(counted, 0.5), Percentile(counted, 0.99));
    std::printf("rank_1m p50_us %.1f\n", Percentile(tree, 0.5));
    std::printf("rank_1m_p99_us %.1f\n", Percentile(tree, 0.99));
    std::filesystem::remove_all(dir);
    return !bench::NoWork(tree.empty() || counted.empty() || missing > 0, "own-rank queries");
}

}  // namespace

int main(int argc, char** argv) {
    Sizes sizes;
    if (bench::SmokeMode(argc, argv)) sizes = {0.2, 20000, 2000, 20};
    const bool throughput = ThroughputBench(sizes);
    const bool rank = RankBench(sizes);
    return throughput && rank ? 0 : 1;
}
