// A tank filled with fruit-sized circles dropped at 15 m/s, simulated with several
// solver settings. Prints the cost of a fixed step (and its ratio to the default
// anchor: 1 sub-step, 8/3 iterations) and quality figures: the deepest overlap
// between two circles, the deepest while still falling, and how many escaped the
// tank (tunnelled through a wall or each other).
// "us settled" is the last 10 s, all fruit in; sleeping piles make it cheap.
//
// Then the cost of our layer itself: the same pile of 100 circles stepped through
// PhysicsWorld (body sync, collider sync, Box2D step, pose write-back, contact
// delivery) and through a bare b2World built with the same bodies, shapes, masses,
// friction, iterations and sub-steps. Blocks of steps alternate between the two so
// machine noise hits both alike. The last line is our median step over raw's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <box2d/box2d.h>

#include "bench_smoke.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "raw_box2d.h"

using namespace engine;

namespace {

constexpr float kHalfWidth = 3.5f;
constexpr float kWallHeight = 30.f;
constexpr int kFruits = 160;

struct Config {
    const char* name;
    int substeps;
    int velocityIterations;
    int positionIterations;
    bool bullets = false;
};

struct Result {
    double usPerStep = 0;
    double usPerStepSettled = 0;
    float maxOverlap = 0;
    float maxOverlapRatio = 0;  // overlap / smaller radius
    int escaped = 0;
    float settledOverlap = 0;  // at the end, everything at rest
};

GameObject* Wall(Vec2 at, Vec2 size) {
    GameObject* go = GameObject::Create("wall");
    go->transform().SetPosition(at);
    go->AddComponent<BoxCollider2D>()->SetSize(size);
    return go;
}

void Measure(std::vector<Rigidbody2D*>& bodies, std::vector<float>& radii, Result& r) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Vec2 p = bodies[i]->position();
        if (std::fabs(p.x) > kHalfWidth + 0.05f || p.y < -0.05f) ++r.escaped;
        for (size_t j = i + 1; j < bodies.size(); ++j) {
            const float d = Vec2::Distance(p, bodies[j]->position());
            const float overlap = radii[i] + radii[j] - d;
            if (overlap > r.maxOverlap) r.maxOverlap = overlap;
            r.maxOverlapRatio = std::max(r.maxOverlapRatio, overlap / std::min(radii[i], radii[j]));
        }
    }
}

Result Run(const Config& c) {
    Application app;
    PhysicsWorld& world = app.Get<PhysicsWorld>();
    world.SetSubsteps(c.substeps);
    world.SetIterations(c.velocityIterations, c.positionIterations);
    FrameDriver driver(app);
    Wall({0, -0.5f}, {2 * kHalfWidth + 2, 1});
    Wall({-kHalfWidth - 0.25f, kWallHeight / 2}, {0.5f, kWallHeight});
    Wall({kHalfWidth + 0.25f, kWallHeight / 2}, {0.5f, kWallHeight});

    std::mt19937 rng(7);
    const float sizes[] = {0.3f, 0.4f, 0.5f, 0.65f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f};
    std::discrete_distribution<int> pick({30, 25, 20, 12, 6, 3, 2, 1, 1});
    std::uniform_real_distribution<float> x01(0, 1);

    std::vector<Rigidbody2D*> bodies;
    std::vector<float> radii;
    Result r;
    using Clock = std::chrono::steady_clock;
    Clock::duration total{}, settled{};
    int frames = 0, settledFrames = 0;
    for (int frame = 0; frame < 1800; ++frame) {
        if (frame % 8 == 0 && static_cast<int>(bodies.size()) < kFruits) {
            const float radius = sizes[pick(rng)];
            GameObject* go = GameObject::Create("fruit");
            const float span = kHalfWidth - radius - 0.05f;
            go->transform().SetPosition(Vec2{(x01(rng) * 2 - 1) * span, kWallHeight - 2});
            auto* rb = go->AddComponent<Rigidbody2D>();
            rb->SetMass(radius * radius * 3.f);
            rb->SetBullet(c.bullets);
            auto* col = go->AddComponent<CircleCollider2D>();
            col->SetRadius(radius);
            col->SetFriction(0.3f);
            col->SetBounciness(0.1f);
            rb->SetVelocity({0, -15});
            bodies.push_back(rb);
            radii.push_back(radius);
        }
        const auto t0 = Clock::now();
        driver.Step();
        const auto dt = Clock::now() - t0;
        total += dt;
        ++frames;
        if (static_cast<int>(bodies.size()) == kFruits && frame > 1500) {
            settled += dt;
            ++settledFrames;
        }
        if (frame % 4 == 0) Measure(bodies, radii, r);
    }
    const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    r.usPerStep = us(total) / std::max(1, frames);
    r.usPerStepSettled = us(settled) / std::max(1, settledFrames);
    Result last;
    Measure(bodies, radii, last);
    r.escaped = last.escaped;
    r.settledOverlap = last.maxOverlap;
    return r;
}

// --- our layer against bare Box2D ----------------------------------------------

