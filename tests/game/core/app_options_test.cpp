#include <gtest/gtest.h>

#include <cmath>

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
        {"--ads"}, {"--ads", "fill=2"}};
    for (const auto& args : bad) EXPECT_NE(ParseAppOptions(args).error, "") << args[0];
}

TEST(AppOptions, AdsTakesTheNetworkSettingsAndHelpNamesThem) {
    auto r = ParseAppOptions({"--ads", "delay=2,fill=0.9,fail=0.1"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.adsGiven);
    EXPECT_FLOAT_EQ(r.options.ads.loadDelaySeconds, 2);
    EXPECT_FLOAT_EQ(r.options.ads.fillRate, 0.9f);
    EXPECT_FLOAT_EQ(r.options.ads.failureRate, 0.1f);
    EXPECT_NE(AppUsage({"Play"}).find("--ads"), std::string::npos);
}

TEST(FrameStats, PercentilesOfKnownSamples) {
    FrameStats s;
    for (int i = 1; i <= 100; ++i) s.Add(i);
    EXPECT_EQ(s.frames(), 100);
    // Buckets are 1% wide: a percentile is within half of that of the exact one.
    EXPECT_NEAR(s.Median(), 50, 50 * 0.005);
    EXPECT_NEAR(s.Percentile(0.99), 99, 99 * 0.005);
    EXPECT_EQ(s.Max(), 100);
    EXPECT_EQ(s.Percentile(0), s.Percentile(0.01)) << "the smallest rank is the first sample";
    EXPECT_NEAR(s.Percentile(0), 1, 0.005);
}

TEST(FrameStats, KeepsFixedSpaceAndCopesWithOddSamples) {
    static_assert(sizeof(FrameStats) < 16 * 1024, "the figures never grow with the run");
    FrameStats s;
    EXPECT_EQ(s.Median(), 0) << "no frames yet";
    // A skewed run: a million quick frames and a few hitches, far beyond the buckets too.
    for (int i = 0; i < 1000000; ++i) s.Add(16.0 + (i % 7) * 0.01);
    for (double hitch : {250.0, 1e7, -1.0, std::nan("")}) s.Add(hitch);
    EXPECT_EQ(s.frames(), 1000004);
    EXPECT_NEAR(s.Median(), 16.03, 16.03 * 0.01);
    EXPECT_EQ(s.Max(), 1e7);
    EXPECT_LE(s.Percentile(1.0), s.Max());
}

TEST(FrameStats, ResidentSizeIsReadFromTheSystem) {
    const double mb = ResidentMegabytes();
    EXPECT_GT(mb, 1.0);
    EXPECT_LT(mb, 4096.0);
}
