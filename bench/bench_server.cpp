// The leaderboard service on loopback.
//  1. The own-rank query on a SQLite board of 1,000,000 players, beside the COUNT(*)
//     over the index that the order-statistic tree replaces.
//  2. Score submits that read back the rank, through fruittank-server on Redis, against
//     a bare cpp-httplib handler sending the same Redis commands (server_throughput_ratio),
//     and against a bare HTTP answer with no store at all (http_tier_ratio).
//  3. The connection layer alone: a constant answer through ours and through cpp-httplib.
//  4. A healthy client's p99 while 1,000 slow and idle connections are open, over the
//     same without them (slow_clients_p99_ratio).
// The servers run on cores of their own and the load generator on others; each figure
// is the median of several alternating rounds.
// Builds its own data, starts its own redis-server, stops by itself.
#include <hiredis/hiredis.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_smoke.h"
#include "server/core/rank_key.h"
#include "server/core/redis_store.h"
#include "server/core/sqlite_store.h"
#include "server/http/front.h"
#include "server/http/http_service.h"
#include "server/tests/support.h"

using namespace ftserver;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Clients = 8;
constexpr int ServerThreads = 8;
// How long each phase runs; a smoke run (--smoke, for make test) makes every phase
// short. Set once in main before any thread starts.
struct Sizes {
    double roundSeconds = 3;
    int rounds = 5;  // per side, alternating; the median is reported
    size_t players = 1000000;
    int treeQueries = 20000, countedQueries = 200;
};
Sizes sizes;
// Cores: the servers (and redis-server, started from a server thread) on the first
// set, the load generator on the second, so neither side steals the other's time.
const std::vector<int> ServerCores = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<int> LoadCores = {8, 9, 10, 11, 12, 13};

void Pin(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    for (int c : cores)
        if (c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency())) CPU_SET(c, &set), ++n;
    if (n > 0) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
const char* const Board = "TopDailyCake";

struct Run {
    double requestsPerSecond = 0;
    std::vector<double> latenciesUs;
    int failures = 0;
};

// Resident memory in MB (Linux).
double ResidentMb() {
    // statm counts in pages and its second field is the resident set; the first is read just to
    // get past it. With 4096-byte pages, 25600 resident pages give 100 MB. An unreadable file
    // gives 0.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1 << 20);
}

