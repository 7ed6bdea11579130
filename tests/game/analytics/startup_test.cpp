// The start-up steps in the loading scene: the analytics client starts with its store
// beside the saves, the last good configuration applies before the home scene opens,
// and an outdated version is asked to update at once, also offline.
#include <gtest/gtest.h>

#include "game/analytics/ads_config.h"
#include "game/ui/force_update.h"
#include "game/analytics/tessel_config.h"
#include "game/analytics/tessel_main.h"
#include "game/ui/message_popup.h"
#include "tests/game/analytics/analytics_support.h"
#include "tests/support/game_fixture.h"

using namespace analytics;

namespace {
struct StartUp : GameFixture {};
}  // namespace

TEST_F(StartUp, TheLoadingSceneStartsTheClientAndAppliesTheLastGoodConfigurationOffline) {
    {
        // What an earlier run kept: pacing and a minimum version above ours.
        RecordQueue earlier;
        std::string error;
        ASSERT_TRUE(earlier.Open(dir, error)) << error;
        earlier.Set("REMOTE_CONFIG_LAST_GOOD", R"({"RunningAbTesting":"pacing:A","Configs":[
            {"Name":"secondBetweenADA","Value":"30","AbTesting":"pacing:A"},
            {"Name":"f_core_popupUpdate_minVersion_android","Value":"2.0","AbTesting":""}]})");
    }
    EXPECT_FALSE(TesselMain::Instance());
    Open("Loading");
    TesselMain* client = TesselMain::Instance();
    ASSERT_TRUE(client && client->IsInitialized());
    EXPECT_TRUE(TesselInit::AttributionStarted()) << "its key has the 22 characters";
    EXPECT_EQ(ADS::Config().secondBetweenADA, 30) << "applied before the home scene";
    EXPECT_EQ(client->Header().abTestingValue, "pacing:A");
    MessagePopup* update = ForceUpdatePopup::popup();
    ASSERT_TRUE(update && update->IsShowing()) << "1.0.0 is below 2.0";
    ASSERT_TRUE(driver.StepUntil([&] { return ActiveScene() == "Home"; }, 600));
    EXPECT_TRUE(update->IsShowing()) << "a forced update stays over the home screen";
    EXPECT_EQ(analytics_test::OutboxOf(dir, "/retention-log").size(), 1u);
}
