// A tier of nodes behind a proxy: the client's address comes from X-Forwarded-For
// only when a trusted proxy wrote it; with --store redis a node keeps nothing on its
// own disk and analytics records sent to two nodes are stored once; players not seen
// for the retention time leave both stores with their scores.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "server/core/redis_analytics.h"
#include "server/core/redis_store.h"
#include "server/core/retention.h"
#include "server/core/sqlite_store.h"
#include "server/http/client_address.h"
#include "server/http/http_service.h"
#include "support.h"

namespace ftserver::testing {
namespace {

using nlohmann::json;

TEST(TrustedProxies, NetworksParseStrictly) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"10.0.0.0/8", true},      {"192.168.1.7", true},      {"0.0.0.0/0", true},     {"2001:db8::/32", true},
        {"::1", true},             {"fd00::/8", true},          {"::ffff:10.0.0.0/104", true},
        {"10.0.0.1/8", false},     // host bits: a slip, not a network
        {"10.0.0.0/33", false},    {"2001:db8::/129", false},   {"10.0.0.0/", false},    {"10.0.0/8", false},
        {"[::1]", false},          {"example.com", false},      {"", false},             {"10.0.0.0/8x", false},
        {"1.2.3.4:80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Cidr::Parse(c.text).has_value(), c.ok) << c.text;
    std::string error;
    EXPECT_FALSE(TrustedProxies::Parse({"10.0.0.0/8", "nope"}, error));
    EXPECT_NE(error.find("nope"), std::string::npos);
}

TEST(TrustedProxies, TheClientIsTheRightMostAddressNoTrustedProxyWrote) {
    std::string error;
    auto proxies = TrustedProxies::Parse({"10.0.0.0/8", "2001:db8::/32", "127.0.0.1"}, error);
    ASSERT_TRUE(proxies) << error;
    struct Case {
        const char* name;
        std::string peer;
        std::vector<std::string_view> forwarded;
        std::string client;
    };
    const std::vector<Case> cases = {
        {"untrusted peer, header ignored", "203.0.113.5", {"198.51.100.1"}, "203.0.113.5"},
        {"untrusted peer, spoofed proxy hop", "203.0.113.5", {"198.51.100.1, 10.0.0.1"}, "203.0.113.5"},
        {"trusted peer, no header", "10.1.1.1", {}, "10.1.1.1"},
        {"one hop", "10.1.1.1", {"198.51.100.1"}, "198.51.100.1"},
        {"spoof before the real client", "10.1.1.1", {"1.1.1.1, 198.51.100.1"}, "198.51.100.1"},
        {"two trusted hops", "10.1.1.1", {"198.51.100.1, 10.2.2.2"}, "198.51.100.1"},
        {"headers in order", "10.1.1.1", {"1.1.1.1", "198.51.100.1, 10.2.2.2"}, "198.51.100.1"},
        {"only proxies", "10.1.1.1", {"10.3.3.3, 10.2.2.2"}, "10.3.3.3"},
        {"garbage ends the walk", "10.1.1.1", {"198.51.100.1, <script>, 10.2.2.2"}, "10.2.2.2"},
        {"garbage at once", "10.1.1.1", {"unknown"}, "10.1.1.1"},
        {"IPv6 client", "2001:db8::1", {"2001:db9::42"}, "2001:db9::42"},
        {"IPv6 in brackets with port", "2001:db8::1", {"[2001:db9::42]:4711"}, "2001:db9::42"},
        {"IPv4 with port", "10.1.1.1", {"198.51.100.1:4711"}, "198.51.100.1"},
        {"IPv4-mapped written as IPv4", "10.1.1.1", {"::ffff:198.51.100.1"}, "198.51.100.1"},
        {"IPv4-mapped peer", "::ffff:10.1.1.1", {"198.51.100.1"}, "198.51.100.1"},
        {"IPv6 peer outside", "2001:dead::1", {"198.51.100.1"}, "2001:dead::1"},
        {"spaces and empty entries", "127.0.0.1", {"  198.51.100.1 ,,  "}, "127.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(proxies->Client(c.peer, c.forwarded), c.client) << c.name;
    EXPECT_EQ(TrustedProxies().Client("10.1.1.1", {"198.51.100.1"}), "10.1.1.1") << "no proxies: never read";
}

// Rate limits and log lines use the client's address: one behind a trusted proxy gets
// a bucket of its own; anyone else writing the header still shares their own.
TEST(TrustedProxies, RateLimitsAndLogsUseTheClientAddress) {
    struct Case {
        const char* name;
        std::vector<std::string> trusted;
        bool sameBucket;  // do distinct X-Forwarded-For values share one bucket?
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"no trusted proxies", {}, true, "127.0.0.1"},
        {"peer not trusted", {"10.0.0.0/8", "::1"}, true, "127.0.0.1"},
        {"peer trusted", {"127.0.0.0/8"}, false, "198.51.100."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path dir = ScratchDir("proxy");
        SqliteStore store(dir);
        SystemServiceClock clock;
        LeaderboardService service(store, clock);
        LogCapture log;
        HttpConfig config = log.Config();
        config.perAddressPerSecond = 0.001;
        config.perAddressBurst = 3;
        config.trustedProxies = c.trusted;
        HttpService http(service, config);
        std::string error;
        ASSERT_TRUE(http.Start(error)) << error;
        httplib::Client client("127.0.0.1", http.port());
        int limited = 0;
        for (int i = 0; i < 8; ++i) {
            auto r = client.Get("/v1/boards", {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}});
            ASSERT_TRUE(r);
            limited += r->status == 429;
        }
        EXPECT_EQ(limited, c.sameBucket ? 5 : 0);
        // One client behind the proxy, however many requests: its own bucket runs out.
        int repeated = 0;
        for (int i = 0; i < 5; ++i)
            repeated += client.Get("/v1/boards", {{"X-Forwarded-For", "203.0.113.9"}})->status == 429;
        EXPECT_EQ(repeated, c.sameBucket ? 5 : 2);
        http.Stop();
        ASSERT_FALSE(log.lines.empty());
        auto first = json::parse(log.lines.front());
        EXPECT_EQ(first["addr"].get<std::string>().substr(0, c.logged.size()), c.logged) << log.lines.front();
    }
}

// The first line an open connection gets for a plain GET.
std::string StatusLine(int fd) {
    const std::string request = "GET /livez HTTP/1.1\r\nHost: t\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return "send failed";
    std::string got;
    char buf[512];
    while (got.find("\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got.substr(0, got.find("\r\n"));
}

// A proxy's connections carry many clients: the per-address connection cap is not
// applied to a trusted one (the other caps still are).
TEST(TrustedProxies, AreNotHeldToThePerAddressConnectionCap) {
    for (bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        const std::filesystem::path dir = ScratchDir("proxy-cap");
        SqliteStore store(dir);
        SystemServiceClock clock;
        LeaderboardService service(store, clock);
        HttpConfig config = TestHttpConfig();
        config.maxConnectionsPerAddress = 2;
        if (trusted) config.trustedProxies = {"127.0.0.1"};
        HttpService http(service, config);
        std::string error;
        ASSERT_TRUE(http.Start(error)) << error;
        std::vector<int> fds;
        std::vector<std::string> lines;
        for (int i = 0; i < 4; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(http.port()));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            fds.push_back(fd);
            lines.push_back(StatusLine(fd));  // each held open while the next comes
        }
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], trusted || i < 2 ? "HTTP/1.1 200 OK" : "HTTP/1.1 503 Service Unavailable") << i;
        for (int fd : fds) ::close(fd);
        http.Stop();
    }
}

json Record(const std::string& id) {
    return {{"accountId", "a1"}, {"deviceId", "d1"}, {"appVersion", "1.0.0"}, {"clientCreateDate", 1798096463126},
            {"eventId", id},     {"Message", "boom"}};
}

// Two nodes over one Redis: neither writes a file, and a batch sent to one and again
// to the other (the sender never heard the first answer) is stored once.
TEST(StatelessTier, TwoNodesOverOneRedisStoreARecordOnceAndNoFiles) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Start()) << "redis-server (scripts/setup installs it)";
    const std::filesystem::path a = ScratchDir("node-a"), b = ScratchDir("node-b");
    ServerProcess nodeA, nodeB;
    ASSERT_TRUE(nodeA.Start({"--store", redis.url(), "--data-dir", a.string()}));
    ASSERT_TRUE(nodeB.Start({"--store", redis.url(), "--data-dir", b.string()}));
    httplib::Client clientA("127.0.0.1", nodeA.port()), clientB("127.0.0.1", nodeB.port());
    auto signIn = clientA.Post("/v1/auth/anonymous", "", "application/json");
    ASSERT_TRUE(signIn && signIn->status == 201) << (signIn ? signIn->body : "no answer");
    const httplib::Headers auth = {{"Authorization", "Bearer " + json::parse(signIn->body)["sessionToken"].get<std::string>()}};
    const std::string batch = json({{"records", {Record("twice-00000001"), Record("twice-00000002")}}}).dump();
    auto first = clientA.Post("/exception-log", auth, batch, "application/json");
    ASSERT_TRUE(first && first->status == 200) << (first ? first->body : "no answer");
    EXPECT_EQ(json::parse(first->body)["accepted"], 2);
    auto second = clientB.Post("/exception-log", auth, batch, "application/json");
    ASSERT_TRUE(second && second->status == 200) << (second ? second->body : "no answer");
    EXPECT_EQ(json::parse(second->body)["accepted"], 0);
    EXPECT_EQ(json::parse(second->body)["duplicates"], 2);
    EXPECT_EQ(json::parse(second->body)["stored"], json({"twice-00000001", "twice-00000002"}));
    EXPECT_EQ(nodeA.Terminate(), 0);
    EXPECT_EQ(nodeB.Terminate(), 0);

    RedisLink link(*ParseRedisUrl(redis.url()));
    RedisAnalytics shared(link);
    EXPECT_EQ(shared.Count("/exception-log"), 2);
    for (const auto& d : {a, b})
        EXPECT_TRUE(std::filesystem::is_empty(d)) << d << " holds " << std::filesystem::directory_iterator(d)->path();
}

