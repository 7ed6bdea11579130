#pragma once
// A 2D rigid body. The Box2D body exists while the component is enabled and its
// object active; colliders on the same object, and on children without a body of
// their own, become its fixtures. Every property may be set before the body exists.
//
// Pose: dynamic bodies write their pose into the transform after every step; static
// and dynamic bodies whose transform is changed by code are teleported; kinematic
// bodies follow their transform with a velocity, so they push what they touch.
#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/math.h"

class b2Body;
struct b2BodyDef;

namespace engine {

class PhysicsWorld;
class Collider2D;

enum class RigidbodyType2D { Dynamic, Kinematic, Static };

class Rigidbody2D final : public Component {
public:
    RigidbodyType2D bodyType() const { return _type; }
    void SetBodyType(RigidbodyType2D type);
    bool isKinematic() const { return _type == RigidbodyType2D::Kinematic; }

    /// Mass in kg. Set explicitly unless useAutoMass, in which case the colliders'
    /// density and area decide it. Rotational inertia scales with the mass.
    float mass() const;
    void SetMass(float mass);
    bool useAutoMass() const { return _useAutoMass; }
    void SetUseAutoMass(bool on);

    float gravityScale() const { return _gravityScale; }
    void SetGravityScale(float scale);

    Vec2 velocity() const;
    /// Wakes the body when the velocity is not zero.
    void SetVelocity(Vec2 v);
    /// Degrees per second, counter-clockwise.
    float angularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);
    float drag() const { return _linearDamping; }
    void SetDrag(float linearDamping);
    float angularDrag() const { return _angularDamping; }
    void SetAngularDrag(float angularDamping);

    bool freezeRotation() const { return _freezeRotation; }
    void SetFreezeRotation(bool freeze);
    /// Continuous collision against every body kind, not only static ones.
    bool isBullet() const { return _bullet; }
    void SetBullet(bool bullet);
    /// A body that is not simulated keeps its fixtures out of the world (no contacts,
    /// no queries) but keeps its state.
    bool simulated() const { return _simulated; }
    void SetSimulated(bool simulated);

    bool IsSleeping() const;
    bool IsAwake() const { return !IsSleeping(); }
    /// Sleeping stops the body and zeroes its velocity until something wakes it.
    void Sleep();
    void WakeUp();
    bool allowSleep() const { return _allowSleep; }
    void SetAllowSleep(bool allow);

    /// World-space force at the centre of mass (N), torque (N·m). Applies for the
    /// next fixed step, over all its sub-steps.
    void AddForce(Vec2 force);
    void AddForceAtPosition(Vec2 force, Vec2 worldPoint);
    void AddImpulse(Vec2 impulse);
    void AddTorque(float torque);

    /// Moves the body to the pose over the next fixed step, sweeping it through the
    /// world (it pushes and is reported), unlike setting the transform (teleport).
    void MovePosition(Vec2 position);
    void MoveRotation(float degrees);
    /// Puts the body at its transform's pose now (a teleport), so that a collider
    /// enabled next enters the world there, not where the body last was.
    void SnapToTransform();

    /// World pose of the body (the transform's, before the body exists).
    Vec2 position() const;
    float rotation() const;  // degrees
    Vec2 worldCenterOfMass() const;

    b2Body* box2dBody() const { return _body; }

protected:
    void InternalEnable() override;
    void InternalDisable() override;
    void InternalDestroy() override;

private:
    friend class PhysicsWorld;
    friend class Collider2D;
    void CreateBody();
    b2BodyDef MakeBodyDef() const;
    void DestroyBody();
    /// Re-applies the explicit mass after Box2D recomputed it from the fixtures.
    void UpdateMass();

    PhysicsWorld* _world = nullptr;
    b2Body* _body = nullptr;
    int _registryIndex = -1;
    uint32_t _syncedVersion = 0;
    uint64_t _worldSerial = 0;  // registration order in the world

    RigidbodyType2D _type = RigidbodyType2D::Dynamic;
    float _mass = 1;
    bool _useAutoMass = false;
    float _gravityScale = 1;
    float _linearDamping = 0;
    float _angularDamping = 0.05f;
    bool _freezeRotation = false;
    bool _bullet = false;
    bool _simulated = true;
    bool _allowSleep = true;
    bool _startAsleep = false;
    Vec2 _velocity;          // kept while there is no body
    float _angularVelocity = 0;  // radians per second, likewise

    // Kinematic following and MovePosition: a velocity that lasts a few steps.
    Vec2 _driveVelocity;
    float _driveAngular = 0;
    int _driveSteps = 0;
    bool _followingTransform = false;
    Vec2 _restoreVelocity;
    float _restoreAngular = 0;
    bool _hasMoveTarget = false;
    bool _hasRotateTarget = false;
    Vec2 _moveTarget;
    float _rotateTarget = 0;
};

}  // namespace engine
