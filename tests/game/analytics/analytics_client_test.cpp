// The analytics client: record limits and names, the counters, the client's keys.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/platform/clock.h"
#include "game/analytics/ads_config.h"
#include "game/analytics/counters.h"
#include "game/analytics/dwh_records.h"
#include "game/analytics/tessel_config.h"
#include "game/analytics/tessel_main.h"
#include "tests/game/analytics/analytics_support.h"
#include "tests/support/temp_dir.h"

using namespace engine;
using namespace analytics;
using analytics_test::Outbox;
using analytics_test::OutboxOf;

namespace {

// Members are built top to bottom and torn down in reverse, so the folder and the fixed clock
// exist before the application and outlast it. Reordering them would let the application start on
// another clock.
struct ClientFixture : ::testing::Test {
    TempDir dir{"ft_analytics"};
    ScopedTestClock clock{UtcInstant(2026, 12, 24, 10, 0, 0)};
    Application app;
    FrameDriver driver{app};
    TesselMain* client = nullptr;

    // This is the application's own counter, the same object the client flushes when a session
    // stops, so amounts added here show up in the client's outbox.
    ResourceCounter& counter = app.Get<ResourceCounter>();

    void SetUp() override {
        client = CreateTesselMain(dir.path, AnalyticsSettings{});  // no host: records stay queued
        // A fatal failure in SetUp keeps the test body from running, so the tests use client
        // without checking it again.
        ASSERT_TRUE(client && client->IsInitialized());
    }
};

}  // namespace

// Limits count characters, not bytes: "héllo" cut to 2 keeps three bytes, because é takes two in
// UTF-8.
TEST(DwhRecords, TextsAreCutToTheirLimitsInCharactersAndEnumsGoByName) {
    EXPECT_EQ(CutText("USA", 2), "US");
    EXPECT_EQ(CutText("", 2), "");
    EXPECT_EQ(CutText("héllo", 2), "hé") << "a character is never split";
    EXPECT_EQ(CutText("日本語", 2), "日本");
    DwhHeader h;
    DwhAdLog ad(AdType::Reward, std::string(60, 'w'), 1234);
    ad.adCountry = "USA";
    nlohmann::json j = ad.ToJson(h);
    EXPECT_EQ(j["adCountry"], "US");
    // The 60 letters are cut to 50. size() counts bytes, which equals characters here because the
    // text is plain ASCII.
    EXPECT_EQ(j["adWhere"].get<std::string>().size(), 50u);
    EXPECT_EQ(j["type"], "Reward");
    EXPECT_EQ(j["clientCreateDate"], 1234);
    // The header was left at its defaults, so this checks that its keys are written even when
    // nobody filled them in.
    for (const char* f : {"abTestingValue", "abTestingVariable", "accountId", "appVersion", "deviceId", "gameId",
                          "gameName", "installDay", "level", "platform", "retentionDay", "sdkVersion", "apiId"})
        EXPECT_TRUE(j.contains(f)) << f;
    DwhAdLog shortForm(AdType::Interstitial, {}, 1);
    EXPECT_EQ(shortForm.ToJson(h)["adWhere"], "") << "a missing placement is sent empty";
    EXPECT_EQ(shortForm.ToJson(h)["type"], "Interstitial");

    DwhLevelLog level;
    level.status = LevelStatus::Pass;
    level.difficulty = std::string(30, 'd');
    EXPECT_EQ(level.ToJson(h)["status"], "Pass");
    EXPECT_EQ(level.ToJson(h)["difficulty"].get<std::string>().size(), 20u);
    DwhResourceLog res;
    res.flowType = FlowType::Sink;
    // 2^40 does not fit in 32 bits, so a narrowing to int anywhere on the way to the JSON would
    // fail the comparison below.
    res.amount = int64_t(1) << 40;
    EXPECT_EQ(res.ToJson(h)["flowType"], "Sink");
    EXPECT_EQ(res.ToJson(h)["amount"], int64_t(1) << 40);
    size_t n = 0;
    // The table's length comes back through the reference argument. A new endpoint has to be
    // matched by a new number here.
    EndpointPaths(n);
    EXPECT_EQ(n, 8u);
}