// A node given an ACL user, a database index and a password file uses all three for
// analytics as for the store: records land in that database, as that user, while the
// default user is off and database 0 stays empty.
TEST(StatelessTier, AnalyticsUseTheStoresUserDatabaseAndPasswordFile) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Start()) << "redis-server (scripts/setup installs it)";
    ASSERT_TRUE(RedisCall(redis.port(), {"ACL", "SETUSER", "ft", "on", ">s3cret", "~ft:*", "+@all"}));
    ASSERT_TRUE(RedisCall(redis.port(), {"ACL", "SETUSER", "default", "off"}));
    const std::filesystem::path dir = ScratchDir("acl-node");
    const std::filesystem::path secret = dir / "redis-password";
    {
        std::ofstream out(secret);
        out << "s3cret\n";
    }
    const std::string where = "127.0.0.1:" + std::to_string(redis.port());
    ServerProcess node;
    ASSERT_TRUE(node.Start({"--store", "redis://ft@" + where + "/6", "--redis-password-file", secret.string()}));
    httplib::Client client("127.0.0.1", node.port());
    auto signIn = client.Post("/v1/auth/anonymous", "", "application/json");
    ASSERT_TRUE(signIn && signIn->status == 201) << (signIn ? signIn->body : "no answer");
    const httplib::Headers auth = {{"Authorization", "Bearer " + json::parse(signIn->body)["sessionToken"].get<std::string>()}};
    auto posted = client.Post("/exception-log", auth, json({{"records", {Record("acl-00000001")}}}).dump(), "application/json");
    ASSERT_TRUE(posted) << "no answer";
    ASSERT_EQ(posted->status, 200) << posted->body;
    EXPECT_EQ(json::parse(posted->body)["accepted"], 1);
    EXPECT_EQ(node.Terminate(), 0);

    RedisLink db6(*ParseRedisUrl("redis://ft:s3cret@" + where + "/6")), db0(*ParseRedisUrl("redis://ft:s3cret@" + where));
    RedisAnalytics shared(db6);
    EXPECT_EQ(shared.Count("/exception-log"), 1);
    EXPECT_EQ(db0.Run({"DBSIZE"}).integer, 0) << "nothing in database 0";
}

