/*
 * Takes an object pool through its cycle: prefill on waking, spawning from the idle queue, making
 * a copy when none is idle, and taking objects back. Puff counts its hook calls and switches its
 * game object on and off. The host stays inactive until preCount and poolTemplate are set, because
 * activating it starts the prefill.
 */
#include <gtest/gtest.h>

#include "game/core/pool_base.h"

using namespace engine;

namespace {
struct Puff : PoolableObject {
    int spawns = 0, despawns = 0;
    void OnSpawn() override { ++spawns; gameObject().SetActive(true); }
    void OnDeSpawn() override { ++despawns; gameObject().SetActive(false); }
};
struct PuffPool : PoolBase<Puff> {};
}  // namespace

TEST(PoolBase, PrefillsReusesOldestFirstAndTakesBackStrangers) {
    Application app;
    int made = 0;
    GameObject* host = GameObject::Create("pool");
    host->SetActive(false);  // configure before Awake, as a scene would
    PuffPool* pool = host->AddComponent<PuffPool>();
    pool->preCount = 2;
    pool->poolTemplate = [&made](Transform* parent) {
        ++made;
        return GameObject::Create("puff", parent)->AddComponent<Puff>();
    };
    host->SetActive(true);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(pool->idleCount(), 2u);

    Puff* a = pool->Spawn();
    Puff* b = pool->Spawn(Vec3{1, 2, 0}, 3.f);
    Puff* c = pool->Spawn();
    EXPECT_EQ(made, 3) << "the third spawn had to make a copy";
    EXPECT_EQ(b->transform().position(), (Vec3{1, 2, 0}));
    EXPECT_EQ(b->transform().localScale(), (Vec3{3, 3, 3}));
    pool->DeSpawn(b);
    pool->DeSpawn(a);
    // b was given back before a, so it is at the head of the queue.
    EXPECT_EQ(pool->Spawn(), b) << "oldest idle first";
    // One call only: prefilling a did not run the hook.
    EXPECT_EQ(a->despawns, 1);

    Puff* stranger = GameObject::Create("stray")->AddComponent<Puff>();
    pool->DeSpawn(stranger);  // not handed out by this pool: still queued
    // Idle are a and the stranger; in use are b and c.
    EXPECT_EQ(pool->idleCount(), 2u);
    EXPECT_EQ(pool->usingCount(), 2u);
    (void)c;
}
