#include <gtest/gtest.h>

#include "game/core/app_options.h"

TEST(AppOptions, ParsesTheDocumentedSwitches) {
    auto r = ParseAppOptions({"--headless", "--scene", "Play", "--frames", "120", "--fixed-dt", "0.0166667",
                              "--seed", "7", "--window", "720x1280", "--stats", "--autoplay", "--data-dir", "/tmp/d"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.headless);
    EXPECT_EQ(r.options.scene, "Play");
    EXPECT_EQ(r.options.frames, 120);
    EXPECT_NEAR(r.options.fixedDt, 1.0 / 60, 1e-6);
    EXPECT_EQ(*r.options.seed, 7u);
    EXPECT_EQ(r.options.windowWidth, 720);
    EXPECT_EQ(r.options.windowHeight, 1280);
    EXPECT_EQ(r.options.dataDir, "/tmp/d");
    EXPECT_EQ(ParseAppOptions({"--server", "https://boards.example:8443"}).options.server, "https://boards.example:8443");
    EXPECT_EQ(ParseAppOptions({"--server", "embedded"}).options.server, "embedded");
}

TEST(AppOptions, RejectsBadValuesWithAClearMessage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frames"}, {"--frames", "-3"}, {"--frames", "ten"}, {"--fixed-dt", "0"}, {"--fixed-dt", "nan"},
        {"--window", "540"}, {"--window", "10x10"}, {"--seed", "x"}, {"--bogus"}, {"--server"}, {"--server", "ftp://x"},
        {"--ads"}, {"--ads", "fill=2"},
        {"--popup"}, {"--popup", "shop"}};
    for (const auto& args : bad) EXPECT_NE(ParseAppOptions(args).error, "") << args[0];
}

TEST(AppOptions, AdsTakesTheNetworkSettingsAndHelpNamesThem) {
    auto r = ParseAppOptions({"--ads", "delay=2,fill=0.9,fail=0.1"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.adsGiven);
    EXPECT_FLOAT_EQ(r.options.ads.loadDelaySeconds, 2);
    EXPECT_FLOAT_EQ(r.options.ads.fillRate, 0.9f);
    EXPECT_FLOAT_EQ(r.options.ads.failureRate, 0.1f);
    EXPECT_NE(std::string(AppUsage()).find("--ads"), std::string::npos);
}

TEST(AppOptions, PopupTakesTheNamesOfThePlayScenesPopups) {
    for (const char* name : {"revive", "end", "pause", "quit", "restart", "newfruit"}) {
        auto r = ParseAppOptions({"--popup", name});
        EXPECT_EQ(r.error, "") << name;
        EXPECT_EQ(r.options.popup, name);
    }
    EXPECT_NE(std::string(AppUsage()).find("--popup"), std::string::npos);
}

TEST(FrameStats, PercentilesOfKnownSamples) {
    FrameStats s;
    for (int i = 1; i <= 100; ++i) s.Add(i);
    EXPECT_EQ(s.Median(), 50);
    EXPECT_EQ(s.Percentile(0.99), 99);
    EXPECT_EQ(s.Max(), 100);
}
