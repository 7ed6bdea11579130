// App-open ads: the 3 s lock, the launch ad, play cancelling it, returns from the
// background (long enough ones only, never the close of one of our own ads), a first
// launch's first game, and the consent step in front of them (the form, a refusal, a
// failing service).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/platform/prefs.h"
#include "engine/render/image.h"
#include "engine/render/render_system.h"
#include "game/analytics/ads_config.h"
#include "game/ads/ads_manager.h"
#include "game/ads/app_open_ad_controller.h"
#include "game/services/ad_network.h"
#include "game/ads/consent_service.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

namespace {

struct AoaFixture : GameFixture {
    // Time in the background is read from the clock.
    ScopedTestClock clock{Instant{} + std::chrono::hours(24 * 20000)};
    AdNetworkSettings::Consent consent = AdNetworkSettings::Consent::NotRequired;
    float loadDelay = 1;
    void Configure(GameSetupOptions& o) override {
        o.ads.loadDelaySeconds = loadDelay;
        o.ads.fillRate = 1;
        o.ads.failureRate = 0;
        o.ads.interstitialSeconds = 1;
        o.ads.consent = consent;
        o.appOpenAds = true;
    }
    AppOpenAdController* Aoa() { return AppOpenAdController::Instance(); }
    HouseAdNetwork* Net() { return ads_test::Network(); }
    bool AppOpenShowing() { return Net()->showingKind() == HouseAdNetwork::AdKind::AppOpen; }
    // A real tap at the button's centre, through the event system.
    bool Tap(Button* b) {
        if (!b || !b->gameObject().activeInHierarchy()) return false;
        Canvas::UpdateLayoutOf(*b->GetComponent<RectTransform>());
        const Rect r = b->GetComponent<RectTransform>()->screenRect();
        Input::Tap({r.x + r.width * 0.5f, r.y + r.height * 0.5f});
        driver.Step();
        return true;
    }
    /// Leaves the app for the given time (long enough for an ad by default) and comes back.
    void Focus(std::chrono::seconds away = std::chrono::seconds(31)) {
        app.SetFocused(false);
        clock.clock.Advance(away);
        app.SetFocused(true);
    }
};

struct LaunchFixture : AoaFixture {
    void SetUp() override {
        AoaFixture::SetUp();
        Open("Home");
    }
};

struct ConsentRequired : AoaFixture {
    void SetUp() override {
        consent = AdNetworkSettings::Consent::Required;
        AoaFixture::SetUp();
        Open("Home");
    }
};

}  // namespace

TEST_F(LaunchFixture, AnAdLoadedInTheFirstThreeSecondsShowsAtOnce) {
    ASSERT_TRUE(Aoa());
    EXPECT_TRUE(Aoa()->LockAOA()) << "locked for the first 3 s";
    driver.Step(30);
    EXPECT_FALSE(Net()->IsShowing());
    driver.Step(40);  // loaded after 1 s
    EXPECT_TRUE(AppOpenShowing()) << "the launch routine lifts the lock itself";
    EXPECT_TRUE(Aoa()->isShowOpenAppDone());
    EXPECT_FALSE(Aoa()->LaunchRoutineRunning());
}

struct PreparedLaunch : AoaFixture {
    void Configure(GameSetupOptions& o) override {
        loadDelay = 2;  // a second for Home to settle first: what is counted is the ad's
        AoaFixture::Configure(o);
        // Spare time in every frame, however slow the build: the work is checked.
        app.Get<RenderSystem>().SetSpareUntil(std::chrono::seconds(10));
    }
    void SetUp() override {
        AoaFixture::SetUp();
        Open("Home");
    }
    std::map<const Image*, int> Rasters() {
        std::vector<Image*> images;
        Net()->fullScreenView()->GetComponentsInChildren<Image>(images, true);
        std::map<const Image*, int> out;
        for (const Image* img : images)
            if (img->sprite && img->sprite->vector) out[img] = img->sprite->vector->rasterWidth();
        return out;
    }
};

