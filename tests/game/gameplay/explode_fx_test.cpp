/*
 * Tests the pooled explosion effect: how long it stays in use, what it does while time is stopped,
 * and how its scale reaches its particles. Spawn() moves an effect from the idle to the using
 * count; it goes back by itself when its life runs out, or earlier through DeSpawn(). Since
 * objects are reused, life, time mode and size must not carry over from one use to the next.
 */
#include "game/gameplay/explode_fx.h"

#include "engine/render/particle_system.h"
#include "game/data/game_config.h"
#include "game/gameplay/play_presentation.h"
#include "presentation_fixture.h"

using namespace engine;

namespace {

int LiveParticles(ExplodeFx* fx) {
    std::vector<ParticleSystem*> systems;
    // The true argument takes in inactive children too, so the sum covers the whole effect.
    fx->gameObject().GetComponentsInChildren<ParticleSystem>(systems, true);
    int n = 0;
    for (ParticleSystem* ps : systems) n += ps->particleCount();
    return n;
}

}  // namespace

TEST_F(PresentationFixture, ExplodeFxReturnsToItsPoolAfterItsLife) {
    ExplodeFxPool* pool = CreateExplodeFxPool(nullptr);
    const size_t idle = pool->idleCount();
    ASSERT_GT(idle, 0u);
    ExplodeFx* fx = pool->Spawn({1, 2, 0}, GameConfig::GetExplodeFxScaleByLevel(5));
    ASSERT_TRUE(fx);
    EXPECT_TRUE(fx->gameObject().activeInHierarchy());
    EXPECT_FLOAT_EQ(fx->transform().position().x, 1);
    driver.Step(2);
    EXPECT_GT(LiveParticles(fx), 10) << "a burst of droplets and sparkles";
    // Brackets the life: still in use after two frames and 0.3 s, back in the pool after another
    // 0.15 s.
    driver.StepSeconds(0.3f);
    EXPECT_EQ(pool->usingCount(), 1u);
    driver.StepSeconds(0.15f);
    EXPECT_EQ(pool->usingCount(), 0u);
    EXPECT_EQ(pool->idleCount(), idle);
    EXPECT_FALSE(fx->gameObject().activeSelf());
    bool reused = false;
    // The || stops spawning once fx turns up. The using count can then equal idle only if fx came
    // out last, behind the effects that had been waiting longer.
    for (size_t i = 0; i < idle; ++i) reused = reused || pool->Spawn() == fx;
    EXPECT_TRUE(reused);
    EXPECT_NEAR(fx->lifeTimeLeft(), ExplodeFx::LifeTime, 1e-6f);
    EXPECT_EQ(pool->usingCount(), idle) << "no copy made while idle ones wait";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PresentationFixture, UnscaledExplodeFxPlaysWhileTimeStandsAndLeavesOnlyAfterItResumes) {
    ExplodeFxPool* pool = CreateExplodeFxPool(nullptr);
    Time::SetTimeScale(0);
    ExplodeFx* fx = pool->Spawn({0, 0, 0}, 4);
    // Moves only the particles to unscaled time. The effect's own life stays on scaled time, so
    // with a time scale of 0 it cannot expire.
    fx->SetUnscaleTime();
    driver.Step(3);
    const int burst = LiveParticles(fx);
    EXPECT_GT(burst, 10) << "every system below emits with time stopped";
    driver.StepSeconds(2);
    EXPECT_EQ(pool->usingCount(), 1u) << "its life does not run down while time stands";
    EXPECT_EQ(LiveParticles(fx), 0) << "but its particles did live out their lives";

    Time::SetTimeScale(1);
    // The life starts to run down only now, so it ends between 0.35 s and 0.45 s after time
    // resumes, however long the pause was.
    driver.StepSeconds(0.35f);
    EXPECT_EQ(pool->usingCount(), 1u);
    driver.StepSeconds(0.1f);
    EXPECT_EQ(pool->usingCount(), 0u);
    EXPECT_FALSE(fx->isUnscaled());
    std::vector<ParticleSystem*> systems;
    fx->gameObject().GetComponentsInChildren<ParticleSystem>(systems, true);
    // The return to the pool must undo SetUnscaleTime() on each system, or the next user of this
    // effect would ignore a pause.
    for (ParticleSystem* ps : systems) EXPECT_FALSE(ps->useUnscaledTime()) << "back on scaled time";
}

TEST_F(PresentationFixture, ExplodeFxGrowsWithItsScale) {
    ExplodeFxPool* pool = CreateExplodeFxPool(nullptr);
    ExplodeFx* small = pool->Spawn({-3, 0, 0}, 2);
    ExplodeFx* big = pool->Spawn({3, 0, 0}, 11);
    ASSERT_NE(small, big);
    driver.Step(2);
    auto extent = [](ExplodeFx* fx) {
        // Speeds follow the scale, so the spray reaches further from its centre.
        std::vector<ParticleSystem*> systems;
        fx->gameObject().GetComponentsInChildren<ParticleSystem>(systems, true);
        float top = 0;
        for (ParticleSystem* ps : systems) top = std::max(top, ps->startSpeed.max);
        return top;
    };
    // The ratio of the speeds must equal the ratio of the scales, 11 / 2 = 5.5, which holds only
    // if speed is proportional to scale with no fixed part.
    EXPECT_NEAR(extent(big) / extent(small), 11.f / 2.f, 1e-3f);
    pool->DeSpawn(big);
    // The scale has to apply to the original speeds, not to those left by the last use: 11
    // followed by 2 would otherwise end at 22 times the original.
    ExplodeFx* again = pool->Spawn({0, 0, 0}, 2);
    driver.Step();
    EXPECT_NEAR(extent(again), extent(small), 1e-5f) << "a reused effect does not keep its old size";
}
