/*
 * Checks how command-line words become the app's options, and how a run's frame times are boiled
 * down to a few figures. The option tests pass a list of words to ParseAppOptions and expect
 * either an empty error with the options filled in, or a message. The FrameStats tests feed Add
 * with samples whose order is known beforehand and compare the percentiles, the maximum, the count
 * over a refresh and the list of slowest frames. Each test builds its own objects, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "game/core/app_options.h"

TEST(AppOptions, ParsesTheDocumentedSwitches) {
    auto r = ParseAppOptions({"--headless", "--scene", "Play", "--frames", "120", "--fixed-dt", "0.0166667",
                              "--seed", "7", "--window", "720x1280", "--stats", "--autoplay", "--data-dir", "/tmp/d",
                              "--check-drawing"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.headless);
    EXPECT_TRUE(r.options.checkDrawing);
    EXPECT_FALSE(ParseAppOptions({"--headless"}).options.checkDrawing);
    EXPECT_EQ(r.options.scene, "Play");
    EXPECT_EQ(r.options.frames, 120);
    // The seven decimals given are about 3e-8 away from 1/60, well inside the tolerance.
    EXPECT_NEAR(r.options.fixedDt, 1.0 / 60, 1e-6);
    EXPECT_EQ(*r.options.seed, 7u);
    EXPECT_EQ(r.options.windowWidth, 720);
    EXPECT_EQ(r.options.windowHeight, 1280);
    EXPECT_EQ(r.options.dataDir, "/tmp/d");
    EXPECT_EQ(ParseAppOptions({"--server", "https://boards.example:8443"}).options.server, "https://boards.example:8443");
    EXPECT_EQ(ParseAppOptions({"--server", "embedded"}).options.server, "embedded");
}

TEST(AppOptions, RejectsBadValuesWithAClearMessage) {
    // The cases mix values that are missing, malformed and out of range: "540" has no height, and
    // "fill=2" is a rate above 1.
    const std::vector<std::vector<std::string>> bad = {
        {"--frames"}, {"--frames", "-3"}, {"--frames", "ten"}, {"--fixed-dt", "0"}, {"--fixed-dt", "nan"},
        {"--window", "540"}, {"--window", "10x10"}, {"--seed", "x"}, {"--bogus"}, {"--ads"}, {"--ads", "fill=2"},
        {"--popup"}, {"--popup", "shop"}, {"--server"}, {"--server", "ftp://x"}, {"--renderer"},
        {"--renderer", "vulkan"}};
    for (const auto& args : bad) EXPECT_NE(ParseAppOptions(args).error, "") << args[0];
}

TEST(AppOptions, AdsTakesTheNetworkSettingsAndHelpNamesThem) {
    auto r = ParseAppOptions({"--ads", "delay=2,fill=0.9,fail=0.1"});
    ASSERT_EQ(r.error, "");
    // adsGiven tells a --ads on the command line apart from settings left at their defaults.
    EXPECT_TRUE(r.options.adsGiven);
    EXPECT_FLOAT_EQ(r.options.ads.loadDelaySeconds, 2);
    EXPECT_FLOAT_EQ(r.options.ads.fillRate, 0.9f);
    EXPECT_FLOAT_EQ(r.options.ads.failureRate, 0.1f);
    EXPECT_NE(AppUsage({}).find("--ads"), std::string::npos);
}

TEST(AppOptions, PopupTakesTheNamesOfThePlayScenesPopups) {
    for (const char* name : {"revive", "end", "pause", "quit", "restart", "newfruit", "booster", "adbreak", "bigmerge"}) {
        auto r = ParseAppOptions({"--popup", name});
        EXPECT_EQ(r.error, "") << name;
        EXPECT_EQ(r.options.popup, name);
    }
    EXPECT_NE(AppUsage({}).find("--popup"), std::string::npos);
}

TEST(FrameStats, PercentilesOfKnownSamples) {
    FrameStats s;
    // Each value from 1 to 100 comes once, so the exact percentile equals its rank: 50 for the
    // median, with 0.25 allowed either way.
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
    // Checked at compile time. Under 16 KB there is no room to keep the samples: a million doubles
    // would take 8 MB.
    static_assert(sizeof(FrameStats) < 16 * 1024, "the figures never grow with the run");
    FrameStats s;
    EXPECT_EQ(s.Median(), 0) << "no frames yet";
    // A skewed run: a million quick frames and a few hitches, far beyond the buckets too.
    for (int i = 0; i < 1000000; ++i) s.Add(16.0 + (i % 7) * 0.01);
    for (double hitch : {250.0, 1e7, -1.0, std::nan("")}) s.Add(hitch);
    // The negative and the NaN sample count as frames too: 1000000 + 4.
    EXPECT_EQ(s.frames(), 1000004);
    // The quick frames cycle through seven values from 16.00 to 16.06, whose middle one is 16.03.
    // Four odd samples in a million do not shift it.
    EXPECT_NEAR(s.Median(), 16.03, 16.03 * 0.01);
    EXPECT_EQ(s.Max(), 1e7);
    EXPECT_LE(s.Percentile(1.0), s.Max());
}

TEST(FrameStats, CountsFramesOverARefreshAndKeepsTheSlowestWithWhereTheyRan) {
    FrameStats s;
    // Quick frames around a few hitches; the hitches' order and sizes are mixed up.
    const struct {
        int64_t at;
        double ms;
        const char* where;
    } hitches[] = {{5, 30, "Loading"}, {40, 250, "Home"}, {41, 16.7, "Home"}, {900, 18, "PlayScene"},
                   {950, 16.6, "PlayScene"}, {1200, 99, "a scene name far longer than what is kept"}};
    size_t next = 0;
    // Only the next hitch is compared with i, so the table has to stay sorted by its frame index.
    for (int64_t i = 0; i < 2000; ++i) {
        if (next < std::size(hitches) && hitches[next].at == i) {
            s.Add(hitches[next].ms, hitches[next].where);
            ++next;
        } else s.Add(5.0 + static_cast<double>(i % 13) * 0.1, i % 2 ? "PlayScene" : nullptr);
    }
    // A refresh at 60 Hz lasts 1000 / 60 = 16.67 ms. Of the six hitches only the one of 16.6 ms is
    // shorter.
    EXPECT_EQ(s.overRefresh(), 5) << "16.6 ms fits a 60 Hz refresh; 16.7 does not";
    const auto slowest = s.SlowestFrames();
    ASSERT_EQ(slowest.size(), static_cast<size_t>(FrameStats::Slowest));
    EXPECT_EQ(slowest[0].index, 40);
    EXPECT_EQ(slowest[0].ms, 250);
    EXPECT_STREQ(slowest[0].where.data(), "Home");
    EXPECT_EQ(slowest[1].index, 1200);
    // A longer name is cut to 23 characters, here "a scene name far longer".
    EXPECT_EQ(std::string(slowest[1].where.data()), std::string("a scene name far longer than what is kept").substr(0, 23));
    EXPECT_EQ(slowest[2].index, 5);
    EXPECT_EQ(slowest[3].index, 900);
    EXPECT_EQ(slowest[4].index, 41);
    EXPECT_EQ(slowest[5].index, 950);
    for (size_t i = 1; i < slowest.size(); ++i) EXPECT_GE(slowest[i - 1].ms, slowest[i].ms);
    // Quick frames take 5.0 to 6.2 ms, as i % 13 is at most 12. The places left after the six
    // hitches go to those of 6.2.
    EXPECT_DOUBLE_EQ(slowest.back().ms, 6.2) << "the rest are the slowest of the quick frames";
    EXPECT_TRUE(FrameStats().SlowestFrames().empty());
}

TEST(FrameStats, ResidentSizeIsReadFromTheSystem) {
    const double mb = ResidentMegabytes();
    // The bounds are wide because the size depends on the machine. They mainly catch a wrong unit:
    // a process of 50 MB given in kilobytes would read 51200.
    EXPECT_GT(mb, 1.0);
    EXPECT_LT(mb, 4096.0);
}

TEST(AppOptions, RendererDefaultsToAutoAndTakesEachChoice) {
    EXPECT_EQ(ParseAppOptions({}).options.renderer, "auto");
    for (const char* choice : {"auto", "gpu", "software"}) {
        auto r = ParseAppOptions({"--renderer", choice});
        ASSERT_EQ(r.error, "") << choice;
        EXPECT_EQ(r.options.renderer, choice);
    }
}