// The launch ad's view is made ready while the ad loads (its title, text and art are
// known then): the frame it shows on rasterises no glyph and no picture.
TEST_F(PreparedLaunch, TheLaunchAdIsMadeReadyWhileItLoadsAndShowsWithoutRasterising) {
    ASSERT_TRUE(driver.StepUntil([&] { return app.Get<RenderSystem>().aheadJobsLeft() == 0; }, 30));
    driver.Step(60);
    ASSERT_FALSE(Net()->IsShowing());
    ASSERT_EQ(Net()->appOpenState(), HouseAdNetwork::SlotState::Loading);
    const uint64_t glyphs = Font::glyphsRasterised();
    const auto rasters = Rasters();
    EXPECT_GE(rasters.size(), 4u) << "its art, panels and close button";
    ASSERT_TRUE(driver.StepUntil([&] { return AppOpenShowing(); }, 90));
    driver.Step(2);
    EXPECT_EQ(Font::glyphsRasterised(), glyphs);
    EXPECT_EQ(Rasters(), rasters);
    ads_test::TapClose(driver);
    EXPECT_FALSE(Net()->IsShowing());
}

TEST_F(LaunchFixture, NoAppOpenAdWithinThreeSecondsOfClosingOneAndTheNextAfter) {
    driver.Step(70);
    ASSERT_TRUE(AppOpenShowing());
    ASSERT_TRUE(ads_test::TapClose(driver));
    EXPECT_FALSE(Net()->IsShowing());
    EXPECT_TRUE(Aoa()->LockAOA());
    driver.Step(90);  // the next one has loaded (1 s); the lock holds for 3 s
    ASSERT_TRUE(Aoa()->HasAd());
    Focus();
    driver.Step();
    EXPECT_FALSE(Net()->IsShowing()) << "a return within 3 s of a close shows nothing";
    driver.Step(100);
    Focus();
    driver.Step();
    EXPECT_TRUE(AppOpenShowing()) << "a later return shows the next loaded ad";
    EXPECT_EQ(Aoa()->shown(), 2);
}

TEST_F(LaunchFixture, PlayBeforeTheLaunchAdCancelsItAndFocusReturnsStillShowAds) {
    AdsManager::StopShowAoa();  // the home screen's play button
    EXPECT_FALSE(Aoa()->LaunchRoutineRunning());
    driver.Step(120);
    EXPECT_FALSE(Net()->IsShowing()) << "the launch ad is cancelled";
    EXPECT_TRUE(Aoa()->HasAd());
    driver.Step(120);  // past the lock
    Focus();
    driver.Step();
    EXPECT_TRUE(AppOpenShowing());
}

TEST_F(ConsentRequired, TheFormShowsAndAnAcceptedAnswerIsRememberedAndLoads) {
    ConsentService* c = ConsentService::Instance();
    ASSERT_TRUE(c);
    driver.Step(2);
    ASSERT_TRUE(c->FormShowing());
    EXPECT_FALSE(Net()->appOpenInitialized()) << "nothing starts before the answer";
    EXPECT_FALSE(Net()->initialized()) << "the mediated network neither";
    driver.Step(120);
    EXPECT_FALSE(Net()->IsShowing());
    driver.Step(20);  // the form's show animation
    ASSERT_TRUE(Tap(c->form()->primaryButton.Get()));
    EXPECT_TRUE(Net()->initialized());
    EXPECT_TRUE(Net()->consent()) << "the network hears the player's answer";
    EXPECT_FALSE(c->FormShowing());
    EXPECT_EQ(Prefs::GetInt(ConsentService::AnswerKey, -1), 1);
    driver.Step(70);
    EXPECT_TRUE(AppOpenShowing()) << "accepted: the SDK starts, loads and the launch ad shows";
}