// Three masters on loopback, made by redis-cli as an operator would.
class Cluster {
public:
    ~Cluster() {
        for (pid_t& pid : _pids)
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }
    bool Start() {
        const std::string server = FindProgram("redis-server"), cli = FindProgram("redis-cli");
        if (server.empty() || cli.empty()) return false;
        const std::filesystem::path dir = ScratchDir("cluster");
        std::vector<std::string> create = {cli, "--cluster", "create"};
        for (int i = 0; i < 3; ++i) {
            const int port = FreePort();
            ports.push_back(port);
            const std::string conf = (dir / ("nodes-" + std::to_string(port) + ".conf")).string();
            // The bus port is chosen too: port + 10000 may be taken, or past 65535.
            _pids.push_back(Run({server, "--port", std::to_string(port), "--cluster-port", std::to_string(FreePort()),
                                 "--bind", "127.0.0.1", "--cluster-enabled", "yes",
                                 "--cluster-config-file", conf, "--dir", dir.string(), "--save", "", "--appendonly", "no"}));
            create.push_back("127.0.0.1:" + std::to_string(port));
        }
        for (int port : ports)
            if (!Poll([&] { return Answer(port, "PING") == "PONG"; })) return false;
        create.insert(create.end(), {"--cluster-replicas", "0", "--cluster-yes"});
        pid_t made = Run(create);
        int status = 0;
        ::waitpid(made, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
        for (int port : ports)
            if (!Poll([&] { return Answer(port, "CLUSTER INFO").find("cluster_state:ok") != std::string::npos; })) return false;
        return true;
    }
    /// The text of a simple command's answer ("" when none).
    static std::string Answer(int port, const char* command) {
        redisContext* c = redisConnect("127.0.0.1", port);
        std::string out;
        if (c && !c->err)
            if (auto* r = static_cast<redisReply*>(redisCommand(c, command))) {
                if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS)
                    out.assign(r->str, r->len);
                if (r->type == REDIS_REPLY_INTEGER) out = std::to_string(r->integer);
                freeReplyObject(r);
            }
        if (c) redisFree(c);
        return out;
    }
    std::vector<int> ports;

private:
    static pid_t Run(const std::vector<std::string>& args) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    // Waits for a state the cluster reaches by itself (ports open, slots agreed).
    template <class F>
    static bool Poll(F ready) {
        for (int i = 0; i < 1000; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<pid_t> _pids;
};

// Analytics over a Cluster reached through one node: each batch lands on its shard's
// master (redirections followed), a record sent again is found there, and retention
// and counts read every master.
TEST(StatelessTier, AnalyticsFollowTheClusterToEachShardsMaster) {
    Cluster cluster;
    ASSERT_TRUE(cluster.Start()) << "redis-server and redis-cli in cluster mode (scripts/setup installs them)";
    RedisLink link(*ParseRedisUrl("redis://127.0.0.1:" + std::to_string(cluster.ports[0])));
    EXPECT_EQ(link.KeysOnEveryMaster("probe").size(), 3u);
    RedisAnalytics shared(link);
    // Players until every shard has one.
    std::map<int, std::string> players;
    for (int i = 0; players.size() < RedisAnalytics::Shards; ++i)
        players.emplace(RedisAnalytics::ShardOf("p" + std::to_string(i)), "p" + std::to_string(i));
    int64_t now = 1799039400000;
    for (const auto& [shard, player] : players) {
        const std::vector<json> batch = {Record("c-" + player + "-00000001"), Record("c-" + player + "-00000002")};
        IngestResult r;
        ASSERT_TRUE(shared.Ingest("/exception-log", batch, {player, now++, 0}, r)) << r.failure;
        EXPECT_EQ(r.accepted, 2) << player;
        ASSERT_TRUE(shared.Ingest("/exception-log", batch, {player, now++, 0}, r)) << r.failure;
        EXPECT_EQ(r.duplicates, 2) << player;
    }
    EXPECT_EQ(shared.Count("/exception-log"), 2 * RedisAnalytics::Shards);
    int holding = 0;
    for (int port : cluster.ports) holding += Cluster::Answer(port, "DBSIZE") != "0";
    EXPECT_EQ(holding, 3) << "the shards are spread over every master";
    const int64_t one = shared.Bytes() / (2 * RedisAnalytics::Shards);
    EXPECT_EQ(shared.Prune(now, {0, one * 10 + one / 2}), 2 * RedisAnalytics::Shards - 10);
    const auto kept = shared.Records("/exception-log");
    ASSERT_EQ(kept.size(), 10u);
    // The newest ten: the last five players' records.
    std::vector<std::string> newest;
    for (auto it = std::prev(players.end(), 5); it != players.end(); ++it) newest.push_back(it->second);
    for (const json& k : kept) {
        const std::string id = k["eventId"];
        EXPECT_TRUE(std::any_of(newest.begin(), newest.end(), [&](const std::string& p) { return id.find("-" + p + "-") != std::string::npos; }))
            << id;
    }
}

// Where a player id still shows in a Redis: every key of every node, by name and by
// content ("key: text"); empty when nothing does.
std::vector<std::string> RedisTraces(const std::vector<int>& ports, const std::string& id) {
    std::vector<std::string> found;
    for (int port : ports) {
        const auto keys = RedisCall(port, {"KEYS", "*"});
        if (!keys) {
            found.push_back("node " + std::to_string(port) + " gave no keys");
            continue;
        }
        std::istringstream lines(*keys);
        for (std::string key; std::getline(lines, key);) {
            if (key.empty()) continue;
            std::string type = RedisCall(port, {"TYPE", key}).value_or("?");
            while (!type.empty() && type.back() == '\n') type.pop_back();
            std::vector<std::string> read;
            if (type == "string") read = {"GET", key};
            if (type == "hash") read = {"HGETALL", key};
            if (type == "set") read = {"SMEMBERS", key};
            if (type == "zset") read = {"ZRANGE", key, "0", "-1"};
            if (type == "list") read = {"LRANGE", key, "0", "-1"};
            if (type == "stream") read = {"XRANGE", key, "-", "+"};
            const std::string text = read.empty() ? "(type " + type + ")" : RedisCall(port, read).value_or("(unread)");
            if (key.find(id) != std::string::npos || text.find(id) != std::string::npos || read.empty())
                found.push_back(key + ": " + text);
        }
    }
    return found;
}

// Where a player still shows in a SQLite file: any column of any table holding their id,
// or, in a column that refers to players, their row.
std::vector<std::string> SqliteTraces(const std::filesystem::path& file, const std::string& id, int64_t row) {
    sqlite3* db = nullptr;
    std::vector<std::string> found;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"cannot open " + file.string()};
    }
    auto rows = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& each) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            found.push_back("cannot read: " + sql);
            return;
        }
        while (sqlite3_step(s) == SQLITE_ROW) each(s);
        sqlite3_finalize(s);
    };
    std::vector<std::string> tables;
    rows("SELECT name FROM sqlite_master WHERE type='table'",
         [&](sqlite3_stmt* s) { tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
    for (const std::string& table : tables) {
        std::vector<std::string> refers;  // columns that refer to players(row)
        rows("SELECT \"from\", \"table\" FROM pragma_foreign_key_list('" + table + "')", [&](sqlite3_stmt* s) {
            if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) == "players")
                refers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        });
        rows("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const char* name = sqlite3_column_name(s, i);
                const unsigned char* text = sqlite3_column_text(s, i);
                const std::string value = text ? reinterpret_cast<const char*>(text) : "";
                const bool refersToRow = std::find(refers.begin(), refers.end(), name) != refers.end() &&
                                         sqlite3_column_int64(s, i) == row;
                if (value.find(id) != std::string::npos || refersToRow)
                    found.push_back(table + "." + name + " = " + value);
            }
        });
    }
    sqlite3_close(db);
    return found;
}

