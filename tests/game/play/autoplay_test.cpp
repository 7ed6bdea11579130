// The bot plays the whole app from the start-up scene: home, games, popups, ads.
#include "tests/support/game_fixture.h"

#include "game/gameplay/autoplay_bot.h"

namespace {

struct AutoplayFixture : GameFixture {
    void Configure(GameSetupOptions& options) override {
        options.autoplay = true;
        options.ads.autoClose = true;
        options.ads.rewardedSeconds = 4;
        options.ads.interstitialSeconds = 2;
    }
};

}  // namespace

TEST_F(AutoplayFixture, TheBotGetsFromTheStartThroughAWholeGameToItsEndPopupAndPlaysOn) {
    engine::Random::InitState(7);
    AutoplayStats::Get() = {};
    Open("Loading");
    driver.Step(20000);
    const AutoplayStats& stats = AutoplayStats::Get();
    EXPECT_GE(stats.reviveOffers, 1);
    EXPECT_GE(stats.endPopups, 1);
    EXPECT_EQ(stats.games, stats.endPopups);
    EXPECT_GT(stats.merges, 50);
    EXPECT_GT(stats.newFruitPopups, 0);
    EXPECT_GT(stats.currentMoves + stats.finishedMoves, stats.finishedMoves) << "it replayed and plays on";
}