TEST_F(ConsentRequired, ARefusedConsentStopsAppOpenAdsAndIsNotAskedAgain) {
    ConsentService* c = ConsentService::Instance();
    driver.Step(2);
    ASSERT_TRUE(c->FormShowing());
    driver.Step(20);
    ASSERT_TRUE(Tap(c->form()->secondaryButton.Get()));
    EXPECT_EQ(Prefs::GetInt(ConsentService::AnswerKey, -1), 0);
    EXPECT_TRUE(Net()->initialized()) << "mediated ads still run, without consent";
    EXPECT_FALSE(Net()->consent());
    EXPECT_FALSE(c->CanRequestAds());
    driver.Step(300);
    Focus();
    driver.Step(60);
    EXPECT_FALSE(Net()->IsShowing());
    EXPECT_FALSE(Net()->appOpenInitialized());
    EXPECT_EQ(Net()->appOpenState(), HouseAdNetwork::SlotState::Idle) << "nothing was ever requested";
    // The answer is remembered: the next step asks nothing and still requests nothing.
    bool allowed = false;
    RunConsentStep("TEST", [&] { allowed = true; });
    EXPECT_FALSE(c->FormShowing());
    EXPECT_FALSE(allowed);
}

// Our own interstitials and rewarded videos are no trip to the background: their close
// brings no app-open ad, however long they ran, and a real return afterwards still does.
TEST_F(LaunchFixture, TheCloseOfOurOwnFullScreenAdsIsNoReturnFromTheBackground) {
    AdsManager::StopShowAoa();
    ads_test::MakeAdsAlwaysReady();
    driver.Step(200);  // past the first lock, an app-open ad loaded
    ASSERT_TRUE(Aoa()->HasAd());
    for (const bool rewarded : {false, true}) {
        SCOPED_TRACE(rewarded ? "rewarded video" : "interstitial");
        Net()->LoadInterstitial();
        Net()->AnswerPendingLoads();
        int closed = 0;
        if (rewarded) AdsManager::ShowVideoReward([&] { ++closed; }, nullptr, "RW_EarnCurrency");
        else AdsManager::ShowInterstitial([&] { ++closed; }, "EndGame_Replay");
        ASSERT_TRUE(Net()->IsShowing());
        clock.clock.Advance(std::chrono::seconds(40));  // a long ad: still no background
        ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
        EXPECT_EQ(closed, 1);
        driver.Step(240);
        EXPECT_FALSE(Net()->IsShowing()) << "no app-open ad after our own ad";
        clock.clock.Advance(std::chrono::seconds(70));  // past the network's interstitial pacing
        driver.Step(60 * 61);
    }
    EXPECT_EQ(Aoa()->shown(), 0);
    EXPECT_EQ(Net()->counters().backToBack, 0);
    Focus();
    driver.Step();
    EXPECT_TRUE(AppOpenShowing()) << "a real return still shows one";
}

// An app-open ad on a return only after long enough in the background (remote
// configuration sets how long).
TEST_F(LaunchFixture, AReturnShowsAnAdOnlyAfterLongEnoughInTheBackground) {
    AdsManager::StopShowAoa();
    driver.Step(200);
    ASSERT_TRUE(Aoa()->HasAd());
    struct Case {
        int awaySeconds;
        int leastSeconds;  // the remote configuration's value
        bool shows;
    };
    const Case cases[] = {{0, 30, false}, {10, 30, false}, {29, 30, false}, {30, 30, true},
                          {600, 30, true}, {10, 5, true},  {40, 60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.awaySeconds << " s away, " << c.leastSeconds << " s needed");
        ASSERT_TRUE(app.Get<analytics::TesselConfig>().SetValue("aoaMinBackgroundSeconds", std::to_string(c.leastSeconds)));
        ASSERT_FALSE(Net()->IsShowing());
        ASSERT_FALSE(Aoa()->LockAOA());
        ASSERT_TRUE(Aoa()->HasAd());
        // A pause and a focus loss together are one trip.
        app.SetPaused(true);
        Focus(std::chrono::seconds(c.awaySeconds));
        app.SetPaused(false);
        driver.Step();
        EXPECT_EQ(AppOpenShowing(), c.shows);
        if (AppOpenShowing()) {
            ASSERT_TRUE(ads_test::TapClose(driver));
        }
        driver.Step(300);  // the lock, the next load
    }
    EXPECT_EQ(Aoa()->shown(), 3);
}

struct FirstLaunch : AoaFixture {
    void SetUp() override {
        freshAdsPlayer = true;
        AoaFixture::SetUp();
        Open("Home");
    }
};

