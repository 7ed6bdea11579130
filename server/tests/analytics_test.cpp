// The analytics and configuration endpoints through the real HTTP front, over both
// analytics stores (a node's SQLite file, the shared Redis): records validated by
// kind, stored once per eventId, counted in /metrics; hostile bodies get a 4xx with a
// JSON error and store nothing; records need a signed-in player and count against
// that player's hourly quota; retention by age and size; configuration from the
// operator's file with A/B groups stable per device.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "server/core/analytics_store.h"
#include "server/core/redis_analytics.h"
#include "server/core/retention.h"
#include "server/core/sqlite_store.h"
#include "server/http/http_service.h"
#include "support.h"

namespace ftserver::testing {
namespace {

using nlohmann::json;

json Header() {
    return {{"abTestingValue", ""}, {"abTestingVariable", ""}, {"accountId", "a1"}, {"appVersion", "1.0.0"},
            {"deviceId", "d1"},     {"gameId", "fruittank"},   {"gameName", "FruitTank"}, {"installDay", "2026-12-24"},
            {"level", 1},           {"platform", "Linux"},     {"retentionDay", 0},  {"sdkVersion", "1.0.0"},
            {"apiId", "fruittank"}, {"clientCreateDate", 1798096463126}};
}
json With(json base, const json& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) base[it.key()] = *it;
    return base;
}
// An eventId of the valid form: a prefix and eight digits.
std::string Id(const std::string& prefix, int n) {
    std::string digits = std::to_string(n);
    return prefix + std::string(8 - std::min<size_t>(8, digits.size()), '0') + digits;
}
json Ad(const std::string& id) {
    return With(Header(), {{"eventId", id}, {"type", "Reward"}, {"adWhere", "RW_Revive"}, {"adPrecision", ""},
                           {"adCountry", "VN"}, {"adRev", 0.002}, {"adNetwork", "house"}, {"adMediation", "house"}});
}

// 2027-01-04 05:10 UTC: ten minutes into an hour.
constexpr int64_t Start = 1799039400000;

class AnalyticsEndpoints : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        dir = ScratchDir("analytics");
        clock.SetMs(Start);
        store = std::make_unique<SqliteStore>(dir);
        service = std::make_unique<LeaderboardService>(*store, clock);
        if (GetParam() != "sqlite") {
            ASSERT_TRUE(redis.Start()) << "redis-server (scripts/setup installs it)";
            ASSERT_TRUE(LockDown());
            link = std::make_unique<RedisLink>(*ParseRedisUrl(Url(AclDb)));
            analytics = std::make_unique<RedisAnalytics>(*link);
        } else {
            analytics = std::make_unique<AnalyticsStore>(dir);
        }
        const SignInResult me = service->SignInNew();
        token = me.sessionToken;
        device = me.deviceCredential;
        std::string error;
        auto file = RemoteConfigFile::Parse(R"({
            "configs": {"secondBetweenADA": "60", "f_core_popupUpdate_minVersion_android": "1.2"},
            "abTests": [{"name": "pacing", "groups": [
                {"name": "A", "weight": 50, "configs": {"secondBetweenADA": "45"}},
                {"name": "B", "weight": 50, "configs": {}}]}]})", error);
        ASSERT_TRUE(file) << error;
        config = *file;
        HttpConfig c = TestHttpConfig();
        c.analyticsQuotaPerHour = quota;
        http = std::make_unique<HttpService>(*service, c);
        http->SetAnalytics(analytics.get(), &config);
        ASSERT_TRUE(http->Start(error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", http->port());
    }
    void TearDown() override {
        client.reset();
        http->Stop();
    }
    // "redis-acl": the records' Redis admits only an ACL user limited to ft:* keys (the
    // default user is off), and the link uses database AclDb; "redis": the default user.
    static constexpr int AclDb = 4;
    bool Acl() const { return GetParam() == "redis-acl"; }
    std::string Url(int db) const {
        return "redis://" + std::string(Acl() ? "ft:s3cret@" : "") + "127.0.0.1:" + std::to_string(redis.port()) +
               (Acl() ? "/" + std::to_string(db) : "");
    }
    bool LockDown() {
        if (!Acl()) return true;
        return RedisCall(redis.port(), {"ACL", "SETUSER", "ft", "on", ">s3cret", "~ft:*", "+@all"}) &&
               RedisCall(redis.port(), {"ACL", "SETUSER", "default", "off"});
    }
    /// As the signed-in player unless `h` says who (or that no one) is asking.
    httplib::Result Post(const std::string& path, const std::string& body, httplib::Headers h = {}, bool signedIn = true) {
        if (signedIn && !h.count("Authorization")) h.emplace("Authorization", "Bearer " + token);
        return client->Post(path.c_str(), h, body, "application/json");
    }

    static constexpr int64_t quota = 1000;
    std::filesystem::path dir;
    ManualClock clock;
    RedisProcess redis;
    std::unique_ptr<RedisLink> link;
    std::unique_ptr<SqliteStore> store;
    std::unique_ptr<LeaderboardService> service;
    std::unique_ptr<AnalyticsSink> analytics;
    std::string token, device;
    // Declared before http, so it is destroyed after the server that points to it.
    RemoteConfigFile config;
    std::unique_ptr<HttpService> http;
    std::unique_ptr<httplib::Client> client;
};

