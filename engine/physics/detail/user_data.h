#pragma once
// Internal: what rides in Box2D's per-body and per-fixture user data.
//
// Box2D keeps one uintptr_t there. A packed 64-bit handle is cut in half on 32-bit targets
// (wasm32, armv7): the generation is lost, no fixture resolves and no contact is delivered.
// So it carries the owner's address, which fits on every target. That is safe because a
// fixture never outlives the collider that made it (destroyed on disable and destroy), nor
// a body its rigidbody; events kept past a step hold full handles taken from the owner.
#include <box2d/box2d.h>

#include <cstdint>

namespace engine {
class Collider2D;
class Rigidbody2D;
}  // namespace engine

namespace engine::physics_detail {

static_assert(sizeof(b2FixtureUserData::pointer) >= sizeof(void*), "fixture user data must hold an address");
static_assert(sizeof(b2BodyUserData::pointer) >= sizeof(void*), "body user data must hold an address");

inline uintptr_t UserDataOf(const Collider2D* c) { return reinterpret_cast<uintptr_t>(c); }
inline uintptr_t UserDataOf(const Rigidbody2D* b) { return reinterpret_cast<uintptr_t>(b); }

inline Collider2D* ColliderOf(b2Fixture* f) {
    return reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
}
inline Rigidbody2D* RigidbodyOf(b2Body* b) {
    return reinterpret_cast<Rigidbody2D*>(b->GetUserData().pointer);
}

}  // namespace engine::physics_detail