constexpr int kPileFruits = 100;
constexpr int kPileFrames = 1500;  // 100 drops, one every 8 frames, then 11 s to settle
constexpr int kPileBlock = 8;      // steps per world before switching to the other
constexpr int kPileRuns = 5;
constexpr float kStep = 1.f / 60.f;

struct Drop {
    float x, radius;
};

struct Wall2 {
    Vec2 at, size;
};
constexpr Wall2 kWalls[] = {{{0, -0.5f}, {2 * kHalfWidth + 2, 1}},
                            {{-kHalfWidth - 0.25f, kWallHeight / 2}, {0.5f, kWallHeight}},
                            {{kHalfWidth + 0.25f, kWallHeight / 2}, {0.5f, kWallHeight}}};

std::vector<Drop> PileDrops() {
    std::mt19937 rng(11);
    const float sizes[] = {0.3f, 0.4f, 0.5f, 0.65f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f};
    std::discrete_distribution<int> pick({30, 25, 20, 12, 6, 3, 2, 1, 1});
    std::uniform_real_distribution<float> x01(0, 1);
    std::vector<Drop> drops;
    for (int i = 0; i < kPileFruits; ++i) {
        const float radius = sizes[pick(rng)];
        const float span = kHalfWidth - radius - 0.05f;
        drops.push_back({(x01(rng) * 2 - 1) * span, radius});
    }
    return drops;
}

float FruitMass(float radius) { return radius * radius * 3.f; }

/// The pile through engine components.
class OursPile {
public:
    explicit OursPile(int substeps) : _world(_app.Get<PhysicsWorld>()) {
        _world.SetSubsteps(substeps);
        _world.SetIterations(8, 3);
        for (const Wall2& w : kWalls) {
            GameObject* go = GameObject::Create("wall");
            go->SetActive(false);
            go->transform().SetPosition(w.at);
            go->AddComponent<BoxCollider2D>()->SetSize(w.size);
            go->SetActive(true);
        }
    }
    void Add(const Drop& d) {
        // Wired while inactive, then woken, as the game's fruit templates are.
        GameObject* go = GameObject::Create("fruit");
        go->SetActive(false);
        go->transform().SetPosition(Vec2{d.x, kWallHeight - 2});
        auto* rb = go->AddComponent<Rigidbody2D>();
        rb->SetMass(FruitMass(d.radius));
        auto* col = go->AddComponent<CircleCollider2D>();
        col->SetRadius(d.radius);
        col->SetFriction(0.3f);
        col->SetBounciness(0.1f);
        rb->SetVelocity({0, -15});
        go->SetActive(true);
        _bodies.push_back(rb);
    }
    void Step() { _world.Simulate(kStep); }
    Vec2 Position(size_t i) const { return _bodies[i]->position(); }

private:
    Application _app;
    PhysicsWorld& _world;
    std::vector<Rigidbody2D*> _bodies;
};

