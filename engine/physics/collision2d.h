#pragma once
// What a behaviour hears about contacts. Events are collected during the physics
// step and delivered right after it, so handlers may create, move, disable and
// destroy bodies and objects freely.
#include <array>

#include "engine/core/math.h"

namespace engine {

class Collider2D;
class Rigidbody2D;
class GameObject;

struct ContactPoint2D {
    Vec2 point;
    Vec2 normal;  // points from this collider towards the other one
};

/// One side's view of a contact. Pointers are valid for the duration of the call.
struct Collision2D {
    Collider2D* collider = nullptr;          // the other collider
    Collider2D* otherCollider = nullptr;     // this side's collider
    Rigidbody2D* rigidbody = nullptr;        // the other collider's body (null when static)
    Rigidbody2D* otherRigidbody = nullptr;   // this side's body
    GameObject* gameObject = nullptr;        // the other collider's object
    std::array<ContactPoint2D, 2> contacts{};
    int contactCount = 0;
    /// Velocity of the other body relative to this one at the first contact point,
    /// taken when the contact began (before the solver separated them).
    Vec2 relativeVelocity;
};

/// Behaviours that want contact callbacks inherit this beside Behaviour:
///   class Fruit : public engine::Behaviour, public engine::CollisionHandler2D { ... };
/// Every enabled behaviour on the collider's object (and on its body's object, when
/// the collider sits on a child) is called. Disabled behaviours hear nothing.
class CollisionHandler2D {
public:
    virtual ~CollisionHandler2D() = default;
    virtual void OnCollisionEnter2D(const Collision2D& /*collision*/) {}
    virtual void OnCollisionExit2D(const Collision2D& /*collision*/) {}
    virtual void OnTriggerEnter2D(Collider2D* /*other*/) {}
    virtual void OnTriggerExit2D(Collider2D* /*other*/) {}
};

}  // namespace engine
