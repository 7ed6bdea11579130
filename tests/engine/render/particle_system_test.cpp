/*
 * Plays short particle bursts and a steady emitter, then checks how many particles live and what
 * reaches the draw list. MakeBurst gives most of the tests a stopped, empty system, the test tunes
 * it and calls Play, and the fixture's driver moves time on. Counts and vertices are read after a
 * step, since stepping is what spawns, ages and draws the particles.
 */
#include "engine/render/particle_system.h"

#include "render_fixture.h"

using namespace engine;
using rendertest::RenderFixture;

using ParticleSystemTest = RenderFixture;

namespace {
// Stops and empties the new system before setting it up, so the burst at time 0 comes from the
// test's own Play() and the counts start from nothing.
ParticleSystem* MakeBurst(const std::string& name, int count, float lifetime, Transform* parent = nullptr) {
    GameObject* go = GameObject::Create(name, parent);
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->Stop(false);
    ps->Clear(false);
    ps->bursts = {{0, count}};
    ps->startLifetime = lifetime;
    ps->duration = 0.1f;
    return ps;
}
}  // namespace

TEST_F(ParticleSystemTest, ABurstSpawnsItsCountAndAllDieAfterTheirLifetime) {
    ParticleSystem* ps = MakeBurst("fx", 24, 0.5f);
    ps->gravityModifier = 1;
    ps->Play();
    driver.Step();
    EXPECT_EQ(ps->particleCount(), 24);
    EXPECT_EQ(render.drawList().indices().size(), 24u * 6) << "each live particle is one quad";
    driver.StepSeconds(0.4f);
    EXPECT_EQ(ps->particleCount(), 24) << "nobody dies early";
    EXPECT_TRUE(ps->IsAlive());
    // 0.4 + 0.15 s, on top of the first step, passes the 0.5 s lifetime; the check before it falls
    // short of that.
    driver.StepSeconds(0.15f);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->IsAlive());
    EXPECT_TRUE(render.drawList().indices().empty());
}

TEST_F(ParticleSystemTest, RateEmissionIsCappedByThePoolAndStopLetsParticlesFinish) {
    GameObject* go = GameObject::Create("rain");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->maxParticles = 50;
    // One second at this rate asks for 600 particles, twelve times the pool. The lifetime of 10 s
    // outlasts the two seconds run here, so no death frees a place and the count stays at exactly
    // 50.
    ps->rateOverTime = 600;
    ps->looping = true;
    ps->startLifetime = 10;
    ps->Play();
    driver.StepSeconds(1);
    EXPECT_EQ(ps->particleCount(), 50) << "the pool is full, not overrun";
    ps->Stop();
    driver.StepSeconds(1);
    EXPECT_EQ(ps->particleCount(), 50);
    EXPECT_TRUE(ps->IsAlive());
    ps->Clear();
    EXPECT_FALSE(ps->IsAlive());
}

TEST_F(ParticleSystemTest, UnscaledTimeKeepsChildrenPlayingWhileTimeIsStopped) {
    ParticleSystem* parent = MakeBurst("fx", 5, 0.3f);
    ParticleSystem* child = MakeBurst("sparks", 7, 0.3f, &parent->transform());
    parent->SetUseUnscaledTime(true);
    EXPECT_TRUE(child->useUnscaledTime());
    Time::SetTimeScale(0);
    parent->Play();  // reaches the child too
    driver.Step();
    EXPECT_EQ(parent->particleCount(), 5);
    EXPECT_EQ(child->particleCount(), 7);
    driver.StepSeconds(0.35f);
    EXPECT_FALSE(parent->IsAlive());

    parent->SetUseUnscaledTime(false);
    parent->Play();
    driver.StepSeconds(1);
    EXPECT_EQ(child->particleCount(), 0) << "scaled time stands still: no burst yet";
    EXPECT_TRUE(parent->IsAlive());
    // The child's burst is still waiting from the Play() above, so one step of running time is
    // enough to spawn its 7.
    Time::SetTimeScale(1);
    driver.Step();
    EXPECT_EQ(child->particleCount(), 7);
}

TEST_F(ParticleSystemTest, ParticlesKeepTheirWorldPlaceWhenTheEmitterMoves) {
    ParticleSystem* ps = MakeBurst("fx", 1, 5);
    // With no starting speed, a shift of the vertex by about 3 units' worth of pixels could only
    // come from the particle following its emitter.
    ps->startSpeed = 0;
    ps->startSize = 1;
    ps->Play();
    driver.Step();
    const Vec2 before = render.drawList().vertices().at(0).position;
    ps->transform().SetPosition(Vec2{3, 0});
    driver.Step();
    const Vec2 after = render.drawList().vertices().at(0).position;
    EXPECT_NEAR(after.x, before.x, 1e-3f);
    EXPECT_NEAR(after.y, before.y, 1e-3f);
}
