// A tier of nodes behind a proxy: the client's address comes from X-Forwarded-For
// only when a trusted proxy wrote it; with --store redis a node keeps nothing on its
// own disk and analytics records sent to two nodes are stored once; players not seen
// for the retention time leave both stores with their scores.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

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

    RedisLink link("127.0.0.1", redis.port(), "");
    RedisAnalytics shared(link);
    EXPECT_EQ(shared.Count("/exception-log"), 2);
    for (const auto& d : {a, b})
        EXPECT_TRUE(std::filesystem::is_empty(d)) << d << " holds " << std::filesystem::directory_iterator(d)->path();
}

// Players not seen for the retention time go, with their entries; the others stay,
// in both stores.
TEST(Retention, PlayersNotSeenLeaveWithTheirScores) {
    for (const std::string kind : {"sqlite", "redis"}) {
        SCOPED_TRACE(kind);
        RedisProcess redis;
        std::unique_ptr<Store> store;
        std::unique_ptr<RedisLink> link;
        std::unique_ptr<RedisPlayerPruner> redisPruner;
        RetentionTask::PlayerPruner prune;
        const std::filesystem::path dir = ScratchDir("retain");
        if (kind == "redis") {
            ASSERT_TRUE(redis.Start());
            store = std::make_unique<RedisStore>(*ParseRedisUrl(redis.url()));
            link = std::make_unique<RedisLink>("127.0.0.1", redis.port(), "");
            redisPruner = std::make_unique<RedisPlayerPruner>(*link);
            prune = [p = redisPruner.get()](int64_t before) { return p->Prune(before); };
        } else {
            auto sqlite = std::make_unique<SqliteStore>(dir);
            prune = [s = sqlite.get()](int64_t before) { return s->PrunePlayers(before); };
            store = std::move(sqlite);
        }
        constexpr int64_t Day = 86400000;
        ManualClock clock(1799039400000);
        ServiceConfig serviceConfig;
        serviceConfig.sessionTtlMs = 30 * Day;
        LeaderboardService service(*store, clock, serviceConfig);
        auto submit = [&](const SignInResult& s, double score) {
            auto who = service.Authenticate(s.sessionToken);
            ASSERT_TRUE(who);
            ASSERT_TRUE(service.Submit(*who.value, "TopGlobalCake", score, {}));
        };
        const SignInResult old = service.SignInNew();
        submit(old, 900);
        clock.AdvanceMs(40 * Day);
        const SignInResult recent = service.SignInNew();
        submit(recent, 500);
        // New 20 days ago like `recent`, and signed in again today.
        const SignInResult returning = service.SignInNew();
        submit(returning, 700);
        clock.AdvanceMs(20 * Day);
        ASSERT_TRUE(service.SignInStored(returning.sessionToken));
        // 60 days since `old`, 20 since the others' last sign-in.
        RetentionConfig config;
        config.playersNotSeenMs = 45 * Day;
        config.sessionTtlMs = serviceConfig.sessionTtlMs;
        RetentionTask task(prune, nullptr, clock, config);
        const RetentionPass pass = task.RunOnce();
        EXPECT_EQ(pass.error, "");
        EXPECT_EQ(pass.players, 1);
        EXPECT_FALSE(store->FindPlayer(old.player.playerId));
        EXPECT_TRUE(store->FindPlayer(recent.player.playerId));
        EXPECT_TRUE(store->FindPlayer(returning.player.playerId));
        auto page = service.Top("TopGlobalCake", 0, 10);
        ASSERT_TRUE(page);
        ASSERT_EQ(page.value->results.size(), 2u);
        EXPECT_EQ(page.value->total, 2);
        EXPECT_EQ(page.value->results[0].playerId, returning.player.playerId);
        EXPECT_EQ(page.value->results[0].rank, 0);
        EXPECT_EQ(page.value->results[1].playerId, recent.player.playerId);
        EXPECT_EQ(store->Stats().players, 2);
        EXPECT_EQ(task.RunOnce().players, 0) << "a second pass finds nothing more";
    }
}

}  // namespace
}  // namespace ftserver::testing