int64_t SqlitePlayerRow(const std::filesystem::path& file, const std::string& id) {
    sqlite3* db = nullptr;
    int64_t row = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT row FROM players WHERE id=?", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) row = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
    }
    sqlite3_close(db);
    return row;
}

// Players not seen for the retention time go through the admin erase: nothing of theirs
// is left in any key or table (entries, a ban's set-aside entries, the sign-in and
// jump listings, the count), a banned one likewise; the others stay with their scores,
// one who signed in again since among them. Over both stores and a Cluster.
TEST(Retention, PlayersNotSeenLeaveNothingBehindInEveryStore) {
    for (const std::string kind : {"sqlite", "redis", "cluster"}) {
        SCOPED_TRACE(kind);
        RedisProcess redis;
        RedisCluster cluster;
        std::unique_ptr<Store> store;
        std::vector<int> nodes;
        const std::filesystem::path dir = ScratchDir("retain");
        if (kind == "redis") {
            ASSERT_TRUE(redis.Start()) << "redis-server (scripts/setup installs it)";
            store = std::make_unique<RedisStore>(*ParseRedisUrl(redis.url()));
            nodes = {redis.port()};
        } else if (kind == "cluster") {
            std::string whyNot;
            ASSERT_TRUE(cluster.Start(3, 0, whyNot)) << whyNot;
            store = std::make_unique<RedisStore>(*ParseRedisUrl(cluster.url()));
            nodes = cluster.Masters();
        } else {
            store = std::make_unique<SqliteStore>(dir);
        }
        const std::filesystem::path file = dir / SqliteStore::FileName;
        constexpr int64_t Day = 86400000;
        ManualClock clock(1799039400000);
        ServiceConfig serviceConfig;
        serviceConfig.sessionTtlMs = 30 * Day;
        LeaderboardService service(*store, clock, serviceConfig);
        auto submit = [&](const SignInResult& s, const char* board, double score) {
            auto who = service.Authenticate(s.sessionToken);
            ASSERT_TRUE(who);
            ASSERT_TRUE(service.Submit(*who.value, board, score, {{"mode", "classic"}}));
        };
        const SignInResult old = service.SignInNew(), banned = service.SignInNew();
        for (const SignInResult* s : {&old, &banned}) {
            submit(*s, "TopGlobalCake", 900);
            submit(*s, "TopGlobalCake", 950);  // a rise: in the jump listing
            submit(*s, "TopWeekCake", 300);
        }
        ASSERT_TRUE(store->SetBanned(banned.player.playerId, true, clock.NowMs()));
        std::map<std::string, int64_t> rows;  // SQLite rows of the players that go
        if (kind == "sqlite")
            for (const SignInResult* s : {&old, &banned}) rows[s->player.playerId] = SqlitePlayerRow(file, s->player.playerId);
        clock.AdvanceMs(40 * Day);
        const SignInResult recent = service.SignInNew();
        submit(recent, "TopGlobalCake", 500);
        // New 20 days ago like `recent`, and signed in again today.
        const SignInResult returning = service.SignInNew();
        submit(returning, "TopGlobalCake", 700);
        clock.AdvanceMs(20 * Day);
        ASSERT_TRUE(service.SignInStored(returning.sessionToken));
        // 60 days since `old` and `banned`, 20 since the others' last sign-in.
        RetentionConfig config;
        config.playersNotSeenMs = 45 * Day;
        config.sessionTtlMs = serviceConfig.sessionTtlMs;
        RetentionTask task([&](int64_t before) { return store->PrunePlayers(before); }, nullptr, clock, config);
        const RetentionPass pass = task.RunOnce();
        EXPECT_EQ(pass.error, "");
        EXPECT_EQ(pass.players, 2);
        for (const SignInResult* gone : {&old, &banned}) {
            const std::string& id = gone->player.playerId;
            EXPECT_FALSE(store->FindPlayer(id));
            const auto traces = kind == "sqlite" ? SqliteTraces(file, id, rows[id]) : RedisTraces(nodes, id);
            for (const std::string& t : traces) ADD_FAILURE() << id << " left " << t;
        }
        for (const SignInResult* kept : {&recent, &returning}) EXPECT_TRUE(store->FindPlayer(kept->player.playerId));
        auto page = service.Top("TopGlobalCake", 0, 10);
        ASSERT_TRUE(page);
        ASSERT_EQ(page.value->results.size(), 2u);
        EXPECT_EQ(page.value->total, 2);
        EXPECT_EQ(page.value->results[0].playerId, returning.player.playerId);
        EXPECT_EQ(page.value->results[0].rank, 0);
        EXPECT_EQ(page.value->results[1].playerId, recent.player.playerId);
        EXPECT_EQ(store->Stats().players, 2);
        std::vector<std::string> listed;
        for (const PlayerSummary& p : store->ListPlayers(PlayerOrder::RecentSignIn, 10)) listed.push_back(p.id);
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> expected = {recent.player.playerId, returning.player.playerId};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(task.RunOnce().players, 0) << "a second pass finds nothing more";
    }
}