TEST_P(AnalyticsEndpoints, ABatchIsStoredOnceAndSentAgainIsOnlyCounted) {
    json batch = {{"records", {Ad("evt-00000001"), Ad("evt-00000002")}}};
    auto r = Post("/ads-log", batch.dump());
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["accepted"], 2);
    r = Post("/ads-log", batch.dump());
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["accepted"], 0);
    EXPECT_EQ(json::parse(r->body)["duplicates"], 2);
    EXPECT_EQ(json::parse(r->body)["stored"], json({"evt-00000001", "evt-00000002"})) << "the sender's acknowledgement";
    EXPECT_EQ(analytics->Count("/ads-log"), 2);
    // One plain record, as the record's own call would send it.
    r = Post("/exception-log", With(Header(), {{"Message", "boom"}}).dump());
    EXPECT_EQ(r->status, 200) << r->body;
    auto metrics = client->Get("/metrics")->body;
    EXPECT_NE(metrics.find("fruittank_analytics_records_total{kind=\"/ads-log\",outcome=\"accepted\"} 2"), std::string::npos);
    EXPECT_NE(metrics.find("fruittank_analytics_records_total{kind=\"/ads-log\",outcome=\"duplicate\"} 2"), std::string::npos);
    EXPECT_NE(metrics.find("route=\"/ads-log\""), std::string::npos);
}

TEST_P(AnalyticsEndpoints, EveryKindTakesItsOwnFields) {
    const std::map<std::string, json> good = {
        {"/level-log", {{"level", 3}, {"duration", 40}, {"wave", 0}, {"difficulty", "normal"}, {"status", "Fail"}}},
        {"/funnel-log", {{"action", "tap"}, {"funnelName", "tutorial"}, {"priority", 1}, {"funnelDay", "2026-12-24"}}},
        {"/property-log", {{"pName", "theme"}, {"pValue", "Halloween"}, {"priority", 0}}},
        {"/resource-log", {{"flowType", "Sink"}, {"itemType", "Gold"}, {"itemId", "shop"}, {"currency", "gold"}, {"amount", 1LL << 40}}},
        {"/retention-log", {{"day", 3}, {"localDate", "2026-12-27"}}},
        {"/session-log", {{"gameMode", "USER_TOTAL_TIME"}, {"sessionId", 2}, {"sessionTime", 90}}},
        {"/event-log", {{"source", "attribution"}, {"name", "af_inters_show"}, {"params", {{"af_type", "interstitial"}}}}},
    };
    for (const auto& [path, fields] : good) {
        auto r = Post(path, With(Header(), fields).dump());
        EXPECT_EQ(r->status, 200) << path << ": " << r->body;
        EXPECT_EQ(analytics->Count(path), 1) << path;
    }
}