TEST_F(ClientFixture, AnAdLogGoesToTheOutboxWithTheHeaderAndCounts) {
    client->AdsLog(1, AdType::Interstitial, "EndGame_Replay");
    // The second overload takes a record the caller has filled in, for fields such as the country
    // that the short form has no argument for.
    DwhAdLog full(AdType::Reward, "RW_Revive", NowMs());
    full.adCountry = "VNM";
    client->AdsLog(1, full);
    auto rows = OutboxOf(dir.path, "/ads-log");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].body["adWhere"], "EndGame_Replay");
    EXPECT_EQ(rows[1].body["adCountry"], "VN") << "three letters sent as two";
    EXPECT_EQ(rows[0].body["level"], 1);
    EXPECT_EQ(rows[0].body["deviceId"], client->deviceId());
    EXPECT_EQ(rows[0].body["eventId"].get<std::string>().size(), 32u);
    // The delivery side matches acknowledgements to records by eventId, so two records sharing one
    // could not be told apart.
    EXPECT_NE(rows[0].body["eventId"], rows[1].body["eventId"]);
    EXPECT_EQ(client->InterstitialCount(), 1);
    EXPECT_EQ(client->RewardCount(), 1);
}

TEST_F(ClientFixture, TwoSummarizeCallsOfOneKeyFlushAsOneRecordOfTheSum) {
    // Calls that agree in flow, names and currency add up under one key: 5 + 7 leaves a single
    // entry of 12, while the gem call opens a second.
    counter.Summarize(FlowType::Source, "Gold", "daily", "gold", 5);
    counter.Summarize(FlowType::Source, "Gold", "daily", "gold", 7);
    counter.Summarize(FlowType::Source, "Gold", "daily", "gem", 1);
    counter.FlushCountMap();
    auto rows = OutboxOf(dir.path, "/resource-log");
    ASSERT_EQ(rows.size(), 2u) << "different currencies are two records";
    int64_t gold = 0, gem = 0;
    // The currency picks which variable is assigned, so the test does not depend on the order in
    // which a flush writes its keys.
    for (const auto& r : rows) (r.body["currency"] == "gold" ? gold : gem) = r.body["amount"].get<int64_t>();
    EXPECT_EQ(gold, 12);
    EXPECT_EQ(gem, 1);
    EXPECT_EQ(rows[0].body["clientCreateDate"], rows[1].body["clientCreateDate"]) << "one flush, one time";
    EXPECT_EQ(counter.Size(), 0u);
    counter.FlushCountMap();
    EXPECT_EQ(OutboxOf(dir.path, "/resource-log").size(), 2u) << "nothing new, nothing sent";
}

TEST_F(ClientFixture, TheCounterIsSafeFromSeveralThreadsAndFlushesOnItsOwnEveryFiveSeconds) {
    // Four threads of 1000 calls hit the same key, so an update lost between threads would leave
    // the amount below 4000.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 1000; ++i) counter.Summarize(FlowType::Sink, "Booster", "hammer", "gold", 1);
        });
    // Joining before the first step puts all the amounts in the map before a timed flush can take
    // it, which is why one row is expected.
    for (auto& t : threads) t.join();
    // These 240 frames stop short of the five-second flush; the 120 that follow carry it past.
    driver.Step(60 * 4);
    EXPECT_TRUE(OutboxOf(dir.path, "/resource-log").empty());
    driver.Step(60 * 2);
    auto rows = OutboxOf(dir.path, "/resource-log");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].body["amount"], 4000);
}

