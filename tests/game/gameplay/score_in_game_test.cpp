/*
 * Follows a floating score from its pool through its animation and back. Spawn places the score,
 * Setup gives it the amount and an action to run when the sequence ends, and that action is where
 * a caller hands it back with DeSpawn. The tests step the frame driver to fixed moments and check
 * alpha, scale and height there, then check reuse and an early return.
 */
#include "game/gameplay/score_in_game.h"

#include "game/gameplay/play_presentation.h"
#include "presentation_fixture.h"

using namespace engine;

TEST_F(PresentationFixture, FloatingScoreRisesFadesAndReturnsToItsPoolAtTheEnd) {
    ScorePooler* pool = CreateScorePool(nullptr, false);
    ScoreInGame* score = pool->Spawn({2, -3, 0}, 1);
    ASSERT_TRUE(score);
    int returned = 0;
    // The action captures locals by reference, so it must run or be dropped before the test body
    // ends.
    score->Setup(18, [&] {
        ++returned;
        pool->DeSpawn(score);
    });
    RichText* text = score->textTmp.Get();
    EXPECT_EQ(text->text(), "+18");
    EXPECT_EQ(text->color.a, 0.f);
    EXPECT_FLOAT_EQ(text->transform().localScale().x, 0.5f);
    const float y0 = text->transform().position().y;
    EXPECT_NEAR(y0, -3.f, 1e-4f) << "at the fruit";

    driver.StepSeconds(0.4f);
    EXPECT_EQ(text->color.a, 1.f);
    EXPECT_NEAR(text->transform().localScale().x, 1.5f, 1e-4f);
    EXPECT_GT(text->transform().position().y, y0) << "rising";
    EXPECT_EQ(returned, 0);
    // 0.7 s in, the sequence is still running; the next 0.1 s takes it past its end.
    driver.StepSeconds(0.3f);
    EXPECT_EQ(returned, 0);
    driver.StepSeconds(0.1f);
    EXPECT_EQ(returned, 1) << "once its sequence ends";
    EXPECT_NEAR(text->transform().position().y, y0 + 0.25f, 1e-4f) << "25 canvas units up";
    EXPECT_FALSE(score->gameObject().activeSelf());
    EXPECT_EQ(pool->usingCount(), 0u);
    // A further second shows that the action runs once and does not repeat.
    driver.StepSeconds(1);
    EXPECT_EQ(returned, 1);

    // Reused: it starts again at its new spot, not where the last rise ended.
    ScoreInGame* again = nullptr;
    // The pool may hand out other idle scores first, so this spawns until the same one comes
    // round. The count is taken once, before spawning changes it.
    for (size_t i = 0, n = pool->idleCount(); i < n && again != score; ++i) again = pool->Spawn({0, 1, 0}, 1);
    ASSERT_EQ(again, score);
    EXPECT_NEAR(text->transform().position().y, 1.f, 1e-4f);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PresentationFixture, ComboScoreWaitsItsDelayAndAnEarlyReturnStopsTheSequence) {
    ScorePooler* pool = CreateScorePool(nullptr, true);
    ScoreInGame* score = pool->Spawn({0, 0, 0}, 1);
    int returned = 0;
    // This action only counts and does not return the score, which leaves DeSpawn to the test.
    score->Setup(3, [&] { ++returned; });
    driver.StepSeconds(0.1f);
    EXPECT_EQ(score->textTmp->color.a, 0.f) << "still waiting";
    driver.StepSeconds(0.2f);
    EXPECT_GT(score->textTmp->color.a, 0.f);
    pool->DeSpawn(score);
    EXPECT_FALSE(score->isAnimating()) << "put away: its sequence is gone";
    driver.StepSeconds(1);
    EXPECT_EQ(returned, 0) << "a killed sequence never runs the action";
}
