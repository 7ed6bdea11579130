// The play scene with a full tank: the game's whole frame against raw Box2D stepping
// the same bodies, and heap allocations per merge once the pools are warm.
//
// Prints figures, then two ratio lines:
//   play_frame_ratio X   (game frame / raw physics of the same pile; goal <= 1.5)
//   play_frame_ratio_awake X   (the same with sleeping off in both worlds; goal <= 1.15)
//   allocs_per_merge N   (goal 0)
//   shake_frame_ratio X  (the frame during a shake / raw physics of the same turning tank; goal <= 1.5)
// FT_TRACE=1 prints a stack for every allocation inside the counted merges. --smoke:
// short phases (make test); exits 1 when a phase did no work.
#include <box2d/box2d.h>
#include <execinfo.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/platform/prefs.h"
#include "engine/render/draw.h"
#include "engine/render/render_system.h"
#include "engine/ui/event_system.h"
#include "game/gameplay/fruit_templates.h"
#include "game/gameplay/game_play_manager.h"
#include "game/gameplay/object_controller.h"
#include "game/gameplay/shake_handle.h"
#include "game/gameplay/spawn_system.h"
#include "game/scenes/game_setup.h"
#include "game/services/ad_network.h"
#include "game/scenes/play_scene.h"
#include "bench_smoke.h"
#include "raw_box2d.h"

namespace {
std::atomic<long long> g_allocations{0};
bool g_trace = false;
}  // namespace

// Counts every heap allocation of the process (malloc underneath, paired below).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_trace) {
        g_trace = false;  // the trace itself may allocate
        void* frames[12];
        backtrace_symbols_fd(frames, backtrace(frames, 12), 2);
        std::fputs("----\n", stderr);
        g_trace = true;
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Every form that pairs with the deletes below (the sanitizers check the pairing).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float kDt = 1.f / 60.f;
constexpr int kSubsteps = 4;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

ObjectController* Place(GamePlayManager* gm, int level, Vec2 at) {
    ObjectController* f = gm->spawnSystem->Spawn(level, {at.x, at.y, 0}, gm->objectContainer.Get(), 0);
    f->col->SetEnabled(true);
    f->rigid->WakeUp();
    return f;
}

// The top of the fruits that have come to rest (moving ones are still finding their place).
float SettledTop(GamePlayManager* gm) {
    float top = -100;
    for (ObjectController* f : gm->spawnSystem->spawned())
        if (!f->IsAnchoring() && f->rigid->velocity().Length() < 0.3f && f->transform().position().y < 2.0f)
            top = std::max(top, f->GetTopY());
    return top;
}

int FruitsInTank(GamePlayManager* gm) {
    int n = 0;
    for (ObjectController* f : gm->spawnSystem->spawned())
        if (!f->IsAnchoring()) ++n;
    return n;
}

float PileTop(GamePlayManager* gm) {
    float top = -100;
    for (ObjectController* f : gm->spawnSystem->spawned())
        if (f->IsRelaxing()) top = std::max(top, f->GetTopY());
    return top;
}

// The same pile in a bare Box2D world: walls, floor and one circle per fruit.
void BuildRawWorld(GamePlayManager* gm, b2World& world) {
    b2BodyDef groundDef;
    b2Body* ground = world.CreateBody(&groundDef);
    auto box = [&](float cx, float cy, float hx, float hy) {
        b2PolygonShape shape;
        shape.SetAsBox(hx, hy, b2Vec2(cx, cy), 0);
        ground->CreateFixture(&shape, 0)->SetFriction(0.6f);
    };
    using namespace PlayLayout;
    box(0, kFloorTopY - kWallThickness * 0.5f, kTankHalfWidth + kWallThickness * 2, kWallThickness * 0.5f);
    const float wallHalf = (kWallTopY - (kFloorTopY - kWallThickness)) * 0.5f;
    const float wallY = (kWallTopY + kFloorTopY - kWallThickness) * 0.5f;
    box(-kTankHalfWidth - kWallThickness * 0.5f, wallY, kWallThickness * 0.5f, wallHalf);
    box(kTankHalfWidth + kWallThickness * 0.5f, wallY, kWallThickness * 0.5f, wallHalf);
    for (ObjectController* f : gm->spawnSystem->spawned()) {
        if (f->IsAnchoring()) continue;
        RawCircleDef def;
        const Vec3 p = f->transform().position();
        def.position.Set(p.x, p.y);
        def.angle = f->transform().rotation() * mathf::kDeg2Rad;
        def.radius = FruitTemplates::Def(f->Level()).diameter * 0.5f;
        def.mass = f->rigid->mass();
        def.friction = 0.45f;
        def.restitution = 0.05f;
        def.linearDamping = 0.05f;
        def.angularDamping = 0.6f;
        b2Body* body = AddRawCircle(world, def);
        body->SetLinearVelocity(b2Vec2(f->rigid->velocity().x, f->rigid->velocity().y));
        body->SetAwake(!f->rigid->IsSleeping());  // the same pile in the same state
    }
}