TEST_F(ClientFixture, ASessionRecordOf90SecondsAfter90SecondsOfPlayAndABackground) {
    counter.Summarize(FlowType::Source, "Gold", "play", "gold", 3);
    clock.clock.Advance(std::chrono::seconds(90));
    // Pausing closes the running stretch of play: it writes the session record and flushes the
    // counter, with no frame stepped in between.
    app.SetPaused(true);
    auto sessions = OutboxOf(dir.path, "/session-log");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].body["sessionTime"], 90);
    EXPECT_EQ(sessions[0].body["gameMode"], "USER_TOTAL_TIME");
    EXPECT_EQ(sessions[0].body["sessionId"], TesselMain::SessionCount());
    EXPECT_EQ(OutboxOf(dir.path, "/resource-log").size(), 1u) << "the stop flushes the resources";
    // In the background no time counts; resuming restarts the count.
    clock.clock.Advance(std::chrono::seconds(600));
    app.SetPaused(false);
    clock.clock.Advance(std::chrono::seconds(30));
    // Quitting closes the second stretch. Had the 600 seconds in the background counted, it would
    // read 630 instead of 30.
    client->OnApplicationQuit();
    sessions = OutboxOf(dir.path, "/session-log");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].body["sessionTime"], 30);
}

TEST_F(ClientFixture, APassedLevelIsTheMaxPassedLevelAndKeysSurviveARestart) {
    DwhLevelLog pass;
    pass.level = 4;
    pass.status = LevelStatus::Pass;
    client->LevelLog(-1, pass);
    EXPECT_EQ(client->MaxPassedLevel(), 4);
    // A level of -1 stands for no level given, and the record then carries the highest passed
    // level, 4 here.
    client->AdsLog(-1, AdType::Interstitial, "AdBreak");
    EXPECT_EQ(OutboxOf(dir.path, "/ads-log")[0].body["level"], 4);
    // Both values are copied out first, since client must not be used once its object is
    // destroyed.
    const std::string device = client->deviceId();
    const int session = TesselMain::SessionCount();
    GameObject::Destroy(&client->gameObject());
    driver.Step();
    // The second client opens the same folder on the same fixed day, so it finds the earlier keys
    // and adds no further retention record.
    TesselMain* again = CreateTesselMain(dir.path, AnalyticsSettings{});
    EXPECT_EQ(again->deviceId(), device);
    EXPECT_EQ(TesselMain::SessionCount(), session + 1);
    EXPECT_EQ(again->MaxPassedLevel(), 4);
    EXPECT_EQ(OutboxOf(dir.path, "/retention-log").size(), 1u) << "one retention record a day";
}

TEST_F(ClientFixture, AnExceptionRecordIsQueuedForItsEndpoint) {
    // Send takes no client or queue, yet the record lands in this folder's outbox, so it relies on
    // the client SetUp created.
    DwhExceptionLog("SAVE: disk full", NowMs()).Send();
    auto rows = OutboxOf(dir.path, "/exception-log");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].body["Message"], "SAVE: disk full");
}