TEST_P(AnalyticsEndpoints, HostileRecordsAreRefusedWithAJsonErrorAndStoreNothing) {
    struct Case {
        const char* name;
        std::string path, body;
        int status;
    };
    const std::string big(300 * 1024, 'x');
    const std::vector<Case> cases = {
        {"not json", "/ads-log", "{nope", 400},
        {"an array", "/ads-log", "[1,2]", 400},
        {"empty batch", "/ads-log", R"({"records":[]})", 400},
        {"country of three", "/ads-log", With(Ad("evt-00000003"), {{"adCountry", "VNM"}}).dump(), 400},
        {"unknown ad type", "/ads-log", With(Ad("evt-00000004"), {{"type", "Banner"}}).dump(), 400},
        {"type as number", "/ads-log", With(Ad("evt-00000005"), {{"type", 1}}).dump(), 400},
        {"revenue as text", "/ads-log", With(Ad("evt-00000006"), {{"adRev", "1"}}).dump(), 400},
        {"placement too long", "/ads-log", With(Ad("evt-00000007"), {{"adWhere", std::string(51, 'w')}}).dump(), 400},
        {"bad event id", "/ads-log", With(Ad("'; DROP TABLE events;--"), {}).dump(), 400},
        {"control character", "/ads-log", With(Ad("evt-00000008"), {{"adWhere", "a\u0001b"}}).dump(), 400},
        {"broken utf-8", "/ads-log", "{\"adWhere\": \"\xC3\"}", 400},
        {"level as text", "/level-log", With(Header(), {{"level", "3"}, {"duration", 1}, {"wave", 0}, {"status", "Pass"}}).dump(), 400},
        {"level out of int", "/level-log", With(Header(), {{"level", 1LL << 40}, {"duration", 1}, {"wave", 0}, {"status", "Pass"}}).dump(), 400},
        {"header as number", "/session-log", With(Header(), {{"accountId", 5}, {"gameMode", "x"}, {"sessionId", 1}, {"sessionTime", 1}}).dump(), 400},
        {"too large", "/ads-log", R"({"records":[")" + big + R"("]})", 413},
        {"wrong method", "/ads-log", "", 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::string(c.name) == "wrong method" ? client->Get(c.path.c_str()) : Post(c.path, c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        auto j = json::parse(r->body, nullptr, false);
        EXPECT_TRUE(j.is_object() && j.contains("error")) << r->body;
    }
    EXPECT_EQ(analytics->Count(), 0);
    // In a batch the valid records are kept and the others listed.
    json batch = {{"records", {Ad("evt-00000010"), With(Ad("evt-00000011"), {{"type", "Banner"}})}}};
    auto r = Post("/ads-log", batch.dump());
    ASSERT_EQ(r->status, 200);
    auto answer = json::parse(r->body);
    EXPECT_EQ(answer["accepted"], 1);
    EXPECT_EQ(answer["stored"], json({"evt-00000010"}));
    ASSERT_EQ(answer["rejected"].size(), 1u);
    EXPECT_EQ(answer["rejected"][0]["eventId"], "evt-00000011");
    // A batch of one is answered the same way: its sender learns that very record's fate.
    r = Post("/ads-log", json({{"records", {With(Ad("evt-00000012"), {{"type", "Banner"}})}}}).dump());
    ASSERT_EQ(r->status, 200) << r->body;
    answer = json::parse(r->body);
    EXPECT_EQ(answer["stored"], json::array());
    ASSERT_EQ(answer["rejected"].size(), 1u);
    EXPECT_EQ(answer["rejected"][0]["eventId"], "evt-00000012");
    // A leaderboard body is still held to its own limit.
    EXPECT_EQ(Post("/v1/auth/anonymous", std::string(8000, ' '))->status, 413);
}


TEST_P(AnalyticsEndpoints, RecordsNeedASignedInPlayer) {
    const std::string bare = Ad("evt-10000001").dump();
    const std::string batch = json({{"records", {Ad("evt-10000002")}}}).dump();
    struct Case {
        const char* name;
        std::optional<std::string> authorization;  // nullopt: no header
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no header", std::nullopt, "no_token"},
        {"not bearer", "Basic dXNlcjpwYXNz", "no_token"},
        {"garbage token", "Bearer nope", "bad_token"},
        {"another secret", "Bearer " + token.substr(0, token.find('.') + 1) + std::string(43, 'A'), "bad_token"},
        {"device credential", "Device " + token, "no_token"},
    };
    for (const Case& c : cases)
        for (const std::string* body : {&bare, &batch}) {
            SCOPED_TRACE(std::string(c.name) + (body == &bare ? ", one record" : ", a batch"));
            httplib::Headers h;
            if (c.authorization) h.emplace("Authorization", *c.authorization);
            auto r = Post("/ads-log", *body, h, false);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 401) << r->body;
            auto j = json::parse(r->body, nullptr, false);
            EXPECT_TRUE(j.is_object() && j.value("error", "") == c.error) << r->body;
        }
    // A session that ended is refused the same way; a new one (the device credential's) is good.
    clock.AdvanceMs(service->config().sessionTtlMs + 1);
    auto r = Post("/ads-log", batch);
    EXPECT_EQ(r->status, 401) << r->body;
    EXPECT_EQ(json::parse(r->body)["error"], "expired_token");
    EXPECT_EQ(analytics->Count(), 0);
    auto again = service->SignInDevice(device);
    ASSERT_TRUE(again);
    token = again.value->sessionToken;
    EXPECT_EQ(Post("/ads-log", batch)->status, 200);
    EXPECT_EQ(analytics->Count(), 1);
}

// One address once wrote 181,500 records in ten seconds. With a token each, a player's
// records stop at the quota; what is past it is refused (429 until the hour ends), not
// lost: the sender keeps it, and it is taken in the next hour.
TEST_P(AnalyticsEndpoints, AFloodFromOnePlayerStopsAtTheQuota) {
    std::vector<json> page;
    int sent = 0, refused = 0, taken = 0, deferredInAnAnswer = 0;
    std::string retryAfter;
    while (sent < 181500) {
        page.clear();
        for (int i = 0; i < 500; ++i, ++sent) page.push_back(Ad(Id("flood-", sent)));
        auto r = Post("/ads-log", json({{"records", page}}).dump());
        ASSERT_TRUE(r);
        if (r->status == 429) {
            ++refused;
            retryAfter = r->get_header_value("Retry-After");
            EXPECT_EQ(json::parse(r->body)["error"], "analytics_quota");
            continue;
        }
        ASSERT_EQ(r->status, 200) << r->body;
        auto j = json::parse(r->body);
        taken += static_cast<int>(j["stored"].size());
        deferredInAnAnswer += j["deferred"].get<int>();
    }
    EXPECT_EQ(taken, quota);
    EXPECT_EQ(analytics->Count(), quota);
    EXPECT_EQ(deferredInAnAnswer, 0) << "the quota is a multiple of the batch: no batch is split";
    EXPECT_EQ(refused, 181500 / 500 - quota / 500);
    // Fifty minutes are left of the hour the flood began in.
    EXPECT_EQ(retryAfter, std::to_string(50 * 60));

    // Records sent again are not new: they are acknowledged past the quota too.
    auto again = Post("/ads-log", json({{"records", {Ad(Id("flood-", 0)), Ad(Id("flood-", 1))}}}).dump());
    ASSERT_EQ(again->status, 200) << again->body;
    EXPECT_EQ(json::parse(again->body)["stored"], json({Id("flood-", 0), Id("flood-", 1)}));
    // Another player has a quota of their own.
    const std::string other = service->SignInNew().sessionToken;
    EXPECT_EQ(Post("/ads-log", json({{"records", {Ad("other-00000001")}}}).dump(), {{"Authorization", "Bearer " + other}})->status,
              200);
    // The next hour takes more; a batch that crosses the quota is split, and says so.
    clock.AdvanceMs(50 * 60 * 1000);
    auto fresh = [](const std::string& prefix, int n) {
        std::vector<json> out;
        for (int i = 0; i < n; ++i) out.push_back(Ad(Id(prefix, i)));
        return json({{"records", out}}).dump();
    };
    ASSERT_EQ(Post("/ads-log", fresh("hour2-", 500))->status, 200);
    ASSERT_EQ(Post("/ads-log", fresh("hour2b-", quota - 501))->status, 200);
    auto over = Post("/ads-log", json({{"records", {Ad("hour2c-00000001"), Ad("hour2c-00000002"), Ad(Id("flood-", 5))}}}).dump());
    ASSERT_EQ(over->status, 200) << over->body;
    auto j = json::parse(over->body);
    EXPECT_EQ(j["stored"], json({"hour2c-00000001", Id("flood-", 5)})) << "the duplicate is acknowledged, the last new record waits";
    EXPECT_EQ(j["deferred"], 1);
    EXPECT_EQ(j["rejected"], json::array());
    EXPECT_EQ(over->get_header_value("Retry-After"), "3600");
    EXPECT_EQ(analytics->Count(), 2 * quota + 1);
}

// Records grow old and the store fills: the periodic pass removes the ones past the
// age, then the oldest while over the size, in both stores alike.
TEST_P(AnalyticsEndpoints, RetentionRemovesOldRecordsThenTheOldestPastTheSize) {
    std::vector<std::string> tokens;
    for (int p = 0; p < 6; ++p) tokens.push_back(service->SignInNew().sessionToken);  // over several shards
    auto send = [&](int day, int n) {
        for (int i = 0; i < n; ++i) {
            auto rec = With(Header(), {{"eventId", "d" + std::to_string(day) + "-" + std::to_string(i) + "-padding"},
                                       {"Message", std::string(100, 'm')}});
            auto r = Post("/exception-log", json({{"records", {rec}}}).dump(), {{"Authorization", "Bearer " + tokens[i % 6]}});
            ASSERT_EQ(r->status, 200) << r->body;
        }
    };
    for (int day = 0; day < 4; ++day) {
        send(day, 12);
        clock.AdvanceMs(86400000);
    }
    ASSERT_EQ(analytics->Count(), 48);
    const int64_t oneRecord = analytics->Bytes() / 48;
    ASSERT_GT(oneRecord, 100);

    RetentionConfig config;
    config.analytics.maxAgeMs = 3 * 86400000LL;  // day 0 is past it; day 1 is exactly that old
    RetentionTask task({}, analytics.get(), clock, config);
    EXPECT_EQ(task.RunOnce().records, 12);
    EXPECT_EQ(analytics->Count("/exception-log"), 36);
    auto kept = analytics->Records("/exception-log");
    ASSERT_EQ(kept.size(), 36u);
    EXPECT_EQ(kept.front()["eventId"].get<std::string>().substr(0, 3), "d1-");
    EXPECT_EQ(task.RunOnce().records, 0) << "nothing more is old";

    // Room for about 20 records: days 1 and most of 2 go, oldest first.
    config.analytics.maxBytes = oneRecord * 20 + oneRecord / 2;
    RetentionTask capped({}, analytics.get(), clock, config);
    EXPECT_EQ(capped.RunOnce().records, 16);
    EXPECT_EQ(analytics->Count(), 20);
    EXPECT_LE(analytics->Bytes(), config.analytics.maxBytes);
    kept = analytics->Records("/exception-log");
    ASSERT_EQ(kept.size(), 20u);
    for (const json& k : kept) EXPECT_NE(k["eventId"].get<std::string>().substr(0, 3), "d1-") << k["eventId"];
    std::set<std::string> days;
    for (const json& k : kept) days.insert(k["eventId"].get<std::string>().substr(0, 3));
    EXPECT_TRUE(days.count("d3-")) << "the newest day is kept whole";
    int newest = 0;
    for (const json& k : kept) newest += k["eventId"].get<std::string>().substr(0, 3) == "d3-";
    EXPECT_EQ(newest, 12);
    // Records sent while over the cap are still taken; the next pass trims again.
    send(9, 4);
    EXPECT_EQ(capped.RunOnce().records, 4);
    EXPECT_EQ(analytics->Count(), 20);
}

TEST_P(AnalyticsEndpoints, ConfigurationNeedsAGameIdAndKeepsEachDeviceInItsGroup) {
    const std::string path = "/kapigateway/abtestingservice/rmconfigs/getRemoteConfigsByFilters";
    EXPECT_EQ(Post(path, "{}")->status, 400) << "no Game-Id";
    EXPECT_EQ(Post(path, "nope", {{"Game-Id", "fruittank"}})->status, 400);
    std::map<std::string, int> groups;
    for (int d = 0; d < 40; ++d) {
        const json body = {{"DeviceId", "device-" + std::to_string(d)}, {"Properties", json::array()}};
        auto first = Post(path, body.dump(), {{"Game-Id", "fruittank"}});
        ASSERT_EQ(first->status, 200) << first->body;
        auto again = Post(path, body.dump(), {{"Game-Id", "fruittank"}});
        EXPECT_EQ(first->body, again->body) << "the same device, the same group";
        auto j = json::parse(first->body);
        const std::string running = j["RunningAbTesting"];
        ++groups[running];
        std::string pace;
        for (const auto& c : j["Configs"])
            if (c["Name"] == "secondBetweenADA") pace = c["Value"];
        EXPECT_EQ(pace, running == "pacing:A" ? "45" : "60") << running;
    }
    EXPECT_EQ(groups.size(), 2u) << "both groups get devices";
    std::string error;
    EXPECT_FALSE(RemoteConfigFile::Parse(R"({"configs": {"a": 1}})", error));
    EXPECT_FALSE(RemoteConfigFile::Parse(R"({"abTests": [{"name": "t", "groups": []}]})", error));
}

// Ids are remembered to know a record sent again. In Redis they are forgotten after
// the deduplication time even when records are kept (the set would grow for ever);
// SQLite knows them as long as it holds their record.
TEST_P(AnalyticsEndpoints, DeduplicationIdsExpireInTheSharedStore) {
    const std::string batch = json({{"records", {Ad("again-00000001")}}}).dump();
    ASSERT_EQ(json::parse(Post("/ads-log", batch)->body)["accepted"], 1);
    RetentionTask task({}, analytics.get(), clock, RetentionConfig{});
    clock.AdvanceMs(RedisAnalytics::DedupeMs - 1);
    task.RunOnce();
    EXPECT_EQ(json::parse(Post("/ads-log", batch)->body)["duplicates"], 1) << "still within the time";
    clock.AdvanceMs(2);
    task.RunOnce();
    EXPECT_EQ(json::parse(Post("/ads-log", batch)->body)["accepted"], GetParam() == "sqlite" ? 0 : 1);
}

// The shared store goes away: records are refused with a 503 (the sender keeps them),
// and taken again as soon as it is back, without a restart of the node.
TEST_P(AnalyticsEndpoints, AStoreThatIsAwayRefusesAndComesBackByItself) {
    if (GetParam() == "sqlite") GTEST_SKIP() << "a SQLite file that cannot be written is in the disk-fault table";
    ASSERT_EQ(Post("/ads-log", json({{"records", {Ad("away-00000001")}}}).dump())->status, 200);
    const int port = redis.port();
    // Restarted between two requests: the node's idle connection is dead, not the store.
    redis.Kill();
    ASSERT_TRUE(redis.Start(port));
    ASSERT_TRUE(LockDown());
    auto r = Post("/ads-log", json({{"records", {Ad("away-00000002")}}}).dump());
    EXPECT_EQ(r->status, 200) << r->body << ": the first request after the restart is taken";
    // Down while a request comes.
    redis.Kill();
    r = Post("/ads-log", json({{"records", {Ad("away-00000003")}}}).dump());
    EXPECT_EQ(r->status, 503) << r->body;
    EXPECT_EQ(json::parse(r->body)["error"], "store_unavailable");
    EXPECT_EQ(r->get_header_value("Retry-After"), "1");
    ASSERT_TRUE(redis.Start(port));
    ASSERT_TRUE(LockDown());
    r = Post("/ads-log", json({{"records", {Ad("away-00000003")}}}).dump());
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(analytics->Count(), 1) << "a Redis without persistence came back empty";
}

// A file of the release before tokens (no player column): opened in place, its records
// kept, new ones taken with their player, and the old ones pruned like any.
TEST(AnalyticsStoreFile, AFileFromBeforeTokensIsBroughtUpToDateInPlace) {
    const std::filesystem::path dir = ScratchDir("analytics-old");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / AnalyticsStore::FileName).string().c_str(), &db), SQLITE_OK);
        const std::string old = Ad("old-00000001").dump();
        const std::string sql =
            "CREATE TABLE events(row INTEGER PRIMARY KEY, event_id TEXT UNIQUE, kind TEXT NOT NULL,"
            " received_ms INTEGER NOT NULL, body TEXT NOT NULL);"
            "CREATE INDEX events_kind ON events(kind, row);"
            "INSERT INTO events(event_id, kind, received_ms, body) VALUES('old-00000001', '/ads-log', 1000, '" + old + "');";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    AnalyticsStore store(dir);
    EXPECT_EQ(store.OpenNote(), "");
    EXPECT_EQ(store.Count("/ads-log"), 1);
    EXPECT_GT(store.Bytes(), 0) << "the size of what the file already held counts";
    IngestResult r;
    ASSERT_TRUE(store.Ingest("/ads-log", {Ad("old-00000001"), Ad("new-00000001")}, {"p1", Start, 1}, r)) << r.failure;
    EXPECT_EQ(r.duplicates, 1) << "an id the old file holds is known";
    EXPECT_EQ(r.accepted, 1);
    EXPECT_EQ(store.Prune(Start, {Start - 2000, 0}), 1) << "the old record is past the age";
    EXPECT_EQ(store.Records("/ads-log").at(0)["eventId"], "new-00000001");
}