// A first launch shows no app-open ad before its first game: no launch ad, no ad on a
// return from the background; once a game has started, returns show them.
TEST_F(FirstLaunch, NoAppOpenAdBeforeTheFirstGame) {
    EXPECT_TRUE(Aoa()->firstLaunch());
    EXPECT_EQ(Prefs::GetInt(AppOpenAdController::kLaunchesKey), 1) << "the next launch is no first one";
    driver.Step(300);
    ASSERT_TRUE(Aoa()->HasAd());
    EXPECT_FALSE(Net()->IsShowing()) << "no launch ad";
    Focus(std::chrono::seconds(120));
    driver.Step();
    EXPECT_FALSE(Net()->IsShowing()) << "no return ad before the first game";
    AdsManager::StopShowAoa();  // the home screen's play button
    Focus();
    driver.Step();
    EXPECT_TRUE(AppOpenShowing());
    EXPECT_EQ(Aoa()->shown(), 1);
}

struct FirstLaunchAllowed : FirstLaunch {
    void Configure(GameSetupOptions& o) override {
        FirstLaunch::Configure(o);
        app.Get<analytics::TesselConfig>().SetValue("aoaBeforeFirstGame", "true");  // as a remote answer would
    }
};

TEST_F(FirstLaunchAllowed, TheRemoteConfigurationCanAllowTheLaunchAdOnAFirstLaunch) {
    EXPECT_TRUE(Aoa()->firstLaunch());
    driver.Step(120);
    EXPECT_TRUE(AppOpenShowing());
}

struct ConsentOrder : AoaFixture {
    std::vector<std::string> lines;
    void Configure(GameSetupOptions& o) override {
        consent = AdNetworkSettings::Consent::Required;
        AoaFixture::Configure(o);
        Log::SetSink([this](LogLevel, const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        Log::SetSink({});
        AoaFixture::TearDown();
    }
    size_t LineWith(const std::string& text) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return lines.size();
    }
};

// The ad network is told about consent after the player answered the form, never
// before it showed: the log reads in that order too.
TEST_F(ConsentOrder, TheNetworkStartsWithThePlayersAnswerAfterTheForm) {
    Open("Home");
    ConsentService* c = ConsentService::Instance();
    ASSERT_TRUE(driver.StepUntil([&] { return c->FormShowing(); }, 10));
    driver.Step(120);
    EXPECT_EQ(LineWith("house network started"), lines.size()) << "nothing said about consent yet";
    ASSERT_TRUE(Tap(c->form()->primaryButton.Get()));
    driver.Step();
    const size_t answered = LineWith("CONSENT: the player accepted");
    const size_t started = LineWith("house network started");
    ASSERT_LT(answered, lines.size());
    ASSERT_LT(started, lines.size());
    EXPECT_LT(answered, started);
    EXPECT_NE(lines[started].find("consent given"), std::string::npos) << lines[started];
}

TEST_F(AoaFixture, AFailingConsentServiceStartsNoAppOpenAds) {
    ConsentService::Instance()->SetMode(AdNetworkSettings::Consent::Failing);
    Open("Home");
    driver.Step(300);
    Focus();
    driver.Step(30);
    EXPECT_FALSE(Net()->IsShowing());
    EXPECT_FALSE(Net()->appOpenInitialized());
}

TEST_F(LaunchFixture, ScreenshotOfTheConsentFormAndAnAppOpenAd) {
    const char* dir = std::getenv("FT_SHOT_DIR");
    driver.Step(70);
    ASSERT_TRUE(AppOpenShowing());
    driver.Step(30);
    if (dir) app.Get<RenderSystem>().SaveScreenshot(std::string(dir) + "/app_open_ad.png");
    ads_test::TapClose(driver);
    ConsentService* c = ConsentService::Instance();
    c->SetMode(AdNetworkSettings::Consent::Required);
    c->RequestConsentInfoUpdate(false, {});
    c->LoadAndShowConsentFormIfRequired({});
    driver.Step(30);
    ASSERT_TRUE(c->FormShowing());
    if (dir) app.Get<RenderSystem>().SaveScreenshot(std::string(dir) + "/consent_form.png");
}