// Many players, over many pages of SCAN on every master: exactly the ones whose session
// ended before the cut go, and the count of players follows.
TEST(Retention, RedisFindsEveryOldPlayerOverManyPages) {
    for (const std::string kind : {"redis", "cluster"}) {
        SCOPED_TRACE(kind);
        RedisProcess redis;
        RedisCluster cluster;
        std::string whyNot;
        if (kind == "redis")
            ASSERT_TRUE(redis.Start());
        else
            ASSERT_TRUE(cluster.Start(3, 0, whyNot)) << whyNot;
        RedisStore store(*ParseRedisUrl(kind == "redis" ? redis.url() : cluster.url()));
        constexpr int N = 1300;
        for (int i = 0; i < N; ++i) {
            PlayerRecord p;
            p.id = "player" + std::to_string(i);
            p.name = "n";
            p.tokenHash = std::string(64, 'a');
            p.expiresMs = i % 2 ? 5000 : 1000;
            p.createdMs = 1;
            store.CreatePlayer(p);
            // Entries on two boards, so each page's batch leaves boards of hundreds.
            store.Submit("TopGlobalCake:all", p.id, 1000 + i, {});
            if (i % 3 == 0) store.Submit("TopWeekCake:2027-01-04", p.id, 1000 + i, {{"mode", "m" + std::to_string(i)}});
        }
        EXPECT_EQ(store.PrunePlayers(1000), 0) << "ended exactly at the cut: kept";
        EXPECT_EQ(store.PrunePlayers(1001), N / 2);
        EXPECT_EQ(store.Stats().players, N / 2);
        for (const char* board : {"TopGlobalCake:all", "TopWeekCake:2027-01-04"}) {
            const StoredPage page = store.Top(board, 0, N);
            EXPECT_EQ(page.total, static_cast<int64_t>(page.entries.size())) << board;
            for (const StoredEntry& e : page.entries)
                EXPECT_EQ(std::stoi(e.playerId.substr(6)) % 2, 1) << board << ": " << e.playerId << " was pruned";
        }
        EXPECT_EQ(store.Top("TopGlobalCake:all", 0, N).total, N / 2);
        EXPECT_EQ(store.Top("TopWeekCake:2027-01-04", 0, N).total, (N / 3 + 1) / 2);
        for (int i : {0, 2, 1298}) EXPECT_FALSE(store.FindPlayer("player" + std::to_string(i))) << i;
        for (int i : {1, 3, 1299}) EXPECT_TRUE(store.FindPlayer("player" + std::to_string(i))) << i;
    }
}

}  // namespace
}  // namespace ftserver::testing