TEST(RemoteConfig, VersionsCompareNumerically) {
    // sign is the expected order: 1 when a is newer, -1 when it is older, 0 when they are equal.
    struct Case {
        const char *a, *b;
        int sign;
    };
    // Parts compare as numbers, so 1.10 beats 1.9 although it sorts lower as text. A missing,
    // empty or non-numeric part counts as zero, which makes 1.2 equal 1.2.0 and 1.x equal 1.0.
    for (const Case& c : {Case{"1.10", "1.9", 1}, Case{"1.9", "1.10", -1}, Case{"1.2", "1.2.0", 0}, Case{"2", "1.99.99", 1},
                          Case{"1.0.10", "1.0.9", 1}, Case{"", "0", 0}, Case{"1.x", "1.0", 0}, Case{"10.0", "9.9", 1}}) {
        const int r = CompareVersions(c.a, c.b);
        // The result is reduced to its sign, so CompareVersions may return any positive or
        // negative number.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(RemoteConfig, ValuesReachTheConfigurationClassesAndBadOnesKeepTheDefault) {
    engine::Application app;
    TesselConfig& values = app.Get<TesselConfig>();
    std::string error;
    auto config = ReceiveConfig::Parse(R"({"RunningAbTesting":"pacing:B","Configs":[
        {"Name":"secondBetweenADA","Value":"45","AbTesting":"pacing:B"},
        {"Name":"indexFruitShowInter","Value":"seven","AbTesting":""},
        {"Name":"cmpEnable","Value":"true","AbTesting":""},
        {"Name":"f_core_popupUpdate_minVersion_android","Value":"1.10","AbTesting":""},
        {"Name":"nobodyKnowsMe","Value":"1","AbTesting":""}]})", error);
    ASSERT_TRUE(config) << error;
    // Values arrive as text and are converted to the type of the field they name. An unknown name
    // or an unreadable value is passed over without stopping the others.
    values.Apply(*config);
    EXPECT_EQ(values.ads.secondBetweenADA, 45);
    EXPECT_EQ(values.ads.indexFruitShowInter, 6) << "a value of the wrong kind is ignored";
    EXPECT_TRUE(values.ads.cmpEnable);
    EXPECT_EQ(values.runningAbTesting, "pacing:B");
    // One entry carries a non-empty AbTesting text, and that one alone is listed.
    ASSERT_EQ(values.abTestingConfigs.size(), 1u);
    EXPECT_EQ(EvaluateForceUpdate("1.9"), UpdateAsk::Forced) << "1.9 is older than 1.10";
    EXPECT_EQ(EvaluateForceUpdate("1.10"), UpdateAsk::None);
    values.forceUpdate.f_core_popupUpdate_targetVersion_android = "1.11";
    // 1.10.5 meets the minimum of 1.10 but is below the target of 1.11, so the player is asked
    // rather than forced.
    EXPECT_EQ(EvaluateForceUpdate("1.10.5"), UpdateAsk::Optional);
    values.ResetToDefaults();
    EXPECT_EQ(values.ads.secondBetweenADA, 60);
    EXPECT_EQ(values.forceUpdate.f_core_popupUpdate_title, "You are using an old version, please update!");
    // Nothing at all, a list at the top, Configs that is no list, and a Name that is no text: each
    // fails the whole parse instead of yielding a partial configuration.
    for (const char* bad : {"", "[]", "{\"Configs\":3}", "{\"Configs\":[{\"Name\":1,\"Value\":\"x\"}]}"})
        EXPECT_FALSE(ReceiveConfig::Parse(bad, error)) << bad;
}

// A second application in the process (a test, a verifier) starts from the game's own
// values and counts, and leaves the first one's as they were.
TEST(RemoteConfig, TwoApplicationsInOneProcessShareNoValuesOrCounts) {
    engine::Application first;
    ASSERT_TRUE(first.Get<TesselConfig>().SetValue("secondBetweenADA", "45"));
    first.Get<ResourceCounter>().Summarize(FlowType::Source, "Gold", "play", "gold", 5);
    {
        // ADS::Config() takes no application and follows the live one, so creating this one
        // redirects it until the scope ends.
        engine::Application second;
        EXPECT_EQ(ADS::Config().secondBetweenADA, 60) << "the live application is the second";
        EXPECT_EQ(second.Get<ResourceCounter>().Size(), 0u);
        ASSERT_TRUE(second.Get<TesselConfig>().SetValue("secondBetweenADA", "30"));
        second.Get<ResourceCounter>().Summarize(FlowType::Sink, "Booster", "hammer", "gold", 1);
    }
    // With the second application gone the static access returns to the first, whose 45 was
    // untouched by the 30 set meanwhile.
    EXPECT_EQ(ADS::Config().secondBetweenADA, 45);
    // Size counts keys, not amounts: the single entry of 5 gives 1, and the second application's
    // entry would have made it 2.
    EXPECT_EQ(first.Get<ResourceCounter>().Size(), 1u);
}