double StepRaw(b2World& world, int frames) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
        for (int s = 0; s < kSubsteps; ++s) world.Step(kDt / kSubsteps, 8, 3);
    return Millis(Clock::now() - start) / frames;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// --- The shake booster's frame -------------------------------------------------------------
// The play frame while the tank turns under a finger (every fruit awake, the lid on)
// against raw Box2D stepping the same awake pile inside the same walls on a
// kinematic body, turned by the same angle each frame.

namespace shake_bench {

b2Body* BuildRawTank(GamePlayManager* gm, b2World& world) {
    using namespace PlayLayout;
    b2BodyDef tankDef;
    tankDef.type = b2_kinematicBody;
    b2Body* tank = world.CreateBody(&tankDef);
    auto box = [&](float cx, float cy, float hx, float hy) {
        b2PolygonShape shape;
        shape.SetAsBox(hx, hy, b2Vec2(cx, cy), 0);
        b2Fixture* f = tank->CreateFixture(&shape, 0);
        f->SetFriction(0.6f);
        f->SetRestitution(0.02f);
    };
    const float t = kWallThickness;
    box(0, kFloorTopY - t * 0.5f, kTankHalfWidth + t * 2, t * 0.5f);
    const float wallHalf = (kWallTopY - (kFloorTopY - t)) * 0.5f;
    const float wallY = (kWallTopY + kFloorTopY - t) * 0.5f;
    box(-kTankHalfWidth - t * 0.5f, wallY, t * 0.5f, wallHalf);
    box(kTankHalfWidth + t * 0.5f, wallY, t * 0.5f, wallHalf);
    const float lid = 2.0f;  // the lid's thickness in the scene
    box(0, kTankArtTopY + lid * 0.5f, kTankHalfWidth + t, lid * 0.5f);
    tank->SetTransform(b2Vec2(0, 0), gm->shakeHandle->objectTransform->localRotation() * mathf::kDeg2Rad);
    for (ObjectController* f : gm->spawnSystem->spawned()) {
        if (f->IsAnchoring() || !f->gameObject().activeInHierarchy()) continue;
        RawCircleDef def;
        const Vec3 p = f->transform().position();
        def.position.Set(p.x, p.y);
        def.angle = f->transform().rotation() * mathf::kDeg2Rad;
        def.velocity.Set(f->rigid->velocity().x, f->rigid->velocity().y);
        def.radius = FruitTemplates::Def(f->Level()).diameter * 0.5f;
        def.mass = f->rigid->mass();
        def.friction = 0.45f;
        def.restitution = 0.05f;
        def.linearDamping = 0.05f;
        def.angularDamping = 0.6f;
        AddRawCircle(world, def)->SetAwake(true);
    }
    return tank;
}

/// Runs the shake benchmark on a filled tank; returns the game's and raw's frame ms.
std::pair<double, double> Run(GamePlayManager* gm, FrameDriver& driver, int blocks, int blockFrames) {
    ShakeHandle* shake = gm->shakeHandle.Get();
    Transform* tank = shake->objectTransform.Get();
    const float w = static_cast<float>(Screen::width());
    int frame = 0;
    auto finger = [&] { return Vec2{w * 0.5f + std::sin(static_cast<float>(frame) * 0.08f) * w * 0.35f, 1000.f}; };
    auto begin = [&] {  // a new shake, the finger already dragging
        driver.StepUntil([&] { return !shake->IsActive; }, 600);
        shake->StartHandle();
        Input::InjectPointerDown({w * 0.5f, 1000});
        Input::InjectPointerMove({w * 0.5f + 40, 1000});
        driver.Step();
    };
    begin();
    driver.Step(30);  // the tank is turning
    b2World raw(b2Vec2(0, -9.81f));
    b2Body* rawTank = BuildRawTank(gm, raw);
    std::vector<float> turns(static_cast<size_t>(blockFrames));  // degrees per frame, recorded
    std::vector<double> gameBlocks, rawBlocks;
    for (int b = 0; b < blocks; ++b) {
        if (shake->ShakeTimeLeft() < blockFrames * kDt + 0.1f) {
            Input::InjectPointerUp(finger());
            begin();
        }
        for (ObjectController* f : gm->spawnSystem->spawned())
            if (!f->IsAnchoring()) f->rigid->WakeUp();
        const auto start = Clock::now();
        for (int i = 0; i < blockFrames; ++i, ++frame) {
            const float before = tank->localRotation();
            Input::InjectPointerMove(finger());
            driver.Step();
            turns[static_cast<size_t>(i)] = tank->localRotation() - before;
        }
        gameBlocks.push_back(Millis(Clock::now() - start) / blockFrames);
        const auto rawStart = Clock::now();
        for (int i = 0; i < blockFrames; ++i) {
            rawTank->SetAngularVelocity(turns[static_cast<size_t>(i)] * mathf::kDeg2Rad / kDt);
            for (int s = 0; s < kSubsteps; ++s) raw.Step(kDt / kSubsteps, 8, 3);
        }
        rawBlocks.push_back(Millis(Clock::now() - rawStart) / blockFrames);
    }
    Input::InjectPointerUp(finger());
    driver.StepUntil([&] { return !shake->IsActive; }, 600);
    return {Median(gameBlocks), Median(rawBlocks)};
}

}  // namespace shake_bench

