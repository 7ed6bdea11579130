// The analytics and configuration endpoints through the real HTTP front: records
// validated by kind, stored once per eventId, counted in /metrics; hostile bodies get a
// 4xx with a JSON error and store nothing; configuration from the operator's file with
// A/B groups stable per device.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "server/core/analytics_store.h"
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
json Ad(const std::string& id) {
    return With(Header(), {{"eventId", id}, {"type", "Reward"}, {"adWhere", "RW_Revive"}, {"adPrecision", ""},
                           {"adCountry", "VN"}, {"adRev", 0.002}, {"adNetwork", "house"}, {"adMediation", "house"}});
}

class AnalyticsEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        dir = ScratchDir("analytics");
        store = std::make_unique<SqliteStore>(dir);
        service = std::make_unique<LeaderboardService>(*store, clock);
        analytics = std::make_unique<AnalyticsStore>(dir);
        std::string error;
        auto file = RemoteConfigFile::Parse(R"({
            "configs": {"secondBetweenADA": "60", "f_core_popupUpdate_minVersion_android": "1.2"},
            "abTests": [{"name": "pacing", "groups": [
                {"name": "A", "weight": 50, "configs": {"secondBetweenADA": "45"}},
                {"name": "B", "weight": 50, "configs": {}}]}]})", error);
        ASSERT_TRUE(file) << error;
        config = *file;
        http = std::make_unique<HttpService>(*service, TestHttpConfig());
        http->SetAnalytics(analytics.get(), &config);
        ASSERT_TRUE(http->Start(error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", http->port());
    }
    void TearDown() override {
        client.reset();
        http->Stop();
    }
    httplib::Result Post(const std::string& path, const std::string& body, httplib::Headers h = {}) {
        return client->Post(path.c_str(), h, body, "application/json");
    }

    std::filesystem::path dir;
    ManualClock clock;
    std::unique_ptr<SqliteStore> store;
    std::unique_ptr<LeaderboardService> service;
    std::unique_ptr<AnalyticsStore> analytics;
    RemoteConfigFile config;
    std::unique_ptr<HttpService> http;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(AnalyticsEndpoints, ABatchIsStoredOnceAndSentAgainIsOnlyCounted) {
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

TEST_F(AnalyticsEndpoints, EveryKindTakesItsOwnFields) {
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

TEST_F(AnalyticsEndpoints, HostileRecordsAreRefusedWithAJsonErrorAndStoreNothing) {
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

TEST_F(AnalyticsEndpoints, ConfigurationNeedsAGameIdAndKeepsEachDeviceInItsGroup) {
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
            ASSERT_TRUE(store.Ingest("/ads-log", records, result));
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