/// The same pile built straight on Box2D, the way our components configure it.
class RawPile {
public:
    explicit RawPile(int substeps) : _world(b2Vec2{0, -9.81f}), _substeps(substeps) {
        b2BodyDef def;
        b2Body* ground = _world.CreateBody(&def);
        for (const Wall2& w : kWalls) {
            const b2PolygonShape box = Box(w.at, w.size);
            b2FixtureDef fd;
            fd.shape = &box;
            fd.friction = 0.4f;
            ground->CreateFixture(&fd);
        }
    }
    static b2PolygonShape Box(Vec2 at, Vec2 size) {
        const float hx = size.x * 0.5f, hy = size.y * 0.5f;
        const b2Vec2 corners[4] = {
            {at.x - hx, at.y - hy}, {at.x + hx, at.y - hy}, {at.x + hx, at.y + hy}, {at.x - hx, at.y + hy}};
        b2PolygonShape box;
        box.Set(corners, 4);
        return box;
    }
    void Add(const Drop& d) {
        RawCircleDef def;
        def.position = {d.x, kWallHeight - 2};
        def.velocity = {0, -15};
        def.radius = d.radius;
        def.mass = FruitMass(d.radius);
        def.friction = 0.3f;
        def.restitution = 0.1f;
        b2Body* body = AddRawCircle(_world, def);
        _bodies.push_back(body);
    }
    void Step() {
        const float sub = kStep / static_cast<float>(_substeps);
        for (int s = 0; s < _substeps; ++s) _world.Step(sub, 8, 3);
    }
    Vec2 Position(size_t i) const { return {_bodies[i]->GetPosition().x, _bodies[i]->GetPosition().y}; }

private:
    b2World _world;
    int _substeps;
    std::vector<b2Body*> _bodies;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct PileTimes {
    std::vector<double> ours, raw;              // every step, microseconds
    std::vector<double> oursDropping, rawDropping;  // while fruit still falls in
    std::vector<double> oursSettling, rawSettling;  // after the last drop
    float maxDrift = 0;                         // largest position gap between the two
};

void RunPile(int substeps, const std::vector<Drop>& drops, PileTimes& out) {
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    auto ours = std::make_unique<OursPile>(substeps);
    auto raw = std::make_unique<RawPile>(substeps);
    double blockOurs[kPileBlock], blockRaw[kPileBlock];
    for (int start = 0; start < kPileFrames; start += kPileBlock) {
        const int n = std::min(kPileBlock, kPileFrames - start);
        // Drops land on the same frames in both worlds, outside the timed steps.
        auto runBlock = [&](auto& pile, double* times) {
            for (int i = 0; i < n; ++i) {
                const int frame = start + i;
                if (frame % 8 == 0 && frame / 8 < static_cast<int>(drops.size()))
                    pile.Add(drops[static_cast<size_t>(frame / 8)]);
                const auto t0 = Clock::now();
                pile.Step();
                times[i] = us(Clock::now() - t0);
            }
        };
        // Alternate which goes first so neither always runs on a cache the other warmed.
        if ((start / kPileBlock) % 2 == 0) {
            runBlock(*ours, blockOurs);
            runBlock(*raw, blockRaw);
        } else {
            runBlock(*raw, blockRaw);
            runBlock(*ours, blockOurs);
        }
        for (int i = 0; i < n; ++i) {
            const bool dropping = (start + i) / 8 < static_cast<int>(drops.size());
            out.ours.push_back(blockOurs[i]);
            out.raw.push_back(blockRaw[i]);
            (dropping ? out.oursDropping : out.oursSettling).push_back(blockOurs[i]);
            (dropping ? out.rawDropping : out.rawSettling).push_back(blockRaw[i]);
        }
    }
    for (size_t i = 0; i < drops.size(); ++i)
        out.maxDrift = std::max(out.maxDrift, Vec2::Distance(ours->Position(i), raw->Position(i)));
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = bench::SmokeMode(argc, argv);  // the anchor and one other setting, one pile run
    const Config configs[] = {
        {"1 sub-step, 8/3 iterations (anchor)", 1, 8, 3},
        {"2 sub-steps, 8/3", 2, 8, 3},
        {"4 sub-steps, 8/3", 4, 8, 3},
        {"1 sub-step, 12/6", 1, 12, 6},
        {"2 sub-steps, 6/2", 2, 6, 2},
        {"1 sub-step, 8/3, bullets", 1, 8, 3, true},
        {"2 sub-steps, 8/3, bullets", 2, 8, 3, true},
    };
    std::printf("%d circles (r 0.3-1.6 m) dropped at 15 m/s into a %.0f m tank, 30 s at 60 Hz\n", kFruits,
                2 * kHalfWidth);
    std::printf("%-38s %9s %6s %11s %6s %18s %11s %7s\n", "config", "us/frame", "ratio", "us settled", "ratio",
                "max overlap (%r)", "at rest", "escaped");
    double anchor = 0, anchorSettled = 0;
    int ran = 0;
    for (const Config& c : configs) {
        if (smoke && ran == 2) break;
        ++ran;
        const Result r = Run(c);
        if (bench::NoWork(r.usPerStep <= 0, c.name)) return 1;
        if (anchor == 0) {
            anchor = r.usPerStep;
            anchorSettled = r.usPerStepSettled;
        }
        std::printf("%-38s %9.1f %6.2f %11.1f %6.2f %9.3f m (%3.0f%%) %9.3f m %7d\n", c.name, r.usPerStep,
                    r.usPerStep / anchor, r.usPerStepSettled, r.usPerStepSettled / anchorSettled, r.maxOverlap,
                    r.maxOverlapRatio * 100, r.settledOverlap, r.escaped);
    }

    // Our layer against bare Box2D, anchor settings (1 sub-step, 8/3 iterations).
    const std::vector<Drop> drops = PileDrops();
    PileTimes t;
    for (int run = 0; run < (smoke ? 1 : kPileRuns); ++run) RunPile(1, drops, t);
    if (bench::NoWork(t.ours.empty() || t.raw.empty(), "the pile")) return 1;
    std::printf("\n%d circles, one dropped every 8 frames, %d fixed steps of 1/60 s, %d runs, blocks of %d steps\n",
                kPileFruits, kPileFrames, smoke ? 1 : kPileRuns, kPileBlock);
    std::printf("%-28s %12s %12s %7s\n", "median us/step", "PhysicsWorld", "b2World", "ratio");
    auto row = [](const char* name, const std::vector<double>& o, const std::vector<double>& r) {
        const double mo = Median(o), mr = Median(r);
        std::printf("%-28s %12.2f %12.2f %7.3f   (%zu steps)\n", name, mo, mr, mr > 0 ? mo / mr : 0, o.size());
    };
    row("all steps", t.ours, t.raw);
    row("while dropping", t.oursDropping, t.rawDropping);
    row("after the last drop", t.oursSettling, t.rawSettling);
    // Zero when both worlds ran the very same simulation (same contacts, same islands).
    std::printf("largest gap between the two piles at the end: %.6f m\n", t.maxDrift);
    const double ratio = Median(t.ours) / std::max(1e-9, Median(t.raw));
    std::printf("physics_step_ratio %.3f\n", ratio);
    return 0;
}