int main(int argc, char** argv) {
    const bool smoke = bench::SmokeMode(argc, argv);
    Log::SetEnabled(false);
    std::string templ = (std::filesystem::temp_directory_path() / "ft_bench_XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(templ.data());
    Prefs::Open(dir);
    // A returning player, past the ad network's first minutes: a new player's time in
    // the app is saved once a second until then, which is no part of a merge.
    Prefs::SetInt(HouseAdNetwork::kSecondsInAppKey, 3600);
    Random::InitState(5);
    int result = 0;
    {
        Application app;
        app.Get<RenderSystem>().SetBuildFramesWhenNull(false);  // the frame without pixels
        SetupGame(app);
        app.scenes().LoadScene("Play");
        FrameDriver driver(app, kDt);
        driver.Step();
        GamePlayManager* gm = GamePlayManager::Instance();
        gm->thresholdDuration = 1e9f;  // a full tank must not end the game while we measure

        // Fill to just under the danger line. The fruits' own behaviours sleep during
        // the fill and the frame measurement (a disabled behaviour hears no contacts),
        // so equal neighbours stay side by side and the pile is the same in both worlds.
        std::vector<ObjectController*> filled;
        for (int round = 0; round < 4000 && (FruitsInTank(gm) < 60 || SettledTop(gm) < 0.5f); ++round) {
            if (SettledTop(gm) < 0.5f) {
                ObjectController* f = Place(gm, Random::Range(1, 6), {Random::Range(-3.9f, 3.9f), 2.4f});
                f->SetEnabled(false);
                filled.push_back(f);
            }
            driver.Step(6);
        }
        driver.Step(120);
        const int fruits = FruitsInTank(gm);
        std::printf("fruits_in_tank %d\npile_top %.2f (danger line 1.35)\n", fruits, SettledTop(gm));

        // The game's whole frame: input, physics, behaviours, routines, tweens, late update.
        // Side by side in blocks, so that a busy machine slows both alike; the
        // medians of the blocks are compared.
        const int blocks = smoke ? 2 : getenv("FT_BENCH_BLOCKS") ? atoi(getenv("FT_BENCH_BLOCKS")) : 15;
        const int blockFrames = smoke ? 20 : 60;
        b2World raw(b2Vec2(0, -9.81f));
        BuildRawWorld(gm, raw);
        std::vector<double> gameBlocks, rawBlocks;
        for (int b = 0; b < blocks; ++b) {
            const auto start = Clock::now();
            driver.Step(blockFrames);
            gameBlocks.push_back(Millis(Clock::now() - start) / blockFrames);
            rawBlocks.push_back(StepRaw(raw, blockFrames));
        }
        const double gameMs = Median(gameBlocks), rawMs = Median(rawBlocks);

        // The same pile live: sleeping off in both worlds, so every body is solved every
        // step (an asleep pile says nothing about a pile that is still settling).
        // Truly under the danger line: fruits reaching above 1.2 leave first.
        for (int guard = 0; guard < 40 && FruitsInTank(gm) > 60; ++guard) {
            ObjectController* top = nullptr;
            for (ObjectController* f : gm->spawnSystem->spawned())
                if (!f->IsAnchoring() && (!top || f->GetTopY() > top->GetTopY())) top = f;
            if (!top || top->GetTopY() < 1.2f) break;
            gm->DeSpawn(top);
            driver.Step(2);
        }
        driver.Step(60);
        b2World& ourWorld = app.Get<PhysicsWorld>().box2dWorld();
        ourWorld.SetAllowSleeping(false);
        for (ObjectController* f : gm->spawnSystem->spawned()) f->rigid->WakeUp();
        b2World rawAwake(b2Vec2(0, -9.81f));
        BuildRawWorld(gm, rawAwake);
        rawAwake.SetAllowSleeping(false);
        std::vector<double> gameAwakeBlocks, rawAwakeBlocks;
        for (int b = 0; b < blocks; ++b) {
            const auto start = Clock::now();
            driver.Step(blockFrames);
            gameAwakeBlocks.push_back(Millis(Clock::now() - start) / blockFrames);
            rawAwakeBlocks.push_back(StepRaw(rawAwake, blockFrames));
        }
        ourWorld.SetAllowSleeping(true);
        const double gameAwakeMs = Median(gameAwakeBlocks), rawAwakeMs = Median(rawAwakeBlocks);
        std::printf("awake: fruits_in_tank %d pile_top %.2f (danger line 1.35)\n", FruitsInTank(gm), SettledTop(gm));
        std::printf("game_frame_awake_ms %.4f\nraw_box2d_frame_awake_ms %.4f\n", gameAwakeMs, rawAwakeMs);
        std::printf("game_frame_ms %.4f\nraw_box2d_frame_ms %.4f (%d sub-steps)\n", gameMs, rawMs, kSubsteps);
        // The shake on the same pile, merges still held off.
        const auto [shakeGameMs, shakeRawMs] = shake_bench::Run(gm, driver, smoke ? 2 : std::max(4, blocks / 2), blockFrames);
        std::printf("shake_game_frame_ms %.4f\nshake_raw_box2d_frame_ms %.4f\n", shakeGameMs, shakeRawMs);
        // The first fruit of a new level shows its popup, which pauses the game until a
        // player closes it: no merge would follow. The merges are measured without it.
        gm->newFruitPopup = nullptr;
        // Merges were held off so that both worlds step the same pile; now they may.
        for (ObjectController* f : filled) f->SetEnabled(true);

        // Merges: equal pairs dropped on the pile, merged through real contacts.
        gm->thresholdDuration = 1e9f;
        int mergeCount = 0;
        gm->OnMerged.Add([&mergeCount](int32_t) { ++mergeCount; });  // outside the counted window
        auto runMerges = [&](int wanted) {
            const int startCount = mergeCount;
            int done = 0;
            for (int guard = 0; done < wanted && guard < wanted * 40; ++guard, done = mergeCount - startCount) {
                const float x = Random::Range(-3.5f, 3.5f);
                // Two equal fruits already touching in the air merge on the next step.
                Place(gm, 1, {x, 3.0f});
                Place(gm, 1, {x + 0.5f, 3.0f});
                driver.Step(6);
                // Keep the pile under the line: clear the top fruits as a player's merges would.
                for (int i = 0; i < 4 && PileTop(gm) > 1.0f; ++i) {
                    ObjectController* top = nullptr;
                    for (ObjectController* f : gm->spawnSystem->spawned())
                        if (f->IsRelaxing() && (!top || f->GetTopY() > top->GetTopY())) top = f;
                    if (!top) break;
                    if (gm->ObjectsInGame() > 0) gm->ExplodeAndHandle(top);  // logs for fruits placed by hand
                    if (!top->IsExploded()) gm->DeSpawn(top);
                }
            }
            return mergeCount - startCount;
        };
        runMerges(smoke ? 60 : 600);  // warm the pools
        const long long before = g_allocations.load();
        g_trace = getenv("FT_TRACE") != nullptr;
        const int merges = runMerges(smoke ? 20 : 200);
        const long long allocs = g_allocations.load() - before;
        g_trace = false;
        std::printf("merges_counted %d\nallocations %lld\n", merges, allocs);
        std::printf("play_frame_ratio %.3f\n", rawMs > 0 ? gameMs / rawMs : 0.0);
        std::printf("play_frame_ratio_awake %.3f\n", rawAwakeMs > 0 ? gameAwakeMs / rawAwakeMs : 0.0);
        std::printf("allocs_per_merge %.3f\n", merges > 0 ? double(allocs) / merges : -1.0);
        std::printf("shake_frame_ratio %.3f\n", shakeRawMs > 0 ? shakeGameMs / shakeRawMs : 0.0);
        if (bench::NoWork(fruits == 0, "filling the tank") || bench::NoWork(merges == 0, "the counted merges") ||
            bench::NoWork(gameBlocks.empty() || gameAwakeBlocks.empty(), "the frame blocks"))
            result = 1;
    }
    Prefs::CloseWithoutSaving();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
