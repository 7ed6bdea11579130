/*
 * Runs the ad code against a simulated network and checks what the player, the callers and the
 * analytics see. Two table tests cover the text parsers. The others start the game on its home
 * screen, ask for ads through AdsManager or directly through IronSourceManager, step frames so
 * that loads, closes and grants can happen, and then compare callbacks, counters and records. The
 * fixtures build on one another: quick ads first, then an interstitial loaded in advance, then a
 * player with no time in the app yet. Loads, pacing and grants move with the stepped frames, so
 * how far a test steps before it asks decides the outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/platform/prefs.h"
#include "game/analytics/ads_config.h"
#include "game/ads/ads_manager.h"
#include "engine/render/camera.h"
#include "game/ads/iron_source_manager.h"
#include "game/scenes/showcase.h"
#include "game/ui/notify.h"
#include "tests/support/ads_test_support.h"
#include "tests/support/game_fixture.h"

using namespace engine;

// Each accepted row lists all four resulting values, so a key that disturbs another setting shows
// up as well.
TEST(AdNetworkSettingsTest, PresetsAndKeysParseAndBadTextsSayWhy) {
    struct Case {
        const char* text;
        bool ok;
        float delay, fill, fail, reward;
    };
    // An untouched default object is the reference: "never", for example, sets the fill to 0 but
    // must leave the default load delay alone.
    const AdNetworkSettings d;
    // A preset may only come first and later keys refine it: "ready,reward=3" passes with a 3 s
    // reward, while "fill=0.5,ready" is refused. Empty text, a trailing comma, an unknown word or
    // key, and a rate above 1 are errors too.
    const std::vector<Case> cases = {
        {"ready", true, 0, 1, 0, d.rewardedSeconds},
        {"never", true, d.loadDelaySeconds, 0, 0, d.rewardedSeconds},
        {"flaky", true, 4, 0.5f, 0.25f, d.rewardedSeconds},
        {"delay=2,fill=0.9,fail=0.1", true, 2, 0.9f, 0.1f, d.rewardedSeconds},
        {"ready,reward=3", true, 0, 1, 0, 3},
        {"fill=1.5", false, 0, 0, 0, 0},
        {"delay=abc", false, 0, 0, 0, 0},
        {"fill=0.5,ready", false, 0, 0, 0, 0},
        {"sometimes", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"ready,", false, 0, 0, 0, 0},
        {"colour=red", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so that values from the row before cannot leak into the
        // defaults this one relies on.
        AdNetworkSettings s;
        std::string error;
        EXPECT_EQ(ParseAdNetworkSettings(c.text, s, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_TRUE(error.empty());
            EXPECT_FLOAT_EQ(s.loadDelaySeconds, c.delay) << c.text;
            EXPECT_FLOAT_EQ(s.fillRate, c.fill) << c.text;
            EXPECT_FLOAT_EQ(s.failureRate, c.fail) << c.text;
            EXPECT_FLOAT_EQ(s.rewardedSeconds, c.reward) << c.text;
        } else {
            EXPECT_NE(error.find("--ads"), std::string::npos) << c.text << ": " << error;
            // "fill=0.5,ready" holds a valid first pair before the bad one, yet the fill rate must
            // still be the default. The parser therefore may not write to its output until the
            // whole text has proved good.
            EXPECT_FLOAT_EQ(s.fillRate, d.fillRate) << "untouched on error: " << c.text;
        }
    }
}

namespace {

// The quick settings are handed over through the Configure hook. Tests that need a finished load
// step a little past the delay, 1.1 or 1.2 s, or use the helpers that answer loads at once.
struct AdsFixture : GameFixture {
    void Configure(GameSetupOptions& o) override { ads_test::UseQuickAds(o.ads, 1); }
    void SetUp() override {
        GameFixture::SetUp();
        Open("Home");
    }
    IronSourceManager* Ads() { return IronSourceManager::Instance(); }
};

}  // namespace

TEST(AdPlacementCapsTest, NameSecondsPairsParseAndBadTextsSayWhy) {
    struct Case {
        const char* text;
        bool ok;
        size_t count;
    };
    // Empty text is valid here, unlike for the network settings: it means no placement caps. A
    // name without seconds, an empty name, a negative or non-numeric time and a trailing comma are
    // refused.
    const Case cases[] = {
        {"", true, 0},
        {"EndGame_Replay=90", true, 1},
        {"EndGame_Replay=90,AdBreak=120.5", true, 2},
        {"EndGame_Replay", false, 0},
        {"=90", false, 0},
        {"EndGame_Replay=-1", false, 0},
        {"EndGame_Replay=soon", false, 0},
        {"EndGame_Replay=90,", false, 0},
    };
    for (const Case& c : cases) {
        // The list starts with one entry so that both outcomes can be told apart. Success must
        // replace the list, since "EndGame_Replay=90" has to leave 1 entry and appending would
        // give 2; failure must keep the single old one.
        std::vector<AdCapping::Placement> caps = {{"kept", 1}};
        std::string error;
        EXPECT_EQ(ParseAdPlacementCaps(c.text, caps, error), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(caps.size(), c.count) << c.text;
        else {
            EXPECT_FALSE(error.empty()) << c.text;
            ASSERT_EQ(caps.size(), 1u) << "untouched on error: " << c.text;
        }
    }
}

TEST_F(AdsFixture, InterstitialWithNothingReadyContinuesBeforeItReturns) {
    ads_test::MakeAdsNeverReady();
    ASSERT_FALSE(AdsManager::IsInterstitialAvailable());
    int continued = 0;
    // No frame has been stepped since the fixture opened the home screen, and none is stepped
    // before the count is read, so the callback has to run inside this call. A caller can rely on
    // going on even when no ad exists.
    AdsManager::ShowInterstitial([&] { ++continued; }, AdPlacement::EndGame_Replay);
    EXPECT_EQ(continued, 1) << "synchronously, before ShowInterstitial returned";
    EXPECT_FALSE(ads_test::IsAdShowing());
    driver.Step(120);
    EXPECT_EQ(continued, 1) << "and only once";
}

TEST_F(AdsFixture, AdsLoadAfterTheDelayAndAnInterstitialContinuesWhenClosed) {
    EXPECT_FALSE(AdsManager::IsVideoRewardAvailable()) << "nothing before the delay";
    int available = 0;
    // Subscribed before the load has finished, so the count covers the one moment when the video
    // becomes available.
    Ads()->onRewardedVideoAvailable.Add([&] { ++available; });
    driver.StepSeconds(1.1f);
    EXPECT_TRUE(AdsManager::IsVideoRewardAvailable());
    EXPECT_TRUE(AdsManager::IsInterstitialAvailable());
    EXPECT_EQ(available, 1);

    int continued = 0;
    AdsManager::ShowInterstitial([&] { ++continued; }, AdPlacement::QuitConfirm_Confirm);
    ASSERT_TRUE(ads_test::IsAdShowing());
    EXPECT_EQ(Time::timeScale(), 0.f) << "the game waits under the ad";
    EXPECT_EQ(ads_test::Network()->closeButton(), nullptr) << "an interstitial's close comes after its countdown";
    EXPECT_EQ(continued, 0);
    {
        // The screen under the opaque ad is not drawn.
        RenderSystem& render = app.Get<RenderSystem>();
        // Draws a frame with the ad covering the screen and notes the vertex count, then clears
        // the flag and draws again. The second count must be over 100 higher, which shows that the
        // home screen had really been left out. The flag goes back on so the rest of the test runs
        // with the usual ad.
        driver.Step();
        const size_t shown = render.drawList().vertices().size();
        Canvas* adCanvas = app.scenes().Find("HouseAd")->GetComponent<Canvas>();
        adCanvas->coversScreen = false;
        driver.Step();
        EXPECT_LT(shown + 100, render.drawList().vertices().size()) << "home is drawn under the ad";
        adCanvas->coversScreen = true;
    }
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(Time::timeScale(), 1.f);
    EXPECT_EQ(Ads()->attribution().Count("af_inters_show"), 1u);
    EXPECT_EQ(Ads()->attribution().Count("af_inters_displayed "), 1u) << "the name keeps its trailing blank";
    // Has to be an ASSERT: back() on an empty record list would be undefined behaviour. The
    // impression must also be the latest record, and its parameters are checked by position, so
    // their order matters.
    ASSERT_EQ(Ads()->analytics().Count("ad_impression"), 1u);
    const auto& imp = Ads()->analytics().records().back();
    ASSERT_EQ(imp.params.size(), 6u);
    EXPECT_EQ(imp.params[0].first, "ad_platform");
    EXPECT_EQ(imp.params[4].second, "USD");
    EXPECT_FALSE(imp.params[5].second.empty()) << "a simulated revenue";
    EXPECT_FALSE(AdsManager::IsInterstitialAvailable()) << "the next one loads after the delay";
    driver.StepSeconds(1.1f);
    EXPECT_TRUE(AdsManager::IsInterstitialAvailable());
}

TEST_F(AdsFixture, RewardedVideoGrantsOnlyWhenWatchedToTheEnd) {
    ads_test::MakeVideosAlwaysReady();
    int granted = 0;
    // Stays empty to the end of the test: closing a video early gives no reward, but it is not
    // reported through the result callback either.
    std::vector<ShowAdsResult> results;
    AdsManager::ShowVideoReward([&] { ++granted; }, [&](ShowAdsResult r) { results.push_back(r); },
                                AdPlacement::RW_Revive);
    ASSERT_TRUE(ads_test::IsAdShowing());
    EXPECT_EQ(Ads()->RewardWhere(), "RW_Revive");
    ASSERT_TRUE(ads_test::CloseShowingAdEarly(driver));
    // Two more frames, because a grant may arrive after the close and is paid at the end of a
    // frame; checking straight away could miss a wrong one.
    driver.Step(2);
    EXPECT_EQ(granted, 0) << "closed early: nothing";

    ASSERT_TRUE(AdsManager::IsVideoRewardAvailable()) << "always ready: the next video is there";
    AdsManager::ShowVideoReward([&] { ++granted; }, nullptr, AdPlacement::RW_DailyVideoReward);
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    EXPECT_EQ(granted, 1) << "the close and the grant came in one frame; granted at its end";
    driver.Step(10);
    EXPECT_EQ(granted, 1) << "once";
    EXPECT_TRUE(results.empty());
    // Both counts include the video that was closed early, as they follow shows and not rewards.
    EXPECT_EQ(Ads()->attribution().Count("af_rewarded_show"), 2u);
    EXPECT_EQ(Ads()->attribution().Count("af_rewarded_displayed"), 2u);
}

TEST_F(AdsFixture, NoVideoShowsTheToastAndReportsNotAvailable) {
    ads_test::MakeVideosNeverReady();
    int granted = 0;
    std::vector<ShowAdsResult> results;
    AdsManager::ShowVideoReward([&] { ++granted; }, [&](ShowAdsResult r) { results.push_back(r); },
                                AdPlacement::RW_Revive);
    // Compares the whole list before any frame is stepped: exactly one result, delivered during
    // the call.
    EXPECT_EQ(results, std::vector<ShowAdsResult>{ShowAdsResult::AdsNotAvailable});
    EXPECT_FALSE(ads_test::IsAdShowing());
    // The toast is looked up only after a frame has run. The loop then goes through all children
    // of the toast parent and skips those without a ToastCell.
    driver.Step();
    Notify* notify = Notify::Instance();
    ASSERT_NE(notify, nullptr);
    bool toast = false;
    for (int i = 0; i < notify->toastCellParent->childCount(); ++i)
        if (auto* cell = notify->toastCellParent->GetChild(i)->gameObject().GetComponent<ToastCell>())
            toast |= cell->content() == "Video not ready";
    EXPECT_TRUE(toast);
    driver.StepSeconds(10);
    EXPECT_EQ(granted, 0);
    EXPECT_FALSE(AdsManager::IsVideoRewardAvailable()) << "never filled";
}

TEST_F(AdsFixture, TheWrapperAsksForInterstitialFallbackWhenTheVideoWentAway) {
    ads_test::MakeAdsAlwaysReady();
    // Empties both slots and then reloads only the interstitial, which gives the one state the
    // fallback needs: no video, but an interstitial ready.
    ads_test::Network()->DropLoadedAds();
    ads_test::Network()->LoadInterstitial();  // answered at once: ready
    ASSERT_FALSE(AdsManager::IsVideoRewardAvailable());
    ASSERT_TRUE(AdsManager::IsInterstitialAvailable());
    int granted = 0;
    // The last argument permits the interstitial fallback. Other tests pass false there.
    Ads()->ShowRewardedAds([&] { ++granted; }, nullptr, AdPlacement::RW_EarnCurrency, 1, true);
    ASSERT_TRUE(ads_test::IsAdShowing());
    // The assertion above guards this dereference, as there is a kind only while an ad is showing.
    EXPECT_EQ(*ads_test::Network()->showingKind(), HouseAdNetwork::AdKind::Interstitial);
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    EXPECT_EQ(granted, 1) << "the reward comes with the interstitial's close";
}

namespace {

// A network that raises what a test tells it to, when it is told.
class ScriptedNetwork : public IAdNetwork {
public:
    const char* MediationName() const override { return "scripted"; }
    void SetConsent(bool) override {}
    void Init(const std::string&) override {}
    void LoadRewardedVideo() override {}
    void LoadInterstitial() override {}
    // Both kinds report ready at all times, so a show request is not held back for want of a
    // loaded ad.
    bool IsRewardedVideoAvailable() const override { return true; }
    bool IsInterstitialReady() const override { return true; }
    // Showing raises only the opened event. Reward and close are left to the test, which can then
    // choose their order and their frame.
    void ShowRewardedVideo() override { events().rewardedVideoOpened.Raise(); }
    void ShowInterstitial(const std::string&) override { events().interstitialOpened.Raise(); }
    void LoadBanner() override {}
    void DisplayBanner() override {}
    void HideBanner() override {}
    void OnApplicationPause(bool) override {}
};

// Raises its events from inside a frame, in the order given.
class Raiser : public Behaviour {
public:
    std::function<void()> onUpdate;
    void Update() override {
        // The exchange empties the member before the function runs, so an action fires in one
        // frame only, and it could set a follow-up without overwriting itself.
        if (onUpdate) std::exchange(onUpdate, nullptr)();
    }
};

}  // namespace

TEST_F(AdsFixture, AGrantAndACloseInTheSameFrameGrantInEitherOrder) {
    ScriptedNetwork net;
    // The manager now works with a network that lives on this test's stack, so the house network
    // must be put back before the test ends.
    Ads()->SetNetwork(&net);
    Raiser* raiser = GameObject::Create("Raiser")->AddComponent<Raiser>();
    for (bool grantFirst : {true, false}) {
        int granted = 0;
        Ads()->ShowRewardedAds([&] { ++granted; }, nullptr, AdPlacement::RW_Revive, 1, false);
        EXPECT_TRUE(Ads()->IsShowingAds());
        // Both events are raised within one Update. With the close first, a manager that settled
        // the reward at the close would lose the grant; settling it at the end of the frame pays
        // in either order.
        raiser->onUpdate = [&] {
            if (grantFirst) net.events().rewardedVideoRewarded.Raise();
            net.events().rewardedVideoClosed.Raise();
            if (!grantFirst) net.events().rewardedVideoRewarded.Raise();
        };
        driver.Step();
        EXPECT_EQ(granted, 1) << (grantFirst ? "grant, then close" : "close, then grant");
        EXPECT_FALSE(Ads()->IsShowingAds());
        // Three more frames would reveal a second payment for the same video.
        driver.Step(3);
        EXPECT_EQ(granted, 1);
    }
    // A close without a grant in its frame gives nothing.
    int granted = 0;
    Ads()->ShowRewardedAds([&] { ++granted; }, nullptr, AdPlacement::RW_Revive, 1, false);
    raiser->onUpdate = [&] { net.events().rewardedVideoClosed.Raise(); };
    driver.Step(3);
    EXPECT_EQ(granted, 0);
    // Restores the house network while the scripted one still exists, so the manager is not left
    // with a pointer to a destroyed object.
    Ads()->SetNetwork(ads_test::Network());
}

TEST_F(AdsFixture, TheBannerShowsOnlyWhereTheGameWantsIt) {
    HouseAdNetwork* net = ads_test::Network();
    // Hidden while the banner is still loading, so the finished load has to respect a wish
    // expressed before it.
    AdsManager::HideBanner();
    driver.StepSeconds(1.2f);  // the banner loads after the delay
    EXPECT_FALSE(net->bannerVisible()) << "a late load does not bring it back";
    // No frames are stepped after either call: a loaded banner appears and disappears at once.
    AdsManager::ShowBanner();
    EXPECT_TRUE(net->bannerVisible());
    AdsManager::HideBanner();
    EXPECT_FALSE(net->bannerVisible());
}

TEST_F(AdsFixture, NoFillAndNetworkErrorsAreReportedAndVideosRetryByThemselves) {
    HouseAdNetwork* net = ads_test::Network();
    struct Case {
        float fill, fail;
        const char* error;
    };
    // The second case has full fill and still must fail, so a network error takes precedence over
    // the fill rate.
    for (const Case& c : {Case{0, 0, "no fill"}, Case{1, 1, "network error"}}) {
        net->DropLoadedAds();
        AdNetworkSettings s = net->settings();
        s.fillRate = c.fill;
        s.failureRate = c.fail;
        s.loadDelaySeconds = 0.5f;
        s.retrySeconds = 1;
        net->SetSettings(s);
        std::vector<std::string> errors;
        const auto sub = net->events().interstitialLoadFailed.Add([&](const std::string& e) { errors.push_back(e); });
        // Lets a request made earlier finish first. Its answer may land in the list too, which is
        // why only the last error is compared below.
        driver.StepSeconds(1.2f);  // a pending interstitial load answers
        net->LoadInterstitial();
        // With a 0.5 s load delay, 0.7 s is enough for the answer to this request.
        driver.StepSeconds(0.7f);
        // The handler writes to a list that belongs to this pass of the loop, so it must be
        // removed before the list is destroyed.
        net->events().interstitialLoadFailed.Remove(sub);
        ASSERT_FALSE(errors.empty()) << c.error;
        EXPECT_NE(errors.back().find(c.error), std::string::npos) << errors.back();
        EXPECT_FALSE(AdsManager::IsInterstitialAvailable());
        EXPECT_EQ(net->rewardedState(), HouseAdNetwork::SlotState::Loading) << "the video tries again by itself";
    }
    // Fill again: the video that kept retrying comes in without being asked.
    AdNetworkSettings s = net->settings();
    s.fillRate = 1;
    s.failureRate = 0;
    net->SetSettings(s);
    // No video load is requested here. Only the network's own retry can make one available within
    // these frames.
    EXPECT_TRUE(driver.StepUntil([] { return AdsManager::IsVideoRewardAvailable(); }, 180));
}

TEST_F(AdsFixture, AFlakyNetworkFillsSomeRequestsAndTheSameSeedGivesTheSameAnswers) {
    auto answers = [&](uint64_t seed) {
        HouseAdNetwork* net = ads_test::Network();
        AdNetworkSettings s;

        std::string error;
        // Without a delay each request is answered inside the load call, so the loop can read the
        // result straight away and needs no frames.
        EXPECT_TRUE(ParseAdNetworkSettings("flaky,delay=0,retry=0", s, error));
        s.seed = seed;
        net->AnswerPendingLoads();  // the fixture's slow first requests, before the dice are set
        net->DropLoadedAds();
        net->SetSettings(s);
        std::string out;
        for (int i = 0; i < 200; ++i) {
            // Clears the slot before every request, so each of the 200 characters stands for a new
            // answer and not for an ad still loaded.
            net->DropLoadedAds();
            net->LoadInterstitial();
            out += net->IsInterstitialReady() ? '1' : '0';
        }
        return out;
    };
    const std::string a = answers(5), b = answers(5), c = answers(6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // A request is filled with a chance of 0.75 * 0.5 = 0.375, which gives 75 of 200 with a
    // standard deviation of about 7. The limits 40 and 115 lie some five deviations away, so they
    // catch wrong odds and not an unlucky seed.
    const auto filled = std::count(a.begin(), a.end(), '1');
    EXPECT_GT(filled, 40) << "fill 0.5 after 25 % failures: about 75 of 200";
    EXPECT_LT(filled, 115);
}

TEST_F(AdsFixture, InPlayTheWholePlayAreaFitsAboveTheBannerAndTheBoosterRowRises) {
    ASSERT_TRUE(app.scenes().LoadScene("Play"));
    driver.Step();
    Camera* cam = Camera::main();
    RectTransform* booster = app.scenes().Find("Canvas/PlayColumn/BottomBar/BoosterHammer")->GetComponent<RectTransform>();
    GameObject* nextGo = app.scenes().Find("NextObjectContainer");
    ASSERT_NE(nextGo, nullptr);
    Transform* next = &nextGo->transform();
    AdsManager::HideBanner();
    driver.Step(2);
    // Measured with the banner hidden and after frames for the layout to settle. Everything below
    // is compared with these values.
    const Rect plain = cam->WorldViewRect();
    const float boosterY = booster->anchoredPosition().y;
    const Vec2 nextOnScreen = cam->WorldToScreenPoint(next->position().xy());
    ads_test::MakeAdsAlwaysReady();  // the banner loads
    AdsManager::ShowBanner();
    driver.Step(2);
    ASSERT_TRUE(ads_test::Network()->bannerVisible());
    const Rect inset = cam->WorldViewRect();
    // The top edge stays (nothing slides under the top HUD); what was the bottom edge
    // now sits on the banner's top edge.
    EXPECT_NEAR(inset.y + inset.height, plain.y + plain.height, 1e-3f);
    // The view grows downwards by the banner's share of the screen. With a banner a tenth of the
    // screen high, a view 9 units tall becomes 10: the extra unit divided by the new height is
    // 0.1, and the old 9 units fill the part above the banner.
    EXPECT_NEAR((plain.y - inset.y) / inset.height, HouseAdNetwork::kBannerHeight / Screen::height(), 1e-4f);
    EXPECT_NEAR(booster->anchoredPosition().y, boosterY + HouseAdNetwork::kBannerHeight, 1e-3f);
    // The camera now shows more of the world, so the preview must move in world space to stay at
    // the same screen point. That is why screen points are compared, to within half a pixel.
    const Vec2 nextNow = cam->WorldToScreenPoint(next->position().xy());
    EXPECT_NEAR(nextNow.x, nextOnScreen.x, 0.5f) << "the preview stays in its HUD box";
    EXPECT_NEAR(nextNow.y, nextOnScreen.y, 0.5f);
    AdsManager::HideBanner();
    driver.Step(2);
    // Compared exactly: hiding the banner has to bring back the former view, with no remainder
    // that could add up over repeated shows.
    EXPECT_EQ(cam->WorldViewRect(), plain);
    EXPECT_FLOAT_EQ(booster->anchoredPosition().y, boosterY);
}

namespace {

// Interstitials asked for now and then, always loaded: the network decides.
struct CappingFixture : AdsFixture {
    int continued = 0;
    void SetUp() override {
        AdsFixture::SetUp();
        ads_test::MakeAdsAlwaysReady();
        // Loads and answers one interstitial during setup, so a refusal in these tests comes from
        // the pacing and not from an empty slot.
        Ads()->network()->LoadInterstitial();
        ads_test::Network()->AnswerPendingLoads();
    }
    /// Asks for one as the game does; true when it showed (watched to its end).
    bool Ask(const char* placement) {
        EXPECT_TRUE(AdsManager::IsInterstitialAvailable()) << "loaded: only the cap can refuse it";
        const int before = continued;
        AdsManager::ShowInterstitial([&] { ++continued; }, placement);
        if (!ads_test::IsAdShowing()) {
            EXPECT_EQ(continued, before + 1) << "a capped one continues at once";
            return false;
        }
        EXPECT_EQ(continued, before);
        EXPECT_TRUE(ads_test::WatchShowingAdToEnd(driver));
        EXPECT_EQ(continued, before + 1);
        return true;
    }
};

struct FreshPlayerAds : CappingFixture {
    void SetUp() override {
        // Set before the base setup runs, since that is where the game starts. Without this flag
        // the first interstitial may show at once, as the first row of the pacing test expects.
        freshAdsPlayer = true;
        CappingFixture::SetUp();
    }
};

}  // namespace

// The caps in all and per placement, as the remote configuration sets them: each row
// waits, asks for one and says whether it shows.
TEST_F(CappingFixture, TheNetworkCapsInterstitialsInAllAndPerPlacement) {
    ASSERT_TRUE(app.Get<analytics::TesselConfig>().SetValue("interCapPlacements", "EndGame_Replay=150"));
    struct Row {
        float waitSeconds;
        const char* placement;
        bool shows;
    };
    // Counted from the first close, the requests come at 0, 5, 35 and 61 s, so the refused ones do
    // not restart the 60 s wait. The replay requests then fall at about 122, 142 and 152 s: the
    // first two are past the 60 s gap but inside the placement's 150 s, and the last is past both.
    const Row rows[] = {
        {0, AdPlacement::EndGame_Replay, true},
        {5, AdPlacement::RestartConfirm_Cancel, false},  // 60 s between any two
        {30, AdPlacement::QuitConfirm_Confirm, false},
        {26, AdPlacement::QuitConfirm_Confirm, true},  // 61 s after the first closed
        {61, AdPlacement::EndGame_Replay, false},      // 150 s between two replays
        {20, AdPlacement::EndGame_Replay, false},
        {10, AdPlacement::EndGame_Replay, true},
    };
    int shown = 0, capped = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "after " << row.waitSeconds << " s, " << row.placement);
        driver.StepSeconds(row.waitSeconds);
        // Stops at the first wrong row, because every later row counts its time from the ads shown
        // before it.
        ASSERT_EQ(Ask(row.placement), row.shows);
        row.shows ? ++shown : ++capped;
    }
    EXPECT_EQ(ads_test::Network()->counters().interstitials, shown);
    EXPECT_EQ(ads_test::Network()->counters().interstitialsCapped, capped);
    EXPECT_EQ(ads_test::Network()->counters().backToBack, 0);
    EXPECT_EQ(Ads()->adsShown(), shown) << "a capped one is no show";
    EXPECT_EQ(Ads()->analytics().Count("ad_impression"), static_cast<size_t>(shown));

    // The remote configuration changes the pacing for the next request.
    ASSERT_TRUE(app.Get<analytics::TesselConfig>().SetValue("interCapGapSeconds", "10"));
    ASSERT_TRUE(app.Get<analytics::TesselConfig>().SetValue("interCapAfterAnyAdSeconds", "10"));
    // Refused after 5 s and shown after 5 + 6 = 11 s, past the new 10 s limits. The changed values
    // count for ads that have already been shown, without a restart.
    driver.StepSeconds(5);
    EXPECT_FALSE(Ask(AdPlacement::QuitConfirm_Cancel));
    driver.StepSeconds(6);
    EXPECT_TRUE(Ask(AdPlacement::QuitConfirm_Cancel));
}

// None in a player's first two minutes in the app, counted across launches and not
// while the app is paused; the count is kept in the saves.
TEST_F(FreshPlayerAds, NoInterstitialInThePlayersFirstTwoMinutes) {
    driver.StepSeconds(30);
    EXPECT_FALSE(Ask(AdPlacement::EndGame_Replay));
    // 30 s in the app plus 120 s paused would make 150 s and pass the two minutes if the pause
    // counted. The request after it must therefore still be refused.
    app.SetPaused(true);
    driver.StepSeconds(120);
    app.SetPaused(false);
    EXPECT_FALSE(Ask(AdPlacement::QuitConfirm_Confirm)) << "paused time is no time in the app";
    EXPECT_LT(ads_test::Network()->secondsInApp(), 40);
    driver.StepSeconds(60);
    EXPECT_FALSE(Ask(AdPlacement::QuitConfirm_Confirm));
    // Reads the stored value directly, after 30 + 60 = 90 s of unpaused time. The upper limit
    // leaves some room for frames run outside these steps.
    const int kept = Prefs::GetInt(HouseAdNetwork::kSecondsInAppKey);
    EXPECT_GE(kept, 90);
    EXPECT_LE(kept, 95);
    // Brings the total to at least 121 s, just past the limit of 120.
    driver.StepSeconds(31);
    EXPECT_TRUE(Ask(AdPlacement::QuitConfirm_Confirm)) << "past two minutes";
    EXPECT_EQ(ads_test::Network()->counters().interstitials, 1);
}

// A reward paid through the interstitial fallback is never paid when the network caps
// that interstitial: the caller hears that no ad was available.
TEST_F(FreshPlayerAds, ACappedFallbackPaysNothingAndReportsNotAvailable) {
    ads_test::Network()->DropLoadedAds();
    ads_test::Network()->LoadInterstitial();  // answered at once: ready, the video not yet
    ASSERT_FALSE(AdsManager::IsVideoRewardAvailable());
    ASSERT_TRUE(AdsManager::IsInterstitialAvailable());
    int granted = 0;
    std::vector<ShowAdsResult> results;
    // A capped interstitial normally runs its continue callback at once, as Ask checks. The
    // fallback must not treat that as a watched ad, or the player would be paid for nothing.
    Ads()->ShowRewardedAds([&] { ++granted; }, [&](ShowAdsResult r) { results.push_back(r); },
                           AdPlacement::RW_EarnCurrency, 1, true);
    EXPECT_FALSE(ads_test::IsAdShowing());
    // Ten frames give a late grant time to appear, and the list below also shows that the failure
    // was reported just once.
    driver.Step(10);
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(results, std::vector<ShowAdsResult>{ShowAdsResult::AdsNotAvailable});
}

// Values out of range from the remote configuration fall back to the defaults, said once.
TEST_F(CappingFixture, BadCapValuesFallBackToTheDefaults) {
    std::vector<std::string> warnings;
    // The sink writes to a local list, so it is taken off again before the test returns.
    Log::SetSink([&](LogLevel level, const std::string& line) {
        if (level == LogLevel::Warning) warnings.push_back(line);
    });
    // SetValue accepts both bad values; they are rejected where the pacing uses them. The second
    // is a placement without seconds, the same form the parser test refuses.
    ASSERT_TRUE(app.Get<analytics::TesselConfig>().SetValue("interCapGapSeconds", "-5"));
    ASSERT_TRUE(app.Get<analytics::TesselConfig>().SetValue("interCapPlacements", "EndGame_Replay"));
    EXPECT_TRUE(Ask(AdPlacement::EndGame_Replay));
    driver.StepSeconds(30);
    EXPECT_FALSE(Ask(AdPlacement::EndGame_Replay)) << "the default 60 s holds";
    Log::SetSink({});
    // The bad settings stay in place for two requests, yet each may produce only one warning, so
    // that a wrong remote value does not fill the log.
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) { return w.find("interCapGapSeconds") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) { return w.find("EndGame_Replay") != std::string::npos; }),
              1);
}

// No interstitial right after a rewarded video: the two would run back to back.
TEST_F(CappingFixture, NoInterstitialRightAfterAnotherFullScreenAd) {
    int granted = 0;
    // The interstitial from setup stays loaded while the video runs, so only the pacing can refuse
    // it afterwards.
    AdsManager::ShowVideoReward([&] { ++granted; }, nullptr, AdPlacement::RW_EndGame_BonusReward);
    ASSERT_TRUE(ads_test::WatchShowingAdToEnd(driver));
    ASSERT_EQ(granted, 1);
    EXPECT_FALSE(Ask(AdPlacement::EndGame_Replay));
    // Refused at 29 s and shown at 31 s after the video, which places the default wait after
    // another full-screen ad at about 30 s.
    driver.StepSeconds(29);
    EXPECT_FALSE(Ask(AdPlacement::EndGame_Replay));
    driver.StepSeconds(2);
    EXPECT_TRUE(Ask(AdPlacement::EndGame_Replay));
    EXPECT_EQ(ads_test::Network()->counters().backToBack, 0);
}

// The house-ad screenshot shows its ad on a fresh player's saves too.
TEST_F(FreshPlayerAds, TheShowcaseShowsTheInterstitialWhateverTheCaps) {
    // An ordinary request from this player would be refused for the first two minutes, so the
    // showcase must get its ad past the caps.
    ASSERT_TRUE(OpenShowcase("house-ad"));
    // Compared without dereferencing, so that no ad showing is reported as a plain failure.
    EXPECT_EQ(ads_test::Network()->showingKind(), HouseAdNetwork::AdKind::Interstitial);
}
