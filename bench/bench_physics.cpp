// A tank filled with fruit-sized circles dropped at 15 m/s, simulated with several
// solver settings. Prints the cost of a fixed step (and its ratio to the default
// anchor: 1 sub-step, 8/3 iterations) and quality figures: the deepest overlap
// between two circles, the deepest while still falling, and how many escaped the
// tank (tunnelled through a wall or each other).
// "us settled" is the last 10 s, all fruit in; sleeping piles make it cheap.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"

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

}  // namespace

int main() {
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
    for (const Config& c : configs) {
        const Result r = Run(c);
        if (anchor == 0) {
            anchor = r.usPerStep;
            anchorSettled = r.usPerStepSettled;
        }
        std::printf("%-38s %9.1f %6.2f %11.1f %6.2f %9.3f m (%3.0f%%) %9.3f m %7d\n", c.name, r.usPerStep,
                    r.usPerStep / anchor, r.usPerStepSettled, r.usPerStepSettled / anchorSettled, r.maxOverlap,
                    r.maxOverlapRatio * 100, r.settledOverlap, r.escaped);
    }
    return 0;
}