// The periodic pass runs by itself once started, and stops when told.
TEST(AnalyticsStoreFile, TheRetentionTaskRunsAtStartAndStops) {
    const std::filesystem::path dir = ScratchDir("analytics-task");
    AnalyticsStore store(dir);
    IngestResult r;
    ASSERT_TRUE(store.Ingest("/ads-log", {Ad("task-00000001")}, {"p1", Start, 0}, r));
    ManualClock clock(Start + 10 * 86400000LL);
    RetentionConfig config;
    config.analytics.maxAgeMs = 86400000;
    std::mutex m;
    std::condition_variable done;
    std::optional<RetentionPass> first;
    RetentionTask task({}, &store, clock, config, [&](const RetentionPass& pass) {
        std::lock_guard lock(m);
        if (!first) first = pass;
        done.notify_all();
    });
    task.Start();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return first.has_value(); }));
    }
    task.Stop();
    EXPECT_EQ(first->records, 1);
    EXPECT_EQ(store.Count(), 0);
}

// Records go where the store's address says, as its user: every key in the database of
// the URL (none in database 0), so the ACL user and the database index are both honoured.
TEST_P(AnalyticsEndpoints, RecordsLandInTheDatabaseOfTheUrlAsItsUser) {
    if (!Acl()) GTEST_SKIP() << "the redis-acl case";
    const std::string batch = json({{"records", {Ad("where-00000001")}}}).dump();
    auto r = Post("/ads-log", batch);
    ASSERT_EQ(r->status, 200) << r->body;
    ASSERT_EQ(json::parse(r->body)["accepted"], 1);
    RedisLink there(*ParseRedisUrl(Url(AclDb))), db0(*ParseRedisUrl(Url(0)));
    EXPECT_GT(there.Run({"DBSIZE"}).integer, 0);
    EXPECT_EQ(db0.Run({"DBSIZE"}).integer, 0) << "nothing in database 0";
    // A wrong password is a clear failure, not records stored elsewhere.
    RedisLink refused(*ParseRedisUrl("redis://ft:Xq9pw@127.0.0.1:" + std::to_string(redis.port()) + "/4"));
    RedisAnalytics denied(refused);
    IngestResult result;
    EXPECT_FALSE(denied.Ingest("/ads-log", {Ad("where-00000002")}, {"p1", Start, 0}, result));
    EXPECT_NE(result.failure.find("refused authentication"), std::string::npos) << result.failure;
    EXPECT_EQ(result.failure.find("Xq9pw"), std::string::npos) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(Server, AnalyticsEndpoints, ::testing::Values("sqlite", "redis", "redis-acl"));

// A store that only grows (the game's built-in service, hours of play) keeps no more
// page cache than it is given, while SQLite's own default keeps much more of the same
// file: the bound is what keeps the game's memory flat.
TEST(AnalyticsStoreMemory, APageCacheBoundHoldsHoweverLargeTheFileGrows) {
    struct Case {
        int cacheKiB;
        bool bounded;
    };
    for (const Case c : {Case{256, true}, Case{0, false}}) {
        SCOPED_TRACE("cache KiB " + std::to_string(c.cacheKiB));
        const std::filesystem::path dir = ScratchDir("analytics-cache");
        AnalyticsStore store(dir, true, c.cacheKiB);
        for (int batch = 0; batch < 40; ++batch) {
            std::vector<json> records;
            for (int i = 0; i < 100; ++i) records.push_back(Ad("evt-" + std::to_string(100000 + batch * 100 + i)));
            IngestResult result;
            ASSERT_TRUE(store.Ingest("/ads-log", records, {"p1", Start, 0}, result)) << result.failure;
            ASSERT_EQ(result.accepted, 100);
        }
        ASSERT_EQ(store.Count("/ads-log"), 4000);
        const int64_t cache = store.CacheBytes();
        if (c.bounded) EXPECT_LE(cache, 300 * 1024);
        else EXPECT_GT(cache, 300 * 1024) << "the file outgrows the bound, so the bound is what holds";
    }
}

}  // namespace
}  // namespace ftserver::testing
