// The bot plays the whole app from the start-up scene: home, games, popups, ads.
#include "tests/support/game_fixture.h"

#include "game/gameplay/autoplay_bot.h"

namespace {

struct AutoplayFixture : GameFixture {
    // The ads close by themselves after a few seconds, so the bot cannot get stuck behind one.
    void Configure(GameSetupOptions& options) override {
        options.autoplay = true;
        options.ads.autoClose = true;
        options.ads.rewardedSeconds = 4;
        options.ads.interstitialSeconds = 2;
    }
};

}  // namespace

TEST_F(AutoplayFixture, TheBotGetsFromTheStartThroughAWholeGameToItsEndPopupAndPlaysOn) {
    // A fixed seed makes the bot play the same game on every run, so the thresholds below do not
    // depend on luck.
    engine::Random::InitState(7);
    // The counters are shared by the whole process, so an earlier test's games would count here.
    // The reference taken below reads them live.
    AutoplayStats::Get() = {};
    Open("Loading");
    const AutoplayStats& stats = AutoplayStats::Get();
    ASSERT_TRUE(driver.StepUntil([&] { return stats.endPopups >= 1; }, 30000)) << "a whole game";
    EXPECT_GE(stats.reviveOffers, 1);
    EXPECT_EQ(stats.games, stats.endPopups);
    EXPECT_GT(stats.merges, 50);
    EXPECT_GT(stats.newFruitPopups, 0);
    // Taken after the end popup, so only a game begun since then ends the wait.
    const int64_t started = stats.gamesStarted;
    EXPECT_TRUE(driver.StepUntil([&] { return stats.gamesStarted > started; }, 1200)) << "then a replay";
}
