// Remote configuration from the real service: values applied, the A/B test kept, the
// last good answer used offline, and the update request with its texts and buttons.
#include <gtest/gtest.h>

#include "engine/platform/http_client.h"
#include "engine/render/render_system.h"
#include "game/analytics/ads_config.h"
#include "game/ui/force_update.h"
#include "game/analytics/tessel_config.h"
#include "game/analytics/tessel_main.h"
#include "game/ui/message_popup.h"
#include "tests/game/analytics/analytics_support.h"
#include "tests/support/game_fixture.h"
#include "tests/support/temp_dir.h"

using namespace engine;
using namespace analytics;

namespace {

// The member order matters: srv exists before server, whose constructor opens its stores in that
// directory, and is destroyed after it. The service keeps its data in srv while the client keeps
// its own in the game's dir, so stopping the service leaves the client's stored answer alone.
struct ConfigFixture : GameFixture {
    TempDir srv{"ft_cfg_srv"};
    analytics_test::LoopbackService server{srv.path, analytics_test::FreePort()};
    TesselMain* client = nullptr;

    void SetUp() override {
        GameFixture::SetUp();
        std::string error;
        // The test has one group, so the device lands in "short" however the service deals groups,
        // and the 40 is predictable.
        auto file = ftserver::RemoteConfigFile::Parse(R"({
            "configs": {"f_core_popupUpdate_minVersion_android": "1.10",
                        "f_core_popupUpdate_url_store_android": "https://store.example/fruittank",
                        "fCoreAnalyticActionLogEnable": "true"},
            "abTests": [{"name": "pacing", "groups": [{"name": "short", "weight": 1, "configs": {"secondBetweenADA": "40"}}]}]})",
                                                      error);
        ASSERT_TRUE(file) << error;
        // The service is given a pointer to server.config when it starts, so the parsed file goes
        // into that member first.
        server.config = *file;
        ASSERT_TRUE(server.Start());
        client = CreateTesselMain(dir, AnalyticsSettings{});
    }
    // Result has three states: -1 while no answer came, then 0 or 1 from the callback. The
    // callback writes to this local by reference, during or before the stepped frames. A refusal
    // and a wait of 600 frames without an answer both return false.
    bool Fetch() {
        int result = -1;
        FetchRemoteConfig(app.Get<HttpClient>(), server.url(), [&](bool ok) { result = ok; });
        for (int i = 0; i < 600 && result < 0; ++i) {
            driver.Step();
            // The service answers on its own threads in real time, while Step advances game
            // frames, so each frame leaves it 2 ms to work.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return result == 1;
    }
};

}  // namespace

TEST_F(ConfigFixture, ValuesArriveWithoutBlockingAreKeptAndServeAnOfflineStart) {
    ASSERT_TRUE(Fetch());
    // The built-in value is 60, as the offline part shows, so 40 can only have come from the
    // service.
    EXPECT_EQ(ADS::Config().secondBetweenADA, 40);
    EXPECT_TRUE(ActionLog().fCoreAnalyticActionLogEnable);
    EXPECT_EQ(app.Get<TesselConfig>().runningAbTesting, "pacing:short");
    EXPECT_EQ(client->Header().abTestingValue, "pacing:short") << "records carry the A/B test";
    // The next request tells the service which test the device runs.
    EXPECT_EQ(SendConfig::Make().RunningAbTesting, "pacing:short");
    EXPECT_EQ(SendConfig::Make().ToJson()["Properties"][0]["Name"], "deviceName");

    // Offline start: the service is gone, the last good values still apply.
    app.Get<TesselConfig>().ResetToDefaults();
    server.Stop();
    EXPECT_FALSE(Fetch());
    EXPECT_EQ(ADS::Config().secondBetweenADA, 60) << "a failed fetch changes nothing";
    // The failed fetch left the reset value of 60 in place; it is this call that reads the kept
    // answer back.
    ASSERT_TRUE(ApplyStoredConfig());
    EXPECT_EQ(ADS::Config().secondBetweenADA, 40);
}

TEST_F(ConfigFixture, AnOutdatedVersionIsAskedToUpdateAndCannotGoOnWhenForced) {
    Open("Home");
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(ForceUpdatePopup::CheckAndShow("1.10"), UpdateAsk::None);
    EXPECT_FALSE(ForceUpdatePopup::popup());
    // Versions compare part by part: 9 is below 10, although 1.9 is the larger decimal and the
    // later text.
    EXPECT_EQ(ForceUpdatePopup::CheckAndShow("1.9"), UpdateAsk::Forced) << "1.9 is older than 1.10";
    MessagePopup* p = ForceUpdatePopup::popup();
    ASSERT_TRUE(p && p->IsShowing());
    driver.Step(30);
    EXPECT_EQ(p->titleTmp->text(), "You are using an old version, please update!");
    EXPECT_EQ(p->primaryTmp->text(), "Update");
    EXPECT_FALSE(p->secondaryButton->gameObject().activeSelf()) << "no cancel when forced";
    if (const char* shots = std::getenv("FT_SHOT_DIR"))
        app.Get<RenderSystem>().SaveScreenshot(std::string(shots) + "/force_update.png");
    p->OnBackKey();
    EXPECT_TRUE(p->IsShowing()) << "back does not dismiss a forced update";

    // Above the minimum but below the target: the same request with a cancel.
    p->OnClose();
    driver.Step(10);
    // The minimum of 1.10 from the fetch still holds, so 1.11 lies between it and this target and
    // the request becomes optional.
    app.Get<TesselConfig>().forceUpdate.f_core_popupUpdate_targetVersion_android = "1.12";
    app.Get<TesselConfig>().forceUpdate.f_core_popupUpdate_button_cancel = "Later";
    EXPECT_EQ(ForceUpdatePopup::CheckAndShow("1.11"), UpdateAsk::Optional);
    ASSERT_TRUE(p->IsShowing());
    EXPECT_TRUE(p->secondaryButton->gameObject().activeSelf());
    EXPECT_EQ(p->secondaryTmp->text(), "Later");
    p->secondaryButton->onClick.Raise();
    EXPECT_FALSE(p->IsShowing());
}