// Takes a copy because it sorts. The index is p * n rounded down, so p = 0.5 over 200 samples
// reads v[100], the upper of the two middle values; the min keeps p = 1 inside the vector.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Every client posts rising scores for its own player and checks the rank came back;
// with no tokens, every client reads /livez instead.
Run Load(int port, const std::vector<std::string>& tokens, int clients = Clients) {
    std::vector<std::vector<double>> lat(clients);
    std::atomic<int> failures{0};
    std::atomic<long> done{0};
    auto end = Clock::now() + std::chrono::duration<double>(sizes.roundSeconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Pin(LoadCores);
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const bool submit = !tokens.empty();
            httplib::Headers auth{{"Authorization", "Bearer " + (submit ? tokens[c] : std::string())}};
            std::string path = std::string("/v1/boards/") + Board + "/scores";
            lat[c].reserve(200000);
            for (int score = 1; Clock::now() < end; ++score) {
                auto t0 = Clock::now();
                auto r = submit ? client.Post(path.c_str(), auth, "{\"score\":" + std::to_string(score % 4000000) + "}",
                                              "application/json")
                                : client.Get("/livez");
                lat[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                if (!r || r->status != 200 || (submit && r->body.find("\"rank\"") == std::string::npos)) ++failures;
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
            redisAppendCommand(redis, "HGET %s:entries %s:meta", z.c_str(), id.c_str());
            long long rank = -1, changed = 0;
            for (int i = 0; i < 6; ++i) {
                void* r = nullptr;
                redisGetReply(redis, &r);
                auto* reply = static_cast<redisReply*>(r);
                if (i == 0 && reply) changed = reply->integer;
                if (i == 2 && reply) rank = reply->integer;
                freeReplyObject(r);
            }
            if (changed) freeReplyObject(redisCommand(redis, "HDEL %s:entries %s:meta", z.c_str(), id.c_str()));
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

// A constant answer through cpp-httplib: the connection layer the server had before.
class HttplibConstant {
public:
    HttplibConstant() {
        _server.new_task_queue = [] { return new httplib::ThreadPool(ServerThreads); };
        _server.set_tcp_nodelay(true);
        _server.set_keep_alive_max_count(1000);
        _server.set_keep_alive_timeout(2);
        _server.Get("/livez", [](const httplib::Request&, httplib::Response& res) { res.set_content("{\"status\":\"ok\"}", "application/json"); });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~HttplibConstant() {
        _server.stop();
        _thread.join();
    }
    int port() const { return _port; }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
};

// A constant answer through our connection layer: an HTTP answer with no store.
struct FrontConstant {
    FrontConstant()
        : front(Limits(), [](const FrontRequest&) { return FrontAnswer{200, "{\"status\":\"ok\"}", "application/json", {}}; },
                nullptr, nullptr) {
        std::string error;
        if (!front.Start("127.0.0.1", 0, "", "", error)) std::printf("bench: %s\n", error.c_str());
    }
    static FrontLimits Limits() {  // as HttpService sets it up
        FrontLimits l;
        l.ioThreads = ServerThreads;
        l.workers = 0;
        return l;
    }
    Front front;
};

struct Medians {
    double rps = 0, p50 = 0, p99 = 0;
    int failures = 0;
};

Medians Median(std::vector<Run>& runs) {
    std::vector<double> rps, p50, p99;
    Medians m;
    for (auto& r : runs) {
        rps.push_back(r.requestsPerSecond);
        p50.push_back(Percentile(r.latenciesUs, 0.5));
        p99.push_back(Percentile(r.latenciesUs, 0.99));
        m.failures += r.failures;
    }
    m.rps = Percentile(rps, 0.5);
    m.p50 = Percentile(p50, 0.5);
    m.p99 = Percentile(p99, 0.5);
    return m;
}

// Alternates rounds over the sides so all see the same machine weather.
std::vector<Medians> Compare(const std::vector<std::function<Run()>>& sides) {
    std::vector<std::vector<Run>> runs(sides.size());
    for (int round = 0; round < sizes.rounds; ++round)
        for (size_t side = 0; side < sides.size(); ++side) runs[side].push_back(sides[side]());
    std::vector<Medians> out;
    for (auto& r : runs) out.push_back(Median(r));
    return out;
}

void Print(const char* name, const Medians& m) {
    std::printf("%s rps %.0f p50_us %.0f p99_us %.0f failures %d\n", name, m.rps, m.p50, m.p99, m.failures);
}

// Connections that hold a place the way attackers and forgetful clients do: half send
// part of a head and stop, half connect and send nothing. Spread over four source
// addresses, as the per-address cap would otherwise refuse most of them.
std::vector<int> HoldConnections(int port, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        src.sin_addr.s_addr = htonl(0x7f000002u + static_cast<uint32_t>(i % 4));
        ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            continue;
        }
        if (i % 2 == 0) {
            static const char part[] = "POST /v1/boards/TopDailyCake/scores HTTP/1.1\r\nHost: x\r\nX-Slow: ";
            if (::send(fd, part, sizeof part - 1, MSG_NOSIGNAL) < 0) {}
        }
        fds.push_back(fd);
    }
    return fds;
}

/// False when a phase did no work.
bool ThroughputBench() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    Pin(ServerCores);  // every thread started from here on (servers, redis-server) inherits it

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
    FrontConstant constant;
    HttplibConstant httplibConstant;

    // The connection layers alone, on a constant answer.
    auto layers = Compare({[&] { return Load(constant.front.port(), {}); }, [&] { return Load(httplibConstant.port(), {}); }});
    Print("http_constant_beast", layers[0]);
    Print("http_constant_httplib", layers[1]);
    std::printf("http_layer_ratio %.3f\n", layers[0].rps / std::max(1.0, layers[1].rps));

    // A healthy client beside 1,000 slow and idle connections, and without them. Each
    // round opens them afresh: the head deadline closes the slow ones after a while.
    auto slow = Compare({[&] { return Load(ours.port(), {tokens[0]}, 1); },
                         [&] {
                             auto held = HoldConnections(ours.port(), 1000);
                             Run r = Load(ours.port(), {tokens[0]}, 1);
                             for (int fd : held) ::close(fd);
                             return r;
                         }});
    Print("healthy_client_alone", slow[0]);
    Print("healthy_client_beside_1000_held", slow[1]);

    auto sides = Compare({[&] { return Load(ours.port(), tokens); }, [&] { return Load(bare.port(), tokens); },
                          [&] { return Load(constant.front.port(), {}); }});
    Print("server_submit_ours", sides[0]);
    Print("server_submit_bare", sides[1]);
    Print("http_constant", sides[2]);
    std::printf("http_tier_ratio %.3f\n", sides[0].rps / std::max(1.0, sides[2].rps));
    std::printf("slow_clients_p99_ratio %.3f\n", slow[1].p99 / std::max(1.0, slow[0].p99));
    std::printf("server_throughput_ratio %.3f\n", sides[0].rps / std::max(1.0, sides[1].rps));
    ours.Stop();
    bool worked = true;
    const std::pair<const char*, const Medians*> phases[] = {
        {"http_constant_beast", &layers[0]}, {"http_constant_httplib", &layers[1]}, {"healthy_client_alone", &slow[0]},
        {"healthy_client_beside_1000_held", &slow[1]}, {"server_submit_ours", &sides[0]}, {"server_submit_bare", &sides[1]},
        {"http_constant", &sides[2]}};
    for (const auto& [name, m] : phases) worked = !bench::NoWork(m->rps <= 0 || m->failures > 0, name) && worked;
    return worked;
}

bool RankBench() {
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
    if (bench::SmokeMode(argc, argv)) sizes = {0.2, 1, 20000, 2000, 20};
    const bool rank = RankBench();
    const bool throughput = ThroughputBench();  // its ratios are the last lines
    return throughput && rank ? 0 : 1;
}
